/*
 * Runs the setup screen of the hosted instrument. The sections built in the constructor report
 * what the user does through callbacks, which change the sampling plan or the key selection first;
 * refreshInspector() then shows the result and syncMatrixSize() passes the grid size to the
 * processor. Loads, scans and key detection end later than the call that starts them, so their
 * callbacks check that the screen still exists, and a timer follows the processor's state. The
 * busy flag, the scan and the detection together lock the controls. OK and a started run hand the
 * plan to the processor, while cancelling puts the routes and the matrix size back.
 */
#include "editor/instrument/VirtualInstrumentSetupComponent.h"

#include "editor/instrument/SetupControlStyle.h"
#include "editor/instrument/SetupInspector.h"
#include "instrument/InstrumentReloadMark.h"
#include "platform/SettingsFiles.h"
#include "processor/ProjectInstrument.h"

#include <cmath>

namespace tanvo::editor::instrument
{
namespace
{
// About twelve ticks a second (1000 / 83), the pace at which meters, held notes, the status line
// and the control locks follow the processor.
constexpr int timerIntervalMs = 83;

/** Whether the component is, or lies inside, one of the given components. */
bool isInside (const juce::Component* component, std::initializer_list<const juce::Component*> containers)
{
    // The walk starts at the component itself, so a container counts as inside itself; a null
    // component ends the loop at once and gives false.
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
    // The walk stops at the screen, so a press on its bare background, or on a plain label lying
    // on it, gives false.
    for (auto* c = component; c != nullptr && c != screen; c = c->getParentComponent())
        if (dynamic_cast<const juce::Button*> (c) != nullptr || dynamic_cast<const juce::Slider*> (c) != nullptr
            || dynamic_cast<const juce::ComboBox*> (c) != nullptr)
            return true;

    return false;
}
} // namespace

// Fills the sections in a fixed order: the grid size, the stored settings, what CANCEL and OK
// compare against, and only then the instrument list, whose refresh may post a reload.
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
      lookAndFeel (std::make_unique<SetupLookAndFeel>()),
      instrument ({ [this] { loadSelectedInstrument (true); },
                    // The list shows an entry before anything is loaded; picking that entry loads it.
                    [this]
                    {
                        // With an instrument loaded, picking another entry changes nothing yet;
                        // the first callback above loads whatever is selected.
                        if (! busy && ! processor.getInstrumentHost().isInstrumentLoaded())
                            loadSelectedInstrument (true);
                    },
                    [this] { rescanInstruments(); },
                    [this] { showInstrumentWindow(); } }),
      routing ([this] (int slot, int bus) { processor.routeInstrumentOutputToSlot (slot, bus); }),
      keys ({ [this] (int key, juce::ModifierKeys mods) { keyClicked (key, mods); },
              [this] (int source, int target) { copyNoteSettings (source, target); },
              [this] (int key, int velocity) { auditionNote (key, velocity); },
              [this] (int start, int end)
              {
                  // The range is kept by the sampling section; refreshSamplingTarget() reads it
                  // back from there and shows it with the keys.
                  sampling.setRange (start, end);
                  refreshSamplingTarget();
              },
              [this] { channelMenuChanged(); },
              [this] { toggleKeyDetection(); },
              [this] { noteSliderChanged(); } }),
      inspector ({ [this] (int, int, int) { velocityMapChanged(); },
                   [this] { setGlobalPressed(); },
                   [this] { copyPressed(); },
                   [this] { pastePressed(); },
                   [this] (int include) { setIncludeOfSelection (include); },
                   [this] (int delta) { stepRoundRobins (delta); } }),
      timing ([this] { renderModeChanged(); }),
      sampling ([this] { samplingModeChanged(); }, [this] { chooseBatchFolder(); }),
      footer ([this] { cancelAndClose(); }, [this] { okPressed(); }, [this] { startRun(); })
{
    setOpaque (false);
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    setLookAndFeel (lookAndFeel.get());

    buildSections();
    // Listens to nested children as well, so that mouseDown() sees presses anywhere on the screen
    // and has to sort them by the component they came from.
    addMouseListener (this, true);

    // The size to which cancelAndClose() returns the matrix. It is shown before the settings are
    // loaded because loadSetupSettings() takes its point and round robin counts from the
    // inspector.
    velocityLayersAtOpen = processor.getColumnCount();
    roundRobinsAtOpen = processor.rows.load();
    inspector.showGridSize (velocityLayersAtOpen, roundRobinsAtOpen);
    loadSetupSettings();

    // loadSetupSettings() brought back the stored selection; the screen nevertheless opens with no
    // key selected and edits the global settings.
    selectedNotes.clear();
    editSelectedNotes = false;
    keys.keyboard().setSelection (selectedNotes);
    refreshInspector();

    keepRoutesForCancel();
    // Made by planToStore(), as okPressed() does, so both plans have the control values written
    // into them the same way. It is taken after the selection is cleared, because the selection
    // goes into the stored plan too.
    planAtOpen = planToStore();

    // The project's instrument did not come back: it stays the project's, routes and all, until
    // the user chooses another, and the screen loads nothing by itself meanwhile.
    const auto projectInstrumentMissing = showMissingProjectInstrument();
    // Has to be set before refreshInstrumentList(), which posts the automatic reload while this is
    // still false.
    autoLoadTried = projectInstrumentMissing;

    refreshInstrumentList();
    refreshOutputRouting();
    refreshKeyNames();
    refreshControlStates();

    // Opened while a scan runs, the first tick must see its end even when it comes before that tick.
    wasScanning = processor.getVirtualInstrumentStatus().scanning;

    // An empty list is looked for at once, unless it is empty because the project's instrument
    // was the only one and is away: its sentence is what the screen has to say (RESCAN is there).
    if (instrument.isEmpty() && ! wasScanning && ! projectInstrumentMissing)
        rescanInstruments();

    startTimer (timerIntervalMs);
}

VirtualInstrumentSetupComponent::~VirtualInstrumentSetupComponent()
{
    stopTimer();

    // An instrument still loading for a closed screen never arrives.
    cancelPendingLoad();

    // The detection belongs to the processor and does not end with the screen, so it is asked to
    // stop through the flag.
    if (processor.getKeyMap().running)
        processor.cancelRequested = true;

    // The listeners go before the sections are destroyed: the keyboard state belongs to the keys
    // section and must not keep a pointer to this object.
    keys.keyboardState().removeListener (this);
    removeMouseListener (this);
    // The look is owned by a member, and JUCE requires that no component still uses a LookAndFeel
    // when it is deleted.
    setLookAndFeel (nullptr);
}

void VirtualInstrumentSetupComponent::buildSections()
{
    // From here on notes played on the on-screen keyboard arrive in handleNoteOn(); the destructor
    // takes the listener off again.
    keys.keyboardState().addListener (this);
    styleLabel (title, "VIRTUAL INSTRUMENT SETUP", true);
    addAndMakeVisible (title);

    // On the screen once it has its look: the sections' sliders make their text boxes with it.
    instrument.addTo (*this);
    keys.addTo (*this);
    inspector.addTo (*this);
    routing.addTo (*this);
    timing.addTo (*this);
    sampling.addTo (*this);
    footer.addTo (*this);
}

//============================================================================== small readers
SetupControlValues VirtualInstrumentSetupComponent::readControls() const
{
    // Copies the control values into a plain struct, so the functions that build settings and
    // plans need no access to the components.
    SetupControlValues c;
    c.currentNote = keys.currentNote();
    c.channel = keys.channel();
    c.noteLengthMs = timing.noteLengthMs();
    c.triggerIntervalMs = timing.triggerIntervalMs();
    c.renderModeId = timing.renderModeId();
    c.samplingModeId = sampling.modeId();
    c.batchStart = sampling.rangeStart();
    c.batchEnd = sampling.rangeEnd();
    return c;
}

tanvo::MidiSamplingSettings VirtualInstrumentSetupComponent::buildRunSettings() const
{
    // The member hides the free function of the same name, so the call has to be fully qualified
    // to compile.
    return tanvo::editor::instrument::buildRunSettings (plan, readControls(), selectedNotes);
}

void VirtualInstrumentSetupComponent::storeControlsInPlan()
{
    // Changes the plan itself, which a run needs before it is checked; planToStore() does the same
    // to a copy.
    tanvo::editor::instrument::storeControlsInPlan (plan, readControls(), selectedNotes);
}

tanvo::MidiSamplingSettings VirtualInstrumentSetupComponent::getInspectedSettings() const
{
    return inspectedSettings (plan, editSelectedNotes, selectedNotes);
}

//============================================================================== plan and persistence
void VirtualInstrumentSetupComponent::loadSetupSettings()
{
    const auto sessionSettings = processor.getMidiSamplingSettings();
    // The session's own settings are handed to the reader only when there are recorded samples and
    // the source mode is 2; otherwise it gets null.
    const bool useSession = processor.hasRecordedSamples() && processor.sourceMode.load() == 2;
    const int pointCount = inspector.pointCount();

    SetupValues values;

    // Without a settings file the values keep the defaults of SetupValues.
    if (auto file = tanvo::openUiSettingsFile())
        values = readSetupValues (*file, useSession ? &sessionSettings : nullptr, pointCount);

    inspector.showVelocityRange (values.velocityMin, values.velocityMax);
    // setValues() does not report through onChange, so filling the map does not run
    // velocityMapChanged() against a plan that is only set up below.
    inspector.velocityMap().setValues (values.customPoints, values.velocityMin, values.velocityMax, pointCount, values.points);

    plan = reconcilePlan (processor.getSamplingPlan(), values, pointCount, inspector.roundRobinCount());

    selectedNotes = values.selection;
    keys.showCurrentNote (values.currentNote);
    keys.showChannel (values.channel);
    timing.setValues (values.noteLengthMs, values.triggerIntervalMs, values.renderModeId);
    // The screen starts in single mode each time, whatever mode was in use when it was last left.
    sampling.setModeId (singleMode);
    sampling.setRange (values.batchStart, values.batchEnd);
    sampling.setFolder (values.batchFolder);

    // A Shift-click made before any plain click then selects from the note that is shown.
    rangeAnchorNote = keys.currentNote();
    refreshSamplingTarget();
}

SamplingPlan VirtualInstrumentSetupComponent::planToStore() const
{
    // Works on a copy, so that asking for the plan, as the constructor and okPressed() do for
    // their comparison, leaves the edited plan untouched.
    auto stored = plan;
    tanvo::editor::instrument::storeControlsInPlan (stored, readControls(), selectedNotes);
    return stored;
}

// Used when a run starts: the plan goes to the processor without the comparison that okPressed()
// makes, and the settings go to the file.
void VirtualInstrumentSetupComponent::saveSetupSettings (const tanvo::MidiSamplingSettings& settings)
{
    processor.setSamplingPlan (planToStore());
    saveSetupValues (settings);
}

void VirtualInstrumentSetupComponent::saveSetupValues (const tanvo::MidiSamplingSettings& settings)
{
    // If the file cannot be opened the values are not stored, and the caller goes on without a
    // message.
    if (auto file = tanvo::openUiSettingsFile())
    {
        writeSetupValues (*file, settings, sampling.modeId(), sampling.rangeStart(), sampling.rangeEnd(), sampling.folder(),
                          instrument.selectedPluginIdentifier());
        file->saveIfNeeded();
    }
}

void VirtualInstrumentSetupComponent::selectKeyboardNote (int key, bool toggle)
{
    // A click on a key moves editing from the global settings to the selection, so velocity and
    // round robin edits now go to the selected keys.
    editSelectedNotes = true;
    key = juce::jlimit (0, 127, key);
    selectKey (selectedNotes, key, toggle);
    // If the click took this key out of the selection, refreshSelectionDisplay() then moves the
    // current note to the lowest key still selected.
    keys.showCurrentNote (key);

    refreshSelectionDisplay();
    refreshInspector();
    refreshSamplingTarget();
}

void VirtualInstrumentSetupComponent::syncMatrixSize()
{
    // Returns during its own run, so a callback that comes back here cannot recurse, and while
    // refreshInspector() writes to the controls, when a change is not the user's.
    if (syncingMatrixSize || suppressPlanUpdates || ! plan.valid)
        return;

    const juce::ScopedValueSetter<bool> guard (syncingMatrixSize, true);

    // Recorded samples fix the matrix, so its size is left alone then; the size is reported in
    // either case.
    if (! processor.hasRecordedSamples())
    {
        const auto settings = buildRunSettings();
        processor.setMatrixSize (settings.velocityLayers, settings.repetitions);
    }

    notifyMatrixSize();
}

void VirtualInstrumentSetupComponent::notifyMatrixSize()
{
    // Reports what the processor holds rather than what was asked for, so a size it did not take
    // over is not announced.
    if (onMatrixSize != nullptr)
        onMatrixSize (processor.getColumnCount(), processor.rows.load());
}

//============================================================================== inspector
void VirtualInstrumentSetupComponent::refreshInspector()
{
    if (! plan.valid)
        return;

    // Showing the plan sets controls whose callbacks would write to the plan again. While this
    // flag is set, channelMenuChanged(), applyVelocityMapToPlan() and syncMatrixSize() return at
    // once; the guard puts the old value back on every way out.
    const juce::ScopedValueSetter<bool> guard (suppressPlanUpdates, true);
    // The functions below are not given the mode as an argument, so it has to be in the plan
    // before they run.
    plan.mode = sampling.modeId();
    applyAlternateRules (plan, editSelectedNotes, selectedNotes);

    const auto keyMap = processor.getKeyMap();
    const auto view = computeInspector ({ plan, keyMap, selectedNotes, editSelectedNotes, hasCopiedSettings });
    // Kept for refreshControlStates(), which switches off part of the inspector while the
    // selection is mixed.
    selectionMixed = view.selectionMixed;

    keys.showChannel (plan.settings.midiChannel);
    inspector.show (view);
    keys.keyboard().setSelection (selectedNotes);
    keys.keyboard().setPlan (plan);
}

void VirtualInstrumentSetupComponent::applyVelocityMapToPlan()
{
    if (suppressPlanUpdates || ! plan.valid)
        return;

    // A copy taken before the plan changes. Its round robin count is still right for the summary
    // below, since this method changes velocities only.
    const auto inspected = getInspectedSettings();
    const auto& map = inspector.velocityMap();
    const auto& points = map.getPoints();
    const int count = tanvo::clampColumnCount (inspector.pointCount());
    const int lowest = points[0];
    // Only the first count entries of the twelve are in use, so with 5 layers the highest velocity
    // is points[4].
    const int highest = points[(size_t) count - 1];
    const bool custom = map.isCustom();

    const auto apply = [&] (tanvo::MidiSamplingSettings& s)
    {
        // The range follows the two end points, so dragging an end point changes the minimum or
        // maximum along with the map.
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
                // The flag marks the key as having a velocity map of its own, apart from the
                // global one in plan.settings.
                plan.notes[(size_t) key].ownVelocity = true;
                apply (plan.notes[(size_t) key].settings);
            }
    }
    else
    {
        apply (plan.settings);
    }

