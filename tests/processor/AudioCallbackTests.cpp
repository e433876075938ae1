/*
 * Drives the processor's audio callback with synthetic blocks and checks what it leaves behind:
 * meters, monitor output, held notes, level history and capture state. Most tests build a
 * processor, prepare it at a given rate, set up its slots, push constant-valued blocks through run
 * and then read the processor's members directly. Constant input makes each peak and mix result
 * exact arithmetic, and block lengths are chosen against the 5 ms step, which is 220 frames at
 * 44.1 kHz and 240 at 48 kHz. Slot peaks, level history and the monitor ramp carry over from block
 * to block, so the order of blocks within a test matters.
 */
#include "ProcessorTestSupport.h"

#include <cmath>
#include <future>
#include <thread>

using namespace tanvo::test;

namespace
{
/** A block with a constant value per channel (0 for channels not listed). */
juce::AudioBuffer<float> dcBlock (int channels, int frames, std::initializer_list<std::pair<int, float>> values)
{
    // A new AudioBuffer holds undefined samples, so it is cleared before the listed channels are
    // filled. Channel numbers must lie below channels. With an empty list the buffer stays marked
    // as clear.
    juce::AudioBuffer<float> buffer (channels, frames);
    buffer.clear();

    for (const auto& [channel, value] : values)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (channel, i, value);

    return buffer;
}

// Processes the buffer in place with no MIDI. Afterwards its first channels hold the monitor
// output instead of the input, so a test that needs the same input again has to build a new block.
void run (TanvoAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

/** Runs one block while another thread holds the lock, as a render or a reset would. */
void runWhileAnotherThreadHolds (TanvoAudioProcessor& p, std::mutex& lock, juce::AudioBuffer<float>& buffer)
{
    // Two handshakes fix the order: the block starts only once the holder owns the lock, and the
    // holder lets go only after the block has returned. A processBlock that waited for the lock
    // would therefore hang the test instead of passing it. A second thread is needed because a
    // thread may not try to lock a std::mutex it already holds.
    std::promise<void> locked, release;
    std::thread holder ([&]
    {
        const std::lock_guard<std::mutex> busy (lock);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    run (p, buffer);
    release.set_value();
    holder.join();
}

// Needs a positive gain: 0 gives minus infinity and a negative value gives NaN, so callers pass
// the magnitude of a negative sample. For example, 0.5 gives about -6.02 dB.
float dB (float gain) { return 20.0f * std::log10 (gain); }
} // namespace

//============================================================================== derived counts
struct RateCase
{
    double requested;
    double used;
    int preRoll, minCapture, maxCapture, historyStep, previewHold, window, learn, retrigger, monitorSteps;
};

// The expected counts are durations times the rate in use: 50 ms pre-roll (2205 or 2400 frames),
// 30 ms shortest and 5 s longest capture, 180 ms preview hold, 50 ms noise window, 5 s of learning
// and 70 ms retrigger. A requested rate of 0 or below falls back to 44.1 kHz, so the last two rows
// repeat the first.
TEST (AudioCallback, PrepareDerivesCountsRoundingTiesToEven)
{
    // 5 ms at 44.1 kHz is 220.5 frames: ties to even gives 220, not 221.
    const RateCase cases[] = {
        { 44100.0, 44100.0, 2205, 1323, 220500, 220, 7938, 2205, 220500, 3087, 220 },
        { 48000.0, 48000.0, 2400, 1440, 240000, 240, 8640, 2400, 240000, 3360, 240 },
        { 0.0, 44100.0, 2205, 1323, 220500, 220, 7938, 2205, 220500, 3087, 220 },
        { -1.0, 44100.0, 2205, 1323, 220500, 220, 7938, 2205, 220500, 3087, 220 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        TanvoAudioProcessor p;
        prepare (p, c.requested, 512);
        EXPECT_EQ (p.sampleRate, c.used);
        EXPECT_EQ (p.previewSampleRate, c.used);
        EXPECT_EQ (p.preRollFrames, c.preRoll);
        EXPECT_EQ (p.minCaptureFrames, c.minCapture);
        EXPECT_EQ (p.maxCaptureFrames, c.maxCapture);
        EXPECT_EQ (p.levelHistoryStepFrames, c.historyStep);
        EXPECT_EQ (p.previewLevelHoldFrames, c.previewHold);
        EXPECT_EQ (p.previewFadeInFrames, c.historyStep);
        EXPECT_EQ (p.noiseWindowFrames, c.window);
        EXPECT_EQ (p.noiseLearnFrames, c.learn);
        EXPECT_EQ (p.retriggerSamples, c.retrigger);
        // One-pole smoothing with an 18 ms time constant: at 48 kHz that is 864 frames, so the
        // coefficient is exp (-1/864).
        EXPECT_FLOAT_EQ (p.levelSmoothingCoefficient, std::exp (-1.0f / (0.018f * (float) c.used)));
        // The worker clears the capture buffers and hands the engine its own at the first capture.
        ASSERT_TRUE (p.captureWorker.supplySpare (p.captureEngine));
        EXPECT_EQ (p.captureEngine.captureBuffer.getNumChannels(), 20);
        EXPECT_EQ (p.captureEngine.captureBuffer.getNumSamples(), c.maxCapture);
        EXPECT_EQ (p.captureEngine.preRollRing.getNumSamples(), c.preRoll);
        EXPECT_EQ (p.instrumentBuffer.getNumChannels(), 64);
        EXPECT_EQ (p.instrumentBuffer.getNumSamples(), 512);
    }
}

//============================================================================== meters
TEST (AudioCallback, InputMetersFollowTheChannelMap)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        TanvoAudioProcessor p;
        prepare (p, rate, 256);
        // The active device inputs take buffer channels in ascending order, so inputs 0, 3, 4 and
        // 9 read channels 0, 1, 2 and 3. Input 1 is inactive, which is why the signal on buffer
        // channel 1 has to appear under input 3.
        p.buildInputChannelMap (juce::BigInteger().setBit (0).setBit (3).setBit (4).setBit (9));

        auto buffer = dcBlock (8, 256, { { 0, 0.5f }, { 1, -0.25f }, { 3, 0.9f } });
        run (p, buffer);

        EXPECT_NEAR (p.meters.inputPeakDb[0], dB (0.5f), 1.0e-4);  // device input 0 -> buffer channel 0
        EXPECT_NEAR (p.meters.inputPeakDb[3], dB (0.25f), 1.0e-4); // device input 3 -> buffer channel 1, negative
        EXPECT_EQ (p.meters.inputPeakDb[4], -100.0f);              // buffer channel 2 is silent
        EXPECT_NEAR (p.meters.inputPeakDb[9], dB (0.9f), 1.0e-4);  // buffer channel 3
        EXPECT_EQ (p.meters.inputPeakDb[1], -100.0f);              // inactive input

        // A block marked clear reads -100 everywhere.
        juce::AudioBuffer<float> cleared (8, 256);
        cleared.clear();
        run (p, cleared);

        // This block follows a loud one, so -100 on every input also shows that these meters hold
        // no earlier peak, unlike the slot peaks.
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ (p.meters.inputPeakDb[(size_t) i], -100.0f) << i;
    }
}

// Only four device channels exist here. Input 3 is the last one with a channel behind it, and
// every higher input has to read -100 instead of reaching past the buffer.
TEST (AudioCallback, MapEntriesBeyondTheDeviceChannelsReadSilent)
{
    TanvoAudioProcessor p;
    prepare (p, 48000.0, 128, 4, 2);
    auto buffer = dcBlock (4, 128, { { 3, 0.5f } });
    run (p, buffer);
    EXPECT_NEAR (p.meters.inputPeakDb[3], dB (0.5f), 1.0e-4);

    for (int i = 4; i < 32; ++i)
        EXPECT_EQ (p.meters.inputPeakDb[(size_t) i], -100.0f) << i;
}

// Channels that cannot be read are left out and the rest move up. With input 5 unmapped and input
// 6 mapped to channel 1, a stereo slot on input 5 yields the single entry 1 in first place, not a
// gap followed by 1.
TEST (AudioCallback, SlotDeviceChannelsGoThroughTheInputMap)
{
    struct Case
    {
        const char* name;
        int input;
        bool stereo;
        int deviceChannels;
        std::vector<int> expected;
    };

    const Case cases[] = {
        { "mono", 3, false, 8, { 3 } },
        { "stereo", 2, true, 8, { 2, 3 } },
        { "right channel beyond the device", 3, true, 4, { 3 } },
        { "right channel beyond the last input", 31, true, 32, { 31 } },
        { "no input", -1, true, 8, {} },
        { "unmapped left, remapped right", 5, true, 8, { 1 } },
        { "no device channels", 0, false, 0, {} },
    };

    TanvoAudioProcessor p;
    // An entry of -1 means that the device input has no buffer channel.
    p.inputChannelMap[5] = -1;
    p.inputChannelMap[6] = 1;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        p.slots[2].input = c.input;
        p.slots[2].stereo = c.stereo;
        // The -7 is no valid channel, so an entry that is counted but not written fails the
        // comparison. Only the first count entries are compared.
        std::array<int, 2> devices { -7, -7 };
        const auto count = p.slotDeviceChannels (2, c.deviceChannels, devices);
        ASSERT_EQ (count, (int) c.expected.size());

        for (size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_EQ (devices[k], c.expected[k]);
    }
}

// Peaks are magnitudes, so -0.25 on input 1 counts as 0.25. Channel 7 belongs to no slot yet sets
// the overall peak, while slot 2 stays at 0 despite the 0.3 on its input, because it is disabled.
TEST (AudioCallback, SlotAndOverallPeaksAreRaisedAndKept)
{
    TanvoAudioProcessor p;
    prepare (p, 48000.0, 256);
    setSlotInputs (p, { { 1, false }, { 2, true }, { 4, false } });
    p.slots[2].enabled = false;

    auto buffer = dcBlock (8, 256, { { 1, -0.25f }, { 2, 0.1f }, { 3, 0.6f }, { 4, 0.3f }, { 7, 0.9f } });
    run (p, buffer);

    EXPECT_FLOAT_EQ (p.meters.slotInputPeaks[0].load(), 0.25f);
    EXPECT_FLOAT_EQ (p.meters.slotInputPeaks[1].load(), 0.6f); // the louder side of the stereo pair
    EXPECT_FLOAT_EQ (p.meters.slotInputPeaks[2].load(), 0.0f); // disabled
    EXPECT_FLOAT_EQ (p.meters.overallPeak.load(), 0.9f);       // every device input counts

    for (int s = 0; s < 3; ++s)
        EXPECT_FLOAT_EQ (p.meters.slotCapturePeaks[(size_t) s].load(), p.meters.slotInputPeaks[(size_t) s].load()) << "slot " << s;

    // A quieter block does not lower the maxima; the snapshot reads the slot peak without resetting it.
    auto quiet = dcBlock (8, 256, { { 1, 0.01f } });
    // Input 1 now peaks at only 0.01, so the 0.25 read below can only come from the first block.
    run (p, quiet);
    EXPECT_FLOAT_EQ (p.meters.slotInputPeaks[0].load(), 0.25f);
    EXPECT_NEAR (p.getSlotInfo (0).peakDb, dB (0.25f), 1.0e-4);
    EXPECT_FLOAT_EQ (p.meters.slotInputPeaks[0].load(), 0.25f);
    EXPECT_FLOAT_EQ (p.meters.overallPeak.load(), 0.9f);
}

//============================================================================== monitor mix
struct MonitorSlot
{
    int input;
    // The cases fill these fields by position, so a field inserted or moved here would silently
    // change what their bare true and false values mean.
    bool stereo = false, solo = false, muted = false, inverted = false, enabled = true;
    float gainDb = 0.0f;
};

// With numOut at 1 there is no second output to compare, so right is ignored.
struct MonitorCase
{
    const char* name;
    int numOut;
    std::vector<MonitorSlot> slots;
    float left, right;
};

// Each expected value follows from the channel levels. One output takes half the sum of both
// sides: (0.3 + 0.4) x 0.5 = 0.35, and a mono slot stays at 0.3. Inverted polarity gives -0.3 +
// 0.5 = 0.2, and -6.0206 dB halves 0.3 to 0.15. A stereo slot whose right side is beyond the
// device drops out of the mix entirely, although slotDeviceChannels still reports its left
// channel.
TEST (AudioCallback, MonitorMixRoutesSlots)
{
    // Channel k of the input holds 0.1 x (k + 1).
    const MonitorCase cases[] = {
        { "mono slot sounds in both outputs", 2, { { 2 } }, 0.3f, 0.3f },
        { "stereo slot", 2, { { 2, true } }, 0.3f, 0.4f },
        { "one output is the mono sum x 0.5", 1, { { 2, true } }, 0.35f, 0.0f },
        { "one output, mono slot", 1, { { 2 } }, 0.3f, 0.0f },
        { "two slots add", 2, { { 2 }, { 4 } }, 0.8f, 0.8f },
        { "solo", 2, { { 2, false, true }, { 4 } }, 0.3f, 0.3f },
        { "soloed but muted silences all", 2, { { 2, false, true, true }, { 4 } }, 0.0f, 0.0f },
        { "mute", 2, { { 2, false, false, true }, { 4 } }, 0.5f, 0.5f },
        { "polarity", 2, { { 2, false, false, false, true }, { 4 } }, 0.2f, 0.2f },
        { "output gain", 2, { { 2, false, false, false, false, true, -6.0206f } }, 0.15f, 0.15f },
        { "disabled slot", 2, { { 2, false, false, false, false, false } }, 0.0f, 0.0f },
        { "input beyond the device", 2, { { 9 }, { 4 } }, 0.5f, 0.5f },
        { "stereo slot with its right side beyond the device", 2, { { 7, true }, { 4 } }, 0.5f, 0.5f },
    };

    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " @ " + std::to_string ((int) rate));
            TanvoAudioProcessor p;
            prepare (p, rate, 512, 8, c.numOut);
            ASSERT_EQ (p.getTotalNumOutputChannels(), c.numOut);

            // Takes the input away from every slot first, so that only the slots listed in the
            // case can add to the mix.
            for (auto& slot : p.slots)
                slot.input = -1;

            for (size_t s = 0; s < c.slots.size(); ++s)
            {
                const auto& m = c.slots[s];
                auto& slot = p.slots[s];
                slot.input = m.input;
                slot.stereo = m.stereo;
                slot.solo = m.solo;
                slot.muted = m.muted;
                slot.polarityInverted = m.inverted;
                slot.enabled = m.enabled;
                p.setSlotOutputGainDb ((int) s, m.gainDb);
            }

            p.setLiveMonitorEnabled (true);

            // The first block ramps the monitor up; the second is at full gain.
            for (int pass = 0; pass < 2; ++pass)
            {
                // Built anew for each pass, because the first pass has overwritten the input
                // channels with its output.
                auto buffer = dcBlock (8, 512, { { 0, 0.1f }, { 1, 0.2f }, { 2, 0.3f }, { 3, 0.4f },
                                                 { 4, 0.5f }, { 5, 0.6f }, { 6, 0.7f }, { 7, 0.8f } });
                run (p, buffer);

                if (pass == 1)
                {
                    // The start, middle and end must agree, which shows that the gain is steady
                    // over the whole block and no ramp is still running.
                    for (const int i : { 0, 255, 511 })
                    {
                        EXPECT_NEAR (buffer.getSample (0, i), c.left, 1.0e-5) << i;

                        if (c.numOut >= 2)
                        {
                            EXPECT_NEAR (buffer.getSample (1, i), c.right, 1.0e-5) << i;
                        }
                    }
                }
            }
        }
    }
}

