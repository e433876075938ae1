/*
 * Checks how the processor's settings travel through the TANVO_STATE element: written and read
 * back unchanged, limited on reading, filled with defaults where nothing is listed, and applied as
 * a preset over a filled or an empty library. Most tests build a small element with stateWith and
 * pairs, hand it to restoreStateXml or applySettingsPreset, and then compare single fields or a
 * freshly written element. Two sets of settings run through all of it: the requested ones the user
 * edits and the applied ones the samples were made with. Tests that must show nothing was lost or
 * changed start from giveUnusualSettings, so that a value falling back to its default is noticed.
 */
#include <gtest/gtest.h>

#include "SyntheticMatrix.h"

using tanvo::test::fillMatrix;

namespace
{
// Writes the root attributes as they are and at most one SLOT element. With an empty slot array
// there is no SLOTS element at all, so a test that needs a listed slot without caring about its
// values passes a harmless attribute such as a name.
std::unique_ptr<juce::XmlElement> stateWith (const juce::StringPairArray& root, const juce::StringPairArray& slot = {},
                                             int slotIndex = 0)
{
    auto state = std::make_unique<juce::XmlElement> ("TANVO_STATE");
    state->setAttribute ("schemaVersion", 5);

    // The caller's attributes come after the schema version, so a "schemaVersion" among them would
    // replace the 5.
    for (const auto& key : root.getAllKeys())
        state->setAttribute (key, root[key]);

    if (slot.size() > 0)
    {
        auto* element = state->createNewChildElement ("SLOTS")->createNewChildElement ("SLOT");
        element->setAttribute ("index", slotIndex);

        for (const auto& key : slot.getAllKeys())
            element->setAttribute (key, slot[key]);
    }

    return state;
}

// Keys are unique in a StringPairArray and compared without regard to case, so a key listed twice
// keeps only its last value.
juce::StringPairArray pairs (std::initializer_list<std::pair<const char*, const char*>> items)
{
    juce::StringPairArray result;

    for (const auto& item : items)
        result.set (item.first, item.second);

    return result;
}

/** A processor whose settings differ from the defaults almost everywhere. */
void giveUnusualSettings (TanvoAudioProcessor& p)
{
    // The size is set before the record range, because the range 2 to 5 by 1 to 3 has to fit
    // inside the 7 x 4 matrix.
    p.setMatrixSize (7, 4);
    p.setClampRange (2, 5, 1, 3);
    p.setRetriggerMs (140);
    p.uiScalePreset = 2;
    p.previewBpm = 96;
    p.previewDivision = 32;
    p.requestedSettings.startOffsetMs = -12;
    p.requestedSettings.manualNoiseFloorEnabled = true;
    p.requestedSettings.manualNoiseFloorDb = -57.3f;
    p.requestedSettings.autoEndThresholdDb = 11;
    p.requestedSettings.autoEndPadMs = 250;

    // Every value here lies inside the limits used on reading, otherwise the round trip could not
    // reproduce it. The fades also stay shorter than the tails, for example 110 ms against 350 ms
    // in slot 1, since a manual tail cuts a longer fade down to its own end.
    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        auto& tail = p.requestedSettings.slots[(size_t) s];
        tail.manual = s % 2 == 1;
        tail.endMs = 300 + 50 * s;
        tail.fadeMs = 100 + 10 * s;
        tail.curve = s % 3;
        p.slots[(size_t) s].enabled = s != 3;
        p.slots[(size_t) s].solo = s == 1;
        p.slots[(size_t) s].muted = s == 2;
        p.slots[(size_t) s].stereo = s == 4;
        // Slot 4 is the stereo one and sits on input 8, with slot 5 on input 10, so the pair 8 and
        // 9 overlaps no other slot. From slot 6 on there is no input.
        p.slots[(size_t) s].input = s < 6 ? 2 * s : -1;
        p.slots[(size_t) s].outputGainDb = -1.5f * (float) s;
        p.slots[(size_t) s].polarityInverted = s == 5;
        p.setSlotName (s, "Mic " + juce::String (s * 7));
        p.setNoiseFloor (s, { -70.0f + (float) s, s < 5 });
    }

