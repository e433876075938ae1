// The setup screen's automatic reload of the saved instrument, and what happens at the next start
// when that reload took the program down: the instrument is a test instrument that ends its
// process when it is activated, or while its binary loads, reloaded in a child process of this
// test program.

#include "SetupScreenTestSupport.h"
#include "instrument/InstrumentReloadMark.h"
#include "processor/SyntheticMatrix.h"
#include "support/HeldUserFileLocks.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/ScratchFolder.h"
#include "support/TestProcess.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>

using tanvo::test::SetupFixture;

namespace
{
juce::File renderFolder()
{
    return juce::File (TANVO_RENDER_DIR);
}

/** Starts this program again as a user would start Tanvo, with this test's settings and the
    environment's changes, and runs the named disabled test of this file in it, which opens the
    setup screen there. The exit, or nothing when the child still ran after two minutes. */
std::optional<int> runAsAnotherStart (const char* childTest, tanvo::test::ProcessEnvironment environment, juce::String& output)
{
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
    const auto log = tanvo::test::makeScratchFolder ("reload-child").getChildFile ("child.log");
    environment.set ("TANVO_RELOAD_CONFIG", tanvo::getUserApplicationDataFolder().getFullPathName().toStdString());

    tanvo::test::TestProcess child (self,
                                    { "--gtest_also_run_disabled_tests", juce::String ("--gtest_filter=SetupScreenReload.") + childTest },
                                    environment, log);

    if (! child.isStarted())
        return std::nullopt;

    const auto exit = child.waitForExit (120000);
    output = child.readOutput();
    return exit;
}

/** In a child started by runAsAnotherStart: this test's settings, and a standalone editor on them
    with its setup screen open, whose automatic reload has been posted. */
struct AnotherStart
{
    AnotherStart()
    {
        const char* config = std::getenv ("TANVO_RELOAD_CONFIG");
        EXPECT_NE (config, nullptr);
        setenv ("XDG_CONFIG_HOME", config != nullptr ? config : "", 1);

        editor = std::make_unique<tanvo::test::EditorFixture> (true);
        tanvo::test::prepare (*editor->processor, 48000.0, 512);
        editor->editor->openVirtualInstrumentSetup();
        screen = TanvoEditorTestAccess::getVirtualInstrumentSetup (*editor->editor);
        EXPECT_NE (screen, nullptr);
    }

    std::unique_ptr<tanvo::test::EditorFixture> editor;
    tanvo::editor::instrument::VirtualInstrumentSetupComponent* screen = nullptr;
};

/** The instruments that the marks on the disk name, in order, joined by ", "; empty when there
    is none. */
juce::String marks()
{
    auto identifiers = tanvo::readInstrumentReloadMarks();
    identifiers.sort (false);
    return identifiers.joinIntoString (", ");
}

/** The same, from the mark files alone: from a thread of its own while the message thread is held. */
juce::String markOnDisk()
{
    auto identifiers = tanvo::readInstrumentReloadMarks (tanvo::getInstrumentReloadMarkFolder());
    identifiers.sort (false);
    return identifiers.joinIntoString (", ");
}

/** Another running instance of the program whose reload of the instrument is under way: this
    test program run as a child on this test's settings, which writes the mark and holds it until
    it is killed, as a crash in that reload would end it. */
class ReloadInAnotherInstance
{
public:
    explicit ReloadInAnotherInstance (const juce::String& identifier)
        : folder (tanvo::test::makeScratchFolder ("reload-elsewhere"))
    {
        const auto marker = folder.getChildFile ("marked");
        tanvo::test::ProcessEnvironment environment;
        environment.set ("TANVO_RELOAD_CONFIG", tanvo::getUserApplicationDataFolder().getFullPathName().toStdString());
        environment.set ("TANVO_RELOAD_IDENTIFIER", identifier.toStdString());
        environment.set ("TANVO_RELOAD_MARKED", marker.getFullPathName().toStdString());
        child = std::make_unique<tanvo::test::TestProcess> (juce::File ("/proc/self/exe").getLinkedTarget(),
                                                            juce::StringArray { "--gtest_also_run_disabled_tests",
                                                                                "--gtest_filter=InstrumentReloadMark.DISABLED_HoldAMarkUntilKilled" },
                                                            environment, folder.getChildFile ("child.log"));

        while (! marker.existsAsFile() && child->isRunning())
            juce::Thread::sleep (5);

        marked = marker.existsAsFile();
    }