TEST (AudioCallback, MonitorRampsOverFiveMillisecondsAndCutsAtOnce)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        // Rounding down matches the processor's ties-to-even count here because 220.5 lies next to
        // the even 220.
        const auto steps = (int) std::floor (0.005 * rate); // 220 or 240
        TanvoAudioProcessor p;
        prepare (p, rate, 512);
        setSlotInputs (p, { { 0, false } });

        auto block = [] { return dcBlock (8, 512, { { 0, 0.5f } }); };

        // Off at start: silence.
        auto off = block();
        run (p, off);
        EXPECT_EQ (off.getMagnitude (0, 0, 512), 0.0f);
        EXPECT_EQ (off.getMagnitude (1, 0, 512), 0.0f);

        p.setLiveMonitorEnabled (true);
        auto up = block();
        run (p, up);
        // The ramp moves before the first frame is written, so frame i carries (i + 1) / steps of
        // the level. At 48 kHz frame 0 has 1/240, frame 119 has 120/240 and so 0.25, and frame 239
        // is the first at the full 0.5.
        EXPECT_NEAR (up.getSample (0, 0), 0.5f / (float) steps, 1.0e-6);
        EXPECT_NEAR (up.getSample (0, steps / 2 - 1), 0.25f, 1.0e-5);
        EXPECT_NEAR (up.getSample (0, steps - 2), 0.5f * (float) (steps - 1) / (float) steps, 1.0e-5);
        EXPECT_NEAR (up.getSample (0, steps - 1), 0.5f, 1.0e-6);
        EXPECT_NEAR (up.getSample (1, 511), 0.5f, 1.0e-6);

        p.setLiveMonitorEnabled (false);
        auto down = block();
        run (p, down);
        // The way down mirrors this: frame i carries (steps - 1 - i) / steps, so frame 0 is
        // already one step below full and frame steps - 1 reaches 0. From frame steps on the
        // output must be exactly 0.
        EXPECT_NEAR (down.getSample (0, 0), 0.5f * (float) (steps - 1) / (float) steps, 1.0e-5);
        EXPECT_GT (down.getSample (0, steps - 2), 0.0f);
        EXPECT_NEAR (down.getSample (0, steps - 1), 0.0f, 1.0e-6);
        EXPECT_EQ (down.getMagnitude (0, steps, 512 - steps), 0.0f);

        // Muting the output, or leaving the live source, cuts at once.
        p.setLiveMonitorEnabled (true);
        auto again = block();
        run (p, again);
        // The previous block ended at full gain, so an entirely silent block proves a cut; a ramp
        // would leave sound in its first 5 ms.
        p.setOutputMuted (true);
        auto muted = block();
        run (p, muted);
        EXPECT_EQ (muted.getMagnitude (0, 0, 512), 0.0f);
        EXPECT_EQ (muted.getMagnitude (1, 0, 512), 0.0f);

        p.setOutputMuted (false);
        auto back = block();
        run (p, back);
        EXPECT_NEAR (back.getSample (0, 0), 0.5f / (float) steps, 1.0e-6); // ramps up again from 0
        auto full = block();
        run (p, full);
        // Mode 0 is the live source the monitor belongs to. The change has to succeed, or the
        // silence checked below would say nothing about leaving it.
        ASSERT_TRUE (p.setSourceMode (1));
        auto imported = block();
        run (p, imported);
        EXPECT_EQ (imported.getMagnitude (0, 0, 512), 0.0f);
    }
}

