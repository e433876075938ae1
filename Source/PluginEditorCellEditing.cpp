// The editor's cell editing: the per-cell processing drafts, the selected cell's snapshot, the
// waveform view's range, drags, zoom and pan, Auto Trim from the panel, and the sample info panel.
#include "PluginEditor.h"

#include "editor/frame/EditorFormatting.h"

#include <cmath>

using namespace tanvo::editor;
using DraftStore = infopanel::CellDraftStore;

namespace
{
using SafeEditor = juce::Component::SafePointer<TanvoAudioProcessorEditor>;

// Where the automatic end lies, in milliseconds from the start of the raw take, or -1 without
// audio or a usable rate. The sample's end is counted from its applied offset, so both are added:
// an offset of 480 and an end of 48000 samples at 48 kHz give 48480 * 1000 / 48000 = 1010 ms,
// before the limit to the range the drafts accept.
int automaticEndOf (const CellSlotAudio& audio)
{
    if (! audio.hasAudio || audio.sampleRate <= 0.0)
        return -1;

    const auto ms = std::lround ((audio.appliedOffsetSamples + audio.endSamples) * 1000.0 / audio.sampleRate);
    return juce::jlimit (DraftStore::minEndMs, DraftStore::maxEndMs, (int) ms);
}

// The panel's boxes are floats and the Dynamics code works with whole-number rectangles, so the
// grip and the tabs are rounded here, the same way for clicks and for hover help.
infopanel::dynamics::PanelContext dynamicsContext (juce::Rectangle<int> panel, const infopanel::HitBoxes& b, bool dynamicsTab)
{
    return { panel, b.grip.toNearestInt(), { b.tabs[0].toNearestInt(), b.tabs[1].toNearestInt() }, {}, dynamicsTab, false };
}

// Counts the slots that have channels in this cell. The overlay needs at least 2. A snapshot
// without audio gives 0 whatever its channel counts say.
int slotsWithAudio (const CellSlotAudio& audio)
{
    auto count = 0;

    for (auto channels : audio.slotChannelCounts)
        count += channels > 0 ? 1 : 0;

    return audio.hasAudio ? count : 0;
}

// Auto Trim on the worker: analyse (first half of the progress), refuse a trim that would cross a
// pending tail of the drafts as they were when it started, then apply (second half).
BackgroundOperationWork autoTrimWork (TanvoAudioProcessor& owner, std::shared_ptr<TanvoAudioProcessor::AutoTrimPlan> plan,
                                      std::shared_ptr<DraftStore::Drafts> draftsCopy)
{
    // The plan and the drafts copy are shared pointers because the completion reads them after the
    // worker has finished. The processor is held by reference and must outlive the run.
    return [&owner, plan, draftsCopy] (BackgroundOperationProgress& progress, juce::String& message)
    {
        // Each stage reports 0 to 1 and is squeezed into its half of the bar: 0.6 of the analysis
        // shows as 0.3.
        if (! owner.analyseAutoTrim (*plan, message, [&progress] (float f, const juce::String& s) { progress (f * 0.5f, s); }))
            return false;

        // Nothing to trim counts as success, not as an error. The message is the summary's first
        // line, and the plan is not applied.
        if (plan->proposalCount <= 0)
        {
            message = plan->summary.upToFirstOccurrenceOf ("\n", false, false);
            return true;
        }

        // Tested between analysis and apply, the one point where the shifts are known and no
        // sample has moved yet, so a refusal needs no rollback.
        if (DraftStore::autoTrimCrossesPendingTail (*draftsCopy, plan->cellShiftMs))
        {
            message = "AUTO TRIM WOULD CROSS A PENDING TAIL/FADE. ADJUST THE TAIL FIRST. NOTHING CHANGED.";
            return false;
        }

        // The second half starts at 0.5, so 0.4 of the apply stage shows as 0.7.
        const auto ok = owner.applyAutoTrim (*plan, message, [&progress] (float f, const juce::String& s) { progress (0.5f + f * 0.5f, s); });

        if (ok && plan->reviewTakes.isNotEmpty())
            message << " REVIEW TAKES: " << plan->reviewTakes;

        return ok;
    };
}

// Passes no progress on, so the bar gets no values from an undo.
BackgroundOperationWork undoAutoTrimWork (TanvoAudioProcessor& owner)
{
    return [&owner] (BackgroundOperationProgress&, juce::String& message) { return owner.undoAutoTrim (message); };
}

// Asks to review the cell whose unapplied edits stop this run (mode as runAutoTrim); true when one does.
bool refuseOverPendingEdits (TanvoAudioProcessorEditor& editor, const infopanel::CellSelection& selection, int mode,
                             DraftStore::AutoTrimMode trimMode)
{
    // Cells are numbered row by row with 12 columns to a row. A blocking index of 27 is column 27
    // % 12 = 3 and row 27 / 12 = 2, which the message shows counted from one as V4 / RR3.
    const auto blocking = selection.drafts().findBlockingCell (selection.getColumn(), selection.getRow(), trimMode);

    if (blocking < 0)
        return false;

    const auto column = blocking % 12, row = blocking / 12;
    auto message = "V" + juce::String (column + 1) + " / RR" + juce::String (row + 1);
    // The two modes are blocked by different edits, as trimMode tells the search: a trim by a
    // pending start offset, an undo by pending edits in general.
    message << (mode == 0 ? " has an unapplied START OFFSET. Apply or cancel it before Auto Trim. Tail-only edits do not block Auto Trim."
                          : " has unapplied edits. Apply or cancel them before Undo Auto Trim.")
            << " Use APPLY CELL / APPLY ALL to keep edits, or CANCEL in Waveform to discard this cell's edits. No edits have been changed.";

    const SafeEditor safeThis (&editor);
    // Neither button starts the run. REVIEW EDITS moves to the blocking cell and BACK closes the
    // question, so the user has to start Auto Trim again afterwards.
    editor.showChoiceDialog (mode == 0 ? "PENDING START OFFSET" : "PENDING WAVEFORM EDITS", message, "REVIEW EDITS", "BACK",
                             [safeThis, column, row]
                             {
                                 if (auto* e = safeThis.getComponent())
                                     e->reviewPendingEditsCell (column, row);
                             },
                             [safeThis]
                             {
                                 if (auto* e = safeThis.getComponent())
                                     e->closeChoiceDialog();
                             });
    editor.repaint();
    return true;
}

// The run's message in the status line; after a success the drafts follow the moved samples.
void finishAutoTrim (TanvoAudioProcessorEditor& editor, infopanel::CellSelection& selection, bool ok, const juce::String& message,
                     DraftStore::AutoTrimMode trimMode, const DraftStore::Drafts& draftsBefore,
                     const TanvoAudioProcessor::AutoTrimPlan& plan)
{
    // Set on failure as well, since the message then holds the reason.
    editor.statusMessage = message;

    if (ok)
    {
        // The drafts are shifted first, because the refresh and the fitted range below depend on
        // the draft's values. The copy taken at the start tells the store what the drafts were
        // before the run.
        selection.drafts().carryOverAfterAutoTrim (trimMode, draftsBefore, plan.cellShiftMs, selection.getColumn(), selection.getRow());
        // Forced, because the same cell is still selected and just its samples have changed.
        editor.refreshSelectedCellInfo (true);
        editor.updateWaveformViewRange();
    }

    editor.refreshControlStates();
    editor.repaint();
}

bool hits (juce::Rectangle<float> box, juce::Point<float> p)
{
    return ! box.isEmpty() && box.contains (p);
}
} // namespace

