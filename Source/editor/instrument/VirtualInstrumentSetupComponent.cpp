#include "editor/instrument/VirtualInstrumentSetupComponent.h"

#include "editor/instrument/SetupInspector.h"
#include "instrument/InstrumentReloadMark.h"
#include "editor/frame/UiSettings.h"
#include "platform/SettingsFiles.h"

#include <cmath>

namespace tanvo::editor::instrument
{
namespace
{
const juce::Colour headingColour (0xffff7540);
const juce::Colour accentColour (0xffc44b08);
const juce::Colour bodyColour (0xffe97a48);
const juce::Colour statusColour (0xff25b8d7);
const juce::String sep ("  /  ");

constexpr int timerIntervalMs = 83;

void setHelp (juce::Component& component, const juce::String& text)
{
    component.getProperties().set ("helpText", text);
}

/** Whether the component is, or lies inside, one of the given components. */
bool isInside (const juce::Component* component, std::initializer_list<const juce::Component*> containers)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        for (auto* container : containers)
            if (c == container)
                return true;

    return false;
}

/** Whether the component is, or lies inside, a button, a slider or a list box: presses there
    arrive from inner parts too (a list box's or a slider's text label). */
bool isInsideControl (const juce::Component* component, const juce::Component* screen)
{
    for (auto* c = component; c != nullptr && c != screen; c = c->getParentComponent())
        if (dynamic_cast<const juce::Button*> (c) != nullptr || dynamic_cast<const juce::Slider*> (c) != nullptr
            || dynamic_cast<const juce::ComboBox*> (c) != nullptr)
            return true;

    return false;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

VirtualInstrumentSetupComponent::VirtualInstrumentSetupComponent (TanvoAudioProcessor& p,
                                                                  std::function<void (const tanvo::MidiSamplingSettings&)> startSampling,
                                                                  std::function<void (const VirtualInstrumentBatchRequest&)> startBatch,
                                                                  std::function<void()> close,
                                                                  std::function<void (int, int)> matrixSize)
    : processor (p),
      onStartSampling (std::move (startSampling)),
      onStartBatch (std::move (startBatch)),
      onClose (std::move (close)),
      onMatrixSize (std::move (matrixSize)),
      lookAndFeel (std::make_unique<SetupLookAndFeel>())
{
    setOpaque (false);
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    setLookAndFeel (lookAndFeel.get());

    buildControls();
    addMouseListener (this, true);

    velocityLayersAtOpen = processor.getColumnCount();
    roundRobinsAtOpen = processor.rows.load();
    pointCountSlider.setValue (velocityLayersAtOpen, juce::dontSendNotification);
    roundRobinCountSlider.setValue (roundRobinsAtOpen, juce::dontSendNotification);
    loadSetupSettings();

    selectedNotes.clear();
    editSelectedNotes = false;
    keyboard->setSelection (selectedNotes);
    refreshInspector();

    for (int slot = 0; slot < 10; ++slot)
        routesAtOpen[(size_t) slot] = processor.routeBus[(size_t) slot];

    refreshInstrumentList();
    refreshOutputRouting();
    refreshKeyNames();
    refreshControlStates();

    // Opened while a scan runs, the first tick must see its end even when it comes before that tick.
    wasScanning = processor.getVirtualInstrumentStatus().scanning;

    if (instrumentList.empty() && ! wasScanning)
        rescanInstruments();

    startTimer (timerIntervalMs);
}

VirtualInstrumentSetupComponent::~VirtualInstrumentSetupComponent()
{
    stopTimer();

    if (processor.getKeyMap().running)
        processor.cancelRequested = true;

    keyboardState.removeListener (this);
    removeMouseListener (this);
    setLookAndFeel (nullptr);
}

//============================================================================== construction
void VirtualInstrumentSetupComponent::styleLabel (juce::Label& label, const juce::String& text, bool heading)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, heading ? headingColour.withAlpha ((juce::uint8) 0xf5)
                                                        : bodyColour.withAlpha ((juce::uint8) 0xe0));
    label.setFont (juce::Font (heading ? 12.5f : 10.5f, heading ? juce::Font::bold : juce::Font::plain));
    label.setInterceptsMouseClicks (false, false);
}

void VirtualInstrumentSetupComponent::styleSlider (juce::Slider& slider, double minimum, double maximum, double interval)
{
    slider.setSliderStyle (juce::Slider::LinearBar);
    slider.setRange (minimum, maximum, interval);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 78, 20);
    slider.setTextBoxIsEditable (true);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0xc7));
    slider.setColour (juce::Slider::trackColourId, accentColour.withAlpha ((juce::uint8) 0x6b));
    slider.setColour (juce::Slider::thumbColourId, accentColour);
    slider.setColour (juce::Slider::textBoxTextColourId, bodyColour);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff000000));
    slider.setColour (juce::Slider::textBoxOutlineColourId, accentColour.withAlpha ((juce::uint8) 0x8a));
}

void VirtualInstrumentSetupComponent::styleComboBox (juce::ComboBox& box, juce::uint8 outlineAlpha)
{
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff000000));
    box.setColour (juce::ComboBox::textColourId, bodyColour);
    box.setColour (juce::ComboBox::arrowColourId, accentColour);
    box.setColour (juce::ComboBox::outlineColourId, accentColour.withAlpha (outlineAlpha));
    box.setEditableText (false);
}

