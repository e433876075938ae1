/*
 * Gives tests a single door into a live editor, through static functions that take the editor as
 * an argument and keep nothing themselves. Getters hand back the editor's own objects, copies of
 * small values, or plain pointers to dialogs the editor still owns. Other functions run one of the
 * editor's steps directly, without a real mouse event or timer tick, or swap a function the editor
 * calls. A typical test installs its replacements, runs a step and then reads the result through
 * the getters.
 */
#pragma once

// What tests reach inside the editor that the application itself does not use. Each forward keeps
// the name the editor's own member has (or had, for a getter of a single member read here directly).

#include "PluginEditor.h"

// References and pointers obtained here must not outlive the editor. A const Editor does not make
// everything read-only: the dialog getters return non-const pointers, because a smart pointer's
// constness does not reach what it points to.
struct TanvoEditorTestAccess
{
    using Editor = TanvoAudioProcessorEditor;
    using ChoiceDialogComponent = Editor::ChoiceDialogComponent;

    /** The random order of matrix playback, seeded by tests so that renders repeat exactly. */
    static juce::Random& playbackRandom (Editor& editor) noexcept { return editor.playback.getRandom(); }

    /** What the poll's slow pass compares to decide whether to repaint the editor. */
    static tanvo::editor::frame::RepaintPlanner::Region describeOwnPaint (Editor& editor)
    {
        return editor.describeOwnPaint();
    }

    /** What the poll's slow pass compares to decide whether to repaint the header's level strip alone. */
    static tanvo::editor::frame::RepaintPlanner::Region describeLevelStrip (const Editor& editor)
    {
        return editor.describeLevelStrip();
    }

    /** The poll's repaint decision as its slow pass makes it: the regions that changed since the last. */
    static std::vector<int> planRepaint (Editor& editor)
    {
        // Uses the editor's own planner, the same one the poll uses, so a call from a test counts
        // as a pass and the next comparison starts from it. Own paint goes in first and the level
        // strip second; keep that order in step with the editor's slow pass.
        return editor.repaintPlanner.plan ({ editor.describeOwnPaint(), editor.describeLevelStrip() });
    }

    /** Runs the editor's long operations behind the processing overlay. */
    static tanvo::editor::BackgroundOperationRunner& runner (Editor& editor) noexcept { return editor.runner; }

    /** The record range overlay: the handle being dragged and the handles' glows. */
    static const tanvo::editor::matrix::RecordRangeOverlay& recordRange (const Editor& editor) noexcept
    {
        // Returned as const, so tests can look at a drag but have to cause one through the editor.
        return editor.recordRange;
    }

    //============================================================================== header and status
    static int getUiScalePreset (const Editor& editor) noexcept { return editor.uiScalePreset; }
    // A copy of the text at this moment; fetch it again after a step that may change the status.
    static juce::String getStatusLineText (const Editor& editor) { return editor.statusLabel.getText(); }
    // The button getters return the real, non-const buttons, so a test can trigger a click as well
    // as read text and state.
    static juce::TextButton& getRecButton (Editor& editor) noexcept { return editor.recButton; }
    static juce::TextButton& getHelpButton (Editor& editor) noexcept { return editor.helpButton; }
    static juce::TextButton& getProjectButton (Editor& editor) noexcept { return editor.projectButton; }
    // Refreshes the text at once, so that getProjectButton can be read without waiting for the
    // editor to do it.
    static void updateProjectButtonText (Editor& editor) { editor.updateProjectButtonText(); }
    static Editor::SourceSelectorComponent& getSourceSelector (Editor& editor) noexcept { return editor.sourceSelector; }
    static Editor::ProcessingOverlayComponent& getProcessingOverlay (Editor& editor) noexcept { return editor.processingOverlay; }
    static Editor::AboutOverlayComponent& getAboutOverlay (Editor& editor) noexcept { return editor.aboutOverlay; }

