// The isolated plug-in scan with real worker processes: the program itself, started through a
// wrapper script that notes every start, scans the project's test bundles in a private home.

#include <gtest/gtest.h>

#include "instrument/PluginScan.h"
#include "instrument/TestInstruments.h"
#include "platform/SettingsFiles.h"
#include "support/ScopedEnvironmentVariable.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

#ifndef TANVO_APP_BINARY
 #error "the scan tests need the program's path"
#endif

using tanvo::VirtualInstrumentHost;
using tanvo::test::ScopedEnvironmentVariable;
using namespace tanvo::test;

namespace
{
juce::File makeFolder (const char* name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, {});
    folder.getChildFile (".config").createDirectory();
    return folder;
}

/** A home of its own for one test, whose worker processes inherit it with no display: only the
    bundles the test installs are found, and the cache starts empty. */
class ScanHome
{
public:
    ScanHome()
        : folder (makeFolder ("scan-home")),
          home ("HOME", folder.getFullPathName().toStdString()),
          config ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toStdString()),
          display ("DISPLAY", std::nullopt)
    {
    }

    ~ScanHome() { folder.deleteRecursively(); }

    /** A worker program: a script that notes its process id and the request it was given, then
        runs `body` (by default it becomes the real program). */
    juce::File makeWorker (const juce::String& body = {}) const
    {
        const auto script = folder.getNonexistentChildFile ("worker", ".sh");
        const auto run = body.isNotEmpty() ? body : "exec '" + juce::String (TANVO_APP_BINARY) + "' \"$@\"";
        script.replaceWithText ("#!/bin/sh\n"
                                "echo $$ >> '" + startsFile().getFullPathName() + "'\n"
                                "cp '" + tanvo::getScanRequestFile().getFullPathName() + "' '"
                                    + lastRequestFile().getFullPathName() + "'\n"
                                + run + "\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        return script;
    }

    VirtualInstrumentHost::ScanOptions options (int timeLimitMs = tanvo::defaultScanWorkerTimeLimitMs,
                                                const juce::String& body = {}) const
    {
        return { makeWorker (body), timeLimitMs };
    }

    /** The process ids of the workers started so far. */
    juce::StringArray workerStarts() const
    {
        juce::StringArray lines;
        startsFile().readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }

    juce::File lastRequestFile() const { return folder.getChildFile ("last-request.bin"); }

    /** One line per worker started, written by the worker before its body runs. */
    juce::File startsFile() const { return folder.getChildFile ("worker-starts.txt"); }

    /** The plug-in cache as a fresh list reads it. */
    std::unique_ptr<juce::KnownPluginList> readCache() const
    {
        auto list = std::make_unique<juce::KnownPluginList>();

        if (const auto xml = juce::parseXML (tanvo::openUiSettingsFile()->getValue (tanvo::pluginCacheKey)))
            list->recreateFromXml (*xml);

        return list;
    }

    juce::File folder;

private:
    ScopedEnvironmentVariable home, config, display;
};

struct ScanReport
{
    int calls = 0;
    bool ok = false;
    juce::String message;
};

/** Starts a scan whose completion fills the report. */
std::shared_ptr<ScanReport> startScan (VirtualInstrumentHost& host)
{
    auto report = std::make_shared<ScanReport>();
    host.startScan ([report] (bool ok, juce::String message)
    {
        ++report->calls;
        report->ok = ok;
        report->message = message;
    });
    return report;
}

ScanReport scanAndWait (VirtualInstrumentHost& host)
{
    const auto report = startScan (host);
    EXPECT_TRUE (pumpMessagesUntil ([report] { return report->calls > 0; }, 120000)) << "the scan did not finish";
    return *report;
}

bool waitForWorkers (const ScanHome& home, int count)
{
    return pumpMessagesUntil ([&] { return home.workerStarts().size() >= count; }, 30000);
}

/** A time limit short enough to blame a hanging bundle quickly, yet long enough for a good one to be
    scanned. A sanitized worker starts several times slower, most of all on a busy two-core machine. */
constexpr int shortWorkerLimitMs()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 20000;
#else
    return 3000;
#endif
}

bool isReaped (const juce::String& pid)
{
    return ::kill ((pid_t) pid.getIntValue(), 0) != 0 && errno == ESRCH;
}

juce::StringArray instrumentNames (const VirtualInstrumentHost& host)
{
    juce::StringArray names;

    for (const auto& description : host.getAvailableInstruments())
        names.add (description.name);

    return names;
}
} // namespace

