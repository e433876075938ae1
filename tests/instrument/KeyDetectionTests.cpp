/*
 * Runs key detection against a test instrument whose keys, velocity floors and delays are set
 * through its state, and checks the floor search and the level rules on their own. A started job
 * renders on a worker thread while the test pumps messages or waits. Only the message thread
 * finishes it, so results are read after finishJob, a wait on that thread or a poll. The counter
 * in the instrument's state is loaded as 7 and read again after a job, to show that probing left
 * the state as it was.
 */
#include "instrument/KeyDetectionSteps.h"
#include "processor/InstrumentProcessorSupport.h"

#include <atomic>
#include <csignal>
#include <thread>

using namespace tanvo::test;

namespace
{
/** Fails the whole test process when a scope is not left in time: a deadlock must not hang. */
class Watchdog
{
public:
    explicit Watchdog (int seconds)
        : thread ([this, seconds]
        {
            std::unique_lock<std::mutex> lock (mutex);

            // wait_for returns the predicate's value at the timeout, so neither a scope left in
            // time nor a wake-up without cause counts as a deadlock. The blocked thread cannot be
            // unwound from here, so the process is aborted.
            if (! wake.wait_for (lock, std::chrono::seconds (seconds), [this] { return done; }))
            {
                ADD_FAILURE() << "deadlock: the message thread did not get past its wait";
                std::abort();
            }
        })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // done changes under the mutex, so the watching thread cannot check it, miss the
            // notification and sleep out the full time while join blocks.
            done = true;
        }

        wake.notify_one();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    // Declared last because members are built in this order: the thread uses the mutex, the
    // condition variable and done as soon as it starts.
    std::thread thread;
};

/** The key-map instrument's map in its state: (note, velocity floor, delay in ms). */
juce::MemoryBlock keyMapState (std::initializer_list<std::array<int, 3>> keys, int counter)
{
    juce::XmlElement state ("TANVO_TEST_INSTRUMENT");
    state.setAttribute ("counter", counter);
    state.setAttribute ("level", 1.0);

    for (const auto& key : keys)
    {
        auto* element = state.createNewChildElement ("KEY");
        element->setAttribute ("note", key[0]);
        element->setAttribute ("floor", key[1]);
        element->setAttribute ("delayMs", key[2]);
    }

    return hostStateFor (state);
}

std::unique_ptr<TanvoAudioProcessor> makeKeyMapProcessor()
{
    // Keys 43 and 45 sound only after their note-off in the first pass's short window: 45 wakes
    // in the velocity-floor probes, 43 does not.
    auto p = makeInstrumentProcessor ("TanvoTestKeyMap", 44100.0, 512);
    juce::String error;
    EXPECT_TRUE (p->getInstrumentHost().setInstrumentState (
        keyMapState ({ { 36, 1, 0 }, { 38, 64, 0 }, { 40, 100, 0 }, { 43, 20, 200 }, { 45, 20, 150 }, { 50, 20, 0 } }, 7),
        error)) << error;
    return p;
}

int counterOf (TanvoAudioProcessor& p)
{
    const auto state = readTestInstrumentState (p.getInstrumentHost());
    // -1 stands for both an unreadable state and a missing counter, so neither can pass for the
    // expected 7.
    return state != nullptr ? state->getIntAttribute ("counter", -1) : -1;
}

bool startDetection (TanvoAudioProcessor& p, int channel)
{
    juce::String error;
    const auto started = p.startKeyDetection (channel, error);
    EXPECT_TRUE (started) << error;
    // Returned as well as checked, so that a caller can wrap the call in ASSERT_TRUE and leave its
    // test.
    return started;
}
} // namespace