    // The commit makes the requested settings the applied ones, and the edits after it pull the
    // two apart again: the pad is 250 applied and 400 requested, the end of slot 2 is 400 applied
    // and 900 requested. Without these edits a state that mixed up the two sets would go
    // unnoticed.
    p.commitProcessingSettings();
    p.requestedSettings.autoEndPadMs = 400;
    p.requestedSettings.slots[2].endMs = 900;
    p.setLeadSlot (2);

    // The plan is changed on a copy and handed back whole. Note 40 is both current and selected,
    // and lies between the start 12 and the end 90.
    auto plan = p.getSamplingPlan();
    plan.current = 40;
    plan.selection.setBit (40);
    plan.start = 12;
    plan.end = 90;
    p.setSamplingPlan (plan);
}
} // namespace

// The strongest check of the format: whatever the writer puts out must survive a restore and come
// out identical. A setting that is written but not read back shows up here as soon as
// giveUnusualSettings gives it a value other than its default.
TEST (ProcessorState, RestoredStateWritesTheSameElement)
{
    TanvoAudioProcessor original;
    giveUnusualSettings (original);
    const auto written = original.createStateXml();
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getTagName(), juce::String ("TANVO_STATE"));
    EXPECT_EQ (written->getIntAttribute ("schemaVersion"), 5);
    // The position is part of the check: the version is the first attribute and the sampling plan
    // the first child.
    EXPECT_EQ (written->getAttributeName (0), juce::String ("schemaVersion"));
    EXPECT_EQ (written->getChildElement (0)->getTagName(), juce::String ("SAMPLING_PLAN"));

    TanvoAudioProcessor copy;
    ASSERT_TRUE (copy.restoreStateXml (*written));
    const auto again = copy.createStateXml();
    // The false makes the order of attributes count as well. On a failure both documents are
    // printed, the new one first.
    EXPECT_TRUE (again->isEquivalentTo (written.get(), false)) << again->toString() << "\n" << written->toString();
    // Requested and applied settings must come back as two separate sets, so the difference left
    // by giveUnusualSettings is still pending in the copy.
    EXPECT_TRUE (copy.hasPendingProcessingChanges());
    EXPECT_EQ (copy.getSlotName (3), juce::String ("Mic 21"));

    // The plug-in state block carries the same element.
    juce::MemoryBlock block;
    original.getStateInformation (block);
    TanvoAudioProcessor third;
    third.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (third.createStateXml()->isEquivalentTo (written.get(), false));
}

