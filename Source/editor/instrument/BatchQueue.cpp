/*
 * Drives a queue of MIDI keys through sampling, review and saving, keeping its progress in a
 * BatchState owned by the editor and acting through the Host. A key goes from runNextItem to
 * showReview, then saveReviewedInstrument, whose completion lands in finishSave; only a successful
 * save moves the index on. Pausing and resuming rely on the reviewing flag to tell a key that
 * still needs sampling from one whose samples wait in the matrix. A pause requested during a save
 * is only noted, and finishSave carries it out.
 */
#include "editor/instrument/BatchQueue.h"

#include "editor/frame/StatusLine.h"
#include "export/FileNameTokens.h"

namespace tanvo::editor::instrument
{
BatchQueue::BatchQueue (BatchState& stateToUse, Host& hostToUse, ExportFunction exporterToUse)
    : state (stateToUse), host (hostToUse), exporter (std::move (exporterToUse))
{
}

int BatchQueue::currentKey() const noexcept
{
    if (state.request.keys.empty())
        return 0;

    // The clamp matters after the last save, when the index equals the key count: with 3 keys,
    // index 3 still reads the third.
    return state.request.keys[(size_t) juce::jlimit (0, keyCount() - 1, state.index)];
}

juce::String BatchQueue::makeInstrumentName (const juce::String& typedName)
{
    // Trimmed twice, since removing illegal characters can leave a blank at the end: "Kick ?"
    // becomes "Kick ", then "Kick".
    const auto name = juce::File::createLegalFileName (typedName.trim()).trim();
    return name.containsOnly (". \t") ? juce::String() : name;
}

juce::String BatchQueue::makeBatchNamingTemplate (const juce::String& storedTemplate)
{
    return storedTemplate.containsIgnoreCase ("{instrument}") ? storedTemplate : "{instrument}_" + storedTemplate;
}

BackgroundOperationWork BatchQueue::makeExportWork (ExportFunction exportInstrument, juce::File folder, juce::String name,
                                                    TanvoAudioProcessor::ExportSettings settings, juce::String pattern,
                                                    std::shared_ptr<std::atomic<bool>> cancelFlag)
{
    // Everything is captured by value because the work runs on another thread, after the caller
    // has returned. A null cancel flag reads as not cancelled.
    return [exportInstrument, folder, name, settings, pattern, cancelFlag] (BackgroundOperationProgress& progress,
                                                                             juce::String& message)
    {
        progress (0.1f, "EXPORTING " + name.toUpperCase());
        const auto ok = exportInstrument (folder, name, settings, message, pattern,
                                          [cancelFlag] { return cancelFlag != nullptr && cancelFlag->load(); });
        progress (0.96f, "FINALIZING " + name.toUpperCase());
        return ok;
    };
}

//==============================================================================
void BatchQueue::start (const VirtualInstrumentBatchRequest& request, bool replaceConfirmed)
{
    if (request.keys.empty() || request.destinationFolder.trim().isEmpty())
    {
        host.showSetupError (juce::String ("Batch processing requires detected keys and a destination folder").toUpperCase(), false);
        return;
    }

    // Said before the question: the matrix is not offered for a batch that cannot start.
    if (const auto problem = host.findDeviceProblem (0.0); problem.isNotEmpty())
    {
        // The 0.0 means that no takes are saved yet, so no rate has to match.
        host.showSetupError (samplingUnavailableMessage (problem), false);
        return;
    }

    // The confirmed answer calls start again from the top, so the keys, folder and device are
    // checked a second time before the matrix is given up.
    if (! replaceConfirmed && host.hasRecordedSamples())
    {
        host.askToReplaceMatrix (request);
        return;
    }

    // A full reset, so that no retry count, saved count or sample rate of an earlier batch carries
    // over. It must come before runNextItem, which reads this state.
    state = {};
    state.request = request;
    state.active = true;
    host.closeSetupScreen();
    runNextItem();
}

void BatchQueue::runNextItem()
{
    if (! state.active || state.index < 0 || state.index >= keyCount())
    {
        state.active = false;
        host.setStatusText ("BATCH PROCESSING COMPLETE  /  " + juce::String (state.saved) + " INSTRUMENTS SAVED");
        return;
    }

    // Without a device, or on one at another rate than the instruments already saved, the key
    // waits in a pause, the batch kept, until the device is back as it was.
    if (const auto problem = host.findDeviceProblem (state.sampleRate); problem.isNotEmpty())
    {
        pauseFor (problem);
        return;
    }

    const auto key = currentKey();
    // The retry count goes into the settings, so the same key can resolve differently on each
    // attempt.
    const auto settings = state.request.resolveSettingsForKey (key, state.retry);
    juce::String error;

    if (! host.startKeyRun (settings, error))
    {
        // The queue ends where it is; what was saved stays saved.
        state.active = false;
        host.setStatusText (error.toUpperCase());
        host.showSetupError (error.toUpperCase(), true);
        return;
    }

    // The old panels close only once the run has been accepted. Clearing the name makes the next
    // review propose the key's own name from the request.
    host.closeReview();
    host.closePausedDialog();
    state.paused = false;
    state.reviewing = false;
    state.name.clear();
    host.showKeyRunStarted (settings, "BATCH " + juce::String (state.index + 1) + " / " + juce::String (keyCount())
                                          + "  /  MIDI " + juce::String (key) + "  /  MIN VEL "
                                          + juce::String (settings.minimumVelocity));
}

void BatchQueue::retryCurrentKey()
{
    if (! state.active)
        return;

    // The index stays, so runNextItem samples the same key again, with settings resolved for the
    // new count.
    ++state.retry;
    host.setStatusText ("RETRYING MIDI " + juce::String (currentKey()) + " WITH A HIGHER VELOCITY FLOOR");
    runNextItem();
}

void BatchQueue::showReview()
{
    if (! state.active || state.index < 0 || state.index >= keyCount())
        return;

    state.reviewing = true;
    const auto key = currentKey();
    // A name left from a failed save wins over the proposed one. The proposed names are indexed by
    // MIDI note, not by queue position, hence the clamp to 0-127.
    const auto name = state.name.isNotEmpty() ? state.name : state.request.names[(size_t) juce::jlimit (0, 127, key)];
    host.showReview (key, state.index, keyCount(), name);
}

void BatchQueue::saveReviewedInstrument (const juce::String& typedName)
{
    // Return and the button can both ask for a save; clearing the reviewing flag below makes a
    // second request do nothing.
    if (! state.active || ! state.reviewing || host.isOperationRunning())
        return;

    const auto name = makeInstrumentName (typedName);

    if (name.isEmpty())
        return;

    state.name = name;
    state.reviewing = false;
    host.stopMatrixPlayback();
    host.closeReview();

    const auto folder = tanvo::exportfiles::childOfFolder (juce::File (state.request.destinationFolder), name);
    // Settings and naming template are read here, on the message thread, and handed to the work as
    // copies.
    const auto settings = host.getExportSettings();
    const auto pattern = makeBatchNamingTemplate (host.getNamingTemplate());
    const auto playerInstrument = settings.exportFormat == 2 || settings.exportFormat == 3;
    // Only export formats 2 and 3 get a cancel flag; for the others it stays null and the export's
    // cancel query answers false.
    auto cancelFlag = playerInstrument ? std::make_shared<std::atomic<bool>> (false) : std::shared_ptr<std::atomic<bool>>();

    // The sampled rate is read now, as the save starts, and travels with the completion. The weak
    // pointer is tested before anything touches this object, which may be gone by then.
    host.startSave ("SAVING " + name.toUpperCase(), makeExportWork (exporter, folder, name, settings, pattern, cancelFlag),
                    cancelFlag,
                    [this, alive = std::weak_ptr<char> (lifetime), rate = host.getSampledRate()] (bool ok, juce::String& message)
                    {
                        if (! alive.expired())
                            finishSave (ok, message, rate);
                    });
}

void BatchQueue::finishSave (bool ok, const juce::String& message, double savedRate)
{
    // A batch cancelled during the save is inactive by now, so its late result changes nothing.
    if (! state.active)
        return;

    if (ok)
    {
        // The first successful save fixes the rate; runNextItem then pauses whenever the device
        // differs from it.
        if (state.sampleRate <= 0.0)
            state.sampleRate = savedRate;

        ++state.saved;
        ++state.index;
        state.retry = 0;
        state.name.clear();

        // The index has already moved on, so a pause taken here resumes with the next key.
        if (state.pauseQueued)
        {
            state.pauseQueued = false;
            pause();
        }
        else
        {
            runNextItem();
        }

        return;
    }

    // The key's samples are still in the matrix: review it again under the same name.
    showReview();
    // Set after showReview, because that makes a new panel and a message set earlier would be lost
    // with the old one.
    host.setReviewMessage (message.toUpperCase());

    if (state.pauseQueued)
    {
        state.pauseQueued = false;
        pause();
    }
}

void BatchQueue::pause()
{
    pauseFor ({});
}

void BatchQueue::pauseFor (const juce::String& reason)
{
    if (! state.active || state.paused)
        return;

    if (host.isOperationRunning())
    {
        // The reason is not stored: finishSave pauses without one, and on resume runNextItem asks
        // about the device again.
        state.pauseQueued = true;
        host.showPauseQueued ("SAVING CURRENT INSTRUMENT  /  PAUSE QUEUED");
        host.setStatusText ("BATCH WILL PAUSE AFTER CURRENT SAVE");
        return;
    }

    // A half-sampled key is thrown away and sampled afresh on resume. During a review no run is
    // active, so the finished samples stay in the matrix.
    if (host.isKeyRunActive())
    {
        host.stopKeyRun();
        host.clearLibrary();
    }

    host.stopMatrixPlayback();
    state.paused = true;
    host.hideReview();

    const auto whereFrom = juce::String (state.saved) + " instruments saved.\nResume from MIDI " + juce::String (currentKey())
                           + " or cancel the remaining queue.";

    if (reason.isEmpty())
    {
        host.showPausedDialog (whereFrom, false);
        return;
    }

    host.setStatusText (reason + " - BATCH PAUSED");
    host.showPausedDialog (reason + "\n" + whereFrom, true);
}

void BatchQueue::resume()
{
    if (! state.active || ! state.paused)
        return;

    host.closePausedDialog();
    // Must be cleared before runNextItem: pauseFor ignores a batch that is already paused, so a
    // device problem that persists could not bring the dialog back.
    state.paused = false;

    // When no hidden panel is left to show, the key is sampled again instead.
    if (state.reviewing && host.showHiddenReview())
        return;

    runNextItem();
}

void BatchQueue::cancel()
{
    // Taken before the reset below, which would turn the reported count into 0.
    const auto saved = state.saved;
    host.stopKeyRun();
    host.stopMatrixPlayback();
    host.closeReview();
    host.closePausedDialog();
    host.clearLibrary();
    state = {};
    host.setStatusText ("BATCH CANCELLED  /  " + juce::String (saved) + " INSTRUMENTS SAVED");
}
} // namespace tanvo::editor::instrument