void VirtualInstrumentSetupComponent::buildControls()
{
    keyboard = std::make_unique<SamplingKeyboard> (keyboardState, [this] (int key, juce::ModifierKeys mods) { keyClicked (key, mods); });
    keyboard->onCopyNoteSettings = [this] (int source, int target) { copyNoteSettings (source, target); };
    keyboard->onAuditionNote = [this] (int key, int velocity) { auditionNote (key, velocity); };
    batchRange = std::make_unique<BatchRangeComponent> (*keyboard, [this] (int start, int end)
    {
        batchRangeStart = start;
        batchRangeEnd = end;
        refreshSamplingTarget();
    });
    velocityMap = std::make_unique<VelocityMapComponent>();
    velocityMap->onChange = [this] (bool, int minimum, int maximum, int count, VelocityMapComponent::Points&)
    {
        velocityMapChanged (minimum, maximum, count);
    };

    midiChannelMenu.setComponentID ("midiChannelMenu");
    channelSlider.setComponentID ("midiChannel");
    velocityMap->setComponentID ("velocityMap");
    velocityMinus.setComponentID ("velocityPointMinus");
    velocityPlus.setComponentID ("velocityPointPlus");
    roundRobinMinus.setComponentID ("roundRobinMinus");
    roundRobinPlus.setComponentID ("roundRobinPlus");
    pointCountSlider.setComponentID ("velocityPointCount");
    roundRobinCountSlider.setComponentID ("roundRobinCount");
    summaryLines[0].setComponentID ("midiInspectorStatus");

    for (auto* arrow : { &velocityMinus, &velocityPlus, &roundRobinMinus, &roundRobinPlus })
        arrow->getProperties().set ("axisArrow", true);

    keyboard->setTooltip ("Click and drag auditions included notes. Cmd/Ctrl toggles selection; Shift selects a range. "
                          "Z/X changes the computer-keyboard octave. Use INCLUDE/EXCLUDE for manual key status; right-drag scrolls.");
    setHelp (*keyboard, "Click selects; Cmd/Ctrl toggles selection; Shift selects a range. Z/X changes the computer-keyboard "
                        "octave. Use INCLUDE/EXCLUDE for manual key status. Option-drag copies VV/RR.");
    setHelp (*batchRange, "BATCH samples included keys inside this range. Selection and per-note settings are preserved when "
                          "moving the ends.");
    velocityMap->setTooltip ("VV runs left to right and RR bottom to top. Drag a VV column horizontally; use the VV and RR "
                             "minus/plus controls to change the grid up to 12 by 12.");
    keyboardState.addListener (this);

    styleLabel (title, "VIRTUAL INSTRUMENT SETUP", true);
    styleLabel (instrumentHeading, "INSTRUMENT", true);
    styleLabel (routingHeading, "OUTPUT ROUTING  /  ONE INSTANCE  /  ENABLE OUTS IN PLUGIN UI", true);
    styleLabel (midiHeading, "MIDI", true);
    styleLabel (timingHeading, "TIMING", true);
    styleLabel (samplingHeading, "SAMPLING", true);
    styleLabel (selectionLabel, "CLICK SELECTS  /  CMD, CTRL OR SHIFT ADDS  /  Z X OCTAVE", false);
    styleLabel (channelCaption, "CH", false);
    styleLabel (velocityCaption, "VELOCITY", false);
    styleLabel (pointsLabel, "POINTS", false);
    styleLabel (roundRobinCaption, "ROUND-ROBIN", false);
    styleLabel (roundRobinLabel, "5", false);
    styleLabel (inspectorTitle, "GLOBAL", false);
    styleLabel (summaryLines[0], "GLOBAL DEFAULTS", false);
    styleLabel (summaryLines[1], "KEY MAP NOT ANALYSED", false);
    styleLabel (summaryLines[2], "NO INCLUDED KEYS", false);
    styleLabel (gridLine, "VV 5  /  RR 5", false);
    styleLabel (adviceLine, "SELECT A KEY TO INSPECT OR EDIT IT", false);
    styleLabel (noteLengthCaption, "NOTE LENGTH", false);
    styleLabel (intervalCaption, "TRIGGER INTERVAL", false);
    styleLabel (renderCaption, "RENDER MODE", false);
    styleLabel (modeCaption, "MODE", false);
    styleLabel (statusLabel, "SELECT OR SCAN A VST3 INSTRUMENT", false);
    statusLabel.setColour (juce::Label::textColourId, statusColour);

    for (auto* centred : { &velocityCaption, &pointsLabel, &roundRobinCaption, &roundRobinLabel })
        centred->setJustificationType (juce::Justification::centred);

    for (auto* c : std::initializer_list<juce::Component*> {
             &title, &instrumentHeading, &midiHeading, &timingHeading, &samplingHeading, &routingHeading, &selectionLabel,
             &channelCaption, &noteLengthCaption, &intervalCaption, &renderCaption, &modeCaption, &statusLabel, &instrumentBox,
             &rescanButton, &pluginUiButton, &detectKeysButton, &noteLengthSlider, &triggerIntervalSlider, &renderModeBox,
             &samplingModeBox, &chooseFolderButton, &cancelButton, &okButton, &startButton, keyboard.get(), batchRange.get(),
             velocityMap.get(), &midiChannelMenu, &inspectorTitle, &setGlobalButton, &velocityMinus, &velocityPlus, &pointsLabel,
             &copyButton, &pasteButton, &includeButton, &excludeButton, &roundRobinMinus, &roundRobinPlus, &roundRobinLabel,
             &velocityCaption, &roundRobinCaption, &summaryLines[0], &summaryLines[1], &summaryLines[2], &gridLine, &adviceLine })
        addAndMakeVisible (c);

    for (int slot = 0; slot < 10; ++slot)
    {
        styleLabel (slotLabels[(size_t) slot], "SL" + juce::String (slot + 1), false);
        addAndMakeVisible (slotLabels[(size_t) slot]);
        auto& box = routeBoxes[(size_t) slot];
        styleComboBox (box, 0x9e);
        setHelp (box, "Route an instrument output to this sample slot. Enable extra outputs in the instrument interface first.");
        box.onChange = [this, slot] { routeChanged (slot); };
        addAndMakeVisible (box);
    }

    for (int channel = 1; channel <= 16; ++channel)
        midiChannelMenu.addItem (juce::String (channel), channel);

    styleComboBox (instrumentBox, 0xb8);
    styleComboBox (midiChannelMenu, 0x9e);
    styleComboBox (renderModeBox, 0x9e);
    styleComboBox (samplingModeBox, 0x9e);

    setHelp (instrumentBox, "Choose the VST3 instrument to sample.");
    setHelp (rescanButton, "Search installed VST3 instruments and refresh this list.");
    setHelp (pluginUiButton, "Open the instrument interface to choose sounds and enable its outputs.");
    setHelp (channelCaption, "Choose the MIDI channel received by the instrument.");
    midiChannelMenu.setTooltip ("Global MIDI channel used by every sampled note.");
    setHelp (detectKeysButton, "Find MIDI keys that produce sound. Run again after changing the instrument preset.");
    detectKeysButton.setTooltip ("Silently scan all MIDI notes and highlight keys that produce audio. Run again after changing "
                                 "the instrument preset");
    copyButton.setTooltip ("Copy VV/RR from one selected key. Inclusion is not copied.");
    pasteButton.setTooltip ("Apply copied VV/RR to every selected key.");
    includeButton.setTooltip ("Manually include every selected key, even when DETECT KEYS found no audio.");
    excludeButton.setTooltip ("Exclude every selected key from sampling.");
    setHelp (pointsLabel, "Set the number of velocity points. CUSTOM points are editable on the velocity rail.");
    setHelp (noteLengthCaption, "Set how long each MIDI note is held before note-off.");
    setHelp (noteLengthSlider, "Set how long each MIDI note is held before note-off.");
    setHelp (intervalCaption, "Set the spacing between notes so previous tails can finish.");
    setHelp (triggerIntervalSlider, "Set the spacing between notes so previous tails can finish.");
    setHelp (renderCaption, "Choose real-time or offline sampling according to instrument support.");
    setHelp (renderModeBox, "Choose real-time or offline sampling according to instrument support.");
    setHelp (modeCaption, "Sample one selection, all detected keys, or detected keys within the marked range.");
    const juce::String modeHelp ("SINGLE: current note. ALTERNATE: selected notes in RR order with GLOBAL settings. BATCH: "
                                 "included keys inside the range, each with its own settings.");
    setHelp (samplingModeBox, modeHelp);
    samplingModeBox.setTooltip (modeHelp);
    setHelp (chooseFolderButton, "Choose the destination for instruments saved during this batch.");
    chooseFolderButton.setTooltip ("Choose one destination folder for all instruments saved by this batch");
    setHelp (cancelButton, "Close setup and restore the previous sampling settings.");
    setHelp (okButton, "Keep these settings without starting sampling.");
    setHelp (startButton, "Begin sampling with these notes, velocity layers and output routes.");

    styleSlider (noteLengthSlider, 10, 5000, 10);
    noteLengthSlider.setTextValueSuffix (" ms");
    styleSlider (triggerIntervalSlider, 20, 10000, 10);
    triggerIntervalSlider.setTextValueSuffix (" ms");
    styleSlider (noteSlider, 0, 127, 1);
    styleSlider (channelSlider, 1, 16, 1);
    styleSlider (velocityMinSlider, 1, 127, 1);
    styleSlider (velocityMaxSlider, 1, 127, 1);
    styleSlider (pointCountSlider, 1, 12, 1);
    styleSlider (roundRobinCountSlider, 1, 12, 1);
    noteLengthSlider.setValue (100, juce::dontSendNotification);
    triggerIntervalSlider.setValue (1800, juce::dontSendNotification);
    noteSlider.setValue (36, juce::dontSendNotification);
    channelSlider.setValue (1, juce::dontSendNotification);
    velocityMinSlider.setValue (1, juce::dontSendNotification);
    velocityMaxSlider.setValue (127, juce::dontSendNotification);

    renderModeBox.addItem ("AUTO  /  HIGH RELIABILITY OFFLINE", 1);
    renderModeBox.addItem ("OFFLINE", 2);
    renderModeBox.addItem ("REALTIME", 3);
    renderModeBox.setSelectedId (1, juce::dontSendNotification);
    samplingModeBox.addItem ("SINGLE", 1);
    samplingModeBox.addItem ("ALTERNATE", 2);
    samplingModeBox.addItem ("BATCH", 3);
    samplingModeBox.setSelectedId (1, juce::dontSendNotification);
    midiChannelMenu.setSelectedId (1, juce::dontSendNotification);
    setGlobalButton.setClickingTogglesState (false);

    instrumentBox.onChange = [this]
    {
        if (! populatingInstrumentList)
            loadSelectedInstrument (true);
    };
    // The list shows an entry before anything is loaded; picking that entry loads it.
    instrumentBox.onShownEntryChosen = [this]
    {
        if (! busy && ! processor.getInstrumentHost().isInstrumentLoaded())
            loadSelectedInstrument (true);
    };
    rescanButton.onClick = [this] { rescanInstruments(); };
    pluginUiButton.onClick = [this] { showInstrumentWindow(); };
    midiChannelMenu.onChange = [this] { channelMenuChanged(); };
    detectKeysButton.onClick = [this] { toggleKeyDetection(); };
    setGlobalButton.onClick = [this] { setGlobalPressed(); };
    copyButton.onClick = [this] { copyPressed(); };
    pasteButton.onClick = [this] { pastePressed(); };
    includeButton.onClick = [this] { setIncludeOfSelection (1); };
    excludeButton.onClick = [this] { setIncludeOfSelection (-1); };
    velocityMinus.onClick = [this] { velocityMap->setLayerCount ((int) std::lround (pointCountSlider.getValue()) - 1); };
    velocityPlus.onClick = [this] { velocityMap->setLayerCount ((int) std::lround (pointCountSlider.getValue()) + 1); };
    roundRobinMinus.onClick = [this] { stepRoundRobins (-1); };
    roundRobinPlus.onClick = [this] { stepRoundRobins (1); };
    noteLengthSlider.onValueChange = [this] { noteLengthChanged(); };
    samplingModeBox.onChange = [this] { samplingModeChanged(); };
    chooseFolderButton.onClick = [this] { chooseBatchFolder(); };
    cancelButton.onClick = [this] { cancelAndClose(); };
    okButton.onClick = [this] { okPressed(); };
    startButton.onClick = [this] { startRun(); };
    noteSlider.onValueChange = [this] { noteSliderChanged(); };
}

