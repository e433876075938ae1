/*
 * Drives the plug-in editor through whole user operations and checks what the user and the
 * processor end up with. Most tests build an EditorFixture, start an operation or press a dialog
 * button, run the message loop until the background work is over, and then read the status text,
 * the open dialogs and the processor's matrix. Replies from file choosers come from a launcher
 * that the test installs, so no native dialog opens. The shortcut tables and the popup item test
 * need no editor, since they call the decision and sizing functions directly.
 */
#include "EditorTestSupport.h"

#include "analysis/StemsFixture.h"
#include "editor/frame/EditorShortcuts.h"
#include "editor/settings/PopupMenuItems.h"
#include "editor/frame/UiSettings.h"
#include "processor/SyntheticMatrix.h"
#include "support/ScopedFileSizeLimit.h"

#include <atomic>
#include <thread>

using tanvo::test::EditorFixture;
using ImportAnalysisComponent = TanvoAudioProcessorEditor::ImportAnalysisComponent;

namespace
{
// Waits up to a minute by default. False means the time ran out, so callers wrap it in
// ASSERT_TRUE: the results of a background operation may be read only once it has ended.
bool runUntilIdle (EditorFixture& f, int timeoutMs = 60000)
{
    return f.runUntilIdle (timeoutMs);
}

// Dispatches the click before returning, so a test can check on the very next line that a dialog
// has closed or an operation has begun.
void press (juce::Button& button)
{
    tanvo::test::pressAndDispatch (button);
}

// Gives the four-sample matrix that many expected values here rest on: two velocity columns by two
// round robins, which shows up later as 2 columns, "RR2" and "3 / 4" files.
void fillMatrix (TanvoAudioProcessor& p)
{
    tanvo::test::fillMatrix (p, { { -30.0f, -29.0f }, { -20.0f, -19.0f } });
}
} // namespace

TEST (EditorOperations, StemsAreAnalysedReviewedAndImported)
{
    // Three by two makes six hits. The same six come back as the analysed hits, as the imported
    // samples and as the count in the replace question.
    const auto performance = tanvo::test::Performance::layered (3, 2);
    tanvo::test::ScratchFolder scratch;
    const auto top = scratch.file ("Snare Top.wav"), room = scratch.file ("Room.in.wav");
    ASSERT_TRUE (tanvo::test::writeStem (top, tanvo::test::renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 1), performance.rate));
    ASSERT_TRUE (tanvo::test::writeStem (room, tanvo::test::renderStem (performance, 2, 120, 0.5f, 3.0e-4f, 2), performance.rate));

    // True makes the standalone editor; a fixture built without arguments is the plug-in, which
    // has no source carousel.
    EditorFixture f (true);
    // Moves away from the first bank, so that finding slot 0 selected after the import proves the
    // import went back to it.
    f.editor->selectSlotBank (1);

    // The lead is the second stem, as the menu's second row would choose.
    f.editor->startImportAnalysis ({ top, room }, 1);
    ASSERT_TRUE (runUntilIdle (f));
    auto* review = TanvoEditorTestAccess::getImportAnalysis (*f.editor);
    ASSERT_NE (review, nullptr);
    EXPECT_EQ (review->getAnalysis().leadFileIndex, 1);
    EXPECT_EQ (review->getAnalysis().hits.size(), 6u);
    EXPECT_EQ (review->getBounds(), f.editor->getLocalBounds());

    // The editor drops the review on this press, so the review pointer must not be used below this
    // line.
    press (review->getButton (ImportAnalysisComponent::confirmButton));
    EXPECT_EQ (TanvoEditorTestAccess::getImportAnalysis (*f.editor), nullptr); // closed before the import runs
    // Confirming starts a second background operation, separate from the analysis. The samples,
    // source mode and sliders are settled only after this wait.
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_EQ (f.processor->samples.size(), 6u);
    EXPECT_EQ (f.processor->sourceMode.load(), 1);
    // Compared with the processor and not with fixed numbers: the point is that the sliders follow
    // the imported matrix, however the six hits were split into columns and rows.
    EXPECT_EQ ((int) TanvoEditorTestAccess::getVelocitySlider (*f.editor).getValue(), f.processor->getColumnCount());
    EXPECT_EQ ((int) TanvoEditorTestAccess::getRoundRobinSlider (*f.editor).getValue(), f.processor->rows.load());
    EXPECT_EQ (f.editor->getSelectedSlot(), 0); // back on slots 1-5
    EXPECT_TRUE (f.editor->statusMessage.getText().isNotEmpty());
    // Comparing the text with its own upper-case form checks the capitals without tying the test
    // to a wording.
    EXPECT_EQ (f.editor->statusMessage.getText(), f.editor->statusMessage.getText().toUpperCase());

    // Stems over recorded samples ask first; CANCEL keeps the session.
    f.editor->loadStems ({ top }, false);
    auto* question = TanvoEditorTestAccess::getChoiceDialog (*f.editor);
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getTitle(), "REPLACE CURRENT MATRIX");
    EXPECT_EQ (question->getMessage(), "The current matrix contains 6 unexported samples.\nLoading new audio will replace the entire matrix.");
    EXPECT_EQ (f.editor->statusMessage.getText(), "SOURCE STEMS / IMPORT");
    press (question->getSecondaryButton());
    EXPECT_EQ (TanvoEditorTestAccess::getChoiceDialog (*f.editor), nullptr);
    EXPECT_FALSE (f.editor->isOperationRunning());
    EXPECT_EQ (f.processor->samples.size(), 6u);

    // One stem goes straight to the analysis with itself as the lead.
    f.editor->loadStems ({ top }, true);
    // Already true when loadStems returns: with a single stem there is no lead to choose, so
    // nothing waits for the user in between.
    EXPECT_TRUE (f.editor->isOperationRunning());
    ASSERT_TRUE (runUntilIdle (f));
    ASSERT_NE (TanvoEditorTestAccess::getImportAnalysis (*f.editor), nullptr);
    EXPECT_EQ (TanvoEditorTestAccess::getImportAnalysis (*f.editor)->getAnalysis().leadFileIndex, 0);
    // Clears the review left by the previous analysis. Otherwise the null check after the failing
    // run would find this one and say nothing about the failure.
    f.editor->closeImportAnalysis();

    // A failed analysis opens no review and says why.
    f.editor->startImportAnalysis ({ scratch.file ("missing.wav") }, 0);
    // Idle means only that the operation has ended, so this wait succeeds for a failed analysis
    // too. The missing review and the status text tell the outcome.
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_EQ (TanvoEditorTestAccess::getImportAnalysis (*f.editor), nullptr);
    EXPECT_TRUE (f.editor->statusMessage.getText().isNotEmpty());
}