// How the draft store reaches the processor without knowing it: one callback reads a cell's
// applied processing, the other a slot's automatic end, with -1 for a slot that has no audio. Both
// capture this, so the store must not use them after the editor is gone.
DraftStore::Source TanvoAudioProcessorEditor::makeCellDraftSource()
{
    return { [this] (int column, int row, CellProcessing& out) { return processor.getCellProcessing (column, row, out); },
             [this] (int slot, int column, int row) { return automaticEndOf (processor.getCellSlotAudio (slot, column, row)); } };
}

//============================================================================== drafts
bool TanvoAudioProcessorEditor::loadSelectedCellDraft (bool reload)
{
    // With reload true the draft is read anew from the applied values, which is how Cancel and a
    // finished apply drop edits. With false, edits already staged are kept. Callers take a false
    // result to mean that there is no cell to edit.
    return cellSelection.loadDraft (reload);
}

void TanvoAudioProcessorEditor::storeSelectedCellDraft()
{
    cellSelection.storeDraft();
}

void TanvoAudioProcessorEditor::updateDraftChangeFlags()
{
    cellSelection.updateDraftFlags();
}

// Takes the processor back to no capture cell, no retake and recording mode 0, then resets the
// editor's side. Use clearCellEditingViews alone where the processor's capture state has to stay
// as it is.
void TanvoAudioProcessorEditor::resetCellEditing()
{
    processor.captureColumn = -1;
    processor.captureRow = -1;
    processor.capturePosition = 0;
    processor.recordingMode = 0;
    processor.retakeCell = -1;
    clearCellEditingViews();
}

void TanvoAudioProcessorEditor::clearCellEditingViews()
{
    recording.punchColumn = recording.punchRow = -1;
    recording.recStartPending = recording.punchPaused = recording.pausePending = false;
    recording.rangeRecordingActive = recording.finishAfterPause = false;
    // The selection goes before the snapshot, so that a later refresh does not read the old cell
    // back.
    cellSelection.clear();
    invalidateCellSnapshot();
}

void TanvoAudioProcessorEditor::invalidateCellSnapshot()
{
    selectedCell.invalidate();
}

bool TanvoAudioProcessorEditor::isDraftPending() const noexcept
{
    // Concerns the open draft alone; other cells may hold unapplied edits while this is false.
    return cellSelection.drafts().isOpenPending();
}

// Rereads the selected cell's snapshot and lets the panel follow. The view is fitted when audio
// appears and cleared when it goes; from one sample to another it is left alone here, so a
// periodic refresh does not undo the user's zoom.
void TanvoAudioProcessorEditor::refreshSelectedCellInfo (bool force)
{
    // Taken before the refresh, which overwrites the snapshot it is read from.
    const auto hadAudio = selectedCell.getAudio().hasAudio;

    // False means that the snapshot was left as it was, so the overlay and the view need no
    // change.
    if (! selectedCell.refresh (processor, session, selectedSlot, cellSelection.getColumn(), cellSelection.getRow(), force))
        return;

    // One slot has nothing to be laid over, so the overlay is switched off and does not come back
    // by itself when a fuller cell is selected.
    if (slotsWithAudio (selectedCell.getAudio()) < 2)
        infoPanel.setOverlay (false);

    if (! selectedCell.getAudio().hasAudio)
        infoPanel.clearView();
    else if (! hadAudio)
    {
        updateWaveformViewRange();
    }
}

// Sets the snapshot to an empty cell without asking the processor for audio, for a selection
// already known to hold no sample.
void TanvoAudioProcessorEditor::emptyCellSnapshot()
{
    selectedCell.empty (session, selectedSlot, cellSelection.getColumn(), cellSelection.getRow());
    infoPanel.clearView();
}

void TanvoAudioProcessorEditor::refreshCellAfterSelection (bool hasSample)
{
    if (! hasSample)
    {
        emptyCellSnapshot();
        return;
    }

    refreshSelectedCellInfo (true);

    // A free range was zoomed or panned for the cell just left and may miss this sample
    // altogether, so it is fitted anew. The named views keep their choice.
    if (infoPanel.getView() == infopanel::waveform::freeView)
        updateWaveformViewRange();
}

// The tail to show comes from the first source that has one: the open draft, the shown sample's
// own values, then the session's settings.
SlotTailSettings TanvoAudioProcessorEditor::getSelectedSlotTail() const
{
    // The slot is tested before it is used as an index; the two fallbacks below cope with a
    // selected slot that is out of range.
    if (const auto& open = cellSelection.openDraft(); open.valid && tanvo::isSlotIndex (selectedSlot))
        return open.processing.slots[(size_t) selectedSlot];

    // Nothing is pending without a draft: a shown sample shows its own values, which after Auto
    // Trim or a cell's own apply are not the session's.
    if (selectedCell.showsSample (selectedSlot))
        return selectedCell.ownTail();

    // The processor gives the tail in its ranges.
    return processor.getSlotTailSettings (tanvo::clampSlot (selectedSlot), true);
}

// Takes the same sources in the same order as getSelectedSlotTail. No slot index is needed in the
// draft, since the start offset is one value for the whole cell.
int TanvoAudioProcessorEditor::getSelectedStartOffsetMs() const
{
    if (const auto& open = cellSelection.openDraft(); open.valid)
        return open.processing.startOffsetMs;

    return selectedCell.showsSample (selectedSlot) ? selectedCell.ownStartOffsetMs() : processor.getProcessingSettings (true).startOffsetMs;
}

// Gives 1000 ms when there is no audio to measure, so callers get a usable end and need not handle
// the -1.
int TanvoAudioProcessorEditor::getAutoTailEndMs() const
{
    const auto end = automaticEndOf (selectedCell.getAudio());
    return end < 0 ? 1000 : end;
}