//============================================================================== small readers
int VirtualInstrumentSetupComponent::currentNote() const
{
    return (int) std::lround (noteSlider.getValue());
}

int VirtualInstrumentSetupComponent::channelValue() const
{
    return (int) std::lround (channelSlider.getValue());
}

SetupControlValues VirtualInstrumentSetupComponent::readControls() const
{
    SetupControlValues c;
    c.currentNote = currentNote();
    c.channel = channelValue();
    c.noteLengthMs = (int) std::lround (noteLengthSlider.getValue());
    c.triggerIntervalMs = (int) std::lround (triggerIntervalSlider.getValue());
    c.renderModeId = juce::jlimit (1, 3, renderModeBox.getSelectedId());
    c.samplingModeId = samplingModeBox.getSelectedId();
    c.batchStart = batchRangeStart;
    c.batchEnd = batchRangeEnd;
    return c;
}

tanvo::MidiSamplingSettings VirtualInstrumentSetupComponent::buildRunSettings() const
{
    return tanvo::editor::instrument::buildRunSettings (plan, readControls(), selectedNotes);
}

void VirtualInstrumentSetupComponent::storeControlsInPlan()
{
    tanvo::editor::instrument::storeControlsInPlan (plan, readControls(), selectedNotes);
}

tanvo::MidiSamplingSettings VirtualInstrumentSetupComponent::getInspectedSettings() const
{
    return inspectedSettings (plan, editSelectedNotes, selectedNotes);
}

bool VirtualInstrumentSetupComponent::isKeyIncluded (int key) const
{
    return tanvo::editor::instrument::isKeyIncluded (plan, processor.getKeyMap(), key);
}

juce::String VirtualInstrumentSetupComponent::selectedPluginIdentifier() const
{
    const int index = instrumentBox.getSelectedId() - 1;
    return index >= 0 && index < (int) instrumentList.size() ? instrumentList[(size_t) index].createIdentifierString() : juce::String();
}

//============================================================================== plan and persistence
void VirtualInstrumentSetupComponent::loadSetupSettings()
{
    const auto sessionSettings = processor.getMidiSamplingSettings();
    const bool useSession = processor.hasRecordedSamples() && processor.sourceMode.load() == 2;
    const int pointCount = (int) std::lround (pointCountSlider.getValue());

    SetupValues values;

    if (auto file = tanvo::openUiSettingsFile())
        values = readSetupValues (*file, useSession ? &sessionSettings : nullptr, pointCount);

    channelSlider.setValue (values.channel, juce::dontSendNotification);
    velocityMinSlider.setValue (values.velocityMin, juce::dontSendNotification);
    velocityMaxSlider.setValue (values.velocityMax, juce::dontSendNotification);
    velocityMap->setValues (values.customPoints, values.velocityMin, values.velocityMax, pointCount, values.points);

    plan = reconcilePlan (processor.getSamplingPlan(), values, pointCount, (int) std::lround (roundRobinCountSlider.getValue()));

    selectedNotes = values.selection;
    noteSlider.setValue (values.currentNote, juce::dontSendNotification);
    channelSlider.setValue (values.channel, juce::dontSendNotification);
    midiChannelMenu.setSelectedId (values.channel, juce::dontSendNotification);
    noteLengthSlider.setValue (values.noteLengthMs, juce::dontSendNotification);
    triggerIntervalSlider.setValue (values.triggerIntervalMs, juce::dontSendNotification);
    renderModeBox.setSelectedId (values.renderModeId, juce::dontSendNotification);
    samplingModeBox.setSelectedId (singleMode, juce::dontSendNotification);
    batchRangeStart = values.batchStart;
    batchRangeEnd = values.batchEnd;
    batchFolder = values.batchFolder;

    rangeAnchorNote = currentNote();
    refreshSamplingTarget();
}

void VirtualInstrumentSetupComponent::saveSetupSettings (const tanvo::MidiSamplingSettings& settings)
{
    auto stored = plan;
    tanvo::editor::instrument::storeControlsInPlan (stored, readControls(), selectedNotes);
    processor.setSamplingPlan (stored);

    if (auto file = tanvo::openUiSettingsFile())
    {
        writeSetupValues (*file, settings, samplingModeBox.getSelectedId(), batchRangeStart, batchRangeEnd, batchFolder,
                          selectedPluginIdentifier());
        file->saveIfNeeded();
    }
}

void VirtualInstrumentSetupComponent::selectKeyboardNote (int key, bool toggle)
{
    editSelectedNotes = true;
    key = juce::jlimit (0, 127, key);
    selectKey (selectedNotes, key, toggle);

    {
        const juce::ScopedValueSetter<bool> guard (updatingNoteSlider, true);
        noteSlider.setValue (key, juce::dontSendNotification);
    }

    refreshSelectionDisplay();
    refreshInspector();
    refreshSamplingTarget();
}