    //============================================================================== header value boxes
    static juce::Slider& getVelocitySlider (Editor& editor) noexcept { return editor.velocitySlider; }
    // The value box sliders returned here are the ones to pass to handleHeaderValueMouseDown and
    // beginHeaderValueEntry, which take the slider as an argument instead of finding it from the
    // box.
    static juce::Slider& getRoundRobinSlider (Editor& editor) noexcept { return editor.roundRobinSlider; }
    static juce::Slider& getRetriggerSlider (Editor& editor) noexcept { return editor.retriggerSlider; }
    // The typed-entry fields exist while open; reading one that is missing makes it, hidden.
    static juce::TextEditor& getHeaderValueField (Editor& editor) { return editor.headerValueField.open(); }
    static bool isHeaderValueRepeatActive (const Editor& editor) noexcept { return editor.headerValues.isRepeatActive(); }
    static juce::Rectangle<int> getHeaderValueTextArea (const Editor& editor, juce::Rectangle<int> box)
    {
        return editor.getHeaderValueTextArea (box);
    }
    // Goes straight to the editor's handler, past JUCE's event dispatch. The test supplies the
    // click count itself, so passing 2 stands for a double click with no timing involved. The
    // result is the handler's own answer.
    static bool handleHeaderValueMouseDown (Editor& editor, juce::Point<float> designPoint, juce::Rectangle<int> box,
                                            juce::Slider& slider, int clickCount)
    {
        return editor.handleHeaderValueMouseDown (designPoint, box, slider, clickCount);
    }
    // Mind the order of arguments: slider and then box here, but box and then slider in
    // handleHeaderValueMouseDown.
    static void beginHeaderValueEntry (Editor& editor, juce::Slider& slider, juce::Rectangle<int> box)
    {
        editor.beginHeaderValueEntry (slider, box);
    }

    //============================================================================== hover help and file drop
    static const juce::String& getHoverHintText (const Editor& editor) noexcept { return editor.hoverTimer.getHintText(); }
    // Moves the hover without a pointer. Call this first, then ask isValueBoxHovered about box 0,
    // 1 or 2.
    static void updateValueBoxHover (Editor& editor, juce::Point<float> designPoint) { editor.updateValueBoxHover (designPoint); }
    /** VELOCITY (0), ROUND ROBIN (1) or RETRIGGER (2) lit under the pointer. */
    static bool isValueBoxHovered (const Editor& editor, int box) noexcept { return editor.headerValues.isHovered (box); }
    static tanvo::editor::DropNotice getDropNotice (const Editor& editor)
    {
        // Builds a separate notice by position, so the order must match the members of DropNotice.
        // The result does not follow later changes in the editor.
        return { editor.dropNotice.shown, editor.dropNotice.title, editor.dropNotice.message };
    }

    //============================================================================== live recording and record range
    static const RecordingRangeState& getRecordingState (const Editor& editor) noexcept { return editor.recording; }
    // There are six buttons, and the index is limited to 0 to 5 at both ends: 7 gives button 5 and
    // -1 gives button 0. A wrong index in a test therefore yields a real button, not a failure.
    static juce::TextButton& getReviewButton (Editor& editor, int index) noexcept
    {
        return editor.reviewButtons[(size_t) juce::jlimit (0, 5, index)];
    }
    // Null when the editor holds no such dialog, so test the pointer before using it.
    static ChoiceDialogComponent* getRecordRangeDialog (const Editor& editor) noexcept { return editor.recordRangeDialog.get(); }

    //============================================================================== slot strip
    static int getSlotBank (const Editor& editor) noexcept { return editor.slotBank; }
    // Like the header value field, this one is made on first reading, so a non-null reference does
    // not show that renaming has begun. That is also why the editor is not const here.
    static juce::TextEditor& getSlotRenameField (Editor& editor) { return editor.slotRenameField.open(); }
    static juce::TextEditor& getSlotGainField (Editor& editor) { return editor.slotGainField.open(); }
    // The slot is passed on as given, without the clamping that getSlotSelectionGlow applies.
    static void beginSlotGainEntry (Editor& editor, int slot) { editor.beginSlotGainEntry (slot); }
    static float getSlotMeterLevelDb (const Editor& editor, int slot) noexcept { return editor.slotMeters.getLevelDb (slot); }
    static float getSlotSelectionGlow (const Editor& editor, int slot) noexcept
    {
        // The clamp has to come before the cast: a slot of -1 cast to size_t would turn into a
        // huge index.
        return editor.animations.slotSelection[(size_t) tanvo::clampSlot (slot)];
    }

