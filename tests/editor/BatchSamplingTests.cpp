#include "SetupScreenTestSupport.h"
#include "EditorPictureSupport.h"
#include "processor/SyntheticMatrix.h"
#include "support/ScratchFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

using tanvo::test::SetupFixture;

namespace
{
/** Runs the editor's poll until the condition holds; offline renders take their time on a loaded machine. */
bool runUntil (tanvo::test::EditorFixture& f, const std::function<bool()>& condition, int timeoutMs = 120000)
{
    return f.runTimerUntil (condition, timeoutMs);
}

/** A standalone editor with the sine loaded and routed to slot 1. */
struct SineBatch
{
    SineBatch()
    {
        EXPECT_TRUE (tanvo::test::loadAndWait (processor().getInstrumentHost(), tanvo::test::describeTestInstrument ("TanvoTestSine")).ok);
        processor().routeInstrumentOutputToSlot (0, 0);
    }

    ~SineBatch() { folder.deleteRecursively(); }

    TanvoAudioProcessor& processor() { return setup.processor(); }
    TanvoAudioProcessorEditor& editor() { return *setup.editor->editor; }
    tanvo::test::EditorFixture& fixture() { return *setup.editor; }

    /** Two velocity layers of one round robin per key, rendered offline. */
    VirtualInstrumentBatchRequest makeRequest (std::vector<int> keys)
    {
        VirtualInstrumentBatchRequest request;
        request.settings = tanvo::test::testRunSettings (2, 1, 1);
        request.keys = std::move (keys);
        request.destinationFolder = folder.getFullPathName();
        return request;
    }

    /** Waits for the review of the batch's key at that position. */
    tanvo::editor::instrument::BatchReviewComponent* waitForReview (int index)
    {
        const auto shown = runUntil (fixture(), [this, index]
        {
            return TanvoEditorTestAccess::getBatchReview (editor()) != nullptr && TanvoEditorTestAccess::getBatchReview (editor())->isVisible()
                   && TanvoEditorTestAccess::getBatchState (editor()).index == index;
        });
        EXPECT_TRUE (shown) << "no review of key " << index << "; status: " << editor().statusMessage.getText();
        return shown ? TanvoEditorTestAccess::getBatchReview (editor()) : nullptr;
    }

    /** Types the name and presses SAVE, then waits for the save to end. */
    void saveAs (tanvo::editor::instrument::BatchReviewComponent& review, const juce::String& name)
    {
        review.getNameField().setText (name, true);
        tanvo::test::dispatchPendingMessages();
        ASSERT_TRUE (review.getSaveButton().isEnabled());
        review.getSaveButton().triggerClick();
        ASSERT_TRUE (runUntil (fixture(), [this] { return editor().isOperationRunning(); }, 10000)) << "no save started";
        ASSERT_TRUE (runUntil (fixture(), [this] { return ! editor().isOperationRunning(); }));
    }

    SetupFixture setup { { "TanvoTestSine" } };
    juce::File folder = tanvo::test::makeScratchFolder ("batch-out");
};

/** A saved project of a small matrix, in a scratch folder of that name, to replace a batch's
    session with; a file that does not exist when it could not be written. */
juce::File writeOtherProject (const char* folderName)
{
    const auto project = tanvo::test::makeScratchFolder (folderName).getChildFile ("other.tanvo");
    juce::String message;
    EXPECT_TRUE (tanvo::test::saveSmallMatrixProject (project, juce::XmlElement ("EDITOR"), message)) << message;
    return project;
}

/** The peak of a WAV file, -1 when it cannot be read. */
float wavPeak (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return -1.0f;

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return audio.getMagnitude (0, audio.getNumSamples());
}
} // namespace