void VirtualInstrumentSetupComponent::syncMatrixSize()
{
    if (syncingMatrixSize || suppressPlanUpdates || ! plan.valid)
        return;

    const juce::ScopedValueSetter<bool> guard (syncingMatrixSize, true);

    if (! processor.hasRecordedSamples())
    {
        const auto settings = buildRunSettings();
        processor.setMatrixSize (settings.velocityLayers, settings.repetitions);
    }

    notifyMatrixSize();
}

void VirtualInstrumentSetupComponent::notifyMatrixSize()
{
    if (onMatrixSize != nullptr)
        onMatrixSize (processor.getColumnCount(), processor.rows.load());
}

//============================================================================== inspector
void VirtualInstrumentSetupComponent::refreshInspector()
{
    if (! plan.valid)
        return;

    const juce::ScopedValueSetter<bool> guard (suppressPlanUpdates, true);
    plan.mode = samplingModeBox.getSelectedId();
    applyAlternateRules (plan, editSelectedNotes, selectedNotes);

    const auto keyMap = processor.getKeyMap();
    const auto view = computeInspector ({ plan, keyMap, selectedNotes, editSelectedNotes, hasCopiedSettings });
    selectionMixed = view.selectionMixed;

    setGlobalButton.setToggleState (view.setGlobalOn, juce::dontSendNotification);
    midiChannelMenu.setSelectedId (plan.settings.midiChannel, juce::dontSendNotification);
    channelSlider.setValue (plan.settings.midiChannel, juce::dontSendNotification);

    copyButton.setEnabled (view.copyEnabled);
    pasteButton.setEnabled (view.pasteEnabled);
    includeButton.setEnabled (view.includeEnabled);
    excludeButton.setEnabled (view.excludeEnabled);
    inspectorTitle.setText (view.title, juce::dontSendNotification);

    const auto& inspected = view.inspected;
    pointCountSlider.setValue (inspected.velocityLayers, juce::dontSendNotification);
    roundRobinCountSlider.setValue (inspected.repetitions, juce::dontSendNotification);
    velocityMinSlider.setValue (inspected.minimumVelocity, juce::dontSendNotification);
    velocityMaxSlider.setValue (inspected.maximumVelocity, juce::dontSendNotification);
    pointsLabel.setText (view.pointsText, juce::dontSendNotification);
    roundRobinLabel.setText (view.roundRobinsText, juce::dontSendNotification);

    velocityMap->setValues (inspected.customVelocityMap, inspected.minimumVelocity, inspected.maximumVelocity,
                            inspected.velocityLayers, inspected.velocityPoints);
    velocityMap->setRoundRobins (inspected.repetitions);
    velocityMap->setMixed (view.selectionMixed);
    velocityMap->setEnabled (! view.selectionMixed);
    velocityMinus.setEnabled (view.velocityMinusEnabled);
    velocityPlus.setEnabled (view.velocityPlusEnabled);
    roundRobinMinus.setEnabled (view.roundRobinMinusEnabled);
    roundRobinPlus.setEnabled (view.roundRobinPlusEnabled);

    setGlobalButton.setButtonText ("SET GLOBAL");
    setGlobalButton.setTooltip (view.setGlobalTooltip);

    for (size_t i = 0; i < 3; ++i)
        summaryLines[i].setText (view.summary[i], juce::dontSendNotification);

    gridLine.setText (view.gridLine, juce::dontSendNotification);
    adviceLine.setText (view.adviceLine, juce::dontSendNotification);

    keyboard->setSelection (selectedNotes);
    keyboard->setPlan (plan);
}

void VirtualInstrumentSetupComponent::applyVelocityMapToPlan()
{
    if (suppressPlanUpdates || ! plan.valid)
        return;

    const auto inspected = getInspectedSettings();
    const auto& points = velocityMap->getPoints();
    const int count = tanvo::clampColumnCount ((int) std::lround (pointCountSlider.getValue()));
    const int lowest = points[0];
    const int highest = points[(size_t) count - 1];
    const bool custom = velocityMap->isCustom();

    const auto apply = [&] (tanvo::MidiSamplingSettings& s)
    {
        s.minimumVelocity = lowest;
        s.maximumVelocity = highest;
        s.velocityLayers = count;
        s.customVelocityMap = custom;
        s.velocityPoints = points;
    };

    if (editSelectedNotes)
    {
        for (int key = 0; key < 128; ++key)
            if (selectedNotes[key])
            {
                plan.notes[(size_t) key].ownVelocity = true;
                apply (plan.notes[(size_t) key].settings);
            }
    }
    else
    {
        apply (plan.settings);
    }

    pointsLabel.setText (juce::String (count), juce::dontSendNotification);
    keyboard->setPlan (plan);
    velocityMinus.setEnabled (count > 2);
    velocityPlus.setEnabled (count < 12);

    const int floor = selectedKeysFloor (plan, processor.getKeyMap(), selectedNotes);
    summaryLines[0].setText (editSelectedNotes ? "CUSTOM VV / RR" : "GLOBAL VV / RR", juce::dontSendNotification);
    gridLine.setText ("VV " + juce::String (count) + sep + "RR " + juce::String (inspected.repetitions) + sep + "CH "
                          + juce::String (plan.settings.midiChannel),
                      juce::dontSendNotification);

    tanvo::MidiSamplingSettings shown = inspected;
    apply (shown);
    adviceLine.setText (custom && lowest < floor ? "MIN AUDIBLE VEL " + juce::String (floor) : velocityPointsText (shown),
                        juce::dontSendNotification);
}

void VirtualInstrumentSetupComponent::refreshSelectionDisplay()
{
    if (selectedNotes.isZero())
    {
        keyboard->setSelection (selectedNotes);
        return;
    }

    if (! selectedNotes[currentNote()])
    {
        const juce::ScopedValueSetter<bool> guard (updatingNoteSlider, true);
        noteSlider.setValue (lowestSelectedKey (selectedNotes), juce::dontSendNotification);
    }

    keyboard->setSelection (selectedNotes);
    selectionLabel.setText (selectionText (plan, processor.getKeyMap(), selectedNotes, noteNames), juce::dontSendNotification);
}

//============================================================================== control callbacks
void VirtualInstrumentSetupComponent::keyClicked (int key, juce::ModifierKeys modifiers)
{
    if (modifiers.isShiftDown())
    {
        editSelectedNotes = true;
        selectedNotes = rangeSelection (key, rangeAnchorNote);
        {
            const juce::ScopedValueSetter<bool> guard (updatingNoteSlider, true);
            noteSlider.setValue (key, juce::dontSendNotification);
        }
        refreshSelectionDisplay();
        refreshInspector();
        return;
    }

    rangeAnchorNote = key;
    selectKeyboardNote (key, modifiers.isCommandDown() || modifiers.isCtrlDown());
}

void VirtualInstrumentSetupComponent::copyNoteSettings (int sourceKey, int targetKey)
{
    const auto source = plan.resolveSettingsForNote (sourceKey);
    giveOwnVelocityAndRoundRobins (plan.notes[(size_t) juce::jlimit (0, 127, targetKey)], source);
    setStatusMessage ("COPIED VV / RR TO " + keyName (targetKey), false);
    refreshInspector();
    syncMatrixSize();
}

void VirtualInstrumentSetupComponent::auditionNote (int key, int velocity)
{
    juce::String message;
    const auto settings = auditionSettings (plan, key, velocity, (int) std::lround (noteLengthSlider.getValue()));

    if (! processor.auditionInstrumentNote (settings, message))
        setStatusMessage (message.toUpperCase(), true);
}

void VirtualInstrumentSetupComponent::velocityMapChanged (int minimum, int maximum, int count)
{
    if (applyingVelocityMap)
        return;

    const juce::ScopedValueSetter<bool> guard (applyingVelocityMap, true);
    velocityMinSlider.setValue (minimum, juce::dontSendNotification);
    velocityMaxSlider.setValue (maximum, juce::dontSendNotification);
    pointCountSlider.setValue (count, juce::dontSendNotification);
    applyVelocityMapToPlan();
    syncMatrixSize();
}