TEST (EditorOperations, ApplyingSettingsReportsItsResult)
{
    EditorFixture f;
    fillMatrix (*f.processor);
    // Collects each completion call, so the size check below proves that the callback ran exactly
    // once and that index 0 exists.
    std::vector<std::pair<bool, juce::String>> results;

    f.editor->applySettingsOperation ([&results] (bool ok, juce::String& message) { results.emplace_back (ok, message); });
    ASSERT_TRUE (runUntilIdle (f));
    ASSERT_EQ (results.size(), 1u);
    // Either outcome is accepted. What must hold is that the status agrees with what the callback
    // was told: the fixed text on success, the operation's own message in capitals on failure.
    EXPECT_EQ (f.editor->statusMessage.getText(), results[0].first ? "PROCESSING APPLIED" : results[0].second.toUpperCase());

    // An operation that throws reaches the caller as a failure with the runner's text.
    f.editor->startBackgroundOperation ("APPLYING SETTINGS", [] (BackgroundOperationProgress&, juce::String&) -> bool
    {
        // The exception must not leave the background operation. The runner turns it into ok ==
        // false and a message that puts its own words before "disk gone"; the callback then makes
        // the capitals. Had ok been true, the status would read "?".
        throw std::runtime_error ("disk gone");
    }, [&f] (bool ok, juce::String& message) { f.editor->statusMessage = ok ? juce::String ("?") : message.toUpperCase(); }, false, nullptr);
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_EQ (f.editor->statusMessage.getText(), "PROCESSING FAILED: DISK GONE");
}

TEST (EditorOperations, ThePassThatFinishesAnOperationPlansItsRepaint)
{
    // The completion's own repaint and the poll's share one paint: no later pass finds the
    // completion's change still to be painted.
    EditorFixture f;
    // One pass lets the newly opened editor settle, which gives the empty repaint plan below as a
    // baseline. Without it, a plan left over from opening could be taken for one caused by the
    // operation.
    f.runTimer (100.0);
    EXPECT_TRUE (TanvoEditorTestAccess::planRepaint (*f.editor).empty()) << "an idle editor has nothing to repaint";

    // The completion callback bumps the library revision, which is the change whose repaint has to
    // be planned within the same pass.
    f.editor->startBackgroundOperation ("APPLYING SETTINGS", [] (BackgroundOperationProgress&, juce::String&) { return true; },
                                        [&f] (bool, juce::String&) { f.processor->touchLibraryRevision(); }, false, nullptr);
    const auto end = juce::Time::getMillisecondCounterHiRes() + 60000.0;

    // Steps the timer by hand so that the loop stops right after the pass that finishes the
    // operation. A further pass could plan the leftover repaint itself and hide the case under
    // test. The short sleep leaves time to the background work, and the deadline keeps a stuck
    // operation from hanging the run.
    while (f.editor->isOperationRunning() && juce::Time::getMillisecondCounterHiRes() < end)
    {
        f.runTimer (4.0);
        juce::Thread::sleep (1);
    }

    ASSERT_FALSE (f.editor->isOperationRunning());
    // Asked before any other timer pass: an entry here would mean the completion's change was left
    // for a later paint.
    EXPECT_TRUE (TanvoEditorTestAccess::planRepaint (*f.editor).empty());
}