TEST (BatchSampling, ThreeKeysOfTheSineAreSampledReviewedAndExportedAsWav)
{
    SineBatch b;
    auto request = b.makeRequest ({ 60, 62, 64 });
    request.names[60] = "Low Sine";
    b.editor().startBatch (request, false);
    EXPECT_TRUE (TanvoEditorTestAccess::getBatchState (b.editor()).active);

    const juce::StringArray names { "Low Sine", "Middle", "High" };

    for (int index = 0; index < 3; ++index)
    {
        auto* review = b.waitForReview (index);
        ASSERT_NE (review, nullptr);
        EXPECT_EQ (b.processor().getCaptureStatus().filledCells, 2) << "each key in a fresh matrix";
        EXPECT_EQ (review->getSaveButton().getButtonText(), index == 2 ? "SAVE & FINISH" : "SAVE & NEXT");
        EXPECT_EQ (review->getNameField().getText(), index == 0 ? "Low Sine" : "") << "the suggested name";
        EXPECT_GT (*std::max_element (review->getPreview().maximum.begin(), review->getPreview().maximum.end()), 0.1f)
            << "the preview shows the sampled sine";

        if (index == 0)
        {
            EXPECT_TRUE (tanvo::test::renderFolder().createDirectory()
                         && tanvo::test::writeRenderPng (b.fixture().snapshot(), "batch-review-editor-100"));
        }
        b.saveAs (*review, names[index]);
    }

    EXPECT_FALSE (TanvoEditorTestAccess::getBatchState (b.editor()).active);
    EXPECT_EQ (b.editor().statusMessage.getText(), "BATCH PROCESSING COMPLETE  /  3 INSTRUMENTS SAVED");
    EXPECT_EQ (TanvoEditorTestAccess::getBatchReview (b.editor()), nullptr);

    // One folder per key, every file named with its instrument, louder in the second layer.
    for (const auto& name : names)
    {
        const auto instrumentFolder = b.folder.getChildFile (name);
        auto files = instrumentFolder.findChildFiles (juce::File::findFiles, true, "*.wav");
        ASSERT_EQ (files.size(), 2) << name;
        files.sort();

        for (const auto& file : files)
            EXPECT_TRUE (file.getFileName().startsWith (name + "_")) << file.getFullPathName();

        const auto settings = request.resolveSettingsForKey (60, 0);
        EXPECT_NEAR (wavPeak (files[0]), tanvo::test::sineLevel (tanvo::velocityForLayer (settings, 0)), 0.03f) << name;
        EXPECT_NEAR (wavPeak (files[1]), tanvo::test::sineLevel (tanvo::velocityForLayer (settings, 1)), 0.03f) << name;
    }
}