    ~ReloadInAnotherInstance()
    {
        crash();
        folder.deleteRecursively();
    }

    bool holdsItsMark() const noexcept { return marked; }
    juce::String output() const { return child->readOutput(); }

    /** Ends the other instance as a crash would, leaving its mark. */
    void crash() { child->kill(); }

private:
    juce::File folder;
    std::unique_ptr<tanvo::test::TestProcess> child;
    bool marked = false;
};

bool screenIsClosed (tanvo::test::SetupFixture& f)
{
    return tanvo::test::pumpMessagesUntil ([&f] { return TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor->editor) == nullptr; });
}

/** Opens the setup screen on the slow instrument saved as the last choice; its automatic reload
    is under way, its binary held loading by the gate, once this returns true. */
bool openScreenReloadingTheSlowInstrument (tanvo::test::SetupFixture& f, const juce::PluginDescription& slow)
{
    tanvo::test::saveSelectedInstrument (slow);
    f.open();
    return tanvo::test::pumpMessagesUntil ([] { return tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); })
           && marks() == slow.createIdentifierString();
}

/** Waits until the binary a cancelled load left behind has gone again. */
void waitForTheBinaryToGo()
{
    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([] { return ! tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); }, 60000));
    tanvo::test::pumpMessagesUntil ([] { return ! tanvo::VirtualInstrumentHost::isBinaryLoaderBusy(); });
}
} // namespace

// A mark stays while its claim is held, one for each claim; a claim given up takes its own mark
// away and no other, and a mark this run holds is no sign of a crash. The program's normal end
// gives up every claim, and takes away only the marks this run wrote: a mark an earlier run left,
// in its own file or in the UI settings file where earlier versions kept it, is a crash the next
// starts must still see, until the instrument loads by hand.
TEST (InstrumentReloadMark, EachClaimHoldsAMarkOfItsOwnUntilItIsGivenUp)
{
    const juce::String sine ("VST3-Tanvo Test Sine-1"), other ("VST3-Other-2");

    {
        const auto older = tanvo::writeInstrumentReloadMark (sine);
        auto newer = std::make_optional (tanvo::writeInstrumentReloadMark (sine));
        ASSERT_TRUE (older.holdsMark());
        ASSERT_TRUE (newer->holdsMark());
        EXPECT_FALSE (tanvo::instrumentReloadStoppedTheProgram (sine)) << "this run's own mark reads as a crash";

        // A hold goes with its last copy.
        const auto copy = *newer;
        newer.reset();
        EXPECT_TRUE (copy.holdsMark());
        copy.release();
        EXPECT_FALSE (copy.holdsMark());
        EXPECT_EQ (marks(), sine) << "a newer load's end took the mark of an older one still loading";
    }

    EXPECT_EQ (marks(), "") << "the last claim's end kept the mark";

    {
        const auto ofSine = tanvo::writeInstrumentReloadMark (sine);
        const auto ofOther = tanvo::writeInstrumentReloadMark (other);
        EXPECT_EQ (marks(), other + ", " + sine);
        ofOther.release();
        EXPECT_EQ (marks(), sine) << "the sine's binary still loads";
        tanvo::clearInstrumentReloadMark (sine);
        EXPECT_EQ (marks(), sine) << "a load by hand took the mark of a load still running";

        tanvo::releaseHeldInstrumentReloadMark();
        EXPECT_FALSE (ofSine.holdsMark());
        EXPECT_EQ (marks(), "") << "the normal end kept the mark of this run's reload";
    }

    const struct
    {
        const char* name;
        std::function<void()> leaveMark;
    } earlierRuns[] = {
        { "a mark file whose run died", [&sine] {
             const auto folder = tanvo::getInstrumentReloadMarkFolder();
             ASSERT_TRUE (folder.createDirectory());
             ASSERT_TRUE (folder.getChildFile ("0123456789abcdef0123456789abcdef.mark").replaceWithText (sine));
         } },
        { "an earlier version's mark", [&sine] {
             auto settings = tanvo::openUiSettingsFile();
             settings->setValue (tanvo::instrumentReloadMarkKey, sine);
             ASSERT_TRUE (settings->saveIfNeeded());
         } },
    };

    for (const auto& earlier : earlierRuns)
    {
        SCOPED_TRACE (earlier.name);
        earlier.leaveMark();
        EXPECT_TRUE (tanvo::instrumentReloadStoppedTheProgram (sine));
        EXPECT_FALSE (tanvo::instrumentReloadStoppedTheProgram (other));
        tanvo::releaseHeldInstrumentReloadMark();
        EXPECT_EQ (marks(), sine) << "an earlier run's mark was taken away";
        tanvo::clearInstrumentReloadMark (other);
        EXPECT_EQ (marks(), sine) << "a load by hand of another instrument took the mark";
        tanvo::clearInstrumentReloadMark (sine);
        EXPECT_EQ (marks(), "");
        EXPECT_FALSE (tanvo::instrumentReloadStoppedTheProgram (sine));
    }
}

