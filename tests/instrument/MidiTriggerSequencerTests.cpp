#include <gtest/gtest.h>

#include "instrument/MidiTriggerSequencer.h"

#include <atomic>
#include <random>
#include <set>
#include <thread>

namespace tanvo
{
struct MidiTriggerSequencerTestAccess
{
    static SpinLock& lock (MidiTriggerSequencer& s) { return s.spinLock; }
};
} // namespace tanvo

namespace
{
using tanvo::MidiSamplingSettings;
using tanvo::MidiTriggerBlockResult;
using tanvo::MidiTriggerSequencer;

struct Message
{
    std::int64_t at; // absolute sample position
    int status, data1, data2;

    bool operator== (const Message& o) const { return at == o.at && status == o.status && data1 == o.data1 && data2 == o.data2; }
};

std::ostream& operator<< (std::ostream& os, const Message& m)
{
    return os << "@" << m.at << " " << std::hex << m.status << " " << std::dec << m.data1 << " " << m.data2;
}

/** Drives the sequencer block by block and keeps every message with its absolute position. */
struct Player
{
    explicit Player (double rate = 48000.0, int blockSize = 512) : block (blockSize) { sequencer.setSampleRate (rate); }

    MidiTriggerBlockResult step (bool ready = true) { return stepLength (block, ready); }

    MidiTriggerBlockResult stepLength (int n, bool ready = true)
    {
        juce::MidiBuffer midi;
        MidiTriggerBlockResult result;
        sequencer.processMidiBlock (result, n, ready, midi);
        lastBlock.clear();

        for (const auto meta : midi)
        {
            EXPECT_GE (meta.samplePosition, 0);
            EXPECT_LT (meta.samplePosition, n);
            const auto* raw = meta.data;
            lastBlock.push_back ({ now + meta.samplePosition, raw[0], raw[1], raw[2] });
        }

        sent.insert (sent.end(), lastBlock.begin(), lastBlock.end());
        now += juce::jmax (0, n);
        return result;
    }

    std::vector<Message> noteOns() const
    {
        std::vector<Message> out;
        for (const auto& m : sent)
            if ((m.status & 0xf0) == 0x90)
                out.push_back (m);
        return out;
    }

    MidiTriggerSequencer sequencer;
    int block;
    std::int64_t now = 0;
    std::vector<Message> sent, lastBlock;
};

MidiSamplingSettings quick (int lengthMs = 10, int intervalMs = 20)
{
    MidiSamplingSettings s;
    s.noteLengthMs = lengthMs;
    s.triggerIntervalMs = intervalMs;
    return s;
}
} // namespace

TEST (MidiTriggerSequencer, DefaultPlannedRunAt48kHz)
{
    Player player;
    player.sequencer.startPlannedRun (MidiSamplingSettings());

    const auto progress = player.sequencer.getProgress();
    EXPECT_TRUE (progress.planned);
    EXPECT_FALSE (progress.finished);
    EXPECT_EQ (progress.total, 25);

    std::vector<tanvo::MidiTriggerEvent> events;
    std::vector<std::int64_t> eventBlocks;
    int finishedBlock = -1;

    for (int b = 0; b < 5000 && finishedBlock < 0; ++b)
    {
        const auto r = player.step();
        ASSERT_LE (r.eventCount, 1);
        EXPECT_EQ (r.stopSent, b == 0);

        for (int e = 0; e < r.eventCount; ++e)
        {
            events.push_back (r.events[(size_t) e]);
            eventBlocks.push_back (b);
        }

        if (r.runFinished)
        {
            EXPECT_FALSE (r.probeFinished);
            finishedBlock = b;
        }
    }

    // The first block: both controller resets, then the first note-on, all at sample 0.
    ASSERT_GE (player.sent.size(), 3u);
    EXPECT_EQ (player.sent[0], (Message { 0, 0xb0, 123, 0 }));
    EXPECT_EQ (player.sent[1], (Message { 0, 0xb0, 120, 0 }));
    EXPECT_EQ (player.sent[2], (Message { 0, 0x90, 36, 1 }));
    // Its note-off 4800 samples later: block 9, sample 192.
    EXPECT_EQ (player.sent[3], (Message { 4800, 0x80, 36, 0 }));
    EXPECT_EQ (4800 / 512, 9);

    ASSERT_EQ (events.size(), 25u);
    const int velocities[] = { 1, 32, 64, 96, 127 };

    for (int k = 0; k < 25; ++k)
    {
        const auto& e = events[(size_t) k];
        const std::int64_t at = (std::int64_t) k * 86400;
        EXPECT_EQ (e.triggerIndex, k);
        EXPECT_EQ (e.layer, k / 5) << k;
        EXPECT_EQ (e.roundRobin, k % 5) << k;
        EXPECT_EQ (e.velocity, velocities[k / 5]) << k;
        EXPECT_FALSE (e.singleTrigger || e.probeRun);
        EXPECT_EQ (eventBlocks[(size_t) k] * 512 + e.sampleOffset, at) << k;
        EXPECT_EQ (player.noteOns()[(size_t) k], (Message { at, 0x90, 36, velocities[k / 5] })) << k;
    }

    // The run ends with the last note-off.
    EXPECT_EQ (player.sent.back(), (Message { 24 * 86400 + 4800, 0x80, 36, 0 }));
    EXPECT_EQ (finishedBlock, (24 * 86400 + 4800) / 512);
    EXPECT_EQ (player.sent.size(), 2u + 50u);

    const auto done = player.sequencer.getProgress();
    EXPECT_FALSE (done.planned);
    EXPECT_TRUE (done.finished);
    EXPECT_EQ (done.sent, 25);
    EXPECT_EQ (done.layer, 4);
    EXPECT_EQ (done.roundRobin, 4);
    EXPECT_EQ (done.velocity, 127);

    for (int b = 0; b < 400; ++b)
        EXPECT_FALSE (player.step().runFinished);

    EXPECT_EQ (player.sent.size(), 52u);
}