TEST (EditorOperations, ExportWritesTheFilesAndShowsTheSummary)
{
    tanvo::test::ScratchFolder scratch;
    const auto destination = scratch.file ("autosample_library");
    EditorFixture f;
    fillMatrix (*f.processor);

    std::vector<TanvoAudioProcessorEditor::FileChooserRequest> requests;
    // Answers at once, within the call. The request is stored first, so the size is 1 during the
    // first call, which gets an empty path and so counts as cancelled. Later calls get the
    // destination.
    TanvoEditorTestAccess::setFileChooserLauncher (*f.editor, [&] (const TanvoAudioProcessorEditor::FileChooserRequest& request,
                                           std::function<void (juce::String)> callback)
    {
        requests.push_back (request);
        callback (requests.size() == 1 ? juce::String() : destination.getFullPathName());
    });

    TanvoAudioProcessor::ExportSettings settings;
    settings.exportBits = 16;

    // A cancelled chooser does nothing; the dialog's choice is kept for the next one.
    f.editor->showExportSettings();
    ASSERT_NE (TanvoEditorTestAccess::getExportSettingsDialog (*f.editor), nullptr);
    press (TanvoEditorTestAccess::getExportSettingsDialog (*f.editor)->exportButton);
    EXPECT_EQ (TanvoEditorTestAccess::getExportSettingsDialog (*f.editor), nullptr);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Export library as");
    EXPECT_EQ (requests[0].initialFile.getFileName(), "autosample_library");
    // Tested as a bit, because the flags may hold others besides the one for choosing directories.
    EXPECT_TRUE ((requests[0].flags & juce::FileBrowserComponent::canSelectDirectories) != 0);
    EXPECT_FALSE (f.editor->isOperationRunning());

    // Goes past the settings dialog with the settings built above. This is the second chooser
    // request, so it receives the real destination and the export starts at once.
    f.editor->chooseExportDestination (settings);
    EXPECT_TRUE (f.editor->isOperationRunning());
    // The overlay offers CANCEL by carrying a flag to set; a null flag means that this operation
    // cannot be cancelled.
    EXPECT_EQ (f.editor->getProcessingOverlayState().cancelFlag, nullptr); // WAV: no CANCEL
    ASSERT_TRUE (runUntilIdle (f));

    auto* summary = TanvoEditorTestAccess::getExportSummaryDialog (*f.editor);
    ASSERT_NE (summary, nullptr);
    EXPECT_EQ (summary->getPrimaryButton().getButtonText(), "NEW SESSION");
    EXPECT_EQ (summary->getSecondaryButton().getButtonText(), "CLOSE");
    // The search goes into subfolders. Only the presence of WAV files matters here; the tests
    // below check exact counts and names.
    EXPECT_GT (destination.findChildFiles (juce::File::findFiles, true, "*.wav").size(), 0);

    // NEW SESSION empties the matrix and keeps its size.
    press (summary->getPrimaryButton());
    EXPECT_EQ (TanvoEditorTestAccess::getExportSummaryDialog (*f.editor), nullptr);
    EXPECT_TRUE (f.processor->samples.empty());
    EXPECT_EQ (f.processor->getColumnCount(), 2);
    EXPECT_EQ (f.editor->statusMessage.getText(), "NEW SESSION");

    // An export of nothing plans no file: a status, no summary.
    f.editor->chooseExportDestination (settings);
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_EQ (TanvoEditorTestAccess::getExportSummaryDialog (*f.editor), nullptr);
    EXPECT_TRUE (f.editor->statusMessage.getText().isNotEmpty());
}