// Another running instance reloads the same instrument: its mark is neither taken by this run's
// claims as they end nor read here as a crash, and this run's end neither waits for another
// instance's hold on the UI settings nor leaves a mark behind. Only once that instance dies in its
// reload does its mark tell of a crash.
TEST (InstrumentReloadMark, AnotherInstancesMarkIsNeitherTakenNorBlamedUntilThatInstanceDies)
{
    const juce::String sine ("VST3-Tanvo Test Sine-1");
    const auto ours = tanvo::writeInstrumentReloadMark (sine);
    ASSERT_TRUE (ours.holdsMark());

    ReloadInAnotherInstance elsewhere (sine);
    ASSERT_TRUE (elsewhere.holdsItsMark()) << elsewhere.output();

    auto holder = std::make_unique<tanvo::test::UserFileLocksHeldElsewhere> (juce::Array<juce::File> { tanvo::getUiSettingsFile() });
    ASSERT_TRUE (holder->holds()) << holder->describe();
    std::atomic<int> waits { 0 };
    tanvo::setUserFileLockWaitHook ([&waits] (const juce::File&) { ++waits; });
    const juce::ScopeGuard noHook { [] { tanvo::setUserFileLockWaitHook (nullptr); } };

    ours.release();
    EXPECT_EQ (markOnDisk(), sine) << "this run's claim took the other instance's mark";
    EXPECT_FALSE (tanvo::instrumentReloadStoppedTheProgram (sine)) << "a load under way in another instance read as a crash";

    const auto again = tanvo::writeInstrumentReloadMark (sine);
    ASSERT_TRUE (again.holdsMark());
    tanvo::releaseHeldInstrumentReloadMark();
    EXPECT_EQ (waits, 0) << "the end waited for the other instance's hold";
    EXPECT_EQ (markOnDisk(), sine);
    holder = nullptr;
    EXPECT_FALSE (tanvo::instrumentReloadStoppedTheProgram (sine)) << "this run's normal end read as a crash";

    elsewhere.crash();
    EXPECT_TRUE (tanvo::instrumentReloadStoppedTheProgram (sine)) << "the other instance's crash left no mark";
    tanvo::clearInstrumentReloadMark (sine);
    EXPECT_EQ (marks(), "");
}

TEST (InstrumentReloadMark, DISABLED_HoldAMarkUntilKilled)
{
    // Run only as the child of ReloadInAnotherInstance, in its settings.
    const char* config = std::getenv ("TANVO_RELOAD_CONFIG");
    const char* identifier = std::getenv ("TANVO_RELOAD_IDENTIFIER");
    const char* marker = std::getenv ("TANVO_RELOAD_MARKED");
    ASSERT_TRUE (config != nullptr && identifier != nullptr && marker != nullptr);
    setenv ("XDG_CONFIG_HOME", config, 1);

    const auto hold = tanvo::writeInstrumentReloadMark (identifier);
    ASSERT_TRUE (hold.holdsMark());
    ASSERT_TRUE (juce::File (marker).replaceWithText ("marked"));

    for (;;)
        ::pause();
}