// The callbacks are matched to the hooks by position, so their order here has to follow the
// declaration of Hooks. Two neighbours with the same signature could be swapped without a compile
// error.
infopanel::SampleInfoPanelController::Hooks TanvoAudioProcessorEditor::makeInfoPanelHooks()
{
    return { [this] { refreshSelectedCellInfo (false); },
             [this] { return selectedCell.getAudio().hasAudio; },
             [this]
             {
                 // The draft is read only for a sample that shows.
                 if (! selectedCell.getAudio().hasAudio || selectedCell.getAudio().sampleRate <= 0.0)
                     return infopanel::waveform::ViewTimes {};

                 return infopanel::waveformTimes (selectedCell.getAudio(), getSelectedSlotTail(), getSelectedStartOffsetMs(), isDraftPending());
             },
             [this] { return isDraftPending(); },
             [this] { return slotsWithAudio (selectedCell.getAudio()); },
             [this] (infopanel::PanelAction action) { runInfoPanelAction (action); },
             [this] { repaintInfoPanelArea(); },
             [this] { return selectedSlot == processor.getActiveLeadSlot(); },
             [this] { return beginWaveformEndDrag(); },
             [this] (infopanel::WaveformDrag handle, int ms)
             {
                 auto& drafts = cellSelection.drafts();
                 const auto column = cellSelection.getColumn(), row = cellSelection.getRow();

                 // The offset is dragged for the whole cell, so no slot is passed, while the end
                 // and the fade belong to the selected slot. The fade also needs the automatic
                 // end, because its length is measured back from an end that may not be manual.
                 if (handle == infopanel::WaveformDrag::offset)
                     drafts.dragOffset (column, row, ms);
                 else if (handle == infopanel::WaveformDrag::end)
                     drafts.dragEnd (column, row, selectedSlot, ms);
                 else if (handle == infopanel::WaveformDrag::fade)
                     drafts.dragFade (column, row, selectedSlot, ms, getAutoTailEndMs());
             } };
}

infopanel::waveform::TimeRange TanvoAudioProcessorEditor::getFitRange() const
{
    return infoPanel.getFitRange();
}

void TanvoAudioProcessorEditor::updateWaveformViewRange()
{
    // A rate of zero cannot turn samples into seconds, so such a snapshot is treated like one
    // without audio.
    infoPanel.fitView (selectedCell.getAudio().hasAudio && selectedCell.getAudio().sampleRate > 0.0);
}

void TanvoAudioProcessorEditor::setWaveformView (int view)
{
    infoPanel.setView (view);
    repaint (scaleToUi (layout.infoPanel));
}

