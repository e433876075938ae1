/*
 * Drives VirtualInstrumentHost with the project's own small VST3 instruments, from loading through
 * rendering and offline transport to state, note names and the list of available instruments. A
 * load completes on the message loop, so tests must pump it before they look at the result;
 * LoadedHost does this for the common case. What reached an instrument is read from the level of
 * each channel and from the state it reports, such as its count of notes. The tests of interrupted
 * loads hold the slow binary at a gate, and watch the process's memory map and the loader's busy
 * flag, which belongs to the class and not to one host.
 */
#include <gtest/gtest.h>

#include "instrument/TestInstruments.h"
#include "platform/SettingsFiles.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <thread>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

using tanvo::VirtualInstrumentHost;
using tanvo::getUiSettingsFile;
using tanvo::openUiSettingsFile;
using namespace tanvo::test;

namespace
{
// A negative length means from start to the end of the buffer; the result is the largest absolute
// sample in that range.
float channelPeak (const juce::AudioBuffer<float>& buffer, int channel, int start = 0, int length = -1)
{
    return buffer.getMagnitude (channel, start, length < 0 ? buffer.getNumSamples() - start : length);
}

/** The host's output list in one line; an inactive entry would show as such. */
juce::String listOutputs (const VirtualInstrumentHost& host)
{
    // An entry such as "channels 2+1" reads as first channel 2, one channel wide, so a gap or
    // overlap between buses shows in the text.
    juce::StringArray entries;

    for (const auto& o : host.getInstrumentOutputs())
        entries.add ("bus " + juce::String (o.busIndex) + ": channels " + juce::String (o.firstChannel) + "+"
                     + juce::String (o.numChannels) + " " + o.name + (o.active ? "" : " (inactive)"));

    return entries.joinIntoString ("; ");
}

/** A host that has loaded one test instrument at 44.1 kHz in blocks of `block`. */
struct LoadedHost
{
    explicit LoadedHost (const juce::String& bundle, int block = 512)
    {
        // The rate and block size are set before loading, so the instrument is ready to render
        // once the load completes. The result is only stored, as a fatal assertion cannot be used
        // in a constructor; tests check result.ok themselves.
        host.prepare (44100.0, block);
        result = loadAndWait (host, describeTestInstrument (bundle));
    }

    // The slot outlives the instrument in it: tests still read its revision and work buffer after
    // an unload, when instance is null.
    VirtualInstrumentHost::Slot& slot() { return *host.getSlots().front(); }

    VirtualInstrumentHost host;
    LoadResult result;
};

/** Runs the call on a thread of its own on which no further thread can be started, as in a
    process at its limit of threads; false (the call not run) when the system does not let the
    test set that up. */
bool runWhereNoThreadCanStart (const std::function<void()>& call)
{
    bool applied = false;

    // A seccomp filter cannot be taken off again, so it goes on a thread made for the purpose. The
    // join comes before the return, which keeps the captured references alive.
    std::thread ([&] {
        // Loads the system call's number and compares it. A match jumps to the last entry, which
        // fails the call with EAGAIN; the rest falls through to ALLOW. Jumps count from the
        // following entry, so 2 from entry 1 and 1 from entry 2 both land on entry 4. Without
        // clone3 the first comparison repeats clone, which keeps these distances right.
        sock_filter filter[] = {
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (unsigned int) offsetof (seccomp_data, nr)),
#ifdef __NR_clone3
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 2, 0),
#else
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
#endif
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAGAIN & SECCOMP_RET_DATA)),
        };
        // An unprivileged process may install a filter only after it has set no_new_privs, so the
        // two prctl calls below must run in that order.
        sock_fprog program { (unsigned short) std::size (filter), filter };

        // The filter holds for this thread alone, which ends with the call.
        applied = prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;

        // An exception that left the call would end the whole process, as on any std::thread, so a
        // call that may throw has to catch for itself.
        if (applied)
            call();
    }).join();

    return applied;
}
} // namespace

