#include <gtest/gtest.h>

#include "editor/infopanel/CellDraftStore.h"

#include <cmath>
#include <limits>
#include <map>

using tanvo::editor::infopanel::CellDraftStore;
using Field = CellDraftStore::TypedField;
using Mode = CellDraftStore::AutoTrimMode;

namespace
{
/** A session of a few recorded cells whose automatic END is 480 ms on every slot. */
struct FakeSession
{
    std::map<int, CellProcessing> cells;
    int automaticEnd = 480;

    CellDraftStore makeStore()
    {
        return CellDraftStore ({ [this] (int column, int row, CellProcessing& out)
                                 {
                                     const auto it = cells.find (CellDraftStore::cellIndexOf (column, row));

                                     if (it == cells.end())
                                         return false;

                                     out = it->second;
                                     return true;
                                 },
                                 [this] (int, int, int) { return automaticEnd; } });
    }
};

FakeSession threeCells()
{
    FakeSession s;
    s.cells[CellDraftStore::cellIndexOf (0, 0)] = {};
    s.cells[CellDraftStore::cellIndexOf (1, 0)] = {};
    s.cells[CellDraftStore::cellIndexOf (2, 1)] = {};
    return s;
}
} // namespace

TEST (CellDraftStore, LoadsOnlyRecordedSelectedCellsAndKeepsStoredDrafts)
{
    auto session = threeCells();
    session.cells[0].startOffsetMs = -8;
    auto store = session.makeStore();

    EXPECT_FALSE (store.load (-1, 0, false));
    EXPECT_FALSE (store.load (3, 3, false));
    EXPECT_FALSE (store.open.valid);

    ASSERT_TRUE (store.load (0, 0, false));
    EXPECT_EQ (store.open.processing.startOffsetMs, -8);
    EXPECT_FALSE (CellDraftStore::isPending (store.open));
    EXPECT_TRUE (store.drafts[0].valid);
    EXPECT_EQ (store.open.edits.editOffset, -5);

    // Edits stay in the open draft; a plain load keeps them, a reload drops them.
    ASSERT_TRUE (store.commitTypedValue (0, 0, Field::fade, 0, "300"));
    EXPECT_TRUE (store.isOpenPending());
    ASSERT_TRUE (store.load (0, 0, false));
    EXPECT_EQ (store.open.processing.slots[0].fadeMs, 300);
    ASSERT_TRUE (store.load (0, 0, true));
    EXPECT_EQ (store.open.processing.slots[0].fadeMs, 150);
    EXPECT_FALSE (store.isOpenPending());
    EXPECT_FALSE (CellDraftStore::isPending (store.drafts[0]));

    // Nothing is stored for a selection outside the cells.
    store.store (-1, -1);
    EXPECT_EQ (std::count_if (store.drafts.begin(), store.drafts.end(), [] (const auto& d) { return d.valid; }), 1);
}

TEST (CellDraftStore, TypedValuesAreClampedAndEndSwitchesToManual)
{
    struct Case
    {
        Field field;
        const char* text;
        int offset, end, fade;
        bool manual, changed;
    };

    const Case cases[] {
        { Field::offset, "100", 20, 1000, 150, false, true },
        { Field::offset, "-80", -50, 1000, 150, false, true },
        { Field::offset, " -12 ", -12, 1000, 150, false, true },
        { Field::end, "10", -5, 20, 150, true, true },
        { Field::end, "9000", -5, 5000, 150, true, true },
        { Field::fade, "5", -5, 1000, 10, false, true },
        { Field::fade, "4800", -5, 1000, 4800, false, true },   // not limited by the END here
        // Decimals with a comma or a point, rounded to whole ms as the Settings fields round.
        { Field::offset, "-3,5", -4, 1000, 150, false, true },
        { Field::offset, "-3.4", -3, 1000, 150, false, true },
        { Field::end, "250,5", -5, 251, 150, true, true },
        { Field::end, "12.5", -5, 20, 150, true, true },
        { Field::fade, "0,5", -5, 1000, 10, false, true },
        { Field::fade, "90.4", -5, 1000, 90, false, true },
        // No plain number: nothing changes.
        { Field::offset, "", -5, 1000, 150, false, false },
        { Field::offset, "-", -5, 1000, 150, false, false },
        { Field::fade, "x7", -5, 1000, 150, false, false },
        { Field::offset, "1.2.3", -5, 1000, 150, false, false },
        { Field::offset, "5-3", -5, 1000, 150, false, false },
        { Field::end, ",", -5, 1000, 150, false, false },
    };

    for (const auto& c : cases)
    {
        auto session = threeCells();
        auto store = session.makeStore();
        ASSERT_TRUE (store.load (1, 0, false));
        EXPECT_EQ (store.commitTypedValue (1, 0, c.field, 2, c.text), c.changed) << c.text;
        const auto& tail = store.open.processing.slots[2];
        EXPECT_EQ (store.open.processing.startOffsetMs, c.offset) << c.text;
        EXPECT_EQ (tail.endMs, c.end) << c.text;
        EXPECT_EQ (tail.fadeMs, c.fade) << c.text;
        EXPECT_EQ (tail.manual, c.manual) << c.text;
        EXPECT_EQ (store.isOpenPending(), c.changed) << c.text;
    }
}