//============================================================================== typed values
void TanvoAudioProcessorEditor::beginDraftValueEntry (int field)
{
    // Fields are 1 for the offset, 2 for the end and 3 for the fade. This opens the text box over
    // the panel's own value box, filled with the value now shown.
    if (! selectedCell.getAudio().hasAudio)
        return;

    // The offset is shared by the cell's slots and edited from the lead slot alone.
    if (field == 1 && selectedSlot != processor.getActiveLeadSlot())
        return;

    const auto& boxes = infoPanel.getHitBoxes();
    // An unknown field falls through to the fade box here and is refused by the range test that
    // follows.
    const auto box = field == 1 ? boxes.offsetBox : (field == 2 ? boxes.endBox : boxes.fadeBox);

    // The draft is loaded before the box opens, so the typed value has something to go into. A box
    // without area is one the panel is not showing, and the text field would have no place.
    if (field < 1 || field > 3 || ! loadSelectedCellDraft (false) || box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
        return;

    // An entry still open elsewhere is committed first, so that its text is kept. The draft field
    // is a single one shared by the three values and is about to be filled anew.
    commitHeaderValueEntry();
    commitDraftValueEntry();
    // The slot is noted with the field, so the commit goes to the slot the entry was opened for
    // even if another is selected by then.
    infoPanel.openValueEntry (field, selectedSlot);

    const auto tail = getSelectedSlotTail();
    // The end box starts from the manual end if there is one, otherwise from the measured
    // automatic end, so confirming it unchanged keeps the sample's length.
    const auto initial = field == 1 ? getSelectedStartOffsetMs() : (field == 2 ? (tail.manual ? tail.endMs : getAutoTailEndMs()) : tail.fadeMs);
    const auto colour = getSlotColour (selectedSlot);
    const auto factor = getUiScaleFactor();

    auto& text = draftValueField.open();
    // Whatever is typed stays in the box for the reader to judge: a filter would drop the 'e' of
    // "1e2" as it is typed and set 12; text that is no number keeps the value.
    text.setInputRestrictions (6);
    text.setColour (juce::TextEditor::outlineColourId, colour.withAlpha ((juce::uint8) 184));
    text.setColour (juce::TextEditor::focusedOutlineColourId, colour);
    text.setBounds (scaleToUi (box.expanded (0.0f, 1.0f)));
    text.setFont (juce::Font (10.0f * factor, juce::Font::bold));
    // Filled without a change message, so setting the initial value is not taken for typing.
    text.setText (juce::String (initial), false);
    text.applyFontToAllText (juce::Font (10.0f * factor, juce::Font::bold));
    text.setVisible (true);
    // Comes after setVisible, because JUCE gives the keyboard focus to a component that is
    // showing.
    text.grabKeyboardFocus();
    // With everything selected, the first key typed replaces the old value.
    text.selectAll();
}

void TanvoAudioProcessorEditor::commitDraftValueEntry()
{
    // Field 0 means that no entry is open. Hiding the box is then all there is to do, so this can
    // be called at any time, as beginDraftValueEntry does.
    if (infoPanel.getValueEntryField() == 0)
    {
        draftValueField.hide();
        return;
    }

    // Text, field and slot are copied out before the entry is closed, since closing it resets what
    // they are read from.
    const auto* typed = draftValueField.get();
    const auto text = typed != nullptr ? typed->getText().trim() : juce::String();
    const auto field = infoPanel.getValueEntryField();
    const auto slot = infoPanel.getValueEntrySlot();
    // Closed before the box is hidden and the value stored: if hiding the box leads back into this
    // method, it finds field 0 and does not commit twice.
    infoPanel.closeValueEntry();
    draftValueField.hide();

    // The field number is cast straight to the store's enum, so 1, 2 and 3 must keep meaning
    // offset, end and fade there. The range is fitted again when the store took the value, as the
    // sample's boundaries may have moved.
    if (cellSelection.drafts().commitTypedValue (cellSelection.getColumn(), cellSelection.getRow(), (DraftStore::TypedField) field,
                                                  slot, text))
        updateWaveformViewRange();

    repaint (scaleToUi (layout.infoPanel));
}

// Closes the entry as the commit does, but drops the typed text. Both the entry and the box are
// tested, so a box left visible without an entry is still put away.
void TanvoAudioProcessorEditor::cancelDraftValueEntry()
{
    if (infoPanel.getValueEntryField() == 0 && ! draftValueField.isVisible())
        return;

    infoPanel.closeValueEntry();
    draftValueField.hide();
    repaint (scaleToUi (layout.infoPanel));
}

//============================================================================== panel actions
void TanvoAudioProcessorEditor::toggleDraftManualEnd()
{
    // The automatic end goes along as the place where a manual end can begin, so switching over
    // does not make the clamp jump.
    if (cellSelection.drafts().toggleManual (cellSelection.getColumn(), cellSelection.getRow(), selectedSlot, getAutoTailEndMs()))
        repaint (scaleToUi (layout.infoPanel));
}

void TanvoAudioProcessorEditor::cycleDraftFadeCurve()
{
    if (cellSelection.drafts().cycleCurve (cellSelection.getColumn(), cellSelection.getRow(), selectedSlot))
        repaint (scaleToUi (layout.infoPanel));
}

bool TanvoAudioProcessorEditor::cancelCellDraft()
{
    // Refused while a background operation runs, since an apply may be writing this very cell.
    if (! isDraftPending() || runner.isRunning())
        return false;

    // The open text box is cancelled first, so that its text is not committed into the draft just
    // reloaded.
    cancelDraftValueEntry();
    loadSelectedCellDraft (true);
    updateWaveformViewRange();
    statusMessage = "CURRENT CELL WAVEFORM EDITS CANCELLED";
    repaint();
    return true;
}

// Polarity is not part of the cell drafts: the flag belongs to the slot, takes effect at once and
// needs no Apply.
void TanvoAudioProcessorEditor::toggleSelectedSlotPolarity()
{
    // The panel's button is the flag's only writer.
    auto& flag = processor.slots[(size_t) tanvo::clampSlot (selectedSlot)].polarityInverted;
    const auto inverted = ! flag.load();
    flag = inverted;

    // With an empty matrix there is no library content that the flag could have changed.
    if (processor.hasRecordedSamples())
        processor.markLibraryChanged();

    statusMessage = inverted ? "POLARITY INVERTED" : "POLARITY NORMAL";
    repaint();
}

// Applies the open draft's changes to the selected cell or to the whole matrix, on the background
// runner. The changes travel as a set of update flags with values, so parameters the user left
// alone are not written to the other cells.
void TanvoAudioProcessorEditor::applyCellDrafts (bool allCells)
{
    // Recomputed first, because the pending test that follows reads these flags.
    updateDraftChangeFlags();

    if (! isDraftPending() || runner.isRunning())
        return;

    // Copied, so the worker does not read the draft that the message thread owns.
    const auto edits = cellSelection.openDraft().edits;
    // No single cell is meant when the whole matrix is written, so column and row go as -1 and
    // allCells decides.
    const auto column = allCells ? -1 : cellSelection.getColumn();
    const auto row = allCells ? -1 : cellSelection.getRow();
    const SafeEditor safeThis (this);
    auto& owner = processor;

    startBackgroundOperation (
        allCells ? "APPLYING TO ALL CELLS" : "APPLYING TO CELL",
        [&owner, edits, column, row, allCells] (BackgroundOperationProgress& progress, juce::String& message)
        {
            return owner.applyCellProcessing (column, row, allCells, edits, message,
                                              [&progress] (float f, const juce::String& stage) { progress (f, stage); });
        },
        [safeThis, allCells] (bool ok, juce::String& message)
        {
            // The editor may have been closed while the worker ran. The samples are then already
            // processed, and there is nothing left to show.
            auto* e = safeThis.getComponent();

            if (e == nullptr)
                return;

            if (ok)
                e->statusMessage = allCells ? "PROCESSING APPLIED TO ALL CELLS" : "PROCESSING APPLIED TO CELL";
            else
                e->statusMessage = message.isEmpty() ? juce::String ("PROCESSING FAILED") : message;

            if (ok)
            {
                // The stored drafts of the other cells are discarded as well; left in place, they
                // would show as pending against samples that have just been given new values.
                if (allCells)
                    e->cellSelection.drafts().drafts.fill ({});

                // The draft is reread from what was applied, then the snapshot, then the range,
                // which is computed from both. On failure none of this runs, so the edits stay and
                // can be applied again.
                e->loadSelectedCellDraft (true);
                e->refreshSelectedCellInfo (true);
                e->updateWaveformViewRange();
                e->animations.endSlotSwitch();
            }

            // Outside the success branch: the pressed look has to end after a failure too.
            e->infoPanel.releaseApplyButton();
            e->refreshControlStates();
            e->repaint();
        },
        false, nullptr);
}

// Passes the requested settings and the applied start offset to the draft store, together with the
// matrix size, so that the two can differ as unapplied edits and the user decides when samples are
// processed.
void TanvoAudioProcessorEditor::stagePresetProcessing()
{
    // A preset leaves the applied settings as the samples were made with them.
    cellSelection.drafts().stagePreset (processor.getRequestedSettings(), processor.getProcessingSettings (true).startOffsetMs,
                                        processor.getColumnCount(), processor.rows.load(), cellSelection.getColumn(),
                                        cellSelection.getRow());
    // Forced, because the selected cell is still the same one.
    refreshSelectedCellInfo (true);
    repaint();
}

//============================================================================== Auto Trim
bool TanvoAudioProcessorEditor::isAutoTrimAvailable() const
{
    // Asks the processor directly. Painting uses the other overload with the session's flag, which
    // spares it this query.
    return isAutoTrimAvailable (processor.hasRecordedSamples());
}

// Auto Trim rewrites samples across the matrix, so it is held back while something else may be
// writing or replacing them: a background operation, armed capture, a hit in progress, a review of
// takes or a virtual-instrument run in one of its three stages.
bool TanvoAudioProcessorEditor::isAutoTrimAvailable (bool hasRecordedSamples) const
{
    const auto status = processor.getVirtualInstrumentStatus();
    return ! runner.isRunning() && ! processor.isCaptureArmed() && ! processor.isHitInProgress() && ! processor.isReviewingTakes()
           && ! (status.running || status.preRunActive || status.offlineRenderActive) && hasRecordedSamples;
}

// Mode 0 trims and another value undoes. The run goes through the same steps both ways: store the
// open draft, look for blocking edits, copy the drafts, work in the background, then carry the
// drafts over.
void TanvoAudioProcessorEditor::runAutoTrim (int mode)
{
    // An open question is left alone, since refuseOverPendingEdits may need the same dialog.
    if (! isAutoTrimAvailable() || choiceDialog != nullptr)
        return;

    const auto trimMode = mode == 0 ? DraftStore::AutoTrimMode::trim : DraftStore::AutoTrimMode::undo;
    // The search and the copy below read the stored drafts, so the open cell's edits have to be
    // among them first.
    storeSelectedCellDraft();

    if (refuseOverPendingEdits (*this, cellSelection, mode, trimMode))
        return;

    // Made for an undo as well, because the completion takes a plan in both modes. The undo's work
    // does not fill it.
    auto plan = std::make_shared<TanvoAudioProcessor::AutoTrimPlan>();
    // A copy frozen at the start: the worker can test it without touching the live drafts, and the
    // completion compares against the same state.
    auto draftsCopy = std::make_shared<DraftStore::Drafts> (cellSelection.drafts().drafts);
    const SafeEditor safeThis (this);

    startBackgroundOperation (
        mode == 0 ? "AUTO TRIM" : "UNDO AUTO TRIM", mode == 0 ? autoTrimWork (processor, plan, draftsCopy) : undoAutoTrimWork (processor),
        [safeThis, plan, draftsCopy, trimMode] (bool ok, juce::String& message)
        {
            if (auto* e = safeThis.getComponent())
                finishAutoTrim (*e, e->cellSelection, ok, message, trimMode, *draftsCopy, *plan);
        },
        false, nullptr);
}

// Goes to the cell that blocked Auto Trim and opens its stored edits for review. The order
// matters: the edits of the cell being left are stored before the selection moves.
void TanvoAudioProcessorEditor::reviewPendingEditsCell (int column, int row)
{
    closeChoiceDialog();
    cancelDraftValueEntry();
    storeSelectedCellDraft();
    cellSelection.moveTo (column, row);
    // The open draft still belongs to the previous cell. Emptied here, it cannot be taken for the
    // new cell's, and the load below fetches that cell's stored draft with its edits.
    cellSelection.drafts().open = {};
    loadSelectedCellDraft (false);
    refreshSelectedCellInfo (true);
    updateWaveformViewRange();
    repaint();
}

//============================================================================== waveform drags, zoom and pan
bool TanvoAudioProcessorEditor::beginWaveformEndDrag()
{
    // False stops the drag before it begins, as there is no draft to write to.
    if (! loadSelectedCellDraft (false))
        return false;

    auto& tail = cellSelection.drafts().open.processing.slots[(size_t) tanvo::clampSlot (selectedSlot)];

    // Dragging needs a manual end. It starts at the automatic end's place, so the clamp does not
    // jump under the pointer; an end that is already manual keeps its value.
    if (! tail.manual)
    {
        tail.manual = true;
        tail.endMs = getAutoTailEndMs();
    }

    // Switching to manual is itself an edit, so the flags are updated even if the pointer does not
    // move afterwards.
    updateDraftChangeFlags();
    return true;
}

bool TanvoAudioProcessorEditor::dragWaveform (juce::Point<float> p)
{
    const auto result = infoPanel.dragWaveform (p);

    if (result == infopanel::SampleInfoPanelController::DragResult::moved)
        repaint (scaleToUi (layout.infoPanel));

    // A drag that changed nothing is still a drag: it needs no repaint, but the caller is told
    // that the movement was used.
    return result != infopanel::SampleInfoPanelController::DragResult::none;
}

void TanvoAudioProcessorEditor::endWaveformDrag()
{
    if (infoPanel.release())
        repaint (scaleToUi (layout.infoPanel));
}

bool TanvoAudioProcessorEditor::zoomWaveformAt (juce::Point<float> p, double k)
{
    // The last argument says whether zooming is allowed: the area is not on screen in punch-in
    // mode or on the Dynamics tab, although its hit box may still be set. False leaves the gesture
    // unused.
    if (! infoPanel.zoomAt (p, infoPanel.getHitBoxes().waveformArea, k, ! isPunchInMode() && ! infoPanel.isDynamicsTabShown()))
        return false;

    repaint (scaleToUi (layout.infoPanel));
    return true;
}

bool TanvoAudioProcessorEditor::panWaveformBy (juce::Point<float> p, double deltaX)
{
    // Panning is held to the same condition as zooming.
    if (! infoPanel.panBy (p, infoPanel.getHitBoxes().waveformArea, deltaX, ! isPunchInMode() && ! infoPanel.isDynamicsTabShown()))
        return false;

    repaint (scaleToUi (layout.infoPanel));
    return true;
}

void TanvoAudioProcessorEditor::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const auto p = toDesignPoint (event.position);
    // Undoes the system's reversed scrolling, so that the same movement of the wheel zooms the
    // same way under both settings.
    const auto flip = wheel.isReversed ? -1.0 : 1.0;

    // Momentum events after the fingers have left the trackpad do not zoom, or the view would go
    // on changing by itself. They may still pan when they carry a deltaX.
    if (wheel.deltaY != 0.0f && ! wheel.isInertial)
        zoomWaveformAt (p, infopanel::waveform::wheelZoomFactor (flip * wheel.deltaY, wheel.isSmooth));
    else if (wheel.deltaX != 0.0f)
        panWaveformBy (p, flip * wheel.deltaX);
}