// An automatic reload the user leaves while its binary still loads (CANCEL, Esc, a New project, a
// project opened): the binary's start-up code runs on and can still take the program down, so the
// mark stays until the binary is back; then it goes, and the instrument never arrives.
TEST (SetupScreenReload, AReloadTheUserLeavesKeepsItsMarkUntilItsBinaryIsBack)
{
    const auto slow = tanvo::test::describeSlowTestInstrument();
    const auto project = tanvo::test::makeScratchFolder ("reload-left").getChildFile ("plain.tanvo");
    juce::String message;
    ASSERT_TRUE (tanvo::test::saveSmallMatrixProject (project, juce::XmlElement ("EDITOR"), message)) << message;

    const struct
    {
        const char* name;
        std::function<void (TanvoAudioProcessorEditor&, SetupScreenProbe&)> leave;
    } leavings[] = {
        { "CANCEL", [] (TanvoAudioProcessorEditor&, SetupScreenProbe& probe) { probe.press (probe.cancelButton()); } },
        { "Esc", [] (TanvoAudioProcessorEditor&, SetupScreenProbe& probe)
          { EXPECT_TRUE (probe.screen.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); } },
        { "New project", [] (TanvoAudioProcessorEditor& editor, SetupScreenProbe&) { editor.newProject(); } },
        { "project opened", [&project] (TanvoAudioProcessorEditor& editor, SetupScreenProbe&) { editor.openProject (project); } },
    };

    for (const auto& leaving : leavings)
    {
        SCOPED_TRACE (leaving.name);
        const tanvo::test::SlowBinaryGate gate;
        tanvo::test::SetupFixture f (std::vector<juce::PluginDescription> { slow });
        ASSERT_TRUE (openScreenReloadingTheSlowInstrument (f, slow));
        auto* screen = TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor->editor);
        ASSERT_NE (screen, nullptr);
        SetupScreenProbe probe { *screen };

        leaving.leave (*f.editor->editor, probe);
        ASSERT_TRUE (screenIsClosed (f));
        ASSERT_TRUE (f.editor->runUntilIdle());
        ASSERT_TRUE (tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow")) << "the binary came back before the screen closed";
        EXPECT_EQ (marks(), slow.createIdentifierString()) << "the mark went while the binary still loads";

        gate.open();
        waitForTheBinaryToGo();
        EXPECT_FALSE (f.processor().getInstrumentHost().isInstrumentLoaded());
        EXPECT_EQ (marks(), "") << "the load's end kept its mark";
    }
}

// A reload cancelled, and the screen opened again while the cancelled binary still loads: the new
// screen reloads the instrument (no refusal), and the cancelled load's end, which comes back
// before the new load has made its instance, leaves the new reload's mark in place. A watcher
// thread reads the mark while the new instance is being made (the message thread held in it).
TEST (SetupScreenReload, AScreenOpenedAgainAfterACancelReloadsAndTheOldLoadsEndKeepsItsMark)
{
    const auto slow = tanvo::test::describeSlowTestInstrument();
    const auto scratch = tanvo::test::makeScratchFolder ("reload-again");
    const auto createGate = scratch.getChildFile ("create-gate"), creating = scratch.getChildFile ("creating");
    const tanvo::test::ScopedEnvironmentVariable gatedInstance ("TANVO_TEST_INSTRUMENT_CREATE_GATE", createGate.getFullPathName().toStdString());
    const tanvo::test::ScopedEnvironmentVariable creatingMark ("TANVO_TEST_INSTRUMENT_CREATING_MARK", creating.getFullPathName().toStdString());
    const tanvo::test::SlowBinaryGate gate;
    tanvo::test::SetupFixture f (std::vector<juce::PluginDescription> { slow });
    ASSERT_TRUE (openScreenReloadingTheSlowInstrument (f, slow));

    {
        SetupScreenProbe probe { *TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor->editor) };
        probe.press (probe.cancelButton());
        ASSERT_TRUE (screenIsClosed (f));
    }

    auto probe = f.open();
    EXPECT_NE (probe.status().getText(), "TANVO TEST SLOW WAS NOT RELOADED: IT STOPPED THE PROGRAM LAST TIME");
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&probe] { return probe.status().getText() == "LOADING TANVO TEST SLOW"; }))
        << probe.status().getText();
    ASSERT_EQ (marks(), slow.createIdentifierString()) << "the new reload wrote no mark";

    juce::String markWhileMade;
    std::thread watcher ([&]
    {
        const auto giveUp = juce::Time::getMillisecondCounter() + 120000;

        while (! creating.exists() && juce::Time::getMillisecondCounter() < giveUp)
            juce::Thread::sleep (5);

        markWhileMade = creating.exists() ? markOnDisk() : juce::String ("(no instance was made)");
        createGate.create();
    });

    gate.open();
    const auto loaded = tanvo::test::pumpMessagesUntil ([&f] { return f.processor().getInstrumentHost().isInstrumentLoaded(); }, 120000);
    watcher.join();
    ASSERT_TRUE (loaded);
    EXPECT_EQ (markWhileMade, slow.createIdentifierString()) << "the cancelled load's end took the new reload's mark";
    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&probe] { return probe.status().getText() == "TANVO TEST SLOW LOADED"; }))
        << probe.status().getText();
    EXPECT_EQ (marks(), "");
    f.processor().getInstrumentHost().hideInstrumentEditor();
}