    //============================================================================== matrix grid
    static int getSelectedColumn (const Editor& editor) noexcept { return editor.cellSelection.getColumn(); }
    static int getSelectedRow (const Editor& editor) noexcept { return editor.cellSelection.getRow(); }
    static juce::Point<int> getLastAuditionedCell (const Editor& editor) noexcept
    {
        return editor.cellSelection.getLastAuditioned();
    }
    // The cell is not limited here, unlike the index in getCellDraft, so pass a column and row
    // that exist in the matrix.
    static float getCellFlash (const Editor& editor, int column, int row) noexcept
    {
        return editor.animations.cellFlash[(size_t) tanvo::cellIndex (column, row)];
    }
    static const tanvo::editor::matrix::MatrixLayerCache& getMatrixLayerCache (const Editor& editor) noexcept
    {
        return editor.matrixLayers.getCache();
    }

    //============================================================================== dialogs and views
    static ChoiceDialogComponent* getChoiceDialog (const Editor& editor) noexcept { return editor.choiceDialog.get(); }
    // Each dialog has its own owner in the editor, so an open one appears in its own getter and
    // the others are unaffected. Fetch the pointer again after any step that can close or replace
    // the dialog, since the old one may then point to a destroyed component.
    static Editor::TextInputDialogComponent* getTextInputDialog (const Editor& editor) noexcept { return editor.textInputDialog.get(); }
    static ChoiceDialogComponent* getResetDialog (const Editor& editor) noexcept { return editor.resetDialog.get(); }
    static ChoiceDialogComponent* getProjectPrompt (const Editor& editor) noexcept { return editor.projectPrompt.get(); }
    static ChoiceDialogComponent* getExportSummaryDialog (const Editor& editor) noexcept { return editor.exportSummaryDialog.get(); }
    static Editor::ExportSettingsComponent* getExportSettingsDialog (const Editor& editor) noexcept { return editor.exportSettings.get(); }
    static Editor::ImportAnalysisComponent* getImportAnalysis (const Editor& editor) noexcept { return editor.importAnalysis.get(); }
    static Editor::MinimalAudioSettingsComponent* getSettingsWindow (const Editor& editor) noexcept { return editor.settingsWindow.get(); }
    static Editor::VirtualInstrumentSetupComponent* getVirtualInstrumentSetup (const Editor& editor) noexcept
    {
        return editor.virtualInstrumentSetup.get();
    }

    //============================================================================== virtual-instrument batch
    static ChoiceDialogComponent* getMatrixReplaceDialog (const Editor& editor) noexcept { return editor.matrixReplaceDialog.get(); }
    static ChoiceDialogComponent* getBatchPausedDialog (const Editor& editor) noexcept { return editor.batchPausedDialog.get(); }
    static Editor::BatchReviewComponent* getBatchReview (const Editor& editor) noexcept { return editor.batchReview.get(); }
    // A reference to the running state, which changes as the batch moves on. To compare before and
    // after a step, copy the values first.
    static const BatchState& getBatchState (const Editor& editor) noexcept { return editor.batch.state; }

    //============================================================================== presets, projects and export
    static const tanvo::editor::settings::UserPresetList& getUserPresets (const Editor& editor) noexcept { return editor.presetSession.getPresets(); }
    // Returned by reference, so the text changes when the session's name does, while
    // isPresetModified gives the flag as it is at the call.
    static const juce::String& getCurrentPresetName (const Editor& editor) noexcept { return editor.presetSession.getName(); }
    static bool isPresetModified (const Editor& editor) noexcept { return editor.presetSession.isModified(); }
    static ChoiceDialogComponent* getPresetFallbackDialog (const Editor& editor) noexcept { return editor.presetFallbackDialog.get(); }
    // Not const, so a test can prepare or alter the audio setup the preset session itself works
    // with.
    static tanvo::editor::settings::PresetAudioSetup& getPresetAudioSetup (Editor& editor) noexcept { return editor.presetSession.audio; }
    // A copy of the paths. Since a merged list arrives through the message queue, take a new copy
    // once the queue has run.
    static juce::StringArray getRecentProjects (const Editor& editor) { return editor.recentProjects.getPaths(); }
    /** Until the recent list's file is written (the merged list then waits on the message queue). */
    static void waitUntilRecentProjectsWritten (Editor& editor) { editor.recentProjectsWriter.waitUntilWritten(); }
    static bool hasPendingProjectAction (const Editor& editor) noexcept { return editor.projectFlow.hasPendingAction(); }
    /** What the project menu's entries call: a test wraps one to see when the choice acts. */
    static tanvo::editor::EditorProjectHooks& getProjectHooks (Editor& editor) noexcept { return editor.projectHooks; }
    // These are the settings held by the project flow after confirmation, separate from what an
    // open export settings dialog is showing.
    static const TanvoAudioProcessor::ExportSettings& getConfirmedExportSettings (const Editor& editor) noexcept
    {
        return editor.projectFlow.confirmedExportSettings;
    }