// Each row restores a state holding just the attributes under test into a new processor and reads
// one value back. This pins the limits, the fallbacks for unreadable text and the chain by which
// an absent value is taken from another one.
TEST (ProcessorState, ValuesAreLimitedOnReading)
{
    using Read = std::function<double (TanvoAudioProcessor&)>;
    // All readers return a double, so integers, floats and flags share one table; flags are read
    // as 1 or 0.
    struct Case
    {
        const char* name;
        juce::StringPairArray root, slot;
        Read read;
        double expected;
    };

    const Read bpm = [] (TanvoAudioProcessor& p) { return p.previewBpm; };
    const Read division = [] (TanvoAudioProcessor& p) { return p.previewDivision; };
    const Read scale = [] (TanvoAudioProcessor& p) { return p.uiScalePreset; };
    const Read retrigger = [] (TanvoAudioProcessor& p) { return p.retriggerMs.load(); };
    const Read offset = [] (TanvoAudioProcessor& p) { return p.requestedSettings.startOffsetMs; };
    // An applied value without an attribute of its own is taken from the requested attribute. An
    // offset of 99 therefore ends at 20 here, the upper limit, although no applied offset was
    // written.
    const Read appliedOffset = [] (TanvoAudioProcessor& p) { return p.appliedSettings.startOffsetMs; };
    // Text that reads as "nan" gives the default of -60, while infinities are held at the nearest
    // limit, -96 or -10. Limiting alone would not be enough, because comparisons with NaN are
    // false.
    const Read manualDb = [] (TanvoAudioProcessor& p) { return p.requestedSettings.manualNoiseFloorDb; };
    const Read appliedManualDb = [] (TanvoAudioProcessor& p) { return p.appliedSettings.manualNoiseFloorDb; };
    const Read threshold = [] (TanvoAudioProcessor& p) { return p.requestedSettings.autoEndThresholdDb; };
    const Read pad = [] (TanvoAudioProcessor& p) { return p.requestedSettings.autoEndPadMs; };
    const Read appliedPad = [] (TanvoAudioProcessor& p) { return p.appliedSettings.autoEndPadMs; };
    const Read matrixColumns = [] (TanvoAudioProcessor& p) { return p.columns.load(); };
    const Read matrixRows = [] (TanvoAudioProcessor& p) { return p.rows.load(); };
    // An end may equal the matrix size, since it lies one past the last column: with 4 columns an
    // end of 9 is read as 4.
    const Read rangeEnd = [] (TanvoAudioProcessor& p) { return p.getClampRange().velocityEnd; };
    const Read rootFade = [] (TanvoAudioProcessor& p) { return p.sampleFadeOutMs; };
    // The fade comes from the slot, or from the root attribute when the slot has none. A manual
    // tail also bounds it: 900 ms with a tail end of 500 becomes 500, but the same numbers with an
    // automatic tail leave 900.
    const Read slotFade = [] (TanvoAudioProcessor& p) { return p.requestedSettings.slots[0].fadeMs; };
    const Read appliedSlotFade = [] (TanvoAudioProcessor& p) { return p.appliedSettings.slots[0].fadeMs; };
    // An unknown curve number falls back to 0 rather than to the nearest valid one, so 7 gives 0
    // and not 2.
    const Read slotCurve = [] (TanvoAudioProcessor& p) { return p.requestedSettings.slots[0].curve; };
    const Read tailEnd = [] (TanvoAudioProcessor& p) { return p.requestedSettings.slots[0].endMs; };
    // The highest input index is 31. A stereo slot needs the next channel too, so 31 becomes 30
    // there, while a mono slot asking for 40 gets 31. Negative numbers are kept as written, as -7
    // shows.
    const Read input = [] (TanvoAudioProcessor& p) { return p.slots[0].input.load(); };
    const Read outputGain = [] (TanvoAudioProcessor& p) { return p.slots[0].outputGainDb.load(); };
    const Read gain = [] (TanvoAudioProcessor& p) { return p.slots[0].gainDb.load(); };
    const Read floorDb = [] (TanvoAudioProcessor& p) { return p.getNoiseFloor (0).dB; };
    // A floor written without a learned flag counts as learned; an explicit flag of 0 overrules
    // that, and without either the slot is not learned.
    const Read learned = [] (TanvoAudioProcessor& p) { return p.getNoiseFloor (0).learned ? 1.0 : 0.0; };
    const Read appliedThreshold = [] (TanvoAudioProcessor& p) { return p.appliedSettings.autoEndThresholdDb; };
    const Read appliedManual = [] (TanvoAudioProcessor& p) { return p.appliedSettings.manualNoiseFloorEnabled ? 1.0 : 0.0; };
    const Read appliedTailEnd = [] (TanvoAudioProcessor& p) { return p.appliedSettings.slots[0].endMs; };
    const Read appliedCurve = [] (TanvoAudioProcessor& p) { return p.appliedSettings.slots[0].curve; };
    // A start is an index and must stay one below the size: with 3 rows a start of 7 is read as 2.
    const Read rangeStart = [] (TanvoAudioProcessor& p) { return p.getClampRange().roundRobinStart; };

    // The empty braces stand for a root or a slot without attributes. Rows that set only a slot
    // name do so to get a SLOT element into the state, which lets them test what an otherwise bare
    // slot falls back to.
    const Case cases[] = {
        { "bpm low", pairs ({ { "previewBpm", "20" } }), {}, bpm, 40 },
        { "bpm high", pairs ({ { "previewBpm", "400" } }), {}, bpm, 300 },
        { "bpm unparsable", pairs ({ { "previewBpm", "fast" } }), {}, bpm, 40 },
        { "division 8", pairs ({ { "previewDivision", "8" } }), {}, division, 16 },
        { "division 32", pairs ({ { "previewDivision", "32" } }), {}, division, 32 },
        { "scale", pairs ({ { "uiScalePreset", "7" } }), {}, scale, 2 },
        { "retrigger low", pairs ({ { "retriggerMs", "5" } }), {}, retrigger, 20 },
        { "retrigger high", pairs ({ { "retriggerMs", "900" } }), {}, retrigger, 500 },
        { "offset", pairs ({ { "sampleStartOffsetMs", "-80" } }), {}, offset, -50 },
        { "applied offset follows the raw requested one", pairs ({ { "sampleStartOffsetMs", "99" } }), {}, appliedOffset, 20 },
        { "manual floor low", pairs ({ { "manualNoiseFloorDb", "-120" } }), {}, manualDb, -96 },
        { "manual floor high", pairs ({ { "manualNoiseFloorDb", "0" } }), {}, manualDb, -10 },
        { "manual floor not a number", pairs ({ { "manualNoiseFloorDb", "nan" } }), {}, manualDb, -60 },
        { "applied floor follows the requested one", pairs ({ { "manualNoiseFloorDb", "-44" } }), {}, appliedManualDb, -44 },
        { "threshold", pairs ({ { "autoEndThresholdDb", "50" } }), {}, threshold, 36 },
        { "pad", pairs ({ { "autoEndPadMs", "-5" } }), {}, pad, 0 },
        { "applied pad follows the requested one", pairs ({ { "autoEndPadMs", "500" } }), {}, appliedPad, 500 },
        { "columns", pairs ({ { "columns", "30" } }), {}, matrixColumns, 12 },
        { "rows", pairs ({ { "rows", "0" } }), {}, matrixRows, 1 },
        { "record range", pairs ({ { "columns", "4" }, { "clampVelocityEnd", "9" } }), {}, rangeEnd, 4 },
        { "root fade", pairs ({ { "sampleFadeOutMs", "3" } }), {}, rootFade, 10 },
        { "slot fade from the root", pairs ({ { "sampleFadeOutMs", "3" } }), pairs ({ { "name", "A" } }), slotFade, 10 },
        { "slot fade within a manual tail", {}, pairs ({ { "fadeOutMs", "900" }, { "tailManual", "1" }, { "tailEndMs", "500" } }), slotFade, 500 },
        { "slot fade of an automatic tail", {}, pairs ({ { "fadeOutMs", "900" }, { "tailEndMs", "500" } }), slotFade, 900 },
        { "applied fade within its manual tail", {}, pairs ({ { "fadeOutMs", "900" }, { "appliedTailManual", "1" }, { "appliedTailEndMs", "300" } }), appliedSlotFade, 300 },
        { "fade curve", {}, pairs ({ { "fadeCurve", "7" } }), slotCurve, 0 },
        { "fade curve from the root", pairs ({ { "sampleFadeCurve", "2" } }), pairs ({ { "name", "A" } }), slotCurve, 2 },
        { "tail end", {}, pairs ({ { "tailEndMs", "5" } }), tailEnd, 20 },
        { "stereo input", {}, pairs ({ { "input", "31" }, { "stereo", "1" } }), input, 30 },
        { "mono input", {}, pairs ({ { "input", "40" } }), input, 31 },
        { "negative input", {}, pairs ({ { "input", "-7" } }), input, -7 },
        { "output gain high", {}, pairs ({ { "outputGainDb", "20" } }), outputGain, 6 },
        { "output gain low", {}, pairs ({ { "outputGainDb", "-90" } }), outputGain, -68 },
        { "second gain", {}, pairs ({ { "gainDb", "5" } }), gain, 0 },
        { "noise floor", {}, pairs ({ { "noiseFloorDb", "-20" } }), floorDb, -30 },
        { "floor present means learned", {}, pairs ({ { "noiseFloorDb", "-20" } }), learned, 1 },
        { "learned flag wins", {}, pairs ({ { "noiseFloorDb", "-20" }, { "noiseFloorLearned", "0" } }), learned, 0 },
        { "no floor, not learned", {}, pairs ({ { "name", "A" } }), learned, 0 },
        // The applied values have limits of their own, whatever the requested ones say.
        { "applied offset", pairs ({ { "appliedSampleStartOffsetMs", "-99" } }), {}, appliedOffset, -50 },
        { "applied manual floor", pairs ({ { "appliedManualNoiseFloorDb", "-200" } }), {}, appliedManualDb, -96 },
        { "applied manual flag follows the requested one", pairs ({ { "manualNoiseFloorEnabled", "1" } }), {}, appliedManual, 1 },
        { "applied threshold", pairs ({ { "appliedAutoEndThresholdDb", "99" } }), {}, appliedThreshold, 36 },
        { "applied pad", pairs ({ { "appliedAutoEndPadMs", "-1" } }), {}, appliedPad, 0 },
        { "applied tail end", {}, pairs ({ { "appliedTailEndMs", "9999" } }), appliedTailEnd, 5000 },
        { "applied tail end follows the requested one", {}, pairs ({ { "tailEndMs", "9999" } }), appliedTailEnd, 5000 },
        { "applied fade floor", {}, pairs ({ { "appliedFadeOutMs", "3" } }), appliedSlotFade, 10 },
        { "applied fade curve", {}, pairs ({ { "appliedFadeCurve", "-1" } }), appliedCurve, 0 },
        { "applied fade curve follows the requested one", {}, pairs ({ { "fadeCurve", "1" } }), appliedCurve, 1 },
        { "record range inside the matrix", pairs ({ { "rows", "3" }, { "clampRoundRobinStart", "7" } }), {}, rangeStart, 2 },
        { "noise floor low", {}, pairs ({ { "noiseFloorDb", "-200" } }), floorDb, -96 },
        // An infinite value is limited like any other; only "nan" falls back to the default.
        { "manual floor infinite", pairs ({ { "manualNoiseFloorDb", "inf" } }), {}, manualDb, -10 },
        { "manual floor beyond a double", pairs ({ { "manualNoiseFloorDb", "1e999" } }), {}, manualDb, -10 },
        { "applied manual floor minus infinity", pairs ({ { "appliedManualNoiseFloorDb", "-inf" } }), {}, appliedManualDb, -96 },
        { "output gain infinite", {}, pairs ({ { "outputGainDb", "inf" } }), outputGain, 6 },
        { "output gain minus infinity", {}, pairs ({ { "outputGainDb", "-inf" } }), outputGain, -68 },
        { "output gain not a number", {}, pairs ({ { "outputGainDb", "nan" } }), outputGain, 0 },
        { "noise floor infinite", {}, pairs ({ { "noiseFloorDb", "inf" } }), floorDb, -30 },
        { "noise floor minus infinity", {}, pairs ({ { "noiseFloorDb", "-inf" } }), floorDb, -96 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each row keeps one row's values from leaking into the next.
        TanvoAudioProcessor p;
        ASSERT_TRUE (p.restoreStateXml (*stateWith (c.root, c.slot)));
        // The tolerance covers values that pass through a float on their way to the double.
        EXPECT_NEAR (c.read (p), c.expected, 1.0e-4);
    }
}

// Covers the clean-up of slot names and the rule that a restore resets the slots it does not
// mention, instead of leaving them as they were.
TEST (ProcessorState, SlotNamesAndUnlistedSlots)
{
    TanvoAudioProcessor p;
    // Starting from unusual values is what makes the later checks on defaults meaningful.
    giveUnusualSettings (p);

    struct Case { const char* written; const char* read; };
    // Surrounding spaces are removed, and both the short form "sl5" and an empty name turn into
    // the default name. The number in the name counts from one, so index 4 is SLOT5.
    const Case names[] = { { "  Kick In  ", "Kick In" }, { "sl5", "SLOT5" }, { "", "SLOT5" } };

    for (const auto& c : names)
    {
        SCOPED_TRACE (c.written);
        ASSERT_TRUE (p.restoreStateXml (*stateWith ({}, pairs ({ { "name", c.written } }), 4)));
        EXPECT_EQ (p.getSlotName (4), juce::String (c.read));
    }

    // Only slot 4 was listed: every other slot is back at its defaults.
    EXPECT_EQ (p.slots[0].input.load(), 0);
    // Slot 0 defaults to input 0, whereas slot 1 defaults to no input, so a single default for all
    // slots would be wrong.
    EXPECT_EQ (p.slots[1].input.load(), -1);
    EXPECT_TRUE (p.slots[3].enabled.load());
    EXPECT_FALSE (p.slots[1].solo.load());
    EXPECT_EQ (p.slots[2].outputGainDb.load(), 0.0f);
    EXPECT_FALSE (p.getNoiseFloor (0).learned);
    EXPECT_EQ (p.getNoiseFloor (0).dB, -80.0f);
    EXPECT_EQ (p.getSlotName (0), juce::String ("SLOT1"));
    EXPECT_EQ (p.requestedSettings.slots[1].fadeMs, 150);
    EXPECT_FALSE (p.appliedSettings.slots[1].manual);
    // The state names no lead slot, so the 2 set before gives way to 0.
    EXPECT_EQ (p.leadSlot.load(), 0);
}

// With no version or version 2, the applied attributes are ignored even if present, and the
// requested values count as applied. From version 3 on both sets are read separately, and a number
// above the current 5 is accepted in the same way.
TEST (ProcessorState, OldSchemasTakeTheRequestedSettingsAsApplied)
{
    struct Case { const char* version; bool equal; };
    const Case cases[] = { { nullptr, true }, { "2", true }, { "3", false }, { "9", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version == nullptr ? "missing" : c.version);
        // Requested and applied values differ on purpose, at the root (300 and 100) and in slot 0
        // (700 and 400), so the result tells which attribute was read.
        auto state = stateWith (pairs ({ { "autoEndPadMs", "300" }, { "appliedAutoEndPadMs", "100" } }),
                                pairs ({ { "tailEndMs", "700" }, { "appliedTailEndMs", "400" } }));

        // stateWith has already written version 5, so the case without a version has to take it
        // out again.
        if (c.version == nullptr)
            state->removeAttribute ("schemaVersion");
        else
            state->setAttribute ("schemaVersion", c.version);

        TanvoAudioProcessor p;
        ASSERT_TRUE (p.restoreStateXml (*state));
        // Pending changes exist exactly when the two sets were read apart.
        EXPECT_EQ (p.hasPendingProcessingChanges(), ! c.equal);
        EXPECT_EQ (p.appliedSettings.autoEndPadMs, c.equal ? 300 : 100);
        EXPECT_EQ (p.appliedSettings.slots[0].endMs, c.equal ? 700 : 400);
    }
}

// A refused state must leave no trace, not even of the attributes that would have been readable.
// Both entry points and the binary block are tried, then the full state is compared with the one
// taken before.
TEST (ProcessorState, ForeignStateChangesNothing)
{
    TanvoAudioProcessor p;
    giveUnusualSettings (p);
    const auto before = p.createStateXml();

    // Apart from its tag this is a valid state, and its values differ from the current ones, so a
    // partial read would show in the comparison.
    auto foreign = stateWith (pairs ({ { "previewBpm", "200" }, { "columns", "2" } }), pairs ({ { "name", "X" } }));
    foreign->setTagName ("OTHER_STATE");
    EXPECT_FALSE (p.restoreStateXml (*foreign));
    EXPECT_FALSE (p.applySettingsPreset (*foreign));

    const char garbage[] = "not a state block at all";
    // setStateInformation returns nothing, so only the comparison below can tell that the garbage
    // and the empty block were ignored.
    p.setStateInformation (garbage, (int) sizeof (garbage));
    p.setStateInformation (nullptr, 0);

    EXPECT_TRUE (p.createStateXml()->isEquivalentTo (before.get(), false));

    // The tag is compared without regard to letter case.
    foreign->setTagName ("tanvo_state");
    // The same element is now accepted and its tempo arrives, which shows that the tag alone
    // caused the refusal above.
    EXPECT_TRUE (p.restoreStateXml (*foreign));
    EXPECT_EQ (p.previewBpm, 200);
}

// With samples in the library, a preset may change what is requested but not what describes the
// existing samples: matrix size, record range, cell table, lead slot and applied settings.
// Anything else would make the processor describe takes that were cut with other values.
TEST (ProcessorState, PresetKeepsWhatTheSamplesWereMadeWith)
{
    TanvoAudioProcessor p;
    std::vector<std::vector<float>> levels;

    // Five columns of four takes, 1 dB apart inside a column and 8 dB between columns. Column 0
    // spans -50 to -47 and column 1 starts at -42, so the columns do not overlap.
    for (int c = 0; c < 5; ++c)
        levels.push_back ({ -50.0f + 8.0f * (float) c, -49.0f + 8.0f * (float) c, -48.0f + 8.0f * (float) c, -47.0f + 8.0f * (float) c });

    fillMatrix (p, levels);
    ASSERT_EQ (p.samples.size(), 20u);

    for (auto& tail : p.requestedSettings.slots)
    {
        tail.manual = true;
        tail.endMs = 800;
        tail.fadeMs = 200;
    }

    p.requestedSettings.autoEndPadMs = 90;
    // This fixes 800 ms, 200 ms and a pad of 90 as what the samples were made with; the checks
    // below expect these numbers to remain.
    p.commitProcessingSettings();
    p.setClampRange (1, 4, 0, 3);
    const auto cells = p.cellTable.entries;
    const auto appliedBefore = p.appliedSettings;

    // The preset lists slots 0 and 2 only, and asks for a 3 x 3 matrix and lead slot 2.
    auto preset = stateWith (pairs ({ { "columns", "3" }, { "rows", "3" }, { "leadSlot", "2" }, { "autoEndPadMs", "300" },
                                      { "appliedAutoEndPadMs", "300" } }),
                             pairs ({ { "tailManual", "1" }, { "tailEndMs", "400" }, { "fadeOutMs", "100" },
                                      { "appliedTailEndMs", "400" } }));
    // stateWith writes a single slot, so the second one is added by hand, leaving slot 1 unlisted
    // between them.
    auto* slot2 = preset->getChildByName ("SLOTS")->createNewChildElement ("SLOT");
    slot2->setAttribute ("index", 2);
    slot2->setAttribute ("name", "Snare Top");
    slot2->setAttribute ("input", 1);

    ASSERT_TRUE (p.applySettingsPreset (*preset));

    // The preset asked for 3 x 3 and is still accepted; only the size is passed over.
    EXPECT_EQ (p.columns.load(), 5);
    EXPECT_EQ (p.rows.load(), 4);
    EXPECT_EQ (p.getClampRange().velocityStart, 1);
    EXPECT_EQ (p.getClampRange().roundRobinEnd, 3);
    EXPECT_EQ (p.cellTable.entries, cells);
    EXPECT_EQ (p.samples.size(), 20u);
    EXPECT_EQ (p.leadSlot.load(), 0);

    // The preset's requested values arrive; what the samples were made with stays.
    EXPECT_EQ (p.requestedSettings.slots[0].endMs, 400);
    EXPECT_EQ (p.requestedSettings.slots[0].fadeMs, 100);
    EXPECT_EQ (p.requestedSettings.autoEndPadMs, 300);
    EXPECT_EQ (p.getSlotName (2), juce::String ("Snare Top"));
    // The preset carries an applied pad of 300 of its own, and it must not replace the 90.
    EXPECT_EQ (p.appliedSettings.autoEndPadMs, 90);

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        SCOPED_TRACE (s);
        const auto& tail = p.appliedSettings.slots[(size_t) s];
        const auto& was = appliedBefore.slots[(size_t) s];
        EXPECT_EQ (tail.manual, was.manual);
        EXPECT_EQ (tail.endMs, was.endMs);
        EXPECT_EQ (tail.fadeMs, was.fadeMs);
        EXPECT_EQ (tail.curve, was.curve);
    }

    // The requested pad is now 300 against 90 applied, so the samples need another apply.
    EXPECT_TRUE (p.hasPendingProcessingChanges());

    // The built-in default preset holds nothing but the schema version.
    juce::XmlElement defaults ("TANVO_STATE");
    defaults.setAttribute ("schemaVersion", 5);
    ASSERT_TRUE (p.applySettingsPreset (defaults));
    EXPECT_EQ (p.cellTable.entries, cells);
    // Slot 3 is not listed, so its requested tail returns to the default, automatic and 1000 ms,
    // while its applied tail stays manual at 800.
    EXPECT_EQ (p.requestedSettings.slots[3].endMs, 1000);
    EXPECT_FALSE (p.requestedSettings.slots[3].manual);
    EXPECT_TRUE (p.appliedSettings.slots[3].manual);
    EXPECT_EQ (p.appliedSettings.slots[3].endMs, 800);
    EXPECT_EQ (p.appliedSettings.slots[0].fadeMs, 200);
    EXPECT_EQ (p.getSlotName (2), juce::String ("SLOT3"));
    EXPECT_TRUE (p.hasPendingProcessingChanges());
}