void TanvoAudioProcessorEditor::mouseMagnify (const juce::MouseEvent& event, float scaleFactor)
{
    zoomWaveformAt (toDesignPoint (event.position), infopanel::waveform::pinchZoomFactor (scaleFactor));
}

void TanvoAudioProcessorEditor::mouseMove (const juce::MouseEvent& event)
{
    const auto p = toDesignPoint (event.position);
    updateClampRangeHover (p);
    updateValueBoxHover (p);
    updateInfoPanelHover (p);
}

void TanvoAudioProcessorEditor::updateInfoPanelHover (juce::Point<float> designPoint)
{
    // Only the grip and the buttons whose look changed are repainted.
    if (const auto changed = infoPanel.pointerAt (designPoint); ! changed.isEmpty())
        repaint (scaleToUi (changed));
}

//============================================================================== panel clicks
bool TanvoAudioProcessorEditor::handleWaveformPanelMouseDown (juce::Point<float> p, int clickCount)
{
    // The result says whether the click was used. The areas are tried from the most general to the
    // most particular, and the first that takes the click ends the search.
    if (! layout.infoPanel.toFloat().contains (p))
        return false;

    const auto& b = infoPanel.getHitBoxes();

    // Ahead of the mode tests, so the panel can be resized in punch-in mode and on both tabs.
    if (infoPanel.hitsGrip (p))
    {
        toggleInfoPanelExpanded();
        return true;
    }

    // Asked before the tab is tested, because the tab row must answer while the waveform is
    // showing too.
    const auto dynamics = handleDynamicsMouseDown (p, dynamicsContext (layout.infoPanel, b, infoPanel.isDynamicsTabShown()));

    if (dynamics.used)
        return true;

    if (isPunchInMode())
    {
        // The stop button is tried after the target has declined the click.
        if (! handlePunchTargetMouseDown (p, clickCount) && punchTuner.layout.stop.contains (p.toInt()))
            pressPunchStop();

        // In punch-in mode the whole panel takes the click, hit or not, so it cannot reach
        // waveform controls that are not on screen.
        return true;
    }

    // The Dynamics controls own their tab's body; the tab row is theirs to switch.
    if (infoPanel.isDynamicsTabShown())
        return false;

    // The snapshot is brought up to date before the controls are tried, so a click acts on the
    // sample that is there now and not on one already removed.
    refreshSelectedCellInfo (false);

    if (! selectedCell.getAudio().hasAudio)
        return false;

    // Controls come before the waveform area, so a press on a control does not also start a pan.
    if (infoPanel.pressControl (p, clickCount))
        return true;

    if (hits (b.waveformArea, p))
    {
        infoPanel.pressWaveformArea (p);
        return true;
    }

    return false;
}