//==============================================================================
TEST (PluginScan, RequestHoldsExactlyOnePath)
{
    const auto request = tanvo::getScanRequestFile();
    ASSERT_TRUE (request.getParentDirectory().createDirectory());

    const juce::String plugin = "/home/drummer/.vst3/Kit Builder \u00e9.vst3";

    const std::pair<juce::String, bool> cases[] = {
        { plugin, true },
        { plugin + "\r\n\r\n", true },
        { "\n  \n" + plugin + "\n\t\n", true },
        { plugin + "\n/usr/lib/vst3/Other.vst3", false },
        { "", false },
        { " \n ", false },
    };

    for (const auto& [text, valid] : cases)
    {
        ASSERT_TRUE (request.replaceWithText (text));
        EXPECT_EQ (tanvo::readScanRequest (request).value_or ("none"), valid ? plugin : juce::String ("none")) << text;
    }

    // The scan job writes UTF-16 little-endian with a byte-order mark and no line end.
    ASSERT_TRUE (tanvo::writeScanRequest (request, plugin));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (request.loadFileAsData (bytes));
    ASSERT_EQ (bytes.getSize(), 2 + 2 * (size_t) plugin.length());
    EXPECT_EQ ((juce::uint8) bytes[0], 0xff);
    EXPECT_EQ ((juce::uint8) bytes[1], 0xfe);
    EXPECT_EQ ((juce::uint8) bytes[bytes.getSize() - 2], '3');
    EXPECT_EQ (tanvo::readScanRequest (request).value_or ("none"), plugin);

    request.deleteFile();
    EXPECT_FALSE (tanvo::readScanRequest (request).has_value());
    EXPECT_EQ (VirtualInstrumentHost::runScanWorker(), tanvo::scanWorkerRefused);
}

TEST (PluginScan, FindsAnInstrumentAndScansAgainOnlyWhatChanged)
{
    ScanHome home;
    const auto sine = installTestInstrument ("TanvoTestSine");
    VirtualInstrumentHost host;
    host.setScanOptions (home.options());

    auto report = scanAndWait (host);
    EXPECT_TRUE (report.ok);
    EXPECT_EQ (report.message, "Found 1 VST3 instruments  /  Scanned 1 VST3 files");
    EXPECT_EQ (home.workerStarts().size(), 1);
    EXPECT_EQ (instrumentNames (host), juce::StringArray ("Tanvo Test Sine"));
    EXPECT_FALSE (host.isScanning());
    EXPECT_TRUE (host.getStatusText().isEmpty());
    EXPECT_FALSE (tanvo::getScanRequestFile().exists());

    // The worker got the bundle's path as UTF-16 with a byte-order mark.
    juce::MemoryBlock request;
    ASSERT_TRUE (home.lastRequestFile().loadFileAsData (request));
    ASSERT_GE (request.getSize(), 2u);
    EXPECT_EQ ((juce::uint8) request[0], 0xff);
    EXPECT_EQ ((juce::uint8) request[1], 0xfe);
    EXPECT_EQ (home.lastRequestFile().loadFileAsString(), sine.getFullPathName());

    // Unchanged: no worker, nothing counted.
    report = scanAndWait (host);
    EXPECT_TRUE (report.ok);
    EXPECT_EQ (report.message, "Found 1 VST3 instruments  /  Scanned 0 VST3 files");
    EXPECT_EQ (home.workerStarts().size(), 1);

    // A bundle whose folder changed is scanned again.
    ASSERT_TRUE (sine.setLastModificationTime (sine.getLastModificationTime() + juce::RelativeTime::seconds (5)));
    report = scanAndWait (host);
    EXPECT_EQ (report.message, "Found 1 VST3 instruments  /  Scanned 1 VST3 files");
    EXPECT_EQ (home.workerStarts().size(), 2);

    // The cache keeps what was found for the next run.
    VirtualInstrumentHost nextRun;
    EXPECT_EQ (instrumentNames (nextRun), juce::StringArray ("Tanvo Test Sine"));
}

