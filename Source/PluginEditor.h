#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "editor/dialogs/AboutOverlayComponent.h"
#include "editor/frame/BackgroundOperationRunner.h"
#include "editor/instrument/BatchSide.h"
#include "editor/instrument/BatchReviewComponent.h"
#include "editor/infopanel/CellSelection.h"
#include "editor/dialogs/ChoiceDialogComponent.h"
#include "editor/dialogs/FileChooserDialog.h"
#include "editor/frame/DesignGeometry.h"
#include "editor/infopanel/DynamicsView.h"
#include "editor/look/EditorChrome.h"
#include "editor/look/EditorPictures.h"
#include "editor/frame/EditorAnimations.h"
#include "editor/frame/EditorLayout.h"
#include "editor/frame/EditorProjectHooks.h"
#include "editor/frame/EditorShortcuts.h"
#include "editor/frame/InfoCellProcessingDraft.h"
#include "editor/frame/OnDemandTextField.h"
#include "editor/frame/VirtualInstrumentBatchRequest.h"
#include "editor/frame/RecordingRangeState.h"
#include "editor/frame/EditorStateXml.h"
#include "editor/export/ExportSettingsComponent.h"
#include "editor/frame/FileDrop.h"
#include "editor/frame/HeaderValueBoxesController.h"
#include "editor/look/HeaderControlLookAndFeel.h"
#include "editor/look/HeaderIconTextButton.h"
#include "editor/frame/HoverHelp.h"
#include "editor/importreview/ImportAnalysisComponent.h"
#include "editor/matrix/MatrixGridView.h"
#include "editor/matrix/MatrixLayers.h"
#include "editor/matrix/MatrixPlayback.h"
#include "editor/matrix/RecordRangeOverlay.h"
#include "editor/settings/MinimalAudioSettingsComponent.h"
#include "editor/frame/PollTimerDuties.h"
#include "editor/frame/ProjectFlowState.h"
#include "editor/frame/RepaintPlanner.h"
#include "platform/MessageLoopTicker.h"
#include "platform/WindowPaintClock.h"
#include "editor/settings/PresetSession.h"
#include "editor/infopanel/PunchTuner.h"
#include "editor/dialogs/ProcessingOverlayComponent.h"
#include "editor/frame/RecentProjects.h"
#include "editor/infopanel/SampleInfoPanel.h"
#include "editor/matrix/SlotStripController.h"
#include "editor/infopanel/SampleInfoPanelController.h"
#include "editor/infopanel/SelectedCellAudio.h"
#include "editor/matrix/SlotStripModel.h"
#include "editor/matrix/SlotStripView.h"
#include "editor/matrix/TakeReviewController.h"
#include "editor/frame/SourceSelectorComponent.h"
#include "editor/frame/StatusLine.h"
#include "editor/dialogs/TextInputDialogComponent.h"
#include "editor/settings/UserPresets.h"
#include "editor/instrument/VirtualInstrumentSetupComponent.h"
#include "editor/infopanel/WaveformViewPainter.h"
#include "app/EditorProjectActions.h"

class TanvoAudioProcessor;

/** The whole user interface: one component of 700 x 573 design units times the UI scale.

    The editor coordinates. It owns the controls, overlays, dialogs and views, lays them out from
    the design geometry, polls the processor every 4 ms (it registers no listener) and forwards to
    small parts that hold the logic: the layout maths, the UI-scale choice, the status line and the
    enablement table (computed from one snapshot per refresh), the timer's cadence and animations,
    and the background-operation runner. Message thread only. */