void VirtualInstrumentSetupComponent::channelMenuChanged()
{
    if (suppressPlanUpdates)
        return;

    const int channel = juce::jlimit (1, 16, midiChannelMenu.getSelectedId());
    plan.settings.midiChannel = channel;
    channelSlider.setValue (channel, juce::dontSendNotification);
    refreshKeyNames();
    refreshInspector();
    refreshSamplingTarget();
}

void VirtualInstrumentSetupComponent::samplingModeChanged()
{
    if (samplingModeBox.getSelectedId() == alternateMode)
        editSelectedNotes = false;

    refreshInspector();
    refreshSamplingTarget();
    syncMatrixSize();
}

void VirtualInstrumentSetupComponent::noteLengthChanged()
{
    const auto length = noteLengthSlider.getValue();

    if (triggerIntervalSlider.getValue() < length + 10.0)
        triggerIntervalSlider.setValue (length + 10.0, juce::dontSendNotification);
}

void VirtualInstrumentSetupComponent::noteSliderChanged()
{
    if (updatingNoteSlider)
        return;

    testNoteCounter = 0;
    selectedNotes.clear();
    selectedNotes.setBit (juce::jlimit (0, 127, currentNote()));
    refreshSelectionDisplay();
}

void VirtualInstrumentSetupComponent::setGlobalPressed()
{
    if (editSelectedNotes && ! clearSelectedOverrides (plan, selectedNotes))
        editSelectedNotes = false;

    refreshInspector();
    syncMatrixSize();
}

void VirtualInstrumentSetupComponent::copyPressed()
{
    copiedSettings = getInspectedSettings();
    hasCopiedSettings = true;
    refreshInspector();
}

void VirtualInstrumentSetupComponent::pastePressed()
{
    if (! hasCopiedSettings)
        return;

    for (int key = 0; key < 128; ++key)
        if (selectedNotes[key])
            giveOwnVelocityAndRoundRobins (plan.notes[(size_t) key], copiedSettings);

    editSelectedNotes = true;
    refreshInspector();
    syncMatrixSize();
}

void VirtualInstrumentSetupComponent::setIncludeOfSelection (int include)
{
    for (int key = 0; key < 128; ++key)
        if (selectedNotes[key])
            plan.notes[(size_t) key].include = include;

    refreshInspector();
    refreshSamplingTarget();
}

void VirtualInstrumentSetupComponent::stepRoundRobins (int delta)
{
    const int current = getInspectedSettings().repetitions;
    const int next = delta < 0 ? juce::jmax (current - 1, 1) : juce::jmin (current + 1, 12);

    if (editSelectedNotes)
    {
        for (int key = 0; key < 128; ++key)
            if (selectedNotes[key])
                plan.notes[(size_t) key].ownRR = next;
    }
    else
    {
        plan.settings.repetitions = next;
    }

    refreshInspector();
    syncMatrixSize();
}

void VirtualInstrumentSetupComponent::okPressed()
{
    saveSetupSettings (buildRunSettings());

    if (onClose != nullptr)
        onClose();
}

//============================================================================== instrument list, loading, routing
void VirtualInstrumentSetupComponent::refreshInstrumentList()
{
    auto& host = processor.getInstrumentHost();
    const auto loadedName = host.isInstrumentLoaded() ? host.getLoadedInstrumentName() : juce::String();
    juce::String savedId;

    if (auto file = tanvo::openUiSettingsFile())
        savedId = file->getValue ("virtualInstrumentSelectedPlugin");

    instrumentList = host.getAvailableInstruments();

    const juce::ScopedValueSetter<bool> guard (populatingInstrumentList, true);
    instrumentBox.clear (juce::dontSendNotification);
    int matching = 0;

    for (size_t i = 0; i < instrumentList.size(); ++i)
    {
        const auto& description = instrumentList[i];
        const auto text = description.manufacturerName.isNotEmpty() ? description.manufacturerName + " - " + description.name
                                                                      : description.name;

        if (text.isNotEmpty())
            instrumentBox.addItem (text, (int) i + 1);

        if ((savedId.isNotEmpty() && description.createIdentifierString() == savedId)
            || (loadedName.isNotEmpty() && description.name == loadedName))
            matching = (int) i + 1;
    }

    if (matching > 0)
        instrumentBox.setSelectedId (matching, juce::dontSendNotification);
    else if (! instrumentList.empty())
        instrumentBox.setSelectedId (1, juce::dontSendNotification);

    if (! autoLoadTried && ! host.isInstrumentLoaded() && matching > 0 && savedId.isNotEmpty())
    {
        autoLoadTried = true;

        // A reload that never reached its end took the program down with it: not again by itself.
        if (tanvo::readInstrumentReloadMark() == savedId)
        {
            const auto& saved = instrumentList[(size_t) matching - 1];
            setStatusMessage (tanvo::instrumentNotReloadedMessage (saved.name).toUpperCase(), true);
            return;
        }

        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<VirtualInstrumentSetupComponent> (this)]
        {
            if (safe != nullptr)
                safe->reloadSavedInstrument();
        });
    }
}

void VirtualInstrumentSetupComponent::loadSelectedInstrument (bool openWindowWhenLoaded)
{
    const int index = instrumentBox.getSelectedId() - 1;

    if (index < 0 || index >= (int) instrumentList.size())
    {
        setStatusMessage ("SELECT A VST3 INSTRUMENT", true);
        return;
    }

    loadInstrument (instrumentList[(size_t) index], openWindowWhenLoaded, false);
}

void VirtualInstrumentSetupComponent::reloadSavedInstrument()
{
    const int index = instrumentBox.getSelectedId() - 1;

    if (index < 0 || index >= (int) instrumentList.size())
        return;

    // The mark is on the disk before the instrument is touched, or there is no reload.
    const auto& description = instrumentList[(size_t) index];

    if (! tanvo::writeInstrumentReloadMark (description.createIdentifierString()))
        return;

    loadInstrument (description, false, true);
}

void VirtualInstrumentSetupComponent::loadInstrument (juce::PluginDescription description, bool openWindowWhenLoaded, bool automatic)
{
    setStatusMessage ("LOADING " + description.name.toUpperCase(), false);
    busy = true;
    refreshControlStates();

    processor.stopVirtualInstrumentPlayback();
    processor.waitForVirtualInstrumentJob();

    // The processor's part runs even when the screen has closed meanwhile.
    processor.getInstrumentHost().loadInstrumentAsync (description,
        [&p = processor, safe = juce::Component::SafePointer<VirtualInstrumentSetupComponent> (this), openWindowWhenLoaded, automatic,
         identifier = description.createIdentifierString()] (bool ok, juce::String message)
        {
            // The load has ended: an automatic reload in any case, one by hand once it worked.
            if (automatic || ok)
                tanvo::clearInstrumentReloadMark (identifier);

            if (ok)
            {
                const auto outputs = p.getInstrumentHost().getInstrumentOutputs();

                for (int slot = 0; slot < 10; ++slot)
                    p.routeInstrumentOutputToSlot (slot, -1);

                for (const auto& output : outputs)
                    if (output.active && output.numChannels >= 1)
                    {
                        p.routeInstrumentOutputToSlot (0, output.busIndex);
                        break;
                    }

                p.resetKeyMap();
            }

            if (safe != nullptr)
                safe->instrumentLoaded (ok, message, openWindowWhenLoaded);
        });
}

