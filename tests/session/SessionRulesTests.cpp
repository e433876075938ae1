/*
 * Pins down the small rules a session relies on, for slots, matrix sizes, cells, clamp ranges,
 * sample settings, medians, noise floors and XML lookup. Each test calls the rule with values at
 * and just past its limits and compares exact results, from a table where there are many cases.
 * The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "project/XmlChildren.h"
#include "session/CellTable.h"
#include "session/Median.h"
#include "session/NoiseFloorGain.h"
#include "session/SampleRecord.h"

#include <cmath>
#include <limits>
#include <vector>

TEST (SessionRules, SlotAndMatrixSizeLimits)
{
    struct Case { int value; bool isSlot; int slot; int columns; int rows; };
    // Slots run from 0 to 9 and sizes from 1 to 12, so the two limits differ: 10 is a valid size
    // but clamps to slot 9, and 0 is a valid slot but becomes one column.
    const Case cases[] = {
        { -1, false, 0, 1, 1 }, { 0, true, 0, 1, 1 }, { 9, true, 9, 9, 9 },
        { 10, false, 9, 10, 10 }, { 12, false, 9, 12, 12 }, { 13, false, 9, 12, 12 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (tanvo::isSlotIndex (c.value), c.isSlot) << c.value;
        EXPECT_EQ (tanvo::clampSlot (c.value), c.slot) << c.value;
        EXPECT_EQ (tanvo::clampColumnCount (c.value), c.columns) << c.value;
        EXPECT_EQ (tanvo::clampRowCount (c.value), c.rows) << c.value;
    }
}

TEST (SessionRules, CellLookupRefusesCellsOutsideTheTableAndStaleIndices)
{
    tanvo::CellTable table;
    table[tanvo::cellIndex (2, 3)] = 4;
    table[tanvo::cellIndex (11, 11)] = 0;
    table[tanvo::cellIndex (0, 1)] = 7;   // a sample the library no longer holds

    // The third argument is the number of samples held. Index 4 passes with 5 samples and is
    // refused with 4. Index 0 is a real sample, which is why an empty cell has to read as -1.
    EXPECT_EQ (table.sampleIndexAt (2, 3, 5), 4);
    EXPECT_EQ (table.sampleIndexAt (11, 11, 5), 0);
    EXPECT_EQ (table.sampleIndexAt (0, 1, 5), -1);
    EXPECT_EQ (table.sampleIndexAt (2, 3, 4), -1);
    EXPECT_EQ (table.sampleIndexAt (1, 1, 5), -1) << "empty cell";

    // cellIndex (12, 0) would be cell (0, 1): the lookup must not wrap into the next row.
    for (const auto& [column, row] : { std::pair { 12, 0 }, { -1, 3 }, { 2, 12 }, { 2, -1 } })
        EXPECT_EQ (table.sampleIndexAt (column, row, 100), -1) << column << "," << row;
}

TEST (SessionRules, ClampRangeLimitedToTheMatrix)
{
    struct Case { tanvo::ClampRange in; int columns, rows; tanvo::ClampRange out; };
    // Ends are exclusive, and the first pair is bounded by the columns, the second by the rows.
    // With 3 columns and 2 rows, 4 to 9 becomes 2 to 3 and 0 to 9 becomes 0 to 2, so a range
    // always keeps at least one cell.
    const Case cases[] = {
        { { 0, 5, 0, 5 }, 5, 5, { 0, 5, 0, 5 } },
        { { 1, 3, 2, 4 }, 5, 5, { 1, 3, 2, 4 } },
        { { 4, 9, 0, 9 }, 3, 2, { 2, 3, 0, 2 } },     // starts past the matrix move onto its last cell
        { { -3, 0, -1, -5 }, 4, 4, { 0, 1, 0, 1 } },  // an end at or before its start is one past it
        { { 2, 2, 3, 1 }, 6, 6, { 2, 3, 3, 4 } },
        { { 0, 12, 0, 12 }, 12, 12, { 0, 12, 0, 12 } },
    };

    for (const auto& c : cases)
    {
        const auto r = c.in.limitedTo (c.columns, c.rows);
        EXPECT_EQ (r.velocityStart, c.out.velocityStart);
        EXPECT_EQ (r.velocityEnd, c.out.velocityEnd);
        EXPECT_EQ (r.roundRobinStart, c.out.roundRobinStart);
        EXPECT_EQ (r.roundRobinEnd, c.out.roundRobinEnd);
    }
}

TEST (SessionRules, LevelSlotPrefersTheLeadThenTheFirstSlotWithChannels)
{
    tanvo::SampleRecord record;
    EXPECT_EQ (record.levelSlot (0), -1);

    record.slotChannelCounts[3] = 1;
    record.slotChannelCounts[6] = 2;
    EXPECT_EQ (record.levelSlot (6), 6);
    EXPECT_EQ (record.levelSlot (0), 3);
    EXPECT_EQ (record.levelSlot (42), 3) << "out of range counts as slot 9, which has no channels";

    // With a channel in slot 9 the same request now stays there, which shows that 42 is clamped
    // first and only then falls back.
    record.slotChannelCounts[9] = 1;
    EXPECT_EQ (record.levelSlot (42), 9);

    // The channel layout of a sample uses the same rule for its lead.
    record.sourceLeadSlot = 0;
    record.slotChannelStarts[3] = 0;
    EXPECT_EQ (record.channelLayout().leadSlot, 3);
}

TEST (SessionRules, RequestedSettingsRoundTripWithTheSessionsNoiseFloor)
{
    tanvo::ProcessingSettings built;
    built.startOffsetMs = -12;
    built.autoEndThresholdDb = 9;
    built.autoEndPadMs = 250;
    built.manualNoiseFloorEnabled = true;
    built.manualNoiseFloorDb = -70.0f;

    // Neighbouring slots get different values, for example { false, 103, 23, 0 } for slot 3, so
    // that a mixed-up slot shows.
    for (int s = 0; s < tanvo::maxSlots; ++s)
        built.slots[(size_t) s] = { s % 2 == 0, 100 + s, 20 + s, s % 3 };

    tanvo::SampleRecord record;
    record.setRequestedSettings (built);
    // These two fields follow slot 0, whose fade is 20 + 0 and whose curve is 0 % 3.
    EXPECT_EQ (record.requestedFadeOutMs, 20);
    EXPECT_EQ (record.requestedFadeCurve, 0);

    // Differs from the built settings in both floor fields, so the result shows which of the two
    // they came from.
    tanvo::ProcessingSettings session;
    session.manualNoiseFloorEnabled = false;
    session.manualNoiseFloorDb = -55.0f;
    const auto back = record.requestedSettings (session);

    EXPECT_EQ (back.startOffsetMs, -12);
    EXPECT_EQ (back.autoEndThresholdDb, 9);
    EXPECT_EQ (back.autoEndPadMs, 250);
    EXPECT_FALSE (back.manualNoiseFloorEnabled) << "the floor is the session's, not the sample's";
    EXPECT_EQ (back.manualNoiseFloorDb, -55.0f);

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        EXPECT_EQ (back.slots[s].manual, built.slots[s].manual);
        EXPECT_EQ (back.slots[s].endMs, built.slots[s].endMs);
        EXPECT_EQ (back.slots[s].fadeMs, built.slots[s].fadeMs);
        EXPECT_EQ (back.slots[s].curve, built.slots[s].curve);
    }
}

TEST (SessionRules, MedianAndNoiseFloorLimits)
{
    // The values are unsorted on purpose: 3 is the middle of -1, 3, 5, while the element in the
    // middle is -1. An even count averages the middle two, (2 + 3) / 2, and an empty range returns
    // the fallback.
    std::vector<float> odd { 5.0f, -1.0f, 3.0f }, even { 4.0f, 1.0f, 3.0f, 2.0f }, none;
    EXPECT_EQ (tanvo::sortedMedian (odd.begin(), odd.end()), 3.0f);
    EXPECT_EQ (tanvo::sortedMedian (even.begin(), even.end()), 2.5f);
    EXPECT_EQ (tanvo::sortedMedian (none.begin(), none.end(), -24.0f), -24.0f);

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (tanvo::limitManualFloorDb (-120.0f), -96.0f);
    EXPECT_EQ (tanvo::limitManualFloorDb (-5.0f), -10.0f);
    EXPECT_EQ (tanvo::limitLearnedFloorDb (-20.0f), -30.0f);
    EXPECT_EQ (tanvo::limitLearnedFloorDb (-50.0f), -50.0f);
    EXPECT_FLOAT_EQ (tanvo::floorGainOf (-40.0f), 0.01f);
    // NaN fails every ordered comparison, so a plain clamp could let it through. It has to end at
    // the smallest gain, 1.0e-6, and not at the lower manual limit of -96 dB, whose gain would be
    // about 1.6e-5.
    EXPECT_EQ (tanvo::floorGainOf (tanvo::limitManualFloorDb (nan)), 1.0e-6f);
    EXPECT_EQ (tanvo::floorGainOf (tanvo::limitLearnedFloorDb (nan)), 1.0e-6f);
    EXPECT_EQ (tanvo::limitFloorGain (nan), 1.0e-6f);
    EXPECT_EQ (tanvo::limitFloorGain (0.0f), 1.0e-6f);
}

TEST (SessionRules, XmlChildrenAreFoundWhateverTheirLetterCase)
{
    const auto xml = juce::parseXML ("<ROOT><sample n='1'/><Other/><SAMPLE n='2'/><Sample n='3'/></ROOT>");
    ASSERT_NE (xml, nullptr);

    juce::StringArray seen;
    // The n attributes number the matches in document order, so the joined text proves both the
    // order and that Other was passed over.
    tanvo::project::forEachChildIgnoringCase (*xml, "SAMPLE", [&] (const juce::XmlElement& child) { seen.add (child.getStringAttribute ("n")); });
    EXPECT_EQ (seen.joinIntoString (","), "1,2,3");

    const auto* other = tanvo::project::findChildIgnoringCase (static_cast<const juce::XmlElement&> (*xml), "OTHER");
    ASSERT_NE (other, nullptr);
    EXPECT_EQ (other->getTagName(), "Other");
    EXPECT_EQ (tanvo::project::findChildIgnoringCase (*xml, "MISSING"), nullptr);
}
