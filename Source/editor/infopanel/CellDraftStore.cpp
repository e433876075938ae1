/*
 * Keeps unapplied processing edits for each cell: `open` is the working copy that the edit methods
 * change, and `drafts` holds the copies kept per cell. An edit opens the draft through editOpen,
 * changes open.processing and ends in finishEdit, which rebuilds open.edits against the cell's
 * current values. That does not touch `drafts`; only store writes the open draft there, so it has
 * to run before `drafts` is scanned or copied. The open draft does not know its own cell, so the
 * column and row passed in must be those it was opened for.
 */
#include "editor/infopanel/CellDraftStore.h"

#include "editor/frame/TypedNumber.h"

#include <cmath>

namespace tanvo::editor::infopanel
{
namespace
{
// Fixes the row-major cell index: column 3 of row 2 is 3 + 2 * 12 = 27, and carryOverAfterAutoTrim
// takes it apart again with % and /.
constexpr int columnsPerRow = 12;
} // namespace

CellDraftStore::CellDraftStore (Source s) : source (std::move (s))
{
}

CellDraftStore::Edits CellDraftStore::defaultEdits() noexcept
{
    return InfoCellProcessingDraft {}.edits;
}

int CellDraftStore::cellIndexOf (int column, int row) noexcept
{
    // The column needs its own upper bound: column 12 of row 0 would otherwise give 12, which is
    // column 0 of row 1.
    if (column < 0 || row < 0 || column >= columnsPerRow)
        return -1;

    const auto index = column + row * columnsPerRow;
    return index < tanvo::cellCount ? index : -1;
}

bool CellDraftStore::load (int column, int row, bool reload)
{
    // A valid open draft wins whatever cell is asked for, so it must be invalidated before another
    // cell is loaded, as changeSelection does.
    if (! reload && open.valid)
        return true;

    if (column < 0 || row < 0)
        return false;

    const auto index = cellIndexOf (column, row);

    // A stored draft comes back with the flags it was stored with; they are not compared with the
    // cell again here.
    if (! reload && index >= 0 && drafts[(size_t) index].valid)
    {
        open = drafts[(size_t) index];
        return true;
    }

    CellProcessing current;

    // A failed read only invalidates the open draft; a draft stored for the cell stays in place.
    if (source.readCell == nullptr || ! source.readCell (column, row, current))
    {
        open.valid = false;
        return false;
    }

    open = {};
    open.valid = true;
    open.processing = current;

    // The fresh values also replace the stored draft, so a reload discards the pending edits of
    // this cell.
    if (index >= 0)
        drafts[(size_t) index] = open;

    return true;
}

void CellDraftStore::store (int column, int row)
{
    // The flags come first so that the stored copy carries current ones. If the cell can't be read
    // they stay as they were, and the draft is still stored.
    updateChangeFlags (column, row);
    const auto index = cellIndexOf (column, row);

    if (open.valid && index >= 0)
        drafts[(size_t) index] = open;
}

void CellDraftStore::updateChangeFlags (int column, int row)
{
    CellProcessing cell;

    if (! open.valid || source.readCell == nullptr || ! source.readCell (column, row, cell))
        return;

    auto& edits = open.edits;
    // Starting from the defaults clears the flags of the previous pass, so a value set back to the
    // cell's own is no longer pending.
    edits = defaultEdits();
    edits.editOffset = open.processing.startOffsetMs;
    edits.updateOffset = open.processing.startOffsetMs != cell.startOffsetMs;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto i = (size_t) s;
        const auto& d = open.processing.slots[i];
        const auto& c = cell.slots[i];

        // Switching to MAN exactly at the automatic end is no change; only then is the end read.
        auto sameAsAuto = false;

        // With an automatic end of 800 ms, a draft switched to manual at 800 sets neither
        // updateManual nor updateEnd; at 750 it sets both.
        if (d.manual && ! c.manual && source.automaticEndMs != nullptr)
        {
            const auto automatic = source.automaticEndMs (s, column, row);
            sameAsAuto = automatic >= 0 && d.endMs == automatic;
        }

        edits.editManual[i] = d.manual;
        edits.editEnd[i] = d.endMs;
        edits.editFade[i] = d.fadeMs;
        edits.editCurve[i] = d.curve;
        edits.updateManual[i] = d.manual != c.manual && ! sameAsAuto;
        // An END is sent only for a manual draft, and not when the cell is already manual at the
        // same END. A cell at manual 500 with a draft at 600 sets updateEnd alone.
        edits.updateEnd[i] = d.manual && ! sameAsAuto && ! (c.manual && c.endMs == d.endMs);
        edits.updateFade[i] = d.fadeMs != c.fadeMs;
        edits.updateCurve[i] = d.curve != c.curve;
    }
}