class TanvoAudioProcessorEditor : public juce::AudioProcessorEditor,
                                  public juce::Timer,
                                  public tanvo::EditorProjectActions,
                                  public juce::FileDragAndDropTarget
{
public:
    using ChoiceDialogComponent = tanvo::editor::ChoiceDialogComponent;
    using TextInputDialogComponent = tanvo::editor::TextInputDialogComponent;
    using ProcessingOverlayComponent = tanvo::editor::ProcessingOverlayComponent;
    using AboutOverlayComponent = tanvo::editor::AboutOverlayComponent;
    using HeaderControlLookAndFeel = tanvo::editor::HeaderControlLookAndFeel;
    using HeaderIconTextButton = tanvo::editor::HeaderIconTextButton;
    using SourceSelectorComponent = tanvo::editor::SourceSelectorComponent;
    using ExportSettingsComponent = tanvo::editor::exports::ExportSettingsComponent;
    using ImportAnalysisComponent = tanvo::editor::importreview::ImportAnalysisComponent;
    using BatchReviewComponent = tanvo::editor::instrument::BatchReviewComponent;
    using VirtualInstrumentSetupComponent = tanvo::editor::instrument::VirtualInstrumentSetupComponent;
    using InfoCellProcessingDraft = ::InfoCellProcessingDraft;
    using Clock = std::function<double()>;

    static constexpr int designWidth = tanvo::editor::designWidth;
    static constexpr int designHeight = tanvo::editor::designHeight;

    explicit TanvoAudioProcessorEditor (TanvoAudioProcessor& processor);
    ~TanvoAudioProcessorEditor() override;

    //============================================================================== component
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify (const juce::MouseEvent& event, float scaleFactor) override;

    /** The poll: fast duties every call (4 ms), slow duties every fourth; while the poll runs on
        its own, the program's windows are painted after every fourth call too. */
    void timerCallback() override;

    /** Replaces the high-resolution millisecond clock that the poll, the runner and the status
        message read (tests drive the timer by hand with their own clock). */
    void setClock (Clock newClock);

    /** Stops the poll's 4 ms ticks for good (tests and benchmarks then call timerCallback), and
        gives the painting of the windows back to JUCE's own timers. */
    void stopPollTimer();

    //============================================================================== REC
    /** The REC button: record, pause, resume, accept the takes, play the matrix or open the
        source's own action, depending on the source and the session. */
    void onMainAction();

    //============================================================================== layout and UI scale
    float getUiScaleFactor() const noexcept { return tanvo::editor::uiScaleFactor (uiScalePreset); }
    const tanvo::editor::EditorLayout& getLayout() const noexcept { return layout; }

    juce::Rectangle<int> scaleToUi (juce::Rectangle<int> design) const noexcept;
    juce::Rectangle<int> scaleToUi (juce::Rectangle<float> design) const noexcept;
    juce::Point<float> toDesignPoint (juce::Point<float> pixel) const noexcept;
    juce::Rectangle<float> toDesignRect (juce::Rectangle<int> pixel) const noexcept;

    bool uiScaleFitsDisplay (int preset) const;
    int largestFittingUiScale() const;
    /** Applies a preset (the largest fitting one when it does not fit); with store, also into the
        processor and the UI settings file. */
    void applyUiScale (int preset, bool store);
    void ensureUiScaleFitsDisplay();
    /** "100%", "150%", "200%": each enabled when it fits the display, the current one ticked. */
    juce::PopupMenu buildUiScaleMenu();
    void showUiScaleMenu();
    void updateButtonUiScale();

    //============================================================================== status and controls
    /** Recomputes enablement, dimming, carousel captions and the status line; the input meter
        shown in it moves with the poll's slow pass only. */
    void refreshControlStates();
    tanvo::editor::StatusMessage statusMessage;

    //============================================================================== background operations
    /** Runs the work on a worker behind the processing overlay; dropped while another one runs. */
    void startBackgroundOperation (const juce::String& title, BackgroundOperationWork work, BackgroundOperationCompletion completion,
                                   bool keepCaptureArmed, std::shared_ptr<std::atomic<bool>> cancelFlag);
    bool isOperationRunning() const noexcept { return runner.isRunning(); }
    tanvo::editor::ProcessingOverlayState getProcessingOverlayState() const;

    //============================================================================== dialogs
    /** Opens the editor's one general question, replacing an open one. */
    ChoiceDialogComponent& showChoiceDialog (juce::String title, juce::String message, juce::String primaryText,
                                             juce::String secondaryText, std::function<void()> onPrimary,
                                             std::function<void()> onSecondary, juce::String cancelText = {},
                                             std::function<void()> onCancel = {});
    void closeChoiceDialog();

    TextInputDialogComponent& showTextInputDialog (juce::String title, juce::String message, const juce::String& initialText,
                                                   std::function<void (const juce::String&)> onOk, std::function<void()> onCancel);
    void closeTextInputDialog();

    //============================================================================== matrix playback
    void playSelection();
    void stopPlayback (bool stopAudition);
    void playNextMatrixCell();
    void cyclePlaybackOrder();
    juce::String getPlaybackOrderName() const;
    bool isMatrixPlaybackActive() const noexcept { return playback.isActive(); }

    //============================================================================== live recording
    void requestRecordingPause();
    void handleCaptureStopped();
    void finishRetake();
    void refreshTakeReview();
    void updateReviewButtons();
    void handleReviewButton (int index);
    bool isClampRangeFull() const;
    bool isPunchInMode() const;

    // The record range: its overlay and handles on the grid, and the RECORD RANGE question
    void paintClampRange (juce::Graphics& g);
    bool hitsClampRangeResetBox (juce::Point<float> designPoint) const;
    void resetClampRange();
    /** The handle under the point (kind 1 first column, 2 end column, 3 first row, 4 end row) when handles can be grabbed. */
    bool findClampRangeHandle (juce::Point<float> designPoint, int& kind) const;
    /** Mouse moves: which kind of handle is under the pointer; true when one is. */
    bool updateClampRangeHover (juce::Point<float> designPoint);
    /** The press on a handle and every drag while one is held. */
    void dragClampRange (juce::Point<float> designPoint);
    void closeRecordRangeDialog();
    /** The RECORD RANGE question's RECORD: a Punch run from the REC START cell through the range. */
    void startRangeRecording();

    // The DYNAMICS tab, the compact Dynamics panel and the Punch tuner (the sample info panel calls these)
    void paintDynamicsPanel (juce::Graphics& g, juce::Rectangle<int> area);
    /** The TUNER body; with the panel expanded and the body wide, the compact Dynamics panel beside it. */
    void paintPunchTunerBody (juce::Graphics& g, juce::Rectangle<int> body, bool expanded);
    tanvo::editor::infopanel::dynamics::PressResult handleDynamicsMouseDown (juce::Point<float> designPoint,
                                                                       const tanvo::editor::infopanel::dynamics::PanelContext& context);
    void handleDynamicsDrag (juce::Point<float> designPoint);
    /** A press on the tuner's target handle or TARGET label; false elsewhere. */
    bool handlePunchTargetMouseDown (juce::Point<float> designPoint, int clickCount);
    /** The tuner's STOP: ends the replacement run, after the current hit when one is being taken. */
    void pressPunchStop();
    /** Hover help of the tuner (in punch-in mode) and the Dynamics panels; empty where they have none. */
    juce::String getDynamicsHoverText (juce::Point<float> designPoint, const tanvo::editor::infopanel::dynamics::PanelContext& context);
    bool isLiveTakeReadyToDistribute() const;
    /** True when a device runs, the input is live and every active slot has a noise floor;
        otherwise says why (no device, a muted input, or no floor, with the LEARN hint). */
    bool requireNoiseFloorLearned();
    /** Whether the standalone holder silences every audio input (as it does on a first start). */
    bool isAudioInputMuted() const;
    /** The standalone holder's device: running, none or lost; running outside the standalone
        program (or without its holder, as in tests). */
    tanvo::editor::AudioDeviceState readAudioDeviceState() const;
    /** Why nothing can be recorded or sampled now, in the status line's words: no device runs
        ("NO AUDIO DEVICE"), or it runs at another rate than takesRate ("DEVICE AT 44.1 kHz, TAKES AT
        48 kHz"; 0 compares no rate); empty when the device is ready. */
    juce::String findAudioDeviceProblem (double takesRate) const;
    /** With no device running, a recording, pause or stop left waiting for the callback ends at
        once and a measurement of the noise floor is given up; a device that stops is told at once. */
    void settleCaptureWithoutDevice();
    /** LEARN's and REC's refusal while the input is muted. */
    void refuseWhileInputMuted();
    /** Shows an action's refusal on the status line. */
    void tellRefusal (const juce::String& text);
    void showLearnNoiseFloorHint();
    /** Return outside take review: sets REC START on the selected cell, or cancels it there. */
    bool setRecStartFromSelection();
    void resumeRecording();
    /** After a matrix resize: a paused recording pauses at the new next cell. */
    void refreshPausedStatus();
    /** A press on the grid's REC marker pauses an armed capture or resumes a paused one. */
    bool handleRecMarkerClick (juce::Point<float> designPoint);
    /** The REC button's face; the graphics are in design units. */
    void paintRecordButton (juce::Graphics& g);
    /** What take review asks of the cell views (drafts, info panel, Auto Trim); unset hooks do nothing. */
    TakeReviewHooks takeReviewHooks;

    //============================================================================== slots and selection
    static juce::Colour getSlotColour (int slot) noexcept;
    void selectSlot (int slot, bool force);
    void selectSlotBank (int bank);
    void updateSlotBankButtons();
    int getSelectedSlot() const noexcept { return selectedSlot; }
    bool canUseMatrixKeys() const;
    /** The dialog or covering view in front of the editor, or null. */
    juce::Component* getFrontDialog() const;
    tanvo::editor::FrontDialog describeFrontDialog (const juce::Component* dialog) const;
    /** Escape on a dialog that takes no keys of its own: the button that leaves it is pressed. */
    void cancelDialog (juce::Component& dialog);
    bool canMoveBetweenCells() const;
    /** True while one of the editor's inline text fields (slot name, slot gain, OFFSET / END /
        FADE, the header value boxes) has the keyboard focus. */
    bool isTypingInField() const;
    /** Takes the keyboard focus for the editor, now and once more by a posted call, unless an
        inline text field has it: a field opened by a press keeps it until Return, Escape or a
        click elsewhere. */
    void claimKeyboardFocus();

    //============================================================================== slot strip
    /** The strip's part of a press: SOLO, MUTE, gain box, lead box, tile; true when it used it. */
    bool handleSlotStripMouseDown (const juce::MouseEvent& event);
    bool handleSlotStripMouseDown (juce::Point<float> designPoint, int clickCount, juce::ModifierKeys modifiers);
    /** The hover text of the strip's element at a design point; empty outside the strip. */
    juce::String getSlotStripHelpText (juce::Point<float> designPoint) const;
    void paintSlotStrip (juce::Graphics& g);
    /** The gain drag begun on a gain box: true while one runs (the editor's drag and release call these). */
    bool dragSlotGain (juce::Point<float> designPoint);
    void endSlotGainDrag() noexcept;
    bool isSlotGainDragActive() const noexcept { return slotStrip.isGainDragActive(); }
    int getRenameSlot() const noexcept { return slotStrip.getRenameSlot(); }
    int getGainEntrySlot() const noexcept { return slotStrip.getGainEntrySlot(); }

    //============================================================================== matrix grid
    void paintMatrixGrid (juce::Graphics& g, juce::Rectangle<int> gridArea);
    juce::Rectangle<float> getCellBounds (juce::Rectangle<int> gridArea, int column, int row) const;
    bool findCellAt (juce::Point<float> designPoint, int& column, int& row) const;
    bool handleMatrixCellClick (juce::Point<float> designPoint, bool select);
    bool selectAndPlayCell (int column, int row, bool select);
    /** An arrow key: walks from the selected filled cell to the next filled one in the direction. */
    bool handleMatrixArrowKey (int columnStep, int rowStep);

    //============================================================================== text fields
    void beginSlotRename (int slot);
    void commitSlotRename();
    void syncSlotRenameField();
    void commitSlotGainEntry();
    void closeSlotGainEntry();
    void layoutSlotGainEntry();
    void commitDraftValueEntry();
    void cancelDraftValueEntry();
    void commitHeaderValueEntry();
    void cancelHeaderValueEntry();

    //============================================================================== cell editing: drafts, waveform view, Auto Trim
    bool loadSelectedCellDraft (bool reload);
    void storeSelectedCellDraft();
    void updateDraftChangeFlags();
    /** The matrix was cleared or replaced: no selection, no capture position, no drafts. */
    void resetCellEditing();
    /** Re-reads the selected cell's audio for the selected slot when it may have changed (or when forced). */
    void refreshSelectedCellInfo (bool force);
    SlotTailSettings getSelectedSlotTail() const;
    int getSelectedStartOffsetMs() const;
    int getAutoTailEndMs() const;
    /** FIT: the view shows the whole sample and the draft. */
    void updateWaveformViewRange();
    void setWaveformView (int view);
    /** Opens the typed entry of OFFSET (1), END (2) or FADE (3) over its value box. */
    void beginDraftValueEntry (int field);
    void applyCellDrafts (bool allCells);
    bool cancelCellDraft();
    void toggleDraftManualEnd();
    void cycleDraftFadeCurve();
    void toggleSelectedSlotPolarity();
    /** A settings preset's values staged as drafts of every recorded cell. */
    void stagePresetProcessing();
    bool isDraftPending() const noexcept;
    bool isAutoTrimAvailable() const;
    /** The same with the library's emptiness given (a paint's is the session's). */
    bool isAutoTrimAvailable (bool hasRecordedSamples) const;
    /** AUTO TRIM (0) or UNDO AUTO TRIM (1), unless a pending draft blocks it. */
    void runAutoTrim (int mode);
    void reviewPendingEditsCell (int column, int row);
    tanvo::editor::infopanel::waveform::TimeRange getFitRange() const;

    //============================================================================== sample info panel
    void paintInfoPanel (juce::Graphics& g);
    /** A press inside the panel (design units); true when the panel used it. */
    bool handleWaveformPanelMouseDown (juce::Point<float> designPoint, int clickCount);
    /** A drag of the waveform view (pan or handle) begun by a press; true while one runs. */
    bool dragWaveform (juce::Point<float> designPoint);
    void endWaveformDrag();
    bool zoomWaveformAt (juce::Point<float> designPoint, double factor);
    bool panWaveformBy (juce::Point<float> designPoint, double deltaX);
    juce::String getInfoPanelHelpText (juce::Point<float> designPoint);
    bool isDynamicsTabShown() const noexcept { return infoPanel.isDynamicsTabShown(); }

    //============================================================================== header value boxes
    /** VELOCITY, ROUND ROBIN and RETRIGGER in turn; true when one of them used the press. */
    bool handleHeaderValueBoxesMouseDown (juce::Point<float> designPoint, int clickCount);

    //============================================================================== sources
    /** A step of the source carousel: live -> virtual instrument -> stems -> export -> live. */
    void cycleSource (int step);
    /** The carousel's centre button and the selector's middle. */
    void runSourceAction();
    void cancelVirtualSampling();

    //============================================================================== views and dialogs of later screens
    /** Switches to the stems source, asks before replacing samples (unless confirmed), then checks
        the stems and hands them to the lead-stem choice; an empty list opens the chooser. */
    void loadStems (juce::Array<juce::File> files, bool confirmed);
    static std::unique_ptr<juce::FileChooser> createStemsFileChooser (const juce::File& startFolder);
    void openVirtualInstrumentSetup();
    /** Deletes the setup screen and shows the processor's matrix size; the source stays unless asked. */
    void closeVirtualInstrumentSetup (bool restoreSource);
    /** One virtual-instrument run from the setup screen; asks first when it would replace samples. */
    void startVirtualSampling (const tanvo::MidiSamplingSettings& settings, bool replaceConfirmed);
    void showExportSettings();

    //============================================================================== virtual-instrument batch
    void startBatch (const VirtualInstrumentBatchRequest& request, bool replaceConfirmed);
    void showBatchReview();
    void saveReviewedInstrument (const juce::String& name);
    void pauseBatch();
    void resumeBatch();
    void cancelBatch();
    void closeBatchStartDialog();
    void showResetDialog();
    void showRecordRangeDialog();
    void toggleSettingsWindow();

    //============================================================================== settings window
    using MinimalAudioSettingsComponent = tanvo::editor::settings::MinimalAudioSettingsComponent;
    void openSettingsWindow();
    void requestCloseSettingsWindow (bool devicesChosen);
    void syncAfterSettingsApplied();
    /** The grid sweeps from the slot switched from to the selected one. */
    bool isSlotSwitchRunning() const noexcept { return animations.isSlotSwitchRunning (selectedSlot); }
    /** How the settings window shows its messages (tests replace them: there is no screen). */
    MinimalAudioSettingsComponent::MessageBoxes settingsMessageBoxes;

    //============================================================================== presets and their audio setup
    void loadUserPresets();
    std::unique_ptr<juce::XmlElement> createAudioSetupXml() const;
    juce::String createPresetSnapshot() const;
    void handlePresetMenuResult (int itemId);
    void restoreDefaultPreset();
    void loadUserPreset (int index);
    /** What follows a preset's settings being applied: the controls, the settings window and the
        preset's unmodified state catch up, and the status line says so. */
    void afterPresetApplied (const juce::String& statusText);
    void showSavePresetDialog();
    void saveUserPreset (const juce::String& enteredName);
    void checkPresetModified();

    bool applyAudioSetupXml (const juce::XmlElement* element, juce::StringArray& warnings);
    void applySlotRoutingToDevice();
    void checkAudioRoutes (bool notify);
    void showPresetFallbackDialog (const juce::StringArray& warnings);
    void syncControlsFromProcessor();

    //============================================================================== project menu and recent projects
    /** The editor's project actions; set by the editor, replaceable by tests. */
    tanvo::editor::EditorProjectHooks projectHooks;
    void updateProjectButtonText();
    juce::PopupMenu buildProjectMenu();
    void showProjectMenu();
    void handleProjectMenuResult (int itemId);
    void resumeBatchFromMenu();
    void addRecentProject (const juce::String& path);

    //============================================================================== file drop
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //============================================================================== chrome, About, hover help
    void paintOverChildren (juce::Graphics& g) override;
    /** A click inside the header wordmark opens the About card (fading in). */
    void openAboutOverlay();
    /** The settings window opening: the About card goes without fading. */
    void closeAboutOverlayAtOnce();

    bool isHoverHelpEnabled() const noexcept { return helpButton.getToggleState(); }
    /** The rest timer: the pointer's design point from mouse moves and drags and from the poll. */
    void updateHoverHint (juce::Point<float> designPoint);
    juce::String getHoverHelpText (juce::Point<float> designPoint);
    /** Clears the highlight of VELOCITY, ROUND ROBIN and RETRIGGER under the pointer (on a
        button press and when the pointer leaves). */
    void clearValueBoxHover();

    /** The panel painted over everything while files are dragged over the editor. */
    void showFileDropNotice (juce::String title, juce::String message);
    void hideFileDropNotice();

    //============================================================================== file choosers
    /** What a file chooser is asked for; flags are juce::FileBrowserComponent's. */
    struct FileChooserRequest
    {
        juce::String title;
        juce::File initialFile;
        juce::String pattern;
        int flags = 0;
    };

    /** Shows a chooser and calls back with the chosen full path, empty when cancelled. Tests
        replace the native choosers with their own. */
    using FileChooserLauncher = std::function<void (const FileChooserRequest&, std::function<void (juce::String)>)>;

    /** The stems chooser, which returns several files; tests replace it. */
    using StemsChooserLauncher = std::function<void (const FileChooserRequest&, std::function<void (juce::Array<juce::File>)>)>;

    /** How a warning alert is shown (tests replace it: there is no screen). */
    std::function<void (const juce::String& title, const juce::String& message)> warningAlert;

    //============================================================================== project actions
    bool hasUnsavedChanges() override;
    void deferProjectAction (std::function<void()> action) override;
    void confirmProjectReplace (std::function<void()> action, bool askReplace) override;
    void openProject (const juce::File& projectFile) override;
    /** Opens the project at the path; an empty path asks with a chooser. */
    void openProject (const juce::String& path);
    void newProject();
    void saveProject (bool saveAs, std::function<void()> onSaved = {});
    void closeProjectPrompt();
    bool isProjectSaveRunning() const noexcept { return projectFlow.isSaveRunning(); }

    //============================================================================== editor state
    std::unique_ptr<juce::XmlElement> writeEditorState();
    void readEditorState();
    juce::String computeStateSignature();

    //============================================================================== stems, import and processing
    void showLeadStemMenu (juce::Array<juce::File> stems);
    void startImportAnalysis (juce::Array<juce::File> stems, int leadStemIndex);
    void closeImportAnalysis();
    /** Shows an analysis in a new import review over the whole editor, replacing an open one. */
    void openImportAnalysis (TanvoAudioProcessor::OfflineImportAnalysis analysis);
    void importApprovedHits();
    void applySettingsOperation (std::function<void (bool ok, juce::String& message)> completion);

    //============================================================================== export
    void chooseExportDestination (TanvoAudioProcessor::ExportSettings settings);
    /** The destination chooser's answer: runs the export into the chosen folder. */
    void startExport (const juce::String& chosenPath, TanvoAudioProcessor::ExportSettings settings);
    void showExportSummary (const TanvoAudioProcessor::ExportSummary& summary, const juce::File& folder,
                            const TanvoAudioProcessor::ExportSettings& settings, bool complete);
    void closeExportSummary();
    void closeExportSettings();

    //============================================================================== session actions
    void closeResetDialog();
    void resetAllToDefaults();
    void clearMatrix();
    void startNewSession();
    /** LEARN on the noise-floor box; true when the design point hit the box. */
    bool handleNoiseFloorBoxClick (juce::Point<float> designPoint);
    /** Draws the LEARN hint; the graphics context is already in design units. */
    void paintLearnNoiseFloorHint (juce::Graphics& g);

private:
    //============================================================================== construction steps
    void startFirstInstrumentScan();
    void createReviewButtons();
    void createHeaderButtons();
    void styleMatrixActionButtons();
    void createSourceCarousel();
    void connectMatrixActionButtons();
    void createFooterButtons();
    void createProjectAndSettingsButtons();
    void showHeaderButtons();
    enum class TypedField
    {
        slotRename,
        slotGain,
        draftValue,
        headerValue
    };

    /** Styles a typed-entry field and connects its keys, when the field is made. */
    void setUpTextField (TypedField which, juce::TextEditor& field);
    /** Drops the typed-entry fields that are closed (the poll's slow pass). */
    void releaseClosedTextFields();
    void createValueSliders();
    void chooseInitialUiScale();
    void restoreRecordingRange();
    void readRecentProjects();
    void wireSettingsAndPresets();
    void createBatchQueue();

    //============================================================================== poll
    double now() const { return clock(); }
    /** Fast duties; false ends the tick (an overlay is up or a project action ran). */
    bool runFastDuties (double nowMs);
    void runSlowDuties (double nowMs, const tanvo::editor::PollCadence::Tick& tick);
    void updateVirtualSamplingOverlay();
    void updateSlotMetersAndPunch (double nowMs);
    /** What the editor's own paint (paint and paintOverChildren) reads now, as a fingerprint, and
        whether it shows something that follows the clock (PluginEditorRepaint.cpp). */
    tanvo::editor::frame::RepaintPlanner::Region describeOwnPaint();
    /** The slow pass's repaint: only when the paint would show something else than last time. */
    void repaintWhereChanged();
    /** The header strip's part of the paint that moves by itself: the live level history. */
    tanvo::editor::frame::RepaintPlanner::Region describeLevelStrip() const;
    tanvo::editor::EditorSession takeSession (const CaptureStatus& capture);
    /** The paints' caches (matrix layers, Dynamics evaluation, the selected cell) made current for
        the session; a paint only looks them up, so the poll and the handlers that change what they
        show call this. */
    void refreshPaintCaches();
    /** The header's enablement and the status line from this capture status. */
    void showControlStates (const CaptureStatus& capture);
    /** The capture status now; the input peak stays for the slow pass, its one reader. */
    CaptureStatus readCaptureStatus();
    void applyHeaderControlStates (const tanvo::editor::HeaderControlStates& states);

    //============================================================================== helpers
    void showOverlay (juce::Component& overlay, bool visible);
    template <typename Dialog>
    Dialog& presentDialog (std::unique_ptr<Dialog>& holder, std::unique_ptr<Dialog> dialog);
    void armCapture();
    void onMainActionWithoutLiveInput (int mode);
    void restartAfterStop();
    void distributeReviewedTakes();
    void rearmCaptureForReview();
    void startCaptureOrMatrixPlayback();
    void switchPunchOff();
    void selectFirstAvailableSlotOfBank();
    std::vector<tanvo::editor::matrix::MatrixPlayback::Cell> buildPlaybackList (int mode);
    bool isStandalone() const noexcept;
    void applyMatrixResize();
    tanvo::editor::chrome::HeaderStripState makeHeaderStripState() const;
    tanvo::editor::HoverHelpState makeHoverHelpState() const;
    void addHoverHelpLayers (tanvo::editor::HoverHelpState&) const;
    void addHoverHelpAreas (tanvo::editor::HoverHelpState&) const;
    void addHoverHelpFacts (tanvo::editor::HoverHelpState&) const;
    void paintHoverHint (juce::Graphics& g);

    /** The LEARN hint's box below the header display's tab. */
    juce::Rectangle<int> learnHintArea() const noexcept;

    //============================================================================== members
    TanvoAudioProcessor& processor;
    tanvo::editor::RecentProjectList recentProjects;
    tanvo::editor::RecentProjectsWriter recentProjectsWriter;
    Clock clock;

    // Overlays
    AboutOverlayComponent aboutOverlay;
    ProcessingOverlayComponent processingOverlay;

    // Take review
    std::array<juce::TextButton, 6> reviewButtons;

    // Header and panel controls
    juce::TextButton recButton, clearButton, randButton, slotBankButton1 { "SLOTS 1-5" }, slotBankButton2 { "SLOTS 6-10" };
    HeaderIconTextButton importIconButton { "IMPORT" }, exportIconButton { "EXPORT" };
    SourceSelectorComponent sourceSelector;
    juce::TextButton instrButton { "INSTR" }, importButton { "IMPORT" }, exportButton { "EXPORT" };
    juce::TextButton helpButton { "?" }, uiScaleButton;
    juce::DrawableButton settingsButton { "SETTINGS", juce::DrawableButton::ImageOnButtonBackground };
    juce::TextButton projectButton { "DEFAULT" };
    juce::Label statusLabel;

    // One-line fields, made when opened and dropped by the poll once closed
    using OnDemandTextField = tanvo::editor::frame::OnDemandTextField;
    OnDemandTextField slotRenameField { *this, [this] (juce::TextEditor& f) { setUpTextField (TypedField::slotRename, f); } };
    OnDemandTextField slotGainField { *this, [this] (juce::TextEditor& f) { setUpTextField (TypedField::slotGain, f); } };
    OnDemandTextField draftValueField { *this, [this] (juce::TextEditor& f) { setUpTextField (TypedField::draftValue, f); } };
    OnDemandTextField headerValueField { *this, [this] (juce::TextEditor& f) { setUpTextField (TypedField::headerValue, f); } };

    // Hidden value sliders with their captions
    juce::Slider velocitySlider, roundRobinSlider, retriggerSlider;
    juce::Label velocityLabel, roundRobinLabel, retriggerLabel, valueLabel;

    tanvo::editor::EditorLayout layout;
    HeaderControlLookAndFeel headerLookAndFeel;

    tanvo::editor::EditorPictures pictures;

    // Owned dialogs and views, at most one of each
    std::unique_ptr<ChoiceDialogComponent> choiceDialog;
    std::unique_ptr<ExportSettingsComponent> exportSettings;
    std::unique_ptr<ChoiceDialogComponent> recordRangeDialog, punchOverwriteDialog, matrixReplaceDialog, batchPausedDialog;
    std::unique_ptr<BatchReviewComponent> batchReview;
    std::unique_ptr<ImportAnalysisComponent> importAnalysis;
    std::unique_ptr<VirtualInstrumentSetupComponent> virtualInstrumentSetup;

    tanvo::editor::BackgroundOperationRunner runner;
    void finishBackgroundOperation();
    // The batch: its state, queue, the queue's host (BatchHost) and the resume's folder chooser
    tanvo::editor::instrument::BatchSide batch;

    std::unique_ptr<TextInputDialogComponent> textInputDialog;
    std::unique_ptr<MinimalAudioSettingsComponent> settingsWindow;

    tanvo::editor::settings::PresetSession presetSession { processor };
    std::unique_ptr<ChoiceDialogComponent> presetFallbackDialog;

    // Meters and the session the paints read
    tanvo::editor::InputLevelDisplay inputLevel;
    tanvo::editor::IgnoredHitNotice ignoredHitNotice { [this] { return now(); } };
    // The device's state at the last slow pass: its loss is news, told over older messages.
    tanvo::editor::AudioDeviceState lastAudioDeviceState = tanvo::editor::AudioDeviceState::running;
    tanvo::editor::EditorSession session;
    /** The slow pass's read of the capture status, the only read that takes the input peak. */
    CaptureStatus slowPassCapture;
    tanvo::editor::SlotMeters slotMeters;

    // Selection
    int selectedSlot = 0;
    int slotBank = 0;
    std::array<int, 2> bankSlots { 0, 5 };
    // The selected cell with its drafts and the cell last auditioned
    tanvo::editor::infopanel::CellSelection cellSelection { makeCellDraftSource() };

    // Cell editing: the selected cell's snapshot (read by the poll and handlers), the waveform view and the panel's pointer state
    tanvo::editor::infopanel::SelectedCellAudio selectedCell;
    tanvo::editor::infopanel::SampleInfoPanelController infoPanel { makeInfoPanelHooks() };
    tanvo::editor::infopanel::CellDraftStore::Source makeCellDraftSource();
    void invalidateCellSnapshot();
    void emptyCellSnapshot();
    void refreshCellAfterSelection (bool hasSample);
    tanvo::editor::infopanel::SampleInfoPanelController::Hooks makeInfoPanelHooks();
    /** Readies the open draft for a drag of the END handle (a manual end from the automatic one). */
    bool beginWaveformEndDrag();
    void runInfoPanelAction (tanvo::editor::infopanel::PanelAction action);
    void toggleInfoPanelExpanded();
    void repaintInfoPanelArea();
    void fillWaveformPanelState (tanvo::editor::infopanel::PanelState& state);
    void paintWaveformView (juce::Graphics& g, juce::Rectangle<float> area);

    tanvo::editor::matrix::MatrixPlayback playback;

    // Matrix grid and slot strip
    tanvo::editor::matrix::MatrixGridView matrixGrid;
    // What the paints read of the library, made current by refreshPaintCaches (poll and handlers only)
    tanvo::editor::matrix::MatrixLayers matrixLayers;
    tanvo::editor::infopanel::dynamics::EvaluationCache dynamicsEvaluationCache;
    // The DYNAMICS tab, the compact panel and the Punch tuner, for the sample info panel to show
    tanvo::editor::infopanel::DynamicsPanelView dynamicsView;
    tanvo::editor::infopanel::dynamics::Controller dynamicsController { processor };
    tanvo::editor::infopanel::PunchTunerView punchTuner;
    tanvo::editor::infopanel::punchtuner::TargetDrag punchTargetDrag;
    tanvo::editor::infopanel::DynamicsPanelSnapshot makeDynamicsPanelSnapshot (bool withPunch);
    /** The session's Punch status made current after a press or drag changed it (the tuner paints from it). */
    void refreshSessionPunch();
    // The slot strip's presses, gain drag and typed fields; it changes the session through these hooks.
    tanvo::editor::matrix::SlotStripController slotStrip { makeSlotStripHooks(), layout, slotRenameField, slotGainField };
    tanvo::editor::matrix::SlotStripHooks makeSlotStripHooks();
    /** The slots as the strip reads them now (the lead lock is left to the press, which reads the capture). */
    tanvo::editor::SlotStripFacts readSlotStripFacts() const;
    /** A slot as the session read it; an empty one for no slot. */
    SlotInfo getSessionSlotInfo (int slot) const;
    /** The session's slot facts made current for a press or a typed field, which may come between polls. */
    const tanvo::editor::SlotStripFacts& refreshSlotStripFacts();
    void setLastAuditionedCell (int column, int row);
    void refreshDynamicsEvaluation();
    void toggleSlotEnabled (int slot);
    int findSlotLeadBoxAt (juce::Point<float> designPoint) const noexcept;
    bool findSlotGainBoxAt (juce::Point<float> designPoint, int& slot) const noexcept;
    juce::Path getSlotTileOutline (int slot, float glow) const;
    void beginSlotGainEntry (int slot);
    void cancelSlotRename();
    juce::Colour getCellToneColour (int slot, float outputGainDb, float columnPosition) const;
    RecordingRangeState recording;
    // The take review's buttons and steps, and the Punch runs it has seen finish
    tanvo::editor::matrix::TakeReviewController takeReview {
        { layout, reviewButtons, { &recButton, &randButton, &clearButton }, recording }, makeTakeReviewHooks()
    };
    tanvo::editor::matrix::TakeReviewController::Hooks makeTakeReviewHooks();
    /** What a take review step reads, now. */
    tanvo::editor::matrix::TakeReviewController::Reading readTakeReview() const;

    // The record range's handles: the one being dragged and the hover glows
    tanvo::editor::matrix::RecordRangeOverlay recordRange;
    /** The session with the record range's part read from the processor now. */
    tanvo::editor::EditorSession recordRangeSession() const;
    /** The same for a paint, with whether the library holds takes left as the session read it (that read locks). */
    tanvo::editor::EditorSession recordRangePaintSession() const;
    /** A press outside take review: the reset box, else a handle (which starts a drag). */
    bool handleClampRangeMouseDown (juce::Point<float> designPoint);
    void endClampRangeDrag (juce::Point<float> designPoint);

    // Poll timer state
    tanvo::platform::MessageLoopTicker pollTicker;
    tanvo::editor::PollCadence cadence;
    // Held while the poll runs on its own: the windows paint from the poll, not from JUCE's timers.
    std::optional<tanvo::platform::WindowPaintClock> paintClock;
    tanvo::editor::frame::RepaintPlanner repaintPlanner { 2 };
    tanvo::editor::PunchLevelTrace punchTrace;
    tanvo::editor::PunchHitMarker punchMarker;
    tanvo::editor::NoiseFloorIndicator noiseFloorIndicator;
    tanvo::editor::frame::EditorAnimations animations;
    bool spaceHeld = false, focusClaimPending = false;

    // Project actions and operations
    void runSaveAction (bool saveAs, std::function<void()> onSaved);
    void saveProjectToFile (const juce::String& path, bool chosenInChooser, std::function<void()> onSaved);
    void writeProjectFile (const juce::File& file, tanvo::project::ProjectSaveKind kind, std::function<void()> onSaved);
    void finishProjectSave (bool ok, const juce::String& message, const juce::File& file,
                            const std::shared_ptr<juce::XmlElement>& editorState, const std::function<void()>& onSaved);
    void runOpenAction (const juce::String& path);
    void openProjectFile (const juce::String& path);
    void startProjectOpen (const juce::String& path);
    void finishProjectOpen (bool ok, const juce::String& message, const juce::String& path);
    void finishInstrumentRestore (const juce::String& message);
    void resetToNewProject();
    void confirmUnsavedProject (std::function<void()> action);
    void launchFileChooser (std::unique_ptr<juce::FileChooser>& holder, const FileChooserRequest& request,
                            std::function<void (juce::String)> callback);
    /** After a library was replaced: the matrix size on the sliders, slot 1 selected, views refreshed. */
    void resetViewsAfterLibraryChange (bool resetSlotBank);
    /** The editor's half of resetCellEditing: selection, REC START, drafts and the cell snapshot. */
    void clearCellEditingViews();
    void resetSlotSelection();
    /** Applies the ten slot routes' input check of an opened project; the warnings found. */
    juce::StringArray checkOpenedSlotInputs();


    FileChooserLauncher fileChooserLauncher;
    StemsChooserLauncher stemsChooserLauncher;
    void launchStemsChooser (const juce::File& startFolder);
    void askToReplaceMatrixWithStems (const juce::Array<juce::File>& files);
    void showWarningAlert (const juce::String& title, const juce::String& message);
    std::unique_ptr<juce::FileChooser> projectChooser, exportChooser;
    // The program's own chooser dialog, where the system has none.
    std::shared_ptr<tanvo::editor::FileChooserDialog> chooserDialog;
    std::unique_ptr<ChoiceDialogComponent> projectPrompt, resetDialog, exportSummaryDialog;
    // The waiting project action, the running save, the confirmed export settings, the open's channel count
    tanvo::editor::frame::ProjectFlowState projectFlow;

    int uiScalePreset = 0;

    // Hover help, the header value boxes (their highlight, held repeat and typed entry) and the drop notice
    tanvo::editor::HoverRestTimer hoverTimer;
    tanvo::editor::frame::HeaderValueBoxesController headerValues {
        { layout, velocitySlider, roundRobinSlider, retriggerSlider, headerValueField, randButton }, makeHeaderValueHooks()
    };
    tanvo::editor::frame::HeaderValueBoxesController::Hooks makeHeaderValueHooks();
    juce::Rectangle<int> getHeaderValueTextArea (juce::Rectangle<int> box) const;
    bool handleHeaderValueMouseDown (juce::Point<float> designPoint, juce::Rectangle<int> box, juce::Slider& slider, int clickCount);
    void beginHeaderValueEntry (juce::Slider& slider, juce::Rectangle<int> box);
    /** VELOCITY, ROUND ROBIN and RETRIGGER highlight under the pointer (mouse moves and drags). */
    void updateValueBoxHover (juce::Point<float> designPoint);
    /** The info panel's grip and buttons light under the pointer. */
    void updateInfoPanelHover (juce::Point<float> designPoint);
    tanvo::editor::FileDropNotice dropNotice;
    juce::Point<float> hoverPoint;

    // The batch queue and its side of the editor (EditorBatch.cpp)
    class BatchHost;
    void showMatrixReplaceDialog (const juce::String& message, const juce::String& primaryText, std::function<void()> onPrimary);
    /** A batch question with a CANCEL button, in the warning accent, in front with the focus; an
        extra button, when named, between CANCEL and the primary one. */
    void presentBatchQuestion (std::unique_ptr<ChoiceDialogComponent>& holder, const juce::String& title, const juce::String& message,
                               const juce::String& primaryText, std::function<void()> onPrimary, std::function<void()> onCancel,
                               const juce::String& extraText = {}, std::function<void()> onExtra = nullptr);
    /** A started run: cell editing reset, its matrix size on the header, slot 1 selected at once,
        the status text, the run flag and the overlay in front. */
    void showVirtualRunStarted (const tanvo::MidiSamplingSettings& settings, const juce::String& statusText);
    /** A run's refused START: on the setup screen as an error while it is open, else on the status line. */
    void tellSamplingRefusal (const juce::String& text);
    /** The batch review and the paused question of a batch that a new or opened project replaced. */
    void closeBatchViews();
    void runNextBatchItem();

    // The tests' one door to what the application does not use (tests/editor/EditorTestAccess.h).
    friend struct TanvoEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TanvoAudioProcessorEditor)
};
