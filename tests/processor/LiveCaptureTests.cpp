#include <gtest/gtest.h>

#include "CaptureTestSupport.h"
#include "project/ProjectSessionSupport.h"
#include "support/AllocationCounter.h"
#include "support/DropoutCountingDevice.h"

#include <limits>

using tanvo::test::addBurst;
using tanvo::test::CaptureRig;

namespace
{
/** Source orders of the cells in recording order, -1 for an empty cell. */
std::vector<int> recordingOrderTakes (TanvoAudioProcessor& p)
{
    std::vector<int> takes;
    const std::lock_guard<std::mutex> guard (p.libraryLock);

    for (int position = 0; position < p.columns.load() * p.rows.load(); ++position)
    {
        const auto index = p.cellTable[tanvo::cellIndex (position / p.rows.load(), position % p.rows.load())];
        takes.push_back (index >= 0 ? p.samples[(size_t) index].sourceOrder : -1);
    }

    return takes;
}

juce::AudioBuffer<float> performance (int channels, double rate, const std::vector<float>& levels, double spacingSeconds = 0.6)
{
    juce::AudioBuffer<float> signal (channels, (int) (rate * (0.3 + spacingSeconds * (double) levels.size() + 0.5)));
    signal.clear();

    for (size_t h = 0; h < levels.size(); ++h)
    {
        const auto onset = (int) (rate * (0.3 + spacingSeconds * (double) h));

        for (int ch = 0; ch < channels; ++ch)
            addBurst (signal, ch, onset + ch * 7, levels[h] * (ch == 0 ? 1.0f : 0.5f), rate, 0.03, (unsigned) (h * 10 + (size_t) ch + 1));
    }

    return signal;
}
} // namespace

TEST (LiveCapture, HitsLandInRecordingOrderAtEveryBlockSize)
{
    struct Case { double rate; int slots; bool stereo; int block; };
    const Case cases[] = { { 48000.0, 2, false, 64 }, { 44100.0, 3, false, 256 }, { 48000.0, 2, true, 1000 },
                           { 48000.0, 10, false, 512 }, { 44100.0, 5, true, 37 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + std::to_string (c.rate) + " slots " + std::to_string (c.slots) + " block " + std::to_string (c.block));
        const auto inputs = c.slots * (c.stereo ? 2 : 1);
        CaptureRig rig (c.rate, inputs, c.block);
        rig.useSlots (c.slots, c.stereo);
        rig.processor.setMatrixSize (3, 2);
        rig.processor.setCaptureArmed (true);
        ASSERT_TRUE (rig.processor.isCaptureArmed());

        const std::vector<float> levels { 0.9f, 0.1f, 0.5f, 0.3f, 0.7f };
        rig.play (performance (inputs, c.rate, levels), c.block);

        EXPECT_EQ ((int) rig.processor.samples.size(), 5);
        EXPECT_TRUE (rig.processor.isReviewingTakes());
        EXPECT_EQ (recordingOrderTakes (rig.processor), (std::vector<int> { 0, 1, 2, 3, 4, -1 }));

        const std::lock_guard<std::mutex> guard (rig.processor.libraryLock);

        for (const auto& sample : rig.processor.samples)
        {
            for (int s = 0; s < c.slots; ++s)
                EXPECT_EQ (sample.slotChannelCounts[(size_t) s], c.stereo ? 2 : 1);

            EXPECT_EQ (sample.slotNames[1], "SLOT2");
            EXPECT_DOUBLE_EQ (sample.sampleRate, c.rate);
        }
    }
}