TEST (BatchSampling, APausedBatchIsSavedInTheProjectAndResumesAfterReopening)
{
    const auto projectFolder = tanvo::test::makeScratchFolder ("batch-project");
    const auto project = projectFolder.getChildFile ("batch.tanvo");
    juce::File destination;

    {
        SineBatch b;
        destination = b.folder;
        b.editor().startBatch (b.makeRequest ({ 60, 62 }), false);
        auto* review = b.waitForReview (0);
        ASSERT_NE (review, nullptr);
        b.saveAs (*review, "First");
        ASSERT_NE (b.waitForReview (1), nullptr);

        // Escape in review pauses: the panel is hidden and the paused dialog names the key.
        EXPECT_TRUE (b.editor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        auto* paused = TanvoEditorTestAccess::getBatchPausedDialog (b.editor());
        ASSERT_NE (paused, nullptr);
        EXPECT_FALSE (TanvoEditorTestAccess::getBatchReview (b.editor())->isVisible());
        EXPECT_TRUE (TanvoEditorTestAccess::getBatchState (b.editor()).paused);
        EXPECT_TRUE (b.editor().keyPressed (juce::KeyPress ('a'))) << "the paused dialog takes every key";

        TanvoEditorTestAccess::setFileChooserLauncher (b.editor(), [project] (const TanvoAudioProcessorEditor::FileChooserRequest&,
                                                      std::function<void (juce::String)> answer)
        {
            juce::MessageManager::callAsync ([answer, project] { answer (project.getFullPathName()); });
        });
        b.editor().saveProject (true);
        ASSERT_TRUE (runUntil (b.fixture(), [&b] { return b.editor().statusMessage.getText() == "PROJECT SAVED"; }, 30000))
            << b.editor().statusMessage.getText();
        ASSERT_TRUE (project.existsAsFile());
        b.folder = juce::File(); // keep the exports for the reopened batch
    }

    SetupFixture reopened ({ "TanvoTestSine" });
    auto& f = *reopened.editor;
    f.editor->openProject (project);
    ASSERT_TRUE (runUntil (f, [&f] { return f.editor->statusMessage.getText() == "PROJECT OPENED" && ! f.editor->isOperationRunning(); }, 30000))
        << f.editor->statusMessage.getText();

    const auto& state = TanvoEditorTestAccess::getBatchState (*f.editor);
    EXPECT_TRUE (state.active && state.paused && state.reviewing);
    EXPECT_EQ (state.index, 1);
    EXPECT_EQ (state.saved, 1);
    EXPECT_EQ (state.request.keys, (std::vector<int> { 60, 62 }));

    const auto menu = f.editor->buildProjectMenu();
    auto offersResume = false;

    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        offersResume = offersResume || item.getItem().text == juce::String::fromUTF8 ("RESUME BATCH\xe2\x80\xa6");

    EXPECT_TRUE (offersResume);

    // The batch folder was moved meanwhile: RESUME BATCH… asks for it, then shows the same key's
    // review on the reopened matrix; its save finishes the batch.
    const auto moved = destination.getSiblingFile (destination.getFileName() + "-moved");
    ASSERT_TRUE (destination.moveFileTo (moved));
    juce::StringArray chooserTitles;
    TanvoEditorTestAccess::setFileChooserLauncher (*f.editor, [&chooserTitles, moved] (const TanvoAudioProcessorEditor::FileChooserRequest& request,
                                                               std::function<void (juce::String)> answer)
    {
        chooserTitles.add (request.title);
        juce::MessageManager::callAsync ([answer, moved] { answer (moved.getFullPathName()); });
    });
    f.editor->handleProjectMenuResult (14);
    ASSERT_TRUE (runUntil (f, [&f] { return TanvoEditorTestAccess::getBatchReview (*f.editor) != nullptr; }, 10000));
    EXPECT_EQ (chooserTitles, juce::StringArray { "Choose batch export folder" });
    auto* review = TanvoEditorTestAccess::getBatchReview (*f.editor);
    ASSERT_NE (review, nullptr);
    EXPECT_EQ (review->getSaveButton().getButtonText(), "SAVE & FINISH");
    review->getNameField().setText ("Second", true);
    tanvo::test::dispatchPendingMessages();
    review->getSaveButton().triggerClick();
    ASSERT_TRUE (runUntil (f, [&f] { return ! TanvoEditorTestAccess::getBatchState (*f.editor).active; }));
    EXPECT_EQ (f.editor->statusMessage.getText(), "BATCH PROCESSING COMPLETE  /  2 INSTRUMENTS SAVED");

    EXPECT_EQ (moved.getChildFile ("First").findChildFiles (juce::File::findFiles, true, "*.wav").size(), 2);
    EXPECT_EQ (moved.getChildFile ("Second").findChildFiles (juce::File::findFiles, true, "*.wav").size(), 2);
    moved.deleteRecursively();
    projectFolder.deleteRecursively();
}

TEST (BatchSampling, OneReplaceQuestionForBothStartsThenPauseWhileSamplingAndCancel)
{
    SineBatch b;
    auto& editor = b.editor();
    auto request = b.makeRequest ({ 60, 62 });
    request.settings = tanvo::test::testRunSettings (3, 3, 1, 40, 10000); // long enough to be paused while it renders
    b.editor().startVirtualSampling (tanvo::test::testRunSettings (2, 1, 1), true);
    ASSERT_TRUE (runUntil (b.fixture(), [&b] { return b.processor().hasRecordedSamples() && ! b.processor().offlineJobActive.load(); }));

    // The batch asks first; a single start meanwhile only brings the same question to the front.
    editor.startBatch (request, false);
    auto* question = TanvoEditorTestAccess::getMatrixReplaceDialog (editor);
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getPrimaryButton().getButtonText(), "START BATCH");
    editor.startVirtualSampling (tanvo::test::testRunSettings (2, 1, 1), false);
    EXPECT_EQ (TanvoEditorTestAccess::getMatrixReplaceDialog (editor), question);
    EXPECT_FALSE (TanvoEditorTestAccess::getBatchState (editor).active);

    question->getPrimaryButton().triggerClick();
    ASSERT_TRUE (runUntil (b.fixture(), [&b] { return b.processor().offlineJobActive.load(); }, 10000));
    EXPECT_EQ (TanvoEditorTestAccess::getMatrixReplaceDialog (editor), nullptr);
    EXPECT_TRUE (TanvoEditorTestAccess::getBatchState (editor).active);
    EXPECT_EQ (editor.statusMessage.getText(), "BATCH 1 / 2  /  MIDI 60  /  MIN VEL 40");
    EXPECT_EQ (editor.getProcessingOverlayState().batchIndex, 0);

    // The overlay's PAUSE stops the render and clears the matrix; CANCEL ends the batch.
    editor.cancelVirtualSampling();
    ASSERT_NE (TanvoEditorTestAccess::getBatchPausedDialog (editor), nullptr);
    EXPECT_FALSE (b.processor().offlineJobActive.load());
    EXPECT_FALSE (b.processor().hasRecordedSamples());
    EXPECT_FALSE (TanvoEditorTestAccess::getProcessingOverlay (editor).isVisible());

    TanvoEditorTestAccess::getBatchPausedDialog (editor)->getSecondaryButton().triggerClick();
    ASSERT_TRUE (runUntil (b.fixture(), [&editor] { return TanvoEditorTestAccess::getBatchPausedDialog (editor) == nullptr; }, 10000));
    EXPECT_FALSE (TanvoEditorTestAccess::getBatchState (editor).active);
    EXPECT_EQ (editor.statusMessage.getText(), "BATCH CANCELLED  /  0 INSTRUMENTS SAVED");
    b.fixture().runTimer (100.0);
    EXPECT_FALSE (b.processor().hasRecordedSamples()) << "the stopped render adds nothing afterwards";
}

