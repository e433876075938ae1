/*
 * Takes BatchQueue through whole batches with no editor, audio device or worker thread. The queue
 * writes its progress to a BatchState, asks a Host for its outside effects and saves through an
 * export function. FakeHost records these requests, and the test makes the outside events happen:
 * completeRun() and showReview() bring a key to its review, saveReviewedInstrument() hands the
 * host a save, and finishSave() runs it and calls back, on which the queue starts the next key,
 * pauses, ends or reviews the same key again. Changing the device or refusal fields between these
 * steps produces the failures.
 */
#include <gtest/gtest.h>

#include "editor/frame/StatusLine.h"
#include "editor/instrument/BatchQueue.h"

using tanvo::editor::instrument::BatchQueue;

namespace
{
/** Records what the queue asks of the editor; runs, saves and their completions are in the test's hands. */
struct FakeHost : BatchQueue::Host
{
    bool recordedSamples = false;
    bool refuseRuns = false;
    bool deviceRunning = true;
    // sampledRate is stamped with the device's rate when a run is accepted, so deviceRate can
    // change later without altering the rate of the samples already taken.
    double deviceRate = 48000.0, sampledRate = 0.0;
    bool pausedOffersSettings = false;
    bool runActive = false;
    bool operationRunning = false;
    // Existing and visible are kept apart because a pause hides the review without closing it, and
    // a resume must bring the same one back.
    bool reviewExists = false, reviewVisible = false, pausedDialogOpen = false, setupOpen = true;
    std::vector<tanvo::MidiSamplingSettings> runs;
    juce::String status, setupError, reviewMessage, pausedMessage, overlayText, saveTitle, namingTemplate { "{slot_name}_{velocity}" };
    int replaceQuestions = 0, reviewsShown = 0, librariesCleared = 0;
    juce::String reviewName;
    int reviewKey = -1, reviewIndex = -1, reviewCount = -1;
    BackgroundOperationWork saveWork;
    BackgroundOperationCompletion saveCompletion;
    // Null when the save offers no cancel.
    std::shared_ptr<std::atomic<bool>> saveCancelFlag;
    TanvoAudioProcessor::ExportSettings exportSettings;

    bool hasRecordedSamples() override { return recordedSamples; }

    // An empty string means no problem. A missing device is reported ahead of a wrong rate, and a
    // takesRate of 0 asks for no particular rate: with the device at 44100, 0 passes and 48000
    // gives the mismatch text.
    juce::String findDeviceProblem (double takesRate) override
    {
        if (! deviceRunning)
            return tanvo::editor::noAudioDeviceReason;

        return takesRate > 0.0 && takesRate != deviceRate ? tanvo::editor::sampleRateMismatchReason (deviceRate, takesRate) : juce::String();
    }

    // A rate is reported only while there are samples it belongs to, whatever the last run was
    // stamped with.
    double getSampledRate() override { return recordedSamples ? sampledRate : 0.0; }

    bool startKeyRun (const tanvo::MidiSamplingSettings& settings, juce::String& error) override
    {
        // The old samples go before the refusal is decided, so a refused run leaves the matrix
        // empty too.
        ++librariesCleared;
        recordedSamples = false;

        if (refuseRuns)
        {
            error = "Load a VST3 instrument first";
            return false;
        }

        runs.push_back (settings);
        sampledRate = deviceRate;
        return true;
    }

    // The run counts as active from here and not from startKeyRun(), so an accepted run that the
    // queue never announces would show up as inactive.
    void showKeyRunStarted (const tanvo::MidiSamplingSettings&, const juce::String& text) override
    {
        status = text;
        runActive = true;
    }

    bool isKeyRunActive() override { return runActive; }
    void stopKeyRun() override { runActive = false; }
    void clearLibrary() override { ++librariesCleared; recordedSamples = false; }
    void stopMatrixPlayback() override {}
    void setStatusText (const juce::String& text) override { status = text; }