TEST (EditorOperations, ExportDialogChoicesReachTheWrittenFiles)
{
    tanvo::test::ScratchFolder scratch;
    const auto destination = scratch.file ("Kit");
    EditorFixture f;
    fillMatrix (*f.processor);
    // A name that must not turn up in the files: only the mix is exported, and its files carry MIX
    // in place of a slot name.
    f.processor->setSlotName (0, "Top");
    // Saved before the export so that the written names follow it. For the mix, round robin 2 and
    // velocity 1, the pattern gives MIX-RR2-V01, where :02 pads the velocity to two digits.
    tanvo::editor::saveExportNaming ("{slot_name}-{rr}-{velocity:02}", {});

    TanvoEditorTestAccess::setFileChooserLauncher (*f.editor, [&] (const TanvoAudioProcessorEditor::FileChooserRequest&, std::function<void (juce::String)> callback)
    {
        callback (destination.getFullPathName());
    });

    // AIFF at 16 bits, 44.1 kHz, the mix only.
    f.editor->showExportSettings();
    auto* dialog = TanvoEditorTestAccess::getExportSettingsDialog (*f.editor);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds(), f.editor->getLocalBounds());
    // Sent synchronously, so the dialog has reacted before the next line runs. Box ids are not the
    // stored values: id 2 is AIFF, which is stored as exportFormat 1, while the bit depth box uses
    // the bit count itself as its id.
    dialog->formatBox.setSelectedId (2, juce::sendNotificationSync);
    dialog->bitDepthBox.setSelectedId (16, juce::sendNotificationSync);
    dialog->sampleRateBox.setSelectedId (2, juce::sendNotificationSync);
    // A press flips a toggle from its present state, so these two lines depend on how the dialog
    // opens. The stored settings checked below confirm that the slots ended off and the mix on.
    press (dialog->activeSlotsToggle);
    press (dialog->mixToggle);
    // Last use of the dialog pointer: exporting closes the dialog, and the editor then holds none.
    press (dialog->exportButton);
    EXPECT_EQ (TanvoEditorTestAccess::getExportSettingsDialog (*f.editor), nullptr);
    ASSERT_TRUE (runUntilIdle (f));

    const auto& stored = TanvoEditorTestAccess::getConfirmedExportSettings (*f.editor);
    EXPECT_EQ (stored.exportFormat, 1);
    EXPECT_EQ (stored.exportBits, 16);
    EXPECT_FALSE (stored.exportSlots);
    EXPECT_TRUE (stored.exportMix);

    const auto files = destination.findChildFiles (juce::File::findFiles, true, "*");
    // Two columns by two round robins give four mix files and nothing else, since the search takes
    // any file name. It has to be an ASSERT: with no files at all, the loop below would pass
    // without checking anything.
    ASSERT_EQ (files.size(), 4) << f.editor->statusMessage.getText();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& file : files)
    {
        EXPECT_EQ (file.getParentDirectory().getFileName(), "MIX");
        // Each ? stands for exactly one character, and the false makes the match case-sensitive,
        // so the capitals and the two-digit velocity are checked as well.
        EXPECT_TRUE (file.getFileName().matchesWildcard ("MIX-RR?-V0?.aiff", false)) << file.getFileName();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        // Read back from the file itself, which shows that the dialog's choices reached the writer
        // and not just the stored settings.
        EXPECT_EQ (reader->bitsPerSample, 16u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
    }

    EXPECT_TRUE (destination.getChildFile ("MIX").getChildFile ("MIX-RR2-V01.aiff").existsAsFile());

    // The next dialog opens with these choices.
    f.editor->showExportSettings();
    ASSERT_NE (TanvoEditorTestAccess::getExportSettingsDialog (*f.editor), nullptr);
    EXPECT_EQ (TanvoEditorTestAccess::getExportSettingsDialog (*f.editor)->formatBox.getText(), "AIFF");
    EXPECT_EQ (TanvoEditorTestAccess::getExportSettingsDialog (*f.editor)->bitDepthBox.getText(), "16 BIT");
}

TEST (EditorOperations, PlayerInstrumentExportsCarryACancelFlag)
{
    tanvo::test::ScratchFolder scratch;
    EditorFixture f;
    fillMatrix (*f.processor);
    TanvoEditorTestAccess::setFileChooserLauncher (*f.editor, [&] (const TanvoAudioProcessorEditor::FileChooserRequest&, std::function<void (juce::String)> callback)
    {
        callback (scratch.file ("kit").getFullPathName());
    });

    TanvoAudioProcessor::ExportSettings settings;
    // Format 2 is exported as a player instrument, the kind whose overlay carries a cancel flag,
    // unlike the WAV export above.
    settings.exportFormat = 2;
    f.editor->chooseExportDestination (settings);
    ASSERT_TRUE (f.editor->isOperationRunning());
    const auto cancel = f.editor->getProcessingOverlayState().cancelFlag;
    // Must stop the test when null, since the flag is written through on the next line.
    ASSERT_NE (cancel, nullptr);
    // Sets the flag directly, in place of a press on the overlay's CANCEL. The export may finish
    // before it notices, so only the presence of a status is checked, not its wording.
    cancel->store (true);
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_TRUE (f.editor->statusMessage.getText().isNotEmpty());
}

TEST (EditorOperations, AnExportTheSystemStopsSaysWhy)
{
    // One file is above the size the system lets this process write: the status and the summary
    // say why the export is incomplete.
    tanvo::test::ScratchFolder scratch;
    const auto destination = scratch.file ("Kit");
    EditorFixture f;
    fillMatrix (*f.processor);

    {
        // The library lock is held while the audio buffer changes size, so no other holder of the
        // lock sees it half changed. The block ends before the export starts, which leaves the
        // lock free for it.
        const std::lock_guard<std::mutex> guard (f.processor->libraryLock);
        auto& audio = tanvo::test::sampleAt (*f.processor, 1, 1)->audio;
        // Keeps the existing audio and fills the rest with silence. At 20000 samples the file
        // passes the 16384-byte limit below even at one byte per sample, while the three untouched
        // samples stay under it.
        audio.setSize (audio.getNumChannels(), 20000, true, true);
    }

    TanvoEditorTestAccess::setFileChooserLauncher (*f.editor, [&] (const TanvoAudioProcessorEditor::FileChooserRequest&, std::function<void (juce::String)> callback) {
        callback (destination.getFullPathName());
    });

    // Set only after the fixture is ready, and kept to the end of the test because the files are
    // written during the wait and not in the call that starts the export.
    const tanvo::test::ScopedFileSizeLimit limit (16384);
    // Default settings: WAV files, one for each of the four samples.
    f.editor->chooseExportDestination ({});
    ASSERT_TRUE (runUntilIdle (f));

    EXPECT_EQ (f.editor->statusMessage.getText(), "EXPORTED 3 / 4 WAV FILES: FILE TOO LARGE");
    const auto* summary = TanvoEditorTestAccess::getExportSummaryDialog (*f.editor);
    ASSERT_NE (summary, nullptr);
    EXPECT_EQ (summary->getTitle(), "EXPORT INCOMPLETE");
    EXPECT_TRUE (summary->getMessage().endsWith ("Some files could not be written: File too large.\n")) << summary->getMessage();
    // Agrees with the 3 in the status: the file that hit the limit leaves no .wav behind in the
    // destination.
    EXPECT_EQ (destination.findChildFiles (juce::File::findFiles, true, "*.wav").size(), 3);
}