// Laying the cells out again would lose an arrangement that does not follow loudness, so a restore
// may do that only when the matrix changes shape.
TEST (ProcessorState, RestoreOfTheSameMatrixSizeKeepsTheCellTable)
{
    TanvoAudioProcessor p;
    fillMatrix (p, { { -40.0f, -39.0f }, { -30.0f, -29.0f }, { -20.0f, -19.0f } });

    {
        // A matrix whose cells are not in loudness order, as a Punch pass or an opened project
        // leaves it, with recording set to continue into the cells as they are.
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        // The quietest cell and the loudest one trade places, an arrangement that sorting by level
        // would undo. The table is guarded by libraryLock, and the inner block releases it before
        // the processor's own methods are called.
        std::swap (p.cellTable[tanvo::cellIndex (0, 0)], p.cellTable[tanvo::cellIndex (2, 1)]);
    }

    p.preserveAssignments = true;
    const auto cells = p.cellTable.entries;

    auto state = p.createStateXml();
    // One changed setting proves that the state was really read and the table was not kept merely
    // because nothing happened.
    state->setAttribute ("retriggerMs", 150);
    ASSERT_TRUE (p.restoreStateXml (*state));
    EXPECT_EQ (p.cellTable.entries, cells);
    EXPECT_TRUE (p.preserveAssignments.load());
    EXPECT_EQ (p.retriggerMs.load(), 150);

    // Another size lays the cells out again.
    state->setAttribute ("columns", 2);
    state->setAttribute ("rows", 3);
    ASSERT_TRUE (p.restoreStateXml (*state));
    EXPECT_NE (p.cellTable.entries, cells);
    EXPECT_EQ (p.rows.load(), 3);
}