// The automatic reload's load returns while another instance holds the UI settings file: the load's
// end neither waits for it nor leaves its mark, and the next start reloads the instrument instead
// of blaming it.
TEST (SetupScreenReload, AReloadEndingUnderAnotherInstancesHoldOnTheSettingsTakesItsMarkAndBlamesNothing)
{
    if (tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"))
        GTEST_SKIP() << "the slow instrument's binary stays loaded from an earlier test in this process";

    const auto slow = tanvo::test::describeSlowTestInstrument();
    const tanvo::test::SlowBinaryGate gate;
    tanvo::test::SetupFixture f (std::vector<juce::PluginDescription> { slow });
    ASSERT_TRUE (openScreenReloadingTheSlowInstrument (f, slow));
    auto probe = SetupScreenProbe { *TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor->editor) };

    auto holder = std::make_unique<tanvo::test::UserFileLocksHeldElsewhere> (juce::Array<juce::File> { tanvo::getUiSettingsFile() });
    ASSERT_TRUE (holder->holds()) << holder->describe();
    std::atomic<int> waitsOnTheMessageThread { 0 };
    tanvo::setUserFileLockWaitHook ([&] (const juce::File&) {
        if (juce::MessageManager::existsAndIsCurrentThread())
            ++waitsOnTheMessageThread;
    });
    const juce::ScopeGuard noHook { [] { tanvo::setUserFileLockWaitHook (nullptr); } };

    gate.open();
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&probe] { return probe.status().getText() == "TANVO TEST SLOW LOADED"; }, 60000))
        << probe.status().getText();
    EXPECT_EQ (waitsOnTheMessageThread, 0) << "the load's end waited for the other instance";
    EXPECT_EQ (markOnDisk(), "") << "the load's end kept its mark";
    EXPECT_FALSE (tanvo::instrumentReloadStoppedTheProgram (slow.createIdentifierString()));
    holder = nullptr;

    // The next start's screen reloads the instrument by itself.
    probe.screen.cancelAndClose();
    ASSERT_TRUE (screenIsClosed (f));
    f.processor().unloadVirtualInstrument();
    auto next = f.open();
    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&next] { return next.status().getText() == "TANVO TEST SLOW LOADED"; }, 60000))
        << next.status().getText();
    f.processor().getInstrumentHost().hideInstrumentEditor();
}

TEST (SetupScreenReload, DISABLED_OpenTheSetupScreen)
{
    // Run only as the child of the test below, in its settings.
    AnotherStart start;
    auto& editor = *start.editor;

    // The screen's posted reload runs here.
    EXPECT_FALSE (tanvo::test::pumpMessagesUntil ([&editor] { return editor.processor->getInstrumentHost().isInstrumentLoaded(); }, 20000))
        << "the instrument was activated without stopping the program";
}

