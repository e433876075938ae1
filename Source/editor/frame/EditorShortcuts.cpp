#include "editor/frame/EditorShortcuts.h"

namespace tanvo::editor
{
ProjectShortcut projectShortcutFor (const juce::KeyPress& key) noexcept
{
    const auto modifiers = key.getModifiers();

    if (! modifiers.isCommandDown() || modifiers.isAltDown())
        return ProjectShortcut::none;

    // With Ctrl held the text character is a control code; the key code is the letter.
    switch (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()))
    {
        case 's': return modifiers.isShiftDown() ? ProjectShortcut::saveAs : ProjectShortcut::save;
        case 'o': return ProjectShortcut::open;
        case 'n': return ProjectShortcut::newProject;
        default: return ProjectShortcut::none;
    }
}
} // namespace tanvo::editor