TEST (LiveCapture, TriggerAndRearmThresholdsAreExact)
{
    const double rate = 48000.0;
    CaptureRig rig (rate, 1, 128);
    rig.useSlots (1);
    rig.processor.setMatrixSize (4, 4);

    // Input already ringing when armed: no trigger until it has been below 0.012.
    juce::AudioBuffer<float> signal (1, (int) (rate * 3.0));
    signal.clear();
    auto* x = signal.getWritePointer (0);

    for (int i = 0; i < signal.getNumSamples(); ++i)
        x[i] = (i % 2 == 0 ? 0.05f : -0.05f);

    rig.processor.setCaptureArmed (true);
    rig.play (signal);
    EXPECT_TRUE (rig.processor.samples.empty()) << "a ringing input must not trigger";

    // Held exactly at 0.012 (not below): still no re-arm, so 0.5 does not trigger.
    signal.clear();
    x = signal.getWritePointer (0); // a cleared buffer is marked silent until written through a fresh pointer

    for (int i = 0; i < signal.getNumSamples(); ++i)
        x[i] = i < (int) (rate * 0.2) ? 0.012f : (i % 2 == 0 ? 0.5f : -0.5f);

    rig.play (signal);
    EXPECT_TRUE (rig.processor.samples.empty()) << "0.012 does not re-arm";

    // Below 0.012 once, then exactly 0.02: triggers on that frame.
    signal.clear();
    x = signal.getWritePointer (0);
    x[(int) (rate * 0.1)] = 0.02f;

    for (int i = (int) (rate * 0.1) + 1; i < (int) (rate * 0.2); ++i)
        x[i] = 0.0199f * std::exp (-(float) (i - rate * 0.1) / 500.0f) * (i % 2 == 0 ? 1.0f : -1.0f);

    rig.play (signal);
    ASSERT_EQ ((int) rig.processor.samples.size(), 1);

    const auto& sample = rig.processor.samples.front();
    const auto preRoll = (int) std::nearbyint (0.05 * rate);
    EXPECT_EQ (sample.liveSourceStartSearchSample, preRoll) << "the trigger frame follows the 50 ms pre-roll";
    EXPECT_FLOAT_EQ (sample.rawCapture.getSample (0, preRoll), 0.02f);
}

TEST (LiveCapture, EndPostRollManualTailAndMaximumLength)
{
    const double rate = 48000.0;

    // A short burst into digital silence: the capture ends once the smoothed level has been
    // below the threshold for 50 ms, plus the post-roll (max of pad and fade-outs).
    {
        CaptureRig rig (rate, 1, 256);
        rig.useSlots (1);
        rig.processor.requestedSettings.autoEndPadMs = 0;

        for (auto& tail : rig.processor.requestedSettings.slots)
            tail.fadeMs = 10;

        juce::AudioBuffer<float> signal (1, (int) (rate * 2));
        signal.clear();
        const auto burst = (int) (rate * 0.02);

        for (int i = 0; i < burst; ++i)
            signal.setSample (0, (int) (rate * 0.2) + i, 0.5f);
        rig.processor.setCaptureArmed (true);
        rig.play (signal);
        ASSERT_EQ ((int) rig.processor.samples.size(), 1);

        const auto frames = rig.processor.samples.front().rawCapture.getNumSamples();
        const auto preRoll = (int) std::nearbyint (0.05 * rate);
        const auto quiet = (int) std::nearbyint (0.05 * rate);
        const auto postRoll = (int) std::nearbyint (0.01 * rate);
        // The smoothed ratio (an 18 ms one-pole on the squares, so 36 ms on the level) rises
        // towards 5000 during the burst and then needs ln(reached / 2) x 36 ms to fall below 6 dB.
        const auto a = std::exp (-1.0 / (0.018 * rate));
        const auto reached = 5000.0 * std::sqrt (1.0 - std::pow (a, burst));
        const auto decay = (int) (std::log (reached / std::pow (10.0, 0.3)) * 0.036 * rate);
        EXPECT_NEAR (frames, preRoll + burst + decay + quiet + postRoll, (int) (0.005 * rate));
    }

    // A manual tail end of 2000 ms holds the capture open 2 s after the trigger frame.
    {
        CaptureRig rig (rate, 1, 256);
        rig.useSlots (1);
        rig.processor.requestedSettings.slots[0].manual = true;
        rig.processor.requestedSettings.slots[0].endMs = 2000;

        juce::AudioBuffer<float> signal (1, (int) (rate * 3));
        signal.clear();
        addBurst (signal, 0, (int) (rate * 0.2), 0.5f, rate);
        rig.processor.setCaptureArmed (true);
        rig.play (signal);
        ASSERT_EQ ((int) rig.processor.samples.size(), 1);
        EXPECT_EQ (rig.processor.samples.front().rawCapture.getNumSamples(), (int) std::nearbyint (0.05 * rate) + 2 * (int) rate);
    }

    // A level that never dies away ends the capture at 5 s.
    {
        CaptureRig rig (rate, 1, 512);
        rig.useSlots (1);
        juce::AudioBuffer<float> signal (1, (int) (rate * 6));
        auto* x = signal.getWritePointer (0);

        for (int i = 0; i < signal.getNumSamples(); ++i)
            x[i] = i < (int) (rate * 0.1) ? 0.0f : 0.3f * std::sin ((float) i * 0.05f);

        rig.processor.setCaptureArmed (true);
        rig.play (signal);
        ASSERT_GE ((int) rig.processor.samples.size(), 1);
        EXPECT_EQ (rig.processor.samples.front().rawCapture.getNumSamples(), (int) std::nearbyint (5 * rate));
    }
}