TEST (SetupScreenReload, AnInstrumentThatStoppedTheProgramIsNotReloadedAgainUntilItLoadsByHand)
{
    SetupFixture f ({ "TanvoTestSine" });
    tanvo::test::saveSelectedInstrument (tanvo::test::describeTestInstrument ("TanvoTestSine"));
    const auto sine = tanvo::test::describeTestInstrument ("TanvoTestSine").createIdentifierString();

    // A start whose setup screen reloads the sine dies of it, with the mark left behind.
    juce::String output;
    const auto exit = runAsAnotherStart ("DISABLED_OpenTheSetupScreen",
                                         tanvo::test::ProcessEnvironment().set ("TANVO_TEST_INSTRUMENT_CRASH_ON_ACTIVATE", "TanvoTestSine"),
                                         output);
    ASSERT_TRUE (exit.has_value()) << "the child still ran after a minute";
    EXPECT_EQ (*exit, 128 + SIGABRT) << output;
    EXPECT_EQ (marks(), sine);

    const auto closeScreen = [&f] (SetupScreenProbe& probe)
    {
        probe.screen.cancelAndClose();
        return tanvo::test::pumpMessagesUntil ([&f] { return TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor->editor) == nullptr; });
    };

    // The next start: the screen says why, lists the instrument chosen, and loads nothing.
    {
        auto probe = f.open();
        EXPECT_EQ (probe.status().getText(), "TANVO TEST SINE WAS NOT RELOADED: IT STOPPED THE PROGRAM LAST TIME");
        EXPECT_TRUE (probe.instrumentBox().getText().endsWith ("Tanvo Test Sine"));
        tanvo::test::pumpMessagesFor (500);
        probe.tick();
        EXPECT_FALSE (f.processor().getInstrumentHost().isInstrumentLoaded());
        EXPECT_EQ (probe.status().getText(), "TANVO TEST SINE WAS NOT RELOADED: IT STOPPED THE PROGRAM LAST TIME")
            << "the message stays until the user acts";
        EXPECT_TRUE (probe.instrumentBox().isEnabled()) << "the user can still choose it";

        ASSERT_TRUE (renderFolder().createDirectory());
        const auto file = renderFolder().getChildFile ("setup-not-reloaded.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (f.editor->snapshot(), out));
        ASSERT_TRUE (closeScreen (probe));
    }

    // Another screen of the same run holds back as well; chosen by hand (where it works now), the
    // instrument loads and ends the refusal.
    {
        auto probe = f.open();
        tanvo::test::pumpMessagesFor (300);
        EXPECT_FALSE (f.processor().getInstrumentHost().isInstrumentLoaded());

        ASSERT_TRUE (f.loadThroughScreen (probe, "Tanvo Test Sine"));
        EXPECT_EQ (probe.status().getText(), "TANVO TEST SINE LOADED");
        EXPECT_EQ (marks(), "");
        ASSERT_TRUE (closeScreen (probe));
    }

    f.processor().unloadVirtualInstrument();
    f.open();
    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&f] { return f.processor().getInstrumentHost().isInstrumentLoaded(); }))
        << "the next start reloads it by itself again";
}

TEST (SetupScreenReload, AnAutomaticReloadLeavesNoMarkWhetherItLoadedOrFailed)
{
    const struct Case
    {
        const char* bundle;
        bool loads;
        juce::String status;
    } cases[] = {
        { "TanvoTestSine", true, "TANVO TEST SINE LOADED" },
        { "TanvoTestNoMidi", false, "THE SELECTED INSTRUMENT DOES NOT ACCEPT MIDI" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bundle);
        SetupFixture f ({ c.bundle });
        tanvo::test::saveSelectedInstrument (tanvo::test::describeTestInstrument (c.bundle));

        auto probe = f.open();
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&probe, &c] { return probe.status().getText() == c.status; }));
        EXPECT_EQ (f.processor().getInstrumentHost().isInstrumentLoaded(), c.loads);
        EXPECT_EQ (marks(), "");
    }
}