//============================================================================== the steps
TEST (KeyDetection, VelocityFloorSearch)
{
    // The search climbs a fixed ladder to the first velocity that sounds, then halves the gap to
    // the last silent one, rounding up. For 20: 16 is silent and 24 sounds, then 20 sounds, 18 and
    // 19 are silent, so the floor is 20. For 127 the midpoint of 96 and 127 is 111.5, hence 112. A
    // key that never sounds gets 127 after the climb alone.
    const struct Case
    {
        int soundsFrom;                 // 0: never
        int floor;
        std::vector<int> probes;
    } cases[] = {
        { 20, 20, { 1, 2, 4, 8, 16, 24, 20, 18, 19 } },
        { 1, 1, { 1 } },
        { 127, 127, { 1, 2, 4, 8, 16, 24, 32, 48, 64, 96, 127, 112, 120, 124, 126 } },
        { 97, 97, { 1, 2, 4, 8, 16, 24, 32, 48, 64, 96, 127, 112, 104, 100, 98, 97 } },
        { 0, 127, { 1, 2, 4, 8, 16, 24, 32, 48, 64, 96, 127 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.soundsFrom);
        std::vector<int> probes;
        const auto floor = tanvo::findVelocityFloor ([&] (int velocity) -> std::optional<bool>
        {
            probes.push_back (velocity);
            return c.soundsFrom > 0 && velocity >= c.soundsFrom;
        });

        EXPECT_EQ (floor, std::optional<int> (c.floor));
        EXPECT_EQ (probes, c.probes);
    }

    // A cancel in the middle of the bisection abandons the note.
    int calls = 0;
    // The seventh call is velocity 20, the first after the climb 1, 2, 4, 8, 16, 24. An empty
    // answer must end the search without a floor, not with 24, which is already known to sound.
    EXPECT_EQ (tanvo::findVelocityFloor ([&] (int velocity) -> std::optional<bool>
    {
        if (++calls == 7)
            return std::nullopt;

        return velocity >= 20;
    }), std::nullopt);
}

TEST (KeyDetection, ProbeLevelsAgainstTheReferences)
{
    juce::AudioBuffer<float> block (4, 100);
    block.clear();
    block.setSample (1, 10, 0.5f);

    tanvo::DetectionLevels levels;
    levels.add (block, 100);
    EXPECT_EQ (levels.peak, 0.5f);
    // The count covers all channels, 4 times 100. One sample of 0.5 gives a sum of squares of
    // 0.25, so the RMS is 0.025.
    EXPECT_EQ (levels.sampleCount, 400);
    EXPECT_NEAR (levels.rms(), std::sqrt (0.25 / 400.0), 1.0e-9);

    juce::AudioBuffer<float> silentBlock (4, 100);
    silentBlock.clear(); // flagged silent: counts its samples, adds no level
    levels.add (silentBlock, 100);
    EXPECT_EQ (levels.sampleCount, 800);
    EXPECT_NEAR (levels.rms(), std::sqrt (0.25 / 800.0), 1.0e-9);

    auto make = [] (float peak, double rms)
    {
        tanvo::DetectionLevels l;
        l.peak = peak;
        l.sampleCount = 1;
        l.sumOfSquares = rms * rms;
        return l;
    };

    const auto silence = make (0.01f, 0.001);
    // The limits follow the louder reference: peak 0.01 * 2.0 = 0.02 and RMS 0.001 * 1.6 = 0.0016.
    // A probe has to exceed both, except that a peak above three times its limit, 0.06, is enough
    // alone. The last row's peak only equals the limit, so its high RMS does not help.
    const struct Case { const char* what; float peak; double rms; bool sounded; } cases[] = {
        { "peak and RMS over", 0.03f, 0.002, true },
        { "peak over, RMS not", 0.03f, 0.0015, false },
        { "peak three times over", 0.07f, 0.0015, true },
        { "peak not over", 0.02f, 0.01, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tanvo::probeSounded (make (c.peak, c.rms), make (0.005f, 0.0005), silence, 2.0f, 1.6f), c.sounded) << c.what;
}

//============================================================================== the detection of the key-map instrument
TEST (KeyDetection, FindsTheInstrumentsKeysAndFloorsAndRestoresItsState)
{
    auto p = makeKeyMapProcessor();
    ASSERT_EQ (counterOf (*p), 7);

    ASSERT_TRUE (startDetection (*p, 0));
    // No messages have been pumped since the start, so the job cannot be finished yet, however
    // fast the worker is.
    const auto running = p->getKeyMap();
    EXPECT_TRUE (running.running);
    EXPECT_EQ (running.channel, 1) << "channel 0 counts as 1";
    EXPECT_FALSE (p->getVirtualInstrumentStatus().offlineRenderActive) << "key detection is no offline render";
    EXPECT_FALSE (p->getVirtualInstrumentStatus().running);

    ASSERT_TRUE (finishJob (*p));
    const auto map = p->getKeyMap();

    EXPECT_TRUE (map.complete) << map.message;
    EXPECT_FALSE (map.running || map.calibrating);
    EXPECT_EQ (map.message, "");
    EXPECT_EQ (map.progress, 128);
    EXPECT_EQ (map.total, 128);
    EXPECT_EQ (map.currentNote, -1);
    EXPECT_EQ (map.audibleCount, 6) << "keys found in the second pass count once";

    // 43 is audible but stays silent in the floor probes, so its search ends at 127. 45 is also
    // found late, yet gets its real floor of 20.
    const std::map<int, int> expectedFloors { { 36, 1 }, { 38, 64 }, { 40, 100 }, { 43, 127 }, { 45, 20 }, { 50, 20 } };

    for (int note = 0; note < 128; ++note)
    {
        const auto found = expectedFloors.find (note);
        const auto audible = found != expectedFloors.end();
        EXPECT_EQ (map.noteState[(size_t) note], audible ? InstrumentKeyMap::audible : InstrumentKeyMap::silent) << note;
        EXPECT_EQ (map.velocityFloors[(size_t) note], audible ? found->second : 0) << note;
    }

    // The probes played hundreds of notes; the instrument's own state is as it was, and it is
    // back in realtime mode.
    EXPECT_EQ (counterOf (*p), 7);
    EXPECT_FALSE (p->getInstrumentHost().getSlots().front()->offline);
    EXPECT_FALSE (p->keyDetectionRunning.load());
}

TEST (KeyDetection, ChannelIsClampedIntoTheMidiRange)
{
    auto p = makeKeyMapProcessor();
    ASSERT_TRUE (startDetection (*p, 17));
    EXPECT_EQ (p->getKeyMap().channel, 16);

    // The instrument answers on every channel; a stop ends the job at its next check.
    p->stopVirtualInstrumentPlayback();
    // On the message thread the wait also finishes the job, so running is false without a poll.
    p->waitForVirtualInstrumentJob();
    EXPECT_FALSE (p->getKeyMap().running);
}

TEST (KeyDetection, CancelDuringTheFloorsClearsTheResultAndRestoresTheState)
{
    auto p = makeKeyMapProcessor();
    ASSERT_TRUE (startDetection (*p, 1));
    // By the floor stage keys have been found, so the cancel has a partial result to clear.
    ASSERT_TRUE (pumpMessagesUntil ([&p] { return p->getKeyMap().calibrating; }));

    // The setup screen's close sets the flag directly.
    p->cancelRequested = true;
    ASSERT_TRUE (finishJob (*p));

    const auto map = p->getKeyMap();
    EXPECT_FALSE (map.complete || map.running || map.calibrating);
    EXPECT_EQ (map.message, "");
    EXPECT_EQ (map.progress, 0);
    EXPECT_EQ (map.audibleCount, 0);
    EXPECT_EQ (map.currentNote, -1);

    for (int note = 0; note < 128; ++note)
    {
        EXPECT_EQ (map.noteState[(size_t) note], 0) << note;
        EXPECT_EQ (map.velocityFloors[(size_t) note], 0) << note;
    }

    EXPECT_EQ (counterOf (*p), 7);

    // A new detection starts cleanly.
    ASSERT_TRUE (startDetection (*p, 1));
    p->stopVirtualInstrumentPlayback();
    p->waitForVirtualInstrumentJob();
}

TEST (KeyDetection, StartRefusals)
{
    {
        SCOPED_TRACE ("not the standalone application");
        TanvoAudioProcessor plugin;
        prepare (plugin, 44100.0, 512);
        juce::String error;
        EXPECT_FALSE (plugin.startKeyDetection (1, error));
        EXPECT_EQ (error, "Virtual Instrument hosting is available in Standalone only");
    }

    {
        SCOPED_TRACE ("no audio device");
        auto p = makeStandaloneProcessor();
        juce::String error;
        // Neither a device nor an instrument is there; the device is the one reported, so it is
        // checked first.
        EXPECT_FALSE (p->startKeyDetection (1, error));
        EXPECT_EQ (error, "Audio device is unavailable");
    }

    {
        SCOPED_TRACE ("no instrument");
        auto p = makeStandaloneProcessor();
        prepare (*p, 44100.0, 512);
        juce::String error;
        EXPECT_FALSE (p->startKeyDetection (1, error));
        EXPECT_EQ (error, "Load a VST3 instrument first");
        EXPECT_FALSE (p->getKeyMap().running);
    }

    {
        SCOPED_TRACE ("worker thread, before anything is stopped");
        auto p = makeKeyMapProcessor();
        // Set by hand as a witness: a start that stopped running work before checking its thread
        // would clear it.
        p->instrumentCaptureActive = true;
        juce::String error;
        bool started = true;
        // Joined at once, so started and error are written before they are read. started begins as
        // true so that only the call can make it false.
        std::thread ([&] { started = p->startKeyDetection (1, error); }).join();
        EXPECT_FALSE (started);
        EXPECT_EQ (error, "Key detection must be started from the application thread");
        EXPECT_TRUE (p->instrumentCaptureActive.load()) << "nothing was stopped";
        EXPECT_FALSE (p->getKeyMap().running);
        EXPECT_FALSE (p->offlineJobActive.load());
    }
}

//============================================================================== waiting without a deadlock
// JUCE's hosted-plug-in state calls take the message-thread lock. The job never makes them, so
// the message thread may wait for it, and hold the instrument's process lock, without running
// its message loop.
TEST (KeyDetection, TheMessageThreadCanWaitForTheJob)
{
    auto p = makeKeyMapProcessor();
    ASSERT_TRUE (startDetection (*p, 1));
    // Waits until the job is well into its notes; otherwise the calls below might not meet it
    // while rendering.
    ASSERT_TRUE (pumpMessagesUntil ([&p] { return p->getKeyMap().progress >= 3; }));

    {
        // The scope makes the time limit cover the calls and the wait, and disarms the watchdog
        // before the final checks.
        const Watchdog watchdog (60);

        // Calls that take the instrument's locks while the job renders.
        p->hideInstrumentEditor();
        EXPECT_FALSE (p->getVirtualInstrumentStatus().instrumentName.isEmpty());
        juce::String error;
        juce::MemoryBlock state;
        EXPECT_TRUE (p->getInstrumentHost().getInstrumentState (state, error)) << error;

        p->stopVirtualInstrumentPlayback();
        p->waitForVirtualInstrumentJob();
    }

    EXPECT_FALSE (p->offlineJobActive.load());
    EXPECT_FALSE (p->getKeyMap().running);
    EXPECT_EQ (counterOf (*p), 7);
}

TEST (KeyDetection, AWaitOnAnotherThreadLeavesTheFinishToThePoll)
{
    auto p = makeKeyMapProcessor();
    ASSERT_TRUE (startDetection (*p, 1));
    p->cancelRequested = true;

    std::thread ([&p] { p->waitForVirtualInstrumentJob(); }).join();
    EXPECT_TRUE (p->jobFinished.load());
    EXPECT_TRUE (p->offlineJobActive.load()) << "only the message thread finishes";
    EXPECT_TRUE (p->getKeyMap().running);

    // The test's own thread acts as the message thread, so this poll does the finish that the
    // other thread's wait left open.
    p->pollVirtualInstrumentJob();
    EXPECT_FALSE (p->offlineJobActive.load());
    EXPECT_FALSE (p->getKeyMap().running);
    EXPECT_EQ (counterOf (*p), 7);
    EXPECT_FALSE (p->getInstrumentHost().getSlots().front()->offline);
}