TEST (LiveCapture, PauseStopAndFullMatrix)
{
    const double rate = 44100.0;

    // A pause asked for during a hit takes effect after it: the hit is stored, then disarmed.
    {
        CaptureRig rig (rate, 1, 256);
        rig.useSlots (1);
        juce::AudioBuffer<float> signal (1, (int) (rate * 0.35));
        signal.clear();
        addBurst (signal, 0, (int) (rate * 0.1), 0.6f, rate);
        rig.processor.setCaptureArmed (true);
        rig.play (signal);
        ASSERT_TRUE (rig.processor.isHitInProgress());
        rig.processor.requestPauseAfterCurrentHit();

        juce::AudioBuffer<float> more (1, (int) (rate * 2));
        more.clear();
        addBurst (more, 0, (int) (rate * 1.2), 0.6f, rate);
        rig.play (more);
        EXPECT_EQ ((int) rig.processor.samples.size(), 1);
        EXPECT_FALSE (rig.processor.isCaptureArmed());
    }

    // A stop request during a hit: stored, disarmed by the caller's pause, then marked stopped.
    {
        CaptureRig rig (rate, 1, 256);
        rig.useSlots (1);
        juce::AudioBuffer<float> signal (1, (int) (rate * 0.35));
        signal.clear();
        addBurst (signal, 0, (int) (rate * 0.1), 0.6f, rate);
        rig.processor.setCaptureArmed (true);
        rig.play (signal);
        rig.processor.requestStopAfterCurrentHit();
        EXPECT_TRUE (rig.processor.stopRequested.load()) << "the stop waits for the running hit";
        rig.playSilence (1.5);
        EXPECT_EQ ((int) rig.processor.samples.size(), 1);
        EXPECT_FALSE (rig.processor.isCaptureArmed());
        EXPECT_TRUE (rig.processor.stopped.load());
    }

    // A full matrix stops triggering.
    {
        CaptureRig rig (rate, 1, 256);
        rig.useSlots (1);
        rig.processor.setMatrixSize (1, 2);
        rig.processor.setCaptureArmed (true);
        rig.play (performance (1, rate, { 0.5f, 0.6f, 0.7f }));
        EXPECT_EQ ((int) rig.processor.samples.size(), 2);
        EXPECT_FALSE (rig.processor.isCaptureArmed());
        EXPECT_TRUE (rig.processor.matrixFull.load());
    }
}

