#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

#include "../processor/TanvoAudioProcessor.h"

namespace tanvo::editor
{
/** The export settings dialog over the whole editor. It keeps what it was opened with; its
    controls are not built yet. */
class ExportSettingsComponent : public juce::Component
{
public:
    using ExportCallback = std::function<void (const TanvoAudioProcessor::ExportSettings&)>;

    ExportSettingsComponent (const TanvoAudioProcessor::ExportSettings& initial, bool editsNotApplied,
                             ExportCallback exportCallback, std::function<void()> cancelCallback)
        : settings (initial), pendingEdits (editsNotApplied), onExport (std::move (exportCallback)), onCancel (std::move (cancelCallback))
    {
    }

    const TanvoAudioProcessor::ExportSettings& getSettings() const noexcept { return settings; }

private:
    TanvoAudioProcessor::ExportSettings settings;
    bool pendingEdits = false;
    ExportCallback onExport;
    std::function<void()> onCancel;
};
} // namespace tanvo::editor
