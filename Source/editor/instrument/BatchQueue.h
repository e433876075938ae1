#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>
#include <memory>

#include "editor/frame/BackgroundOperationRunner.h"
#include "editor/frame/VirtualInstrumentBatchRequest.h"
#include "processor/TanvoAudioProcessor.h"

namespace tanvo::editor::instrument
{
/** The virtual-instrument batch: a queue of MIDI keys, each sampled into a fresh matrix, reviewed,
    named and exported into its own folder under the batch folder, with retries at a higher velocity
    floor, pause, resume and cancel.

    A plain state machine over the editor's BatchState. It reaches the processor, the editor's views
    and the background-operation runner only through its Host, so that its transitions can be driven
    by a fake; the editor implements the Host for real. Message thread only, except the export work,
    which runs on the runner's worker with copies of what it needs. */
class BatchQueue
{
public:
    /** Writes the library into a folder as one instrument; runs on a worker thread. */
    using ExportFunction = std::function<bool (const juce::File& folder, const juce::String& instrumentName,
                                               const TanvoAudioProcessor::ExportSettings& settings, juce::String& message,
                                               const juce::String& fileNamePattern, std::function<bool()> cancelQuery)>;

    /** What the queue needs of the editor, the processor and the runner. */
    class Host
    {
    public:
        virtual ~Host() = default;

        virtual bool hasRecordedSamples() = 0;
        /** Why no key can be sampled on the audio device now, empty when one can: "NO AUDIO DEVICE",
            or a rate other than that of the takes already saved (takesRate, 0 for none yet):
            "DEVICE AT 44.1 kHz, TAKES AT 48 kHz". */
        virtual juce::String findDeviceProblem (double takesRate) = 0;
        /** The rate the matrix's samples were taken at; 0 when it holds none. */
        virtual double getSampledRate() = 0;
        /** Stops matrix playback and the audition, disarms live capture, clears the library and
            starts the run; false with the reason when the processor refuses. */
        virtual bool startKeyRun (const tanvo::MidiSamplingSettings& settings, juce::String& error) = 0;
        /** The editor's side of a started run: cell editing reset, the matrix size on the header,
            slot 1 selected, the status text, the run flag and its overlay. */
        virtual void showKeyRunStarted (const tanvo::MidiSamplingSettings& settings, const juce::String& statusText) = 0;
        virtual bool isKeyRunActive() = 0;
        /** Stops the instrument's playback and run; the run flag, overlay and progress are reset. */
        virtual void stopKeyRun() = 0;
        virtual void clearLibrary() = 0;
        virtual void stopMatrixPlayback() = 0;

        /** The status line's text, then the control states and a repaint. */
        virtual void setStatusText (const juce::String& text) = 0;
        /** An error on the setup screen, opening it first when asked; nothing when it is closed. */
        virtual void showSetupError (const juce::String& text, bool openScreen) = 0;
        virtual void closeSetupScreen() = 0;
        /** Asks REPLACE CURRENT MATRIX; the answer comes back as start (request, true). */
        virtual void askToReplaceMatrix (const VirtualInstrumentBatchRequest& request) = 0;

        /** A new review panel for the key (an older one is deleted), with matrix playback started. */
        virtual void showReview (int key, int index, int count, const juce::String& name) = 0;
        /** Shows the hidden review panel again with playback; false when there is none. */
        virtual bool showHiddenReview() = 0;
        virtual void hideReview() = 0;
        virtual void closeReview() = 0;
        virtual void setReviewMessage (const juce::String& text) = 0;
        /** The paused question; with offerSettings it also opens the settings window, for a
            pause that the audio device caused. */
        virtual void showPausedDialog (const juce::String& message, bool offerSettings) = 0;
        virtual void closePausedDialog() = 0;

        virtual bool isOperationRunning() = 0;
        /** The running save's overlay says that the pause waits for it. */
        virtual void showPauseQueued (const juce::String& overlayText) = 0;
        /** Starts the save as a background operation; the completion runs on the message thread. */
        virtual void startSave (const juce::String& title, BackgroundOperationWork work,
                                std::shared_ptr<std::atomic<bool>> cancelFlag, BackgroundOperationCompletion completion) = 0;
        virtual TanvoAudioProcessor::ExportSettings getExportSettings() = 0;
        virtual juce::String getNamingTemplate() = 0;
    };

    BatchQueue (BatchState& state, Host& host, ExportFunction exporter);

    void start (const VirtualInstrumentBatchRequest& request, bool replaceConfirmed);
    /** Samples the current key, or finishes the batch when no key is left. */
    void runNextItem();
    /** The end of a key's run as the poll saw it (its overlay already closed). */
    void retryCurrentKey();
    void showReview();
    void saveReviewedInstrument (const juce::String& typedName);
    void pause();
    /** A pause that the audio device asked for, told by its reason ("AUDIO DEVICE LOST"): the key
        that was being sampled is sampled again on resume, once the device allows. */
    void pauseFor (const juce::String& reason);
    void resume();
    void cancel();

    const BatchState& getState() const noexcept { return state; }
    int currentKey() const noexcept;

    /** The folder name for a typed instrument name: trimmed and legal; empty when nothing usable
        is left, which includes names made only of dots and blanks ("." and ".." would name the
        batch folder itself or its parent). */
    static juce::String makeInstrumentName (const juce::String& typedName);
    /** The stored template with "{instrument}_" in front when it does not name the instrument. */
    static juce::String makeBatchNamingTemplate (const juce::String& storedTemplate);

    /** The export of one reviewed instrument as runner work. */
    static BackgroundOperationWork makeExportWork (ExportFunction exporter, juce::File folder, juce::String name,
                                                   TanvoAudioProcessor::ExportSettings settings, juce::String pattern,
                                                   std::shared_ptr<std::atomic<bool>> cancelFlag);

private:
    void finishSave (bool ok, const juce::String& message, double savedRate);
    int keyCount() const noexcept { return (int) state.request.keys.size(); }

    BatchState& state;
    Host& host;
    ExportFunction exporter;
    // Completions of saves started by this queue do nothing once it is gone.
    std::shared_ptr<char> lifetime = std::make_shared<char> (0);

    JUCE_DECLARE_NON_COPYABLE (BatchQueue)
};
} // namespace tanvo::editor::instrument