void TanvoAudioProcessorEditor::toggleInfoPanelExpanded()
{
    infoPanel.toggleExpanded();
    // A box being typed in was placed for the old layout; it is closed, and its text dropped,
    // before the panel changes size.
    cancelDraftValueEntry();
    resized();
    repaint();
}

void TanvoAudioProcessorEditor::repaintInfoPanelArea()
{
    // The margin of 4 design units takes in what is drawn just outside the panel's edge.
    repaint (scaleToUi (layout.infoPanel.expanded (4)));
}

void TanvoAudioProcessorEditor::runInfoPanelAction (infopanel::PanelAction action)
{
    using infopanel::PanelAction;

    switch (action)
    {
        // The numbers are the fields of beginDraftValueEntry: 1 offset, 2 end, 3 fade.
        case PanelAction::offsetEntry:  beginDraftValueEntry (1); break;
        case PanelAction::endEntry:     beginDraftValueEntry (2); break;
        case PanelAction::fadeEntry:    beginDraftValueEntry (3); break;
        case PanelAction::autoTrim:     runAutoTrim (0); break;
        case PanelAction::undoAutoTrim:
            // Tested here against the processor itself, since the button was drawn from the
            // session's copy, which may be older.
            if (processor.canUndoAutoTrim())
                runAutoTrim (1);
            break;
        case PanelAction::cancelDraft:  cancelCellDraft(); break;
        case PanelAction::applyCell:    applyCellDrafts (false); break;
        case PanelAction::applyAll:     applyCellDrafts (true); break;
        case PanelAction::polarity:     toggleSelectedSlotPolarity(); break;
        case PanelAction::fit:          updateWaveformViewRange(); break;
        case PanelAction::manualEnd:    toggleDraftManualEnd(); break;
        case PanelAction::fadeCurve:    cycleDraftFadeCurve(); break;
    }
}

//============================================================================== painting
void TanvoAudioProcessorEditor::paintInfoPanel (juce::Graphics& g)
{
    // Collects the panel's whole state first and paints afterwards, so the painter needs no access
    // to the editor. The three bodies it cannot draw itself are handed over as callbacks.
    infopanel::PanelState s;
    s.panel = layout.infoPanel.toFloat();
    s.slotColour = getSlotColour (selectedSlot);
    s.mouse = infoPanel.getPointer();
    s.expanded = infoPanel.isExpanded();
    s.dynamicsTab = infoPanel.isDynamicsTabShown();
    s.punchMode = isPunchInMode();
    s.gripHovered = infoPanel.isGripHovered();

    // Capture counts come from the session's copy; the clamp range is read from the processor.
    const auto& status = session.capture;
    const auto range = processor.getClampRange();
    s.reviewing = processor.isReviewingTakes();
    s.pausePending = recording.pausePending;
    s.captureArmed = status.armed;
    s.matrixFull = status.matrixFull;
    s.filledCells = status.filledCells;
    s.matrixCells = status.columns * status.rows;
    // The clamp range's ends are exclusive.
    s.rangeCells = (range.velocityEnd - range.velocityStart) * (range.roundRobinEnd - range.roundRobinStart);
    // Starts are counted from zero, so 1 is added, while an exclusive end already equals the last
    // number shown. Velocity 2 to 5 and round robin 0 to 4 read V3-V5 and RR1-RR4, with 3 * 4 = 12
    // cells in the range.
    s.rangeText = "RANGE  V" + juce::String (range.velocityStart + 1) + "-V" + juce::String (range.velocityEnd) + "  RR"
                  + juce::String (range.roundRobinStart + 1) + "-RR" + juce::String (range.roundRobinEnd);
    s.selectedSlot = selectedSlot;
    s.view = infoPanel.getView();

    const auto& a = selectedCell.getAudio();
    s.hasAudio = a.hasAudio && a.sampleRate > 0.0;

    // The waveform texts and buttons are prepared just when that body will be drawn. They divide
    // by the sample rate, which hasAudio has shown to be above zero.
    if (s.hasAudio && ! s.punchMode && ! s.dynamicsTab)
        fillWaveformPanelState (s);

    const auto paintArea = [this] (juce::Graphics& graphics, juce::Rectangle<float> area) { paintWaveformView (graphics, area); };
    const auto paintDynamics = [this] (juce::Graphics& graphics, juce::Rectangle<float> area)
    {
        paintDynamicsPanel (graphics, area.toNearestInt());
    };
    const auto paintTuner = [this] (juce::Graphics& graphics, juce::Rectangle<float> body)
    {
        paintPunchTunerBody (graphics, body.toNearestInt(), infoPanel.isExpanded());
    };
    // The waveform area's paint sets the handles; a paint without the area leaves none.
    infoPanel.getHandleBoxes() = {};
    // The callbacks capture this and are used during this call.
    infopanel::paintPanel (g, s, infoPanel.getHitBoxes(), paintArea, paintDynamics, paintTuner);
}

