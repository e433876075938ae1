// The sample info panel end to end: a cell's draft edited by the handles and typed values, applied
// and checked in the processed audio, Auto Trim and its undo from the panel, and drafts that
// survive the editor state.

#include "EditorTestSupport.h"
#include "processor/RawCaptureLibrary.h"

using tanvo::test::EditorFixture;
using tanvo::test::addSample;
using tanvo::test::rawHit;
namespace infopanel = tanvo::editor::infopanel;

namespace
{
constexpr double rate = 48000.0;
constexpr int attack = 4800;

/** count raw-captured hits of two mono slots in a 3 x 1 matrix (V1, V2, V3), the first sample
    starting 100 frames before its attack so that Auto Trim has something to propose. */
void addHits (TanvoAudioProcessor& p, int count)
{
    p.setMatrixSize (3, 1);

    for (int k = 0; k < count; ++k)
        ASSERT_TRUE (addSample (p, rawHit (2, 24000, attack, 0.2f + 0.2f * (float) k, rate, (unsigned) k + 1), attack,
                                k == 0 ? attack - 100 : -1, ProcessingSettings()));
}

/** Paints the editor, so that the panel's hit boxes are laid out. */
void paint (EditorFixture& f)
{
    f.snapshot();
}

void press (EditorFixture& f, juce::Rectangle<float> box, int clicks = 1)
{
    ASSERT_FALSE (box.isEmpty());
    EXPECT_TRUE (f.editor->handleWaveformPanelMouseDown (box.getCentre(), clicks));
}

juce::Rectangle<float> control (EditorFixture& f, infopanel::Control c)
{
    return TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).controls[(size_t) c];
}

/** The x of a time in the waveform area as the drags read it. */
float xOfTime (EditorFixture& f, double seconds)
{
    const auto area = TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).waveformArea;
    const auto view = TanvoEditorTestAccess::getWaveformViewRange (*f.editor);
    return area.getX() + (float) ((seconds - view.start) / view.span()) * area.getWidth();
}

void typeValue (EditorFixture& f, int field, const juce::String& text)
{
    f.editor->beginDraftValueEntry (field);
    ASSERT_EQ (TanvoEditorTestAccess::getDraftValueEntryField (*f.editor), field);
    TanvoEditorTestAccess::getDraftValueEditor (*f.editor).setText (text, false);
    f.editor->commitDraftValueEntry();
}

void waitForOperation (EditorFixture& f)
{
    ASSERT_TRUE (tanvo::test::dispatchMessagesUntil ([&f] { f.runTimer (4.0); return ! f.editor->isOperationRunning(); }, 20000));
    f.runTimer (8.0);
}

const TanvoAudioProcessor::SampleRecord& sampleAt (EditorFixture& f, int column, int row)
{
    return f.processor->samples[(size_t) f.processor->cellTable[tanvo::cellIndex (column, row)]];
}
} // namespace