TEST (PluginScan, BundlesThatCrashOrHangAreSkippedAndBlacklistedAndANoisyOneIsScanned)
{
    ScanHome home;
    const auto crash = installTestInstrument ("TanvoTestScanCrash");
    const auto hang = installTestInstrument ("TanvoTestScanHang");
    installTestInstrument ("TanvoTestChatty");
    installTestInstrument ("TanvoTestSine");

    VirtualInstrumentHost host;
    host.setScanOptions (home.options (shortWorkerLimitMs()));

    auto report = scanAndWait (host);
    EXPECT_TRUE (report.ok);
    EXPECT_EQ (report.message, "Found 2 VST3 instruments  /  Scanned 2 VST3 files; skipped 2 incompatible files");
    EXPECT_EQ (instrumentNames (host), juce::StringArray ("Tanvo Test Chatty", "Tanvo Test Sine"));

    const auto workers = home.workerStarts();
    EXPECT_EQ (workers.size(), 4);

    for (const auto& pid : workers)
        EXPECT_TRUE (isReaped (pid)) << "worker " << pid << " was left behind";

    auto blacklist = home.readCache()->getBlacklistedFiles();
    blacklist.sort (false);
    EXPECT_EQ (blacklist, juce::StringArray (crash.getFullPathName(), hang.getFullPathName()));

    // Blacklisted bundles cost nothing at the next scan: no worker, no count.
    report = scanAndWait (host);
    EXPECT_EQ (report.message, "Found 2 VST3 instruments  /  Scanned 0 VST3 files");
    EXPECT_EQ (home.workerStarts().size(), 4);
}

