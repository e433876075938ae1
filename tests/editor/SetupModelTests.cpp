/*
 * Checks the rules behind the set-up screen as plain functions over values, with no component
 * involved. A sampling plan holds global settings and per-key overrides; a key map holds what
 * detection found; from these the tested functions derive the settings of a run, the batch
 * request, the refusals at START and the inspector's texts. Stored properties and session settings
 * feed the plan when the screen opens, and are written back in the same form. The last tests cover
 * small pieces of state over time: how long a status message holds, and how output meters fall.
 */
#include <gtest/gtest.h>

#include "editor/instrument/SetupInspector.h"
#include "editor/instrument/SetupOutputMeters.h"
#include "editor/instrument/SetupPlanModel.h"
#include "editor/instrument/SetupStatus.h"

using namespace tanvo::editor::instrument;

namespace
{
// The default plan marked valid, with its settings normalised. The tests change fields afterwards
// without normalising again, so they must write values that are already in range.
SamplingPlan validPlan()
{
    SamplingPlan plan;
    plan.valid = true;
    plan.settings = tanvo::normaliseMidiSamplingSettings (plan.settings);
    return plan;
}

juce::BigInteger keys (std::initializer_list<int> list)
{
    juce::BigInteger selection;

    for (auto key : list)
        selection.setBit (key);

    return selection;
}

// A finished detection on one channel. Keys not listed are marked silent, meaning tested without
// sound, which is not the same as untested. Each pair is a key and the lowest velocity that
// sounded; a key listed twice would be counted twice.
InstrumentKeyMap detectedKeys (std::initializer_list<std::pair<int, int>> keyAndFloor, int channel = 1)
{
    InstrumentKeyMap map;
    map.complete = true;
    map.channel = channel;

    for (int key = 0; key < 128; ++key)
        map.noteState[(size_t) key] = InstrumentKeyMap::silent;

    for (auto [key, floor] : keyAndFloor)
    {
        map.noteState[(size_t) key] = InstrumentKeyMap::audible;
        map.velocityFloors[(size_t) key] = floor;
        ++map.audibleCount;
    }

    return map;
}

// Only the first velocityLayers entries are in use; the rest of the array is left out of
// comparisons.
std::vector<int> pointsOf (const tanvo::MidiSamplingSettings& s)
{
    return { s.velocityPoints.begin(), s.velocityPoints.begin() + s.velocityLayers };
}
} // namespace

//============================================================================== resolution rules
TEST (SetupResolution, NoteTakesItsOwnVelocityAndRoundRobinsButNotItsChannel)
{
    auto plan = validPlan();
    plan.settings.repetitions = 4;
    plan.settings.midiChannel = 3;
    auto& note = plan.notes[40];
    note.ownVelocity = true;
    // Set to differ from the global channel 3, so the check below can tell which of the two was
    // taken.
    note.ownChannel = 9;
    note.settings.minimumVelocity = 20;
    note.settings.maximumVelocity = 100;
    note.settings.velocityLayers = 3;
    plan.notes[41].ownRR = 7;

    const auto own = plan.resolveSettingsForNote (40);
    EXPECT_EQ (own.minimumVelocity, 20);
    EXPECT_EQ (own.maximumVelocity, 100);
    // Three layers between 20 and 100 lie 40 apart. The points are worked out when the note is
    // resolved, as the test sets only the range and the count.
    EXPECT_EQ (pointsOf (own), (std::vector<int> { 20, 60, 100 }));
    EXPECT_EQ (own.repetitions, 4) << "ownRR 0 keeps the global round robins";
    EXPECT_EQ (own.midiChannel, 3) << "the key's own channel is not applied";
    EXPECT_EQ (own.midiNote, 40);
    // The result describes this single key, whatever the plan's own note list holds.
    EXPECT_EQ (own.midiNoteCount, 1);

    const auto rr = plan.resolveSettingsForNote (41);
    EXPECT_EQ (rr.repetitions, 7);
    EXPECT_EQ (rr.velocityLayers, plan.settings.velocityLayers) << "no own velocity keeps the global map";
    // A key number above the MIDI range is limited to 127.
    EXPECT_EQ (plan.resolveSettingsForNote (200).midiNote, 127);
}

TEST (SetupResolution, BatchKeysStartAboveTheirFloorAndRiseWithEachRetry)
{
    // The request's plan is not valid yet, so the first half of the test runs on the request's own
    // settings.
    VirtualInstrumentBatchRequest request;
    request.settings.minimumVelocity = 10;
    request.velocityFloors[40] = 40;
    request.velocityFloors[41] = 125;

    // A key with a floor starts 2 above it and gains 4 with each retry: 40 gives 42, 46, 50, 54.
    // Retry 9 counts as 3 and retry -2 as 0. Floor 125 gives 127, the top of the range, so minimum
    // and maximum meet there. A floor of 0 means nothing was measured, and retries then change
    // nothing.
    const struct Case { int key, retry, minimum, maximum; } cases[] = {
        { 39, 0, 10, 127 }, { 39, 3, 10, 127 },                     // floor 0: the settings' own minimum
        { 40, 0, 42, 127 }, { 40, 1, 46, 127 }, { 40, 2, 50, 127 }, { 40, 3, 54, 127 },
        { 40, 9, 54, 127 }, { 40, -2, 42, 127 },                    // retries are limited to 0..3
        { 41, 0, 127, 127 },                                        // the maximum follows the minimum
    };

    for (const auto& c : cases)
    {
        const auto s = request.resolveSettingsForKey (c.key, c.retry);
        EXPECT_EQ (s.minimumVelocity, c.minimum) << c.key << " retry " << c.retry;
        EXPECT_EQ (s.maximumVelocity, c.maximum) << c.key << " retry " << c.retry;
        EXPECT_EQ (s.midiNote, c.key);
    }

    // A valid plan replaces the request's settings, and a custom map is never raised.
    request.plan = validPlan();
    request.plan.notes[40].ownVelocity = true;
    request.plan.notes[40].settings.customVelocityMap = true;
    request.plan.notes[40].settings.minimumVelocity = 5;
    request.plan.notes[40].settings.maximumVelocity = 90;
    request.plan.notes[40].settings.velocityLayers = 2;
    // Assigning two values sets the rest of the array to zero, which is harmless because two
    // layers are in use.
    request.plan.notes[40].settings.velocityPoints = { 5, 90 };
    // Floor 40 at retry 3 would raise the minimum to 54; the custom points 5 and 90 must come
    // through unchanged.
    const auto custom = request.resolveSettingsForKey (40, 3);
    EXPECT_EQ (pointsOf (custom), (std::vector<int> { 5, 90 }));
    // Key 39 has no overrides, so it shows the global value: 1 from the plan, where the request's
    // own settings say 10.
    EXPECT_EQ (request.resolveSettingsForKey (39, 0).minimumVelocity, 1) << "the plan's global minimum, not the request's";
}