    // This path does not go through refreshInspector(), so the keyboard has to be given the
    // changed plan here.
    keys.keyboard().setPlan (plan);

    const int floor = selectedKeysFloor (plan, processor.getKeyMap(), selectedNotes);
    const auto& sep = setupstyle::separator;
    // The old settings with the new velocities applied, used only for the text of the points.
    tanvo::MidiSamplingSettings shown = inspected;
    apply (shown);
    // The last text depends on the detected keys: a custom map starting at 20 over a floor of 34
    // reads "MIN AUDIBLE VEL 34", while one starting at 40 shows its points. Only the summary is
    // renewed, so a drag does not pass through inspector.show() at each step.
    inspector.showVelocityEdit (count, editSelectedNotes ? "CUSTOM VV / RR" : "GLOBAL VV / RR",
                                "VV " + juce::String (count) + sep + "RR " + juce::String (inspected.repetitions) + sep + "CH "
                                    + juce::String (plan.settings.midiChannel),
                                custom && lowest < floor ? "MIN AUDIBLE VEL " + juce::String (floor) : velocityPointsText (shown));
}

void VirtualInstrumentSetupComponent::refreshSelectionDisplay()
{
    // An empty selection has no lowest key and no text; the current note stays where it is.
    if (selectedNotes.isZero())
    {
        keys.keyboard().setSelection (selectedNotes);
        return;
    }

    // Keeps the current note within the selection: with keys 60 and 64 selected and 72 current, 60
    // becomes current.
    if (! selectedNotes[keys.currentNote()])
        keys.showCurrentNote (lowestSelectedKey (selectedNotes));

    keys.keyboard().setSelection (selectedNotes);
    keys.showSelectionText (selectionText (plan, processor.getKeyMap(), selectedNotes, noteNames));
}