TEST (EditorSessionActions, StatusesOfTheResetAndResizeActions)
{
    EditorFixture f (true);
    fillMatrix (*f.processor);

    // A resize that would drop recorded cells is refused and the sliders go back.
    TanvoEditorTestAccess::getVelocitySlider (*f.editor).setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (f.editor->statusMessage.getText(), "MATRIX RESIZE BLOCKED - RESET SAMPLES OUTSIDE THE NEW SIZE");
    EXPECT_EQ (f.processor->getColumnCount(), 2);
    EXPECT_EQ ((int) TanvoEditorTestAccess::getVelocitySlider (*f.editor).getValue(), 2);

    // Growing loses no sample, so it goes through: four velocities now, with the two round robins
    // unchanged.
    TanvoEditorTestAccess::getVelocitySlider (*f.editor).setValue (4.0, juce::sendNotificationSync);
    EXPECT_EQ (f.editor->statusMessage.getText(), "MATRIX V4 / RR2");
    EXPECT_EQ (f.processor->getColumnCount(), 4);

    // RESET: CLEAR MATRIX keeps the size and the names.
    f.processor->setSlotName (0, "KICK IN");
    f.editor->showResetDialog();
    ASSERT_NE (TanvoEditorTestAccess::getResetDialog (*f.editor), nullptr);
    EXPECT_EQ (TanvoEditorTestAccess::getResetDialog (*f.editor)->getCancelButton().getButtonText(), "CANCEL");
    // The dialog has three ways out: the secondary button clears the matrix, the primary one
    // resets everything, and the third is CANCEL.
    press (TanvoEditorTestAccess::getResetDialog (*f.editor)->getSecondaryButton());
    EXPECT_EQ (TanvoEditorTestAccess::getResetDialog (*f.editor), nullptr);
    EXPECT_EQ (f.editor->statusMessage.getText(), "MATRIX CLEARED");
    EXPECT_TRUE (f.processor->samples.empty());
    EXPECT_EQ (f.processor->getColumnCount(), 4);
    EXPECT_EQ (f.processor->getSlotName (0), "KICK IN");

    // RESET ALL: defaults, and the reset session counts as saved.
    f.editor->selectSlotBank (1);
    f.editor->showResetDialog();
    press (TanvoEditorTestAccess::getResetDialog (*f.editor)->getPrimaryButton());
    EXPECT_EQ (f.editor->statusMessage.getText(), "DEFAULTS RESTORED");
    EXPECT_EQ (f.processor->getColumnCount(), 5);
    EXPECT_EQ (f.editor->getSelectedSlot(), 0);
    EXPECT_FALSE (f.editor->hasUnsavedChanges());

    // Resizing in the stems source snaps the sliders back and changes nothing.
    f.editor->cycleSource (-1); // LIVE -> EXPORT
    EXPECT_TRUE (TanvoEditorTestAccess::getSourceSelector (*f.editor).showsExport);
    EXPECT_EQ (f.processor->sourceMode.load(), 0);
    f.editor->cycleSource (-1); // EXPORT -> IMPORT
    EXPECT_EQ (f.editor->statusMessage.getText(), "SOURCE FILE");
    // The 9 is not taken: the processor keeps the 5 rows it got from RESET ALL, and the slider
    // returns to them.
    TanvoEditorTestAccess::getRoundRobinSlider (*f.editor).setValue (9.0, juce::sendNotificationSync);
    EXPECT_EQ (f.processor->rows.load(), 5);
    EXPECT_EQ ((int) TanvoEditorTestAccess::getRoundRobinSlider (*f.editor).getValue(), 5);
    // Two steps forward undo the two steps back: IMPORT to EXPORT, then EXPORT to LIVE.
    f.editor->cycleSource (1);
    f.editor->cycleSource (1);
    EXPECT_EQ (f.editor->statusMessage.getText(), "SOURCE LIVE");

    // Takes under review keep the live source.
    fillMatrix (*f.processor);
    f.processor->review = true;
    // One step forward from LIVE asks for the virtual instrument, which is refused while takes are
    // under review.
    f.editor->cycleSource (1);
    EXPECT_EQ (f.editor->statusMessage.getText(), "VIRTUAL INSTRUMENT UNAVAILABLE");
    // The first step back reaches EXPORT, which needs no change of source. The second asks for
    // IMPORT and is refused, so the processor stays on the live source.
    f.editor->cycleSource (-1);
    f.editor->cycleSource (-1);
    EXPECT_EQ (f.editor->statusMessage.getText(), "SOURCE UNAVAILABLE");
    EXPECT_EQ (f.processor->sourceMode.load(), 0);

    // The plug-in has no carousel.
    EditorFixture plugin;
    plugin.editor->cycleSource (1);
    EXPECT_EQ (plugin.processor->sourceMode.load(), 0);
    EXPECT_FALSE (TanvoEditorTestAccess::getSourceSelector (*plugin.editor).showsExport);
}