//============================================================================== run settings, selection, START rules
TEST (SetupPlanModel, RunSettingsFollowTheMode)
{
    auto plan = validPlan();
    plan.settings.repetitions = 2;
    // The current key has its own round robins and lies outside the selection, so the three modes
    // give three different results: 6, 4 and 2.
    plan.notes[50].ownRR = 6;
    SetupControlValues controls;
    controls.currentNote = 50;
    controls.noteLengthMs = 300;
    controls.triggerIntervalMs = 100;  // shorter than the note: normalising lengthens it
    controls.renderModeId = 3;
    const auto selection = keys ({ 40, 41, 42, 43 });

    controls.samplingModeId = singleMode;
    const auto single = buildRunSettings (plan, controls, selection);
    EXPECT_EQ (single.midiNoteCount, 1);
    EXPECT_EQ (single.midiNote, 50);
    EXPECT_EQ (single.repetitions, 6) << "SINGLE resolves the current key";
    // The menu's ids start at 1 and the stored modes at 0, hence id 3 and mode 2.
    EXPECT_EQ (single.renderMode, 2);
    EXPECT_EQ (single.noteLengthMs, 300);
    // The requested 100 ms would start the next note while this one still sounds. The interval is
    // raised to at least the note's 300 ms plus 10.
    EXPECT_GE (single.triggerIntervalMs, 310);

    controls.samplingModeId = alternateMode;
    const auto alternate = buildRunSettings (plan, controls, selection);
    EXPECT_EQ (alternate.midiNoteCount, 4);
    EXPECT_EQ (alternate.midiNotes[0], 40);
    // The plan asks for 2, but four keys take turns, so with fewer than 4 some key would never be
    // played.
    EXPECT_EQ (alternate.repetitions, 4) << "at least one round robin per alternating key";

    controls.samplingModeId = batchMode;
    EXPECT_EQ (buildRunSettings (plan, controls, selection).repetitions, 2) << "BATCH starts from the global settings";
}

// The last argument chooses between toggling one key and replacing the whole selection by it.
// Toggling must not empty the selection.
TEST (SetupPlanModel, KeySelectionRules)
{
    juce::BigInteger selection = keys ({ 40 });
    selectKey (selection, 40, true);
    EXPECT_EQ (selection, keys ({ 40 })) << "the only selected key stays when toggled";
    selectKey (selection, 42, true);
    EXPECT_EQ (selection, keys ({ 40, 42 }));
    selectKey (selection, 40, true);
    EXPECT_EQ (selection, keys ({ 42 }));
    selectKey (selection, 60, false);
    EXPECT_EQ (selection, keys ({ 60 }));

    // The two ends may come in either order, and both belong to the range.
    EXPECT_EQ (rangeSelection (40, 36), keys ({ 36, 37, 38, 39, 40 }));
    EXPECT_EQ (rangeSelection (36, 36), keys ({ 36 }));
}

