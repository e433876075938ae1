#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

#include "editor/export/ExportSettingsModel.h"
#include "editor/look/MinimalAudioSettingsLookAndFeel.h"
#include "processor/TanvoAudioProcessor.h"

namespace tanvo::editor::exports
{
/** EXPORT SETTINGS over the whole editor: sample rate, bit depth, format and what to export.
    EXPORT hands the choices to onExport and CANCEL calls onCancel; the dialog writes nothing and
    never closes itself. What a format cannot export cannot be chosen (ExportSettingsModel). */
class ExportSettingsComponent : public juce::Component
{
public:
    using ExportCallback = std::function<void (TanvoAudioProcessor::ExportSettings)>;

    ExportSettingsComponent (const TanvoAudioProcessor::ExportSettings& initial, bool pendingEdits,
                             ExportCallback exportCallback, std::function<void()> cancelCallback);
    ~ExportSettingsComponent() override;

    /** The panel in this component's pixels. */
    juce::Rectangle<int> getPanelBounds() const;

    const TanvoAudioProcessor::ExportSettings& getSettings() const noexcept { return model.getSettings(); }
    const ExportSettingsModel& getModel() const noexcept { return model; }

    void paint (juce::Graphics&) override;
    void resized() override;

    //============================================================================== controls, for the tests
    juce::ComboBox sampleRateBox, bitDepthBox, formatBox;
    juce::ToggleButton activeSlotsToggle { "ACTIVE SLOTS" }, mixToggle { "MIX" };
    juce::TextButton exportButton { "EXPORT" }, cancelButton { "CANCEL" };
    juce::Label noteLabel;

private:
    float scale() const noexcept;
    juce::Rectangle<int> getContentBounds() const;
    juce::Rectangle<int> getOptionsBounds() const;
    juce::Rectangle<int> getExplanationBounds() const;

    void styleControls();
    void attachHelpTexts();
    void connectControls();
    void rebuildBitDepthBox();
    void updateToggles();
    void formatChanged();

    MinimalAudioSettingsLookAndFeel lookAndFeel { 22.0f };
    ExportSettingsModel model;
    bool pendingEdits = false;
    ExportCallback onExport;
    std::function<void()> onCancel;
    juce::Label sampleRateLabel { {}, "SAMPLE RATE" }, bitDepthLabel { {}, "BIT DEPTH" }, formatLabel { {}, "FORMAT" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportSettingsComponent)
};
} // namespace tanvo::editor::exports