//============================================================================== control callbacks
void VirtualInstrumentSetupComponent::keyClicked (int key, juce::ModifierKeys modifiers)
{
    // The anchor is not moved by a Shift-click, so a range can be corrected: with the anchor at
    // 60, Shift on 67 and then on 64 measures from 60 both times.
    if (modifiers.isShiftDown())
    {
        editSelectedNotes = true;
        selectedNotes = rangeSelection (key, rangeAnchorNote);
        keys.showCurrentNote (key);
        refreshSelectionDisplay();
        refreshInspector();
        return;
    }

    // A plain or toggling click sets the anchor for the next Shift-click. Command and Ctrl both
    // toggle, because they are different keys on macOS.
    rangeAnchorNote = key;
    selectKeyboardNote (key, modifiers.isCommandDown() || modifiers.isCtrlDown());
}

void VirtualInstrumentSetupComponent::copyNoteSettings (int sourceKey, int targetKey)
{
    // Takes the settings resolved for the source key, so a source without settings of its own can
    // be copied as well. The target receives them as its own.
    const auto source = plan.resolveSettingsForNote (sourceKey);
    giveOwnVelocityAndRoundRobins (plan.notes[(size_t) juce::jlimit (0, 127, targetKey)], source);
    setStatusMessage ("COPIED VV / RR TO " + keyName (targetKey), false);
    refreshInspector();
    syncMatrixSize();
}

void VirtualInstrumentSetupComponent::auditionNote (int key, int velocity)
{
    juce::String message;
    // The length comes from the timing section as it stands now, not from the plan, which takes
    // the control values only when a run starts or the plan is stored.
    const auto settings = auditionSettings (plan, key, velocity, timing.noteLengthMs());

    if (! processor.auditionInstrumentNote (settings, message))
        setStatusMessage (message.toUpperCase(), true);
}

void VirtualInstrumentSetupComponent::velocityMapChanged()
{
    // The plan has to change first, because syncMatrixSize() works out the layer count from it.
    applyVelocityMapToPlan();
    syncMatrixSize();
}

