#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "MidiSamplingSettings.h"

namespace tanvo
{
/** One trigger sent in a block. */
struct MidiTriggerEvent
{
    int sampleOffset = 0; // position of the note-on in the block
    int triggerIndex = 0; // 0-based within the run
    int layer = 0;
    int roundRobin = 0;
    int velocity = 1;
    bool singleTrigger = false;
    bool probeRun = false;
};

/** What the sequencer did in one block. It sends at most one trigger per block. */
struct MidiTriggerBlockResult
{
    std::array<MidiTriggerEvent, 2> events {};
    int eventCount = 0;
    bool stopSent = false; // all notes off and all sound off went out at sample 0
    bool runFinished = false;
    bool probeFinished = false; // the run that finished was a probe run
};

/** A lock that the audio thread only tries once, and that other threads take by spinning a few
    times and then yielding their time slice between attempts. */
class SpinLock
{
public:
    bool tryLock() noexcept
    {
        int expected = 0;
        return state.compare_exchange_strong (expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void lock() noexcept
    {
        for (int attempt = 0; attempt <= 20; ++attempt)
            if (tryLock())
                return;

        while (! tryLock())
            std::this_thread::yield();
    }

    void unlock() noexcept { state.exchange (0, std::memory_order_release); }

private:
    std::atomic<int> state { 0 };
};

/** Turns sampling settings into sample-accurate MIDI for the hosted instrument: the velocity
    layers and round robins of a planned run, a single audition trigger, or the three-note probe
    run that precedes a realtime run.

    The starts, the stop and the sample rate are set from the message thread (or the thread that
    ends a pre-run) under the spin lock; processMidiBlock runs on the audio thread or in an
    offline render, tries the lock once and skips the whole block when it is busy, so it never
    waits. The progress snapshot is written under the lock and read without it. */
class MidiTriggerSequencer
{
public:
    /** A copy of the progress fields; read field by field, so it may mix two updates. */
    struct Progress
    {
        bool planned = false;
        bool single = false;
        bool probe = false;
        bool finished = false; // the last run ended by itself
        int sent = 0;
        int total = 0;
        int velocity = 0; // of the last sent trigger, in planned-run terms
        int layer = 0;
        int roundRobin = 0;
    };

    /** Velocity layers x round robins, softest layer first. */
    void startPlannedRun (MidiSamplingSettings newSettings) noexcept;

    /** One note: midiNote at the loudest layer's velocity. */
    void startSingleTrigger (MidiSamplingSettings newSettings) noexcept;

    /** Three triggers at the loudest layer over the alternate notes; ends one trigger interval
        after the third note-on. */
    void startProbeRun (MidiSamplingSettings newSettings) noexcept;

    /** Ends the run: the next block that gets the lock sends the note-off of a sounding note,
        then controllers 123 and 120, all at sample 0. */
    void requestStop() noexcept;

    /** The device rate; a rate that is not positive counts as 44100. */
    void setSampleRate (double newRate) noexcept;

    /** Adds this block's messages to midi at positions 0..blockLength-1 and tells what was sent.
        A planned run fires only while readyForTrigger is set (no captured hit is in progress); a
        trigger that had to wait fires at sample 0 of the first ready block. No allocation of its
        own, at most five messages. */
    void processMidiBlock (MidiTriggerBlockResult& result, int blockLength, bool readyForTrigger, juce::MidiBuffer& midi);

    Progress getProgress() const noexcept;

private:
    friend struct MidiTriggerSequencerTestAccess; // holds the lock to show a skipped block

    enum RunState
    {
        idle = 0,
        plannedRun = 1,
        singleTriggerRun = 2,
        probeRunState = 3
    };

    void start (const MidiSamplingSettings& normalised, int state, int count) noexcept;
    void updateProgress (bool finished) noexcept;
    std::int64_t millisecondsToSamples (int milliseconds) const noexcept;
    void addMessage (juce::MidiBuffer& midi, int status, int data1, int data2, int position) const;
    bool runHasEnded (bool readyForTrigger) const noexcept;
    // The steps of processMidiBlock, under the spin lock.
    /** Silences the sounding note and sends all notes off and all sound off at the block's start. */
    void sendStop (juce::MidiBuffer& midi, MidiTriggerBlockResult& result);
    /** Sends the sounding note's note-off when it falls in this block of n frames. */
    void continueSoundingNote (int n, juce::MidiBuffer& midi);
    /** Sends the next trigger of the run in this block, with its note-off when that falls here too. */
    void sendTrigger (int n, juce::MidiBuffer& midi, MidiTriggerBlockResult& result);

    SpinLock spinLock;
    MidiSamplingSettings settings;
    int runState = idle;
    double sampleRate = 44100.0;
    int triggersSent = 0;
    int triggerCount = 0;
    std::int64_t samplesToNextTrigger = 0;
    std::int64_t samplesToNoteOff = 0;
    int soundingNote = -1;
    bool stopPending = false;

    std::atomic<bool> progressPlanned { false }, progressSingle { false }, progressProbe { false };
    std::atomic<bool> progressFinished { false };
    std::atomic<int> progressSent { 0 }, progressTotal { 0 };
    std::atomic<int> progressVelocity { 0 }, progressLayer { 0 }, progressRoundRobin { 0 };
};
} // namespace tanvo