    void showSetupError (const juce::String& text, bool openScreen) override
    {
        // With the screen closed and openScreen false the text is dropped. A test that reads
        // setupError after a batch has begun therefore also proves that the queue asked for the
        // screen to open.
        setupOpen = setupOpen || openScreen;

        if (setupOpen)
            setupError = text;
    }

    void closeSetupScreen() override { setupOpen = false; }
    void askToReplaceMatrix (const VirtualInstrumentBatchRequest&) override { ++replaceQuestions; }

    void showReview (int key, int index, int count, const juce::String& name) override
    {
        reviewExists = reviewVisible = true;
        reviewKey = key;
        reviewIndex = index;
        reviewCount = count;
        reviewName = name;
        // A new review starts without a message, so the queue has to set a failure text after
        // showing the review, not before.
        reviewMessage.clear();
        ++reviewsShown;
    }

    // The single "=" is meant: an existing review becomes visible and the result is true. Without
    // one nothing changes, and false tells the queue that there was nothing to bring back.
    bool showHiddenReview() override { return reviewExists && (reviewVisible = true); }
    void hideReview() override { reviewVisible = false; }
    void closeReview() override { reviewExists = reviewVisible = false; }
    void setReviewMessage (const juce::String& text) override { reviewMessage = text; }
    void showPausedDialog (const juce::String& message, bool offerSettings) override
    {
        pausedDialogOpen = true;
        pausedMessage = message;
        pausedOffersSettings = offerSettings;
    }

    void closePausedDialog() override { pausedDialogOpen = false; }
    bool isOperationRunning() override { return operationRunning; }
    void showPauseQueued (const juce::String& text) override { overlayText = text; }

    // Only stores the work and its completion. The operation counts as running until finishSave(),
    // and in that gap the tests pause, cancel or try a second save.
    void startSave (const juce::String& title, BackgroundOperationWork work, std::shared_ptr<std::atomic<bool>> cancelFlag,
                    BackgroundOperationCompletion completion) override
    {
        saveTitle = title;
        saveWork = std::move (work);
        saveCancelFlag = std::move (cancelFlag);
        saveCompletion = std::move (completion);
        operationRunning = true;
    }

    TanvoAudioProcessor::ExportSettings getExportSettings() override { return exportSettings; }
    juce::String getNamingTemplate() override { return namingTemplate; }

    /** The poll sees the run end well. */
    void completeRun() { runActive = false; recordedSamples = true; }

    /** The runner's worker runs the save, then its completion comes back. */
    bool finishSave()
    {
        juce::String message;
        BackgroundOperationProgress progress = [] (float, const juce::String&) {};
        const auto ok = saveWork (progress, message);
        // Cleared before the completion is called, so that the queue finds the host idle when it
        // goes on to the next key.
        operationRunning = false;
        // Moved out first because a completion may lead to another startSave(), which would assign
        // to the member while it was still being executed.
        auto completion = std::move (saveCompletion);
        completion (ok, message);
        return ok;
    }
};

struct ExportCall
{
    juce::File folder;
    juce::String name, pattern;
};

struct QueueFixture
{
    QueueFixture()
    {
        // The three keys differ on purpose: 36 has a name but no velocity floor, 38 has a name and
        // a floor of 40, and 40 has neither.
        request.keys = { 36, 38, 40 };
        request.destinationFolder = "/batch-out";
        request.names[36] = "Kick";
        request.names[38] = "Snare";
        request.velocityFloors[38] = 40;
        request.settings.velocityLayers = 2;
        request.settings.repetitions = 2;
    }

    BatchQueue::ExportFunction exporter()
    {
        return [this] (const juce::File& folder, const juce::String& name, const TanvoAudioProcessor::ExportSettings&,
                       juce::String& message, const juce::String& pattern, std::function<bool()> cancelQuery)
        {
            // Recorded before the cancel and failure checks, so exports that fail are counted as
            // well.
            exports.push_back ({ folder, name, pattern });

            // Called for each save, also for those without a cancel flag, so the queue must always
            // pass a callable query; an empty std::function would throw here.
            if (cancelQuery())
            {
                message = "QVI export cancelled.";
                return false;
            }

            if (failExports)
            {
                message = "Could not create the folder";
                return false;
            }

            return true;
        };
    }