TEST (LiveCapture, QuietSlicesAreDroppedOnLiveInputOnly)
{
    CaptureRig rig (48000.0, 1, 256);
    rig.useSlots (1);
    rig.processor.requestedSettings.startOffsetMs = 0;
    rig.processor.setCaptureArmed (true);
    rig.processor.beginCapture (-1, nullptr);

    juce::AudioBuffer<float> quiet (1, 9600);
    quiet.clear();
    addBurst (quiet, 0, 2400, 0.005f, 48000.0);

    rig.processor.commitCapturedHit (quiet, quiet.getNumSamples(), 2400);
    EXPECT_TRUE (rig.processor.samples.empty());

    rig.processor.recordingMode = 3;
    rig.processor.capturePosition = 0;
    rig.processor.commitCapturedHit (quiet, quiet.getNumSamples(), 2400);
    EXPECT_EQ ((int) rig.processor.samples.size(), 1) << "a realtime instrument run keeps quiet hits";
}

TEST (LiveCapture, ArmedHistoryFollowsTheSelectedSlotOrTheLead)
{
    const double rate = 48000.0;
    CaptureRig rig (rate, 2, 128);
    rig.useSlots (2);

    // Steady levels that never trigger (the lead never falls below 0.012 to re-arm).
    juce::AudioBuffer<float> signal (2, (int) (rate * 0.1));

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        signal.setSample (0, i, (i % 2) ? 0.015f : -0.015f);
        signal.setSample (1, i, (i % 2) ? 0.005f : -0.005f);
    }

    rig.processor.setCaptureArmed (true);
    ASSERT_TRUE (rig.processor.captureArmed.load());

    struct Case { int selected; int shownSlot; float level; };
    const Case cases[] = { { 1, 1, 0.005f }, { 5, 0, 0.015f }, { 0, 0, 0.015f } };

    for (const auto& c : cases)
    {
        rig.processor.setSelectedSlot (c.selected);
        rig.play (signal);
        const auto history = rig.processor.getLevelHistory();
        ASSERT_GE (history.lastIndex, 0);
        EXPECT_EQ (history.slot, c.shownSlot) << "selected slot " << c.selected;
        EXPECT_FLOAT_EQ (history.points[(size_t) history.lastIndex], c.level) << "selected slot " << c.selected;
    }

    EXPECT_TRUE (rig.processor.samples.empty());
}

namespace
{
/** A quiet input that differs at every frame (far below the re-arm level), so that any frame of
    a capture can be traced back to where it came from. */
juce::AudioBuffer<float> murmur (int frames)
{
    juce::AudioBuffer<float> signal (1, frames);

    for (int i = 0; i < frames; ++i)
        signal.setSample (0, i, 0.001f * std::sin (0.37f * (float) i) + 0.0005f * std::sin (0.011f * (float) i));

    return signal;
}

/** Plays the part of the signal from start to end in blocks of the rig's size, stopping after the
    block in which the library reached the given size; returns where it stopped. */
int playUntilStored (CaptureRig& rig, const juce::AudioBuffer<float>& signal, int start, size_t samples)
{
    while (start < signal.getNumSamples() && rig.processor.samples.size() < samples)
    {
        const auto n = juce::jmin (rig.blockSize, signal.getNumSamples() - start);
        juce::AudioBuffer<float> block (1, n);
        block.copyFrom (0, 0, signal, 0, start, n);
        rig.play (block);
        start += n;
    }

    return start;
}
} // namespace