TEST (CellEditing, HandlesAndTypedValuesAreAppliedToTheCell)
{
    EditorFixture f (true);
    addHits (*f.processor, 3);
    f.runTimer (16.0);
    const auto untouched = sampleAt (f, 1, 0);

    // Without a selection the panel shows the newest column's sample, but there is no draft to edit.
    paint (f);
    EXPECT_EQ (TanvoEditorTestAccess::getInfoCellAudio (*f.editor).column, 2);
    EXPECT_FALSE (f.editor->loadSelectedCellDraft (false));

    ASSERT_TRUE (f.editor->selectAndPlayCell (0, 0, true));
    paint (f);
    ASSERT_FALSE (TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).waveformArea.isEmpty());
    EXPECT_EQ (TanvoEditorTestAccess::getWaveformView (*f.editor), 0);

    // The value line exists only in the wide layout.
    f.editor->beginDraftValueEntry (2);
    EXPECT_EQ (TanvoEditorTestAccess::getDraftValueEntryField (*f.editor), 0);
    press (f, TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).grip);
    EXPECT_TRUE (TanvoEditorTestAccess::isInfoPanelExpanded (*f.editor));
    paint (f);

    typeValue (f, 2, "200");
    typeValue (f, 3, "40");
    EXPECT_TRUE (TanvoEditorTestAccess::getOpenDraft (*f.editor).processing.slots[0].manual);
    EXPECT_TRUE (f.editor->isDraftPending());

    // The OFFSET handle dragged to -12 ms.
    paint (f);
    const auto offsetHandle = TanvoEditorTestAccess::getWaveformHandleBoxes (*f.editor).offset;
    press (f, offsetHandle);
    EXPECT_TRUE (f.editor->dragWaveform ({ xOfTime (f, -0.012), offsetHandle.getCentreY() }));
    f.editor->endWaveformDrag();
    const auto offset = TanvoEditorTestAccess::getOpenDraft (*f.editor).processing.startOffsetMs;
    EXPECT_NEAR (offset, -12, 2);
    EXPECT_TRUE (TanvoEditorTestAccess::getOpenDraft (*f.editor).edits.updateOffset);

    press (f, control (f, infopanel::applyCellButton));
    EXPECT_TRUE (f.editor->isOperationRunning());
    waitForOperation (f);
    EXPECT_EQ (f.editor->statusMessage.getText(), "PROCESSING APPLIED TO CELL");
    EXPECT_FALSE (f.editor->isDraftPending());

    const auto& applied = sampleAt (f, 0, 0);
    EXPECT_EQ (applied.requestedOffsetMs, offset);
    EXPECT_TRUE (applied.requestedManualEnd[0]);
    EXPECT_EQ (applied.requestedEndMs[0], 200);
    EXPECT_EQ (applied.requestedSlotFadeOutMs[0], 40);

    // The processed slot 0 ends 200 ms after the attack, fading to silence over its last 40 ms.
    const auto end = applied.slotAppliedEndSamples[0];
    EXPECT_NEAR (end, (int) (0.2 * rate) - applied.appliedOffsetSamples, 2);
    EXPECT_NEAR (applied.appliedOffsetSamples, (int) std::lround (offset * rate / 1000.0), 2);
    const auto& audio = applied.audio;
    const auto channel = applied.slotChannelStarts[0];
    ASSERT_GT (audio.getNumSamples(), end - 1);
    EXPECT_LT (std::abs (audio.getSample (channel, end - 2)), 0.002f);
    EXPECT_GT (audio.getMagnitude (channel, end - (int) (0.05 * rate), (int) (0.005 * rate)), 0.0f);

    for (int i = end; i < audio.getNumSamples(); ++i)
        ASSERT_EQ (audio.getSample (channel, i), 0.0f) << i;

    // Other cells are untouched.
    EXPECT_EQ (sampleAt (f, 1, 0).requestedEndMs, untouched.requestedEndMs);
    EXPECT_EQ (sampleAt (f, 1, 0).requestedOffsetMs, untouched.requestedOffsetMs);
}

TEST (CellEditing, ApplyAllSendsTheChangedFieldAndClearsEveryDraft)
{
    EditorFixture f (true);
    addHits (*f.processor, 3);
    f.runTimer (16.0);

    // A pending END on V2 is discarded by APPLY ALL from V1, whose only edit is its fade.
    ASSERT_TRUE (f.editor->selectAndPlayCell (1, 0, true));
    paint (f);
    press (f, TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).grip);
    paint (f);
    typeValue (f, 2, "120");
    ASSERT_TRUE (f.editor->selectAndPlayCell (0, 0, true));
    paint (f);
    typeValue (f, 3, "60");
    EXPECT_TRUE (TanvoEditorTestAccess::getCellDraft (*f.editor, 1).valid);

    press (f, control (f, infopanel::applyAllButton));
    waitForOperation (f);
    EXPECT_EQ (f.editor->statusMessage.getText(), "PROCESSING APPLIED TO ALL CELLS");

    for (int column = 0; column < 3; ++column)
    {
        EXPECT_EQ (sampleAt (f, column, 0).requestedSlotFadeOutMs[0], 60) << column;
        EXPECT_FALSE (sampleAt (f, column, 0).requestedManualEnd[0]) << column;
    }

    for (int i = 0; i < tanvo::cellCount; ++i)
        EXPECT_FALSE (TanvoAudioProcessor::CellProcessingEdits::hasAnyEdit (TanvoEditorTestAccess::getCellDraft (*f.editor, i).edits)) << i;

    // CANCEL discards only the open cell's edits.
    paint (f);
    typeValue (f, 3, "90");
    EXPECT_TRUE (f.editor->isDraftPending());
    press (f, control (f, infopanel::cancelButton));
    EXPECT_FALSE (f.editor->isDraftPending());
    EXPECT_EQ (f.editor->statusMessage.getText(), "CURRENT CELL WAVEFORM EDITS CANCELLED");
}