TEST (BatchSampling, ANewOrOpenedProjectClosesTheReviewAndThePausedQuestion)
{
    const auto project = writeOtherProject ("batch-replaced");
    ASSERT_TRUE (project.existsAsFile());

    for (const auto open : { false, true })
    {
        SCOPED_TRACE (open ? "open" : "new");
        SineBatch b;
        auto& editor = b.editor();
        editor.startBatch (b.makeRequest ({ 60, 62 }), false);
        ASSERT_NE (b.waitForReview (0), nullptr);

        // Paused before the open: the question stands in front of the hidden review.
        if (open)
        {
            EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
            ASSERT_NE (TanvoEditorTestAccess::getBatchPausedDialog (editor), nullptr);
            editor.openProject (project);
        }
        else
        {
            editor.newProject();
        }

        // Unsaved work: DON'T SAVE; an open asks to replace: OPEN.
        for (int i = 0; i < 3; ++i)
        {
            tanvo::test::dispatchPendingMessages();

            if (auto* prompt = TanvoEditorTestAccess::getProjectPrompt (editor))
                tanvo::test::pressAndDispatch (prompt->getPrimaryButton().getButtonText() == "OPEN" ? prompt->getPrimaryButton()
                                                                                                    : prompt->getSecondaryButton());
        }

        ASSERT_TRUE (runUntil (b.fixture(), [&editor] { return ! editor.isOperationRunning() && ! TanvoEditorTestAccess::hasPendingProjectAction (editor); }, 30000));
        if (open)
        {
            EXPECT_EQ (editor.statusMessage.getText(), "PROJECT OPENED");
        }

        EXPECT_EQ (TanvoEditorTestAccess::getBatchReview (editor), nullptr);
        EXPECT_EQ (TanvoEditorTestAccess::getBatchPausedDialog (editor), nullptr);
        EXPECT_FALSE (TanvoEditorTestAccess::getBatchState (editor).active);
        EXPECT_EQ (b.processor().getCaptureStatus().filledCells, open ? 4 : 0);
    }

    project.getParentDirectory().deleteRecursively();
}

