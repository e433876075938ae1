#include <gtest/gtest.h>

#include "CaptureTestSupport.h"
#include "../analysis/StemsFixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

// The processor as the running program drives it: the audio callback on its own thread, the
// editor's timer with its polls and controls on the message thread, and the long operations on a
// worker, all at once. Built with scripts/tsan.sh, this is the ThreadSanitizer's test of the
// program's locking; in the plain build it checks that nothing deadlocks or corrupts the session.

namespace
{
using tanvo::test::Performance;

/** The input of one block: a decaying hit on the lead every 0.3 s, over a faint murmur. */
void fillInput (juce::AudioBuffer<float>& buffer, juce::int64 firstFrame, double rate)
{
    const auto period = (juce::int64) (rate * 0.3);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto frame = firstFrame + i;
        const auto sinceHit = (float) (frame % period);
        const auto murmur = 0.0005f * std::sin (0.3f * (float) frame);
        const auto hit = 0.6f * std::exp (-sinceHit / (float) (rate * 0.01)) * std::cos (0.07f * sinceHit);
        buffer.setSample (0, i, murmur + hit);
        buffer.setSample (1, i, murmur + 0.5f * hit);
    }
}

/** What the editor's timer reads every 4 ms. */
void poll (TanvoAudioProcessor& p, int tick)
{
    const auto status = p.getCaptureStatus();
    juce::ignoreUnused (status);

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto info = p.getSlotInfo (s);
        juce::ignoreUnused (info);
        p.meters.slotInputPeaks[(size_t) s].exchange (0.0f);
    }

    const auto history = p.getLevelHistory();
    const auto floor = p.getNoiseFloorStatus (tick % tanvo::maxSlots);
    const auto punch = p.getPunchStatus();
    const auto dynamics = p.getDynamicsEvaluation();
    const auto cell = p.getCellInfo (tick % 3, tick % 2);
    juce::ignoreUnused (history, floor, punch, dynamics, cell);

    TanvoAudioProcessor::PunchHitEvent event;

    while (p.popPunchHitEvent (event)) {}

    float inputs = 0.0f;

    for (const auto& dB : p.meters.inputPeakDb)
        inputs += dB.load (std::memory_order_relaxed);

    juce::ignoreUnused (inputs, p.isHeldNote (60), p.hasPendingProcessingChanges(), p.canLearnNoiseFloor());

    if (tick % 25 == 0)
    {
        const auto waveforms = std::make_unique<MatrixWaveformOverview> (p.getMatrixWaveforms (tick % 2));
        const auto audio = p.getCellSlotAudio (tick % 2, 0, 0);
        CellProcessing processing;
        juce::ignoreUnused (waveforms, audio, p.getCellProcessing (0, 0, processing), p.getOfflineNoiseFloorDb (0),
                            p.getSlotName (0), p.getLiveChannelLayout());
    }
}

/** The editor's controls, one now and then. */
void control (TanvoAudioProcessor& p, int tick)
{
    // A LEARN now and then, with time to finish (a new request starts the measurement again).
    if (tick % 200 == 27)
        p.requestNoiseFloorLearn (tick % 2);

    switch (tick % 40)
    {
        case 0:  p.setCaptureArmed (true); break;
        case 5:  p.setSelectedSlot (1); break;
        case 8:  p.previewCell (0, 0, -1); break;
        case 10: p.setSlotOutputGainDb (1, -3.0f - (float) (tick % 7)); break;
        case 12: p.setSlotTailEndMs (0, 400 + tick % 300); break;
        case 15: p.setSelectedSlot (0); break;
        case 18: p.stopPreview(); break;
        case 20: p.requestPauseAfterCurrentHit(); break;
        case 24: p.setCaptureArmed (false); break;
        case 30: p.setRetriggerMs (60 + tick % 50); break;
        case 33: p.setCaptureArmed (true); break;
        case 36: p.setCaptureArmed (false); break;
        case 38: p.setMatrixSize (4, 3); break; // room for live takes beside imported ones
        default: break;
    }
}
} // namespace