TEST (CellEditing, AutoTrimAndUndoRunFromThePanel)
{
    EditorFixture f (true);
    addHits (*f.processor, 2);
    f.runTimer (16.0);
    const auto before = sampleAt (f, 0, 0);

    // A pending START OFFSET on V2 blocks; REVIEW EDITS opens that cell with its edits.
    ASSERT_TRUE (f.editor->selectAndPlayCell (1, 0, true));
    paint (f);
    press (f, TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).grip);
    paint (f);
    typeValue (f, 1, "-9");
    ASSERT_TRUE (f.editor->selectAndPlayCell (0, 0, true));
    paint (f);
    typeValue (f, 2, "300");

    press (f, control (f, infopanel::autoTrimButton));
    ASSERT_NE (TanvoEditorTestAccess::getChoiceDialog (*f.editor), nullptr);
    EXPECT_EQ (TanvoEditorTestAccess::getChoiceDialog (*f.editor)->getTitle(), "PENDING START OFFSET");
    EXPECT_TRUE (TanvoEditorTestAccess::getChoiceDialog (*f.editor)->getMessage().startsWith ("V2 / RR1 has an unapplied START OFFSET."));
    EXPECT_FALSE (f.editor->isOperationRunning());
    TanvoEditorTestAccess::getChoiceDialog (*f.editor)->getPrimaryButton().triggerClick();
    tanvo::test::dispatchPendingMessages();
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (TanvoEditorTestAccess::getChoiceDialog (*f.editor), nullptr);
    EXPECT_EQ (TanvoEditorTestAccess::getSelectedColumn (*f.editor), 1);
    EXPECT_TRUE (TanvoEditorTestAccess::getOpenDraft (*f.editor).edits.updateOffset);

    paint (f);
    press (f, control (f, infopanel::cancelButton));
    EXPECT_FALSE (f.editor->isDraftPending());

    // The tail-only draft of V1 does not block, and its manual END moves with the new start.
    paint (f);
    press (f, control (f, infopanel::autoTrimButton));
    EXPECT_TRUE (f.editor->isOperationRunning());
    waitForOperation (f);
    EXPECT_TRUE (f.editor->statusMessage.getText().startsWith ("AUTO TRIM: ")) << f.editor->statusMessage.getText();
    EXPECT_NE (sampleAt (f, 0, 0).sourceZeroStartSample, before.sourceZeroStartSample);
    const auto& carried = TanvoEditorTestAccess::getCellDraft (*f.editor, 0);
    EXPECT_TRUE (carried.edits.updateEnd[0]);
    EXPECT_EQ (carried.processing.slots[0].endMs, 299);   // 300 ms less the 1.3 ms the start moved
    EXPECT_TRUE (f.processor->canUndoAutoTrim());

    // UNDO is blocked by any pending edit; BACK changes nothing.
    ASSERT_TRUE (f.editor->selectAndPlayCell (0, 0, true));
    paint (f);
    press (f, control (f, infopanel::undoButton));
    ASSERT_NE (TanvoEditorTestAccess::getChoiceDialog (*f.editor), nullptr);
    EXPECT_EQ (TanvoEditorTestAccess::getChoiceDialog (*f.editor)->getTitle(), "PENDING WAVEFORM EDITS");
    TanvoEditorTestAccess::getChoiceDialog (*f.editor)->getSecondaryButton().triggerClick();
    tanvo::test::dispatchPendingMessages();
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (TanvoEditorTestAccess::getChoiceDialog (*f.editor), nullptr);
    EXPECT_TRUE (f.editor->isDraftPending());

    press (f, control (f, infopanel::cancelButton));
    paint (f);
    press (f, control (f, infopanel::undoButton));
    waitForOperation (f);
    EXPECT_EQ (f.editor->statusMessage.getText(), "AUTO TRIM UNDONE");
    EXPECT_EQ (sampleAt (f, 0, 0).appliedOffsetSamples, before.appliedOffsetSamples);
    EXPECT_EQ (sampleAt (f, 0, 0).sourceZeroStartSample, before.sourceZeroStartSample);
    EXPECT_FALSE (f.processor->canUndoAutoTrim());
}