// A quit while the automatic reload is under way (its binary still loading, or the load not yet
// started while LOADING is painted) is no crash: the next start reloads the instrument as usual.
// The quit's order: the host is shut down first, then the window goes with the editor and screen.
TEST (SetupScreenReload, AQuitDuringAnAutomaticReloadLeavesNoMark)
{
    // JUCE keeps the binary of an instrument it made for the rest of the process: after an earlier
    // test in this process loaded this one, no load of its binary is left to catch.
    if (tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"))
        GTEST_SKIP() << "the slow instrument's binary stays loaded from an earlier test in this process";

    const auto slow = tanvo::test::describeSlowTestInstrument();

    const struct
    {
        const char* name;
        bool binaryLoading;
    } moments[] = { { "while its binary loads", true }, { "before the load started", false } };

    for (const auto& moment : moments)
    {
        SCOPED_TRACE (moment.name);
        const tanvo::test::SlowBinaryGate gate;
        SetupFixture f (std::vector<juce::PluginDescription> { slow });
        tanvo::test::saveSelectedInstrument (slow);

        f.open();
        const auto marked = [&slow] { return marks() == slow.createIdentifierString(); };

        if (moment.binaryLoading)
            ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([] { return tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); }));
        else
            ASSERT_TRUE (tanvo::test::pumpMessagesUntil (marked)) << "the reload did not begin";

        ASSERT_TRUE (marked());
        f.processor().shutdownVirtualInstrument();
        f.editor->editor.reset();
        EXPECT_EQ (marks(), "") << "the next start says the instrument stopped the program";

        gate.open();
        EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([] { return ! tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); }, 60000));
        tanvo::test::pumpMessagesUntil ([] { return ! tanvo::VirtualInstrumentHost::isBinaryLoaderBusy(); });
    }
}

TEST (SetupScreenReload, DISABLED_LeaveTheReloadWhileItsBinaryLoads)
{
    // Run only as the child of the test below, in its settings: the slow instrument's binary waits
    // for its gate, and ends the process once the gate is open.
    AnotherStart start;
    ASSERT_NE (start.screen, nullptr);
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([] { return tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); }));

    SetupScreenProbe probe { *start.screen };

    if (const char* leaving = std::getenv ("TANVO_RELOAD_LEAVING"); leaving != nullptr && juce::String (leaving) == "Esc")
        EXPECT_TRUE (probe.screen.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    else
        probe.press (probe.cancelButton());

    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&start] { return TanvoEditorTestAccess::getVirtualInstrumentSetup (*start.editor->editor) == nullptr; }));
    EXPECT_NE (marks(), "") << "the mark went while the binary still loads";

    const char* gate = std::getenv ("TANVO_TEST_INSTRUMENT_LOAD_GATE");
    ASSERT_NE (gate, nullptr);
    ASSERT_TRUE (juce::File (gate).create());
    EXPECT_FALSE (tanvo::test::pumpMessagesUntil ([] { return ! tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); }, 60000))
        << "the binary loaded without stopping the program";
}

// A reload left with CANCEL or Esc while its binary still loads, whose start-up code then takes the
// program down: the mark stays behind, and the next start says why instead of reloading it.
TEST (SetupScreenReload, ACrashInTheBinaryOfAReloadTheUserLeftLeavesTheMarkAndTheNextStartDoesNotReload)
{
    const auto slow = tanvo::test::describeSlowTestInstrument();

    for (const char* leaving : { "CANCEL", "Esc" })
    {
        SCOPED_TRACE (leaving);
        const tanvo::test::SlowBinaryGate gate;
        SetupFixture f (std::vector<juce::PluginDescription> { slow });
        tanvo::test::saveSelectedInstrument (slow);

        juce::String output;
        const auto exit = runAsAnotherStart ("DISABLED_LeaveTheReloadWhileItsBinaryLoads",
                                             tanvo::test::ProcessEnvironment()
                                                 .set ("TANVO_TEST_INSTRUMENT_CRASH_ON_LOAD", "1")
                                                 .set ("TANVO_RELOAD_LEAVING", leaving),
                                             output);
        ASSERT_TRUE (exit.has_value()) << "the child still ran after two minutes";
        EXPECT_EQ (*exit, 128 + SIGABRT) << output;
        EXPECT_EQ (marks(), slow.createIdentifierString()) << "the crash left no mark\n"
                                                                                     << output;

        auto& host = f.processor().getInstrumentHost();
        const auto latest = host.getLatestLoad();
        auto probe = f.open();
        EXPECT_EQ (probe.status().getText(), "TANVO TEST SLOW WAS NOT RELOADED: IT STOPPED THE PROGRAM LAST TIME");
        ASSERT_TRUE (f.editor->runUntilIdle());
        EXPECT_EQ (host.getLatestLoad(), latest) << "the instrument was reloaded";
        probe.screen.cancelAndClose();
        ASSERT_TRUE (screenIsClosed (f));
    }
}