TEST (EditorShortcuts, ProjectShortcutTable)
{
    using tanvo::editor::ProjectShortcut;
    // JUCE's commandModifier is Ctrl on Windows and Linux and Command on macOS, so the table holds
    // on each of them.
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;

    struct Case
    {
        juce::KeyPress key;
        ProjectShortcut expected;
    };

    // The letter matches in either case and whatever text character comes with it. The modifiers
    // have to fit exactly: adding Shift turns save into save as, while adding Alt, or leaving out
    // Ctrl, gives none.
    const Case cases[] {
        { juce::KeyPress ('s', ctrl, 0), ProjectShortcut::save },
        { juce::KeyPress ('S', ctrl, 0x13), ProjectShortcut::save },
        { juce::KeyPress ('s', ctrl | shift, 0), ProjectShortcut::saveAs },
        { juce::KeyPress ('o', ctrl, 0), ProjectShortcut::open },
        { juce::KeyPress ('n', ctrl, 0), ProjectShortcut::newProject },
        { juce::KeyPress ('s', 0, 's'), ProjectShortcut::none },
        { juce::KeyPress ('s', ctrl | juce::ModifierKeys::altModifier, 0), ProjectShortcut::none },
        { juce::KeyPress ('x', ctrl, 0), ProjectShortcut::none },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tanvo::editor::projectShortcutFor (c.key), c.expected) << c.key.getTextDescription();
}