    //============================================================================== what tests put in place of the screen
    static void setFileChooserLauncher (Editor& editor, Editor::FileChooserLauncher launcher)
    {
        // Install this before the action that would open a file chooser. It stays in place until
        // replaced, so whatever it captures must live for as long as the editor may call it.
        editor.fileChooserLauncher = std::move (launcher);
    }
    // Separate from the file chooser launcher: replacing one leaves the other as it was, so a test
    // that reaches both has to set both.
    static void setStemsChooserLauncher (Editor& editor, Editor::StemsChooserLauncher launcher)
    {
        editor.stemsChooserLauncher = std::move (launcher);
    }
    static void setInputChannelCounter (Editor& editor, std::function<int()> counter)
    {
        // Stored in the project flow, not in the editor itself. The function takes no arguments,
        // so a test that needs the count to change midway does it through a captured variable.
        editor.projectFlow.inputChannelCounter = std::move (counter);
    }

    //============================================================================== sample info panel
    static int getDraftValueEntryField (const Editor& editor) noexcept { return editor.infoPanel.getValueEntryField(); }
    // Returns the text field itself, creating it if needed, whereas getDraftValueEntryField only
    // reads a number from the info panel. Use that number to ask about entry without touching the
    // field.
    static juce::TextEditor& getDraftValueEditor (Editor& editor) { return editor.draftValueField.open(); }
    static const InfoCellProcessingDraft& getOpenDraft (const Editor& editor) noexcept { return editor.cellSelection.openDraft(); }
    static const InfoCellProcessingDraft& getCellDraft (const Editor& editor, int index) noexcept
    {
        // The index is flat, of the kind cellIndex makes from a column and row. It is limited to
        // the range 0 to cellCount - 1, so -1 returns the draft of cell 0 and cellCount returns
        // that of the last cell.
        return editor.cellSelection.drafts().drafts[(size_t) juce::jlimit (0, tanvo::cellCount - 1, index)];
    }
    // The deduced return type saves naming the audio type. It is still a reference, so getAudio
    // has to return one as well; a value returned there would be gone before the test could read
    // it. The same holds for the other const auto& getters here.
    static const auto& getInfoCellAudio (const Editor& editor) noexcept { return editor.selectedCell.getAudio(); }
    /** The Dynamics evaluation the next paint shows. */
    static const auto& getShownDynamicsEvaluation (const Editor& editor) noexcept { return editor.dynamicsEvaluationCache.get(); }
    static int getWaveformView (const Editor& editor) noexcept { return editor.infoPanel.getView(); }
    // Plain auto returns a copy, so a range saved before a zoom or scroll can be compared with one
    // read after it.
    static auto getWaveformViewRange (const Editor& editor) noexcept { return editor.infoPanel.getViewRange(); }
    static bool isWaveformOverlayOn (const Editor& editor) noexcept { return editor.infoPanel.isOverlayOn(); }
    static bool isInfoPanelExpanded (const Editor& editor) noexcept { return editor.infoPanel.isExpanded(); }
    static const auto& getInfoPanelHitBoxes (const Editor& editor) noexcept { return editor.infoPanel.getHitBoxes(); }
    /** Where the info panel last saw the pointer, in design units. */
    static juce::Point<float> getInfoPanelPointer (const Editor& editor) noexcept { return editor.infoPanel.getPointer(); }
    // Follows the panel's current boxes; copy a box before a step that may move the handles if the
    // old position is still needed.
    static const auto& getWaveformHandleBoxes (const Editor& editor) noexcept { return editor.infoPanel.getHandleBoxes(); }
};