// Nothing is written back first, so every pending edit is lost.
void CellDraftStore::reset()
{
    open = {};
    drafts.fill ({});
}

void CellDraftStore::changeSelection (int oldColumn, int oldRow, int newColumn, int newRow, bool newCellHasSample)
{
    // Must happen while `open` still holds the old cell's draft.
    if (oldColumn >= 0 && oldRow >= 0)
        store (oldColumn, oldRow);

    // Without this, load would return early with the old cell's draft. For a cell without a sample
    // it also leaves the open draft invalid.
    open = {};

    if (newCellHasSample)
        load (newColumn, newRow, false);
}

bool CellDraftStore::editOpen (int column, int row)
{
    return load (column, row, false);
}

bool CellDraftStore::commitTypedValue (int column, int row, TypedField field, int slot, const juce::String& text)
{
    // Read as the Settings fields read a number ("-3,5" and "-3.5" alike, rounded); a text that is
    // no plain number changes nothing. Clamped, not refused, beyond the field's range.
    const auto typed = readTypedNumber (text);

    // The text is checked first, so an unreadable one does not even open a draft.
    if (! typed.has_value() || ! editOpen (column, row))
        return false;

    // The wide limit comes before the conversion, so that a huge number can't overflow the int;
    // the field's own range is applied below. Halves round away from zero: -3.5 becomes -4.
    const auto value = (int) std::lround (juce::jlimit (-1.0e6, 1.0e6, *typed));

    switch (field)
    {
        case TypedField::offset:
            open.processing.startOffsetMs = juce::jlimit (minOffsetMs, maxOffsetMs, value);
            break;

        case TypedField::end:
            if (! tanvo::isSlotIndex (slot))
                return false;

            open.processing.slots[(size_t) slot].endMs = juce::jlimit (minEndMs, maxEndMs, value);
            open.processing.slots[(size_t) slot].manual = true;
            break;

        case TypedField::fade:
            if (! tanvo::isSlotIndex (slot))
                return false;

            // Not limited by the END here: applying does that for a manual END.
            open.processing.slots[(size_t) slot].fadeMs = juce::jlimit (minFadeMs, maxFadeMs, value);
            break;

        case TypedField::none:
        default:
            return false;
    }

    finishEdit (column, row);
    return true;
}

bool CellDraftStore::toggleManual (int column, int row, int slot, int automaticEnd)
{
    if (! tanvo::isSlotIndex (slot) || ! editOpen (column, row))
        return false;

    auto& tail = open.processing.slots[(size_t) slot];

    // Seeding from the automatic END lets updateChangeFlags see the bare switch as no change.
    // Switching back to automatic leaves endMs at its last value.
    if (! tail.manual)
        tail.endMs = automaticEnd;

    tail.manual = ! tail.manual;
    finishEdit (column, row);
    return true;
}

bool CellDraftStore::cycleCurve (int column, int row, int slot)
{
    if (! tanvo::isSlotIndex (slot) || ! editOpen (column, row))
        return false;

    auto& tail = open.processing.slots[(size_t) slot];
    // The remainder closes the cycle: 0 gives 1, 1 gives 2, and 2 gives 3 % 3 = 0.
    tail.curve = (SlotTailSettings::normaliseCurve (tail.curve) + 1) % 3;
    finishEdit (column, row);
    return true;
}

bool CellDraftStore::dragOffset (int column, int row, int valueMs)
{
    if (! editOpen (column, row))
        return false;

    open.processing.startOffsetMs = juce::jlimit (minOffsetMs, maxOffsetMs, valueMs);
    finishEdit (column, row);
    return true;
}