void VirtualInstrumentSetupComponent::instrumentLoaded (bool ok, const juce::String& message, bool openWindow)
{
    busy = false;
    refreshControlStates();
    setStatusMessage (message.toUpperCase(), ! ok);

    if (ok)
    {
        refreshOutputRouting();
        refreshKeyNames();

        if (openWindow)
            showInstrumentWindow();
    }

    refreshControlStates();
}

void VirtualInstrumentSetupComponent::rescanInstruments()
{
    setStatusMessage ("SCANNING INSTALLED VST3 INSTRUMENTS", false);
    busy = true;
    refreshControlStates();

    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
    {
        scanFinished (false, "Virtual Instrument hosting is available in Standalone only");
        return;
    }

    processor.getInstrumentHost().startScan ([safe = juce::Component::SafePointer<VirtualInstrumentSetupComponent> (this)] (bool ok, juce::String message)
    {
        if (safe != nullptr)
            safe->scanFinished (ok, message);
    });
}

void VirtualInstrumentSetupComponent::scanFinished (bool ok, const juce::String& message)
{
    busy = false;
    refreshControlStates();
    refreshInstrumentList();
    setStatusMessage (message.toUpperCase(), ! ok);
}

void VirtualInstrumentSetupComponent::showInstrumentWindow()
{
    juce::String message;

    if (! processor.getInstrumentHost().showInstrumentEditor (message))
        setStatusMessage (message.toUpperCase(), true);
}

void VirtualInstrumentSetupComponent::refreshOutputRouting()
{
    instrumentOutputs.clear();

    for (const auto& output : processor.getInstrumentHost().getInstrumentOutputs())
        if (output.firstChannel >= 0 && output.firstChannel <= 63)
            instrumentOutputs.push_back (output);

    for (int slot = 0; slot < 10; ++slot)
    {
        auto& box = routeBoxes[(size_t) slot];
        box.clear (juce::dontSendNotification);
        box.addItem ("NONE", 1);
        int selected = 1;

        for (size_t j = 0; j < instrumentOutputs.size(); ++j)
        {
            const auto& output = instrumentOutputs[j];
            box.addItem (output.name.toUpperCase() + sep + (output.numChannels == 1 ? "MONO" : "STEREO"), (int) j + 2);

            if (output.busIndex == processor.routeBus[(size_t) slot])
                selected = (int) j + 2;
        }

        box.setSelectedId (selected, juce::dontSendNotification);
    }
}

void VirtualInstrumentSetupComponent::routeChanged (int slot)
{
    const int id = routeBoxes[(size_t) slot].getSelectedId();
    const bool isOutput = id >= 2 && id <= (int) instrumentOutputs.size() + 1;
    processor.routeInstrumentOutputToSlot (slot, isOutput ? instrumentOutputs[(size_t) id - 2].busIndex : -1);
}

void VirtualInstrumentSetupComponent::refreshKeyNames()
{
    const int channel = channelValue();
    noteNames = processor.getInstrumentHost().getMidiNoteNames (channel);

    if (keyboard != nullptr)
    {
        const auto keyMap = processor.getKeyMap();
        keyboard->setDetectionStates (keyMap.channel == channel ? keyMap.noteState : std::array<std::uint8_t, 128> {});
    }

    refreshSelectionDisplay();
}

void VirtualInstrumentSetupComponent::cancelAndClose()
{
    if (processor.getKeyMap().running)
        processor.cancelRequested = true;

    processor.stopVirtualInstrumentPlayback();

    for (int slot = 0; slot < 10; ++slot)
        processor.routeInstrumentOutputToSlot (slot, routesAtOpen[(size_t) slot]);

    if (! processor.hasRecordedSamples())
    {
        processor.setMatrixSize (velocityLayersAtOpen, roundRobinsAtOpen);

        if (onMatrixSize != nullptr)
            onMatrixSize (processor.getColumnCount(), processor.rows.load());
    }

    if (onClose != nullptr)
        onClose();
}

//============================================================================== key detection and runs
void VirtualInstrumentSetupComponent::toggleKeyDetection()
{
    if (processor.getKeyMap().running)
    {
        processor.cancelRequested = true;
        setStatusMessage ("STOPPING KEY DETECTION", false);
        return;
    }

    juce::String message;

    if (processor.startKeyDetection (channelValue(), message))
    {
        wasDetectingKeys = true;
        setStatusMessage ("DETECTING KEYS" + sep + "MONITOR MUTED", false);
        refreshControlStates();
    }
    else
    {
        setStatusMessage (message.toUpperCase(), true);
    }
}

void VirtualInstrumentSetupComponent::startRun()
{
    storeControlsInPlan();
    const int mode = samplingModeBox.getSelectedId();
    const auto refusal = checkRunStart (plan, mode, currentNote(), selectedNotes);

    if (refusal.isNotEmpty())
    {
        setStatusMessage (refusal, true);
        return;
    }

    if (mode == batchMode)
    {
        startBatchRun();
        return;
    }

    const auto settings = buildRunSettings();
    saveSetupSettings (settings);

    if (onStartSampling != nullptr)
        onStartSampling (settings);
}

void VirtualInstrumentSetupComponent::startBatchRun()
{
    if (batchFolder.isEmpty())
    {
        batchAfterDetection = true;
        chooseBatchFolder();
        return;
    }

    const auto keyMap = processor.getKeyMap();
    const int channel = channelValue();

    if (batchNeedsKeyDetection (plan, keyMap, channel, batchRangeStart, batchRangeEnd))
    {
        batchAfterDetection = true;
        juce::String message;

        if (processor.startKeyDetection (channel, message))
        {
            wasDetectingKeys = true;
            setStatusMessage ("DETECTING KEYS FOR BATCH" + sep + "MONITOR MUTED", false);
            refreshControlStates();
        }
        else
        {
            batchAfterDetection = false;
            setStatusMessage (message.toUpperCase(), true);
        }

        return;
    }

    sendBatchRequest();
}

void VirtualInstrumentSetupComponent::chooseBatchFolder()
{
    const juce::File current (batchFolder);
    auto start = batchFolder.isNotEmpty() && current.isDirectory() ? current : juce::File();

    // In a folder that exists (a missing Documents folder made the chooser start nowhere).
    if (start == juce::File())
        start = tanvo::editor::chooseStartFolder (tanvo::editor::ChooserFolder::exports).getChildFile ("Tanvo Batch");

    folderChooser = std::make_unique<juce::FileChooser> ("Choose batch destination", start, juce::String());
    folderChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectDirectories
                                    | juce::FileBrowserComponent::warnAboutOverwriting,
                                [safe = juce::Component::SafePointer<VirtualInstrumentSetupComponent> (this)] (const juce::FileChooser& chooser)
                                {
                                    if (safe != nullptr)
                                        safe->batchFolderChosen (chooser.getResult());
                                });
}

void VirtualInstrumentSetupComponent::batchFolderChosen (const juce::File& result)
{
    if (result.getFullPathName().isEmpty())
    {
        batchAfterDetection = false;
        return;
    }

    batchFolder = result.getFullPathName();
    refreshSamplingTarget();

    if (batchAfterDetection)
        startBatchRun();
}

void VirtualInstrumentSetupComponent::sendBatchRequest()
{
    const auto keyMap = processor.getKeyMap();
    const auto settings = buildRunSettings();
    storeControlsInPlan();
    const auto request = buildBatchRequest (plan, settings, keyMap, noteNames, batchFolder, samplingModeBox.getSelectedId(),
                                            batchRangeStart, batchRangeEnd);

    if (request.keys.empty())
    {
        setStatusMessage ("NO INCLUDED KEYS IN THE BATCH RANGE", true);
        return;
    }

    saveSetupSettings (request.settings);

    if (onStartBatch != nullptr)
        onStartBatch (request);
}

