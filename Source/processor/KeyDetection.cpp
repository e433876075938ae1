/*
 * Strikes notes in offline rendering and compares their levels with measured silence to fill the
 * shared key map. The start call stops other instrument work, engages offline mode and launches
 * one asynchronous job. That job measures silence, scans from note 127 down to 0, retests the
 * silent notes with a longer window, then searches velocity floors for the audible ones. Each pass
 * reads the note states the earlier one left, so their order matters. Progress goes through keyMap
 * under keyMapLock, and an error or a cancel ends the passes early.
 */
#include "TanvoAudioProcessor.h"
#include "instrument/KeyDetectionSteps.h"

#include <chrono>
#include <thread>

// Key detection: which notes of a MIDI channel the hosted instrument sounds, and from which
// velocity. The instrument is probed offline on the job's own buffers; its state is saved before
// (by the start, on the message thread) and restored after (by finishVirtualInstrumentJob).

bool TanvoAudioProcessor::startKeyDetection (int channel, juce::String& error)
{
    if (! canPlayInstrument (error))
        return false;

    // The state save and the switch to offline mode below need the message thread.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        error = "Key detection must be started from the application thread";
        return false;
    }

    stopVirtualInstrumentPlayback();
    waitForVirtualInstrumentJob();

    // Out-of-range channels are clamped, 0 to 1 and 20 to 16, before the map stores the number, so
    // it shows the channel really probed.
    channel = juce::jlimit (1, 16, channel);

    {
        const std::lock_guard<std::mutex> guard (keyMapLock);
        keyMap = InstrumentKeyMap();
        keyMap.running = true;
        keyMap.channel = channel;
    }

    // Set before the job exists: a cancel request left from an earlier run would otherwise end the
    // new one at its first check.
    keyDetectionRunning = true;
    keyDetectionFinished = false;
    cancelRequested = false;
    jobFinished = false;
    offlineJobActive = true;
    triggerSequencer.requestStop();

    savedInstrumentState.reset();
    {
        juce::String ignored;
        bool saved = false;

        try
        {
            saved = instrumentHost.getInstrumentState (savedInstrumentState, ignored);
        }
        catch (...)
        {
        }

        // A failed, throwing or empty save does not stop detection; it only leaves no state marked
        // for restoring.
        instrumentStateSaved = saved && savedInstrumentState.getSize() > 0;
    }

    auto refuse = [this] (const juce::String& reason)
    {
        const std::lock_guard<std::mutex> guard (keyMapLock);
        keyMap.running = false;
        keyMap.message = reason;
    };

    bool offlineMode = false;

    try
    {
        offlineMode = instrumentHost.beginOfflineRender (error);
    }
    catch (...)
    {
        error = "The instrument rejected offline key detection";
    }

    // Offline mode was not engaged on this path, so the flags are undone by hand instead of
    // through finishVirtualInstrumentJob.
    if (! offlineMode)
    {
        offlineJobActive = false;
        keyDetectionRunning = false;
        savedInstrumentState.reset();
        instrumentStateSaved = false;
        refuse (error);
        return false;
    }

    offlineRenderEngaged = true;

    try
    {
        const std::lock_guard<std::mutex> guard (instrumentJobLock);
        // The async policy forces a thread of its own; a deferred task would run only once
        // somebody waited for it.
        jobFuture = std::async (std::launch::async, [this, channel] { runKeyDetection (*this, channel); }).share();
    }
    catch (...)
    {
        error = "Could not start offline key detection";
        refuse (error);
        keyDetectionRunning = false;
        finishVirtualInstrumentJob();
        // Dropped only after finishVirtualInstrumentJob, which needs the saved state to restore
        // the instrument.
        savedInstrumentState.reset();
        instrumentStateSaved = false;
        return false;
    }

    error.clear();
    return true;
}

//==============================================================================
struct TanvoAudioProcessor::KeyDetectionJob
{
    // Channel 10 becomes channel bits 9. The block size is at least 1 because the probe loop
    // advances by it and would never end with 0.
    KeyDetectionJob (TanvoAudioProcessor& owner, int midiChannel)
        : p (owner),
          channelBits (juce::jlimit (0, 15, midiChannel - 1)),
          blockSize (juce::jmax (1, owner.instrumentBuffer.getNumSamples())),
          rate (juce::jmax (owner.sampleRate, 1.0))
    {
        work.setSize (tanvo::maxInstrumentChannels, blockSize);
        midi.ensureSize (256);
    }

    // Exceptions from the passes become the job's error, so the result is published after success,
    // failure and cancel alike.
    void run()
    {
        try
        {
            measureSilence();

            if (carryOn())
                detectAudibleNotes (420, false, 2.2f, 1.6f);

            // Notes still silent get a second chance: 900 ms instead of 420, and lower ratios over
            // the reference levels.
            if (carryOn())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                detectAudibleNotes (900, true, 1.3f, 1.18f);
            }

            if (carryOn())
                findVelocityFloors();

            // Leaves the instrument reset and silent, also after a cancel.
            if (error.isEmpty())
            {
                tanvo::DetectionLevels ignored;
                measureBaseline (ignored);
            }
        }
        catch (const std::exception& e)
        {
            error = "Key detection failed: " + juce::String (e.what());
        }
        catch (...)
        {
            error = "Key detection failed inside the instrument";
        }