TEST (SetupPlanModel, StartRefusals)
{
    auto plan = validPlan();
    // For include, -1 excludes a key by hand, 1 includes it by hand, and 0 leaves the decision to
    // detection.
    plan.notes[36].include = -1;
    plan.notes[61].include = -1;
    juce::BigInteger twelve, thirteen;
    twelve.setRange (40, 12, true);
    thirteen.setRange (40, 13, true);

    // An empty refusal means the run may start. SINGLE looks at the current key alone and refuses
    // it only when excluded by hand: a key that detection never heard may still be sampled.
    // ALTERNATE looks at the selection, its size first at both limits, then its excluded keys.
    // BATCH starts even with an excluded current key.
    const struct Case { const char* what; int mode, current; juce::BigInteger selection; const char* refusal; } cases[] = {
        { "excluded current key", singleMode, 36, keys ({ 36 }), "CURRENT NOTE IS EXCLUDED / INCLUDE IT TO SAMPLE" },
        { "undetected current key", singleMode, 37, keys ({ 37 }), "" },
        { "one alternating key", alternateMode, 40, keys ({ 40 }), "ALTERNATE: SELECT 2 TO 12 NOTES" },
        { "two alternating keys", alternateMode, 40, keys ({ 40, 41 }), "" },
        { "twelve alternating keys", alternateMode, 40, twelve, "" },
        { "thirteen alternating keys", alternateMode, 40, thirteen, "ALTERNATE: SELECT 2 TO 12 NOTES" },
        { "an excluded alternating key", alternateMode, 40, keys ({ 40, 61 }), "ALTERNATE SELECTION CONTAINS EXCLUDED KEYS" },
        { "batch ignores the selection", batchMode, 36, keys ({ 36 }), "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (checkRunStart (plan, c.mode, c.current, c.selection), juce::String (c.refusal)) << c.what;
}

TEST (SetupPlanModel, InclusionAndBatchRequest)
{
    auto plan = validPlan();
    plan.notes[38].include = -1;                   // audible, excluded by hand
    plan.notes[70].include = 1;                    // silent, included by hand
    const auto map = detectedKeys ({ { 36, 20 }, { 38, 30 }, { 40, 90 } });

    // The four checks cover both sources of the decision: key 36 follows detection, 38 and 70 are
    // set by hand against what detection says, and 37 follows detection, which found it silent.
    EXPECT_TRUE (isKeyIncluded (plan, map, 36));
    EXPECT_FALSE (isKeyIncluded (plan, map, 38));
    EXPECT_TRUE (isKeyIncluded (plan, map, 70));
    EXPECT_FALSE (isKeyIncluded (plan, map, 37));

    // Detection on another channel than the plan's counts for nothing.
    auto otherChannel = map;
    // The plan samples on channel 1, so sound measured on channel 2 says nothing about it.
    otherChannel.channel = 2;
    EXPECT_FALSE (isKeyIncluded (plan, otherChannel, 36));

    tanvo::MidiNoteNames names;
    names[36] = "Kick";
    // The last two arguments are the batch range. Of the included keys 36, 40 and 70, those within
    // 36 to 60 are taken, in rising order; 38 lies within it but is excluded by hand.
    const auto request = buildBatchRequest (plan, plan.settings, map, names, "/tmp/kits", batchMode, 36, 60);
    EXPECT_EQ (request.keys, (std::vector<int> { 36, 40 })) << "70 lies outside the range";
    EXPECT_EQ (request.velocityFloors[40], 90);
    EXPECT_EQ (request.names[36], "Kick");
    EXPECT_EQ (request.destinationFolder, "/tmp/kits");

    const auto otherRequest = buildBatchRequest (plan, plan.settings, otherChannel, names, "/tmp/kits", batchMode, 0, 127);
    EXPECT_EQ (otherRequest.velocityFloors[40], 0) << "floors measured on another channel are dropped";
    // A range with no included key gives an empty list rather than an error, so a caller has to
    // check for it.
    EXPECT_TRUE (buildBatchRequest (plan, plan.settings, map, names, {}, batchMode, 0, 10).keys.empty());

    // Detection is needed only for keys that follow it, and only without a complete map on the channel.
    auto manual = validPlan();
    for (int key = 36; key <= 40; ++key)
        manual.notes[(size_t) key].include = 1;

    // Every key from 36 to 40 is included by hand, so even an empty map is enough.
    EXPECT_FALSE (batchNeedsKeyDetection (manual, InstrumentKeyMap {}, 1, 36, 40));
    // One key more, 41, follows detection, and that alone makes a detection necessary.
    EXPECT_TRUE (batchNeedsKeyDetection (manual, InstrumentKeyMap {}, 1, 36, 41));
    EXPECT_FALSE (batchNeedsKeyDetection (manual, map, 1, 0, 127));
    // The map is complete but was measured on channel 1, so for channel 2 it counts as missing.
    EXPECT_TRUE (batchNeedsKeyDetection (manual, map, 2, 0, 127));
}

TEST (SetupPlanModel, OverridesCopyPasteAndSetGlobal)
{
    auto plan = validPlan();
    // Channel and inclusion are set first, to show that copying leaves them alone.
    plan.notes[40].ownChannel = 5;
    plan.notes[40].include = 1;
    auto source = plan.settings;
    source.velocityLayers = 3;
    source.repetitions = 9;
    // Normalised again because the number of layers changed after the plan was made, and the
    // velocity points have to fit the new count.
    source = tanvo::normaliseMidiSamplingSettings (source);

    giveOwnVelocityAndRoundRobins (plan.notes[40], source);
    EXPECT_TRUE (plan.notes[40].ownVelocity);
    EXPECT_EQ (plan.notes[40].ownRR, 9);
    EXPECT_EQ (plan.notes[40].ownChannel, 5) << "channel and inclusion are not copied";
    EXPECT_EQ (plan.notes[40].include, 1);

    // Returns whether anything was cleared. Key 41 has no overrides, so the result rests on key
    // 40.
    EXPECT_TRUE (clearSelectedOverrides (plan, keys ({ 40, 41 })));
    EXPECT_FALSE (plan.notes[40].ownVelocity);
    EXPECT_EQ (plan.notes[40].ownRR, 0);
    // Clearing leaves the key's channel as it was, as copying did.
    EXPECT_EQ (plan.notes[40].ownChannel, 5);
    EXPECT_FALSE (clearSelectedOverrides (plan, keys ({ 40, 41 }))) << "the second press finds nothing to clear";

    // An audition plays a single layer at exactly the velocity asked for, here 77, whatever layers
    // the plan holds.
    const auto audition = auditionSettings (plan, 40, 77, 250);
    EXPECT_EQ (pointsOf (audition), (std::vector<int> { 77 }));
    EXPECT_EQ (audition.noteLengthMs, 250);
}

//============================================================================== stored setup values
TEST (SetupPlanModel, StoredNotesAndValuesAreReadWithinTheirRanges)
{
    // Text that is not a number reads as 0, which is a valid key, so x selects key 0. Numbers
    // outside 0 to 127 are dropped, not limited.
    EXPECT_EQ (parseStoredNotes ("40, x, 200, -3, 41"), keys ({ 40, 0, 41 }));
    // At most twelve entries are taken, the same limit as for alternating keys; the rest of the
    // list is ignored.
    EXPECT_EQ (parseStoredNotes ("1,2,3,4,5,6,7,8,9,10,11,12,13,14"), parseStoredNotes ("1,2,3,4,5,6,7,8,9,10,11,12"));
    EXPECT_TRUE (parseStoredNotes ("").isZero());

    // Stored render modes are menu ids and are limited to 1 to 3.
    const struct Case { int stored, id; } renderCases[] = { { 0, 1 }, { -4, 1 }, { 2, 2 }, { 7, 3 } };

    for (const auto& c : renderCases)
    {
        juce::PropertySet file;
        file.setValue ("virtualInstrumentRenderMode", c.stored);
        // No session settings are passed here, so what comes back is read from the file. The last
        // argument is the number of velocity layers.
        EXPECT_EQ (readSetupValues (file, nullptr, 5).renderModeId, c.id) << c.stored;
    }

    juce::PropertySet file;
    // The values below are out of order, out of range or incomplete, one problem for each rule. An
    // old or edited file must still open with usable values.
    file.setValue ("virtualInstrumentBatchRangeStart", 60);
    file.setValue ("virtualInstrumentBatchRangeEnd", 40);
    file.setValue ("virtualInstrumentNoteLengthMs", 9999);
    file.setValue ("virtualInstrumentMidiChannel", 40);
    file.setValue ("virtualInstrumentVelocityPoints", "10,20,30");
    file.setValue ("virtualInstrumentVelocityCustom", true);
    file.setValue ("virtualInstrumentBatchFolder", "relative/folder");
    auto values = readSetupValues (file, nullptr, 5);
    EXPECT_EQ (values.batchEnd, 60) << "an end below the start reads as the start";
    EXPECT_EQ (values.noteLengthMs, 5000);
    EXPECT_EQ (values.channel, 16);
    // The file holds no note list, so the selection falls back to key 36.
    EXPECT_EQ (values.selection, keys ({ 36 }));
    EXPECT_FALSE (values.customPoints) << "three stored points do not fill five";
    // The same three points are accepted once the number of layers is three. Whether points count
    // as custom depends on the caller's layer count as well as on the file.
    EXPECT_TRUE (readSetupValues (file, nullptr, 3).customPoints);
    EXPECT_TRUE (values.batchFolder.isEmpty()) << "only an absolute folder is taken";
}

TEST (SetupPlanModel, SessionSettingsAndAValidPlanTakePrecedence)
{
    // Both values differ from the session's below, so each check shows which source was used.
    juce::PropertySet file;
    file.setValue ("virtualInstrumentMidiNotes", "50");
    file.setValue ("virtualInstrumentNoteLengthMs", 300);

    auto session = tanvo::normaliseMidiSamplingSettings ({});
    session.midiNoteCount = 2;
    session.midiNotes = { 60, 62 };
    session.noteLengthMs = 700;
    session.midiChannel = 4;
    // Normalised once more after the fields were set, as settings from a session would be.
    session = tanvo::normaliseMidiSamplingSettings (session);

    // Notes 60 and 62 replace the file's 50, and 700 ms replaces its 300.
    auto fromSession = readSetupValues (file, &session, 5);
    EXPECT_EQ (fromSession.selection, keys ({ 60, 62 }));
    EXPECT_EQ (fromSession.noteLengthMs, 700);
    EXPECT_EQ (fromSession.channel, 4);

    // An invalid plan is made from the values and the matrix size.
    auto made = reconcilePlan (SamplingPlan {}, fromSession, 3, 7);
    EXPECT_TRUE (made.valid);
    // The last two arguments of reconcilePlan are layers and round robins. They fill the new plan,
    // as the values hold neither.
    EXPECT_EQ (made.settings.velocityLayers, 3);
    EXPECT_EQ (made.settings.repetitions, 7);
    EXPECT_EQ (made.settings.midiChannel, 4);
    EXPECT_EQ (made.selection, keys ({ 60, 62 }));
    // With no current key given, the lowest of the selected keys becomes current.
    EXPECT_EQ (made.current, 60);

    // A valid plan wins for selection, current key, channel, timing and range.
    auto stored = validPlan();
    stored.selection = keys ({ 70 });
    stored.current = 70;
    stored.settings.midiChannel = 9;
    stored.settings.noteLengthMs = 120;
    stored.start = 20;
    stored.end = 30;
    // Stored as BATCH to show that the mode is the one part of a valid plan that is not restored.
    stored.mode = batchMode;
    // The values are passed by reference and changed: after this call fromSession holds what the
    // stored plan says, and the checks below read it there. A caller must fill its controls from
    // the values after this call, not before.
    const auto kept = reconcilePlan (stored, fromSession, 3, 7);
    EXPECT_EQ (fromSession.selection, keys ({ 70 }));
    EXPECT_EQ (fromSession.channel, 9);
    EXPECT_EQ (fromSession.noteLengthMs, 120);
    EXPECT_EQ (fromSession.batchStart, 20);
    EXPECT_EQ (kept.mode, singleMode) << "the mode list always opens on SINGLE";
}

TEST (SetupPlanModel, WrittenValuesReadBack)
{
    // Each field is given a value unlike its default, so a value lost on the way out or back would
    // show.
    auto settings = tanvo::normaliseMidiSamplingSettings ({});
    settings.midiNoteCount = 3;
    settings.midiNotes = { 40, 44, 47 };
    settings.velocityLayers = 3;
    settings.customVelocityMap = true;
    settings.velocityPoints = { 12, 50, 99 };
    settings.noteLengthMs = 250;
    settings.renderMode = 2;
    settings = tanvo::normaliseMidiSamplingSettings (settings);

    juce::PropertySet file;
    // The empty last argument stands for no chosen instrument. In that case its key is left out,
    // not written empty.
    writeSetupValues (file, settings, alternateMode, 30, 90, "/tmp/kits", {});
    EXPECT_EQ (file.getValue ("virtualInstrumentMidiNotes"), "40,44,47");
    EXPECT_EQ (file.getValue ("virtualInstrumentVelocityPoints"), "12,50,99");
    // The mode is stored as its menu id.
    EXPECT_EQ (file.getIntValue ("virtualInstrumentBatchMode"), 2);
    EXPECT_FALSE (file.containsKey ("virtualInstrumentSelectedPlugin")) << "no listed instrument, no key";

    // Three layers are passed to match the three stored points; with another count they would not
    // be taken as custom.
    const auto values = readSetupValues (file, nullptr, 3);
    EXPECT_EQ (values.selection, keys ({ 40, 44, 47 }));
    EXPECT_TRUE (values.customPoints);
    EXPECT_EQ (values.points[1], 50);
    EXPECT_EQ (values.noteLengthMs, 250);
    // Mode 2 went in through the settings and comes back as menu id 3.
    EXPECT_EQ (values.renderModeId, 3);
    EXPECT_EQ (values.batchStart, 30);
    EXPECT_EQ (values.batchEnd, 90);
    EXPECT_EQ (values.batchFolder, "/tmp/kits");
}

//============================================================================== inspector and summary
TEST (SetupInspector, GlobalSummaryCountsAndAdvises)
{
    // Key 70 is included without detected sound, 38 is excluded although it sounds, and 36 has its
    // own round robins. Each count in the summary lines rests on one of them.
    auto plan = validPlan();
    plan.notes[70].include = 1;
    plan.notes[38].include = -1;
    plan.notes[36].ownRR = 2;

    // The fourth value says whether the selected keys are being edited; false gives the global
    // view, so an empty selection is fine. The fifth says whether there is something to paste.
    const auto neverAnalysed = computeInspector ({ plan, InstrumentKeyMap {}, {}, false, false });
    EXPECT_EQ (neverAnalysed.adviceLine, "RUN DETECT KEYS OR INCLUDE NOTES MANUALLY") << "even with keys included by hand";
    EXPECT_EQ (neverAnalysed.title, "GLOBAL  /  DEFAULTS");

    const auto map = detectedKeys ({ { 36, 20 }, { 38, 30 } });
    const auto view = computeInspector ({ plan, map, {}, false, false });
    // Included are 36, which was detected, and 70, set by hand. Key 38 counts as detected and as
    // excluded.
    EXPECT_EQ (view.summary[0], "2 INCLUDED  /  2 DETECTED  /  1 MANUAL  /  1 EXCLUDED");
    EXPECT_EQ (view.summary[1], juce::String (juce::CharPointer_UTF8 ("RANGE C2\xe2\x80\x93" "A#4  /  1 CUSTOM KEYS  /  CH 1")));
    // Each key counts layers times round robins: key 36 has 5 x 2 = 10 and key 70 has 5 x 5 = 25,
    // together 35. The VV and RR figures beside it remain the global ones.
    EXPECT_EQ (view.summary[2], juce::String (juce::CharPointer_UTF8 ("35 PLANNED TRIGGERS  /  VV 5 \xc3\x97 RR 5  /  AUTO OFFLINE")));
    // This is key 70. The advice counts included keys that were tested and gave no sound, so it
    // needs a finished detection.
    EXPECT_EQ (view.adviceLine, "1 INCLUDED KEYS HAVE NO DETECTED AUDIO");
    EXPECT_EQ (view.gridLine, juce::String (juce::CharPointer_UTF8 ("VV: 1 \xc2\xb7 32 \xc2\xb7 64 \xc2\xb7 96 \xc2\xb7 127")));
}

TEST (SetupInspector, SelectedKeysAndTheirMixedState)
{
    auto plan = validPlan();
    // Key 60 has an inclusion, 61 its own round robins and 62 neither, which lets one plan serve
    // the three views below.
    plan.notes[60].include = 1;
    plan.notes[61].ownRR = 3;
    const auto map = detectedKeys ({ { 62, 40 } });

    const auto manual = computeInspector ({ plan, map, keys ({ 60 }), true, false });
    // Key 60 is C4 in the names used here, so key 36 is C2.
    EXPECT_EQ (manual.title, "C4 / 60");
    EXPECT_EQ (manual.summary[0], "MANUALLY INCLUDED  /  GLOBAL VV / RR");
    EXPECT_EQ (manual.summary[1], "NO AUDIO DETECTED");
    EXPECT_EQ (manual.adviceLine, "MANUALLY INCLUDED WITHOUT DETECTED AUDIO");
    EXPECT_TRUE (manual.copyEnabled);

    // The same view with something to paste, which enables pasting; the text of line two now
    // includes the floor of 40.
    const auto detected = computeInspector ({ plan, map, keys ({ 62 }), true, true });
    EXPECT_EQ (detected.summary[0], "INCLUDED BY DETECT  /  GLOBAL VV / RR");
    EXPECT_EQ (detected.summary[1], "AUDIO DETECTED  /  MIN AUDIBLE VEL 40");
    EXPECT_EQ (detected.adviceLine, "USING GLOBAL DEFAULTS");
    EXPECT_TRUE (detected.pasteEnabled);

    // Keys 60 and 61 differ in their round robins alone, 5 against 3, yet the velocity side is
    // shown as mixed too: one difference marks both. The plus and minus buttons go off because
    // there is no common value to step from, and copying because there is no single source.
    const auto mixed = computeInspector ({ plan, map, keys ({ 60, 61 }), true, false });
    EXPECT_TRUE (mixed.selectionMixed);
    EXPECT_EQ (mixed.pointsText, "--");
    EXPECT_EQ (mixed.roundRobinsText, "--");
    EXPECT_EQ (mixed.gridLine, "VV: MIXED");
    EXPECT_TRUE (mixed.summary[2].contains ("VV/RR MIXED"));
    EXPECT_FALSE (mixed.velocityPlusEnabled || mixed.velocityMinusEnabled || mixed.roundRobinPlusEnabled);
    EXPECT_FALSE (mixed.copyEnabled);
    EXPECT_EQ (mixed.title, "2 NOTES");
}

// Detection's verdict on a key (INCLUDED or EXCLUDED BY DETECT, AUDIO or NO AUDIO DETECTED) needs
// detection to have tested that key on the channel it is sampled on: before, the inspector says so.
TEST (SetupInspector, AKeyDetectionHasNotTestedGetsNoVerdict)
{
    // A detection in progress: key 36 has been found to sound, key 60 has not been reached. The
    // map holds results, but none for the key under test.
    auto running = detectedKeys ({ { 36, 1 } });
    running.complete = false;
    running.running = true;
    running.noteState[60] = InstrumentKeyMap::untested;

    const struct Case
    {
        const char* what;
        InstrumentKeyMap keyMap;
        // The channel the plan samples on. It is 1 throughout, and the case on another channel
        // changes the map instead.
        int channel;
        int include;
        const char* state;
        const char* audio;
        const char* advice;
    } cases[] = {
        { "never analysed", {}, 1, 0, "NOT INCLUDED", "KEY MAP NOT ANALYSED", "RUN DETECT KEYS OR INCLUDE NOTES MANUALLY" },
        { "never analysed, included by hand", {}, 1, 1, "MANUALLY INCLUDED", "KEY MAP NOT ANALYSED", "USING GLOBAL DEFAULTS" },
        { "never analysed, excluded by hand", {}, 1, -1, "EXCLUDED", "KEY MAP NOT ANALYSED", "EXCLUDED FROM SAMPLING" },
        { "detection still to reach the key", running, 1, 0, "NOT INCLUDED", "KEY MAP NOT ANALYSED",
          "RUN DETECT KEYS OR INCLUDE NOTES MANUALLY" },
        { "analysed on another channel", detectedKeys ({ { 36, 1 } }, 2), 1, 0, "NOT INCLUDED", "KEY MAP NOT ANALYSED",
          "RUN DETECT KEYS OR INCLUDE NOTES MANUALLY" },
        { "tested and silent", detectedKeys ({ { 36, 1 } }), 1, 0, "EXCLUDED BY DETECT", "NO AUDIO DETECTED", "EXCLUDED FROM SAMPLING" },
        { "tested, silent, included by hand", detectedKeys ({ { 36, 1 } }), 1, 1, "MANUALLY INCLUDED", "NO AUDIO DETECTED",
          "MANUALLY INCLUDED WITHOUT DETECTED AUDIO" },
    };

    // Key 60 is inspected in every case. Its velocity and round robins stay global, which is why
    // the first line ends the same way each time.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plan = validPlan();
        plan.settings.midiChannel = c.channel;
        plan.notes[60].include = c.include;

        const auto view = computeInspector ({ plan, c.keyMap, keys ({ 60 }), true, false });
        EXPECT_EQ (view.summary[0], juce::String (c.state) + "  /  GLOBAL VV / RR");
        EXPECT_EQ (view.summary[1], c.audio);
        EXPECT_EQ (view.adviceLine, c.advice);
    }

    // Several keys included by hand before any detection are not said to lack audio either.
    auto plan = validPlan();
    plan.notes[60].include = plan.notes[62].include = 1;
    EXPECT_EQ (computeInspector ({ plan, InstrumentKeyMap {}, keys ({ 60, 62 }), true, false }).adviceLine, "SELECTION USES GLOBAL DEFAULTS");
    // The same two keys after a finished detection that heard nothing: now each has been tested,
    // so the lack of sound can be stated.
    EXPECT_EQ (computeInspector ({ plan, detectedKeys ({}), keys ({ 60, 62 }), true, false }).adviceLine,
               "2 INCLUDED KEYS HAVE NO DETECTED AUDIO");
}

TEST (SetupInspector, AlternateKeepsGlobalAndRaisesTheRoundRobins)
{
    auto plan = validPlan();
    plan.mode = alternateMode;
    plan.settings.repetitions = 2;
    // Both the plan and this flag are passed by reference and changed by the call.
    bool editSelected = true;
    // Seven keys take turns and the plan has 2 round robins, so they rise to 7. Editing of
    // selected keys is switched off, as this mode works with the global settings.
    applyAlternateRules (plan, editSelected, keys ({ 40, 41, 42, 43, 44, 45, 46 }));
    EXPECT_FALSE (editSelected);
    EXPECT_EQ (plan.settings.repetitions, 7);
}

TEST (SetupInspector, SelectionText)
{
    auto plan = validPlan();
    tanvo::MidiNoteNames names;
    names[36] = "Kick";
    const auto map = detectedKeys ({ { 36, 1 }, { 38, 12 } });

    EXPECT_EQ (selectionText (plan, map, keys ({ 36 }), names), "C2 / 36  /  KICK  /  AUDIO DETECTED") << "a floor of 1 is not shown";
    EXPECT_EQ (selectionText (plan, map, keys ({ 38 }), names), "D2 / 38  /  AUDIO DETECTED  /  MIN AUDIBLE VEL 12");
    // The first three keys are named and the others counted: 5 - 3 = 2. Names and detection
    // results are shown for a single key only.
    EXPECT_EQ (selectionText (plan, map, keys ({ 36, 37, 38, 39, 40 }), names),
               "C2 / 36 + C#2 / 37 + D2 / 38 + 2 MORE  /  5 SELECTED");
}

//============================================================================== status line
TEST (SetupStatus, PriorityOfTheTickTexts)
{
    // Four key maps and a few instrument states, combined in the table below. The order of
    // precedence that the table fixes is: a running detection, a message of the user's action, a
    // scan, an earlier result, then the texts of a finished or failed map, with the loaded
    // instrument last.
    InstrumentKeyMap idle, running, failed, complete;
    running.running = true;
    running.progress = 12;
    running.currentNote = 60;
    failed.message = "Key detection failed inside the instrument";
    complete.complete = true;
    complete.audibleCount = 6;

    VirtualInstrumentStatus loaded, scanning, testNote;
    loaded.instrumentLoaded = true;
    loaded.instrumentName = "Tanvo Test Sine";
    scanning.scanning = true;
    auto scanningFile = scanning;
    // The surrounding spaces are intended: the expected text has none, so the file name must be
    // trimmed as well as put in capitals.
    scanningFile.hostStatus = " New Kit.vst3 ";
    // Copied from the loaded state, so the test note has to win over the text for a loaded
    // instrument.
    testNote = loaded;
    testNote.testNoteActive = true;
    testNote.velocity = 99;

    using Tone = StatusTone;
    constexpr auto none = HeldMessage::none, action = HeldMessage::action, result = HeldMessage::result;
    const struct Case
    {
        const char* what;
        // The table refers to the maps and states above instead of copying them, so they have to
        // be declared before it and stay alive as long as it is used.
        const InstrumentKeyMap& map;
        const VirtualInstrumentStatus& status;
        bool error;
        HeldMessage held;
        // A null text means that no new text is chosen and the line keeps what it shows. The tone
        // is not looked at in those cases.
        const char* text; // nullptr: the line stays
        Tone tone;
    } cases[] = {
        { "detection", running, loaded, false, action, "DETECTING KEYS  C4 / 60  /  12 / 128  /  MONITOR MUTED", Tone::normal },
        { "failed detection", failed, loaded, false, none, "KEY DETECTION FAILED INSIDE THE INSTRUMENT", Tone::error },
        { "complete map", complete, loaded, false, none, "KEY DETECTION COMPLETE  /  6 NOTES PRODUCE AUDIO  /  VELOCITY FLOORS READY", Tone::normal },
        { "scan", idle, scanning, true, none, "SCANNING  INSTALLED VST3 INSTRUMENTS", Tone::scanning },
        // A scan started after a key detection shows while it runs, over the map's texts.
        { "scan over a complete map", complete, scanning, false, none, "SCANNING  INSTALLED VST3 INSTRUMENTS", Tone::scanning },
        { "scan over a failed map", failed, scanning, true, none, "SCANNING  INSTALLED VST3 INSTRUMENTS", Tone::scanning },
        { "scan naming its file", idle, scanningFile, false, none, "SCANNING  NEW KIT.VST3", Tone::scanning },
        // A message of the user's action keeps its hold while a scan runs; an earlier result does not.
        { "refusal during a scan", complete, scanning, true, action, nullptr, Tone::normal },
        { "message during a scan", idle, scanning, false, action, nullptr, Tone::normal },
        { "scan over an earlier result", complete, scanning, false, result, "SCANNING  INSTALLED VST3 INSTRUMENTS", Tone::scanning },
        { "test note", idle, testNote, false, none, "TEST NOTE  99", Tone::normal },
        { "an error stays", idle, loaded, true, none, nullptr, Tone::normal },
        { "loaded", idle, loaded, false, none, "TANVO TEST SINE  /  2 OUTPUTS ROUTED", Tone::normal },
        // A refusal the user just caused outlives a completed key map and a failed one.
        { "fresh refusal over a complete map", complete, loaded, true, action, nullptr, Tone::normal },
        { "fresh message over a failed map", failed, loaded, false, action, nullptr, Tone::normal },
        { "fresh message over the loaded text", idle, loaded, false, action, nullptr, Tone::normal },
        // A scan's result outlives them too, until the user acts.
        { "result over a complete map", complete, loaded, false, result, nullptr, Tone::normal },
        { "result over the loaded text", idle, loaded, false, result, nullptr, Tone::normal },
    };

    for (const auto& c : cases)
    {
        // The 2 is the number of routed outputs that appears in the loaded text. The two fixed
        // false values are the same for every case, so what they control is not covered here.
        const auto chosen = chooseSetupStatus ({ c.map, c.status, false, c.error, false, 2, c.held });

        if (c.text == nullptr)
        {
            EXPECT_FALSE (chosen.has_value()) << c.what << ": " << (chosen ? chosen->text : juce::String());
            // Leaves before the checks below, which need a chosen text.
            continue;
        }

        // An ASSERT, because the next lines read the value and there would be nothing to read.
        ASSERT_TRUE (chosen.has_value()) << c.what;
        EXPECT_EQ (chosen->text, juce::String (c.text)) << c.what;
        EXPECT_EQ (chosen->tone, c.tone) << c.what;
    }
}

// A message of the user's action outranks the resting texts for a few seconds; a result the
// user waited for, until the user does something else; a text of the timer's ends either.
TEST (SetupStatus, HowLongTheLinesOwnMessageOutranksTheRestingTexts)
{
    // Things that can happen to the line, replayed in order onto a fresh hold. Their names match
    // the calls made in the switch below.
    enum Step
    {
        action,
        result,
        tick,
        userActs
    };

    constexpr auto none = HeldMessage::none, held = HeldMessage::action, heldResult = HeldMessage::result;
    const struct Case
    {
        const char* what;
        std::vector<Step> steps; // all at time 0
        // Time since the steps, as they all take place at 0. The hold of an action ends exactly at
        // actionMessageHoldMs: one millisecond earlier it still counts, at the limit it does not.
        double askedAtMs;
        HeldMessage expected;
    } cases[] = {
        { "nothing yet", {}, 0.0, none },
        { "an action message just set", { action }, actionMessageHoldMs - 1.0, held },
        { "an action message a while ago", { action }, actionMessageHoldMs, none },
        { "an action message the user has moved on from", { action, userActs }, 1.0, held },
        { "a result long after", { result }, 1.0e9, heldResult },
        { "a result the user has moved on from", { result, userActs }, 1.0, none },
        { "a result replaced by a tick's text", { result, tick }, 1.0, none },
        { "an action message replaced by a tick's text", { action, tick }, 1.0, none },
        { "a result replaced by an action message", { result, action }, 1.0, held },
        { "a result replaced by an action message, a while ago", { result, action }, actionMessageHoldMs, none },
        { "an action message replaced by a result", { action, result }, 1.0, heldResult },
        { "an action message replaced by a result, a while ago", { action, result }, actionMessageHoldMs, heldResult },
    };

    for (const auto& c : cases)
    {
        // A new hold for each case, so that nothing carries over from the one before.
        StatusMessageHold hold;

        for (const auto step : c.steps)
        {
            switch (step)
            {
                // The only step that passes a time, since an action's message is the only one that
                // runs out by the clock. A result waits for the user, and the user's next act ends
                // a result but leaves an action's message alone.
                case action: hold.actionMessage (0.0); break;
                case result: hold.resultMessage(); break;
                case tick: hold.tickText(); break;
                case userActs: hold.userActed(); break;
            }
        }

        // The later message decides alone. An action followed by a result no longer expires, and a
        // result followed by an action expires like any other action.
        EXPECT_EQ (hold.held (c.askedAtMs), c.expected) << c.what;
    }
}

//============================================================================== output meters
TEST (SetupOutputMeters, LevelsFallAndHoldsWait)
{
    OutputMeters meters;
    // The input is a linear gain: 1.0 is 0 dB. A rise is shown at once, on the level and on the
    // hold.
    meters.update (0, 1.0f, true);
    EXPECT_FLOAT_EQ (meters.levels[0], 0.0f);
    EXPECT_FLOAT_EQ (meters.holds[0], 0.0f);

    // Silence takes the level 0.24 of the remaining way to -60 on each tick, from 0 to -14.4 on
    // the first, while the hold stays. This is also the first silent tick that the hold counts.
    meters.update (0, 0.0f, true);
    EXPECT_NEAR (meters.levels[0], -14.4f, 1.0e-4f) << "0.24 of the way down to -60";
    EXPECT_FLOAT_EQ (meters.holds[0], 0.0f);

    // Each tick says whether the meter changed: the level falls, then rests; the hold's fall is
    // a change too, though the level no longer moves.
    std::vector<bool> changed;

    // With the silent tick above, index 34 is the 36th and index 35 the 37th. The hold therefore
    // waits out 36 silent ticks and falls on the next. By then the level must have come to rest,
    // or index 34 would still report a change.
    for (int tick = 0; tick < 36; ++tick)
        changed.push_back (meters.update (0, 0.0f, true));

    EXPECT_FLOAT_EQ (meters.holds[0], -60.0f) << "the hold drops after its 36 ticks";
    EXPECT_TRUE (changed.front());
    EXPECT_FALSE (changed[34]) << "the level rests";
    EXPECT_TRUE (changed.back()) << "the hold fell";
    // Nothing is left to move, so a caller that repaints on true can stay idle.
    EXPECT_FALSE (meters.update (0, 0.0f, true)) << "at rest";

    // A slot that becomes available shows its meter, though no level moves.
    EXPECT_FALSE (meters.update (3, 0.0f, false));
    EXPECT_TRUE (meters.update (3, 0.0f, true)) << "the slot came";
    EXPECT_FALSE (meters.update (3, 0.0f, true));
    EXPECT_TRUE (meters.update (3, 0.0f, false)) << "the slot went";

    meters.update (1, 4.0f, false);
    // The gain of 4 is ignored while the slot is unavailable, and the level stays at the bottom of
    // the scale.
    EXPECT_FLOAT_EQ (meters.levels[1], -60.0f) << "an unavailable slot shows nothing";
    meters.update (2, 4.0f, true);
    // A gain of 4 is about 12.04 dB, which is limited to 12, the top of the scale.
    EXPECT_FLOAT_EQ (meters.levels[2], 12.0f);

    // The text changes to -inf at -59.5 itself, half a decibel above the bottom, so a hold that is
    // close to rest does not show a number.
    EXPECT_EQ (OutputMeters::formatHold (-59.5f), "-inf");
    EXPECT_EQ (OutputMeters::formatHold (-59.4f), "-59.4 dB");
}