TEST (Threads, CallbackEditorAndLongOperationsRunTogether)
{
    const double rate = 48000.0;
    const int block = 256;
    tanvo::test::CaptureRig rig (rate, 2, block);
    auto& p = rig.processor;
    rig.useSlots (2);
    p.setMatrixSize (3, 2);
    // A quarter-second LEARN, so that measurements end (and store their floors) while saves read them.
    p.noiseLearnFrames = (int) (rate * 0.25);

    tanvo::test::ScratchFolder folder;
    const auto performance = Performance::layered (3, 2, rate, 0.4, 0.9, 0.8);
    const juce::Array<juce::File> stems { folder.file ("top.wav"), folder.file ("room.wav") };
    ASSERT_TRUE (tanvo::test::writeStem (stems[0], tanvo::test::renderStem (performance, 1, 0, 1.0f, 0.0005f, 1), rate));
    ASSERT_TRUE (tanvo::test::writeStem (stems[1], tanvo::test::renderStem (performance, 1, 30, 0.5f, 0.0005f, 2), rate));
    const auto project = folder.file ("stress.tanvo");

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::int64 frame = 0;

        while (! done.load())
        {
            fillInput (buffer, frame, rate);
            p.processBlock (buffer, midi);
            frame += block;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    std::atomic<int> succeeded { 0 }, imports { 0 }, rounds { 0 };
    // Set once this thread has seen a take and a noise measurement in progress: the operations
    // go on (up to a limit) until then, however fast they are.
    std::atomic<bool> racesSeen { false };

    auto worker = std::async (std::launch::async, [&]
    {
        juce::String message;
        // Most operations may refuse when a take or an arm came in between ("The sample library
        // changed while processing", "Pause capture before saving"): that is their answer to
        // the race, not a failure of the test.
        auto count = [&] (bool ok) { succeeded += ok ? 1 : 0; };
        juce::XmlElement editor ("EDITOR");
        editor.createNewChildElement ("INSTRUMENT");

        for (int round = 0; round < 2 || (! racesSeen.load() && round < 40); ++round)
        {
            ++rounds;
            // The import disarms the capture itself and replaces the library whatever runs.
            const auto imported = p.importStems (stems, 0, message, {}, nullptr, nullptr);
            imports += imported ? 1 : 0;
            count (imported);
            count (p.rebuildImportedSamples (message, {}));
            count (p.saveProject (project, editor, message));

            TanvoAudioProcessor::AutoTrimPlan plan;
            count (p.analyseAutoTrim (plan, message, {}));
            count (p.applyAutoTrim (plan, message, {}));
            count (p.undoAutoTrim (message));

            count (p.exportLibrary (folder.file ("export" + juce::String (round)), "Stress", {}, message, nullptr, {},
                                    [] { return false; }));
            count (p.loadProject (project, message, {}));
            count (p.applyProcessingSettings (message, {}));
        }

        done = true;
    });

    // This thread is the message thread: the editor's timer and its controls.
    int hitsSeen = 0, learnsSeen = 0;

    for (int tick = 0; ! done.load(); ++tick)
    {
        hitsSeen += p.isHitInProgress() ? 1 : 0;
        learnsSeen += p.noiseLearner.noiseLearnRemaining.load() > 0 ? 1 : 0;
        racesSeen = hitsSeen > 0 && learnsSeen > 0;
        poll (p, tick);
        control (p, tick);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    worker.get();
    audio.join();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (hitsSeen, 0) << "live takes were recorded while the operations ran";
    EXPECT_GT (learnsSeen, 0) << "noise floors were learned while the operations ran";
    EXPECT_EQ (imports.load(), rounds.load());
    EXPECT_GT (succeeded.load(), imports.load());

    // Whatever ran in between, the session holds together.
    const std::lock_guard<std::mutex> guard (p.libraryLock);

    for (int cell = 0; cell < tanvo::cellCount; ++cell)
        EXPECT_LT (p.cellTable[cell], (int) p.samples.size());
}
