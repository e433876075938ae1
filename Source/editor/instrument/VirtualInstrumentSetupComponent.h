#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "editor/frame/VirtualInstrumentBatchRequest.h"
#include "processor/TanvoAudioProcessor.h"
#include "editor/instrument/SetupBatchRange.h"
#include "editor/instrument/SetupChoiceListBox.h"
#include "editor/instrument/SetupLayout.h"
#include "editor/look/SetupLookAndFeel.h"
#include "editor/instrument/SetupOutputMeters.h"
#include "editor/instrument/SetupPlanModel.h"
#include "editor/instrument/SetupSamplingKeyboard.h"
#include "editor/instrument/SetupStatus.h"
#include "editor/instrument/SetupVelocityMap.h"

struct SetupScreenProbe;

namespace tanvo::editor::instrument
{
/** The virtual-instrument setup screen, laid over the whole editor in the standalone application:
    the hosted instrument and its output routing, the keys to sample with their velocity layers,
    round robins and channel, the timing and render mode, and START for one run, alternating keys
    or a batch. It owns no session data: it polls the processor every 83 ms, keeps a working copy
    of the sampling plan, writes the plan and the setup values back when a run starts or OK is
    pressed, and reports to the editor through its four callbacks. Message thread only. */
class VirtualInstrumentSetupComponent : public juce::Component,
                                        public juce::Timer,
                                        public juce::MidiKeyboardState::Listener
{
public:
    using SamplingKeyboard = tanvo::editor::instrument::SetupSamplingKeyboard;
    using VelocityMapComponent = tanvo::editor::instrument::SetupVelocityMap;
    using BatchRangeComponent = tanvo::editor::instrument::SetupBatchRange;
    using SetupLookAndFeel = tanvo::editor::SetupLookAndFeel;

    VirtualInstrumentSetupComponent (TanvoAudioProcessor& processor,
                                     std::function<void (const tanvo::MidiSamplingSettings&)> onStartSampling,
                                     std::function<void (const VirtualInstrumentBatchRequest&)> onStartBatch,
                                     std::function<void()> onClose,
                                     std::function<void (int velocityColumns, int roundRobinRows)> onMatrixSize);
    ~VirtualInstrumentSetupComponent() override;

    /** CANCEL and Esc: stops detection and playback, puts the routes (and, without recorded
        samples, the matrix size) back as they were when the screen opened, and closes. */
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
    /** The automatic reload of the saved instrument, guarded by the reload mark. */
    void reloadSavedInstrument();
    void loadInstrument (juce::PluginDescription description, bool openWindowWhenLoaded, bool automatic);
    void instrumentLoaded (bool ok, const juce::String& message, bool openWindow);
    void rescanInstruments();
    void scanFinished (bool ok, const juce::String& message);
    void showInstrumentWindow();
    void refreshOutputRouting();
    void refreshKeyNames();
    void routeChanged (int slot);

    // Key detection and run control.
    void toggleKeyDetection();
    void startRun();
    void startBatchRun();
    void chooseBatchFolder();
    void batchFolderChosen (const juce::File& result);
    void sendBatchRequest();
    void refreshControlStates();
    void refreshSamplingTarget();

    // Plan, selection and persistence.
    tanvo::editor::instrument::SetupControlValues readControls() const;
    tanvo::MidiSamplingSettings buildRunSettings() const;
    void storeControlsInPlan();
    tanvo::MidiSamplingSettings getInspectedSettings() const;
    bool isKeyIncluded (int key) const;
    void loadSetupSettings();
    void saveSetupSettings (const tanvo::MidiSamplingSettings& settings);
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
    void velocityMapChanged (int minimum, int maximum, int count);
    void channelMenuChanged();
    void samplingModeChanged();
    void noteLengthChanged();
    void noteSliderChanged();
    void setGlobalPressed();
    void copyPressed();
    void pastePressed();
    void setIncludeOfSelection (int include);
    void stepRoundRobins (int delta);
    void okPressed();

    // Timer duties.
    void updateOutputMeters();
    void showTickStatus (const tanvo::editor::instrument::StatusText& status);
    juce::String selectedPluginIdentifier() const;
    int currentNote() const;
    int channelValue() const;

    void buildControls();
    void styleLabel (juce::Label&, const juce::String& text, bool heading);
    void styleSlider (juce::Slider&, double minimum, double maximum, double interval);
    void styleComboBox (juce::ComboBox&, juce::uint8 outlineAlpha);

    TanvoAudioProcessor& processor;
    std::function<void (const tanvo::MidiSamplingSettings&)> onStartSampling;
    std::function<void (const VirtualInstrumentBatchRequest&)> onStartBatch;
    std::function<void()> onClose;
    std::function<void (int, int)> onMatrixSize;

    std::unique_ptr<SetupLookAndFeel> lookAndFeel;
    std::vector<juce::PluginDescription> instrumentList;
    std::vector<tanvo::InstrumentOutput> instrumentOutputs;
    tanvo::MidiNoteNames noteNames;
    std::array<int, 10> routesAtOpen {};

    bool busy = false, statusIsError = false, populatingInstrumentList = false, wasScanning = false,
         wasDetectingKeys = false, updatingNoteSlider = false, syncingMatrixSize = false, applyingVelocityMap = false,
         autoLoadTried = false, batchAfterDetection = false;
    float uiScaleFactor = 1.0f;
    int testNoteCounter = 0;
    int velocityLayersAtOpen = 1, roundRobinsAtOpen = 1;
    int batchRangeStart = 0, batchRangeEnd = 127;
    juce::BigInteger selectedNotes;
    SamplingPlan plan;
    tanvo::MidiSamplingSettings copiedSettings;
    bool hasCopiedSettings = false;
    bool editSelectedNotes = false;
    bool selectionMixed = false, suppressPlanUpdates = false;
    int rangeAnchorNote = 36;
    tanvo::editor::instrument::SetupLayout layout;
    double actionMessageAtMs = -1.0e9;

    juce::Label title, instrumentHeading;
    tanvo::editor::instrument::ChoiceListBox instrumentBox;
    juce::TextButton rescanButton { "RESCAN" }, pluginUiButton { "PLUGIN UI" };
    juce::Label midiHeading, selectionLabel, channelCaption;
    juce::TextButton detectKeysButton { "DETECT KEYS" };
    juce::Slider noteSlider, channelSlider;
    juce::ComboBox midiChannelMenu;
    juce::TextButton setGlobalButton { "SET GLOBAL" }, copyButton { "COPY" }, pasteButton { "PASTE" },
        includeButton { "INCLUDE" }, excludeButton { "EXCLUDE" };
    juce::Label velocityCaption, pointsLabel, roundRobinCaption, roundRobinLabel;
    juce::TextButton velocityMinus { "-" }, velocityPlus { "+" }, roundRobinMinus { "-" }, roundRobinPlus { "+" };
    juce::Label inspectorTitle;
    std::array<juce::Label, 3> summaryLines;
    juce::Label gridLine, adviceLine;
    juce::Slider velocityMinSlider, velocityMaxSlider, pointCountSlider, roundRobinCountSlider;
    std::unique_ptr<VelocityMapComponent> velocityMap;
    juce::MidiKeyboardState keyboardState;
    std::unique_ptr<SamplingKeyboard> keyboard;
    std::unique_ptr<BatchRangeComponent> batchRange;
    juce::Label routingHeading;
    std::array<juce::Label, 10> slotLabels;
    std::array<juce::ComboBox, 10> routeBoxes;
    juce::Label timingHeading, noteLengthCaption, intervalCaption, renderCaption;
    juce::Slider noteLengthSlider, triggerIntervalSlider;
    juce::ComboBox renderModeBox;
    juce::Label samplingHeading, modeCaption;
    juce::ComboBox samplingModeBox;
    juce::TextButton chooseFolderButton { "CHOOSE FOLDER" };
    juce::String batchFolder;
    std::unique_ptr<juce::FileChooser> folderChooser;
    tanvo::editor::instrument::OutputMeters meters;
    juce::Label statusLabel;
    juce::TextButton cancelButton { "CANCEL" }, okButton { "OK" }, startButton { "START" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualInstrumentSetupComponent)
};
} // namespace tanvo::editor::instrument
