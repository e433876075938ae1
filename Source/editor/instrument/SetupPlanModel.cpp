/*
 * Converts between the setup screen's control values, the sampling plan with its per-key
 * overrides, and the stored properties. On opening, readSetupValues collects values from a session
 * or the property file, and reconcilePlan then either overwrites them from a valid plan or fills a
 * new plan with them. Later storeControlsInPlan puts the controls back into the plan,
 * buildRunSettings and buildBatchRequest derive what a run needs, and writeSetupValues stores the
 * result. The functions keep no state of their own; a key selection is a bit set indexed by MIDI
 * key 0 to 127.
 */
#include "editor/instrument/SetupPlanModel.h"
#include "session/SessionLimits.h"

#include <cmath>

namespace tanvo::editor::instrument
{
namespace
{
/** A slider's value: clamped to its range and snapped to its step from the minimum. */
int sliderValue (int value, int minimum, int maximum, int step)
{
    const auto clamped = juce::jlimit (minimum, maximum, value);
    // Dividing as double lets lround choose the nearest step, halves upwards: with minimum 20 and
    // step 10, 104 becomes 100 and 105 becomes 110. The outer limit matters when the range is not
    // a whole number of steps.
    return juce::jlimit (minimum, maximum, minimum + (int) std::lround ((double) (clamped - minimum) / step) * step);
}

// Ids run from 1 to 3, while the settings hold the render mode from 0 to 2. Values outside the id
// range go to the nearer end.
int renderModeIdFromStored (int stored)
{
    return stored <= 0 ? 1 : juce::jlimit (1, 3, stored);
}

juce::StringArray commaTokens (const juce::String& text)
{
    juce::StringArray tokens;

    // Blank text must give no tokens at all: a text of spaces would otherwise yield one empty
    // token, which reads as the number 0.
    if (text.trim().isNotEmpty())
        tokens.addTokens (text, ",", {});

    tokens.trim();
    return tokens;
}

// Writes the form that commaTokens splits again; a count of 0 gives an empty string.
juce::String joinInts (const int* values, int count)
{
    juce::StringArray parts;

    for (int i = 0; i < count; ++i)
        parts.add (juce::String (values[i]));

    return parts.joinIntoString (",");
}
} // namespace

// The last argument makes middle C, key 60, "C4"; key 36 is then "C2" and key 0 "C-1".
juce::String keyName (int key)
{
    return juce::MidiMessage::getMidiNoteName (juce::jlimit (0, 127, key), true, true, 4);
}

juce::String keyNameWithNumber (int key)
{
    // The number is limited like the name so that the two agree: 200 gives "G9 / 127".
    return keyName (key) + " / " + juce::String (juce::jlimit (0, 127, key));
}

// Starts from the plan's settings, replaces the notes and timing with those of the controls, and
// normalises the result. The MIDI channel comes from the plan; controls.channel is not read.
tanvo::MidiSamplingSettings buildRunSettings (const SamplingPlan& plan, const SetupControlValues& controls,
                                              const juce::BigInteger& selection)
{
    const int current = juce::jlimit (0, 127, controls.currentNote);
    // Only single mode applies the current key's overrides here. The other modes start from the
    // settings common to the whole plan.
    auto settings = controls.samplingModeId == singleMode ? plan.resolveSettingsForNote (current) : plan.settings;

    settings.midiNote = current;
    settings.midiNotes.fill (0);
    settings.midiNoteCount = 0;

    // Takes the selected keys from the lowest up and stops at 12, so further keys are dropped.
    // checkRunStart refuses such a selection beforehand.
    if (controls.samplingModeId == alternateMode)
        for (int key = 0; key < 128 && settings.midiNoteCount < 12; ++key)
            if (selection[key])
                settings.midiNotes[(size_t) settings.midiNoteCount++] = key;

    // Covers single and batch mode as well as an empty alternate selection, so the note list holds
    // at least one note.
    if (settings.midiNoteCount == 0)
    {
        settings.midiNotes[0] = current;
        settings.midiNoteCount = 1;
    }

    // There are at least as many repetitions as notes: 5 notes with 3 repetitions give 5.
    settings.repetitions = juce::jmax (settings.repetitions, settings.midiNoteCount);
    settings.noteLengthMs = controls.noteLengthMs;
    settings.triggerIntervalMs = controls.triggerIntervalMs;
    settings.monitor = true;
    settings.autoPreRun = true;
    settings.renderMode = juce::jlimit (0, 2, controls.renderModeId - 1);
    // Normalising comes last because the fields above are assigned without checks of their own.
    return tanvo::normaliseMidiSamplingSettings (settings);
}

void storeControlsInPlan (SamplingPlan& plan, const SetupControlValues& controls, const juce::BigInteger& selection)
{
    // Marks the plan as the source that reconcilePlan prefers over the stored values from now on.
    plan.valid = true;
    plan.selection = selection;
    plan.current = juce::jlimit (0, 127, controls.currentNote);
    // Mode, range and timing go in unchecked; reconcilePlan limits the range and timing when it
    // reads them back. The channel and the per-key overrides are left as they are.
    plan.mode = controls.samplingModeId;
    plan.start = controls.batchStart;
    plan.end = controls.batchEnd;
    plan.settings.noteLengthMs = controls.noteLengthMs;
    plan.settings.triggerIntervalMs = controls.triggerIntervalMs;
    plan.settings.renderMode = controls.renderModeId - 1;
}

bool isKeyDetected (const SamplingPlan& plan, const InstrumentKeyMap& keyMap, int key)
{
    key = juce::jlimit (0, 127, key);
    // The key map describes one channel only, so a key whose resolved settings use another channel
    // does not count as detected, whatever its state says.
    return keyMap.noteState[(size_t) key] == InstrumentKeyMap::audible
           && keyMap.channel == plan.resolveSettingsForNote (key).midiChannel;
}

bool isKeyAnalysed (const SamplingPlan& plan, const InstrumentKeyMap& keyMap, int key)
{
    key = juce::jlimit (0, 127, key);
    // Differs from isKeyDetected in accepting every state except untested, so a key that was
    // tested without being audible counts as well.
    return keyMap.noteState[(size_t) key] != InstrumentKeyMap::untested
           && keyMap.channel == plan.resolveSettingsForNote (key).midiChannel;
}

bool isKeyIncluded (const SamplingPlan& plan, const InstrumentKeyMap& keyMap, int key)
{
    key = juce::jlimit (0, 127, key);
    const int include = plan.notes[(size_t) key].include;
    // The include value has three cases: above 0 forces the key in, below 0 forces it out, and 0
    // follows the detection result.
    return include != 0 ? include > 0 : isKeyDetected (plan, keyMap, key);
}

int lowestSelectedKey (const juce::BigInteger& selection)
{
    const int lowest = selection.findNextSetBit (0);
    // An empty selection makes findNextSetBit return -1 and gives key 0, so callers that must tell
    // the two apart have to test the selection first.
    return lowest >= 0 && lowest < 128 ? lowest : 0;
}

int countSelectedKeys (const juce::BigInteger& selection)
{
    int count = 0;

    for (int key = 0; key < 128; ++key)
        count += selection[key] ? 1 : 0;

    return count;
}

// With several keys selected, the lowest one stands for all of them. Without note editing the
// plan's common settings are returned.
tanvo::MidiSamplingSettings inspectedSettings (const SamplingPlan& plan, bool editSelectedNotes,
                                               const juce::BigInteger& selection)
{
    if (editSelectedNotes)
        return plan.resolveSettingsForNote (lowestSelectedKey (selection));

    return tanvo::normaliseMidiSamplingSettings (plan.settings);
}

// A plain choice replaces the selection, while a toggle adds or removes one key.
void selectKey (juce::BigInteger& selection, int key, bool toggle)
{
    key = juce::jlimit (0, 127, key);

    if (! toggle)
    {
        selection.clear();
        selection.setBit (key);
    }
    else if (! selection[key])
    {
        // Adding needs no limit here; the limit of 12 notes is applied when a run is prepared.
        selection.setBit (key);
    }
    else if (countSelectedKeys (selection) > 1)
    {
        // Reached only while another key remains selected, so toggling the last key leaves it on
        // and the selection never becomes empty this way.
        selection.clearBit (key);
    }
}

juce::BigInteger rangeSelection (int key, int anchor)
{
    juce::BigInteger selection;
    // Both ends are included and may come in either order: key 64 with anchor 60 sets five bits
    // from 60. Nothing is limited to 0..127 here.
    selection.setRange (juce::jmin (key, anchor), std::abs (key - anchor) + 1, true);
    return selection;
}

// Copies only the velocity fields and the repetition count, so the note's other settings stay as
// they were.
void giveOwnVelocityAndRoundRobins (SamplingPlan::Note& note, const tanvo::MidiSamplingSettings& source)
{
    note.ownVelocity = true;
    note.settings.minimumVelocity = source.minimumVelocity;
    note.settings.maximumVelocity = source.maximumVelocity;
    note.settings.velocityLayers = source.velocityLayers;
    note.settings.customVelocityMap = source.customVelocityMap;
    note.settings.velocityPoints = source.velocityPoints;
    // An ownRR of 0 means that the note has no count of its own, which is how
    // clearSelectedOverrides reads it.
    note.ownRR = juce::jlimit (0, 12, source.repetitions);
}

// Looks for an override first and writes only if one exists; the result tells the caller whether
// the plan changed. The include choice stays, and the velocity values remain in the note with only
// their flag cleared.
bool clearSelectedOverrides (SamplingPlan& plan, const juce::BigInteger& selection)
{
    bool any = false;

    for (int key = 0; key < 128; ++key)
        if (selection[key] && (plan.notes[(size_t) key].ownVelocity || plan.notes[(size_t) key].ownRR > 0))
            any = true;

    if (any)
        for (int key = 0; key < 128; ++key)
            if (selection[key])
            {
                plan.notes[(size_t) key].ownVelocity = false;
                plan.notes[(size_t) key].ownRR = 0;
            }

    return any;
}

bool isSamePlan (const SamplingPlan& a, const SamplingPlan& b)
{
    // Plans count as equal when their XML matches, so a difference that createXml does not write
    // goes unnoticed. The false argument makes the order of attributes count.
    return a.createXml()->isEquivalentTo (b.createXml().get(), false);
}

tanvo::MidiSamplingSettings auditionSettings (const SamplingPlan& plan, int key, int velocity, int noteLengthMs)
{
    auto settings = plan.resolveSettingsForNote (key);
    // The lower limit is 1 because in MIDI a note-on with velocity 0 acts as a note-off.
    velocity = juce::jlimit (1, 127, velocity);
    settings.velocityLayers = 1;
    settings.minimumVelocity = velocity;
    settings.maximumVelocity = velocity;
    settings.customVelocityMap = true;
    // The limits and every custom point carry the same velocity, so the audition plays at it
    // whichever of them is used.
    settings.velocityPoints.fill (velocity);
    settings.noteLengthMs = noteLengthMs;
    return settings;
}

// Returns the message to show, or an empty string when these checks find no obstacle. Batch mode
// is not checked here. In single mode only an explicit exclusion blocks the run; a key that was
// merely not detected does not.
juce::String checkRunStart (const SamplingPlan& plan, int samplingModeId, int currentNote, const juce::BigInteger& selection)
{
    if (samplingModeId == singleMode && plan.notes[(size_t) juce::jlimit (0, 127, currentNote)].include < 0)
        return "CURRENT NOTE IS EXCLUDED / INCLUDE IT TO SAMPLE";

    if (samplingModeId == alternateMode)
    {
        // Exclusion is tested before the count, so one selected key that is excluded gets the
        // exclusion message, not the one about 2 to 12 notes.
        for (int key = 0; key < 128; ++key)
            if (selection[key] && plan.notes[(size_t) key].include < 0)
                return "ALTERNATE SELECTION CONTAINS EXCLUDED KEYS";

        const int count = countSelectedKeys (selection);

        if (count < 2 || count > 12)
            return "ALTERNATE: SELECT 2 TO 12 NOTES";
    }

    return {};
}

bool batchNeedsKeyDetection (const SamplingPlan& plan, const InstrumentKeyMap& keyMap, int channel, int start, int end)
{
    // A complete map of the same channel already answers for every key, so no new detection is
    // needed.
    if (keyMap.complete && keyMap.channel == channel)
        return false;

    // Only keys with include 0 depend on detection. A range in which each key is explicitly
    // included or excluded needs none, and neither does a range whose start lies above its end.
    for (int key = juce::jmax (0, start); key <= juce::jmin (127, end); ++key)
        if (plan.notes[(size_t) key].include == 0)
            return true;

    return false;
}

VirtualInstrumentBatchRequest buildBatchRequest (const SamplingPlan& plan, const tanvo::MidiSamplingSettings& settings,
                                                 const InstrumentKeyMap& keyMap, const MidiNoteNames& names,
                                                 const juce::String& folder, int samplingModeId, int start, int end)
{
    VirtualInstrumentBatchRequest request;
    request.settings = settings;
    request.plan = plan;
    request.destinationFolder = folder;
    request.names = names;

    for (int key = 0; key < 128; ++key)
    {
        const bool sameChannel = plan.resolveSettingsForNote (key).midiChannel == keyMap.channel;
        // A velocity floor holds only for the channel it was measured on; keys on another channel
        // get 0. All 128 entries are filled, also for keys that are not sampled.
        request.velocityFloors[(size_t) key] = sameChannel ? keyMap.velocityFloors[(size_t) key] : 0;

        // The range restricts batch mode alone. In the other modes every included key enters the
        // request, in ascending order.
        const bool inRange = samplingModeId != batchMode || (key >= start && key <= end);

        if (inRange && isKeyIncluded (plan, keyMap, key))
            request.keys.push_back (key);
    }

    return request;
}

//==============================================================================
juce::BigInteger parseStoredNotes (const juce::String& text)
{
    juce::BigInteger selection;
    int count = 0;

    for (const auto& token : commaTokens (text))
    {
        if (count >= 12)
            break;

        const int key = token.getIntValue();

        // Duplicates and keys out of range do not use up one of the 12 places: "36,36,200,40"
        // selects 36 and 40 with a count of 2.
        if (key >= 0 && key <= 127 && ! selection[key])
        {
            selection.setBit (key);
            ++count;
        }
    }

    return selection;
}

// A session, when given, takes precedence over the file for notes, channel, velocities and timing;
// the batch range and folder come from the file in both cases. Both branches may leave raw
// numbers, which the shared part below limits.
SetupValues readSetupValues (const juce::PropertySet& file, const tanvo::MidiSamplingSettings* session, int pointCount)
{
    SetupValues v;

    if (session != nullptr)
    {
        for (int i = 0; i < juce::jmin (12, session->midiNoteCount); ++i)
            if (session->midiNotes[(size_t) i] >= 0 && session->midiNotes[(size_t) i] <= 127)
                v.selection.setBit (session->midiNotes[(size_t) i]);

        // An empty note list falls back to the single note, so the selection has at least one key
        // before the lowest becomes the current note.
        if (v.selection.isZero())
            v.selection.setBit (juce::jlimit (0, 127, session->midiNote));

        v.channel = session->midiChannel;
        v.velocityMin = session->minimumVelocity;
        v.velocityMax = session->maximumVelocity;
        v.points = session->velocityPoints;
        v.customPoints = session->customVelocityMap;
        v.noteLengthMs = session->noteLengthMs;
        v.triggerIntervalMs = session->triggerIntervalMs;
        // The session counts render modes from 0, while the file already holds the id counted from
        // 1, so only this branch adds 1.
        v.renderModeId = session->renderMode + 1;
    }
    else
    {
        v.selection = parseStoredNotes (file.getValue ("virtualInstrumentMidiNotes"));

        if (v.selection.isZero())
            v.selection.setBit (juce::jlimit (0, 127, file.getIntValue ("virtualInstrumentMidiNote", 36)));

        v.channel = file.getIntValue ("virtualInstrumentMidiChannel", 1);
        v.velocityMin = file.getIntValue ("virtualInstrumentVelocityMin", 1);
        v.velocityMax = file.getIntValue ("virtualInstrumentVelocityMax", 127);

        const auto tokens = commaTokens (file.getValue ("virtualInstrumentVelocityPoints"));

        for (int i = 0; i < juce::jmin (12, tokens.size()); ++i)
            v.points[(size_t) i] = tokens[i].getIntValue();

        // A stored custom map counts only if it has a point for each of the pointCount layers;
        // with 4 layers and 3 stored points the flag is ignored.
        v.customPoints = tokens.size() >= pointCount && file.getBoolValue ("virtualInstrumentVelocityCustom", false);
        v.noteLengthMs = file.getIntValue ("virtualInstrumentNoteLengthMs", 100);
        v.triggerIntervalMs = file.getIntValue ("virtualInstrumentTriggerIntervalMs", 1800);
        v.renderModeId = file.getIntValue ("virtualInstrumentRenderMode", 1);
    }

    v.currentNote = lowestSelectedKey (v.selection);
    v.channel = juce::jlimit (1, 16, v.channel);
    v.velocityMin = juce::jlimit (1, 127, v.velocityMin);
    v.velocityMax = juce::jlimit (1, 127, v.velocityMax);
    v.noteLengthMs = sliderValue (v.noteLengthMs, 10, 5000, 10);
    v.triggerIntervalMs = sliderValue (v.triggerIntervalMs, 20, 10000, 10);
    v.renderModeId = renderModeIdFromStored (v.renderModeId);

    v.batchStart = juce::jlimit (0, 127, file.getIntValue ("virtualInstrumentBatchRangeStart", 0));
    // The end is limited from below by the start that was just read: a stored range of 60 to 40
    // becomes 60 to 60.
    v.batchEnd = juce::jlimit (v.batchStart, 127, file.getIntValue ("virtualInstrumentBatchRangeEnd", 127));

    const auto folder = file.getValue ("virtualInstrumentBatchFolder").trim();

    // A relative path is ignored and leaves batchFolder at its default.
    if (folder.isNotEmpty() && juce::File::isAbsolutePath (folder))
        v.batchFolder = folder;

    return v;
}

// Brings plan and values into agreement: a valid plan overwrites the values, otherwise the values
// fill the plan. The plan is passed by value, so the caller must take the returned one, whereas
// values is changed in place.
SamplingPlan reconcilePlan (SamplingPlan plan, SetupValues& values, int pointCount, int roundRobinCount)
{
    if (plan.valid)
    {
        values.selection = plan.selection;
        values.currentNote = juce::jlimit (0, 127, plan.current);
        values.channel = juce::jlimit (1, 16, plan.settings.midiChannel);
        values.noteLengthMs = sliderValue (plan.settings.noteLengthMs, 10, 5000, 10);
        values.triggerIntervalMs = sliderValue (plan.settings.triggerIntervalMs, 20, 10000, 10);
        values.renderModeId = juce::jlimit (1, 3, plan.settings.renderMode + 1);
        values.batchStart = juce::jlimit (0, 127, plan.start);
        values.batchEnd = juce::jlimit (values.batchStart, 127, plan.end);
        // The mode is not restored from the plan: a reopened plan starts in single mode.
        plan.mode = singleMode;
        return plan;
    }

    plan.valid = true;
    auto& s = plan.settings;
    s.midiChannel = values.channel;
    s.minimumVelocity = values.velocityMin;
    s.maximumVelocity = values.velocityMax;
    s.velocityLayers = tanvo::clampColumnCount (pointCount);
    s.repetitions = tanvo::clampRowCount (roundRobinCount);
    s.customVelocityMap = false;
    s.velocityPoints.fill (0);
    s.noteLengthMs = values.noteLengthMs;
    s.triggerIntervalMs = values.triggerIntervalMs;
    s.renderMode = values.renderModeId - 1;
    // Normalised before storeControlsInPlan, which then writes note length, interval and render
    // mode once more straight from the values.
    s = tanvo::normaliseMidiSamplingSettings (s);

    SetupControlValues controls;
    controls.currentNote = values.currentNote;
    controls.channel = values.channel;
    controls.noteLengthMs = values.noteLengthMs;
    controls.triggerIntervalMs = values.triggerIntervalMs;
    controls.renderModeId = values.renderModeId;
    controls.samplingModeId = singleMode;
    controls.batchStart = values.batchStart;
    controls.batchEnd = values.batchEnd;
    storeControlsInPlan (plan, controls, values.selection);
    return plan;
}

// Uses the same property names and the same render mode id as readSetupValues, so the two must be
// changed together.
void writeSetupValues (juce::PropertySet& file, const tanvo::MidiSamplingSettings& settings, int samplingModeId,
                       int batchStart, int batchEnd, const juce::String& batchFolder, const juce::String& pluginIdentifier)
{
    file.setValue ("virtualInstrumentMidiNote", settings.midiNote);
    file.setValue ("virtualInstrumentMidiNotes", joinInts (settings.midiNotes.data(), juce::jlimit (0, 12, settings.midiNoteCount)));
    file.setValue ("virtualInstrumentMidiChannel", settings.midiChannel);
    file.setValue ("virtualInstrumentVelocityMin", settings.minimumVelocity);
    file.setValue ("virtualInstrumentVelocityMax", settings.maximumVelocity);
    file.setValue ("virtualInstrumentVelocityCustom", settings.customVelocityMap);
    // Stores one point per velocity layer, at most 12; readSetupValues compares this number with
    // its pointCount before it accepts a custom map.
    file.setValue ("virtualInstrumentVelocityPoints",
                   joinInts (settings.velocityPoints.data(), juce::jlimit (0, 12, settings.velocityLayers)));
    file.setValue ("virtualInstrumentNoteLengthMs", settings.noteLengthMs);
    file.setValue ("virtualInstrumentTriggerIntervalMs", settings.triggerIntervalMs);
    file.setValue ("virtualInstrumentRenderMode", settings.renderMode + 1);
    file.setValue ("virtualInstrumentBatchMode", juce::jlimit (1, 3, samplingModeId));
    file.setValue ("virtualInstrumentBatchRangeStart", batchStart);
    file.setValue ("virtualInstrumentBatchRangeEnd", batchEnd);

    // An empty folder or plugin identifier leaves the earlier stored value in place instead of
    // erasing it.
    if (batchFolder.isNotEmpty())
        file.setValue ("virtualInstrumentBatchFolder", batchFolder);

    if (pluginIdentifier.isNotEmpty())
        file.setValue ("virtualInstrumentSelectedPlugin", pluginIdentifier);
}
} // namespace tanvo::editor::instrument