TEST (EditorShortcuts, KeyDecisionTable)
{
    using tanvo::editor::EditorKeyAction;
    using tanvo::editor::EditorKeyState;
    using tanvo::editor::FrontDialog;
    const juce::KeyPress escape (juce::KeyPress::escapeKey), space (juce::KeyPress::spaceKey), enter (juce::KeyPress::returnKey);
    const juce::KeyPress left (juce::KeyPress::leftKey), right (juce::KeyPress::rightKey), up (juce::KeyPress::upKey),
        down (juce::KeyPress::downKey), letter ('a', 0, 'a');

    // Builds a state in which the matrix takes keys and nothing else is set, then applies the
    // change. A case therefore names just what differs, and may also switch matrixKeys off again.
    const auto with = [] (auto change)
    {
        EditorKeyState state;
        state.matrixKeys = true;
        change (state);
        return state;
    };
    const auto plain = with ([] (EditorKeyState&) {});
    const auto movable = with ([] (EditorKeyState& s) { s.canMoveBetweenCells = s.cellSelected = true; });
    // A retake is open both while armed and while paused; captureArmed and punchPaused tell the
    // two apart. That decides whether Escape has to pause the capture before it finishes the
    // retake.
    const auto armed = with ([] (EditorKeyState& s) { s.captureArmed = s.retakeOpen = s.canMoveBetweenCells = s.cellSelected = true; });
    const auto paused = with ([] (EditorKeyState& s) { s.punchPaused = s.retakeOpen = s.canMoveBetweenCells = s.cellSelected = true; });
    const auto pausedInReview = with ([] (EditorKeyState& s) { s.punchPaused = s.retakeOpen = s.reviewingTakes = true; });

    // The defaults count as expectations too: a case that leaves out holdSpace or the steps still
    // requires false and 0.
    struct Case
    {
        const char* what;
        juce::KeyPress key;
        EditorKeyState state;
        EditorKeyAction action;
        bool holdSpace = false;
        int columnStep = 0, rowStep = 0;
    };

    // Some cases set two conditions at once to fix which one wins. With a batch running, the
    // paused batch dialog takes Escape before the batch does; a batch with virtual sampling is
    // paused and not cancelled; and virtual sampling comes before a dialog with its own keys.
    const Case cases[] {
        // What covers the matrix decides first, in its order.
        { "paused batch dialog", escape, with ([] (EditorKeyState& s) { s.dialog = FrontDialog::pausedBatch; s.batchRunning = true; }),
          EditorKeyAction::consume },
        { "batch escape", escape, with ([] (EditorKeyState& s) { s.batchRunning = s.virtualSampling = true; }), EditorKeyAction::pauseBatch },
        { "batch space", space, with ([] (EditorKeyState& s) { s.batchRunning = true; }), EditorKeyAction::none },
        { "sampling escape", escape, with ([] (EditorKeyState& s) { s.virtualSampling = true; s.dialog = FrontDialog::ownKeys; }),
          EditorKeyAction::cancelVirtualSampling },
        { "sampling arrow", left, with ([] (EditorKeyState& s) { s.virtualSampling = true; }), EditorKeyAction::none },
        { "question escape", escape, with ([] (EditorKeyState& s) { s.dialog = FrontDialog::cancelable; }), EditorKeyAction::cancelDialog },
        { "question return", enter, with ([] (EditorKeyState& s) { s.dialog = FrontDialog::cancelable; }), EditorKeyAction::consume },
        { "instrument setup", space, with ([] (EditorKeyState& s) { s.dialog = FrontDialog::ownKeys; }), EditorKeyAction::toDialog },
        { "instrument setup escape", escape, with ([] (EditorKeyState& s) { s.dialog = FrontDialog::ownKeys; }), EditorKeyAction::toDialog },
        { "batch review escape", escape, with ([] (EditorKeyState& s) { s.dialog = FrontDialog::batchReview; }), EditorKeyAction::pauseBatch },
        { "batch review key", letter, with ([] (EditorKeyState& s) { s.dialog = FrontDialog::batchReview; }), EditorKeyAction::consume },
        { "matrix covered", space, with ([] (EditorKeyState& s) { s.matrixKeys = false; s.captureArmed = true; }), EditorKeyAction::none },

        // Escape ends an open retake, pausing the capture first while armed.
        { "escape, nothing open", escape, plain, EditorKeyAction::none },
        { "escape armed", escape, armed, EditorKeyAction::finishAfterPause },
        { "escape paused", escape, paused, EditorKeyAction::finishRetake },

        // Space: pause, resume or play, held once; a repeat only consumes.
        { "space armed", space, armed, EditorKeyAction::pauseRecording, true },
        { "space paused", space, paused, EditorKeyAction::resumeRecording, true },
        { "space paused in review", space, pausedInReview, EditorKeyAction::consume, true },
        { "space plays the selection", space, movable, EditorKeyAction::playSelectedCell, true },
        { "space without a selection", space, with ([] (EditorKeyState& s) { s.canMoveBetweenCells = true; }), EditorKeyAction::consume, true },
        { "space held", space, with ([] (EditorKeyState& s) { s.spaceHeld = s.captureArmed = true; }), EditorKeyAction::consume },

        // Arrows step the selection when there is a filled cell to go to.
        { "left", left, movable, EditorKeyAction::moveSelection, false, -1, 0 },
        { "right", right, movable, EditorKeyAction::moveSelection, false, 1, 0 },
        { "up", up, movable, EditorKeyAction::moveSelection, false, 0, -1 },
        { "down", down, movable, EditorKeyAction::moveSelection, false, 0, 1 },
        { "arrow on an empty matrix", down, plain, EditorKeyAction::none },

        // Return finishes a paused retake or sets REC START, never while reviewing takes.
        { "return", enter, plain, EditorKeyAction::setRecStart },
        { "return paused", enter, paused, EditorKeyAction::finishRetake },
        { "return in review", enter, pausedInReview, EditorKeyAction::none },

        { "other key", letter, armed, EditorKeyAction::none },
    };

    for (const auto& c : cases)
    {
        const auto decision = tanvo::editor::editorKeyDecisionFor (c.key, c.state);
        EXPECT_EQ (decision.action, c.action) << c.what;
        EXPECT_EQ (decision.holdSpace, c.holdSpace) << c.what;
        EXPECT_EQ (decision.columnStep, c.columnStep) << c.what;
        EXPECT_EQ (decision.rowStep, c.rowStep) << c.what;
        // None of the keys in the table is a project shortcut, so the decision must never report
        // one alongside its action.
        EXPECT_EQ (decision.shortcut, tanvo::editor::ProjectShortcut::none) << c.what;
    }

    // The project shortcuts act over the matrix, a run or its overlay, and never behind a dialog,
    // which uses the key up.
    const juce::KeyPress save ('s', juce::ModifierKeys::ctrlModifier, 0), fresh ('n', juce::ModifierKeys::ctrlModifier, 0);

    // Crosses the five dialog values with an armed retake and a running batch, which shows that
    // the dialog alone decides whether a shortcut acts.
    for (const auto dialog : { FrontDialog::none, FrontDialog::cancelable, FrontDialog::ownKeys, FrontDialog::batchReview, FrontDialog::pausedBatch })
        for (const auto& state : { armed, with ([] (EditorKeyState& s) { s.virtualSampling = s.batchRunning = true; }) })
        {
            // Works on a copy, so that the dialog is the only difference between the rounds for
            // one state.
            auto behind = state;
            behind.dialog = dialog;

            for (const auto& [key, shortcut] : { std::pair (save, tanvo::editor::ProjectShortcut::save),
                                                 std::pair (fresh, tanvo::editor::ProjectShortcut::newProject) })
            {
                const auto decision = tanvo::editor::editorKeyDecisionFor (key, behind);
                EXPECT_EQ (decision.shortcut, dialog == FrontDialog::none ? shortcut : tanvo::editor::ProjectShortcut::none) << (int) dialog;

                if (dialog != FrontDialog::none)
                {
                    // A blocked shortcut still needs an action, because none would leave the key
                    // unused and let it travel on past the dialog.
                    EXPECT_NE (decision.action, EditorKeyAction::none) << (int) dialog;
                }
            }
        }
}