TEST (CellEditing, DraftsAndTheViewSurviveTheEditorState)
{
    EditorFixture f (true);
    addHits (*f.processor, 3);
    f.runTimer (16.0);
    ASSERT_TRUE (f.editor->selectAndPlayCell (2, 0, true));
    paint (f);
    press (f, TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).grip);
    paint (f);
    typeValue (f, 3, "75");
    press (f, control (f, infopanel::tailButton));
    EXPECT_EQ (TanvoEditorTestAccess::getWaveformView (*f.editor), 2);

    const auto state = f.editor->writeEditorState();
    ASSERT_NE (state->getChildByName ("DRAFT"), nullptr);
    f.processor->setEditorStateText (state->toString());

    f.editor->resetCellEditing();
    EXPECT_FALSE (TanvoEditorTestAccess::getCellDraft (*f.editor, 2).valid);
    f.editor->readEditorState();

    EXPECT_EQ (TanvoEditorTestAccess::getSelectedColumn (*f.editor), 2);
    EXPECT_TRUE (TanvoEditorTestAccess::isInfoPanelExpanded (*f.editor));
    EXPECT_EQ (TanvoEditorTestAccess::getWaveformView (*f.editor), 2);
    EXPECT_TRUE (f.editor->isDraftPending());
    EXPECT_EQ (TanvoEditorTestAccess::getOpenDraft (*f.editor).processing.slots[0].fadeMs, 75);
    EXPECT_TRUE (TanvoEditorTestAccess::getInfoCellAudio (*f.editor).hasAudio);
}

TEST (CellEditing, WaveformViewZoomsPansAndRefits)
{
    EditorFixture f (true);
    addHits (*f.processor, 1);
    f.runTimer (16.0);
    ASSERT_TRUE (f.editor->selectAndPlayCell (0, 0, true));
    paint (f);

    const auto area = TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).waveformArea;
    const auto fit = f.editor->getFitRange();

    // A wheel zoom in, then a drag pan that cannot leave the fit range.
    ASSERT_TRUE (f.editor->zoomWaveformAt (area.getCentre(), 0.25));
    EXPECT_EQ (TanvoEditorTestAccess::getWaveformView (*f.editor), 3);
    const auto zoomed = TanvoEditorTestAccess::getWaveformViewRange (*f.editor);
    EXPECT_NEAR (zoomed.span(), fit.span() * 0.25, 1.0e-9);

    const juce::Point<float> inside { area.getX() + 5.0f, area.getY() + 5.0f };
    press (f, { inside.x - 1.0f, inside.y - 1.0f, 2.0f, 2.0f });
    EXPECT_TRUE (f.editor->dragWaveform ({ inside.x + 5000.0f, inside.y }));
    f.editor->endWaveformDrag();
    EXPECT_NEAR (TanvoEditorTestAccess::getWaveformViewRange (*f.editor).start, fit.start, 1.0e-9);

    // A double click refits.
    press (f, { inside.x - 1.0f, inside.y - 1.0f, 2.0f, 2.0f }, 2);
    EXPECT_EQ (TanvoEditorTestAccess::getWaveformView (*f.editor), 0);
    EXPECT_NEAR (TanvoEditorTestAccess::getWaveformViewRange (*f.editor).span(), fit.span(), 1.0e-9);

    // Two slots with audio allow OVERLAY; a slot without audio shows no sample and turns it off.
    press (f, control (f, infopanel::overlayButton));
    EXPECT_TRUE (TanvoEditorTestAccess::isWaveformOverlayOn (*f.editor));
    f.editor->selectSlot (4, true);
    paint (f);
    EXPECT_FALSE (TanvoEditorTestAccess::isWaveformOverlayOn (*f.editor));
    EXPECT_TRUE (TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).waveformArea.isEmpty());
    EXPECT_TRUE (control (f, infopanel::applyCellButton).isEmpty());
}