TEST (VirtualInstrumentHost, LoadReportsItsResult)
{
    // A real description with just the path changed, so the load fails because the bundle is not
    // there and not because of an incomplete description.
    auto missing = describeTestInstrument ("TanvoTestSine");
    missing.fileOrIdentifier = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                   .getChildFile (".vst3/Gone.vst3").getFullPathName();

    const struct Case
    {
        const char* what;
        juce::PluginDescription description;
        bool ok;
        juce::String message; // empty: JUCE's own error text
    } cases[] = {
        { "instrument", describeTestInstrument ("TanvoTestSine"), true, "Tanvo Test Sine loaded" },
        { "silent instrument", describeTestInstrument ("TanvoTestSilent"), true, "Tanvo Test Silent loaded" },
        { "effect", describeTestInstrument ("TanvoTestEffect"), false, "The selected VST3 is not an instrument" },
        { "no MIDI", describeTestInstrument ("TanvoTestNoMidi"), false, "The selected instrument does not accept MIDI" },
        { "missing bundle", missing, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new host for each case: a failed load keeps the instrument that was there before,
        // which would spoil the checks for an empty host.
        VirtualInstrumentHost host;
        const auto result = loadAndWait (host, c.description);

        EXPECT_EQ (result.ok, c.ok);
        EXPECT_EQ (host.isInstrumentLoaded(), c.ok);

        // JUCE words the error for a missing bundle, so the test asks just for some text that is
        // not the success sentence.
        if (c.message.isNotEmpty())
            EXPECT_EQ (result.message, c.message);
        else
            EXPECT_TRUE (result.message.isNotEmpty() && ! result.message.endsWith ("loaded")) << result.message;

        EXPECT_EQ (host.getLoadedInstrumentName(), c.ok ? c.description.name : juce::String());
        EXPECT_EQ (host.getInstrumentOutputs().empty(), ! c.ok);
    }
}

TEST (VirtualInstrumentHost, FailedLoadKeepsThePreviousInstrumentAndASuccessfulOneReplacesIt)
{
    LoadedHost loaded ("TanvoTestSine");
    ASSERT_TRUE (loaded.result.ok) << loaded.result.message;
    auto& host = loaded.host;
    // Taken after the first load and used twice: the failed load must leave the revision as it is,
    // and the load that replaces the instrument must raise it.
    const auto revision = loaded.slot().revision.load();

    EXPECT_FALSE (loadAndWait (host, describeTestInstrument ("TanvoTestNoMidi")).ok);
    EXPECT_EQ (host.getLoadedInstrumentName(), "Tanvo Test Sine");
    EXPECT_EQ (loaded.slot().revision.load(), revision);

    juce::AudioBuffer<float> out (2, 512);
    auto midi = notes ({ { 69, 127 } });
    ASSERT_TRUE (host.renderBlock (out, 512, midi, true));
    // The first instrument must still sound, not just still be named: velocity 127 gives 0.5 x 127
    // / 127 = 0.5.
    EXPECT_NEAR (channelPeak (out, 0), sineLevel (127), 0.01f);

    ASSERT_TRUE (loadAndWait (host, describeTestInstrument ("TanvoTestTwoBus")).ok);
    EXPECT_EQ (host.getLoadedInstrumentName(), "Tanvo Test Two Bus");
    EXPECT_EQ (host.getLoadedInstrumentIdentifier(), describeTestInstrument ("TanvoTestTwoBus").createIdentifierString());
    EXPECT_GT (loaded.slot().revision.load(), revision);
}

TEST (VirtualInstrumentHost, TwoBusInstrumentListsItsOutputsAndRendersThemInOrder)
{
    LoadedHost loaded ("TanvoTestTwoBus");
    ASSERT_TRUE (loaded.result.ok) << loaded.result.message;

    // The second bus has one channel, and its numbering goes on where the first bus ended.
    EXPECT_EQ (listOutputs (loaded.host), "bus 0: channels 0+2 Main; bus 1: channels 2+1 OUTPUT 2");

    // The instrument plays channel c at 1 / 2^c of the level, so each one shows where it went.
    juce::AudioBuffer<float> out (64, 512);
    // The instrument fills three of the 64 channels. Clearing first means the others can be
    // checked for exact silence, so sound that went to a wrong channel would show.
    out.clear();
    auto midi = notes ({ { 69, 100 } });
    ASSERT_TRUE (loaded.host.renderBlock (out, 512, midi, true));

    // Velocity 100 gives about 0.394 on channel 0, 0.197 on channel 1 and 0.098 on channel 2, far
    // enough apart for the 0.01 tolerance to tell a swap.
    EXPECT_NEAR (channelPeak (out, 0), sineLevel (100), 0.01f);
    EXPECT_NEAR (channelPeak (out, 1), sineLevel (100) / 2, 0.01f);
    EXPECT_NEAR (channelPeak (out, 2), sineLevel (100) / 4, 0.01f);

    for (int ch = 3; ch < 64; ++ch)
        EXPECT_EQ (channelPeak (out, ch), 0.0f) << "channel " << ch;

    // A narrower output takes the first channels and drops the rest.
    juce::AudioBuffer<float> narrow (2, 512);
    ASSERT_TRUE (loaded.host.renderBlock (narrow, 512, midi, true));
    EXPECT_NEAR (channelPeak (narrow, 1), sineLevel (100) / 2, 0.01f);
}

TEST (VirtualInstrumentHost, BusThatStaysOffHasNoEntryAndNoChannels)
{
    LoadedHost loaded ("TanvoTestDisabledBus");
    ASSERT_TRUE (loaded.result.ok) << loaded.result.message;

    // Bus numbers keep their gap but channels do not: bus 1 is off and takes none, so bus 2 starts
    // at channel 2, right after the two of bus 0.
    EXPECT_EQ (listOutputs (loaded.host), "bus 0: channels 0+2 Main; bus 2: channels 2+1 OUTPUT 3");

    juce::AudioBuffer<float> out (8, 512);
    auto midi = notes ({ { 69, 100 } });
    ASSERT_TRUE (loaded.host.renderBlock (out, 512, midi, true));
    EXPECT_NEAR (channelPeak (out, 2), sineLevel (100) / 4, 0.01f);
    // The buffer was not cleared beforehand, so this silence has to come from renderBlock, which
    // also writes the channels the instrument does not fill.
    EXPECT_EQ (channelPeak (out, 3), 0.0f);
}

TEST (VirtualInstrumentHost, RenderKeepsToTheOutputAndTheWorkBuffer)
{
    LoadedHost loaded ("TanvoTestSine", 512);
    ASSERT_TRUE (loaded.result.ok);
    auto& host = loaded.host;

    // 600 samples into a 512-sample buffer: 512 rendered.
    juce::AudioBuffer<float> out (2, 512);
    auto midi = notes ({ { 69, 127 } });
    ASSERT_TRUE (host.renderBlock (out, 600, midi, true));
    // Looks at the last 64 samples, 448 to 511, to show that the render went on to the end of the
    // buffer and did not give up on the excess length.
    EXPECT_GT (channelPeak (out, 0, 448, 64), 0.3f);

    // Nothing to render: false, and the block's note never reaches the instrument.
    juce::AudioBuffer<float> empty (2, 0);
    auto unheard = notes ({ { 60, 127 } });
    EXPECT_FALSE (host.renderBlock (out, 0, unheard, true));
    EXPECT_FALSE (host.renderBlock (empty, 64, unheard, true));
    juce::AudioBuffer<float> noChannels (0, 64);
    EXPECT_FALSE (host.renderBlock (noChannels, 64, unheard, true));
    // The instrument counts the notes it receives: the one from the first render makes 1, and the
    // three refused blocks with note 60 must add nothing.
    EXPECT_EQ (readTestInstrumentState (host)->getIntAttribute ("counter"), 1);

    // More than the instrument was prepared for: silent.
    juce::AudioBuffer<float> longer (2, 1024);
    longer.clear();
    // The mark lies past the 512 samples the instrument was prepared for, so it goes away only if
    // the refused block is silenced over its whole length.
    longer.setSample (0, 700, 1.0f);
    juce::MidiBuffer none;
    EXPECT_FALSE (host.renderBlock (longer, 1024, none, true));
    EXPECT_EQ (channelPeak (longer, 0), 0.0f);
}

TEST (VirtualInstrumentHost, NonBlockingRenderLeavesTheBlockSilentWhileTheSlotIsBusy)
{
    LoadedHost loaded ("TanvoTestSine");
    ASSERT_TRUE (loaded.result.ok);

    std::atomic<bool> held { false }, release { false };
    // Plays the part of another thread that is busy with the slot: it takes the lock, says so
    // through held and keeps it until release.
    std::thread worker ([&]
    {
        const std::lock_guard<std::mutex> guard (loaded.slot().processLock);
        held = true;

        while (! release.load())
            std::this_thread::yield();
    });

    // Without this wait the render below could get to the lock before the worker and succeed.
    while (! held.load())
        std::this_thread::yield();

    juce::AudioBuffer<float> out (2, 256);
    // Filled with ones so that the part the host silences can be told from the part it leaves
    // alone.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (out.getWritePointer (ch), 1.0f, 256);

    auto midi = notes ({ { 69, 127 } });
    // The final false asks not to wait for the lock; a waiting render would hang here, since the
    // release comes later on this same thread. The checks up to the join are EXPECTs because an
    // early return would destroy a thread that is still joinable, which ends the process.
    EXPECT_FALSE (loaded.host.renderBlock (out, 200, midi, false));
    EXPECT_EQ (channelPeak (out, 0, 0, 200), 0.0f);
    EXPECT_EQ (channelPeak (out, 1, 0, 200), 0.0f);
    EXPECT_EQ (out.getSample (0, 200), 1.0f) << "beyond the requested samples nothing changes";

    // Must come before the join, as the worker loops until it sees this.
    release = true;
    worker.join();

    EXPECT_EQ (readTestInstrumentState (loaded.host)->getIntAttribute ("counter"), 0) << "the busy block's note was played";
    EXPECT_TRUE (loaded.host.renderBlock (out, 200, midi, false));
}

TEST (VirtualInstrumentHost, PrepareStoresUsableRateAndBlockSize)
{
    LoadedHost loaded ("TanvoTestSine");
    ASSERT_TRUE (loaded.result.ok);
    // Taken once before the loop, so the test relies on prepare setting up the same instance again
    // and not making another.
    auto& instance = *loaded.slot().instance;

    // A rate of zero or less becomes 44100, and a block size of 0 becomes 1; usable values pass
    // unchanged.
    const struct { double rate; int block; double wantRate; int wantBlock; } cases[] = {
        { 0.0, 0, 44100.0, 1 },
        { -1.0, 1, 44100.0, 1 },
        { 48000.0, 256, 48000.0, 256 },
    };

    for (const auto& c : cases)
    {
        loaded.host.prepare (c.rate, c.block);
        EXPECT_EQ (instance.getSampleRate(), c.wantRate);
        EXPECT_EQ (instance.getBlockSize(), c.wantBlock);
        EXPECT_EQ (loaded.slot().workBuffer.getNumSamples(), c.wantBlock);
        EXPECT_TRUE (loaded.slot().prepared);
    }

    // Releasing clears the prepared flag, and until the next prepare both rendering and resetting
    // are refused.
    loaded.host.releaseResources();
    EXPECT_FALSE (loaded.slot().prepared);

    juce::AudioBuffer<float> out (2, 64);
    juce::MidiBuffer midi;
    EXPECT_FALSE (loaded.host.renderBlock (out, 64, midi, true));
    juce::String error;
    EXPECT_FALSE (loaded.host.resetInstrument (error));
    EXPECT_EQ (error, "The virtual instrument is not ready");
}

TEST (VirtualInstrumentHost, LoadFinishedAfterTheDeviceChangedTakesTheDevicesSettings)
{
    VirtualInstrumentHost host;
    host.prepare (44100.0, 512);

    // Shared with the completion, which may still run after a failed assertion has left the test
    // and its local variables are gone.
    auto done = std::make_shared<LoadResult>();
    host.loadInstrumentAsync (describeTestInstrument ("TanvoTestSine"), [done] (bool ok, juce::String message)
    {
        *done = { true, ok, message };
    });
    // The message loop has not run since the load was started, so the new rate and block size
    // arrive while the load is still unfinished.
    host.prepare (48000.0, 1024);
    ASSERT_TRUE (pumpMessagesUntil ([done] { return done->completed; }));
    ASSERT_TRUE (done->ok) << done->message;

    EXPECT_EQ (host.getSlots().front()->instance->getSampleRate(), 48000.0);
    juce::AudioBuffer<float> out (2, 1024);
    // The block of 1024 is a check too: an instrument still prepared for 512 would refuse it.
    auto midi = notes ({ { 69, 127 } });
    EXPECT_TRUE (host.renderBlock (out, 1024, midi, true));
}

TEST (VirtualInstrumentHost, OfflinePlayHeadPretendsARunningTransport)
{
    // At 120 beats a minute two quarter notes pass in a second, and a bar has four. So 88200
    // samples at 44100 are 2 s, quarter 4, the start of the second bar; 66150 are 1.5 s, quarter
    // 3, still in the bar that began at 0; 240000 at 48000 are 5 s, quarter 10, in the bar from 8.
    const struct { double rate; juce::int64 position; double seconds, ppq, barStart; } cases[] = {
        { 44100.0, 0, 0.0, 0.0, 0.0 },
        { 44100.0, 88200, 2.0, 4.0, 4.0 },
        { 44100.0, 66150, 1.5, 3.0, 0.0 },
        { 48000.0, 240000, 5.0, 10.0, 8.0 },
        { 0.0, 3, 3.0, 6.0, 4.0 }, // a rate below 1 counts as 1
    };

    for (const auto& c : cases)
    {
        VirtualInstrumentHost::Slot::OfflinePlayHead head;
        head.sampleRate = c.rate;
        head.position = c.position;
        const auto info = head.getPosition();
        // The lines below take the value out of the optional, so an empty one has to stop the test
        // here.
        ASSERT_TRUE (info.hasValue());

        EXPECT_EQ (*info->getTimeInSamples(), c.position);
        EXPECT_DOUBLE_EQ (*info->getTimeInSeconds(), c.seconds);
        EXPECT_DOUBLE_EQ (*info->getPpqPosition(), c.ppq);
        EXPECT_DOUBLE_EQ (*info->getPpqPositionOfLastBarStart(), c.barStart);
        EXPECT_DOUBLE_EQ (*info->getBpm(), 120.0);
        EXPECT_EQ (info->getTimeSignature()->numerator, 4);
        EXPECT_EQ (info->getTimeSignature()->denominator, 4);
        EXPECT_TRUE (info->getIsPlaying());
        EXPECT_FALSE (info->getIsRecording());
        EXPECT_FALSE (info->getIsLooping());
        EXPECT_FALSE (info->getLoopPoints().hasValue());
    }
}

TEST (VirtualInstrumentHost, OfflineRenderShowsTheInstrumentThePlayHeadOfEachBlock)
{
    // 441 samples at 44.1 kHz last 10 ms, which makes the positions come out as round numbers.
    LoadedHost loaded ("TanvoTestSine", 441);
    ASSERT_TRUE (loaded.result.ok);
    auto& host = loaded.host;

    juce::String error;
    ASSERT_TRUE (host.beginOfflineRender (error)) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_TRUE (loaded.slot().offline);

    juce::AudioBuffer<float> out (2, 441);
    juce::MidiBuffer midi;

    for (int block = 0; block <= 200; ++block) // the last block starts at sample 88200
        ASSERT_TRUE (host.renderBlock (out, 441, midi, true));

    auto seen = readTestInstrumentState (host);
    ASSERT_NE (seen, nullptr);
    // The instrument reports the position at the start of the last block, 200 x 441 = 88200, and
    // not the end of what has been rendered.
    EXPECT_EQ (seen->getDoubleAttribute ("timeInSamples"), 88200.0);
    EXPECT_DOUBLE_EQ (seen->getDoubleAttribute ("timeInSeconds"), 2.0);
    EXPECT_DOUBLE_EQ (seen->getDoubleAttribute ("ppqPosition"), 4.0);
    EXPECT_DOUBLE_EQ (seen->getDoubleAttribute ("ppqOfLastBarStart"), 4.0);
    EXPECT_DOUBLE_EQ (seen->getDoubleAttribute ("bpm"), 120.0);
    EXPECT_TRUE (seen->getBoolAttribute ("playing"));
    EXPECT_TRUE (seen->getBoolAttribute ("nonRealtime"));

    host.endOfflineRender();
    EXPECT_FALSE (loaded.slot().offline);
    EXPECT_TRUE (loaded.slot().prepared);
    // One more block is rendered before the state is read, so that the instrument has processed
    // something since offline mode ended. It also shows that the instrument is ready to play
    // without another prepare.
    ASSERT_TRUE (host.renderBlock (out, 441, midi, true));
    EXPECT_FALSE (readTestInstrumentState (host)->getBoolAttribute ("nonRealtime"));

    // A second begin starts the transport at zero again.
    ASSERT_TRUE (host.beginOfflineRender (error));
    ASSERT_TRUE (host.renderBlock (out, 441, midi, true));
    // The first offline run got as far as 88200, so a zero here means that the position was reset.
    EXPECT_EQ (readTestInstrumentState (host)->getDoubleAttribute ("timeInSamples"), 0.0);
    host.endOfflineRender();
}

TEST (VirtualInstrumentHost, OperationsWithoutAnInstrumentExplainWhy)
{
    VirtualInstrumentHost host;
    juce::String error;
    juce::MemoryBlock state;
    // Given a size beforehand so that the check further down proves a failed read empties the
    // block and does not leave old data in it.
    state.setSize (8);

    EXPECT_FALSE (host.beginOfflineRender (error));
    EXPECT_EQ (error, "The virtual instrument is no longer loaded");
    // Ending a render that did not begin has no result to check; the call just has to return.
    host.endOfflineRender();

    EXPECT_FALSE (host.getInstrumentState (state, error));
    EXPECT_EQ (error, "The virtual instrument is no longer loaded");
    EXPECT_EQ (state.getSize(), 0u);
    EXPECT_FALSE (host.setInstrumentState (state, error));
    EXPECT_EQ (error, "The virtual instrument is no longer loaded");
    EXPECT_FALSE (host.resetInstrument (error));
    EXPECT_EQ (error, "The virtual instrument is not ready");
    EXPECT_FALSE (host.showInstrumentEditor (error));
    EXPECT_EQ (error, "Load an instrument first");
    host.hideInstrumentEditor();

    juce::AudioBuffer<float> out (2, 64);
    // A sample set by hand: with no instrument loaded, the output must still be silenced and not
    // handed back as it came.
    out.setSample (1, 10, 1.0f);
    juce::MidiBuffer midi;
    EXPECT_FALSE (host.renderBlock (out, 64, midi, true));
    EXPECT_EQ (channelPeak (out, 1), 0.0f);

    const auto names = host.getMidiNoteNames (1);
    EXPECT_TRUE (std::all_of (names.begin(), names.end(), [] (const auto& n) { return n.isEmpty(); }));
    EXPECT_TRUE (host.getLoadedInstrumentName().isEmpty());
    // Without an instrument the identifier is that of a blank description, so it is no use testing
    // it for emptiness to see whether something is loaded.
    EXPECT_EQ (host.getLoadedInstrumentIdentifier(), juce::PluginDescription().createIdentifierString());

    // Without an editor of its own an instrument has nothing to show.
    LoadedHost silent ("TanvoTestSilent");
    ASSERT_TRUE (silent.result.ok);
    EXPECT_FALSE (silent.host.showInstrumentEditor (error));
    EXPECT_EQ (error, "This instrument does not provide an editor");
}

TEST (VirtualInstrumentHost, NoteNamesComeTrimmedFromTheInstrument)
{
    LoadedHost loaded ("TanvoTestSine");
    ASSERT_TRUE (loaded.result.ok);

    // Channels 0 and 99 lie outside MIDI's 1 to 16 and must still give the names, the same as the
    // channels within the range.
    for (const auto channel : { 0, 1, 10, 99 })
    {
        const auto names = loaded.host.getMidiNoteNames (channel);
        EXPECT_EQ (names[36], "Kick");
        EXPECT_EQ (names[38], "Snare");
        EXPECT_EQ (names[42], "Closed Hat");
        // Exactly three names: the other keys must come back empty, without a made-up name or
        // leftover blanks.
        EXPECT_EQ (std::count_if (names.begin(), names.end(), [] (const auto& n) { return n.isNotEmpty(); }), 3);
    }

    LoadedHost unnamed ("TanvoTestSilent");
    const auto names = unnamed.host.getMidiNoteNames (1);
    EXPECT_TRUE (std::all_of (names.begin(), names.end(), [] (const auto& n) { return n.isEmpty(); }));
}

TEST (VirtualInstrumentHost, StateResetAndRevisionFollowTheInstrument)
{
    LoadedHost loaded ("TanvoTestSine");
    ASSERT_TRUE (loaded.result.ok);
    auto& host = loaded.host;
    juce::AudioBuffer<float> out (2, 512);

    auto two = notes ({ { 60, 100 }, { 64, 100 } });
    ASSERT_TRUE (host.renderBlock (out, 512, two, true));

    juce::MemoryBlock saved;
    juce::String error;
    ASSERT_TRUE (host.getInstrumentState (saved, error)) << error;
    // Two notes were played before saving. The third takes the counter to 3, and restoring must
    // bring it back to 2, which shows that the state reached the instrument.
    EXPECT_EQ (testInstrumentState (saved)->getIntAttribute ("counter"), 2);

    auto one = notes ({ { 67, 100 } });
    ASSERT_TRUE (host.renderBlock (out, 512, one, true));
    EXPECT_EQ (readTestInstrumentState (host)->getIntAttribute ("counter"), 3);

    ASSERT_TRUE (host.setInstrumentState (saved, error)) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (readTestInstrumentState (host)->getIntAttribute ("counter"), 2);

    // Reset silences what sounds.
    ASSERT_TRUE (host.resetInstrument (error)) << error;

    // Parameter changes that the instrument reports raise the revision, as do loads and unloads.
    const auto before = loaded.slot().revision.load();
    loaded.slot().instance->getParameters()[0]->setValueNotifyingHost (0.25f);
    EXPECT_GT (loaded.slot().revision.load(), before);

    // Read again because the parameter change has just raised it; comparing with the older value
    // would pass even if the unload did nothing.
    const auto loadedRevision = loaded.slot().revision.load();
    host.unloadInstrument (0);
    EXPECT_GT (loaded.slot().revision.load(), loadedRevision);
    EXPECT_FALSE (host.isInstrumentLoaded());
    EXPECT_TRUE (host.getInstrumentOutputs().empty());
    // Unloading empties the slot's work buffer as well, while the slot itself stays.
    EXPECT_EQ (loaded.slot().workBuffer.getNumSamples(), 0);

    // Neither number is that of the slot used here; such a call has to return without doing harm.
    host.unloadInstrument (1);
    host.unloadInstrument (-1);
}

TEST (VirtualInstrumentHost, LoadFinishingAfterShutdownCallsNothing)
{
    // Shared with the completions, so that one arriving after its host has gone would still have a
    // counter to raise.
    auto calls = std::make_shared<int> (0);
    {
        VirtualInstrumentHost host;
        host.loadInstrumentAsync (describeTestInstrument ("TanvoTestSine"), [calls] (bool, juce::String) { ++*calls; });
        // Called straight after the load was started, without running the message loop in between,
        // so the load is still open.
        host.shutdown();
        host.shutdown();

        // Whatever of the load was under way ends without a word.
        pumpMessagesFor (1500);
        EXPECT_EQ (*calls, 0);
        EXPECT_FALSE (host.isInstrumentLoaded());
    }

    // A host destroyed with a load in flight.
    {
        VirtualInstrumentHost host;
        host.loadInstrumentAsync (describeTestInstrument ("TanvoTestSine"), [calls] (bool, juce::String) { ++*calls; });
    }
    // The loop has to run after the host is gone, as messages the load had already posted are
    // delivered only now.
    pumpMessagesFor (500);
    EXPECT_EQ (*calls, 0);

    // Shutdown unloads, and twice is the same as once.
    LoadedHost loaded ("TanvoTestSine");
    ASSERT_TRUE (loaded.result.ok);
    loaded.host.shutdown();
    EXPECT_FALSE (loaded.host.isInstrumentLoaded());
    EXPECT_EQ (loaded.slot().instance, nullptr);
    loaded.host.shutdown();
    EXPECT_FALSE (loaded.host.isInstrumentLoaded());
}

// A load that lost its place, while its binary was still loading, never becomes the instrument
// when the binary comes back: its completion says so and the binary is closed again.
TEST (VirtualInstrumentHost, ALoadThatLostItsPlaceNeverBecomesTheInstrument)
{
    // Described first: describing loads a binary on this thread, which waits while one loads.
    const auto slowInstrument = describeSlowTestInstrument();
    const auto sine = describeTestInstrument ("TanvoTestSine");

    // Three ways for a load to lose its place. They must end alike for the load itself, and differ
    // just in which instrument the host has afterwards.
    const struct
    {
        const char* name;
        std::function<void (VirtualInstrumentHost&, VirtualInstrumentHost::LoadTicket)> replace;
        const char* instrumentAfter;
    } cases[] = {
        { "cancelled", [] (VirtualInstrumentHost& host, VirtualInstrumentHost::LoadTicket ticket) { host.cancelLoad (ticket); }, "" },
        { "unloaded", [] (VirtualInstrumentHost& host, VirtualInstrumentHost::LoadTicket) { host.unloadInstrument (0); }, "" },
        { "followed by another load",
          [&sine] (VirtualInstrumentHost& host, VirtualInstrumentHost::LoadTicket) { host.loadInstrumentAsync (sine, {}); },
          "Tanvo Test Sine" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Must exist before the load starts, because the binary learns of the gate through the
        // environment variable. A gate cannot be shut again, so each case makes its own.
        const SlowBinaryGate gate;
        VirtualInstrumentHost host;
        auto slow = std::make_shared<LoadResult>();
        const auto ticket = host.loadInstrumentAsync (slowInstrument, [slow] (bool ok, juce::String message)
        {
            EXPECT_FALSE (slow->completed) << "a second completion";
            *slow = { true, ok, message };
        });

        // A mapped binary means that the load has got as far as the gate's reach; replacing it
        // earlier would test a load that had not begun to open its binary.
        ASSERT_TRUE (pumpMessagesUntil ([] { return isInstrumentBinaryMapped ("TanvoTestSlow"); }));
        EXPECT_TRUE (VirtualInstrumentHost::isBinaryLoaderBusy());
        // Done before the gate opens, so the load has certainly lost its place by the time its
        // binary comes back.
        c.replace (host, ticket);
        gate.open();

        ASSERT_TRUE (pumpMessagesUntil ([slow] { return slow->completed; }, 60000));
        EXPECT_FALSE (slow->ok);
        EXPECT_EQ (slow->message, juce::String (VirtualInstrumentHost::loadCancelledMessage));
        // Pumped because the load that follows finishes on its own, possibly after the slow one
        // has reported. For the other two cases the empty name is expected.
        EXPECT_TRUE (pumpMessagesUntil ([&host, &c] { return host.getLoadedInstrumentName() == c.instrumentAfter; }))
            << host.getLoadedInstrumentName();
        // The binary may be closed after the completion has run, so the test waits for it to leave
        // the process's memory map.
        EXPECT_TRUE (pumpMessagesUntil ([] { return ! isInstrumentBinaryMapped ("TanvoTestSlow"); })) << "the binary stayed loaded";
        EXPECT_TRUE (pumpMessagesUntil ([] { return ! VirtualInstrumentHost::isBinaryLoaderBusy(); }));
    }

    // A ticket that is no longer the latest cancels nothing.
    VirtualInstrumentHost host;
    // The second load makes this ticket out of date. If cancelLoad ignored which ticket it is
    // given, it would stop the second load and the wait below would fail.
    const auto first = host.loadInstrumentAsync (sine, {});
    host.loadInstrumentAsync (sine, {});
    host.cancelLoad (first);
    EXPECT_TRUE (pumpMessagesUntil ([&host] { return host.isInstrumentLoaded(); }));
}

// A cancel posted once the binary has been handed on, queued before the instance is made: the load
// either becomes the instrument, or ends without an instance and lets its binary go. Never an
// instance made for nothing while its binary stays loaded for the rest of the run.
TEST (VirtualInstrumentHost, ACancelAfterTheBinaryWasHandedOnLeavesNoBinaryBehind)
{
    const auto slowInstrument = describeSlowTestInstrument();
    const SlowBinaryGate gate;
    VirtualInstrumentHost host;
    auto slow = std::make_shared<LoadResult>();
    const auto ticket = host.loadInstrumentAsync (slowInstrument, [slow] (bool ok, juce::String message) { *slow = { true, ok, message }; });
    ASSERT_TRUE (pumpMessagesUntil ([] { return isInstrumentBinaryMapped ("TanvoTestSlow"); }));
    gate.open();

    // Without dispatching: the worker posts the instance's making, then stops counting.
    while (VirtualInstrumentHost::isBinaryLoaderBusy())
        std::this_thread::yield();

    // The worker's message is already in the queue and the loop has not run since, so the cancel
    // lines up behind it.
    juce::MessageManager::callAsync ([&host, ticket] { host.cancelLoad (ticket); });
    ASSERT_TRUE (pumpMessagesUntil ([slow] { return slow->completed; }, 60000));

    // Either outcome is accepted, as the order of the steps decides it; what matters is that the
    // message, the host and the binary agree with the outcome.
    if (slow->ok)
    {
        EXPECT_EQ (host.getLoadedInstrumentName(), "Tanvo Test Slow");
    }
    else
    {
        EXPECT_EQ (slow->message, juce::String (VirtualInstrumentHost::loadCancelledMessage));
        EXPECT_FALSE (host.isInstrumentLoaded());
        EXPECT_TRUE (pumpMessagesUntil ([] { return ! isInstrumentBinaryMapped ("TanvoTestSlow"); })) << "the cancelled load's binary stayed";
    }
}

// A load whose worker thread cannot be started (the process at its limit of threads) is refused
// with a sentence, and the binary loader does not stay counted as busy: the MIDI check would stay
// off and every quit would take the hurried way out for the rest of the run.
TEST (VirtualInstrumentHost, ALoadWhoseWorkerCannotStartIsRefusedAndLeavesTheLoaderFree)
{
    // Described here and not inside the call, so that nothing but the load itself runs where
    // threads cannot be started.
    const auto sine = describeTestInstrument ("TanvoTestSine");
    VirtualInstrumentHost host;
    LoadResult refused;
    bool threw = false;

    const auto applied = runWhereNoThreadCanStart ([&] {
        try
        {
            // Starting a std::thread that the system refuses throws, and the host is expected to
            // turn that into a completion; the catch around it records an exception that got out
            // anyway.
            host.loadInstrumentAsync (sine, [&refused] (bool ok, juce::String message) { refused = { true, ok, message }; });
        }
        catch (...)
        {
            threw = true;
        }
    });

    // When the filter could not be set the call was not run, so the checks below would fail
    // without saying anything about the host.
    if (! applied)
        GTEST_SKIP() << "this system does not let a test keep a thread from starting threads";

    EXPECT_FALSE (threw);
    // Read without pumping the message loop: a refused load reports before loadInstrumentAsync
    // returns, unlike one whose worker was started.
    EXPECT_TRUE (refused.completed);
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.message, "No thread could be started to load the instrument");
    EXPECT_FALSE (VirtualInstrumentHost::isBinaryLoaderBusy());

    // With threads to spare again, the next load goes ahead.
    EXPECT_TRUE (loadAndWait (host, sine).ok);
}

TEST (VirtualInstrumentHost, ListsTheCachedVst3InstrumentsWhoseBundlesAreThereByMakerAndName)
{
    const auto plugins = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("plugins", {});

    auto make = [&plugins] (const char* maker, const char* name, bool instrument, const char* format)
    {
        juce::PluginDescription d;
        d.manufacturerName = maker;
        d.name = name;
        d.isInstrument = instrument;
        d.pluginFormatName = format;
        const auto bundle = plugins.getChildFile (maker).getChildFile (juce::String (name) + ".vst3");
        // Makes a real directory, as the host lists just those instruments whose bundle exists on
        // disk.
        EXPECT_TRUE (bundle.createDirectory());
        d.fileOrIdentifier = bundle.getFullPathName();
        // Taken from the path so that the entries have ids of their own and do not look like one
        // plug-in listed several times.
        d.uniqueId = (int) d.fileOrIdentifier.hashCode();
        return d;
    };

    juce::KnownPluginList cached;
    // Added out of order and with mixed case on purpose. The maker decides first and then the
    // name, both ignoring case: Beta comes before zeta although their makers are spelt
    // differently. Reverb drops out as an effect and Organ as an LV2.
    cached.addType (make ("b maker", "Alpha", true, "VST3"));
    cached.addType (make ("A Maker", "zeta", true, "VST3"));
    cached.addType (make ("a maker", "Beta", true, "VST3"));
    cached.addType (make ("A Maker", "Reverb", false, "VST3"));
    cached.addType (make ("A Maker", "Organ", true, "LV2"));
    cached.addToBlacklist ("/plugins/broken.vst3");

    const auto settingsFile = getUiSettingsFile();
    auto writeCache = [] (const juce::String& text)
    {
        openUiSettingsFile()->setValue ("virtualInstrumentVST3CacheV1", text);
    };

    const auto listed = []
    {
        // A new host for each listing, so the names come from the stored cache and the disk and
        // not from what an earlier host remembered.
        VirtualInstrumentHost host;
        juce::StringArray names;

        for (const auto& d : host.getAvailableInstruments())
            names.add (d.manufacturerName + "/" + d.name);

        return names.joinIntoString (", ");
    };

    writeCache (cached.createXml()->toString());
    EXPECT_EQ (listed(), "a maker/Beta, A Maker/zeta, b maker/Alpha");

    // A bundle moved away is offered no more, and is again once it is back.
    const auto zeta = plugins.getChildFile ("A Maker/zeta.vst3");
    const auto away = plugins.getChildFile ("zeta moved away");
    ASSERT_TRUE (zeta.moveFileTo (away));
    // The cache was not rewritten in between, so the host must look for the bundle at the time of
    // listing.
    EXPECT_EQ (listed(), "a maker/Beta, b maker/Alpha");
    ASSERT_TRUE (away.moveFileTo (zeta));
    EXPECT_EQ (listed(), "a maker/Beta, A Maker/zeta, b maker/Alpha");

    // A cache that is not XML leaves the list empty.
    writeCache ("not a plug-in list");
    EXPECT_EQ (listed(), "");
    // Removed so that the unreadable cache does not stay behind for tests that use the settings
    // later.
    settingsFile.deleteFile();
    plugins.deleteRecursively();
}

// The key-map instrument stands in for a drum kit in the sampling tests: check that it keeps to
// its map, and that a map handed to it through the host's state replaces the default one.
TEST (VirtualInstrumentHost, KeyMapInstrumentSoundsOnlyItsKeysFromTheirFloors)
{
    // A block of 441 samples is 10 ms, which lets play turn a block number into milliseconds by
    // multiplying by 10.
    LoadedHost loaded ("TanvoTestKeyMap", 441);
    ASSERT_TRUE (loaded.result.ok) << loaded.result.message;
    auto& host = loaded.host;

    // Peak of one key over 0.6 s and the time its sound began (-1: silent).
    auto play = [&host] (int note, int velocity)
    {
        juce::AudioBuffer<float> out (2, 441);
        auto on = notes ({ { note, velocity } });
        float peak = 0.0f;
        int firstBlock = -1;

        for (int block = 0; block < 60; ++block)
        {
            juce::MidiBuffer none;
            // The note goes into the first block alone; sending it again would restart or stack
            // the sound and hide when it began.
            EXPECT_TRUE (host.renderBlock (out, 441, block == 0 ? on : none, true));
            const auto level = channelPeak (out, 0);

            if (level > 0.0f && firstBlock < 0)
                firstBlock = block;

            peak = juce::jmax (peak, level);
        }

        juce::MidiBuffer off;
        // Stops what still sounds, so the next key is measured from silence and its first block is
        // its own.
        off.addEvent (juce::MidiMessage::allSoundOff (1), 0);
        EXPECT_TRUE (host.renderBlock (out, 441, off, true));
        return std::make_pair (peak, firstBlock * 10);
    };

    // Key 38 shows a floor at 64, with 63 silent; key 43 starts 500 ms late, which is block 50 of
    // the 60 rendered; key 60 is not in the map and stays silent even at full velocity.
    const struct { int note, velocity; bool sounds; int startsAtMs; } defaults[] = {
        { 36, 1, true, 0 }, { 38, 63, false, 0 }, { 38, 64, true, 0 },
        { 40, 99, false, 0 }, { 40, 127, true, 0 }, { 43, 90, true, 500 }, { 60, 127, false, 0 },
    };

    for (const auto& c : defaults)
    {
        SCOPED_TRACE (juce::String (c.note) + " at " + juce::String (c.velocity));
        const auto [peak, startMs] = play (c.note, c.velocity);
        EXPECT_EQ (peak > 0.0f, c.sounds);

        // The start time means something just for a key that sounded; for a silent one the block
        // number was not set.
        if (c.sounds)
        {
            EXPECT_NEAR (peak, sineLevel (c.velocity), 0.01f);
            EXPECT_EQ (startMs, c.startsAtMs);
        }
    }

    juce::XmlElement map ("TANVO_TEST_INSTRUMENT");
    auto* key = map.createNewChildElement ("KEY");
    key->setAttribute ("note", 50);
    key->setAttribute ("floor", 20);
    juce::String error;
    ASSERT_TRUE (host.setInstrumentState (hostStateFor (map), error)) << error;

    // Key 36 sounded at velocity 1 under the default map, so its silence at 127 shows that the new
    // map replaces the old one and is not added to it.
    EXPECT_EQ (play (36, 127).first, 0.0f);
    EXPECT_EQ (play (50, 19).first, 0.0f);
    // The floor itself counts as loud enough: 19 is silent, and 20 plays at 0.5 x 20 / 127, about
    // 0.079.
    EXPECT_NEAR (play (50, 20).first, sineLevel (20), 0.01f);
    EXPECT_EQ (readTestInstrumentState (host)->getChildByName ("KEY")->getIntAttribute ("note"), 50);
}