TEST (PluginScan, WorkersThatFailOrCannotStart)
{
    enum class Worker
    {
        script,        // the wrapper runs the body instead of the program
        missing,
        notExecutable,
    };

    const struct Case
    {
        const char* what;
        Worker worker;
        const char* body;
        bool ok;
        juce::String message;
        int workerStarts;
        bool blacklisted;
    } cases[] = {
        { "exit 255", Worker::script, "exit 255", true,
          "Found 0 VST3 instruments  /  Scanned 0 VST3 files; skipped 1 incompatible files", 1, true },
        { "exit 0 without serving the request", Worker::script, "exit 0", true,
          "Found 0 VST3 instruments  /  Scanned 0 VST3 files; skipped 1 incompatible files", 1, true },
        { "killed by a signal", Worker::script, "kill -KILL $$", true,
          "Found 0 VST3 instruments  /  Scanned 0 VST3 files; skipped 1 incompatible files", 1, true },
        { "program missing", Worker::missing, "", false, "Could not launch the isolated VST3 scanner", 0, false },
        { "program not executable", Worker::notExecutable, "exit 0", false, "Could not launch the isolated VST3 scanner", 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScanHome home;
        const auto sine = installTestInstrument ("TanvoTestSine");
        auto options = home.options (tanvo::defaultScanWorkerTimeLimitMs, c.body);

        if (c.worker == Worker::missing)
        {
            options.workerProgram = home.folder.getChildFile ("no-such-program");
        }
        else if (c.worker == Worker::notExecutable)
        {
            ASSERT_TRUE (options.workerProgram.setExecutePermission (false));
        }

        VirtualInstrumentHost host;
        host.setScanOptions (options);
        const auto report = scanAndWait (host);

        EXPECT_EQ (report.ok, c.ok);
        EXPECT_EQ (report.message, c.message);
        EXPECT_EQ (home.workerStarts().size(), c.workerStarts);
        EXPECT_EQ (home.readCache()->getBlacklistedFiles().contains (sine.getFullPathName()), c.blacklisted);
        EXPECT_FALSE (host.isScanning());
        EXPECT_FALSE (tanvo::getScanRequestFile().exists());
    }
}

TEST (PluginScan, ASecondScanIsRefusedWhileOneRunsInThisOrAnotherInstance)
{
    ScanHome home;
    const auto hang = installTestInstrument ("TanvoTestScanHang");

    VirtualInstrumentHost host;
    host.setScanOptions (home.options (4000));
    const auto first = startScan (host);
    ASSERT_TRUE (waitForWorkers (home, 1));
    EXPECT_TRUE (host.isScanning());
    EXPECT_EQ (host.getStatusText(), "TanvoTestScanHang");

    // Another instance shares the user's request file and cache: it may not scan meanwhile.
    VirtualInstrumentHost otherInstance;
    otherInstance.setScanOptions (home.options());

    for (auto* refused : { &host, &otherInstance })
    {
        const auto second = startScan (*refused);
        EXPECT_EQ (second->calls, 1);
        EXPECT_FALSE (second->ok);
        EXPECT_EQ (second->message, "A VST3 scan is already running");
    }

    // The first scan goes on undisturbed; once it has ended the other instance may scan.
    ASSERT_TRUE (pumpMessagesUntil ([first] { return first->calls > 0; }, 60000));
    EXPECT_EQ (first->message, "Found 0 VST3 instruments  /  Scanned 0 VST3 files; skipped 1 incompatible files");
    EXPECT_EQ (first->calls, 1);

    const auto later = scanAndWait (otherInstance);
    EXPECT_TRUE (later.ok);
    EXPECT_EQ (later.message, "Found 0 VST3 instruments  /  Scanned 0 VST3 files");
    EXPECT_EQ (home.workerStarts().size(), 1);
}

TEST (PluginScan, ShutdownDuringAScanKillsTheWorkerAndReportsNothing)
{
    ScanHome home;
    const auto hang = installTestInstrument ("TanvoTestScanHang");

    auto host = std::make_unique<VirtualInstrumentHost>();
    host->setScanOptions (home.options());
    const auto report = startScan (*host);
    ASSERT_TRUE (waitForWorkers (home, 1));
    const auto worker = home.workerStarts()[0];

    host->shutdown();
    EXPECT_TRUE (isReaped (worker)) << "the worker was left behind";
    EXPECT_FALSE (tanvo::getScanRequestFile().exists());
    host.reset();

    pumpMessagesFor (300);
    EXPECT_EQ (report->calls, 0);

    // A cancelled scan blames no bundle.
    EXPECT_FALSE (home.readCache()->getBlacklistedFiles().contains (hang.getFullPathName()));
}

TEST (PluginScan, AScanCancelledInASlowBundleBlamesItNotAndTheNextScanListsIt)
{
    ScanHome home;
    const auto slowBundle = installTestInstrument ("TanvoTestSlow");
    const auto path = slowBundle.getFullPathName();
    // A working instrument that takes long to load, as large ones do: it loads once the gate exists.
    const auto gate = home.folder.getChildFile ("load-gate");
    const ScopedEnvironmentVariable slow ("TANVO_TEST_INSTRUMENT_LOAD_GATE", gate.getFullPathName().toStdString());

    auto host = std::make_unique<VirtualInstrumentHost>();
    host->setScanOptions (home.options());
    const auto report = startScan (*host);

    // The worker is inside the bundle once it has its binary mapped.
    ASSERT_TRUE (waitForWorkers (home, 1));
    const auto worker = home.workerStarts()[0];
    ASSERT_TRUE (pumpMessagesUntil ([&] { return isInstrumentBinaryMapped ("TanvoTestSlow", worker.getIntValue()); }, 30000));

    // Closing the program cancels the scan and kills the worker in the middle of the bundle.
    host->shutdown();
    host.reset();
    EXPECT_EQ (report->calls, 0);
    EXPECT_FALSE (home.readCache()->getBlacklistedFiles().contains (path));

    // The next start's scan lists it.
    ASSERT_TRUE (gate.create());
    VirtualInstrumentHost nextStart;
    nextStart.setScanOptions (home.options());
    const auto rescan = scanAndWait (nextStart);
    EXPECT_EQ (rescan.message, "Found 1 VST3 instruments  /  Scanned 1 VST3 files");
    EXPECT_EQ (instrumentNames (nextStart), juce::StringArray ("Tanvo Test Slow"));
    EXPECT_FALSE (home.readCache()->getBlacklistedFiles().contains (path));
}

// The program ends while its first scan is on its way through the bundles (the window closed
// while a bundle slow to scan keeps its worker): the list holds only what the scan found so far.
// The next start finishes the scan, though an instrument is known, and lists every bundle.
TEST (PluginScan, AScanTheProgramEndedIsFinishedAtTheNextStart)
{
    ScanHome home;
    installTestInstrument ("TanvoTestSine");
    installTestInstrument ("TanvoTestTwoBus");

    const auto gate = home.folder.getChildFile ("second-worker-gate");
    const auto secondWorkerWaits = juce::StringArray { "if [ $(wc -l < '" + home.startsFile().getFullPathName() + "') -ge 2 ]; then",
                                                       "  while [ ! -e '" + gate.getFullPathName() + "' ]; do sleep 0.05; done",
                                                       "fi",
                                                       "exec '" + juce::String (TANVO_APP_BINARY) + "' \"$@\"" }
                                       .joinIntoString ("\n");
    {
        VirtualInstrumentHost firstStart;
        ASSERT_TRUE (firstStart.shouldScanAtStart());
        firstStart.setScanOptions (home.options (tanvo::defaultScanWorkerTimeLimitMs, secondWorkerWaits));
        const auto report = startScan (firstStart);
        ASSERT_TRUE (waitForWorkers (home, 2));
        firstStart.shutdown();
        EXPECT_EQ (report->calls, 0);
    }

    ASSERT_TRUE (gate.create());
    VirtualInstrumentHost nextStart;
    EXPECT_EQ (instrumentNames (nextStart).size(), 1) << "the first bundle, which the first worker had scanned";
    ASSERT_TRUE (nextStart.shouldScanAtStart());
    nextStart.setScanOptions (home.options());
    EXPECT_EQ (scanAndWait (nextStart).message, "Found 2 VST3 instruments  /  Scanned 1 VST3 files");
    EXPECT_EQ (instrumentNames (nextStart), juce::StringArray ({ "Tanvo Test Sine", "Tanvo Test Two Bus" }));
    EXPECT_FALSE (nextStart.shouldScanAtStart()) << "a finished scan is made again at every start";
}

TEST (PluginScan, ABlacklistedBundleIsScannedAgainOnlyWhenItsTimeChanges)
{
    const struct Case
    {
        const char* what;
        bool failedScan;   // else blacklisted in a cache that kept no times
        bool binaryInside; // the new build changed only the binary, not the bundle's folder
    } cases[] = {
        { "its worker failed; a new bundle folder", true, false },
        { "its worker failed; a new binary copied over the old one", true, true },
        { "blacklisted before times were kept; a new bundle folder", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScanHome home;
        const auto sine = installTestInstrument ("TanvoTestSine");
        const auto path = sine.getFullPathName();
        const auto blacklisted = [&home, &path] { return home.readCache()->getBlacklistedFiles().contains (path); };
        VirtualInstrumentHost host;

        if (c.failedScan)
        {
            // A broken build: its worker fails.
            host.setScanOptions (home.options (tanvo::defaultScanWorkerTimeLimitMs, "exit 255"));
            EXPECT_EQ (scanAndWait (host).message, "Found 0 VST3 instruments  /  Scanned 0 VST3 files; skipped 1 incompatible files");
        }
        else
        {
            juce::KnownPluginList list;
            list.addToBlacklist (path);
            VirtualInstrumentHost::saveKnownPluginCache (list);
        }

        ASSERT_TRUE (blacklisted());
        host.setScanOptions (home.options());
        const auto starts = home.workerStarts().size();

        // As long as the bundle is the one that failed, it stays out: no worker, no count.
        EXPECT_EQ (scanAndWait (host).message, "Found 0 VST3 instruments  /  Scanned 0 VST3 files");
        EXPECT_EQ (home.workerStarts().size(), starts);
        EXPECT_TRUE (blacklisted());

        // A new build in its place is scanned, listed and off the blacklist.
        const auto binaries = sine.findChildFiles (juce::File::findFiles, true, "*.so");
        ASSERT_EQ (binaries.size(), 1);
        const auto changed = c.binaryInside ? binaries.getFirst() : sine;
        const auto folderTime = sine.getLastModificationTime();
        ASSERT_TRUE (changed.setLastModificationTime (changed.getLastModificationTime() + juce::RelativeTime::seconds (5)));
        EXPECT_EQ (sine.getLastModificationTime() == folderTime, c.binaryInside);

        EXPECT_EQ (scanAndWait (host).message, "Found 1 VST3 instruments  /  Scanned 1 VST3 files");
        EXPECT_EQ (home.workerStarts().size(), starts + 1);
        EXPECT_EQ (instrumentNames (host), juce::StringArray ("Tanvo Test Sine"));
        EXPECT_FALSE (blacklisted());
    }
}

// Two links back to the plug-in folder kept the scan searching for ever, its workers too, and a
// quit waited for it; one link listed each instrument 41 times. A folder past the search's bounds
// is told in the scan's message.
TEST (PluginScan, LinksBackToThePluginFolderListEachInstrumentOnce)
{
    ScanHome home;
    const auto plugins = installTestInstrument ("TanvoTestSine").getParentDirectory();
    installTestInstrument ("TanvoTestTwoBus");

    for (const auto* loop : { "LoopA", "LoopB" })
        ASSERT_EQ (::symlink (".", plugins.getChildFile (loop).getFullPathName().toRawUTF8()), 0);

    VirtualInstrumentHost host;
    host.setScanOptions (home.options());
    EXPECT_EQ (scanAndWait (host).message, "Found 2 VST3 instruments  /  Scanned 2 VST3 files");
    EXPECT_EQ (home.workerStarts().size(), 2);
    EXPECT_EQ (instrumentNames (host), juce::StringArray ({ "Tanvo Test Sine", "Tanvo Test Two Bus" }));
    EXPECT_EQ (home.readCache()->getNumTypes(), 2);

    auto deep = plugins;

    for (int level = 1; level <= 13; ++level)
        deep = deep.getChildFile ("level " + juce::String (level));

    ASSERT_TRUE (deep.createDirectory().wasOk());
    EXPECT_EQ (scanAndWait (host).message,
               "Found 2 VST3 instruments  /  Scanned 0 VST3 files; some folders not searched");
}