TEST (CellDraftStore, ChangeFlagsCompareWithTheCellAndTheAutomaticEnd)
{
    auto session = threeCells();
    auto store = session.makeStore();
    ASSERT_TRUE (store.load (0, 0, false));

    // MAN at exactly the automatic end is no change.
    ASSERT_TRUE (store.toggleManual (0, 0, 1, session.automaticEnd));
    EXPECT_TRUE (store.open.processing.slots[1].manual);
    EXPECT_EQ (store.open.processing.slots[1].endMs, 480);
    EXPECT_FALSE (store.isOpenPending());

    // Moving the END afterwards makes MAN and END pending, with their values.
    ASSERT_TRUE (store.dragEnd (0, 0, 1, 300));
    EXPECT_TRUE (store.open.edits.updateManual[1]);
    EXPECT_TRUE (store.open.edits.updateEnd[1]);
    EXPECT_EQ (store.open.edits.editEnd[1], 300);
    EXPECT_FALSE (store.open.edits.updateManual[0]);

    // Back to AUTO: nothing of the END counts any more.
    ASSERT_TRUE (store.toggleManual (0, 0, 1, session.automaticEnd));
    EXPECT_FALSE (store.isOpenPending());

    // A curve cycles through the three and back; the cell's value clears the flag.
    for (const auto expected : { 1, 2, 0 })
    {
        ASSERT_TRUE (store.cycleCurve (0, 0, 3));
        EXPECT_EQ (store.open.processing.slots[3].curve, expected);
        EXPECT_EQ (store.open.edits.updateCurve[3], expected != 0);
    }

    // The offset flag follows the value; setting it back to the cell's clears it.
    ASSERT_TRUE (store.dragOffset (0, 0, 7));
    EXPECT_TRUE (store.open.edits.updateOffset);
    EXPECT_EQ (store.open.edits.editOffset, 7);
    ASSERT_TRUE (store.dragOffset (0, 0, -5));
    EXPECT_FALSE (store.isOpenPending());

    // A manual cell END equal to the draft's is no change either.
    session.cells[0].slots[4] = { true, 250, 150, 0 };
    store.reset();
    ASSERT_TRUE (store.load (0, 0, false));
    ASSERT_TRUE (store.commitTypedValue (0, 0, Field::end, 4, "250"));
    EXPECT_FALSE (store.isOpenPending());
}

TEST (CellDraftStore, HandleDragsKeepTheFadeInsideTheEnd)
{
    auto session = threeCells();
    auto store = session.makeStore();
    ASSERT_TRUE (store.load (0, 0, false));

    // END dragged left of the fade start cuts the fade to the END (at least 10 ms).
    ASSERT_TRUE (store.commitTypedValue (0, 0, Field::fade, 0, "400"));
    ASSERT_TRUE (store.dragEnd (0, 0, 0, 120));
    EXPECT_EQ (store.open.processing.slots[0].fadeMs, 120);
    ASSERT_TRUE (store.dragEnd (0, 0, 0, 3));
    EXPECT_EQ (store.open.processing.slots[0].endMs, 20);
    EXPECT_EQ (store.open.processing.slots[0].fadeMs, 20);

    // FADE dragged right of the END gives 10 ms; from an automatic tail it measures to the automatic end.
    ASSERT_TRUE (store.dragFade (0, 0, 0, 900, 480));
    EXPECT_EQ (store.open.processing.slots[0].fadeMs, 10);
    ASSERT_TRUE (store.dragFade (0, 0, 5, 400, 480));
    EXPECT_EQ (store.open.processing.slots[5].fadeMs, 80);
    ASSERT_TRUE (store.dragFade (0, 0, 5, -9000, 480));
    EXPECT_EQ (store.open.processing.slots[5].fadeMs, 480);
}

