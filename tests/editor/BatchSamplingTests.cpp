#include "SetupScreenTestSupport.h"
#include "AudioSetupTestSupport.h"
#include "EditorPictureSupport.h"
#include "processor/SyntheticMatrix.h"
#include "support/ScratchFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <optional>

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
    explicit SineBatch (int uiScale = 0) : setup ({ "TanvoTestSine" }, uiScale)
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

    /** Types the name and presses SAVE, then runs the poll a tick at a time until the save's end
        has started the next key: its render is then under way, not yet seen by the poll. */
    void saveStartingTheNextKey (tanvo::editor::instrument::BatchReviewComponent& review, const juce::String& name)
    {
        review.getNameField().setText (name, true);
        tanvo::test::dispatchPendingMessages();
        review.getSaveButton().triggerClick();
        ASSERT_TRUE (runUntil (fixture(), [this] { return editor().isOperationRunning(); }, 10000)) << "no save started";
        const auto end = juce::Time::getMillisecondCounterHiRes() + 120000.0;

        while (editor().isOperationRunning() && juce::Time::getMillisecondCounterHiRes() < end)
        {
            fixture().runTimer (4.0);
            juce::Thread::sleep (1);
        }

        ASSERT_FALSE (editor().isOperationRunning());
    }

    SetupFixture setup;
    juce::File folder = tanvo::test::makeScratchFolder ("batch-out");
};

/** The program's audio device, here an interface on a sound server that the test stops and starts
    again: it plays the processor as the program's holder does, and the editor finds it where it
    finds the holder's. The server ends the device under the processor, as JACK's end does. */