// Without samples there is nothing to protect, so the preset's matrix size, lead slot and applied
// values all arrive.
TEST (ProcessorState, PresetOnAnEmptyLibraryCarriesEverything)
{
    TanvoAudioProcessor p;
    giveUnusualSettings (p);

    // The applied end of 650 differs from the requested 600, so the check below can tell which one
    // was taken.
    auto preset = stateWith (pairs ({ { "columns", "3" }, { "rows", "2" }, { "leadSlot", "0" } }),
                             pairs ({ { "tailEndMs", "600" }, { "appliedTailEndMs", "650" }, { "tailManual", "1" } }));
    ASSERT_TRUE (p.applySettingsPreset (*preset));
    EXPECT_EQ (p.columns.load(), 3);
    EXPECT_EQ (p.rows.load(), 2);
    EXPECT_EQ (p.appliedSettings.slots[0].endMs, 650);
    // Slot 5 is not listed and goes from 550 to the default of 1000, this time in the applied
    // settings too.
    EXPECT_EQ (p.appliedSettings.slots[5].endMs, 1000);
    EXPECT_EQ (p.leadSlot.load(), 0);

    // Refused while a capture is armed, with nothing changed.
    const auto before = p.createStateXml();
    // The flag is set directly, without running a capture. It is cleared again before the
    // comparison, so both states are written under the same conditions.
    p.captureArmed = true;
    EXPECT_FALSE (p.applySettingsPreset (*stateWith (pairs ({ { "previewBpm", "250" } }))));
    p.captureArmed = false;
    EXPECT_TRUE (p.createStateXml()->isEquivalentTo (before.get(), false));
}