TEST (EditorShortcuts, CtrlSDoesNothingBehindATextDialog)
{
    EditorFixture f (true);
    std::vector<TanvoAudioProcessorEditor::FileChooserRequest> requests;
    // Records the request and never calls back, so no project is opened or saved; the number of
    // requests shows whether a shortcut got through.
    TanvoEditorTestAccess::setFileChooserLauncher (*f.editor, [&] (const TanvoAudioProcessorEditor::FileChooserRequest& request, std::function<void (juce::String)>)
    {
        requests.push_back (request);
    });

    f.editor->showTextInputDialog ("NAME", "Name?", "x", nullptr, nullptr);
    // True together with an empty request list is the point: the key was used up, yet no save
    // began.
    EXPECT_TRUE (f.editor->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0))); // used up
    EXPECT_TRUE (requests.empty());
    EXPECT_TRUE (f.editor->keyPressed (juce::KeyPress ('a', 0, 'a'))); // consumed by the dialog
    f.editor->closeTextInputDialog();

    // With the text dialog closed, a project shortcut reaches the file chooser again. This shows
    // that the dialog was what held back the save above.
    EXPECT_TRUE (f.editor->keyPressed (juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Open Tanvo project");
    // Over the plain matrix a letter has no meaning, so it is reported as unused, whereas the open
    // dialog consumed the same key.
    EXPECT_FALSE (f.editor->keyPressed (juce::KeyPress ('a', 0, 'a')));
}

TEST (PopupMenuItems, SizesAndMeterBallistics)
{
    tanvo::editor::settings::LeadStemPopupItem stem ("kick", 2.0f);
    // getIdealSize returns its result through these two references; starting at 0 makes a call
    // that leaves them alone fail the checks.
    int w = 0, h = 0;
    stem.getIdealSize (w, h);
    EXPECT_EQ (w, 380);
    EXPECT_EQ (h, 44);

    tanvo::editor::settings::InputChannelPopupItem input ("In 1", nullptr, 0, -1, 2.0f, juce::Colours::red, false);
    input.getIdealSize (w, h);
    EXPECT_EQ (w, 285);
    EXPECT_EQ (h, 44);

    using Item = tanvo::editor::settings::InputChannelPopupItem;
    EXPECT_FLOAT_EQ (Item::smoothLevel (0.0f, -70.0f), 0.0f);           // below -60 dB: empty
    EXPECT_FLOAT_EQ (Item::smoothLevel (0.0f, 0.0f), 0.58f);            // rises fast
    EXPECT_FLOAT_EQ (Item::smoothLevel (1.0f, -100.0f), 0.88f);         // falls 12 % of the distance
    // One falling step takes 0.0022 to 0.0022 * 0.88 = 0.001936, which is under 0.002 and becomes
    // 0. Without the snap, a falling level would shrink by 12 % a step and take very long to reach
    // an empty meter.
    EXPECT_FLOAT_EQ (Item::smoothLevel (0.0022f, -100.0f), 0.0f);       // snaps to 0 below 0.002
}

TEST (EditorSessionActions, NoiseFloorBoxClicks)
{
    EditorFixture f (true);
    // Taken from the live layout, so the click points follow the box wherever it is placed.
    const auto box = f.editor->getLayout().headerDisplayTab.toFloat();
    // The box has to exist first, or the offsets below would be measured from an empty rectangle.
    ASSERT_FALSE (box.isEmpty());

    // The click area reaches 3 units left and 2 up of the box.
    EXPECT_TRUE (f.editor->handleNoiseFloorBoxClick (box.getTopLeft().translated (-2.5f, -1.5f)));
    EXPECT_FALSE (f.editor->handleNoiseFloorBoxClick (box.getTopLeft().translated (-4.0f, 0.0f)));
    EXPECT_FALSE (f.editor->handleNoiseFloorBoxClick (box.getBottomRight().translated (4.0f, 3.0f)));

    // In the stems source the click is taken and nothing is asked of the processor.
    f.processor->setSourceMode (1);
    // Puts a known value into the request, so that finding the same -1 after the click proves that
    // no noise learning was asked for.
    f.processor->noiseLearner.noiseLearnRequest = -1;
    EXPECT_TRUE (f.editor->handleNoiseFloorBoxClick (box.getCentre()));
    EXPECT_EQ (f.processor->noiseLearner.noiseLearnRequest.load(), -1);
}