void VirtualInstrumentSetupComponent::channelMenuChanged()
{
    if (suppressPlanUpdates)
        return;

    const int channel = keys.chosenChannel();
    // The plan is written before refreshInspector() runs, since that shows the plan's channel in
    // the menu and would put the old one back.
    plan.settings.midiChannel = channel;
    keys.showChannel (channel);
    // Note names and detection results belong to one channel, so both are fetched again for the
    // new one.
    refreshKeyNames();
    refreshInspector();
    refreshSamplingTarget();
}

void VirtualInstrumentSetupComponent::samplingModeChanged()
{
    // Alternate mode is edited through the global settings, so editing of the selected keys ends
    // here; the selection itself is not cleared.
    if (sampling.modeId() == alternateMode)
        editSelectedNotes = false;

    refreshInspector();
    refreshSamplingTarget();
    syncMatrixSize();
}

// Menu ids start at 1 and the plan's render modes at 0, so id 1 is stored as 0.
void VirtualInstrumentSetupComponent::renderModeChanged()
{
    // The summary names the render mode the plan holds.
    plan.settings.renderMode = timing.renderModeId() - 1;
    refreshInspector();
}

// Replaces the selection with the slider's single note but leaves editSelectedNotes alone: if the
// global settings were being edited, velocity and round robin edits still go there.
void VirtualInstrumentSetupComponent::noteSliderChanged()
{
    testNoteCounter = 0;
    selectedNotes.clear();
    selectedNotes.setBit (juce::jlimit (0, 127, keys.currentNote()));
    refreshSelectionDisplay();
}

void VirtualInstrumentSetupComponent::setGlobalPressed()
{
    // Works in two steps while keys are edited: as long as clearSelectedOverrides() returns true
    // the screen stays on the selection, and once it returns false editing goes over to the global
    // settings.
    if (editSelectedNotes && ! clearSelectedOverrides (plan, selectedNotes))
        editSelectedNotes = false;

    refreshInspector();
    syncMatrixSize();
}

void VirtualInstrumentSetupComponent::copyPressed()
{
    // The settings are copied as they are now, so later edits of the source do not change what is
    // pasted. The refresh lets the inspector know that there is something to paste.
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

    // The pasted values now belong to the keys, so the inspector has to show the selection and not
    // the global settings.
    editSelectedNotes = true;
    refreshInspector();
    syncMatrixSize();
}

void VirtualInstrumentSetupComponent::setIncludeOfSelection (int include)
{
    // Include is a property of keys only, so it goes to the selection whether or not
    // editSelectedNotes is set.
    for (int key = 0; key < 128; ++key)
        if (selectedNotes[key])
            plan.notes[(size_t) key].include = include;

    refreshInspector();
    refreshSamplingTarget();
}

void VirtualInstrumentSetupComponent::stepRoundRobins (int delta)
{
    const int current = getInspectedSettings().repetitions;
    // Only the sign of delta counts, and the result stays within 1..12: at 5 a delta of -3 gives
    // 4, and at 12 a plus stays at 12.
    const int next = delta < 0 ? juce::jmax (current - 1, 1) : juce::jmin (current + 1, 12);

    if (editSelectedNotes)
    {
        // Every selected key receives the same number, worked out from the inspected settings, so
        // keys that differed before are equal after one step.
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
    // The plan as the screen opened may differ from the project's without the user changing
    // anything (a project with no plan of its own is shown one for its matrix): OK with nothing
    // changed leaves the project as it was.
    const auto stored = planToStore();

    if (! isSamePlan (stored, planAtOpen))
        processor.setSamplingPlan (stored);

    // The screen's own settings go to the file even when the plan did not change.
    saveSetupValues (buildRunSettings());

    // Called last: the owner may delete the screen in this callback, so no member may be used
    // after it.
    if (onClose != nullptr)
        onClose();
}

//============================================================================== instrument list, loading, routing
void VirtualInstrumentSetupComponent::refreshInstrumentList()
{
    auto& host = processor.getInstrumentHost();
    SetupInstrumentSection::Shown shown;

    if (host.isInstrumentLoaded())
    {
        shown.loadedId = host.getLoadedInstrumentIdentifier();
        shown.loadedName = host.getLoadedInstrumentName();
    }

    // Without a file the saved identifier stays empty, which also rules out the automatic reload
    // below.
    if (auto file = tanvo::openUiSettingsFile())
        shown.savedId = file->getValue ("virtualInstrumentSelectedPlugin");

    shown.missingName = tanvo::getProjectInstrumentNotLoaded (processor);
    const auto& savedId = shown.savedId;
    const int matching = instrument.showInstruments (host.getAvailableInstruments(), shown);

    // The automatic reload is tried once per screen, and only when nothing is loaded and the saved
    // instrument is in the list.
    if (! autoLoadTried && ! host.isInstrumentLoaded() && matching > 0 && savedId.isNotEmpty())
    {
        // Set before the reload is posted, so a second refresh of the list in the meantime does
        // not post another.
        autoLoadTried = true;

        // A reload that never reached its end took the program down with it: not again by itself.
        if (tanvo::instrumentReloadStoppedTheProgram (savedId))
        {
            // Relies on showInstruments() having selected the saved entry when it reports a match.
            setStatusMessage (tanvo::instrumentNotReloadedMessage (instrument.selectedInstrument()->name).toUpperCase(), true);
            return;
        }

        // Posted rather than called, because this method also runs inside the constructor. The
        // latest load is noted now, so reloadSavedInstrument() can tell whether another one came
        // in between.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<VirtualInstrumentSetupComponent> (this),
                                          latest = host.getLatestLoad()] {
            if (safe != nullptr)
                safe->reloadSavedInstrument (latest);
        });
    }
}

void VirtualInstrumentSetupComponent::loadSelectedInstrument (bool openWindowWhenLoaded)
{
    if (const auto* description = instrument.selectedInstrument())
        loadInstrument (*description, openWindowWhenLoaded);
    else
        setStatusMessage ("SELECT A VST3 INSTRUMENT", true);
}