TEST (MidiTriggerSequencer, PlannedRunWaitsWhileNotReady)
{
    // Notes of 720 samples, 1200 samples apart; one layer of two round robins.
    Player player;
    auto settings = quick (15, 25);
    settings.velocityLayers = 1;
    settings.repetitions = 2;
    player.sequencer.startPlannedRun (settings);

    // Not ready at the start: the resets go out, the first trigger waits.
    auto r = player.step (false);
    EXPECT_TRUE (r.stopSent);
    EXPECT_EQ (r.eventCount, 0);
    EXPECT_TRUE (player.noteOns().empty());
    EXPECT_EQ (player.step (false).eventCount, 0);

    r = player.step (true); // block 2 starts at 1024
    ASSERT_EQ (r.eventCount, 1);
    EXPECT_EQ (r.events[0].sampleOffset, 0);
    EXPECT_EQ (player.noteOns().back().at, 1024);

    EXPECT_EQ (player.step (true).eventCount, 0); // its note-off at 1744
    EXPECT_EQ (player.sent.back(), (Message { 1744, 0x80, 36, 0 }));

    // The interval counts from 1024: the next note-on is due at 2224, while the capture is busy.
    EXPECT_EQ (player.step (false).eventCount, 0);
    EXPECT_EQ (player.step (false).eventCount, 0);
    r = player.step (true); // block 6 starts at 3072
    ASSERT_EQ (r.eventCount, 1);
    EXPECT_EQ (r.events[0].roundRobin, 1);
    EXPECT_EQ (player.noteOns().back().at, 3072);
    EXPECT_FALSE (r.runFinished); // the note still sounds

    // All sent and silent, but the last hit is still being captured.
    r = player.step (false);
    EXPECT_EQ (player.sent.back(), (Message { 3792, 0x80, 36, 0 }));
    EXPECT_FALSE (r.runFinished);
    EXPECT_TRUE (player.step (true).runFinished);
    EXPECT_EQ (player.noteOns().size(), 2u);
}

