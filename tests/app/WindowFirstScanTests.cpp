// The real program's first instrument scan: ended by a signal from outside while a worker is in a
// bundle slow to scan, the next start lists every bundle and blames none; in a plug-in folder that
// links back to itself, each bundle is scanned once and the window closes.

#include "AppTestSupport.h"
#include "instrument/PluginScan.h"
#include "instrument/TestInstruments.h"
#include "support/XvfbSession.h"

#include <csignal>

using namespace tanvo;
using namespace tanvo::test;

namespace
{
/** The processes whose parent is this one. */
std::vector<pid_t> childrenOf (pid_t parent)
{
    std::vector<pid_t> children;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();

        if (! name.containsOnly ("0123456789"))
            continue;

        // The command's name may hold spaces and parentheses: the fields that follow come after the last ')'.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

        if (fields.size() > 1 && fields[1].getIntValue() == parent)
            children.push_back ((pid_t) name.getIntValue());
    }

    return children;
}

/** The instruments and blacklist of the plug-in cache the program left in its UI settings. */
struct CachedScan
{
    juce::StringArray names, blacklisted;
};

CachedScan readCachedScan (const AppHome& home)
{
    auto options = makeUiSettingsOptions();
    options.processLock = nullptr;
    juce::PropertiesFile ui (home.configFolder().getChildFile ("Morvel Sound/Tanvo/Tanvo UI.settings"), options);
    juce::KnownPluginList list;

    if (const auto xml = juce::parseXML (ui.getValue (pluginCacheKey)))
        list.recreateFromXml (*xml);

    CachedScan cached;

    for (const auto& type : list.getTypes())
        cached.names.add (type.name);

    cached.names.sort (false);
    cached.blacklisted = list.getBlacklistedFiles();
    return cached;
}
} // namespace

TEST (WindowFirstScan, AProgramKilledInItsFirstScanListsEveryBundleAtTheNextStart)
{
    XvfbSession screen;
    TANVO_SKIP_WITHOUT_XVFB (screen);
    const auto display = screen.environment();
    const juce::StringArray everyInstrument { "Tanvo Test Sine", "Tanvo Test Slow", "Tanvo Test Two Bus" };

    for (const auto signal : { SIGTERM, SIGKILL })
    {
        SCOPED_TRACE (signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        AppHome home ("window-first-scan");

        for (const auto* bundle : { "TanvoTestSine", "TanvoTestSlow", "TanvoTestTwoBus" })
            ASSERT_TRUE (juce::File (TANVO_TEST_VST3_DIR).getChildFile (juce::String (bundle) + ".vst3")
                             .copyDirectoryTo (home.folder.getChildFile (".vst3").getChildFile (juce::String (bundle) + ".vst3")));

        // The slow bundle's binary keeps its worker until the gate opens.
        const auto gate = home.folder.getChildFile ("gate");
        home.environment.set ("TANVO_TEST_INSTRUMENT_LOAD_GATE", gate.getFullPathName().toStdString());

        {
            auto app = home.start ({}, &display);
            const auto inSlowBundle = [&app]
            {
                for (const auto child : childrenOf (app->getPid()))
                    if (isInstrumentBinaryMapped ("TanvoTestSlow", child))
                        return true;

                return false;
            };

            ASSERT_TRUE (waitWhileRunning (*app, inSlowBundle, 60000)) << "no worker reached the slow bundle\n" << app->readOutput();
            app->sendSignal (signal);
            ASSERT_TRUE (app->waitForExit (30000).has_value()) << app->readOutput();
        }

        ASSERT_TRUE (gate.create());
        auto app = home.start ({}, &display);
        // Until every bundle is listed, or one is blamed.
        const auto scanned = [&home, &everyInstrument]
        {
            const auto cached = readCachedScan (home);
            return cached.names == everyInstrument || ! cached.blacklisted.isEmpty();
        };
        EXPECT_TRUE (waitWhileRunning (*app, scanned, 120000)) << app->readOutput();
        const auto cached = readCachedScan (home);
        EXPECT_EQ (cached.names.joinIntoString (", "), everyInstrument.joinIntoString (", "));
        EXPECT_TRUE (cached.blacklisted.isEmpty()) << "blacklisted: " << cached.blacklisted.joinIntoString (", ");
        EXPECT_TRUE (home.waitUntilStarted (*app));
        EXPECT_EQ (quitWithInterrupt (*app), 0) << app->readOutput();
    }
}

// Two links back to the plug-in folder kept the first scan searching for ever: no bundle was
// scanned, and the closed window left the program running. Now each bundle is scanned once.
TEST (WindowFirstScan, APluginFolderLinkedBackToItselfIsScannedOnceAndTheWindowCloses)
{
    XvfbSession screen;
    TANVO_SKIP_WITHOUT_XVFB (screen);
    const auto display = screen.environment();
    AppHome home ("window-scan-loops");
    const auto plugins = home.folder.getChildFile (".vst3");

    for (const auto* bundle : { "TanvoTestSine", "TanvoTestTwoBus" })
        ASSERT_TRUE (juce::File (TANVO_TEST_VST3_DIR).getChildFile (juce::String (bundle) + ".vst3")
                         .copyDirectoryTo (plugins.getChildFile (juce::String (bundle) + ".vst3")));

    for (const auto* loop : { "LoopA", "LoopB" })
        ASSERT_EQ (::symlink (".", plugins.getChildFile (loop).getFullPathName().toRawUTF8()), 0);

    auto app = home.start ({}, &display);
    const auto window = screen.waitForWindow ("Tanvo", 30000);
    ASSERT_TRUE (window.has_value()) << app->readOutput();

    const juce::StringArray everyInstrument { "Tanvo Test Sine", "Tanvo Test Two Bus" };
    EXPECT_TRUE (waitWhileRunning (*app, [&home, &everyInstrument] { return readCachedScan (home).names == everyInstrument; }, 120000))
        << readCachedScan (home).names.joinIntoString (", ") << "\n" << app->readOutput();

    ASSERT_TRUE (screen.closeWindow (*window));
    EXPECT_EQ (app->waitForExit (20000), 0) << app->readOutput();
}