void VirtualInstrumentSetupComponent::reloadSavedInstrument (tanvo::VirtualInstrumentHost::LoadTicket latestWhenPosted)
{
    // A load, a New project or an open since it was posted has taken this reload's place.
    if (processor.getInstrumentHost().getLatestLoad() != latestWhenPosted)
        return;

    // The selection is read again when the message arrives, since the list may have changed since
    // it was posted.
    const auto* description = instrument.selectedInstrument();

    if (description == nullptr)
        return;

    // The mark is on the disk before the instrument is touched, or there is no reload.
    const auto reloadMark = tanvo::writeInstrumentReloadMark (description->createIdentifierString());

    // An automatic reload does not open the instrument's window. The hold travels with the load
    // and is released when that ends or never begins.
    if (reloadMark.holdsMark())
        loadInstrument (*description, false, reloadMark);
}

// First half of a load: it locks the screen, stops what uses the present instrument and reserves a
// ticket. The second half, startLoad(), follows once the status line has been shown. The
// description is taken by value, so a refresh of the list in between cannot invalidate it.
void VirtualInstrumentSetupComponent::loadInstrument (juce::PluginDescription description, bool openWindowWhenLoaded,
                                                      tanvo::InstrumentReloadHold reloadMark)
{
    setStatusMessage ("LOADING " + description.name.toUpperCase(), false);
    busy = true;
    refreshControlStates();

    // Playback is stopped and a running job waited for before the instrument is replaced; the
    // message thread waits here until the job has ended.
    processor.stopVirtualInstrumentPlayback();
    processor.waitForVirtualInstrumentJob();

    // The load takes its place now: a New project, an open or another choice before it starts
    // cancels it as one under way.
    cancelPendingLoad();
    const auto ticket = processor.getInstrumentHost().reserveLoad();
    // The ticket tells the completion of this load from that of an older one. The flag is true
    // only for an automatic reload, which alone brings a mark.
    pendingLoad = ScreenLoad { ticket, reloadMark.holdsMark() };

    // Making the instance can hold the message thread up for long: LOADING is on the screen, in
    // place of the last message, before it starts.
    footer.afterStatusShown ([safe = juce::Component::SafePointer<VirtualInstrumentSetupComponent> (this), ticket, description,
                              openWindowWhenLoaded, reloadMark] {
        if (safe != nullptr)
            safe->startLoad (ticket, description, openWindowWhenLoaded, reloadMark);
        else
            reloadMark.release(); // closed before the reload began
    });
}

void VirtualInstrumentSetupComponent::startLoad (tanvo::VirtualInstrumentHost::LoadTicket ticket,
                                                 const juce::PluginDescription& description, bool openWindowWhenLoaded,
                                                 tanvo::InstrumentReloadHold reloadMark)
{
    // The processor is captured apart from the screen, so the routes and the key map of a loaded
    // instrument are set even if the screen has closed.
    auto completion = [&p = processor, safe = juce::Component::SafePointer<VirtualInstrumentSetupComponent> (this),
                       openWindowWhenLoaded, reloadMark, identifier = description.createIdentifierString(),
                       ticket] (bool ok, juce::String message) {
        // The load has returned, cancelled or not: this reload's claim goes (another load's
        // stays), and an instrument that loaded is no longer held back by a mark of an earlier
        // run. A load the host drops without an answer gives the claim up as it goes.
        reloadMark.release();

        if (ok)
        {
            tanvo::clearInstrumentReloadMark (identifier);
            const auto outputs = p.getInstrumentHost().getInstrumentOutputs();

            // All ten slots are cleared first, because their bus numbers were those of the
            // previous instrument.
            for (int slot = 0; slot < 10; ++slot)
                p.routeInstrumentOutputToSlot (slot, -1);

            // Slot 0 gets the first active output that has a channel: if the first output is
            // inactive and the second is active in stereo, the bus of the second is used. Without
            // such an output no slot is routed.
            for (const auto& output : outputs)
                if (output.active && output.numChannels >= 1)
                {
                    p.routeInstrumentOutputToSlot (0, output.busIndex);
                    break;
                }

            // The detected keys were those of the previous instrument.
            p.resetKeyMap();
        }

        // A load that was cancelled or replaced does not reach the screen, where it would clear
        // the busy state of the load that took its place.
        if (safe != nullptr && safe->isPendingLoad (ticket))
            safe->instrumentLoaded (ok, message, openWindowWhenLoaded);
    };

    processor.getInstrumentHost().loadReservedInstrumentAsync (ticket, description, std::move (completion));
}

void VirtualInstrumentSetupComponent::cancelPendingLoad()
{
    if (! pendingLoad.has_value())
        return;

    // Its binary, if it is loading, runs its start-up code to the end all the same; the load's
    // end gives up a reload's mark.
    processor.getInstrumentHost().cancelLoad (pendingLoad->ticket);
    // With the ticket gone, a completion that still arrives is no longer taken for the pending
    // load.
    pendingLoad.reset();
}

void VirtualInstrumentSetupComponent::instrumentLoaded (bool ok, const juce::String& message, bool openWindow)
{
    // Has to be read before the reset on the next line.
    const auto automaticReload = pendingLoad.has_value() && pendingLoad->automaticReload;
    pendingLoad.reset();
    busy = false;
    refreshControlStates();
    // Shown before the window is opened below, so that a failure to open it replaces this text.
    setStatusMessage (message.toUpperCase(), ! ok);

    auto& host = processor.getInstrumentHost();

    // A choice that did not load leaves the instrument that was loaded before in use, or the
    // project's missing one the project's.
    if (! ok && host.isInstrumentLoaded())
        instrument.showLoadedInstrument (host.getLoadedInstrumentIdentifier(), host.getLoadedInstrumentName());
    else if (! ok)
        if (const auto missing = tanvo::getProjectInstrumentNotLoaded (processor))
            instrument.showMissingInstrument (*missing);

    if (ok)
    {
        // The saved instrument brought back is where the user starts from, not a change of the
        // user's: CANCEL keeps it with the routes it came with.
        if (automaticReload)
            keepRoutesForCancel();

        // The completion in startLoad() has already changed the routes in the processor; here the
        // screen catches up.
        refreshOutputRouting();
        refreshKeyNames();

        // An instrument without an editor has nothing to show: that is no failure of its load.
        if (openWindow && host.instrumentHasEditor())
            showInstrumentWindow();
    }

    refreshControlStates();
}