TEST (MidiTriggerSequencer, SingleTriggerWithinOneBlock)
{
    Player player;
    auto settings = quick();
    settings.midiNotes = { 50, 45, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    settings.midiNoteCount = 2;
    settings.velocityLayers = 3;
    settings.minimumVelocity = 10;
    settings.maximumVelocity = 100;
    player.sequencer.startSingleTrigger (settings);

    auto progress = player.sequencer.getProgress();
    EXPECT_TRUE (progress.single);
    EXPECT_FALSE (progress.planned || progress.probe || progress.finished);
    EXPECT_EQ (progress.total, 1);

    // A single trigger does not wait for a capture; its 480-sample note ends inside the block.
    const auto r = player.step (false);
    ASSERT_EQ (r.eventCount, 1);
    EXPECT_TRUE (r.events[0].singleTrigger);
    EXPECT_EQ (r.events[0].layer, 2);
    EXPECT_EQ (r.events[0].velocity, 100);
    EXPECT_TRUE (r.runFinished);
    EXPECT_FALSE (r.probeFinished);

    // The selected note is the lowest alternate note.
    ASSERT_EQ (player.lastBlock.size(), 4u);
    EXPECT_EQ (player.lastBlock[2], (Message { 0, 0x90, 45, 100 }));
    EXPECT_EQ (player.lastBlock[3], (Message { 480, 0x80, 45, 0 }));

    progress = player.sequencer.getProgress();
    EXPECT_TRUE (progress.finished);
    EXPECT_FALSE (progress.single);
    EXPECT_EQ (progress.sent, 1);

    EXPECT_FALSE (player.step().runFinished);
    EXPECT_TRUE (player.lastBlock.empty());
}

TEST (MidiTriggerSequencer, ProbeRun)
{
    struct Case
    {
        std::vector<int> notes;
        std::vector<int> played;
    };

    for (const auto& c : { Case { { 38 }, { 38, 38, 38 } }, Case { { 42, 38, 40 }, { 38, 40, 42 } } })
    {
        Player player;
        auto settings = quick();
        settings.midiNotes.fill (0);
        for (size_t i = 0; i < c.notes.size(); ++i)
            settings.midiNotes[i] = c.notes[i];
        settings.midiNoteCount = (int) c.notes.size();
        settings.repetitions = 5;
        player.sequencer.startProbeRun (settings);
        EXPECT_TRUE (player.sequencer.getProgress().probe);

        // Note-ons at 0, 960 and 1920, the last note-off at 2400 (block 4); the run ends one
        // interval after the third note-on, in block 5, whatever the capture does.
        int finishedBlock = -1;

        for (int b = 0; b < 20 && finishedBlock < 0; ++b)
        {
            const auto r = player.step (false);

            for (int e = 0; e < r.eventCount; ++e)
            {
                EXPECT_TRUE (r.events[(size_t) e].probeRun);
                EXPECT_EQ (r.events[(size_t) e].velocity, 127);
            }

            if (r.runFinished)
            {
                EXPECT_TRUE (r.probeFinished);
                finishedBlock = b;
            }
        }

        EXPECT_EQ (finishedBlock, 5);
        const auto ons = player.noteOns();
        ASSERT_EQ (ons.size(), 3u);

        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ (ons[k], (Message { (std::int64_t) k * 960, 0x90, c.played[k], 127 }));

        EXPECT_EQ (player.sent.back(), (Message { 2400, 0x80, c.played[2], 0 }));
        EXPECT_TRUE (player.sequencer.getProgress().finished);
    }
}

TEST (MidiTriggerSequencer, StopWhileANoteSounds)
{
    Player player;
    player.sequencer.startPlannedRun (MidiSamplingSettings());
    player.step();
    ASSERT_EQ (player.noteOns().size(), 1u);

    player.sequencer.requestStop();
    const auto progress = player.sequencer.getProgress();
    EXPECT_FALSE (progress.planned || progress.single || progress.probe || progress.finished);
    EXPECT_EQ (progress.sent, 1); // the counters stay
    EXPECT_EQ (progress.total, 25);

    const auto r = player.step();
    EXPECT_TRUE (r.stopSent);
    EXPECT_FALSE (r.runFinished);
    const std::vector<Message> expected { { 512, 0x80, 36, 0 }, { 512, 0xb0, 123, 0 }, { 512, 0xb0, 120, 0 } };
    EXPECT_EQ (player.lastBlock, expected);

    for (int b = 0; b < 400; ++b)
    {
        const auto later = player.step();
        EXPECT_EQ (later.eventCount, 0);
        EXPECT_FALSE (later.stopSent || later.runFinished);
    }

    EXPECT_EQ (player.sent.size(), 6u);
}

TEST (MidiTriggerSequencer, ChannelAndRoundRobinNotes)
{
    Player player;
    auto settings = quick();
    settings.midiChannel = 10;
    settings.midiNotes = { 40, 36, 38, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    settings.midiNoteCount = 3;
    settings.velocityLayers = 2;
    settings.repetitions = 5;
    player.sequencer.startPlannedRun (settings);

    for (int b = 0; b < 40; ++b)
        if (player.step().runFinished)
            break;

    std::set<int> statuses;
    for (const auto& m : player.sent)
        statuses.insert (m.status);

    EXPECT_EQ (statuses, (std::set<int> { 0x89, 0x99, 0xb9 }));

    std::vector<int> keys;
    for (const auto& m : player.noteOns())
        keys.push_back (m.data1);

    EXPECT_EQ (keys, (std::vector<int> { 36, 38, 40, 36, 38, 36, 38, 40, 36, 38 }));
}

TEST (MidiTriggerSequencer, EmptyAndSkippedBlocksMoveNothing)
{
    // The same run with and without blocks that do nothing: they must not move the schedule.
    auto reference = [] (bool interrupt)
    {
        Player player;
        player.sequencer.startPlannedRun (quick (15, 25));

        for (int b = 0; b < 12; ++b)
        {
            if (interrupt && b % 3 == 1)
            {
                juce::MidiBuffer midi;
                MidiTriggerBlockResult r;
                r.eventCount = 7;
                r.stopSent = true;
                player.sequencer.processMidiBlock (r, 0, true, midi);
                EXPECT_EQ (r.eventCount, 0); // a cleared result
                EXPECT_FALSE (r.stopSent);
                player.sequencer.processMidiBlock (r, -5, true, midi);
                EXPECT_TRUE (midi.isEmpty());
            }

            player.step();
        }

        return player.sent;
    };

    EXPECT_EQ (reference (true), reference (false));

    // While another thread holds the lock the block is skipped whole; the next trigger comes one
    // block later.
    Player player;
    player.sequencer.startPlannedRun (quick());
    player.step(); // note-on at 0, next due at 960
    auto& lock = tanvo::MidiTriggerSequencerTestAccess::lock (player.sequencer);
    ASSERT_TRUE (lock.tryLock());
    const auto skipped = player.step(); // 512..1023: the trigger would have fired here
    lock.unlock();
    EXPECT_EQ (skipped.eventCount, 0);
    EXPECT_TRUE (player.lastBlock.empty());

    const auto next = player.step(); // 1024..1535
    ASSERT_EQ (next.eventCount, 1);
    EXPECT_EQ (player.noteOns().back().at, 1024 + 960 - 512);
}

TEST (MidiTriggerSequencer, RateAndRestart)
{
    // A rate that is not positive counts as 44100: a 100 ms note is 4410 samples.
    Player player (0.0, 1000);
    player.sequencer.startSingleTrigger (MidiSamplingSettings());

    for (int b = 0; b < 6; ++b)
        player.step();

    EXPECT_EQ (player.sent.back(), (Message { 4410, 0x80, 36, 0 }));

    // A start while a note sounds replaces the run: the resets silence the old note, and the new
    // run begins at once.
    Player restart;
    restart.sequencer.startPlannedRun (MidiSamplingSettings());
    restart.step();
    auto other = quick();
    other.midiNotes[0] = 50;
    restart.sequencer.startPlannedRun (other);
    EXPECT_EQ (restart.sequencer.getProgress().sent, 0);
    restart.step();
    const std::vector<Message> expected { { 512, 0xb0, 123, 0 }, { 512, 0xb0, 120, 0 }, { 512, 0x90, 50, 1 }, { 992, 0x80, 50, 0 } };
    EXPECT_EQ (restart.lastBlock, expected);
}

TEST (MidiTriggerSequencer, StartsAndStopsFromAnotherThread)
{
    MidiTriggerSequencer sequencer;
    sequencer.setSampleRate (48000.0);
    std::atomic<bool> done { false };

    // The control thread keeps starting, stopping and re-rating while the blocks run; short
    // pauses let runs get under way between its calls.
    std::thread control ([&]
    {
        std::mt19937 random (7);

        for (int i = 0; i < 2000; ++i)
        {
            auto settings = quick (10 + (int) (random() % 20), 30 + (int) (random() % 40));
            settings.midiNotes = { 36 + (int) (random() % 3), 40, 44, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
            settings.midiNoteCount = 1 + (int) (random() % 3);

            switch (random() % 5)
            {
                case 0: sequencer.startPlannedRun (settings); break;
                case 1: sequencer.startSingleTrigger (settings); break;
                case 2: sequencer.startProbeRun (settings); break;
                case 3: sequencer.requestStop(); break;
                default: sequencer.setSampleRate (random() % 2 == 0 ? 44100.0 : 48000.0); break;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (random() % 50));
        }

        done = true;
    });

    std::thread status ([&]
    {
        while (! done.load())
        {
            const auto p = sequencer.getProgress();
            EXPECT_GE (p.sent, 0);
            EXPECT_LE (p.velocity, 127);
        }
    });

    // The instrument's view: which keys sound. A note-on never arrives while one sounds, and every
    // block holds at most the three resets, a note-on and its note-off.
    std::set<int> sounding;
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    int blocks = 0, triggers = 0;

    auto runBlock = [&] (int n)
    {
        midi.clear();
        MidiTriggerBlockResult r;
        sequencer.processMidiBlock (r, n, blocks % 4 != 3, midi);
        EXPECT_LE (r.eventCount, 1);
        triggers += r.eventCount;
        int count = 0;

        for (const auto meta : midi)
        {
            ++count;
            const auto m = meta.getMessage();

            if (m.isController() && m.getControllerNumber() == 123)
                sounding.clear();
            else if (m.isNoteOn())
            {
                EXPECT_TRUE (sounding.empty()) << "block " << blocks;
                sounding.insert (m.getNoteNumber());
            }
            else if (m.isNoteOff())
                sounding.erase (m.getNoteNumber());
        }

        EXPECT_LE (count, 5);
        ++blocks;
    };

    while (! done.load())
        runBlock (64 + (blocks % 3) * 100);

    control.join();
    status.join();

    // After a last stop nothing keeps sounding.
    sequencer.requestStop();
    runBlock (64);
    EXPECT_TRUE (sounding.empty());
    EXPECT_GT (blocks, 10);
    EXPECT_GT (triggers, 0);
}
