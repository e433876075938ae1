#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

namespace tanvo
{
/** What the sequencer reports for one audio block. */
struct MidiTriggerBlockResult
{
    struct Event
    {
        int sampleOffset = 0;
        int triggerNumber = 0;
        int layerIndex = 0;
        int roundRobinIndex = 0;
        int velocity = 0;
        bool probe = false;
        bool threeTrigger = false;
    };

    std::array<Event, 2> events {};
    int eventCount = 0;
    bool stopSent = false;
    bool sequenceFinished = false;
    bool finishedWithoutRunEnd = false;
};

/** A lock that the audio thread only tries and the message thread spins on briefly. */
class SpinLock
{
public:
    bool tryLock() noexcept { return ! flag.test_and_set (std::memory_order_acquire); }

    void lock() noexcept
    {
        for (int i = 0; i < 20; ++i)
            if (tryLock())
                return;

        while (! tryLock())
            std::this_thread::yield();
    }

    void unlock() noexcept { flag.clear (std::memory_order_release); }

private:
    std::atomic_flag flag = ATOMIC_FLAG_INIT;
};

/** Plays the MIDI triggers of a sampling run, block by block on the audio thread. */
class MidiTriggerSequencer
{
public:
    /** Message thread: the device rate, under the sequencer's lock. */
    void setSampleRate (double newRate);
    double getSampleRate() const noexcept { return sampleRate; }

    /** Message thread: the next block sends the note-off of a sounding note, then
        controllers 123 and 120 on the run's channel. */
    void requestStop() noexcept { stopRequested.store (true); }

    /** Audio thread: tries the lock once; a busy lock or an empty block gives an empty result. */
    MidiTriggerBlockResult processMidiBlock (int blockLength, bool captureIdle, juce::MidiBuffer& out);

private:
    SpinLock lock;
    double sampleRate = 44100.0;
    std::atomic<bool> stopRequested { false };
    int channel = 1;
    int soundingNote = -1;
};
} // namespace tanvo