void VirtualInstrumentSetupComponent::rescanInstruments()
{
    // The scan's own progress text, which the timer keeps showing while the scan runs.
    footer.showTickStatus (scanStatusText ({}));
    busy = true;
    refreshControlStates();

    // No scan starts outside the standalone application. scanFinished() is called directly, so
    // that busy is cleared on this way as well.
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

// Ends a scan started from this screen. Refreshing the list can also set off the one automatic
// reload, if the scan has just found the saved instrument.
void VirtualInstrumentSetupComponent::scanFinished (bool ok, const juce::String& message)
{
    busy = false;
    refreshControlStates();
    refreshInstrumentList();
    footer.setResultMessage (message.toUpperCase(), ! ok);
}

void VirtualInstrumentSetupComponent::showInstrumentWindow()
{
    juce::String message;

    if (! processor.getInstrumentHost().showInstrumentEditor (message))
        setStatusMessage (message.toUpperCase(), true);
}

bool VirtualInstrumentSetupComponent::showMissingProjectInstrument()
{
    const auto missing = tanvo::getProjectInstrumentNotLoaded (processor);

    // A missing instrument may have no known name: the result is then present but empty and the
    // text ends without a colon. With a name "Abc" it reads "INSTRUMENT UNAVAILABLE: ABC".
    if (missing.has_value())
        setStatusMessage (juce::String ("INSTRUMENT UNAVAILABLE") + (missing->isEmpty() ? "" : ": " + missing->toUpperCase()), true);

    return missing.has_value();
}

void VirtualInstrumentSetupComponent::refreshOutputRouting()
{
    // Without the project's instrument there is nothing to list, and NONE in every box would read
    // as the project's routes lost.
    if (tanvo::getProjectInstrumentNotLoaded (processor).has_value())
        routing.showKeptRoutes (processor.routeBus.load());
    else
        routing.showOutputs (processor.getInstrumentHost().getInstrumentOutputs(), processor.routeBus.load());
}

void VirtualInstrumentSetupComponent::refreshKeyNames()
{
    const int channel = keys.channel();
    noteNames = processor.getInstrumentHost().getMidiNoteNames (channel);

    const auto keyMap = processor.getKeyMap();
    // Results found on another channel say nothing about this one, so the keyboard is given
    // all-zero states instead.
    keys.keyboard().setDetectionStates (keyMap.channel == channel ? keyMap.noteState : std::array<std::uint8_t, 128> {});

    // Comes last because the selection text is made with the names fetched above.
    refreshSelectionDisplay();
}

// Takes the routes that cancelAndClose() restores: once at opening, and again after an automatic
// reload.
void VirtualInstrumentSetupComponent::keepRoutesForCancel()
{
    for (int slot = 0; slot < 10; ++slot)
        routesAtOpen[(size_t) slot] = processor.routeBus[(size_t) slot];
}

void VirtualInstrumentSetupComponent::cancelAndClose()
{
    if (processor.getKeyMap().running)
        processor.cancelRequested = true;

    // A load that completed later would route the slots anew, so it is cancelled before the old
    // routes are put back.
    cancelPendingLoad();

    processor.stopVirtualInstrumentPlayback();

    // Only what changed: routed again without an instrument, a route would be lost.
    for (int slot = 0; slot < 10; ++slot)
        if (processor.routeBus[(size_t) slot].load() != routesAtOpen[(size_t) slot])
            processor.routeInstrumentOutputToSlot (slot, routesAtOpen[(size_t) slot]);

    // The counterpart of syncMatrixSize(), which changes the size only while nothing is recorded;
    // with recorded samples there is nothing to undo.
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
    // While a detection runs the same button stops it. The flag is only a request:
    // followKeyDetection() notices the actual end on a later tick.
    if (processor.getKeyMap().running)
    {
        processor.cancelRequested = true;
        setStatusMessage ("STOPPING KEY DETECTION", false);
        return;
    }

    startDetection ("DETECTING KEYS");
}

bool VirtualInstrumentSetupComponent::startDetection (const juce::String& runningText)
{
    juce::String message;

    if (processor.startKeyDetection (keys.channel(), message))
    {
        // Set here and not left to the timer, so that a detection which ends before the next tick
        // is still seen as finished.
        wasDetectingKeys = true;
        setStatusMessage (runningText + setupstyle::separator + "MONITOR MUTED", false);
        refreshControlStates();
        return true;
    }

    setStatusMessage (message.toUpperCase(), true);
    return false;
}

void VirtualInstrumentSetupComponent::startRun()
{
    // The control values must be in the plan before checkRunStart() judges it.
    storeControlsInPlan();
    const int mode = sampling.modeId();
    const auto refusal = checkRunStart (plan, mode, keys.currentNote(), selectedNotes);

    if (refusal.isNotEmpty())
    {
        setStatusMessage (refusal, true);
        return;
    }

    // A batch goes its own way, since it may first need a folder and a key detection.
    if (mode == batchMode)
    {
        startBatchRun();
        return;
    }

    const auto settings = buildRunSettings();
    // The plan and the settings are stored before the run is handed over, because the callback may
    // close the screen.
    saveSetupSettings (settings);

    if (onStartSampling != nullptr)
        onStartSampling (settings);
}

// Can be entered more than once for one batch. Without a folder it opens the chooser, and
// batchFolderChosen() calls it again; without suitable detection results it starts a detection,
// after which followKeyDetection() sends the request. With both in place the request goes out at
// once.
void VirtualInstrumentSetupComponent::startBatchRun()
{
    if (sampling.folder().isEmpty())
    {
        // Despite its name the flag also carries the batch across the folder chooser:
        // batchFolderChosen() goes on only if it is set.
        batchAfterDetection = true;
        chooseBatchFolder();
        return;
    }

    if (batchNeedsKeyDetection (plan, processor.getKeyMap(), keys.channel(), sampling.rangeStart(), sampling.rangeEnd()))
    {
        batchAfterDetection = true;

        // If the detection does not start, the flag is taken back; otherwise a detection started
        // later by hand would set off the batch.
        if (! startDetection ("DETECTING KEYS FOR BATCH"))
            batchAfterDetection = false;

        return;
    }

    sendBatchRequest();
}

void VirtualInstrumentSetupComponent::chooseBatchFolder()
{
    sampling.launchFolderChooser (*this, [safe = juce::Component::SafePointer<VirtualInstrumentSetupComponent> (this)] (const juce::File& result) {
        if (safe != nullptr)
            safe->batchFolderChosen (result);
    });
}

void VirtualInstrumentSetupComponent::batchFolderChosen (const juce::File& result)
{
    // An empty path means that the chooser was cancelled, and the waiting batch is dropped with
    // it.
    if (result.getFullPathName().isEmpty())
    {
        batchAfterDetection = false;
        return;
    }

    sampling.setFolder (result.getFullPathName());
    refreshSamplingTarget();

    // The chooser can also be opened just to change the folder; then no batch follows.
    if (batchAfterDetection)
        startBatchRun();
}

void VirtualInstrumentSetupComponent::sendBatchRequest()
{
    const auto keyMap = processor.getKeyMap();
    const auto settings = buildRunSettings();
    storeControlsInPlan();
    const auto request = buildBatchRequest (plan, settings, keyMap, noteNames, sampling.folder(), sampling.modeId(),
                                            sampling.rangeStart(), sampling.rangeEnd());

    // The range may hold keys that are all left out; nothing is stored or started then.
    if (request.keys.empty())
    {
        setStatusMessage ("NO INCLUDED KEYS IN THE BATCH RANGE", true);
        return;
    }

    saveSetupSettings (request.settings);

    if (onStartBatch != nullptr)
        onStartBatch (request);
}

bool VirtualInstrumentSetupComponent::isLocked() const
{
    return busy || processor.getInstrumentHost().isScanning() || processor.getKeyMap().running;
}

int VirtualInstrumentSetupComponent::routedSlotCount() const
{
    const auto routes = processor.routeBus.load();
    // A slot without a route holds -1, so routes of 0, -1, 2 and otherwise -1 count as two. Bus 0
    // is a valid route.
    return (int) std::count_if (routes.begin(), routes.end(), [] (int bus) { return bus >= 0; });
}

void VirtualInstrumentSetupComponent::refreshControlStates()
{
    const auto status = processor.getVirtualInstrumentStatus();
    const bool detecting = processor.getKeyMap().running;
    // The same test as isLocked(), but made on the status read above, so the lock and the loaded
    // state come from one reading.
    const bool unlocked = ! (busy || status.scanning || detecting);
    const bool loaded = status.instrumentLoaded;

    instrument.setEnabled (unlocked, loaded && status.instrumentHasEditor);
    inspector.setEnabled (unlocked, unlocked && ! selectionMixed,
                          unlocked && hasCopiedSettings && sampling.modeId() != alternateMode);
    // The last argument leaves out the running detection, so that its button stays usable and can
    // stop it.
    keys.setEnabled (unlocked, loaded, detecting, ! busy && ! status.scanning && loaded);
    timing.setEnabled (unlocked, loaded);
    sampling.setEnabled (unlocked);
    routing.setEnabled (unlocked && loaded);

    refreshSamplingTarget();
    // A run needs a loaded instrument and at least one routed slot, as nothing would reach the
    // slots otherwise.
    footer.setEnabled (unlocked, unlocked && loaded && routedSlotCount() > 0);
}

void VirtualInstrumentSetupComponent::refreshSamplingTarget()
{
    // Mode ids are held within 1..3 before the comparison, so an unset id of 0 counts as 1.
    const bool isBatch = juce::jlimit (1, 3, juce::jmax (1, sampling.modeId())) == batchMode;
    const bool unlocked = ! isLocked();

    // The range is shown in batch mode only, and can be changed only while the screen is unlocked
    // as well.
    keys.showBatchRange (isBatch, isBatch && unlocked, sampling.rangeStart(), sampling.rangeEnd());
    sampling.showTarget (isBatch, unlocked);
    footer.showBatchStart (isBatch);
}

//============================================================================== timer, status, meters, input
void VirtualInstrumentSetupComponent::setStatusMessage (const juce::String& text, bool isError)
{
    footer.setStatusMessage (text, isError);
}

void VirtualInstrumentSetupComponent::updateOutputMeters()
{
    bool moving = false;

    for (int slot = 0; slot < 10; ++slot)
    {
        const auto info = processor.getSlotInfo (slot);
        // Reads the peak and sets it back to zero in one atomic step, so a level written between
        // the two is not lost.
        const auto peak = processor.meters.slotInputPeaks[(size_t) slot].exchange (0.0f);
        // update() stands before the ||, so it runs for each slot; the other way round, slots
        // after the first moving one would be skipped.
        moving = meters.update (slot, peak, info.active) || moving;
    }

    if (moving && ! layout.meterArea.isEmpty())
        repaint (layout.meterArea.expanded (2));
}

void VirtualInstrumentSetupComponent::updateSoundingNotes()
{
    juce::BigInteger sounding;

    for (int note = 0; note < 128; ++note)
        if (processor.isHeldNote (note))
            sounding.setBit (note);

    // The keyboard is told only about a change, not on each tick.
    if (sounding != keys.keyboard().getSoundingNotes())
        keys.keyboard().setSoundingNotes (sounding);
}

void VirtualInstrumentSetupComponent::followScan (const VirtualInstrumentStatus& status)
{
    // Acts once, on the first tick after a scan has ended. The list is read again because a scan
    // started elsewhere does not call scanFinished() here.
    if (wasScanning && ! status.scanning)
    {
        refreshInstrumentList();

        // A scan started elsewhere (the start-up scan) tells only its starter how it ended; its
        // last file's name would otherwise stay on the line. A project's instrument it did not
        // bring back is what this screen says.
        if (! busy && ! showMissingProjectInstrument())
            if (const auto outcome = processor.getInstrumentHost().getLastScanOutcome())
                footer.setResultMessage (outcome->message.toUpperCase(), ! outcome->ok);
    }

    wasScanning = status.scanning;
}

void VirtualInstrumentSetupComponent::followKeyDetection (const InstrumentKeyMap& keyMap)
{
    // Also runs during a detection, so the keys found so far appear one tick after another.
    if (keys.channel() == keyMap.channel)
        keys.keyboard().setDetectionStates (keyMap.noteState);

    if (wasDetectingKeys && ! keyMap.running)
    {
        wasDetectingKeys = false;
        refreshKeyNames();
        keys.keyboard().scrollToDetectedKeys();
        refreshInspector();

        if (batchAfterDetection)
        {
            // Cleared before the request is sent, so one detection starts at most one batch. A
            // detection that was stopped or ended with a message starts none.
            batchAfterDetection = false;

            if (keyMap.message.isEmpty() && keyMap.complete)
                sendBatchRequest();
        }
    }
    else if (keyMap.running || ! wasDetectingKeys)
    {
        // Picks up a detection that was already running when the screen opened, so that its end is
        // noticed too.
        wasDetectingKeys = keyMap.running;
    }
}

void VirtualInstrumentSetupComponent::timerCallback()
{
    updateOutputMeters();
    updateSoundingNotes();

    // One reading of each is used for the whole tick, so the steps below agree on what is running.
    const auto status = processor.getVirtualInstrumentStatus();
    const auto keyMap = processor.getKeyMap();
    followScan (status);
    followKeyDetection (keyMap);

    // Put together after the two follow steps, because they can change the busy state and the
    // message the footer holds.
    const StatusInput input { keyMap, status, busy, footer.statusIsError(), instrument.isEmpty(), routedSlotCount(),
                              footer.heldMessage() };

    // No value means that the line stays as it is.
    if (const auto next = chooseSetupStatus (input))
        footer.showTickStatus (*next);

    refreshSamplingTarget();
    refreshControlStates();
}

void VirtualInstrumentSetupComponent::mouseDown (const juce::MouseEvent& e)
{
    // Stands before the tests below, so that a press on a control counts as the user's action too.
    footer.userActed();
    const auto* source = e.eventComponent;

    // Presses on the keyboard, the velocity map, the batch range and ordinary controls keep the
    // selection; a press elsewhere drops it and returns to the global settings.
    if (isInside (source, { &keys.keyboard(), &inspector.velocityMap(), &keys.batchRange() }) || isInsideControl (source, this))
        return;

    // With nothing to drop, the refresh and the matrix update are spared.
    if (! editSelectedNotes && selectedNotes.isZero())
        return;

    selectedNotes.clear();
    editSelectedNotes = false;
    selectionMixed = false;
    keys.keyboard().setSelection (selectedNotes);
    refreshInspector();
    syncMatrixSize();
}

bool VirtualInstrumentSetupComponent::keyPressed (const juce::KeyPress& key)
{
    footer.userActed();

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        const auto mods = key.getModifiers();

        // Only a bare Escape closes the screen; with a modifier the key is passed on.
        if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
            return false;

        cancelAndClose();
        return true;
    }

    const auto c = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());
    // z and x are reported as used without doing anything here, since octave keys are handled in
    // keyStateChanged(). The qualified call runs JUCE's own handling and not an override in the
    // keyboard's class.
    return c == 'z' || c == 'x' || keys.keyboard().juce::MidiKeyboardComponent::keyPressed (key);
}