TEST (LiveCapture, PreRollOfAQuickSecondHitIsTheAudioBeforeItsTrigger)
{
    const double rate = 48000.0;
    CaptureRig rig (rate, 1, 64);
    rig.useSlots (1);
    // A floor above the murmur, so that each take ends when its burst has died away.
    rig.processor.setNoiseFloor (0, { -50.0f, true });
    rig.processor.setCaptureArmed (true);

    auto signal = murmur ((int) (rate * 3.0));
    const auto firstOnset = (int) (rate * 0.3);
    addBurst (signal, 0, firstOnset, 0.5f, rate, 0.02);

    auto position = playUntilStored (rig, signal, 0, 1);
    ASSERT_EQ (rig.processor.samples.size(), 1u);

    // The first take ends this many frames after its trigger frame: its capture holds the pre-roll,
    // the trigger frame and everything up to its end.
    const auto preRoll = rig.processor.preRollFrames;
    const auto& first = rig.processor.samples.front();
    ASSERT_EQ (first.liveSourceStartSearchSample, preRoll);
    const auto firstEnd = firstOnset - preRoll + first.rawCapture.getNumSamples();
    ASSERT_LE (firstEnd, position);

    // The second hit comes 20 ms after the first take ended: after the 10 ms re-arm wait, but
    // before 50 ms of new audio could have filled the pre-roll.
    const auto secondOnset = firstEnd + (int) (rate * 0.02);
    ASSERT_GT (secondOnset, position);
    addBurst (signal, 0, secondOnset, 0.5f, rate, 0.02, 7);
    playUntilStored (rig, signal, position, 2);
    ASSERT_EQ (rig.processor.samples.size(), 2u);

    const auto& second = rig.processor.samples[1];
    ASSERT_EQ (second.liveSourceStartSearchSample, preRoll);

    for (int j = 0; j <= preRoll; ++j)
        ASSERT_EQ (second.rawCapture.getSample (0, j), signal.getSample (0, secondOnset - preRoll + j)) << "frame " << j;
}

TEST (LiveCapture, RingingTailThatCrossesZeroDoesNotStartATake)
{
    const double rate = 48000.0;
    CaptureRig rig (rate, 1, 256);
    rig.useSlots (1);
    // A loud floor ends the take while the drum still rings at 0.03 (about -30 dB).
    rig.processor.setNoiseFloor (0, { -30.0f, true });
    rig.processor.setMatrixSize (4, 4);
    rig.processor.setCaptureArmed (true);

    juce::AudioBuffer<float> signal (1, (int) (rate * 4.0));
    signal.clear();
    const auto hit = (int) (rate * 0.3);
    addBurst (signal, 0, hit, 0.8f, rate, 0.01);

    // A 60 Hz ring for 1.5 s: every zero crossing keeps the lead below 0.012 for about 2 ms only.
    for (int i = hit; i < hit + (int) (rate * 1.5); ++i)
        signal.addSample (0, i, 0.03f * std::sin (juce::MathConstants<float>::twoPi * 60.0f * (float) (i - hit) / (float) rate));

    const auto nextHit = (int) (rate * 3.0);
    addBurst (signal, 0, nextHit, 0.5f, rate, 0.01, 3);
    rig.play (signal);

    ASSERT_EQ (rig.processor.samples.size(), 2u) << "only the two real hits are takes";
    const auto preRoll = rig.processor.preRollFrames;
    EXPECT_FLOAT_EQ (rig.processor.samples[0].rawCapture.getSample (0, preRoll), 0.8f);
    EXPECT_FLOAT_EQ (rig.processor.samples[1].rawCapture.getSample (0, preRoll), 0.5f);
}