bool CellDraftStore::dragEnd (int column, int row, int slot, int valueMs)
{
    if (! tanvo::isSlotIndex (slot) || ! editOpen (column, row))
        return false;

    auto& tail = open.processing.slots[(size_t) slot];
    tail.endMs = juce::jlimit (minEndMs, maxEndMs, valueMs);
    tail.manual = true;

    // Dragging the END to 200 under a fade of 350 cuts the fade to 200. Typing an END does not
    // make this cut.
    if (tail.fadeMs > tail.endMs)
        tail.fadeMs = juce::jmax (minFadeMs, tail.endMs);

    finishEdit (column, row);
    return true;
}

bool CellDraftStore::dragFade (int column, int row, int slot, int valueMs, int automaticEnd)
{
    if (! tanvo::isSlotIndex (slot) || ! editOpen (column, row))
        return false;

    auto& tail = open.processing.slots[(size_t) slot];
    const auto end = tail.manual ? tail.endMs : automaticEnd;
    // The fade is the distance from the handle to the END: with an END of 800, a handle at 650
    // gives 150. A handle beyond the END gives a negative distance and ends at minFadeMs; one
    // before zero is capped at the END. The inner jmax keeps the upper limit from falling below
    // the lower one when the END is -1.
    tail.fadeMs = juce::jlimit (minFadeMs, juce::jmax (minFadeMs, juce::jmin (end, maxFadeMs)), end - valueMs);
    finishEdit (column, row);
    return true;
}

void CellDraftStore::stagePreset (const ProcessingSettings& requested, int appliedStartOffsetMs, int columns, int rows,
                                  int selectedColumn, int selectedRow)
{
    for (int row = 0; row < rows; ++row)
    {
        for (int column = 0; column < columns; ++column)
        {
            const auto index = cellIndexOf (column, row);
            CellProcessing cell;

            // Skipped cells keep the draft they had; for the others the staged draft replaces it
            // whole, pending edits included.
            if (index < 0 || source.readCell == nullptr || ! source.readCell (column, row, cell))
                continue;

            // Raw differences: updateChangeFlags replaces them once the draft is opened and edited.
            // An Auto Trim start counts from another zero than the settings' START OFFSET: a preset
            // that keeps the offset the samples were made with leaves it where Auto Trim put it.
            const auto stageOffset = requested.startOffsetMs != cell.startOffsetMs
                                     && ! (cell.autoTrimmedStart && requested.startOffsetMs == appliedStartOffsetMs);
            Draft draft;
            draft.valid = true;
            draft.processing.autoTrimmedStart = cell.autoTrimmedStart;
            // An auto-trimmed cell at -12 with samples made at -5 keeps -12 under a preset that
            // asks for -5, but takes -8 from one that asks for -8.
            draft.processing.startOffsetMs = stageOffset ? requested.startOffsetMs : cell.startOffsetMs;
            draft.edits.editOffset = draft.processing.startOffsetMs;
            draft.edits.updateOffset = stageOffset;

            for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
            {
                const auto& r = requested.slots[s];
                const auto& c = cell.slots[s];
                auto& tail = draft.processing.slots[s];
                tail.manual = r.manual;
                tail.endMs = juce::jlimit (minEndMs, maxEndMs, r.endMs);
                tail.fadeMs = juce::jlimit (minFadeMs, maxFadeMs, r.fadeMs);
                tail.curve = SlotTailSettings::normaliseCurve (r.curve);

                auto& e = draft.edits;
                e.editManual[s] = tail.manual;
                e.editEnd[s] = tail.endMs;
                e.editFade[s] = tail.fadeMs;
                e.editCurve[s] = tail.curve;
                e.updateManual[s] = tail.manual != c.manual;
                // Compared even when both tails are automatic, where updateChangeFlags would leave
                // the flag false.
                e.updateEnd[s] = tail.endMs != c.endMs;
                e.updateFade[s] = tail.fadeMs != c.fadeMs;
                e.updateCurve[s] = tail.curve != c.curve;
            }

            drafts[(size_t) index] = draft;
        }
    }

    // The open draft is dropped without being stored; otherwise load would return it instead of
    // the staged one.
    open = {};
    load (selectedColumn, selectedRow, false);
}

bool CellDraftStore::blocks (const Draft& draft, AutoTrimMode mode) noexcept
{
    // Auto Trim sets the start itself, so only a pending offset stands in its way, while tail
    // edits are carried over afterwards. The undo carries nothing over, so there any pending edit
    // blocks.
    return mode == AutoTrimMode::trim ? draft.edits.updateOffset : isPending (draft);
}

