#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::editor
{
/** The project shortcuts, with the command key (Ctrl on Linux). */
enum class ProjectShortcut
{
    none,
    save,
    saveAs,
    open,
    newProject
};

ProjectShortcut projectShortcutFor (const juce::KeyPress& key) noexcept;
} // namespace tanvo::editor