void TanvoAudioProcessorEditor::fillWaveformPanelState (infopanel::PanelState& s)
{
    using namespace infopanel;
    const auto& a = selectedCell.getAudio();
    const auto sr = a.sampleRate;
    const auto tail = getSelectedSlotTail();
    const auto pending = isDraftPending();
    const auto& e = cellSelection.openDraft().edits;
    const auto slot = (size_t) tanvo::clampSlot (selectedSlot);
    // Edit flags count with a valid draft alone; without one they say nothing about the cell
    // shown.
    const auto fadePending = cellSelection.openDraft().valid && (e.updateFade[slot] || e.updateCurve[slot]);
    const auto endPending = cellSelection.openDraft().valid && (e.updateEnd[slot] || e.updateManual[slot]);
    const auto takeNumber = selectedCell.getTakeNumber();   // of the cell read: a fallback one without a selection
    // A detected end counts when it lies strictly inside the sample. Zero means none, and one at
    // the sample's end would add nothing to what the end already shows.
    const auto detectedInside = a.detectedEndSamples >= 1 && a.detectedEndSamples < a.endSamples;
    // Start and end of the applied sample in seconds of the raw take: an offset of 480 and a
    // length of 47520 samples at 48 kHz give 0.01 and 1.0.
    const auto tA = a.appliedOffsetSamples / sr;
    const auto tE = tA + a.endSamples / sr;

    // The pad is shown for an automatic end with a detected end before it; -1 tells the header to
    // leave it out.
    s.headerText = headerLine (selectedSlot, takeNumber, a.column, a.row, s.reviewing, a.endSamples * 1000.0 / sr,
                               (! tail.manual && detectedInside) ? a.requestedAutoEndPadMs : -1, pending);
    // The applied value and the requested one are both passed, so the box can show what the sample
    // has beside what an Apply would give it.
    s.offsetText = offsetValueText (juce::roundToInt (tA * 1000.0), getSelectedStartOffsetMs() != a.requestedOffsetMs,
                                    getSelectedStartOffsetMs());
    s.fadeText = fadeValueText (juce::roundToInt (a.fadeOutSamples * 1000.0 / sr), fadePending, tail.fadeMs);
    s.endText = endValueText (tail.manual, juce::roundToInt (tE * 1000.0), endPending, tail.endMs);
    s.formatText = formatSampleFormatText (sr, a.sourceFormat[slot]);
    s.polarityInverted = processor.isSlotPolarityInverted (selectedSlot);
    s.polarityIcon = pictures.slotPolarityIcons()[slot].get();

    const auto multiSlot = slotsWithAudio (a) >= 2;
    // Uses the session's flag instead of asking the processor on each paint.
    const auto trimAvailable = isAutoTrimAvailable (session.hasRecordedSamples);
    static const char* curveNames[] { "LINEAR", "SMOOTH", "EXP" };
    auto& f = s.faces;
    // Each face is its text, its lit state and whether it is enabled. The overlay is lit just when
    // two or more slots make it visible.
    f[overlayButton] = { "OVERLAY", infoPanel.isOverlayOn() && multiSlot, multiSlot };
    f[polarityButton] = { {}, s.polarityInverted, true };
    f[attackButton] = { "A", infoPanel.getView() == infopanel::waveform::attackView, true };
    f[tailButton] = { "T", infoPanel.getView() == infopanel::waveform::tailView, true };
    f[fitButton] = { "FIT", infoPanel.getView() == infopanel::waveform::fitView, true };
    f[autoTrimButton] = { "AUTO TRIM", false, trimAvailable };
    f[undoButton] = { "UNDO", false, trimAvailable && session.canUndoAutoTrim };
    f[manualButton] = { tail.manual ? "MAN" : "AUTO", tail.manual, true };
    // The curve is normalised before it indexes the three names, so a stored value out of range
    // cannot read past the array.
    f[curveButton] = { curveNames[SlotTailSettings::normaliseCurve (tail.curve)], fadePending, true };
    // The pressed button is 1 for APPLY CELL and 2 for APPLY ALL, and it stays lit until
    // applyCellDrafts releases it at the end of the run.
    f[applyCellButton] = { "APPLY CELL", pending && infoPanel.getPressedApplyButton() == 1, pending };
    f[applyAllButton] = { "APPLY ALL", pending && infoPanel.getPressedApplyButton() == 2, pending };
    f[cancelButton] = { "CANCEL", false, pending };
}

// Turns the snapshot, the draft and the slot settings into one paint state. Samples keep their
// applied shape, and a draft that differs is drawn over them as a preview, without processing
// audio.
void TanvoAudioProcessorEditor::paintWaveformView (juce::Graphics& g, juce::Rectangle<float> area)
{
    infopanel::waveform::PaintState s;
    const auto& a = selectedCell.getAudio();
    const auto sr = a.sampleRate;
    const auto slot = (size_t) tanvo::clampSlot (selectedSlot);
    const auto tail = getSelectedSlotTail();
    const auto& e = cellSelection.openDraft().edits;
    // Points into the snapshot, so the state must not be kept beyond this paint.
    s.audio = &a;
    s.selectedSlot = selectedSlot;
    s.times = infoPanel.viewTimes();
    s.overlay = infoPanel.isOverlayOn();
    s.view = infoPanel.followView (s.times);

    for (int i = 0; i < tanvo::maxSlots; ++i)
    {
        const auto& info = session.slotStrip.slots[(size_t) i];
        // At -100 dB or below, a slot counts as silent and gets gain 0. Otherwise 0 dB gives 1,
        // and an inverted slot turns that into -1, which draws its wave upside down.
        const auto gain = info.outputGainDb <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (info.outputGainDb, -100.0f);
        s.slotGains[(size_t) i] = processor.isSlotPolarityInverted (i) ? -gain : gain;
        s.slotColours[(size_t) i] = getSlotColour (i);

        // Fades are placed in seconds of the raw take. With an applied offset of 0.01 s, an end of
        // 48000 and a fade of 4800 samples at 48 kHz, the fade runs from 0.91 to 1.01.
        const auto end = s.times.appliedOffset + a.slotAppliedEndSamples[(size_t) i] / sr;
        const auto fade = a.slotAppliedFadeOutSamples[(size_t) i] / sr;
        s.slotFades[(size_t) i] = { end - fade, end, SlotTailSettings::normaliseCurve (a.requestedSlotFadeCurve[(size_t) i]) };

        // A slot without an applied end gets a fade a billion seconds away, far outside the view,
        // so its wave is drawn unfaded.
        if (a.slotAppliedEndSamples[(size_t) i] <= 0)
            s.slotFades[(size_t) i] = { 1.0e9, 1.0e9, 0 };
    }

    const auto fadePending = cellSelection.openDraft().valid && (e.updateFade[slot] || e.updateCurve[slot]);
    const auto endPending = cellSelection.openDraft().valid && (e.updateEnd[slot] || e.updateManual[slot]);
    // The end in milliseconds is compared for a manual tail alone: an automatic one does not use
    // it, and a leftover value there would count as a difference.
    const auto draftDiffers = tail.fadeMs != a.requestedFadeOutMs || tail.curve != a.requestedFadeCurve
                              || tail.manual != a.requestedManualEnd || (tail.manual && tail.endMs != a.requestedEndMs);
    const infopanel::waveform::FadeShape sampleFade { s.times.sampleEnd - a.fadeOutSamples / sr, s.times.sampleEnd,
                                           SlotTailSettings::normaliseCurve (a.requestedFadeCurve) };
    // The draft's fade is measured back from the draft's end, in milliseconds: an end at 1.2 s
    // with a fade of 200 ms starts at 1.0 s.
    const infopanel::waveform::FadeShape draftFade { s.times.draftEnd - tail.fadeMs / 1000.0, s.times.draftEnd, tail.curve };
    s.fade = draftDiffers ? draftFade : sampleFade;

    // With raw audio at hand, a pending end or fade is previewed on the selected slot's wave.
    // Otherwise a selected slot without an applied end of its own takes the sample's fade, in
    // place of the far-away one set in the loop.
    if (a.raw && (fadePending || endPending))
        s.slotFades[slot] = draftFade;
    else if (a.slotAppliedEndSamples[slot] <= 0)
        s.slotFades[slot] = sampleFade;

    s.automaticTail = ! tail.manual;
    s.detectedEnd = s.times.appliedOffset + a.detectedEndSamples / sr;
    s.detectedEndInsideSample = a.detectedEndSamples >= 1 && a.detectedEndSamples < a.endSamples;
    s.draftFadePending = fadePending;
    s.draftOffsetDiffers = getSelectedStartOffsetMs() != a.requestedOffsetMs;
    s.leadSlot = selectedSlot == processor.getActiveLeadSlot();
    s.endPending = endPending;
    // Painting also records where the handles ended up. Hover help reads those boxes, so it
    // matches what was last drawn.
    infopanel::waveform::paintWaveformArea (g, area, s, infoPanel.getHandleBoxes());
}