int CellDraftStore::findBlockingCell (int selectedColumn, int selectedRow, AutoTrimMode mode) const
{
    // The open draft is asked first because it can hold edits that `drafts` does not have yet.
    if (const auto selected = cellIndexOf (selectedColumn, selectedRow); open.valid && selected >= 0 && blocks (open, mode))
        return selected;

    // The selected cell's stored copy is scanned too, so an outdated one could still block.
    for (int i = 0; i < tanvo::cellCount; ++i)
        if (drafts[(size_t) i].valid && blocks (drafts[(size_t) i], mode))
            return i;

    return -1;
}

bool CellDraftStore::autoTrimCrossesPendingTail (const Drafts& copy, const std::array<double, tanvo::cellCount>& shiftMs)
{
    for (size_t i = 0; i < copy.size(); ++i)
    {
        const auto shift = shiftMs[i];

        // A shift that is not a number counts as a move (and every comparison with it fails).
        if (! copy[i].valid || shift == 0.0)
            continue;

        for (const auto& tail : copy[i].processing.slots)
        {
            // Every manual tail of a valid draft is tested, edited or not; an automatic one has no
            // END of its own to move.
            if (! tail.manual)
                continue;

            const auto end = tail.endMs + shift;

            // Written as a negation so that a NaN end also returns true. A draft with END 500 and
            // fade 450 passes a shift of -40 (460) but not one of -60 (440).
            if (! (end >= minEndMs && end <= maxEndMs && tail.fadeMs < end))
                return true;
        }
    }

    return false;
}

void CellDraftStore::carryOverAfterAutoTrim (AutoTrimMode mode, const Drafts& copy, const std::array<double, tanvo::cellCount>& shiftMs,
                                             int selectedColumn, int selectedRow)
{
    // The drafts to carry over come from `copy`, which the caller must have taken before this
    // clears them.
    drafts.fill ({});

    if (mode == AutoTrimMode::trim)
    {
        for (int i = 0; i < tanvo::cellCount; ++i)
        {
            const auto& before = copy[(size_t) i];
            CellProcessing cell;

            if (! before.valid || source.readCell == nullptr || ! source.readCell (i % columnsPerRow, i / columnsPerRow, cell))
                continue;

            // A shift that is not finite counts as no move, so a manual END keeps its value.
            const auto shift = std::isfinite (shiftMs[(size_t) i]) ? shiftMs[(size_t) i] : 0.0;
            Draft draft;
            draft.valid = true;
            // Starts from the values the cell has after the trim; the loop below lays the earlier
            // pending tail edits over them.
            draft.processing = cell;
            draft.edits = before.edits;
            // The trimmed start is the cell's own value now, so no offset is left to apply.
            draft.edits.updateOffset = false;
            draft.edits.editOffset = cell.startOffsetMs;

            for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
            {
                auto& tail = draft.processing.slots[s];

                // A manual END of 500 with a shift of -37.6 becomes 462.
                if (before.processing.slots[s].manual)
                {
                    // Manual ENDs are measured from the attack: they move with the sample's start.
                    const auto end = juce::jlimit (minEndMs, maxEndMs, (int) std::lround (before.processing.slots[s].endMs + shift));
                    tail.manual = true;
                    tail.endMs = end;
                    draft.edits.editEnd[s] = end;
                }
                else if (before.edits.updateManual[s])
                {
                    // Keeps a pending switch to automatic, which the cell's own manual flag would
                    // otherwise undo.
                    tail.manual = false;
                }

                // Only a changed fade is carried; an untouched one keeps the value just read from
                // the cell.
                if (before.edits.updateFade[s])
                    tail.fadeMs = before.edits.editFade[s];

                if (before.edits.updateCurve[s])
                    tail.curve = before.edits.editCurve[s];
            }

            drafts[(size_t) i] = draft;
        }
    }

    open = {};
    load (selectedColumn, selectedRow, false);
    // The reopened draft still has the flags from before the trim, so they are compared afresh
    // with the trimmed cell. The stored copy keeps the carried flags until the next store.
    updateChangeFlags (selectedColumn, selectedRow);
}
} // namespace tanvo::editor::infopanel