        publishResult();
    }

private:
    bool cancelled() const noexcept { return p.cancelRequested.load(); }
    bool carryOn() const noexcept { return error.isEmpty() && ! cancelled(); }

    // The position counts from the start of the next rendered block, not of the probe. With
    // channel bits 9, status 0x90 becomes 0x99.
    void addMessage (int status, int data1, int data2, int position)
    {
        midi.addEvent (juce::MidiMessage (status | channelBits, data1, data2), position);
    }

    // Controller 123 releases held notes; controller 120 also cuts the tails that a release would
    // let ring.
    void addStopMessages()
    {
        addMessage (0xb0, 123, 0, 0);
        addMessage (0xb0, 120, 0, 0);
    }

    bool renderDetectionBlock (int n, tanvo::DetectionLevels* levels)
    {
        if (! p.instrumentHost.renderBlock (work, n, midi, true))
        {
            error = "The instrument stopped producing output during key detection";
            return false;
        }

        if (levels != nullptr)
            levels->add (work, n);

        // Without this the same events would be played again in the next block.
        midi.clear();
        return true;
    }

    bool resetInstrument()
    {
        juce::String reason;

        if (p.instrumentHost.resetInstrument (reason))
            return true;

        error = reason;
        return false;
    }

    // Each of the four rounds discards one block, so that what follows the reset and stop messages
    // can settle, then adds a second block to the same silence levels.
    void measureSilence()
    {
        for (int round = 0; round < 4 && ! cancelled(); ++round)
        {
            if (! resetInstrument())
                return;

            addStopMessages();

            if (! renderDetectionBlock (blockSize, nullptr) || ! renderDetectionBlock (blockSize, &silence))
                return;
        }
    }

    // Taken afresh before each probe, after a reset, so that the tail of the previous note is not
    // taken for the next one.
    bool measureBaseline (tanvo::DetectionLevels& baseline)
    {
        if (! resetInstrument())
            return false;

        addStopMessages();
        return renderDetectionBlock (blockSize, nullptr) && renderDetectionBlock (blockSize, &baseline);
    }

    // False means either a silent note or a failed render, and a cancelled probe is judged on a
    // partial window. Callers must check carryOn() before they use the answer.
    bool probeNote (int note, int windowMs, int firstVelocity, int secondVelocity, float peakRatio, float rmsRatio)
    {
        tanvo::DetectionLevels baseline, probe;

        if (! measureBaseline (baseline))
            return false;

        const auto m = juce::jmax (blockSize, (int) std::llround (windowMs * rate / 1000.0));
        // At 48000 Hz a 420 ms window has 20160 frames, so the first release falls at 5040 and the
        // second strike at 9072. The limit m - 1 keeps events inside very short windows.
        const auto at = [m] (double fraction) { return juce::jmin ((int) std::llround (fraction * m), m - 1); };

        struct Event { int position, status, velocity; };
        std::array<Event, 4> events {};
        int eventCount = 0;
        // The velocity is at least 1, since MIDI reads a note-on with velocity 0 as a note-off.
        events[(size_t) eventCount++] = { 0, 0x90, juce::jlimit (1, 127, firstVelocity) };
        events[(size_t) eventCount++] = { at (0.25), 0x80, 0 };

        if (secondVelocity > 0)
        {
            events[(size_t) eventCount++] = { at (0.45), 0x90, juce::jmin (secondVelocity, 127) };
            events[(size_t) eventCount++] = { at (0.7), 0x80, 0 };
        }

        for (int start = 0; start < m; start += blockSize)
        {
            if (cancelled())
                break;

            const auto n = juce::jmin (blockSize, m - start);

            for (int e = 0; e < eventCount; ++e)
            {
                const auto& event = events[(size_t) e];

                // The half-open range sends each event in exactly one block: with blocks of 512,
                // position 5040 goes into the block starting at 4608, at offset 432.
                if (event.position >= start && event.position < start + n)
                    addMessage (event.status, note, event.velocity, event.position - start);
            }

            if (! renderDetectionBlock (n, &probe))
                return false;
        }

        return tanvo::probeSounded (probe, baseline, silence, peakRatio, rmsRatio);
    }

    // The change runs with the lock held, so it must stay short and must not call updateMap again:
    // the mutex is not recursive.
    template <typename Change>
    void updateMap (Change&& change)
    {
        const std::lock_guard<std::mutex> guard (p.keyMapLock);
        change (p.keyMap);
    }

    // The first pass clears earlier results and tries every note; the retest visits only silent
    // ones, so adding to audibleCount cannot count a note twice.
    void detectAudibleNotes (int windowMs, bool retest, float peakRatio, float rmsRatio)
    {
        updateMap ([&] (InstrumentKeyMap& map)
        {
            if (retest)
            {
                // With 40 notes already audible, the retest's progress runs to 88 instead of 128.
                map.total = (int) std::count (noteState.begin(), noteState.end(), InstrumentKeyMap::silent);
            }
            else
            {
                audibleCount = 0;
                map.audibleCount = 0;
                noteState.fill (InstrumentKeyMap::untested);
                map.noteState = noteState;
                map.total = 128;
            }

            map.progress = 0;
            map.currentNote = -1;
        });

        for (int note = 127; note >= 0; --note)
        {
            if (! carryOn())
                return;

            if (retest && noteState[(size_t) note] != InstrumentKeyMap::silent)
                continue;

            updateMap ([note] (InstrumentKeyMap& map) { map.currentNote = note; });
            const auto audible = probeNote (note, windowMs, 127, 64, peakRatio, rmsRatio);

            // An interrupted probe proves nothing, so the note keeps the state it had.
            if (! carryOn())
                return;

            if (audible)
                ++audibleCount;

            noteState[(size_t) note] = audible ? InstrumentKeyMap::audible : InstrumentKeyMap::silent;
            updateMap ([&] (InstrumentKeyMap& map)
            {
                map.noteState[(size_t) note] = noteState[(size_t) note];
                ++map.progress;
                map.audibleCount = audibleCount;
            });
            std::this_thread::yield();
        }
    }

    void findVelocityFloors()
    {
        std::vector<int> audibleNotes;

        for (int note = 127; note >= 0; --note)
            if (noteState[(size_t) note] == InstrumentKeyMap::audible)
                audibleNotes.push_back (note);

        updateMap ([&] (InstrumentKeyMap& map)
        {
            map.calibrating = true;
            map.progress = 0;
            map.total = (int) audibleNotes.size();
            map.currentNote = -1;
            // A floor of 0 remains for notes that are silent or that the search does not reach.
            map.velocityFloors.fill (0);
        });

        for (const auto note : audibleNotes)
        {
            if (! carryOn())
                break;

            updateMap ([note] (InstrumentKeyMap& map) { map.currentNote = note; });

            const auto floor = tanvo::findVelocityFloor ([this, note] (int velocity) -> std::optional<bool>
            {
                const auto sounded = probeNote (note, 620, velocity, velocity, 1.25f, 1.15f);
                // An interrupted probe gives no answer rather than "silent", which would mislead
                // the search about this velocity.
                return carryOn() ? std::optional<bool> (sounded) : std::nullopt;
            });

            if (! floor.has_value())
                break;

            updateMap ([&] (InstrumentKeyMap& map)
            {
                map.velocityFloors[(size_t) note] = *floor;
                ++map.progress;
            });
            std::this_thread::yield();
        }

        updateMap ([] (InstrumentKeyMap& map) { map.calibrating = false; });
    }

    void publishResult()
    {
        // Read once, so that a cancel arriving during the update cannot leave the map half
        // cancelled and half complete.
        const auto wasCancelled = cancelled();

        updateMap ([&] (InstrumentKeyMap& map)
        {
            map.currentNote = -1;
            // Cleared here too, because an exception in the velocity search skips that pass's own
            // reset.
            map.calibrating = false;
            map.complete = ! wasCancelled && error.isEmpty();

            if (wasCancelled)
            {
                map.noteState.fill (InstrumentKeyMap::untested);
                map.velocityFloors.fill (0);
                map.progress = 0;
                map.audibleCount = 0;
            }
            else
            {
                // A failed run keeps the notes found so far and its last progress; a cancelled one
                // is wiped.
                map.audibleCount = audibleCount;

                // The last pass counted only audible notes, so 40 of 40 becomes 128 of 128 here.
                if (error.isEmpty())
                    map.total = map.progress = 128;
            }

            map.message = wasCancelled ? juce::String() : error;
        });
    }

    TanvoAudioProcessor& p;
    const int channelBits;
    const int blockSize;
    const double rate;
    juce::AudioBuffer<float> work;
    juce::MidiBuffer midi;
    tanvo::DetectionLevels silence;
    // The job's own copy, read between probes without the lock; the map receives each change
    // separately.
    std::array<std::uint8_t, 128> noteState {};
    int audibleCount = 0;
    juce::String error;
};

// Holds the render lock for the whole detection. The finished flags are raised after run() has
// published the map, so that whoever reacts to them finds the final result.
void TanvoAudioProcessor::runKeyDetection (TanvoAudioProcessor& processor, int channel)
{
    const std::lock_guard<std::mutex> renderGuard (processor.instrumentRenderLock);
    KeyDetectionJob (processor, channel).run();
    processor.keyDetectionFinished = true;
    processor.jobFinished = true;
}