    /** Samples the current key to its review. */
    void sampleToReview()
    {
        host.completeRun();
        queue.showReview();
    }

    void saveAndFinish (const juce::String& name)
    {
        queue.saveReviewedInstrument (name);
        // The ASSERT leaves this helper before finishSave(), which would otherwise call work that
        // is empty or left from an earlier save. The test itself goes on.
        ASSERT_TRUE (host.operationRunning) << "no save started for " << name;
        host.finishSave();
    }

    FakeHost host;
    BatchState state;
    VirtualInstrumentBatchRequest request;
    std::vector<ExportCall> exports;
    bool failExports = false;
    // Last, because it is built from the members above and its export function captures this
    // fixture. It is constructed after them and destroyed before them.
    BatchQueue queue { state, host, exporter() };
};
} // namespace

//============================================================================== names and templates
TEST (BatchQueue, InstrumentNamesStayInsideTheBatchFolder)
{
    // The name becomes a folder below the destination. Outer spaces and characters such as "/" are
    // removed, and a name of nothing but dots and spaces becomes empty, since "." and ".." would
    // mean the batch folder itself or its parent. Dots before other text are harmless, so "..Kick"
    // stays.
    const struct { const char* typed; const char* name; } cases[] {
        { "  Kick One  ", "Kick One" },
        { "a/b:c", "abc" },
        { "   ", "" },
        { "..", "" },
        { ". .", "" },
        { ".", "" },
        { "...", "" },
        { "?*", "" },
        { "..Kick", "..Kick" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BatchQueue::makeInstrumentName (c.typed), c.name) << c.typed;

    // The instrument token is put in front only if the template lacks it, and it is recognised in
    // upper case too, so the second template stays as it is.
    EXPECT_EQ (BatchQueue::makeBatchNamingTemplate ("{slot_name}_{rr:02}"), "{instrument}_{slot_name}_{rr:02}");
    EXPECT_EQ (BatchQueue::makeBatchNamingTemplate ("{INSTRUMENT}-{rr}"), "{INSTRUMENT}-{rr}");
}

//============================================================================== start
TEST (BatchQueue, StartNeedsKeysAndAFolderAndAsksBeforeReplacingSamples)
{
    QueueFixture f;
    auto noFolder = f.request;
    // A folder of spaces counts as none.
    noFolder.destinationFolder = "  ";
    f.queue.start (noFolder, false);
    EXPECT_EQ (f.host.setupError, "BATCH PROCESSING REQUIRES DETECTED KEYS AND A DESTINATION FOLDER");
    EXPECT_FALSE (f.state.active);

    auto noKeys = f.request;
    noKeys.keys.clear();
    // Cleared so that the next check cannot pass on the text left by the first refusal.
    f.host.setupError.clear();
    // Passing true only agrees to replace samples; the check for keys still applies.
    f.queue.start (noKeys, true);
    EXPECT_FALSE (f.host.setupError.isEmpty());
    EXPECT_TRUE (f.host.runs.empty());

    f.host.recordedSamples = true;
    f.queue.start (f.request, false);
    EXPECT_EQ (f.host.replaceQuestions, 1);
    EXPECT_FALSE (f.state.active);
    EXPECT_TRUE (f.host.runs.empty()) << "nothing replaced before the answer";

    // Without a device the start is refused before the matrix is offered for replacing.
    f.host.deviceRunning = false;
    f.queue.start (f.request, false);
    EXPECT_EQ (f.host.replaceQuestions, 1);
    EXPECT_EQ (f.host.setupError, "NO AUDIO DEVICE - SAMPLING UNAVAILABLE");
    EXPECT_FALSE (f.state.active);
    EXPECT_TRUE (f.host.recordedSamples);

    f.host.deviceRunning = true;
    // The same request once more, now with the agreement to replace, so the recorded samples no
    // longer hold it back.
    f.queue.start (f.request, true);
    EXPECT_TRUE (f.state.active);
    EXPECT_FALSE (f.host.setupOpen);
    ASSERT_EQ (f.host.runs.size(), 1u);
    EXPECT_EQ (f.host.runs[0].midiNote, 36);
    // Key 36 has no floor of its own, so its lowest velocity is 1.
    EXPECT_EQ (f.host.status, "BATCH 1 / 3  /  MIDI 36  /  MIN VEL 1");
}

//============================================================================== the whole road
TEST (BatchQueue, EachKeyIsReviewedSavedIntoItsFolderAndTheBatchCompletes)
{
    QueueFixture f;
    f.queue.start (f.request, true);

    f.sampleToReview();
    EXPECT_TRUE (f.state.reviewing);
    EXPECT_EQ (f.host.reviewKey, 36);
    EXPECT_EQ (f.host.reviewIndex, 0);
    EXPECT_EQ (f.host.reviewCount, 3);
    EXPECT_EQ (f.host.reviewName, "Kick") << "the suggested name of the key";

    // Unusable names keep the review open and start nothing.
    for (const auto* unusable : { "   ", "..", ". .", "///" })
    {
        // Each of these comes down to an empty name, which has to leave the review exactly as it
        // was so that another name can be typed.
        f.queue.saveReviewedInstrument (unusable);
        EXPECT_FALSE (f.host.operationRunning) << unusable;
        EXPECT_TRUE (f.host.reviewExists && f.state.reviewing) << unusable;
    }

    // The cleaned name is used throughout, in upper case for the title but with its own spelling
    // for the folder and the export.
    f.queue.saveReviewedInstrument ("  Kick A ");
    EXPECT_EQ (f.host.saveTitle, "SAVING KICK A");
    EXPECT_FALSE (f.host.reviewExists);
    EXPECT_EQ (f.host.saveCancelFlag, nullptr) << "WAV exports have no cancel";

    // A second save while one runs does nothing.
    f.queue.saveReviewedInstrument ("Other");
    // One export named "Kick A" shows that the refused second save neither ran nor replaced the
    // pending work and its completion.
    f.host.finishSave();
    ASSERT_EQ (f.exports.size(), 1u);
    EXPECT_EQ (f.exports[0].folder.getFullPathName(), "/batch-out/Kick A");
    EXPECT_EQ (f.exports[0].name, "Kick A");
    EXPECT_EQ (f.exports[0].pattern, "{instrument}_{slot_name}_{velocity}");
    EXPECT_EQ (f.state.saved, 1);
    EXPECT_EQ (f.state.index, 1);
    ASSERT_EQ (f.host.runs.size(), 2u);
    EXPECT_EQ (f.host.runs[1].midiNote, 38);
    EXPECT_EQ (f.host.runs[1].minimumVelocity, 42) << "2 above the key's floor of 40";
    EXPECT_EQ (f.host.status, "BATCH 2 / 3  /  MIDI 38  /  MIN VEL 42");

    // A leading "~" is part of the name, not the user's home folder.
    f.sampleToReview();
    f.saveAndFinish ("~Snare");
    EXPECT_EQ (f.exports[1].folder.getFullPathName(), "/batch-out/~Snare");
    f.sampleToReview();
    EXPECT_EQ (f.host.reviewName, "") << "a key without a suggested name";
    f.saveAndFinish ("Tom");

    EXPECT_FALSE (f.state.active);
    EXPECT_EQ (f.state.saved, 3);
    // One run for each key: nothing is started after the last save.
    EXPECT_EQ (f.host.runs.size(), 3u);
    EXPECT_EQ (f.host.status, "BATCH PROCESSING COMPLETE  /  3 INSTRUMENTS SAVED");
}

TEST (BatchQueue, RetriesRaiseTheFloorAndASavedKeyStartsAgainFromTheFirstAttempt)
{
    QueueFixture f;
    f.request.keys = { 38, 40 };
    f.request.velocityFloors[40] = 40;
    f.queue.start (f.request, true);

    for (int retry = 1; retry <= 3; ++retry)
    {
        // Ends the run by hand without samples, the state in which a key is tried again.
        f.host.runActive = false;
        f.queue.retryCurrentKey();
        EXPECT_EQ (f.state.retry, retry);
        EXPECT_EQ (f.host.runs.back().midiNote, 38);
        // Each retry adds 4 to the first attempt's 42, giving 46, 50 and 54, while the index stays
        // on the same key.
        EXPECT_EQ (f.host.runs.back().minimumVelocity, 42 + 4 * retry);
        EXPECT_EQ (f.state.index, 0);
    }

    f.sampleToReview();
    f.saveAndFinish ("Snare");
    EXPECT_EQ (f.state.retry, 0);
    EXPECT_EQ (f.host.runs.back().midiNote, 40);
    // Key 40 has the same floor as key 38. Had the three retries been carried over, it would start
    // at 54 instead of 42.
    EXPECT_EQ (f.host.runs.back().minimumVelocity, 42);
}

TEST (BatchQueue, ARefusedRunEndsTheBatchAndReopensTheSetupScreen)
{
    QueueFixture f;
    f.queue.start (f.request, true);
    f.sampleToReview();
    // Set while the first key is in review, so the refusal meets the automatic start of the second
    // key after a successful save.
    f.host.refuseRuns = true;
    f.saveAndFinish ("Kick");

    EXPECT_FALSE (f.state.active);
    EXPECT_EQ (f.state.saved, 1) << "what was saved stays counted";
    // The start had closed this screen, so the error is visible only because the queue opens it
    // again.
    EXPECT_TRUE (f.host.setupOpen);
    EXPECT_EQ (f.host.setupError, "LOAD A VST3 INSTRUMENT FIRST");
    EXPECT_EQ (f.host.status, "LOAD A VST3 INSTRUMENT FIRST");
}

TEST (BatchQueue, AFailedOrCancelledSaveReviewsTheSameKeyAgainWithItsName)
{
    QueueFixture f;
    f.host.exportSettings.exportFormat = 2; // QVI: the save can be cancelled
    f.queue.start (f.request, true);
    f.sampleToReview();

    f.queue.saveReviewedInstrument ("Kick A");
    ASSERT_NE (f.host.saveCancelFlag, nullptr);
    // Set before the work runs, so the export's first cancel query already answers true.
    f.host.saveCancelFlag->store (true);
    EXPECT_FALSE (f.host.finishSave());

    EXPECT_TRUE (f.state.reviewing);
    // The typed name comes back, not the suggested "Kick", so the user does not have to enter it
    // again.
    EXPECT_EQ (f.host.reviewName, "Kick A");
    EXPECT_EQ (f.host.reviewMessage, "QVI EXPORT CANCELLED.");
    EXPECT_EQ (f.state.index, 0);
    EXPECT_EQ (f.state.saved, 0);

    f.host.exportSettings.exportFormat = 0;
    f.failExports = true;
    f.saveAndFinish ("Kick B");
    EXPECT_EQ (f.host.reviewName, "Kick B");
    EXPECT_EQ (f.host.reviewMessage, "COULD NOT CREATE THE FOLDER");
    EXPECT_EQ (f.host.runs.size(), 1u) << "the key is not sampled again";
}

//============================================================================== pause, resume, cancel
TEST (BatchQueue, PauseDuringASaveWaitsForItAndNamesTheNextKey)
{
    QueueFixture f;
    f.queue.start (f.request, true);
    f.sampleToReview();
    // Left unfinished on purpose: the pause below has to arrive while the save is still running.
    f.queue.saveReviewedInstrument ("Kick");

    f.queue.pause();
    EXPECT_TRUE (f.state.pauseQueued);
    EXPECT_FALSE (f.state.paused);
    EXPECT_EQ (f.host.status, "BATCH WILL PAUSE AFTER CURRENT SAVE");
    EXPECT_EQ (f.host.overlayText, "SAVING CURRENT INSTRUMENT  /  PAUSE QUEUED");

    f.host.finishSave();
    EXPECT_EQ (f.host.runs.size(), 1u) << "the next key does not start";
    EXPECT_TRUE (f.state.paused);
    EXPECT_FALSE (f.state.pauseQueued);
    EXPECT_TRUE (f.host.pausedDialogOpen);
    // The save is counted and the index moved on before the pause takes effect, hence 1 saved and
    // key 38 rather than 36.
    EXPECT_EQ (f.host.pausedMessage, "1 instruments saved.\nResume from MIDI 38 or cancel the remaining queue.");

    // A second pause while already paused changes nothing in the message.
    f.queue.pause();
    EXPECT_EQ (f.host.pausedMessage, "1 instruments saved.\nResume from MIDI 38 or cancel the remaining queue.");

    f.queue.resume();
    EXPECT_FALSE (f.host.pausedDialogOpen);
    ASSERT_EQ (f.host.runs.size(), 2u);
    EXPECT_EQ (f.host.runs[1].midiNote, 38);
}

TEST (BatchQueue, PauseAfterTheLastSaveNamesTheLastKeyAndResumeCompletes)
{
    QueueFixture f;
    f.request.keys = { 50 };
    f.queue.start (f.request, true);
    f.sampleToReview();
    f.queue.saveReviewedInstrument ("Only");
    f.queue.pause();
    f.host.finishSave();

    // The index is past the only key by now, so the message falls back to the last key instead of
    // reading beyond the list.
    EXPECT_EQ (f.host.pausedMessage, "1 instruments saved.\nResume from MIDI 50 or cancel the remaining queue.");
    f.queue.resume();
    // The message names key 50, but it is already saved, so resuming ends the batch.
    EXPECT_FALSE (f.state.active);
    EXPECT_EQ (f.host.status, "BATCH PROCESSING COMPLETE  /  1 INSTRUMENTS SAVED");
}

TEST (BatchQueue, ResumingSamplesTheSameKeyAgainOrShowsTheSameReview)
{
    // Paused while sampling: the run stops, the matrix is cleared, resume samples the key again
    // with the same retry.
    {
        QueueFixture f;
        f.queue.start (f.request, true);
        f.host.runActive = false;
        // One retry first, so that the count has a value other than 0 which the pause and the
        // resume could lose.
        f.queue.retryCurrentKey();
        // Stands for takes already recorded when the pause comes; without it the check that the
        // matrix is cleared would prove nothing.
        f.host.recordedSamples = true;
        f.queue.pause();
        EXPECT_FALSE (f.host.runActive);
        EXPECT_FALSE (f.host.recordedSamples);
        EXPECT_TRUE (f.state.paused);
        f.queue.resume();
        // The start, the retry and the resume make one run each.
        ASSERT_EQ (f.host.runs.size(), 3u);
        EXPECT_EQ (f.host.runs[2].midiNote, 36);
        EXPECT_EQ (f.state.retry, 1);
    }

    // Paused in review: the panel is hidden, not deleted, and comes back with its name.
    {
        QueueFixture f;
        f.queue.start (f.request, true);
        f.sampleToReview();
        f.queue.pause();
        EXPECT_TRUE (f.host.reviewExists);
        EXPECT_FALSE (f.host.reviewVisible);
        EXPECT_TRUE (f.host.recordedSamples) << "the sampled key stays in the matrix";
        f.queue.resume();
        EXPECT_TRUE (f.host.reviewVisible);
        // Still 1: the hidden review was made visible again. A second showReview() would have
        // built a new one.
        EXPECT_EQ (f.host.reviewsShown, 1);
        EXPECT_EQ (f.host.runs.size(), 1u);
        EXPECT_TRUE (f.state.reviewing);
    }
}

TEST (BatchQueue, CancelKeepsTheCountOfSavedInstrumentsAndEndsTheBatch)
{
    QueueFixture f;
    f.queue.start (f.request, true);
    f.sampleToReview();
    f.saveAndFinish ("Kick");
    f.host.recordedSamples = true;
    f.queue.pause();
    f.queue.cancel();

    EXPECT_FALSE (f.state.active);
    // Cancelling resets the state, yet the status below still says 1, so the count has to be read
    // before the reset.
    EXPECT_EQ (f.state.saved, 0);
    EXPECT_TRUE (f.state.request.keys.empty());
    EXPECT_FALSE (f.host.pausedDialogOpen || f.host.reviewExists || f.host.runActive);
    EXPECT_FALSE (f.host.recordedSamples);
    EXPECT_EQ (f.host.status, "BATCH CANCELLED  /  1 INSTRUMENTS SAVED");

    // Nothing of the old batch reacts any more.
    f.queue.resume();
    f.queue.saveReviewedInstrument ("Late");
    // The two runs are those of keys 36 and 38 from before the cancel; neither late call adds a
    // run or a save.
    EXPECT_EQ (f.host.runs.size(), 2u);
    EXPECT_FALSE (f.host.operationRunning);
}

TEST (BatchQueue, ASaveCompletionAfterTheQueueIsGoneDoesNothing)
{
    FakeHost host;
    BatchState state;
    VirtualInstrumentBatchRequest request;
    request.keys = { 36 };
    request.destinationFolder = "/batch-out";

    {
        // The host outlives the queue and keeps the pending save, as a background operation may.
        // The export accepts any arguments and succeeds, so a completion that still took effect
        // would raise the saved count to 1.
        BatchQueue queue (state, host, [] (auto&&...) { return true; });
        queue.start (request, true);
        host.completeRun();
        queue.showReview();
        queue.saveReviewedInstrument ("Kick");
    }

    // Runs the work as well as the completion with the queue already destroyed, so neither may
    // reach into it.
    host.finishSave();
    EXPECT_EQ (state.saved, 0);
}

//============================================================================== the audio device
TEST (BatchQueue, AKeyCutShortByItsDeviceIsSampledAgainOnceTheDeviceIsBack)
{
    QueueFixture f;
    f.queue.start (f.request, true);
    f.sampleToReview();
    f.saveAndFinish ("Kick");
    ASSERT_TRUE (f.host.runActive);
    f.host.recordedSamples = true; // half of key 38 sampled

    // The device ends under the run: the batch pauses with the reason and offers the settings.
    f.host.deviceRunning = false;
    f.queue.pauseFor ("AUDIO DEVICE LOST");
    EXPECT_TRUE (f.state.active && f.state.paused);
    EXPECT_FALSE (f.host.runActive);
    EXPECT_FALSE (f.host.recordedSamples) << "the half-sampled key is cleared";
    EXPECT_EQ (f.host.status, "AUDIO DEVICE LOST - BATCH PAUSED");
    EXPECT_TRUE (f.host.pausedDialogOpen && f.host.pausedOffersSettings);
    EXPECT_EQ (f.host.pausedMessage, "AUDIO DEVICE LOST\n1 instruments saved.\nResume from MIDI 38 or cancel the remaining queue.");

    // Resumed while the device is still away: paused again, with the reason as it is now.
    f.queue.resume();
    // Still the runs of 36 and 38: the device is checked before a run is requested, so resuming
    // without one does not use up an attempt or end the batch.
    EXPECT_EQ (f.host.runs.size(), 2u);
    EXPECT_TRUE (f.state.active && f.state.paused);
    EXPECT_TRUE (f.host.pausedDialogOpen);
    // The reason is asked for afresh on resuming, so the text given to pauseFor() is not repeated.
    EXPECT_EQ (f.host.status, "NO AUDIO DEVICE - BATCH PAUSED");
    EXPECT_TRUE (f.host.pausedMessage.startsWith ("NO AUDIO DEVICE\n1 instruments saved.")) << f.host.pausedMessage;

    // Back: the same key again, and the batch goes on to its end.
    f.host.deviceRunning = true;
    f.queue.resume();
    EXPECT_FALSE (f.state.paused || f.host.pausedDialogOpen);
    ASSERT_EQ (f.host.runs.size(), 3u);
    // The index never moved, so the interrupted key is sampled again in full and not skipped.
    EXPECT_EQ (f.host.runs[2].midiNote, 38);
    EXPECT_EQ (f.host.status, "BATCH 2 / 3  /  MIDI 38  /  MIN VEL 42");
    f.sampleToReview();
    f.saveAndFinish ("Snare");
    f.sampleToReview();
    f.saveAndFinish ("Tom");
    EXPECT_EQ (f.host.status, "BATCH PROCESSING COMPLETE  /  3 INSTRUMENTS SAVED");

    // A user's pause says no reason and offers no settings.
    QueueFixture g;
    g.queue.start (g.request, true);
    g.queue.pause();
    EXPECT_FALSE (g.host.pausedOffersSettings);
    EXPECT_TRUE (g.host.pausedMessage.startsWith ("0 instruments saved.")) << g.host.pausedMessage;
}

TEST (BatchQueue, KeysAfterTheFirstSavedOneAreSampledAtItsRate)
{
    QueueFixture f;
    f.queue.start (f.request, true);
    f.sampleToReview();
    f.saveAndFinish ("Kick");
    // The first save fixes the rate for the rest of the batch.
    EXPECT_EQ (f.state.sampleRate, 48000.0);
    ASSERT_EQ (f.host.runs.size(), 2u);

    // Paused in the review of key 38, the device comes back at 44.1 kHz: the review, sampled at
    // 48 kHz, is saved, and the next key waits for the batch's rate.
    f.sampleToReview();
    f.queue.pause();
    f.host.deviceRate = 44100.0;
    // A review needs no device, so the wrong rate does not stop it from coming back. The check
    // comes only when the next key is to be sampled.
    f.queue.resume();
    ASSERT_TRUE (f.state.reviewing);
    f.saveAndFinish ("Snare");
    EXPECT_EQ (f.state.saved, 2);
    EXPECT_EQ (f.host.runs.size(), 2u) << "a key was sampled at another rate";
    EXPECT_TRUE (f.state.paused && f.host.pausedDialogOpen);
    EXPECT_EQ (f.host.status, "DEVICE AT 44.1 kHz, TAKES AT 48 kHz - BATCH PAUSED");
    EXPECT_TRUE (f.host.pausedMessage.startsWith ("DEVICE AT 44.1 kHz, TAKES AT 48 kHz\n2 instruments saved.\nResume from MIDI 40"))
        << f.host.pausedMessage;

    // Resuming with the rate still wrong pauses again without requesting a run.
    f.queue.resume();
    EXPECT_EQ (f.host.runs.size(), 2u);
    EXPECT_TRUE (f.state.paused);

    f.host.deviceRate = 48000.0;
    f.queue.resume();
    ASSERT_EQ (f.host.runs.size(), 3u);
    EXPECT_EQ (f.host.runs[2].midiNote, 40);

    // A batch with nothing saved yet takes the device's rate as it finds it.
    QueueFixture g;
    g.host.deviceRate = 44100.0;
    g.queue.start (g.request, true);
    g.sampleToReview();
    g.saveAndFinish ("Kick");
    EXPECT_EQ (g.state.sampleRate, 44100.0);
    // With no rate fixed yet, 44.1 kHz is accepted for the first key. Its save then makes that the
    // batch's rate, which the device still matches, so the second key starts.
    EXPECT_EQ (g.host.runs.size(), 2u);
}