bool VirtualInstrumentSetupComponent::keyStateChanged (bool isKeyDown)
{
    auto& keyboard = keys.keyboard();
    const bool used = keyboard.juce::MidiKeyboardComponent::keyStateChanged (isKeyDown);
    // The octave handling stands before the ||, so it runs even when the base class has already
    // used the key change.
    return keyboard.handleOctaveKeys (isKeyDown) || used;
}

void VirtualInstrumentSetupComponent::handleNoteOn (juce::MidiKeyboardState*, int, int note, float velocity)
{
    // Comes before the test below, so the current note follows the keyboard even without an
    // instrument.
    keys.playCurrentNote (note);

    if (busy || ! processor.getInstrumentHost().isInstrumentLoaded())
        return;

    auto settings = buildRunSettings();
    settings.midiNote = note;
    // The run's note list is emptied and replaced by the played note alone.
    settings.midiNotes.fill (0);
    settings.midiNotes[0] = note;
    settings.midiNoteCount = 1;
    // The key velocity of 0..1 becomes a MIDI velocity, never below the minimum of the settings:
    // 0.5 gives 63.5 and rounds to 64, but with a minimum of 80 it becomes 80.
    settings.maximumVelocity = juce::jlimit (settings.minimumVelocity, 127,
                                             (int) std::lround (juce::jlimit (0.0f, 1.0f, velocity) * 127.0f));

    juce::String message;

    if (! processor.auditionInstrumentNote (settings, message))
        setStatusMessage (message.toUpperCase(), true);
}