//============================================================================== hover help
juce::String TanvoAudioProcessorEditor::getInfoPanelHelpText (juce::Point<float> p)
{
    // The first match wins, so the order of the tests is part of the result: fixed buttons and
    // tabs, then the Dynamics texts, the grip, the waveform controls, the handles and last the
    // area beneath them.
    const auto& b = infoPanel.getHitBoxes();
    const auto in = [p] (juce::Rectangle<float> box) { return ! box.isEmpty() && box.contains (p); };

    if (! layout.infoPanel.toFloat().contains (p))
        return {};

    if (in (b.controls[infopanel::autoTrimButton]))
        return "Auto Trim matrix samples from the lead slot in Live, Import or Instrument mode; retain raw audio and channel timing.";

    if (in (b.controls[infopanel::undoButton]))
        return "Undo the last Auto Trim, before other sample edits. Undo history is not saved.";

    // In punch-in mode the first tab shows the tuner instead of the waveform, so its text changes
    // with the mode.
    if (in (b.tabs[0]))
        return isPunchInMode() ? "Show the target level to guide the replacement take." : "Inspect sample waveforms and adjust start, end and fade.";

    if (in (b.tabs[1]))
        return "Balance velocity layers and round-robin levels across the selected range.";

    // Only the DYNAMICS tab and the tuner have texts there; asking evaluates the Dynamics under the library lock.
    const auto dynamicsTab = infoPanel.isDynamicsTabShown();

    // An empty answer is not final: the search goes on, so the grip still gets its text on this
    // tab.
    if (dynamicsTab || isPunchInMode())
        if (auto text = getDynamicsHoverText (p, dynamicsContext (layout.infoPanel, b, dynamicsTab)); text.isNotEmpty())
            return text;

    if (infoPanel.hitsGrip (p))
        return infoPanel.isExpanded() ? "Return to the compact waveform or Dynamics panel." : "Expand the waveform or Dynamics panel for detailed editing.";

    // What follows describes waveform controls, which the Dynamics tab does not show. With the
    // clamp range narrowed no such text is given either.
    if (dynamicsTab || ! isClampRangeFull())
        return {};

    // Slots are counted from zero inside and from one on screen, so slot 0 reads as SL1.
    const auto lead = "SL" + juce::String (processor.getActiveLeadSlot() + 1) + ".";
    const auto isLead = selectedSlot == processor.getActiveLeadSlot();

    if (in (b.offsetBox))
        return isLead ? "Click to enter the global OFFSET in milliseconds. Negative values preserve pre-attack audio." : "OFFSET is edited from the lead slot " + lead;

    if (in (b.endBox))
        return "Click to enter this slot's END in milliseconds. Entering a value switches END to MANUAL.";

    if (in (b.fadeBox))
        return "Click to enter this slot's Fade Out length in milliseconds.";

    using namespace infopanel;
    // A null text marks a control without a fixed one: the overlay's depends on the cell and is
    // chosen in the loop, and the start label has none.
    static const std::array<std::pair<Control, const char*>, 11> texts { {
        { overlayButton, nullptr },
        { polarityButton, "Reverse this slot's polarity for monitoring, sample playback and export." },
        { attackButton, "Show the applied OFFSET pre-roll and the first 10 ms after time zero." },
        { tailButton, "Show the complete Fade Out region with a short lead-in." },
        { fitButton, "Fit the complete sample and its tail into the waveform display." },
        { manualButton, "Switch between automatic END and a manual clamp at the current end. Moving the clamp stages an edit; returning to AUTO discards the manual end, not Fade edits." },
        { curveButton, "Cycle this slot's Fade Out curve: Linear, Smooth, or Exponential." },
        { applyCellButton, "Apply the pending OFFSET and this slot's END/Fade changes only to the selected cell." },
        { applyAllButton, "Apply only the changed parameters to every occupied matrix cell. Unapplied edits of other cells are discarded." },
        { cancelButton, "Discard all pending Waveform edits for this cell, across its slots. Applied audio and other cells are unchanged." },
        { startLabel, nullptr },
    } };

    for (const auto& [control, text] : texts)
    {
        if (! in (b.controls[(size_t) control]))
            continue;

        if (control == overlayButton)
            return slotsWithAudio (selectedCell.getAudio()) >= 2 ? "Overlay the same velocity/RR sample from the other slots for phase comparison."
                                                       : "OVERLAY is unavailable because this cell contains only one populated slot.";

        // A null text does not end the search. The loop goes on, and the handles or the waveform
        // area may still answer.
        if (text != nullptr)
            return text;
    }

    // Handles are small, so the pointer may be up to 4 design units away from one. They lie in the
    // waveform area and have to be tested before it, or its general text would hide theirs.
    const auto nearHandle = [p] (juce::Rectangle<float> box) { return ! box.isEmpty() && box.expanded (4.0f).contains (p); };
    const auto& handleBoxes = infoPanel.getHandleBoxes();

    if (nearHandle (handleBoxes.offset))
        return isLead ? "Drag the lead-slot OFFSET. The same start boundary keeps every slot phase-aligned." : "OFFSET is controlled by the lead slot " + lead;

    if (nearHandle (handleBoxes.end))
        return "Drag this slot's END clamp. Dragging switches END to MANUAL.";

    if (nearHandle (handleBoxes.fade))
        return "Drag to set where the fade-out begins, before the sample end.";

    if (in (b.waveformArea))
        return "Zoom with pinch or vertical scroll. Drag or horizontal scroll to pan; double-click to fit the whole sample.";

    return {};
}