TEST (LiveCapture, HitRightAfterALearnEndingInTheBlockIsCaptured)
{
    const double rate = 48000.0;
    CaptureRig rig (rate, 2, 1000);
    rig.useSlots (1);
    rig.processor.setCaptureArmed (true);
    ASSERT_TRUE (rig.processor.isCaptureArmed());

    // A second microphone joins while armed: no hit may start until its floor is learned.
    rig.processor.slots[1].input = 1;
    rig.processor.setNoiseFloor (1, { -80.0f, false });
    rig.processor.requestNoiseFloorLearn (1);

    // The 5 s measurement ends at frame 1000 of the 4096-frame block that follows.
    const auto learnFrames = rig.processor.noiseLearnFrames;
    juce::AudioBuffer<float> silence (2, learnFrames - 1000);
    silence.clear();
    rig.play (silence);
    ASSERT_GT (rig.processor.noiseLearner.noiseLearnRemaining.load(), 0);

    juce::AudioBuffer<float> block (2, 4096);
    block.clear();
    addBurst (block, 0, 2500, 0.5f, rate, 0.005);
    rig.play (block, 4096);

    EXPECT_EQ (rig.processor.noiseLearner.noiseLearnRemaining.load(), 0);
    EXPECT_TRUE (rig.processor.getNoiseFloor (1).learned);
    EXPECT_TRUE (rig.processor.isHitInProgress()) << "the hit 1500 frames after the learn ended starts a take";

    rig.playSilence (1.0);
    ASSERT_EQ (rig.processor.samples.size(), 1u);
    EXPECT_FLOAT_EQ (rig.processor.samples.front().rawCapture.getSample (0, rig.processor.preRollFrames), 0.5f);
}

TEST (LiveCapture, NonFiniteInputIsRecordedAsSilenceAndTheProjectReopens)
{
    // A misbehaving source (an instrument returning NaN or infinity) on one slot during a take:
    // the take must stay finite, or its levels and overview make the saved project unreadable.
    const double rate = 48000.0;
    CaptureRig rig (rate, 2, 256);
    rig.useSlots (2);
    rig.processor.setCaptureArmed (true);

    // Long enough for a take held open to the 5 s limit to end as well.
    juce::AudioBuffer<float> signal (2, (int) (rate * 6.0));
    signal.clear();
    addBurst (signal, 0, 9600, 0.8f, rate);
    addBurst (signal, 1, 9600, 0.4f, rate);

    for (int i = 9700; i < 9800; ++i)
        signal.setSample (1, i, std::numeric_limits<float>::quiet_NaN());

    signal.setSample (1, 9900, std::numeric_limits<float>::infinity());
    signal.setSample (1, 9901, -std::numeric_limits<float>::infinity());
    rig.play (signal);

    ASSERT_EQ (rig.processor.samples.size(), 1u);

    {
        const auto& sample = rig.processor.samples.front();

        int nonFinite = 0;

        for (const auto* audio : { &sample.audio, &sample.rawCapture })
            for (int ch = 0; ch < audio->getNumChannels(); ++ch)
                for (int i = 0; i < audio->getNumSamples(); ++i)
                    nonFinite += std::isfinite (audio->getSample (ch, i)) ? 0 : 1;

        EXPECT_EQ (nonFinite, 0);
        EXPECT_LT (sample.audio.getNumSamples(), (int) rate) << "the take ends with the hit, not at the length limit";

        EXPECT_TRUE (std::isfinite (sample.slotRms[1]));
        EXPECT_TRUE (std::isfinite (sample.slotPeaks[1]));
        EXPECT_GT (sample.slotPeaks[1], 0.0f) << "the slot's finite audio is kept";
    }

    rig.processor.setCaptureArmed (false);
    const tanvo::test::Scratch scratch;
    const auto project = scratch.file ("nonfinite.tanvo");
    juce::String error;
    ASSERT_TRUE (rig.processor.saveProject (project, tanvo::test::editorElement(), error)) << error;

    TanvoAudioProcessor reopened;
    EXPECT_TRUE (reopened.loadProject (project, error, {})) << error;
    EXPECT_EQ (reopened.samples.size(), 1u);
}

namespace
{
/** Frames of the take a lone hit of this fixture makes at the default settings (end pad 180 ms). */
int loneTakeFrames (double rate)
{
    CaptureRig rig (rate, 1, 256);
    rig.useSlots (1);
    rig.processor.setMatrixSize (4, 4);
    rig.processor.setCaptureArmed (true);
    juce::AudioBuffer<float> signal (1, (int) (rate * 2.0));
    signal.clear();
    addBurst (signal, 0, (int) (rate * 0.3), 0.5f, rate, 0.04);
    rig.play (signal);
    return rig.processor.samples.size() == 1 ? rig.processor.samples.front().rawCapture.getNumSamples() : -1;
}
} // namespace