TEST (CellDraftStore, SelectionKeepsEachCellsPendingEdits)
{
    auto session = threeCells();
    auto store = session.makeStore();
    ASSERT_TRUE (store.load (0, 0, false));
    ASSERT_TRUE (store.commitTypedValue (0, 0, Field::fade, 0, "200"));

    store.changeSelection (0, 0, 1, 0, true);
    EXPECT_TRUE (store.open.valid);
    EXPECT_FALSE (store.isOpenPending());

    store.changeSelection (1, 0, 4, 4, false);
    EXPECT_FALSE (store.open.valid);
    EXPECT_FALSE (store.commitTypedValue (4, 4, Field::fade, 0, "200"));

    store.changeSelection (4, 4, 0, 0, true);
    EXPECT_TRUE (store.isOpenPending());
    EXPECT_EQ (store.open.processing.slots[0].fadeMs, 200);
}

TEST (CellDraftStore, PresetStagesEveryRecordedCellAndKeepsOtherDrafts)
{
    auto session = threeCells();
    session.cells[CellDraftStore::cellIndexOf (1, 0)].startOffsetMs = 4;
    auto store = session.makeStore();

    // A draft kept for a cell that has no sample (any more) is left alone.
    store.drafts[(size_t) CellDraftStore::cellIndexOf (2, 0)].valid = true;
    store.drafts[(size_t) CellDraftStore::cellIndexOf (2, 0)].edits.updateFade[0] = true;

    ProcessingSettings preset;
    preset.startOffsetMs = 4;
    preset.slots[0] = { true, 9999, 3, 7 };
    store.stagePreset (preset, -5, 3, 2, 1, 0);

    const auto& first = store.drafts[(size_t) CellDraftStore::cellIndexOf (0, 0)];
    EXPECT_TRUE (first.valid);
    EXPECT_TRUE (first.edits.updateOffset);
    EXPECT_EQ (first.processing.slots[0].endMs, 5000);
    EXPECT_EQ (first.processing.slots[0].fadeMs, 10);
    EXPECT_EQ (first.processing.slots[0].curve, 0);
    EXPECT_TRUE (first.edits.updateManual[0] && first.edits.updateEnd[0] && first.edits.updateFade[0]);
    EXPECT_FALSE (first.edits.updateCurve[0]);
    EXPECT_FALSE (first.edits.updateFade[1]);

    // The selected cell is open with the staged draft; its offset equals the cell's.
    EXPECT_TRUE (store.open.valid);
    EXPECT_FALSE (store.open.edits.updateOffset);
    EXPECT_TRUE (store.isOpenPending());
    EXPECT_TRUE (store.drafts[(size_t) CellDraftStore::cellIndexOf (2, 0)].edits.updateFade[0]);
    EXPECT_TRUE (store.drafts[(size_t) CellDraftStore::cellIndexOf (2, 1)].valid);
}

