/*
 * Turns the sampling plan, the key map and the selection into the inspector's texts and button
 * states, without touching a control. computeInspector fills the view in steps: the inspected
 * settings, the scan for mixed notes, the buttons, the velocity floor and then one of three
 * descriptions, for the global defaults, one note or several. Later steps read what earlier ones
 * put in the view, so their order matters. applyAlternateRules stands apart as the function that
 * changes the plan, and selectionText builds its line directly from the plan and key map.
 */
#include "editor/instrument/SetupInspector.h"

namespace tanvo::editor::instrument
{
namespace
{
const juce::String sep ("  /  ");
// The escapes are UTF-8 bytes, and juce::String expects plain ASCII from a bare char pointer, so
// CharPointer_UTF8 must say how to read them.
const juce::String times (juce::CharPointer_UTF8 (" \xc3\x97 RR "));
const juce::String enDash (juce::CharPointer_UTF8 ("\xe2\x80\x93"));
const juce::String middleDot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

juce::String renderModeName (int renderMode)
{
    // Any value other than 1 or 2 reads as AUTO OFFLINE.
    return renderMode == 2 ? "REALTIME" : renderMode == 1 ? "OFFLINE" : "AUTO OFFLINE";
}

bool hasOverrides (const SamplingPlan::Note& note)
{
    // A round robin count or channel of 0 counts as no override.
    return note.ownVelocity || note.ownRR > 0 || note.ownChannel > 0;
}

bool sameVelocityGrid (const tanvo::MidiSamplingSettings& a, const tanvo::MidiSamplingSettings& b)
{
    // Channel and render mode are left out on purpose of the comparison's use: notes that differ
    // only in those do not make a selection mixed.
    return a.customVelocityMap == b.customVelocityMap && a.velocityLayers == b.velocityLayers
           && a.velocityPoints == b.velocityPoints && a.repetitions == b.repetitions;
}

/** Counts over a set of keys. */
struct KeyCounts
{
    int sampled = 0, detected = 0, manual = 0, excluded = 0, overrides = 0, sampledUndetected = 0, triggers = 0;
    // -1 stands for no sampled key, so test `sampled` before naming either key.
    int firstSampled = -1, lastSampled = -1;
};

// Walks all 128 keys, or just those set in `only` when it is not null.
KeyCounts countKeys (const SamplingPlan& plan, const InstrumentKeyMap& keyMap, const juce::BigInteger* only)
{
    KeyCounts c;

    for (int key = 0; key < 128; ++key)
    {
        if (only != nullptr && ! (*only)[key])
            continue;

        const auto& note = plan.notes[(size_t) key];
        const bool detected = isKeyDetected (plan, keyMap, key);
        const bool sampled = isKeyIncluded (plan, keyMap, key);
        // The tallies overlap: a detected key with a negative include counts as both detected and
        // excluded, so they need not add up to the number of keys.
        c.detected += detected ? 1 : 0;
        c.manual += note.include > 0 ? 1 : 0;
        c.excluded += note.include < 0 ? 1 : 0;
        c.overrides += hasOverrides (note) ? 1 : 0;

        if (sampled)
        {
            // Resolved for each key, so a note's own grid enters the trigger total in place of the
            // global one.
            const auto resolved = plan.resolveSettingsForNote (key);
            ++c.sampled;
            // Only a key that detection has tested can be said to have no audio.
            c.sampledUndetected += ! detected && isKeyAnalysed (plan, keyMap, key) ? 1 : 0;
            // One trigger per layer and repetition: 4 layers with 3 repetitions add 12.
            c.triggers += resolved.velocityLayers * resolved.repetitions;
            // Keys come in rising order, so the first one sticks while lastSampled is overwritten
            // until the end.
            c.firstSampled = c.firstSampled < 0 ? key : c.firstSampled;
            c.lastSampled = key;
        }
    }

    return c;
}

juce::String gridSummary (const tanvo::MidiSamplingSettings& s)
{
    return "VV " + juce::String (s.velocityLayers) + times + juce::String (s.repetitions);
}
} // namespace

void applyAlternateRules (SamplingPlan& plan, bool& editSelectedNotes, const juce::BigInteger& selection)
{
    // Outside alternate mode both the plan and the edit flag stay as they are.
    if (plan.mode != alternateMode)
        return;

    editSelectedNotes = false;
    // Raises the repetitions to the number of selected keys, up to 12, and never lowers them: with
    // 3 repetitions, 5 selected keys give 5 and 15 give 12, while 8 repetitions with 5 keys stay
    // 8.
    plan.settings.repetitions = juce::jmax (plan.settings.repetitions, juce::jmin (12, countSelectedKeys (selection)));
}

int selectedKeysFloor (const SamplingPlan& plan, const InstrumentKeyMap& keyMap, const juce::BigInteger& selection)
{
    int floor = 0;

    // The map's floors belong to the one channel it was made on, so a key that resolves to another
    // channel is passed over. The highest floor wins: 10, 35 and 20 give 35, and no matching key
    // gives 0.
    for (int key = 0; key < 128; ++key)
        if (selection[key] && plan.resolveSettingsForNote (key).midiChannel == keyMap.channel)
            floor = juce::jmax (floor, keyMap.velocityFloors[(size_t) key]);

    return floor;
}

juce::String velocityPointsText (const tanvo::MidiSamplingSettings& settings)
{
    if (settings.velocityLayers <= 0)
        return {};

    juce::StringArray points;

    // Lists 12 points at most, whatever the layer count says.
    for (int i = 0; i < juce::jmin (12, settings.velocityLayers); ++i)
        points.add (juce::String (settings.velocityPoints[(size_t) i]));

    return "VV: " + points.joinIntoString (middleDot);
}

namespace
{
/** What the selected notes' own settings say, when the inspector edits them. */
struct SelectionOverrides
{
    bool mixed = false;   // a selected note's VV/RR grid differs from the inspected one
    bool custom = false;  // the notes carry their own velocity, round robins or channel
};

SelectionOverrides scanSelectedNotes (const InspectorInput& in, const tanvo::MidiSamplingSettings& inspected, int first)
{
    SelectionOverrides result;

    // Global editing reports neither flag, and returning here also keeps `first` from being used
    // as an index.
    if (! in.editSelectedNotes)
        return result;

    const auto& plan = in.plan;
    // Starts from the first note's values; the loop turns them into -1 once a selected note
    // disagrees.
    int channelOwn = plan.notes[(size_t) first].ownChannel;
    int roundRobinOwn = plan.notes[(size_t) first].ownRR;
    bool anyOwnVelocity = false;

    for (int key = 0; key < 128; ++key)
    {
        if (! in.selection[key])
            continue;

        const auto& note = plan.notes[(size_t) key];
        result.mixed = result.mixed || ! sameVelocityGrid (plan.resolveSettingsForNote (key), inspected);
        // Own channels 0, 3, 3 go from 0 to -1 at the second note and stay there, since 3 differs
        // from -1 as well.
        channelOwn = note.ownChannel != channelOwn ? -1 : channelOwn;
        roundRobinOwn = note.ownRR != roundRobinOwn ? -1 : roundRobinOwn;
        anyOwnVelocity = anyOwnVelocity || note.ownVelocity;
    }

    // Notes that agree on 0 follow the global value. A shared nonzero value and the -1 of a
    // disagreement both count as custom.
    result.custom = anyOwnVelocity || roundRobinOwn != 0 || channelOwn != 0;
    return result;
}

void setButtonsAndSteppers (InspectorView& v, const InspectorInput& in, int first, int count)
{
    const bool mixed = v.selectionMixed;
    v.setGlobalOn = ! in.editSelectedNotes;
    // Copying needs a single source, while pasting takes one note or more once something has been
    // copied.
    v.copyEnabled = in.editSelectedNotes && count == 1 && ! mixed;
    v.pasteEnabled = in.editSelectedNotes && count >= 1 && in.hasCopiedSettings;
    v.includeEnabled = v.excludeEnabled = in.editSelectedNotes && count >= 1;

    if (in.editSelectedNotes)
        v.title = count == 1 ? keyNameWithNumber (first) : juce::String (count) + " NOTES";
    else
        v.title = "GLOBAL" + sep + "DEFAULTS";

    // A mixed selection has no single count to show, and the steppers below are off for it as
    // there is no common value to step from.
    v.pointsText = mixed ? "--" : juce::String (v.inspected.velocityLayers);
    v.roundRobinsText = mixed ? "--" : juce::String (v.inspected.repetitions);
    // The steppers keep velocity layers within 2..12 and repetitions within 1..12: at 2 layers,
    // minus is already off.
    v.velocityMinusEnabled = ! mixed && v.inspected.velocityLayers > 2;
    v.velocityPlusEnabled = ! mixed && v.inspected.velocityLayers < 12;
    v.roundRobinMinusEnabled = ! mixed && v.inspected.repetitions > 1;
    v.roundRobinPlusEnabled = ! mixed && v.inspected.repetitions < 12;
}

void describeGlobalDefaults (InspectorView& v, const InspectorInput& in)
{
    const auto all = countKeys (in.plan, in.keyMap, nullptr);
    // The plan's own channel; notes with a channel of their own are not reflected in it.
    const auto globalChannel = juce::String (in.plan.settings.midiChannel);

    v.summary[0] = juce::String (all.sampled) + " INCLUDED" + sep + juce::String (all.detected) + " DETECTED" + sep
                   + juce::String (all.manual) + " MANUAL" + sep + juce::String (all.excluded) + " EXCLUDED";
    // Without a sampled key both ends of the range are -1, so the test must come before keyName is
    // called.
    v.summary[1] = all.sampled == 0 ? "NO INCLUDED KEYS" + sep + "CH " + globalChannel
                                    : "RANGE " + keyName (all.firstSampled) + enDash + keyName (all.lastSampled) + sep
                                          + juce::String (all.overrides) + " CUSTOM KEYS" + sep + "CH " + globalChannel;
    // The total need not match the grid beside it, as it adds up each key's own. Ten keys on a 4
    // by 2 grid make 80, but 84 if one of them has 3 repetitions.
    v.summary[2] = juce::String (all.triggers) + " PLANNED TRIGGERS" + sep + gridSummary (v.inspected) + sep
                   + renderModeName (v.inspected.renderMode);

    // Tested before `complete`, so a running detection hides any verdict on the keys.
    if (in.keyMap.running)
        v.adviceLine = "DETECT KEYS IN PROGRESS";
    else if (in.keyMap.complete)
        v.adviceLine = all.sampledUndetected > 0 ? juce::String (all.sampledUndetected) + " INCLUDED KEYS HAVE NO DETECTED AUDIO"
                       : all.sampled > 0        ? "READY TO SAMPLE"
                                                : "NO KEYS WILL BE SAMPLED";
    else
        v.adviceLine = "RUN DETECT KEYS OR INCLUDE NOTES MANUALLY";
}

void describeOneNote (InspectorView& v, const InspectorInput& in, int key, bool custom)
{
    const auto& plan = in.plan;
    const bool mixed = v.selectionMixed;
    const auto& note = plan.notes[(size_t) key];
    const bool sampled = isKeyIncluded (plan, in.keyMap, key);
    const bool detected = isKeyDetected (plan, in.keyMap, key);
    // Until detection has tested the key on its channel, nothing is said about its audio.
    const bool analysed = isKeyAnalysed (plan, in.keyMap, key);
    const auto resolved = plan.resolveSettingsForNote (key);
    // Only a custom velocity map is checked against the floor, which computeInspector must have
    // set in the view by now.
    const bool belowFloor = ! mixed && v.inspected.customVelocityMap && v.inspected.minimumVelocity < v.floor;

    // The user's choice comes before detection: only an include of 0 gets as far as the detected
    // states, so an analysed and sampled key then reads INCLUDED BY DETECT.
    const juce::String state = note.include < 0   ? juce::String ("EXCLUDED")
                               : note.include > 0 ? juce::String ("MANUALLY INCLUDED")
                               : ! analysed       ? juce::String ("NOT INCLUDED")
                                                  : juce::String (sampled ? "INCLUDED" : "EXCLUDED") + " BY DETECT";
    v.summary[0] = state + sep + (mixed ? "MIXED VV / RR" : custom ? "CUSTOM VV / RR" : "GLOBAL VV / RR");
    v.summary[1] = ! analysed ? juce::String ("KEY MAP NOT ANALYSED")
                              : juce::String (detected ? "AUDIO DETECTED" : "NO AUDIO DETECTED")
                                    + (v.floor > 0 ? sep + "MIN AUDIBLE VEL " + juce::String (v.floor) : juce::String());
    // A key that is not sampled plans 0 triggers, though its grid is still shown.
    v.summary[2] = juce::String (sampled ? resolved.velocityLayers * resolved.repetitions : 0) + " PLANNED TRIGGERS" + sep
                   + gridSummary (resolved) + sep + "CH " + juce::String (resolved.midiChannel);

    // The first match wins, so the order ranks the advice: being left out, then missing audio,
    // then points below the floor, then overrides. An unsampled key that is neither analysed nor
    // excluded by hand is told to run detection instead of being called excluded.
    v.adviceLine = ! sampled && (analysed || note.include < 0) ? juce::String ("EXCLUDED FROM SAMPLING")
                   : ! sampled                                 ? juce::String ("RUN DETECT KEYS OR INCLUDE NOTES MANUALLY")
                   : analysed && ! detected                    ? juce::String ("MANUALLY INCLUDED WITHOUT DETECTED AUDIO")
                   : detected && belowFloor                    ? "VV POINTS BELOW MIN AUDIBLE VELOCITY " + juce::String (v.floor)
                   : custom                                    ? juce::String ("CUSTOM OVERRIDE / SET GLOBAL TO RESET")
                                                               : juce::String ("USING GLOBAL DEFAULTS");
}

void describeSeveralNotes (InspectorView& v, const InspectorInput& in, int first)
{
    const bool mixed = v.selectionMixed;
    const auto selected = countKeys (in.plan, in.keyMap, &in.selection);
    // getHighestBit gives -1 for an empty set, in which case the range text below falls back to
    // `first`.
    const int last = in.selection.getHighestBit();
    const auto globalChannel = juce::String (in.plan.settings.midiChannel);

    v.summary[0] = juce::String (selected.sampled) + " INCLUDED" + sep + juce::String (selected.manual) + " MANUAL" + sep
                   + juce::String (selected.excluded) + " EXCLUDED";
    // The range spans gaps: with keys 60, 64 and 72 selected it runs from 60 to 72.
    v.summary[1] = juce::String (selected.detected) + " DETECTED" + sep + juce::String (selected.overrides) + " CUSTOM" + sep
                   + "RANGE " + keyName (first) + enDash + keyName (last < 0 ? first : last);
    v.summary[2] = juce::String (selected.triggers) + " PLANNED TRIGGERS" + sep
                   + (mixed ? juce::String ("VV/RR MIXED") : gridSummary (v.inspected)) + sep + "CH " + globalChannel;

    // Missing audio outranks a mixed grid, and that outranks overrides, so notes that differ only
    // in channel still get the overrides text.
    v.adviceLine = selected.sampledUndetected > 0
                       ? juce::String (selected.sampledUndetected) + " INCLUDED KEYS HAVE NO DETECTED AUDIO"
                   : mixed                  ? juce::String ("MULTIPLE CUSTOM VV/RR MAPS SELECTED")
                   : selected.overrides > 0 ? juce::String ("SELECTION CONTAINS CUSTOM OVERRIDES")
                                            : juce::String ("SELECTION USES GLOBAL DEFAULTS");
}
} // namespace

InspectorView computeInspector (const InspectorInput& in)
{
    InspectorView v;
    const int first = lowestSelectedKey (in.selection);
    const int count = countSelectedKeys (in.selection);
    v.inspected = inspectedSettings (in.plan, in.editSelectedNotes, in.selection);

    const auto overrides = scanSelectedNotes (in, v.inspected, first);
    v.selectionMixed = overrides.mixed;
    setButtonsAndSteppers (v, in, first, count);

    // Taken from the selection even while the global defaults are shown, and needed before
    // describeOneNote runs.
    v.floor = selectedKeysFloor (in.plan, in.keyMap, in.selection);
    v.setGlobalTooltip = overrides.custom ? "Reset the selected notes to the global VV/RR grid." : "Show and edit the global VV/RR grid.";

    if (! in.editSelectedNotes)
        describeGlobalDefaults (v, in);
    else if (count == 1)
        describeOneNote (v, in, first, overrides.custom);
    else
        describeSeveralNotes (v, in, first);

    v.gridLine = v.selectionMixed ? juce::String ("VV: MIXED") : velocityPointsText (v.inspected);
    return v;
}

juce::String selectionText (const SamplingPlan& plan, const InstrumentKeyMap& keyMap, const juce::BigInteger& selection,
                            const MidiNoteNames& noteNames)
{
    const int count = countSelectedKeys (selection);

    if (count == 0)
        return {};

    juce::StringArray shown;

    // Stops at three names to keep the line short; the rest become a number, so five keys show
    // three names and 2 MORE.
    for (int key = 0; key < 128 && shown.size() < 3; ++key)
        if (selection[key])
            shown.add (keyNameWithNumber (key));

    auto text = shown.joinIntoString (" + ");

    if (count > 3)
        text << " + " << (count - 3) << " MORE";

    // Name and audio details are given for a single key only; a larger selection ends with its
    // count.
    if (count == 1)
    {
        const int key = lowestSelectedKey (selection);
        const auto& name = noteNames[(size_t) key];

        if (name.isNotEmpty())
            text << sep << name.toUpperCase();

        if (isKeyDetected (plan, keyMap, key))
        {
            text << sep << "AUDIO DETECTED";

            // A floor of 1 is not worth showing, since 1 is the lowest velocity a MIDI note-on can
            // have.
            if (keyMap.velocityFloors[(size_t) key] > 1)
                text << sep << "MIN AUDIBLE VEL " << keyMap.velocityFloors[(size_t) key];
        }
    }
    else
    {
        text << sep << count << " SELECTED";
    }

    return text;
}
} // namespace tanvo::editor::instrument