// A New project (Ctrl+N) or an open (Ctrl+O) asked for while a key of a batch renders waits for the
// render; meanwhile the key's review opens and plays the matrix. Answered DON'T SAVE at the prompt
// that then opens over the review, the replaced session's playback stops with it: nothing plays on
// in the new session's matrix.
TEST (WindowBatchSampling, ASessionReplacedWhileAKeyRendersStopsThePlaybackItsReviewStarted)
{
    // In a window, its timers running, as the user presses the keys and the prompt's button.
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    const auto project = writeOtherProject ("batch-playback-replaced");
    ASSERT_TRUE (project.existsAsFile());

    for (const auto open : { false, true })
    {
        SCOPED_TRACE (open ? "open" : "new");
        SineBatch b;
        auto& editor = b.editor();
        tanvo::test::EditorWindow window (editor, "Tanvo batch replaced");
        ASSERT_TRUE (window.waitUntilShown (screen).has_value());
        TanvoEditorTestAccess::setFileChooserLauncher (editor, [&project] (const auto&, std::function<void (juce::String)> callback)
        {
            juce::MessageManager::callAsync ([callback, path = project.getFullPathName()] { callback (path); });
        });
        b.processor().storedStateSignature = editor.computeStateSignature();

        editor.startBatch (b.makeRequest ({ 60, 62 }), false);
        ASSERT_TRUE (editor.keyPressed (juce::KeyPress (open ? 'o' : 'n', juce::ModifierKeys::commandModifier, 0)));
        ASSERT_TRUE (TanvoEditorTestAccess::hasPendingProjectAction (editor)) << "the action did not wait for the render";

        ASSERT_NE (b.waitForReview (0), nullptr);
        ASSERT_TRUE (runUntil (b.fixture(), [&editor] { return TanvoEditorTestAccess::getProjectPrompt (editor) != nullptr; }, 30000));
        auto* prompt = TanvoEditorTestAccess::getProjectPrompt (editor);
        ASSERT_EQ (prompt->getSecondaryButton().getButtonText(), "DON'T SAVE");
        ASSERT_TRUE (editor.isMatrixPlaybackActive()) << "the review played nothing";

        tanvo::test::pressAndDispatch (prompt->getSecondaryButton());
        ASSERT_TRUE (runUntil (b.fixture(), [&editor]
        {
            return TanvoEditorTestAccess::getProjectPrompt (editor) == nullptr && ! editor.isOperationRunning()
                   && ! TanvoEditorTestAccess::hasPendingProjectAction (editor);
        }, 30000));
        EXPECT_EQ (b.processor().getCaptureStatus().filledCells, open ? 4 : 0) << "the session was not replaced";

        b.fixture().runTimer (2000.0);
        EXPECT_FALSE (editor.isMatrixPlaybackActive());
        EXPECT_FALSE (TanvoEditorTestAccess::getStatusLineText (editor).startsWith ("PLAYBACK"))
            << TanvoEditorTestAccess::getStatusLineText (editor);
    }

    project.getParentDirectory().deleteRecursively();
}
