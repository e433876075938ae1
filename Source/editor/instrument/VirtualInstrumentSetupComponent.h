#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "editor/frame/VirtualInstrumentBatchRequest.h"
#include "instrument/InstrumentReloadMark.h"
#include "processor/TanvoAudioProcessor.h"
#include "editor/instrument/SetupFooter.h"
#include "editor/instrument/SetupInspectorSection.h"
#include "editor/instrument/SetupInstrumentSection.h"
#include "editor/instrument/SetupKeysSection.h"
#include "editor/instrument/SetupLayout.h"
#include "editor/look/SetupLookAndFeel.h"
#include "editor/instrument/SetupOutputMeters.h"
#include "editor/instrument/SetupPlanModel.h"
#include "editor/instrument/SetupRoutingSection.h"
#include "editor/instrument/SetupSamplingSection.h"
#include "editor/instrument/SetupTimingSection.h"

struct SetupScreenProbe;

namespace tanvo::editor::instrument
{
/** The virtual-instrument setup screen, laid over the whole editor in the standalone application:
    the hosted instrument and its output routing, the keys to sample with their velocity layers,
    round robins and channel, the timing and render mode, and START for one run, alternating keys
    or a batch. It owns no session data: it polls the processor every 83 ms, keeps a working copy
    of the sampling plan, writes the plan and the setup values back when a run starts or OK is
    pressed, and reports to the editor through its four callbacks. Message thread only.

    Each panel is a section object that makes, places and shows its own controls; the screen holds
    the plan and the selection and runs what crosses panels (loading, detection, runs). */
class VirtualInstrumentSetupComponent : public juce::Component,
                                        public juce::Timer,
                                        public juce::MidiKeyboardState::Listener
{
public:
    using SamplingKeyboard = tanvo::editor::instrument::SetupSamplingKeyboard;
    using SetupLookAndFeel = tanvo::editor::SetupLookAndFeel;

    VirtualInstrumentSetupComponent (TanvoAudioProcessor& processor,
                                     std::function<void (const tanvo::MidiSamplingSettings&)> onStartSampling,
                                     std::function<void (const VirtualInstrumentBatchRequest&)> onStartBatch,
                                     std::function<void()> onClose,
                                     std::function<void (int velocityColumns, int roundRobinRows)> onMatrixSize);
    ~VirtualInstrumentSetupComponent() override;

    /** CANCEL and Esc: stops detection and playback, cancels a load under way, puts the routes
        (and, without recorded samples, the matrix size) back as they were when the screen
        opened, and closes. */
    void cancelAndClose();

    /** A message of the user's action; it outranks the timer's resting texts for a few seconds. */
    void setStatusMessage (const juce::String& text, bool isError);

    /** Where the OUTPUT LEVELS panel is painted, in the screen's coordinates (empty before layout). */
    juce::Rectangle<int> getOutputMeterArea() const noexcept { return layout.meterArea; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void timerCallback() override;
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}

private:
    friend struct ::SetupScreenProbe;

    // Instrument list, loading and routing.
    void refreshInstrumentList();
    void loadSelectedInstrument (bool openWindowWhenLoaded);
    /** The automatic reload of the saved instrument, guarded by the reload mark. Nothing when a
        load, a cancel or an unload came after it was posted: the host's latest ticket moved. */
    void reloadSavedInstrument (tanvo::VirtualInstrumentHost::LoadTicket latestWhenPosted);
    /** Takes the load's ticket at once, so that what comes before the load starts cancels it.
        An automatic reload brings the claim of its mark, which the load holds until it has
        returned, cancelled or not. */
    void loadInstrument (juce::PluginDescription description, bool openWindowWhenLoaded,
                         tanvo::InstrumentReloadHold reloadMark = {});
    /** Hands the load to the host, once LOADING is on the screen. */
    void startLoad (tanvo::VirtualInstrumentHost::LoadTicket ticket, const juce::PluginDescription& description,
                    bool openWindowWhenLoaded, tanvo::InstrumentReloadHold reloadMark);
    void instrumentLoaded (bool ok, const juce::String& message, bool openWindow);
    /** The screen's load still under way, if any, never becomes the instrument. A binary that is
        loading cannot be stopped: a reload's mark stays until it is back. */
    void cancelPendingLoad();
    /** Whether that load is the screen's latest one and still unanswered. */
    bool isPendingLoad (tanvo::VirtualInstrumentHost::LoadTicket ticket) const noexcept
    {
        return pendingLoad.has_value() && pendingLoad->ticket == ticket;
    }
    void rescanInstruments();
    void scanFinished (bool ok, const juce::String& message);
    void showInstrumentWindow();
    /** Says that the project's instrument is unavailable, when it is; whether it is. */
    bool showMissingProjectInstrument();
    void refreshOutputRouting();
    void refreshKeyNames();
    /** The routes as they are now are what CANCEL puts back. */
    void keepRoutesForCancel();

    // Key detection and run control.
    void toggleKeyDetection();
    bool startDetection (const juce::String& runningText);
    void startRun();
    void startBatchRun();
    void chooseBatchFolder();
    void batchFolderChosen (const juce::File& result);
    void sendBatchRequest();
    void refreshControlStates();
    void refreshSamplingTarget();
    bool isLocked() const;

    // Plan, selection and persistence.
    tanvo::editor::instrument::SetupControlValues readControls() const;
    tanvo::MidiSamplingSettings buildRunSettings() const;
    void storeControlsInPlan();
    tanvo::MidiSamplingSettings getInspectedSettings() const;
    void loadSetupSettings();
    /** The working plan with the controls' values, as the project keeps it. */
    SamplingPlan planToStore() const;
    /** The plan into the project and the setup values into the UI settings. */
    void saveSetupSettings (const tanvo::MidiSamplingSettings& settings);
    /** The setup values alone, into the UI settings. */
    void saveSetupValues (const tanvo::MidiSamplingSettings& settings);
    void selectKeyboardNote (int key, bool toggle);
    void syncMatrixSize();
    void notifyMatrixSize();

    // Inspector and summary.
    void refreshInspector();
    void applyVelocityMapToPlan();
    void refreshSelectionDisplay();

    // Control callbacks.
    void keyClicked (int key, juce::ModifierKeys modifiers);
    void copyNoteSettings (int sourceKey, int targetKey);
    void auditionNote (int key, int velocity);
    void velocityMapChanged();
    void channelMenuChanged();
    void samplingModeChanged();
    void renderModeChanged();
    void noteSliderChanged();
    void setGlobalPressed();
    void copyPressed();
    void pastePressed();
    void setIncludeOfSelection (int include);
    void stepRoundRobins (int delta);
    void okPressed();

    // Timer duties.
    void updateOutputMeters();
    void updateSoundingNotes();
    void followScan (const VirtualInstrumentStatus& status);
    void followKeyDetection (const InstrumentKeyMap& keyMap);
    int routedSlotCount() const;

    void buildSections();
    void paintPanels (juce::Graphics&) const;

    TanvoAudioProcessor& processor;
    std::function<void (const tanvo::MidiSamplingSettings&)> onStartSampling;
    std::function<void (const VirtualInstrumentBatchRequest&)> onStartBatch;
    std::function<void()> onClose;
    std::function<void (int, int)> onMatrixSize;

    std::unique_ptr<SetupLookAndFeel> lookAndFeel;
    tanvo::MidiNoteNames noteNames;
    std::array<int, 10> routesAtOpen {};
    int velocityLayersAtOpen = 1, roundRobinsAtOpen = 1;

    bool busy = false, wasScanning = false, wasDetectingKeys = false, syncingMatrixSize = false, autoLoadTried = false,
         batchAfterDetection = false;
    int testNoteCounter = 0;

    // The screen's loads: only the answer to the latest one is shown; the one under way is
    // cancelled when the screen closes.
    struct ScreenLoad
    {
        tanvo::VirtualInstrumentHost::LoadTicket ticket = 0;
        bool automaticReload = false;
    };

    std::optional<ScreenLoad> pendingLoad;

    // The working plan and what the keyboard has selected in it.
    SamplingPlan plan;
    // What OK would have stored had nothing changed since the screen opened.
    SamplingPlan planAtOpen;
    juce::BigInteger selectedNotes;
    tanvo::MidiSamplingSettings copiedSettings;
    bool hasCopiedSettings = false;
    bool editSelectedNotes = false;
    bool selectionMixed = false, suppressPlanUpdates = false;
    int rangeAnchorNote = 36;

    tanvo::editor::instrument::SetupLayout layout;
    juce::Label title;
    tanvo::editor::instrument::SetupInstrumentSection instrument;
    tanvo::editor::instrument::SetupRoutingSection routing;
    tanvo::editor::instrument::OutputMeters meters;
    tanvo::editor::instrument::SetupKeysSection keys;
    tanvo::editor::instrument::SetupInspectorSection inspector;
    tanvo::editor::instrument::SetupTimingSection timing;
    tanvo::editor::instrument::SetupSamplingSection sampling;
    tanvo::editor::instrument::SetupFooter footer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualInstrumentSetupComponent)
};
} // namespace tanvo::editor::instrument