//============================================================================== layout and painting
void VirtualInstrumentSetupComponent::resized()
{
    // The layout is computed first, because the sections are placed from it and paint() reads it
    // later.
    layout = computeSetupLayout (getWidth(), getHeight());
    // The look's scale stays within 1..1.42, so a font scale of 1.6 is cut to 1.42 there, while
    // the title below uses the full value.
    lookAndFeel->uiScale = juce::jlimit (1.0f, 1.42f, layout.fontScale);

    title.setFont (juce::Font (12.5f * layout.fontScale, juce::Font::bold));
    title.setBounds (layout.title);
    instrument.place (layout);
    routing.place (layout);
    keys.place (layout);
    inspector.place (layout);
    timing.place (layout);
    sampling.place (layout);
    footer.place (layout);
}

void VirtualInstrumentSetupComponent::paint (juce::Graphics& g)
{
    const auto c = layout.scale;
    // Nearly opaque black: the component is not opaque, so a little of what lies behind it shows
    // through.
    g.fillAll (juce::Colour (0xf0000000));

    const auto frame = getLocalBounds().toFloat().reduced ((float) scaleDesignLength (10, c));

    // A very small window leaves no frame after the margin, and nothing is drawn for it.
    if (! frame.isEmpty())
    {
        g.setColour (juce::Colour (0xfc050201));
        g.fillRoundedRectangle (frame, 5.0f * c);
        g.setColour (juce::Colour (0x0ec44b08));
        g.fillRoundedRectangle (frame.reduced (c), 4.0f * c);
        g.setColour (juce::Colour (0xe6c44b08));
        // The outline is at least one unit thick, so it does not fade at scales below 1.
        g.drawRoundedRectangle (frame, 5.0f * c, juce::jmax (c, 1.0f));
    }

    paintPanels (g);
}

void VirtualInstrumentSetupComponent::paintPanels (juce::Graphics& g) const
{
    const auto c = layout.scale;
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
    // Painted after the instrument panel so that the meters lie on top of it. Their scale is the
    // width over 700, held within 1..2: a width of 1050 gives 1.5.
    meters.paint (g, layout.meterArea, juce::jlimit (1.0f, 2.0f, (float) getWidth() / 700.0f), layout.fontScale);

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

    // Drawn last, so the two group boxes lie over the panels; a layout may leave either of them
    // empty, and that one is skipped.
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
