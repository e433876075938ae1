#pragma once

#include <array>
#include <functional>

#include "editor/frame/InfoCellProcessingDraft.h"
#include "processor/TanvoAudioProcessor.h"

namespace tanvo::editor::infopanel
{
/** The per-cell processing drafts of the sample info panel: one stored draft per cell and the open
    draft of the selected cell, which the panel edits and which is written back to its cell.

    A draft holds the values the panel shows (`processing`) and what an apply would send (`edits`):
    the update flags say which values differ from the cell's current ones. The store reads the cells
    through a source so that it runs without a processor in tests. Message thread only. */
class CellDraftStore
{
public:
    using Draft = InfoCellProcessingDraft;
    using Edits = TanvoAudioProcessor::CellProcessingEdits;
    using Drafts = std::array<Draft, tanvo::cellCount>;

    /** How the store reads the session. */
    struct Source
    {
        /** The cell's current processing values; false for an empty cell or one outside the matrix. */
        std::function<bool (int column, int row, CellProcessing& out)> readCell;
        /** The automatic END of a slot of a cell in ms (20..5000), or -1 when the slot has no audio. */
        std::function<int (int slot, int column, int row)> automaticEndMs;
    };

    enum class TypedField { none = 0, offset = 1, end = 2, fade = 3 };
    enum class AutoTrimMode { trim = 0, undo = 1 };

    static constexpr int minOffsetMs = -50, maxOffsetMs = 20;
    static constexpr int minEndMs = 20, maxEndMs = 5000;
    static constexpr int minFadeMs = 10, maxFadeMs = 5000;

    explicit CellDraftStore (Source source);

    static Edits defaultEdits() noexcept;
    static int cellIndexOf (int column, int row) noexcept;
    static bool isPending (const Draft& draft) noexcept { return Edits::hasAnyEdit (draft.edits); }

    Draft open;
    Drafts drafts {};

    /** Opens the selected cell's draft: the open one when already loaded (unless reloading), the
        stored one, or the cell's current values. False when the cell has no sample. */
    bool load (int column, int row, bool reload);
    /** Recomputes the open draft's flags and writes it back to its cell. */
    void store (int column, int row);
    /** Recomputes the open draft's edits and update flags against the cell's current values. */
    void updateChangeFlags (int column, int row);
    /** Every draft back to the default; the open draft invalid. */
    void reset();
    /** Writes the open draft back to the old cell and opens the new cell's stored draft. */
    void changeSelection (int oldColumn, int oldRow, int newColumn, int newRow, bool newCellHasSample);
    bool isOpenPending() const noexcept { return open.valid && isPending (open); }

    //============================================================================== edits of the open draft
    /** A typed value (a decimal with a comma or a point, rounded to whole ms): clamped into its
        range; END switches the slot to manual. A text that is no plain number (empty, a lone "-",
        two separators) changes nothing. True when the draft changed. */
    bool commitTypedValue (int column, int row, TypedField field, int slot, const juce::String& text);
    /** MAN/AUTO: an automatic tail first takes the automatic END, then the flag flips. */
    bool toggleManual (int column, int row, int slot, int automaticEnd);
    /** LINEAR -> SMOOTH -> EXP -> LINEAR. */
    bool cycleCurve (int column, int row, int slot);
    /** The OFFSET handle: the start offset clamped to its range. */
    bool dragOffset (int column, int row, int valueMs);
    /** The END handle: END clamped, the slot manual, a fade longer than the END cut to it. */
    bool dragEnd (int column, int row, int slot, int valueMs);
    /** The FADE handle at a time: the fade runs from there to the END. */
    bool dragFade (int column, int row, int slot, int valueMs, int automaticEnd);

    //============================================================================== whole-matrix changes
    /** A settings preset's requested values staged as drafts of every recorded cell; the open
        draft reloads from the staged one. appliedStartOffsetMs is the START OFFSET the samples were
        made with: a start that Auto Trim placed takes the preset's offset only when the preset
        changes it. */
    void stagePreset (const ProcessingSettings& requested, int appliedStartOffsetMs, int columns, int rows, int selectedColumn,
                      int selectedRow);

    /** Whether a draft stops Auto Trim (an unapplied start offset) or its undo (any pending edit). */
    static bool blocks (const Draft& draft, AutoTrimMode mode) noexcept;
    /** The cell that blocks the mode: the selected one when the open draft blocks, else the lowest
        stored index; -1 when none. Call after store(). */
    int findBlockingCell (int selectedColumn, int selectedRow, AutoTrimMode mode) const;
    /** True when a shifted pending manual END would leave 20..5000 ms or no longer exceed its fade. */
    static bool autoTrimCrossesPendingTail (const Drafts& copy, const std::array<double, tanvo::cellCount>& shiftMs);
    /** After a successful Auto Trim (or its undo): every draft reset; for Auto Trim the drafts of the
        copy staged again with manual ENDs moved by the cell's shift. Reopens the selected cell. */
    void carryOverAfterAutoTrim (AutoTrimMode mode, const Drafts& copy, const std::array<double, tanvo::cellCount>& shiftMs,
                                 int selectedColumn, int selectedRow);

private:
    Source source;
    bool editOpen (int column, int row);
    void finishEdit (int column, int row) { updateChangeFlags (column, row); }
};
} // namespace tanvo::editor::infopanel