void VirtualInstrumentSetupComponent::refreshControlStates()
{
    const auto status = processor.getVirtualInstrumentStatus();
    const bool detecting = processor.getKeyMap().running;
    const bool locked = busy || status.scanning || detecting;
    const bool loaded = status.instrumentLoaded;
    const bool editable = ! locked && ! selectionMixed;
    const int points = (int) std::lround (pointCountSlider.getValue());
    const auto routes = processor.routeBus.load();
    const bool anyRoute = std::any_of (routes.begin(), routes.end(), [] (int bus) { return bus >= 0; });

    instrumentBox.setEnabled (! locked && ! instrumentList.empty());

    for (auto* c : std::initializer_list<juce::Component*> { &rescanButton, &okButton, &renderModeBox, &samplingModeBox,
                                                             &midiChannelMenu, &setGlobalButton })
        c->setEnabled (! locked);

    cancelButton.setEnabled (true);
    pointsLabel.setEnabled (editable);
    velocityMap->setEnabled (editable);
    velocityMinus.setEnabled (editable && points > 2);
    velocityPlus.setEnabled (editable && points < 12);

    for (auto* c : std::initializer_list<juce::Component*> { &pluginUiButton, keyboard.get(), &noteLengthSlider, &triggerIntervalSlider })
        c->setEnabled (! locked && loaded);

    detectKeysButton.setEnabled (detecting || (! busy && ! status.scanning && loaded));
    detectKeysButton.setButtonText (detecting ? "STOP" : "DETECT KEYS");
    pasteButton.setEnabled (! locked && hasCopiedSettings && samplingModeBox.getSelectedId() != alternateMode);

    for (auto& box : routeBoxes)
        box.setEnabled (! locked && loaded && ! instrumentOutputs.empty());

    refreshSamplingTarget();
    startButton.setEnabled (! locked && loaded && anyRoute);
}

void VirtualInstrumentSetupComponent::refreshSamplingTarget()
{
    const int mode = juce::jlimit (1, 3, juce::jmax (1, samplingModeBox.getSelectedId()));
    const bool isBatch = mode == batchMode;
    const bool locked = busy || processor.getInstrumentHost().isScanning() || processor.getKeyMap().running;

    if (batchRange != nullptr)
    {
        batchRange->setVisible (isBatch);
        batchRange->setEnabled (isBatch && ! locked);
        batchRange->setRange (batchRangeStart, batchRangeEnd);
    }

    chooseFolderButton.setEnabled (isBatch && ! locked);
    chooseFolderButton.setButtonText (batchFolder.isEmpty() ? juce::String ("CHOOSE FOLDER")
                                                            : "FOLDER" + sep + juce::File (batchFolder).getFileName().toUpperCase());
    startButton.setButtonText (isBatch ? "START BATCH" : "START");
}

//============================================================================== timer, status, meters, input
void VirtualInstrumentSetupComponent::setStatusMessage (const juce::String& text, bool isError)
{
    showTickStatus ({ text, isError ? StatusTone::error : StatusTone::normal });
    actionMessageAtMs = nowMs();
}

void VirtualInstrumentSetupComponent::showTickStatus (const StatusText& status)
{
    // A text written over the user's message ends its head start.
    actionMessageAtMs = -1.0e9;
    statusIsError = status.tone == StatusTone::error;
    statusLabel.setText (status.text, juce::dontSendNotification);

    const auto font = juce::Font (10.5f * uiScaleFactor, juce::Font::plain);

    if (statusLabel.getFont() != font)
        statusLabel.setFont (font);

    statusLabel.setColour (juce::Label::textColourId, status.tone == StatusTone::error      ? headingColour
                                                      : status.tone == StatusTone::scanning ? accentColour.withAlpha (117.0f / 255.0f)
                                                                                            : statusColour);
}

void VirtualInstrumentSetupComponent::updateOutputMeters()
{
    bool moving = false;

    for (int slot = 0; slot < 10; ++slot)
    {
        const auto info = processor.getSlotInfo (slot);
        const auto peak = processor.meters.slotInputPeaks[(size_t) slot].exchange (0.0f);
        moving = meters.update (slot, peak, info.active) || moving;
    }

    if (moving && ! layout.meterArea.isEmpty())
        repaint (layout.meterArea.expanded (2));
}

void VirtualInstrumentSetupComponent::timerCallback()
{
    updateOutputMeters();

    if (keyboard != nullptr)
    {
        juce::BigInteger sounding;

        for (int note = 0; note < 128; ++note)
            if (processor.isHeldNote (note))
                sounding.setBit (note);

        if (sounding != keyboard->getSoundingNotes())
            keyboard->setSoundingNotes (sounding);
    }

    const auto status = processor.getVirtualInstrumentStatus();
    const auto keyMap = processor.getKeyMap();

    if (wasScanning && ! status.scanning)
    {
        refreshInstrumentList();

        // A scan started elsewhere (the start-up scan) tells only its starter how it ended; its
        // last file's name would otherwise stay on the line.
        if (! busy)
            if (const auto outcome = processor.getInstrumentHost().getLastScanOutcome())
                setStatusMessage (outcome->message.toUpperCase(), ! outcome->ok);
    }

    wasScanning = status.scanning;

    if (keyboard != nullptr && channelValue() == keyMap.channel)
        keyboard->setDetectionStates (keyMap.noteState);

    if (wasDetectingKeys && ! keyMap.running)
    {
        wasDetectingKeys = false;
        refreshKeyNames();

        if (keyboard != nullptr)
            keyboard->scrollToDetectedKeys();

        refreshInspector();

        if (batchAfterDetection)
        {
            batchAfterDetection = false;

            if (keyMap.message.isEmpty() && keyMap.complete)
                sendBatchRequest();
        }
    }
    else if (keyMap.running || ! wasDetectingKeys)
    {
        wasDetectingKeys = keyMap.running;
    }

    const auto routes = processor.routeBus.load();
    const int routed = (int) std::count_if (routes.begin(), routes.end(), [] (int bus) { return bus >= 0; });
    const StatusInput input { keyMap, status, busy, statusIsError, instrumentList.empty(), routed,
                              nowMs() - actionMessageAtMs < actionMessageHoldMs };

    if (const auto next = chooseSetupStatus (input))
        showTickStatus (*next);

    refreshSamplingTarget();
    refreshControlStates();
}

void VirtualInstrumentSetupComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto* source = e.eventComponent;

    if (isInside (source, { keyboard.get(), velocityMap.get(), batchRange.get() }) || isInsideControl (source, this))
        return;

    if (! editSelectedNotes && selectedNotes.isZero())
        return;

    selectedNotes.clear();
    editSelectedNotes = false;
    selectionMixed = false;
    keyboard->setSelection (selectedNotes);
    refreshInspector();
    syncMatrixSize();
}

bool VirtualInstrumentSetupComponent::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        const auto mods = key.getModifiers();

        if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
            return false;

        cancelAndClose();
        return true;
    }

    if (keyboard == nullptr)
        return false;

    const auto c = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());
    return c == 'z' || c == 'x' || keyboard->juce::MidiKeyboardComponent::keyPressed (key);
}

bool VirtualInstrumentSetupComponent::keyStateChanged (bool isKeyDown)
{
    if (keyboard == nullptr)
        return false;

    const bool used = keyboard->juce::MidiKeyboardComponent::keyStateChanged (isKeyDown);
    return keyboard->handleOctaveKeys (isKeyDown) || used;
}