TEST (LiveCapture, AHitWhileATakeIsStillRunningIsCountedAndStartsNoTake)
{
    const double rate = 48000.0;
    const auto takeFrames = loneTakeFrames (rate);
    ASSERT_GT (takeFrames, 0);
    const auto preRoll = (int) std::nearbyint (0.05 * rate);
    const auto ms = [rate] (double milliseconds) { return (int) std::nearbyint (milliseconds * rate / 1000.0); };

    // A player who leaves less time between hits than a take lasts: each hit comes 100 ms before
    // the end of the take the hit before it started, so every second one falls inside a take.
    // Each take is made as the take rules say (it is as long as a lone hit's); the hits inside
    // take none and are counted. The rings of the hits, which never rise again after they have
    // stayed quiet, are not counted.
    struct Case
    {
        const char* name;
        int spacing; // frames from one hit to the next
        int hits;
        size_t takes;
        int ignored;
    };

    const auto takeEndAfterOnset = takeFrames - preRoll;
    const Case cases[] {
        { "100 ms before the take's end", takeEndAfterOnset - ms (100), 6, 3, 3 },
        { "30 ms after the take's end", takeEndAfterOnset + ms (30), 4, 4, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CaptureRig rig (rate, 1, 256);
        rig.useSlots (1);
        rig.processor.setMatrixSize (4, 4);
        rig.processor.setCaptureArmed (true);

        const auto firstOnset = (int) (rate * 0.3);
        juce::AudioBuffer<float> signal (1, firstOnset + c.spacing * c.hits + (int) rate);
        signal.clear();

        // The same hit each time, so that every take it starts is as long as a lone one.
        for (int h = 0; h < c.hits; ++h)
            addBurst (signal, 0, firstOnset + h * c.spacing, 0.5f, rate, 0.04);

        // Block by block as the device's callback would call it; the hits inside takes are
        // counted there without allocating.
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 256);
        auto allocations = 0;

        for (int start = 0; start + 256 <= signal.getNumSamples(); start += 256)
        {
            block.clear();
            block.copyFrom (0, 0, signal, 0, start, 256);
            const tanvo::test::ScopedAllocationCount count;
            rig.processor.processBlock (block, midi);
            allocations += count.count();
        }

        rig.processor.waitForCapturedHits();

        if (tanvo::test::ScopedAllocationCount::isAvailable())
        {
            EXPECT_EQ (allocations, 0);
        }

        ASSERT_EQ (rig.processor.samples.size(), c.takes);
        EXPECT_EQ (rig.processor.ignoredHitCount.load(), c.ignored);
        EXPECT_EQ (rig.processor.getCaptureStatus().ignoredHitCount, c.ignored);

        for (const auto& sample : rig.processor.samples)
        {
            EXPECT_EQ (sample.rawCapture.getNumSamples(), takeFrames) << "a hit inside a take does not lengthen it";
            EXPECT_FLOAT_EQ (sample.rawCapture.getSample (0, preRoll), 0.5f) << "each take begins at a hit";
        }
    }
}

