// A live matrix recorded, accepted and auto-trimmed through the editor: what settings presets and
// Punch runs afterwards leave pending in the sample info panel.

#include "LiveSessionSupport.h"
#include "RecordRangeSupport.h"
#include "processor/RawCaptureLibrary.h"

using tanvo::test::LiveSession;
using Edits = TanvoAudioProcessor::CellProcessingEdits;

namespace
{
/** A 3 x 2 live matrix of damped tones rising out of faint noise, accepted and distributed with
    REC, which runs Auto Trim on it. */
struct TrimmedMatrix
{
    TrimmedMatrix()
    {
        auto& editor = *s.f.editor;
        editor.onMainAction();
        EXPECT_TRUE (processor().isCaptureArmed());

        for (const auto level : { 0.04f, 0.05f, 0.14f, 0.15f, 0.44f, 0.45f })
            hit (level);

        s.play (0.0f, 0.1);
        EXPECT_TRUE (editor.isLiveTakeReadyToDistribute());
        editor.onMainAction();
        EXPECT_TRUE (s.f.runUntilIdle());
        EXPECT_TRUE (s.status().startsWith ("AUTO TRIM: 6 CELLS")) << s.status();
    }

    void hit (float peak)
    {
        constexpr auto rate = LiveSession::rate;
        s.feed (tanvo::test::rawHit (2, (int) (rate * 0.8), (int) (rate * 0.1), peak, rate, ++seed));
        s.f.runTimer (16.0);
    }

    TanvoAudioProcessor& processor() { return *s.f.processor; }
    TanvoAudioProcessorEditor& editor() { return *s.f.editor; }

    CellProcessing cellProcessing (int column, int row)
    {
        CellProcessing cell;
        EXPECT_TRUE (processor().getCellProcessing (column, row, cell));
        return cell;
    }

    /** The panel shows the sample's own START OFFSET, not ">" another one with " P". */
    bool panelShowsOwnOffset()
    {
        s.f.snapshot();
        const auto& shown = TanvoEditorTestAccess::getInfoCellAudio (editor());
        return shown.hasAudio && editor().getSelectedStartOffsetMs() == shown.requestedOffsetMs;
    }

    int pendingDrafts()
    {
        auto count = 0;

        for (int i = 0; i < tanvo::cellCount; ++i)
            count += Edits::hasAnyEdit (TanvoEditorTestAccess::getCellDraft (editor(), i).edits) ? 1 : 0;

        return count;
    }

    void applyPreset (const juce::String& name)
    {
        const auto index = TanvoEditorTestAccess::getUserPresets (editor()).getNames().indexOf (name);
        ASSERT_GE (index, 0) << name;
        editor().handlePresetMenuResult (1000 + index);
        s.f.runTimer (16.0);
    }

    LiveSession s { 3, 2 };
    unsigned seed = 0;
};
} // namespace

TEST (AutoTrimmedCells, APresetKeepingTheOffsetLeavesNoDraftAndOneChangingItStagesIt)
{
    tanvo::getUserPresetsFile().deleteFile();
    TrimmedMatrix m;
    auto& editor = m.editor();
    ASSERT_EQ (m.processor().getProcessingSettings (true).startOffsetMs, -5);

    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 2; ++row)
        {
            const auto cell = m.cellProcessing (column, row);
            ASSERT_TRUE (cell.autoTrimmedStart);
            ASSERT_EQ (cell.startOffsetMs, 0);
        }

    // The settings saved as a preset and applied again, the second cell selected.
    ASSERT_TRUE (editor.selectAndPlayCell (1, 0, true));
    editor.saveUserPreset ("DUP");
    m.processor().requestedSettings.startOffsetMs = -8;
    editor.saveUserPreset ("PREROLL");
    m.applyPreset ("DUP");
    EXPECT_EQ (m.processor().getRequestedSettings().startOffsetMs, -5);

    EXPECT_EQ (m.pendingDrafts(), 0);
    EXPECT_FALSE (editor.isDraftPending());
    EXPECT_TRUE (m.panelShowsOwnOffset());

    // Nothing blocks Auto Trim, which runs again and leaves no draft either.
    editor.runAutoTrim (0);
    EXPECT_EQ (TanvoEditorTestAccess::getChoiceDialog (editor), nullptr);
    ASSERT_TRUE (m.s.f.runUntilIdle());
    EXPECT_EQ (m.pendingDrafts(), 0);

    // A preset with another offset stages it on every trimmed cell: it blocks Auto Trim.
    m.applyPreset ("PREROLL");
    EXPECT_EQ (m.pendingDrafts(), 6);
    EXPECT_TRUE (editor.isDraftPending());
    EXPECT_EQ (editor.getSelectedStartOffsetMs(), -8);
    editor.runAutoTrim (0);
    ASSERT_NE (TanvoEditorTestAccess::getChoiceDialog (editor), nullptr);
    EXPECT_EQ (TanvoEditorTestAccess::getChoiceDialog (editor)->getTitle(), "PENDING START OFFSET");
    EXPECT_TRUE (TanvoEditorTestAccess::getChoiceDialog (editor)->getMessage().startsWith ("V2 / RR1 "));
}

TEST (AutoTrimmedCells, AfterAPunchRunThePanelShowsTheSamplesOwnOffset)
{
    TrimmedMatrix m;
    auto& editor = m.editor();
    auto& p = m.processor();

    // The middle column punched again from the record range, no cell selected.
    tanvo::test::RangePointer range (editor);
    range.dragHandle (range.columnHandle (range.cell (0, 0).getX() + 3.0f), range.columnHandle (range.cell (1, 0).getX() + 4.0f));
    range.dragHandle (range.columnHandle (range.cell (2, 0).getRight() - 12.0f), range.columnHandle (range.cell (2, 0).getX() + 4.0f));
    ASSERT_EQ (TanvoEditorTestAccess::getSelectedColumn (editor), -1);
    editor.onMainAction();
    ASSERT_NE (TanvoEditorTestAccess::getRecordRangeDialog (editor), nullptr);
    tanvo::test::pressAndDispatch (TanvoEditorTestAccess::getRecordRangeDialog (editor)->getPrimaryButton());
    ASSERT_TRUE (p.isCaptureArmed());

    m.hit (0.145f);
    m.hit (0.15f);
    m.s.play (0.0f, 0.1);
    ASSERT_EQ (m.s.status(), "RETAKE FINISHED");
    ASSERT_TRUE (p.getCellInfo (1, 0).punchRecorded);
    ASSERT_TRUE (m.cellProcessing (1, 1).autoTrimmedStart);

    // The panel shows a trimmed sample with nothing pending, and so it does with the punched cell selected.
    EXPECT_TRUE (m.panelShowsOwnOffset());
    EXPECT_FALSE (editor.isDraftPending());
    ASSERT_TRUE (editor.selectAndPlayCell (1, 1, true));
    EXPECT_TRUE (m.panelShowsOwnOffset());
    EXPECT_FALSE (editor.isDraftPending());
    EXPECT_EQ (m.pendingDrafts(), 0);
}