//============================================================================== held notes
struct NoteCase
{
    const char* name;
    std::vector<std::vector<juce::uint8>> events;
    std::vector<int> held;
};

// Held notes are not kept apart by MIDI channel: a velocity 0 note on channel 2 releases a note
// started on channel 1, and controller 123 on channel 4 clears notes from channel 1. Controllers
// 120 and 123 clear everything, while others, even the sustain pedal (64), leave the notes as they
// are.
TEST (AudioCallback, HeldNotesFollowTheMidiInput)
{
    const NoteCase cases[] = {
        { "note on", { { 0x90, 60, 100 } }, { 60 } },
        { "note on on channel 10", { { 0x99, 38, 1 } }, { 38 } },
        { "velocity 0 releases", { { 0x90, 60, 100 }, { 0x91, 60, 0 } }, {} },
        { "note off releases", { { 0x90, 60, 100 }, { 0x90, 64, 90 }, { 0x80, 60, 64 } }, { 64 } },
        { "all notes off", { { 0x90, 60, 100 }, { 0x90, 64, 90 }, { 0xB3, 123, 0 } }, {} },
        { "all sound off", { { 0x90, 60, 100 }, { 0xB0, 120, 0 } }, {} },
        { "other controllers keep notes", { { 0x90, 60, 100 }, { 0xB0, 7, 0 }, { 0xB0, 64, 127 } }, { 60 } },
        { "note numbers of 128 and above change nothing", { { 0x90, 200, 100 } }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TanvoAudioProcessor p;
        prepare (p, 48000.0, 64);
        juce::MidiBuffer midi;
        int offset = 0;

        // Each event gets its own frame, which keeps the listed order, so a release is handled
        // after the note on it ends.
        for (const auto& bytes : c.events)
            midi.addEvent (bytes.data(), (int) bytes.size(), offset++);

        juce::AudioBuffer<float> buffer (8, 64);
        buffer.clear();
        p.processBlock (buffer, midi);

        // Checks all 128 notes, so a note held by mistake fails as well as a missing one.
        for (int note = 0; note < 128; ++note)
        {
            const auto expected = std::find (c.held.begin(), c.held.end(), note) != c.held.end();
            EXPECT_EQ (p.isHeldNote (note), expected) << note;
        }
    }
}

//============================================================================== level history
TEST (AudioCallback, LevelHistoryStepsAreFiveMilliseconds)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        // Written out instead of read from the processor, so a wrong step length there cannot hide
        // itself.
        const auto step = rate == 44100.0 ? 220 : 240;
        TanvoAudioProcessor p;
        prepare (p, rate, 1024);
        setSlotInputs (p, { { 0, false } });

        auto frames = [&] (int n, float value)
        {
            auto buffer = dcBlock (8, n, { { 0, value } });
            run (p, buffer);
        };

        // One frame short of a step: the history is active but has no point yet.
        frames (step - 1, 0.2f);
        EXPECT_EQ (p.getLevelHistory().count, 0);
        EXPECT_TRUE (p.getLevelHistory().active);
        // This single frame completes the step begun in the previous block, so a step spans block
        // borders and its point is the larger of 0.2 and 0.3.
        frames (1, 0.3f);
        auto history = p.getLevelHistory();
        EXPECT_EQ (history.count, 1);
        EXPECT_EQ (history.lastIndex, 0);
        EXPECT_FLOAT_EQ (history.points[0], 0.3f); // the peak of the step

        // 192 points of whole steps (960 ms at 48 kHz, 957.8 ms at 44.1 kHz); the ring then wraps.
        const auto total = 192 * step;

        // Runs 192 times, which makes 193 points with the first one. The last overwrites index 0,
        // so the count stays at 192, lastIndex returns to 0 and the 0.3 there becomes 0.5.
        for (int done = step; done < total + step; done += step)
            frames (step, 0.5f);

        history = p.getLevelHistory();
        EXPECT_EQ (history.count, 192);
        EXPECT_EQ (history.lastIndex, 0);
        EXPECT_FLOAT_EQ (history.points[0], 0.5f);
        EXPECT_EQ (history.slot, 0);
        EXPECT_FALSE (history.showsPreview);
    }
}