TEST (CellDraftStore, AnAutoTrimmedStartTakesOnlyAnOffsetThePresetChanges)
{
    // The samples were made with -5 ms; Auto Trim then started trimmed cells at their onset (0).
    struct Case
    {
        const char* name;
        bool trimmed;
        int cellOffset, presetOffset;
        bool staged;
    };

    const Case cases[] {
        { "trimmed, the preset keeps the offset", true, 0, -5, false },
        { "trimmed and edited since, the preset keeps the offset", true, -3, -5, false },
        { "trimmed, the preset changes the offset", true, 0, -8, true },
        { "trimmed, the preset changes the offset to the cell's", true, 0, 0, false },
        { "untrimmed, the preset keeps the offset", false, -5, -5, false },
        { "untrimmed with its own offset, the preset keeps the settings'", false, -3, -5, true },
        { "untrimmed, the preset changes the offset", false, -5, -8, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeSession session;
        auto& cell = session.cells[CellDraftStore::cellIndexOf (0, 0)];
        cell.startOffsetMs = c.cellOffset;
        cell.autoTrimmedStart = c.trimmed;
        auto store = session.makeStore();

        ProcessingSettings preset;
        preset.startOffsetMs = c.presetOffset;
        store.stagePreset (preset, -5, 1, 1, 0, 0);

        const auto& staged = store.drafts[0];
        ASSERT_TRUE (staged.valid);
        EXPECT_EQ (staged.edits.updateOffset, c.staged);
        EXPECT_EQ (CellDraftStore::isPending (staged), c.staged);
        EXPECT_EQ (staged.processing.startOffsetMs, c.staged ? c.presetOffset : c.cellOffset);
        EXPECT_EQ (store.findBlockingCell (0, 0, Mode::trim), c.staged ? 0 : -1);

        // Opened and stored again, the draft still differs from its cell only where it was staged.
        store.store (0, 0);
        EXPECT_EQ (store.isOpenPending(), c.staged);
    }
}

TEST (CellDraftStore, AutoTrimIsBlockedByOffsetsAndItsUndoByAnyEdit)
{
    auto session = threeCells();
    auto store = session.makeStore();

    // A pending fade on V3/RR2 does not stop Auto Trim but stops its undo.
    ASSERT_TRUE (store.load (2, 1, false));
    ASSERT_TRUE (store.commitTypedValue (2, 1, Field::fade, 1, "90"));
    store.store (2, 1);
    store.changeSelection (2, 1, 0, 0, true);
    EXPECT_EQ (store.findBlockingCell (0, 0, Mode::trim), -1);
    EXPECT_EQ (store.findBlockingCell (0, 0, Mode::undo), CellDraftStore::cellIndexOf (2, 1));

    // Offsets: the lowest index blocks, unless the open draft does.
    store.drafts[(size_t) CellDraftStore::cellIndexOf (1, 0)].valid = true;
    store.drafts[(size_t) CellDraftStore::cellIndexOf (1, 0)].edits.updateOffset = true;
    store.drafts[(size_t) CellDraftStore::cellIndexOf (2, 1)].edits.updateOffset = true;
    EXPECT_EQ (store.findBlockingCell (0, 0, Mode::trim), CellDraftStore::cellIndexOf (1, 0));
    ASSERT_TRUE (store.dragOffset (0, 0, 3));
    store.store (0, 0);
    store.changeSelection (0, 0, 2, 1, true);
    EXPECT_EQ (store.findBlockingCell (2, 1, Mode::trim), CellDraftStore::cellIndexOf (2, 1));
}

TEST (CellDraftStore, AutoTrimRefusesToCrossAPendingManualTail)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        int end, fade;
        double shift;
        bool crosses;
    };

    const Case cases[] {
        { 300, 150, -12.0, false },
        { 30, 10, -12.0, true },      // 18 ms
        { 4995, 150, 6.0, true },     // 5001 ms
        { 300, 290, -12.0, true },    // the fade no longer below the END
        { 30, 10, 0.0, false },       // not shifted
        { 300, 150, nan, true },
    };

    for (const auto& c : cases)
    {
        CellDraftStore::Drafts copy {};
        std::array<double, tanvo::cellCount> shifts {};
        copy[5].valid = true;
        copy[5].processing.slots[3] = { true, c.end, c.fade, 0 };
        shifts[5] = c.shift;
        EXPECT_EQ (CellDraftStore::autoTrimCrossesPendingTail (copy, shifts), c.crosses) << c.end << " " << c.shift;

        copy[5].processing.slots[3].manual = false;
        EXPECT_FALSE (CellDraftStore::autoTrimCrossesPendingTail (copy, shifts));
    }
}

TEST (CellDraftStore, PendingTailsSurviveAutoTrimAndMoveWithTheStart)
{
    auto session = threeCells();
    auto store = session.makeStore();
    ASSERT_TRUE (store.load (0, 0, false));
    ASSERT_TRUE (store.commitTypedValue (0, 0, Field::end, 2, "300"));
    ASSERT_TRUE (store.commitTypedValue (0, 0, Field::fade, 4, "75"));
    ASSERT_TRUE (store.dragOffset (0, 0, -20));
    store.store (0, 0);
    const auto copy = store.drafts;

    // The trim moved cell 0 by -12 ms and set a new start offset.
    std::array<double, tanvo::cellCount> shifts {};
    shifts[0] = -12.0;
    session.cells[0].startOffsetMs = 0;
    store.carryOverAfterAutoTrim (Mode::trim, copy, shifts, 0, 0);

    EXPECT_TRUE (store.open.valid);
    EXPECT_FALSE (store.open.edits.updateOffset);
    EXPECT_EQ (store.open.processing.startOffsetMs, 0);
    EXPECT_EQ (store.open.processing.slots[2].endMs, 288);
    EXPECT_TRUE (store.open.edits.updateEnd[2]);
    EXPECT_EQ (store.open.edits.editEnd[2], 288);
    EXPECT_EQ (store.open.processing.slots[4].fadeMs, 75);
    EXPECT_TRUE (store.open.edits.updateFade[4]);

    // Undo leaves nothing pending.
    store.carryOverAfterAutoTrim (Mode::undo, copy, shifts, 0, 0);
    EXPECT_FALSE (store.isOpenPending());
    EXPECT_TRUE (std::none_of (store.drafts.begin(), store.drafts.end(), [] (const auto& d) { return CellDraftStore::isPending (d); }));
}
