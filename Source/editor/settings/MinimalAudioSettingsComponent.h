#pragma once

#include "editor/settings/AudioSetupContext.h"
#include "editor/look/MinimalAudioSettingsLookAndFeel.h"
#include "editor/settings/SettingsDeviceLists.h"
#include "editor/settings/SettingsValueStepperComponent.h"
#include "editor/settings/SettingsWindowSections.h"
#include "editor/settings/TokenNamingEditorComponent.h"

#include "export/PlayerInstrumentWriter.h"
#include "session/SlotSettings.h"

#include <array>
#include <functional>

class TanvoAudioProcessor;

namespace tanvo::editor::settings
{
/** The values the settings window restores on CANCEL: what was in force when it opened (the
    processing part is renewed by a successful RELOAD AND APPLY). */
struct SettingsRevertPoint
{
    juce::String deviceType;
    juce::AudioDeviceManager::AudioDeviceSetup deviceSetup;
    bool followInterfaceSampleRate = true;
    bool inputMuted = false;
    bool outputMuted = false, liveMonitorEnabled = false;
    int previewBpm = 120, previewDivision = 16;
    int startOffsetMs = -5;
    int fadeOutMs = 150, fadeCurve = 0;
    std::array<SlotTailSettings, 10> tails {};
    bool manualNoiseFloorEnabled = false;
    float manualNoiseFloorDb = -60.0f;
    int autoEndThresholdDb = 6, autoEndPadMs = 180;
    juce::String namingTemplate, namingLayout;

    static SettingsRevertPoint capture (const TanvoAudioProcessor& processor, const AudioSetupContext& context);

    /** Takes the processor's current requested processing values. */
    void captureProcessing (const TanvoAudioProcessor& processor);

    /** Writes the preview, mute, monitor and processing values back (not the devices or naming). */
    void restoreSessionValues (TanvoAudioProcessor& processor) const;
};

/** The SETTINGS window: a panel over the whole editor with the audio devices and slot inputs, the
    rate and buffer, the preview tempo, the processing values and the export naming, and CANCEL
    and OK. It works live: device choices are applied at once and every value is written to the
    processor at once; CANCEL (Escape, the editor's SETTINGS button) restores the revert point,
    OK hands the slot input routes chosen here to the processor. It shows whether the holder mutes
    the audio inputs and lifts or sets that mute only when the user says so. It never deletes
    itself: it asks its owner through onCloseRequested, once. Message thread only. */
class MinimalAudioSettingsComponent : public juce::Component,
                                      private juce::ChangeListener
{
public:
    using ApplyCompletion = std::function<void (bool ok, const juce::String& message)>;
    using ApplyProcessing = std::function<void (ApplyCompletion)>;

    /** How the window shows its few messages; tests replace them (there is no screen there). */
    struct MessageBoxes
    {
        std::function<void (const juce::String& title, const juce::String& message)> warn;
        std::function<void (const juce::String& title, const juce::String& message, std::function<void (bool confirmed)>)> confirm;
    };

    MinimalAudioSettingsComponent (AudioSetupContext context, TanvoAudioProcessor& processor, int selectedSlot,
                                   ApplyProcessing onApplyProcessing, std::function<void()> onSettingsApplied,
                                   std::function<void (bool devicesChosen)> onCloseRequested, MessageBoxes messageBoxes = {});
    ~MinimalAudioSettingsComponent() override;

    void refreshAll();
    /** A preset or project applied underneath the window: its values and the stored naming shown. */
    void refreshAfterSessionLoaded();
    void updateSlotControls();
    void updateEnablement();
    void toggleSlotEndMode();
    void resetDefaults();

    /** OK: routes applied, device state saved, close requested (true); false keeps it open. */
    bool confirmOk();
    /** CANCEL, Escape and the editor's SETTINGS button: revert and ask to close, once. */
    void cancel();
    void revertSettings();
    bool applySlotRoutes();

    void confirmReloadAndApply();
    void finishReloadAndApply (bool ok, const juce::String& message);

    bool isCloseRequested() const noexcept { return closeRequested; }
    const SettingsRevertPoint& getRevertPoint() const noexcept { return revert; }
    const SlotRoutes& getSlotRoutes() const noexcept { return slotRoutes; }
    int getSelectedSlot() const noexcept { return selectedSlot; }
    float getWindowScale() const noexcept;

    /** The panel and section boxes, in pixels (also used by the painting). */
    juce::Rectangle<int> getPanelBounds() const;

    /** The player-instrument key typed into its field: stored when usable, refused otherwise; the
        field is emptied either way. Returns what became of it. */
    morvel::qvi::WrappingKeyEntry enterPlayerKey();

    //============================================================================== sections, for the tests
    InputsOutputsSection inputsOutputs;
    RateBufferSection rateBuffer;
    PlaybackSection playback;
    TrimSection trim;
    std::unique_ptr<TokenNamingEditorComponent> tokenEditor;
    juce::TextButton cancelButton { "CANCEL" }, okButton { "OK" };
    PlayerKeySection playerKey;

    //============================================================================== Component
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::AudioIODeviceType* getCurrentDeviceType();
    juce::AudioIODevice* getOpenDevice() const;
    void fillLists();
    void fillInputChannelLists();
    void openAllInputsForMetering();
    bool applyDeviceSetup (juce::AudioDeviceManager::AudioDeviceSetup setup);
    void enableAllInputChannels (juce::AudioDeviceManager::AudioDeviceSetup& setup) const;
    void setInputChannelsFromRoutes (juce::AudioDeviceManager::AudioDeviceSetup& setup) const;
    juce::String applyToDevice (const juce::AudioDeviceManager::AudioDeviceSetup& setup);
    void passActiveInputs();
    void showAudioError (const juce::String& error);

    void deviceTypeChanged();
    void deviceNameChanged (bool isInput);
    void outputChannelsChanged();
    void sampleRateChanged();
    void bufferSizeChanged();
    void slotInputChanged (int slot);

    void createControls();
    void createInputsOutputs();
    void createPlayback();
    void createTrim();
    void editRequested (const std::function<void (ProcessingSettings&)>& change);
    void requestClose (bool devicesChosen);
    void placeControls (float s);

    AudioSetupContext context;
    TanvoAudioProcessor& processor;
    juce::AudioDeviceManager& deviceManager;
    MinimalAudioSettingsLookAndFeel lookAndFeel { 22.0f };
    SettingsRevertPoint revert;
    SlotRoutes slotRoutes {};
    std::array<bool, 10> routeChanged {};
    int selectedSlot = 0;
    bool updatingControls = false;
    SettingsControls controls { *this, updatingControls };
    bool closeRequested = false;
    float lastLayoutScale = 0.0f;
    ApplyProcessing onApplyProcessing;
    std::function<void()> onSettingsApplied;
    std::function<void (bool)> onCloseRequested;
    MessageBoxes messageBoxes;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MinimalAudioSettingsComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MinimalAudioSettingsComponent)
};
} // namespace tanvo::editor::settings