// A block of 480 frames at 48 kHz holds two steps, hence two points. The fallback looks at all
// device channels, not just those of slots, and takes magnitudes, so -0.7 on channel 5 shows as
// 0.7. The history still names the selected slot even when its points come from elsewhere.
TEST (AudioCallback, SilentSelectedSlotShowsTheLoudestInput)
{
    struct Case
    {
        const char* name;
        int selected;
        float expected;
    };

    // Slot 0 on input 0 (silent), slot 1 on input 1 (0.2); channel 5 holds 0.7.
    const Case cases[] = {
        { "silent slot falls back to the loudest input", 0, 0.7f },
        { "slot with signal shows itself", 1, 0.2f },
        { "slot without input falls back", 4, 0.7f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TanvoAudioProcessor p;
        prepare (p, 48000.0, 480);
        setSlotInputs (p, { { 0, false }, { 1, false } });
        p.setSelectedSlot (c.selected);
        auto buffer = dcBlock (8, 480, { { 1, 0.2f }, { 5, -0.7f } });
        run (p, buffer);
        const auto history = p.getLevelHistory();
        ASSERT_EQ (history.count, 2);
        EXPECT_FLOAT_EQ (history.points[0], c.expected);
        EXPECT_FLOAT_EQ (history.points[1], c.expected);
        EXPECT_EQ (history.slot, c.selected);
    }
}

//============================================================================== instrument blocks
TEST (AudioCallback, InstrumentBlocksThatCannotRenderLeaveMetersAlone)
{
    // JUCE hands this type to the next processor constructed on this thread, so it must be set
    // before p exists. It is set back straight after, so that processors built by later tests are
    // not taken for standalone ones.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    TanvoAudioProcessor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    prepare (p, 48000.0, 480);
    ASSERT_TRUE (p.setSourceMode (2));

    auto loud = [] { return dcBlock (8, 480, { { 0, 0.8f } }); };

    // An instrument job owns the instrument: no slot meters, no history.
    p.offlineJobActive = true;
    auto a = loud();
    run (p, a);
    EXPECT_EQ (p.meters.overallPeak.load(), 0.0f);
    EXPECT_EQ (p.meters.slotInputPeaks[0].load(), 0.0f);
    EXPECT_EQ (p.getLevelHistory().count, 0);
    EXPECT_NEAR (p.meters.inputPeakDb[0], 20.0f * std::log10 (0.8f), 1.0e-4); // device inputs are still metered
    p.offlineJobActive = false;

    // The render lock is busy (held by another thread, as an offline render would): the same.
    {
        auto b = loud();
        // The callback must give up on the busy lock instead of waiting, since the holder lets go
        // only after the block returns.
        runWhileAnotherThreadHolds (p, p.instrumentRenderLock, b);
    }
    EXPECT_EQ (p.meters.overallPeak.load(), 0.0f);
    EXPECT_EQ (p.getLevelHistory().count, 0);

    // Not prepared for the instrument: the block is processed as a live block.
    p.audioPrepared = false;
    auto c = loud();
    run (p, c);
    EXPECT_FLOAT_EQ (p.meters.overallPeak.load(), 0.8f);
    EXPECT_FLOAT_EQ (p.meters.slotInputPeaks[0].load(), 0.8f);
    // Two steps of 240 frames from this block alone, which also confirms that the two blocks
    // before it added nothing to the history.
    EXPECT_EQ (p.getLevelHistory().count, 2);
}

// The slot is made ready to capture first, with floors learned and capture armed. Otherwise the
// missing hit during the reset would prove nothing, as no block could have started one.
TEST (AudioCallback, BlockDuringAnEngineResetLeavesCaptureWorkAlone)
{
    TanvoAudioProcessor p;
    prepare (p, 48000.0, 480);
    setSlotInputs (p, { { 0, false } });
    learnAllFloors (p);
    p.setMatrixSize (2, 2);
    p.setCaptureArmed (true);
    ASSERT_TRUE (p.isCaptureArmed());

    auto quiet = dcBlock (8, 480, {});
    run (p, quiet);
    // Taken after a normal block, so the comparison below shows whether the blocked one added any
    // points.
    const auto historyCount = p.getLevelHistory().count;

    // Another thread resets the capture engine: the block neither waits nor touches the engine.
    {
        auto hit = dcBlock (8, 480, { { 0, 0.8f } });
        runWhileAnotherThreadHolds (p, p.captureEngineLock, hit);
    }

    EXPECT_FALSE (p.isHitInProgress());
    EXPECT_EQ (p.meters.overallPeak.load(), 0.0f);
    EXPECT_EQ (p.meters.slotInputPeaks[0].load(), 0.0f);
    EXPECT_EQ (p.getLevelHistory().count, historyCount);
    EXPECT_NEAR (p.meters.inputPeakDb[0], dB (0.8f), 1.0e-4) << "device inputs are still metered";

    // Once the reset is done the next block captures again.
    auto hit = dcBlock (8, 480, { { 0, 0.8f } });
    // The same 0.8 block as before now starts a hit, so it was the held lock and not the level or
    // the setup that kept the earlier one from doing so.
    run (p, hit);
    EXPECT_TRUE (p.isHitInProgress());
}