TEST (LiveCapture, HitsThatCouldStartNoTakeAnywayAreNotCounted)
{
    // A hit inside the take that fills the last free cell, or inside a take after which recording
    // pauses, would start no take even if that take had ended: it is not reported as lost.
    const double rate = 48000.0;
    const auto takeFrames = loneTakeFrames (rate);
    ASSERT_GT (takeFrames, 0);
    const auto inside = takeFrames - (int) std::nearbyint (0.05 * rate) - (int) std::nearbyint (0.1 * rate);

    for (const auto pause : { false, true })
    {
        SCOPED_TRACE (pause ? "pause after this hit" : "last free cell");
        CaptureRig rig (rate, 1, 256);
        rig.useSlots (1);
        rig.processor.setMatrixSize (pause ? 4 : 1, pause ? 4 : 1);
        rig.processor.setCaptureArmed (true);

        juce::AudioBuffer<float> signal (1, (int) (rate * 0.3) + inside + (int) rate);
        signal.clear();
        addBurst (signal, 0, (int) (rate * 0.3), 0.5f, rate, 0.04, 1);
        addBurst (signal, 0, (int) (rate * 0.3) + inside, 0.5f, rate, 0.04, 2);

        juce::AudioBuffer<float> start (1, (int) (rate * 0.35));
        start.copyFrom (0, 0, signal, 0, 0, start.getNumSamples());
        rig.feed (start);
        ASSERT_TRUE (rig.processor.captureActive.load());

        if (pause)
            rig.processor.requestPauseAfterCurrentHit();

        juce::AudioBuffer<float> rest (1, signal.getNumSamples() - start.getNumSamples());
        rest.copyFrom (0, 0, signal, 0, start.getNumSamples(), rest.getNumSamples());
        rig.play (rest);

        EXPECT_EQ (rig.processor.samples.size(), 1u);
        EXPECT_EQ (rig.processor.ignoredHitCount.load(), 0);
    }
}

TEST (LiveCapture, ADropoutOfTheDeviceMarksTheTakesWhoseFramesItCut)
{
    // Two hits a second apart: each take runs from its pre-roll (50 ms before the onset) to about
    // half a second after it. The device's count changes at the given times; the callback sees a
    // change at the start of the first block after it, after the frames the dropout cost.
    constexpr double rate = 48000.0;
    struct Change
    {
        double seconds;
        int count;
    };
    struct Case
    {
        const char* name;
        int initialCount;
        std::vector<Change> changes;
        std::vector<bool> touched;
    };

    const Case cases[] = {
        { "no dropout", 0, {}, { false, false } },
        { "before the first take's pre-roll", 0, { { 0.2, 1 } }, { false, false } },
        { "in the first take's pre-roll", 0, { { 0.27, 1 } }, { true, false } },
        { "in the first take's attack", 0, { { 0.305, 2 } }, { true, false } },
        { "between the takes", 0, { { 1.0, 1 } }, { false, false } },
        { "in the second take's ring", 0, { { 1.6, 1 } }, { false, true } },
        { "in both", 0, { { 0.4, 1 }, { 1.5, 4 } }, { true, true } },
        { "a device counting afresh after a restart", 3, { { 0.4, 0 } }, { false, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CaptureRig rig (rate, 1, 256);
        rig.useSlots (1);
        rig.processor.setMatrixSize (3, 2);
        tanvo::test::DropoutCountingDevice device;
        device.dropouts = c.initialCount;
        rig.processor.getDeviceDropouts().audioDeviceAboutToStart (&device);
        rig.processor.setCaptureArmed (true);

        const auto signal = performance (1, rate, { 0.5f, 0.5f }, 1.0);
        juce::MidiBuffer midi;

        for (int start = 0; start < signal.getNumSamples(); start += rig.blockSize)
        {
            for (const auto& change : c.changes)
                if ((int) (change.seconds * rate) <= start)
                    device.dropouts = change.count;

            const auto n = juce::jmin (rig.blockSize, signal.getNumSamples() - start);
            juce::AudioBuffer<float> block (2, n);
            block.clear();
            block.copyFrom (0, 0, signal, 0, start, n);
            rig.processor.processBlock (block, midi);
        }

        rig.processor.waitForCapturedHits();
        rig.processor.getDeviceDropouts().audioDeviceStopped();

        const std::lock_guard<std::mutex> guard (rig.processor.libraryLock);
        std::vector<bool> touched;

        for (const auto& sample : rig.processor.samples)
            touched.push_back (sample.touchedByDropout);

        EXPECT_EQ (touched, c.touched);
    }
}