struct ServerDevice
{
    explicit ServerDevice (TanvoAudioProcessor& processor)
        : type (tanvo::test::FakeAudioDeviceType::addTo (manager, "Server", false))
    {
        type.addDevice (tanvo::test::makeFakeDevice ("Interface", 2, 2, { 48000.0 }));
        manager.setCurrentAudioDeviceType ("Server", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = setup.outputDeviceName = "Interface";
        setup.sampleRate = 48000.0;
        setup.bufferSize = 256;
        EXPECT_EQ (manager.setAudioDeviceSetup (setup, true), "");
        player.setProcessor (&processor);
        manager.addAudioCallback (&player);

        settings.setValue ("followInterfaceSampleRate", false);
        context.deviceManager = &manager;
        context.settings = &settings;
        scope.emplace (context);
    }

    ~ServerDevice()
    {
        scope.reset();
        manager.removeAudioCallback (&player);
        player.setProcessor (nullptr);
        manager.closeAudioDevice();
    }

    /** The server is back, running at this rate only, as a restarted JACK server runs at its own. */
    void startAt (double rate)
    {
        for (const auto input : { true, false })
            type.findSpec ("Interface", input)->sampleRates = { rate };

        type.startServer();
    }

    juce::AudioDeviceManager manager;
    tanvo::test::FakeAudioDeviceType& type;
    juce::AudioProcessorPlayer player;
    juce::PropertySet settings;
    tanvo::editor::settings::AudioSetupContext context;
    std::optional<tanvo::editor::settings::ScopedAudioSetupContext> scope;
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

// The server of the audio device stops while a batch key is sampled: the batch pauses with the
// reason, and RESUME PROCESSING samples the same key again once the device is back, at the rate of
// the instruments already saved and at no other.
TEST (BatchSampling, AKeyCutShortByItsDeviceWaitsInAPauseForTheDeviceAtTheBatchsRate)
{
    SineBatch b;
    ServerDevice device (b.processor());
    auto& editor = b.editor();
    ASSERT_TRUE (b.processor().isAudioRunning());
    const auto pausedDialog = [&editor] { return TanvoEditorTestAccess::getBatchPausedDialog (editor); };
    const auto resume = [&] {
        ASSERT_NE (pausedDialog(), nullptr);
        tanvo::test::pressAndDispatch (pausedDialog()->getPrimaryButton());
        b.fixture().runTimer (16.0);
    };
    const auto deviceBackAt = [&] (double rate) {
        device.startAt (rate);
        // Back by itself, and seen back by the program's route check, which reopens it again when it next goes.
        ASSERT_TRUE (runUntil (b.fixture(), [&] {
            return b.processor().isAudioRunning() && ! TanvoEditorTestAccess::getPresetAudioSetup (editor).lostDeviceTried;
        }, 30000)) << "the device did not come back by itself";
        ASSERT_EQ (b.processor().getSampleRate(), rate);
    };

    // The device ends under the first key's render, long enough not to end first.
    auto request = b.makeRequest ({ 60, 62 });
    request.settings = tanvo::test::testRunSettings (2, 2, 1, 40, 10000);
    editor.startBatch (request, false);
    ASSERT_TRUE (b.processor().getVirtualInstrumentStatus().running);
    device.type.stopServer();

    ASSERT_TRUE (runUntil (b.fixture(), [&] { return pausedDialog() != nullptr; }, 30000)) << editor.statusMessage.getText();
    const auto& state = TanvoEditorTestAccess::getBatchState (editor);
    EXPECT_TRUE (state.active && state.paused);
    EXPECT_EQ (pausedDialog()->getMessage(), "AUDIO DEVICE LOST\n0 instruments saved.\nResume from MIDI 60 or cancel the remaining queue.");
    EXPECT_EQ (pausedDialog()->getSecondaryButton().getButtonText(), "SETTINGS");
    EXPECT_EQ (pausedDialog()->getCancelButton().getButtonText(), "CANCEL");
    EXPECT_TRUE (pausedDialog()->getSecondaryButton().isVisible() && pausedDialog()->getCancelButton().isVisible());
    EXPECT_EQ (editor.statusMessage.getText(), "AUDIO DEVICE LOST - BATCH PAUSED");
    EXPECT_FALSE (TanvoEditorTestAccess::getProcessingOverlay (editor).isVisible());
    EXPECT_EQ (b.processor().getCaptureStatus().filledCells, 0) << "what the cut key left is cleared";
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "the question takes the keys";

    // RESUME PROCESSING while the device is away keeps the batch paused and says so.
    resume();
    ASSERT_NE (pausedDialog(), nullptr);
    EXPECT_TRUE (pausedDialog()->getMessage().startsWith ("NO AUDIO DEVICE\n0 instruments saved.")) << pausedDialog()->getMessage();
    EXPECT_EQ (editor.statusMessage.getText(), "NO AUDIO DEVICE - BATCH PAUSED");
    EXPECT_FALSE (b.processor().getVirtualInstrumentStatus().running);

    // Back: the same key is sampled, reviewed and saved at 48 kHz; the second key's render starts.
    deviceBackAt (48000.0);
    resume();
    auto* review = b.waitForReview (0);
    ASSERT_NE (review, nullptr);
    b.saveStartingTheNextKey (*review, "First");
    EXPECT_EQ (state.sampleRate, 48000.0);
    ASSERT_TRUE (b.processor().getVirtualInstrumentStatus().running);

    // The server ends under it and comes back at 44.1 kHz: the key waits for the batch's rate.
    device.type.stopServer();
    ASSERT_TRUE (runUntil (b.fixture(), [&] { return pausedDialog() != nullptr; }, 30000)) << editor.statusMessage.getText();
    EXPECT_TRUE (pausedDialog()->getMessage().startsWith ("AUDIO DEVICE LOST\n1 instruments saved.\nResume from MIDI 62")) << pausedDialog()->getMessage();
    deviceBackAt (44100.0);
    resume();
    ASSERT_NE (pausedDialog(), nullptr);
    EXPECT_TRUE (pausedDialog()->getMessage().startsWith ("DEVICE AT 44.1 kHz, TAKES AT 48 kHz\n1 instruments saved.")) << pausedDialog()->getMessage();
    EXPECT_EQ (editor.statusMessage.getText(), "DEVICE AT 44.1 kHz, TAKES AT 48 kHz - BATCH PAUSED");
    EXPECT_FALSE (b.processor().getVirtualInstrumentStatus().running) << "a key was sampled at another rate";

    // At 48 kHz again it goes on to its end, every file at the batch's rate.
    device.type.stopServer();
    deviceBackAt (48000.0);
    resume();
    review = b.waitForReview (1);
    ASSERT_NE (review, nullptr);
    b.saveAs (*review, "Second");
    EXPECT_EQ (editor.statusMessage.getText(), "BATCH PROCESSING COMPLETE  /  2 INSTRUMENTS SAVED");

    for (const auto* name : { "First", "Second" })
    {
        const auto files = b.folder.getChildFile (name).findChildFiles (juce::File::findFiles, true, "*.wav");
        EXPECT_EQ (files.size(), 4) << name;

        for (const auto& file : files)
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (reader, nullptr) << file.getFullPathName();
            EXPECT_EQ (reader->sampleRate, 48000.0) << file.getFullPathName();
        }
    }
}

// A single run that its device's end cuts short says why; without a device START says so before
// it offers the matrix for replacing.
TEST (BatchSampling, ASingleRunToldItsDeviceEndedAndStartWithoutOneAsksNothing)
{
    SineBatch b;
    ServerDevice device (b.processor());
    auto& editor = b.editor();
    const auto settings = tanvo::test::testRunSettings (2, 1, 1);

    editor.startVirtualSampling (settings, true);
    ASSERT_TRUE (runUntil (b.fixture(), [&] { return ! TanvoEditorTestAccess::getProcessingOverlay (editor).isVisible(); }));
    ASSERT_EQ (editor.statusMessage.getText(), "VIRTUAL SAMPLING COMPLETE");
    ASSERT_EQ (b.processor().getCaptureStatus().filledCells, 2);

    editor.startVirtualSampling (tanvo::test::testRunSettings (2, 1, 1, 40, 10000), true); // long enough not to end before the device
    ASSERT_TRUE (b.processor().getVirtualInstrumentStatus().running);
    device.type.stopServer();
    ASSERT_TRUE (runUntil (b.fixture(), [&] { return ! TanvoEditorTestAccess::getProcessingOverlay (editor).isVisible(); }));
    EXPECT_EQ (editor.statusMessage.getText(), "AUDIO DEVICE LOST - VIRTUAL SAMPLING STOPPED");
    EXPECT_TRUE (runUntil (b.fixture(), [&] { return TanvoEditorTestAccess::getStatusLineText (editor).startsWith ("AUDIO DEVICE LOST - VIRTUAL SAMPLING STOPPED"); }))
        << TanvoEditorTestAccess::getStatusLineText (editor);

    // The matrix keeps its samples; START on the setup screen says there is no device, and asks nothing.
    ASSERT_EQ (b.processor().getCaptureStatus().filledCells, 2);
    auto probe = b.setup.open();
    probe.click (60);
    probe.press (probe.startButton());
    b.fixture().runTimer (16.0);
    EXPECT_EQ (TanvoEditorTestAccess::getMatrixReplaceDialog (editor), nullptr);
    EXPECT_EQ (probe.status().getText(), "NO AUDIO DEVICE - SAMPLING UNAVAILABLE");
    EXPECT_TRUE (probe.statusIsError());
}

// The question of a batch that its device's end paused, in a window at 100 % and 200 %: its
// SETTINGS opens the settings window over it, where the device can be chosen again.
TEST (WindowBatchSampling, APauseForTheDeviceOffersTheSettingsOverItsQuestion)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    for (const auto preset : { 0, 2 })
    {
        const auto percent = juce::String (preset == 0 ? 100 : 200);
        SCOPED_TRACE (percent.toStdString());
        SineBatch b (preset);
        ServerDevice device (b.processor());
        auto& editor = b.editor();
        tanvo::test::EditorWindow window (editor, "Tanvo batch paused " + percent);
        const auto shown = window.waitUntilShown (screen);
        ASSERT_TRUE (shown.has_value());

        auto request = b.makeRequest ({ 60, 62 });
        request.settings = tanvo::test::testRunSettings (2, 2, 1, 40, 10000); // long enough not to end before the device
        editor.startBatch (request, false);
        device.type.stopServer();
        ASSERT_TRUE (runUntil (b.fixture(), [&editor] { return TanvoEditorTestAccess::getBatchPausedDialog (editor) != nullptr; }, 30000))
            << editor.statusMessage.getText();
        auto* question = TanvoEditorTestAccess::getBatchPausedDialog (editor);
        EXPECT_TRUE (question->getBounds() == editor.getLocalBounds());
        editor.repaint();
        tanvo::test::pumpMessages (300);
        EXPECT_TRUE (screen.takeScreenshot ("batch-paused-device-lost-" + percent, shown->requestedBounds()).existsAsFile());
        EXPECT_TRUE (tanvo::test::writeRenderPng (b.fixture().snapshot(), "batch-paused-device-lost-" + percent));

        tanvo::test::pressAndDispatch (question->getSecondaryButton());
        ASSERT_TRUE (runUntil (b.fixture(), [&editor] { return TanvoEditorTestAccess::getSettingsWindow (editor) != nullptr; }, 10000));
        auto* settings = TanvoEditorTestAccess::getSettingsWindow (editor);
        EXPECT_GT (editor.getIndexOfChildComponent (settings), editor.getIndexOfChildComponent (question)) << "the settings window is under the question";
        EXPECT_TRUE (settings->isShowing());

        // Closed again, it leaves the question waiting.
        settings->cancelButton.triggerClick();
        ASSERT_TRUE (runUntil (b.fixture(), [&editor] { return TanvoEditorTestAccess::getSettingsWindow (editor) == nullptr; }, 10000));
        EXPECT_EQ (TanvoEditorTestAccess::getBatchPausedDialog (editor), question);
        EXPECT_TRUE (TanvoEditorTestAccess::getBatchState (editor).paused);
    }
}
