/*
 * Shows an export question built from a private copy of the settings and passes the answer on. The
 * constructor turns the settings into the text, EXPORT hands the stored copy to one callback and
 * CANCEL calls the other. No code here changes the copy, so the settings exported are the ones the
 * text describes.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

#include "ChoiceDialogComponent.h"
#include "../processor/TanvoAudioProcessor.h"

namespace tanvo::editor
{
/** The export settings dialog over the whole editor. It keeps what it was opened with; until its
    controls are built it offers the last settings as they are: EXPORT or CANCEL. */
class ExportSettingsComponent : public juce::Component
{
public:
    using ExportCallback = std::function<void (const TanvoAudioProcessor::ExportSettings&)>;

    // The button lambdas read the members when pressed, because the callback parameters have been
    // moved from by then. An empty callback makes its button do nothing.
    ExportSettingsComponent (const TanvoAudioProcessor::ExportSettings& initial, bool editsNotApplied,
                             ExportCallback exportCallback, std::function<void()> cancelCallback)
        : settings (initial), pendingEdits (editsNotApplied), onExport (std::move (exportCallback)), onCancel (std::move (cancelCallback)),
          question ("EXPORT", describe (initial, editsNotApplied), "EXPORT", "CANCEL",
                    [this] { if (onExport != nullptr) onExport (settings); },
                    [this] { if (onCancel != nullptr) onCancel(); }, juce::String(), nullptr)
    {
        addAndMakeVisible (question);
    }

    const TanvoAudioProcessor::ExportSettings& getSettings() const noexcept { return settings; }
    ChoiceDialogComponent& getQuestion() noexcept { return question; }

    void resized() override { question.setBounds (getLocalBounds()); }

private:
    static juce::String describe (const TanvoAudioProcessor::ExportSettings& s, bool editsNotApplied)
    {
        const char* const formats[] { "WAV", "AIFF", "QVI", "QVM" };
        // A format outside 0 to 3 takes the nearest name, so the array is never read out of
        // bounds. Format 0 with 24 bits at 48000 gives "WAV, 24-bit, 48.0 kHz"; a rate of 0 gives
        // the own-rate wording.
        auto text = juce::String (formats[juce::jlimit (0, 3, s.exportFormat)]) + ", " + juce::String (s.exportBits) + "-bit, "
                    + (s.exportRate > 0.0 ? juce::String (s.exportRate / 1000.0, 1) + " kHz" : juce::String ("each sample's own rate"));

        if (editsNotApplied)
            text << "\nSome edits are not applied yet and are not exported.";

        return text;
    }

    TanvoAudioProcessor::ExportSettings settings;
    bool pendingEdits = false;
    ExportCallback onExport;
    std::function<void()> onCancel;
    // Declared last, so it is destroyed before the settings and callbacks that its lambdas use.
    ChoiceDialogComponent question;
};
} // namespace tanvo::editor
