// The setup screen's automatic reload of the saved instrument, and what happens at the next start
// when that reload took the program down: the instrument is a test instrument that ends its
// process when it is activated, reloaded in a child process of this test program.

#include "SetupScreenTestSupport.h"
#include "instrument/InstrumentReloadMark.h"
#include "support/ScratchFolder.h"
#include "support/TestProcess.h"

#include <csignal>
#include <cstdlib>

using tanvo::test::SetupFixture;

namespace
{
juce::File renderFolder()
{
    return juce::File (TANVO_RENDER_DIR);
}

/** Starts this program again as a user would start Tanvo, with this test's settings, and opens
    the setup screen in it; the sine crashes there when it is activated. The exit, or nothing
    when the child still ran after a minute. */
std::optional<int> openTheSetupScreenInAnotherProcess (juce::String& output)
{
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
    const auto log = tanvo::test::makeScratchFolder ("reload-child").getChildFile ("child.log");

    tanvo::test::ProcessEnvironment environment;
    environment.set ("TANVO_RELOAD_CONFIG", tanvo::getUserApplicationDataFolder().getFullPathName().toStdString());
    environment.set ("TANVO_TEST_INSTRUMENT_CRASH_ON_ACTIVATE", "TanvoTestSine");

    tanvo::test::TestProcess child (self,
                                    { "--gtest_also_run_disabled_tests", "--gtest_filter=SetupScreenReload.DISABLED_OpenTheSetupScreen" },
                                    environment, log);

    if (! child.isStarted())
        return std::nullopt;

    const auto exit = child.waitForExit (60000);
    output = child.readOutput();
    return exit;
}
} // namespace

TEST (SetupScreenReload, DISABLED_OpenTheSetupScreen)
{
    // Run only as the child of the test below, in its settings.
    const char* config = std::getenv ("TANVO_RELOAD_CONFIG");
    ASSERT_NE (config, nullptr);
    setenv ("XDG_CONFIG_HOME", config, 1);

    tanvo::test::EditorFixture editor (true);
    tanvo::test::prepare (*editor.processor, 48000.0, 512);
    editor.editor->openVirtualInstrumentSetup();
    ASSERT_NE (TanvoEditorTestAccess::getVirtualInstrumentSetup (*editor.editor), nullptr);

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
    const auto exit = openTheSetupScreenInAnotherProcess (output);
    ASSERT_TRUE (exit.has_value()) << "the child still ran after a minute";
    EXPECT_EQ (*exit, 128 + SIGABRT) << output;
    EXPECT_EQ (tanvo::readInstrumentReloadMark(), sine);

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
        EXPECT_EQ (tanvo::readInstrumentReloadMark(), "");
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
        EXPECT_EQ (tanvo::readInstrumentReloadMark(), "");
    }
}

// A quit while the automatic reload is under way (its binary still loading, or the load not yet
// started while LOADING is painted) is no crash: the next start reloads the instrument as usual.
// The quit's order: the host is shut down first, then the window goes with the editor and screen.
TEST (SetupScreenReload, AQuitDuringAnAutomaticReloadLeavesNoMark)
{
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
        const auto marked = [&slow] { return tanvo::readInstrumentReloadMark() == slow.createIdentifierString(); };

        if (moment.binaryLoading)
            ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([] { return tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); }));
        else
            ASSERT_TRUE (tanvo::test::pumpMessagesUntil (marked)) << "the reload did not begin";

        ASSERT_TRUE (marked());
        f.processor().shutdownVirtualInstrument();
        f.editor->editor.reset();
        EXPECT_EQ (tanvo::readInstrumentReloadMark(), "") << "the next start says the instrument stopped the program";

        gate.open();
        EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([] { return ! tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); }, 60000));
        tanvo::test::pumpMessagesUntil ([] { return ! tanvo::VirtualInstrumentHost::isBinaryLoaderBusy(); });
    }
}