void VirtualInstrumentSetupComponent::handleNoteOn (juce::MidiKeyboardState*, int, int note, float velocity)
{
    noteSlider.setValue (note, juce::sendNotificationSync);

    if (busy || ! processor.getInstrumentHost().isInstrumentLoaded())
        return;

    auto settings = buildRunSettings();
    settings.midiNote = note;
    settings.midiNotes.fill (0);
    settings.midiNotes[0] = note;
    settings.midiNoteCount = 1;
    settings.maximumVelocity = juce::jlimit (settings.minimumVelocity, 127,
                                             (int) std::lround (juce::jlimit (0.0f, 1.0f, velocity) * 127.0f));

    juce::String message;

    if (! processor.auditionInstrumentNote (settings, message))
        setStatusMessage (message.toUpperCase(), true);
}

//============================================================================== layout and painting
void VirtualInstrumentSetupComponent::resized()
{
    layout = computeSetupLayout (getWidth(), getHeight());
    const auto f = layout.fontScale;
    uiScaleFactor = f;
    lookAndFeel->uiScale = juce::jlimit (1.0f, 1.42f, f);
    keyboard->setUiScale (layout.scale);
    velocityMap->setUiScale (layout.scale);

    for (auto* heading : { &title, &instrumentHeading, &midiHeading, &timingHeading, &samplingHeading, &routingHeading })
        heading->setFont (juce::Font (12.5f * f, juce::Font::bold));

    for (auto* label : std::initializer_list<juce::Label*> { &selectionLabel, &channelCaption, &noteLengthCaption, &intervalCaption,
                                                             &renderCaption, &modeCaption, &statusLabel, &inspectorTitle,
                                                             &summaryLines[0], &gridLine, &adviceLine })
        label->setFont (juce::Font (10.5f * f));

    for (auto& label : slotLabels)
        label.setFont (juce::Font (10.5f * f));

    for (auto* label : { &summaryLines[1], &summaryLines[2], &velocityCaption, &roundRobinCaption, &pointsLabel, &roundRobinLabel })
        label->setFont (juce::Font (9.0f * f));

    title.setBounds (layout.title);
    instrumentHeading.setBounds (layout.instrumentHeading);
    instrumentBox.setBounds (layout.instrumentBox);
    rescanButton.setBounds (layout.rescanButton);
    pluginUiButton.setBounds (layout.pluginUiButton);
    routingHeading.setBounds (layout.routingHeading);

    for (size_t slot = 0; slot < 10; ++slot)
    {
        slotLabels[slot].setBounds (layout.slotLabels[slot]);
        routeBoxes[slot].setBounds (layout.routeBoxes[slot]);
    }

    midiHeading.setBounds (layout.midiHeading);
    selectionLabel.setBounds (layout.selectionLabel);
    channelCaption.setBounds (layout.channelCaption);
    midiChannelMenu.setBounds (layout.channelMenu);
    detectKeysButton.setBounds (layout.detectKeysButton);
    keyboard->setBounds (layout.keyboard);
    batchRange->setBounds (layout.batchRange);
    velocityMap->setBounds (layout.velocityMap);
    setGlobalButton.setBounds (layout.setGlobalButton);
    copyButton.setBounds (layout.copyButton);
    pasteButton.setBounds (layout.pasteButton);
    includeButton.setBounds (layout.includeButton);
    excludeButton.setBounds (layout.excludeButton);
    velocityCaption.setBounds (layout.velocityCaption);
    velocityMinus.setBounds (layout.velocityMinus);
    pointsLabel.setBounds (layout.velocityValue);
    velocityPlus.setBounds (layout.velocityPlus);
    roundRobinCaption.setBounds (layout.roundRobinCaption);
    roundRobinMinus.setBounds (layout.roundRobinMinus);
    roundRobinLabel.setBounds (layout.roundRobinValue);
    roundRobinPlus.setBounds (layout.roundRobinPlus);
    inspectorTitle.setBounds (layout.inspectorRows[0]);

    for (size_t i = 0; i < 3; ++i)
        summaryLines[i].setBounds (layout.inspectorRows[i + 1]);

    gridLine.setBounds (layout.gridLine);
    adviceLine.setBounds (layout.adviceLine);
    timingHeading.setBounds (layout.timingHeading);
    noteLengthCaption.setBounds (layout.noteLengthCaption);
    noteLengthSlider.setBounds (layout.noteLengthSlider);
    intervalCaption.setBounds (layout.intervalCaption);
    triggerIntervalSlider.setBounds (layout.intervalSlider);
    renderCaption.setBounds (layout.renderCaption);
    renderModeBox.setBounds (layout.renderBox);
    samplingHeading.setBounds (layout.samplingHeading);
    modeCaption.setBounds (layout.modeCaption);
    samplingModeBox.setBounds (layout.modeBox);
    chooseFolderButton.setBounds (layout.folderButton);
    statusLabel.setBounds (layout.statusLine);
    cancelButton.setBounds (layout.cancelButton);
    okButton.setBounds (layout.okButton);
    startButton.setBounds (layout.startButton);

    for (auto* hidden : { &noteSlider, &channelSlider, &velocityMinSlider, &velocityMaxSlider, &pointCountSlider, &roundRobinCountSlider })
        hidden->setBounds ({});

    for (auto* slider : { &noteLengthSlider, &triggerIntervalSlider })
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, juce::roundToInt (78.0f * layout.scale),
                                 slider->getHeight());
}

void VirtualInstrumentSetupComponent::paint (juce::Graphics& g)
{
    const auto c = layout.scale;
    g.fillAll (juce::Colour (0xf0000000));

    const auto frame = getLocalBounds().toFloat().reduced ((float) scaleDesignLength (10, c));

    if (! frame.isEmpty())
    {
        g.setColour (juce::Colour (0xfc050201));
        g.fillRoundedRectangle (frame, 5.0f * c);
        g.setColour (juce::Colour (0x0ec44b08));
        g.fillRoundedRectangle (frame.reduced (c), 4.0f * c);
        g.setColour (juce::Colour (0xe6c44b08));
        g.drawRoundedRectangle (frame, 5.0f * c, juce::jmax (c, 1.0f));
    }

    const auto drawPanel = [&] (juce::Rectangle<int> panel)
    {
        const auto r = panel.toFloat();
        g.setColour (juce::Colour (0xf5100402));
        g.fillRoundedRectangle (r, 4.0f * c);
        g.setColour (juce::Colour (0x0bc44b08));
        g.fillRoundedRectangle (r.reduced (c), 3.0f * c);
        g.setColour (juce::Colour (0x75c44b08));
        g.drawRoundedRectangle (r, 4.0f * c, juce::jmax (c, 1.0f));
    };

    drawPanel (layout.instrumentPanel);
    meters.paint (g, layout.meterArea, juce::jlimit (1.0f, 2.0f, (float) getWidth() / 700.0f), uiScaleFactor);

    for (const auto& panel : { layout.midiPanel, layout.routingPanel, layout.timingPanel, layout.samplingPanel })
        drawPanel (panel);

    if (! layout.inspectorPanel.isEmpty())
    {
        const auto r = layout.inspectorPanel.toFloat();
        g.setColour (juce::Colour (0xc2000000));
        g.fillRoundedRectangle (r, 3.0f * c);
        g.setColour (juce::Colour (0x47c44b08));
        g.drawRoundedRectangle (r, 3.0f * c, c);
    }

    for (const auto& group : { layout.velocityGroupBox(), layout.roundRobinGroupBox() })
    {
        if (group.isEmpty())
            continue;

        const auto r = group.toFloat();
        g.setColour (juce::Colour (0xa8000000));
        g.fillRoundedRectangle (r, 4.0f * c);
        g.setColour (juce::Colour (0xb8c44b08));
        g.drawRoundedRectangle (r, 4.0f * c, juce::jmax (c, 1.0f));
    }
}
} // namespace tanvo::editor::instrument
