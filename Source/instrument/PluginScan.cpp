// The isolated plug-in scan: the host's scan job, which hands each new or changed VST3 bundle to
// a worker process of this program, the worker's own work, and the plug-in cache they share.
//
// No bundle is ever loaded into the program's own process to look at it. A worker that crashes,
// exits with anything but 0, exits 0 without having served its request, or outlives its time
// limit gets its bundle blacklisted, so it costs nothing at the next scan; only a new build in
// its place (the bundle's time changed) is scanned again. Only the scan job, which watches each
// worker to its end, blames a bundle: a worker killed because the scan was cancelled, or because
// the program itself ended (closed, killed, crashed), blames nothing, and its bundle is scanned
// again.

#include "PluginScan.h"
#include "VirtualInstrumentHost.h"
#include "Vst3BundleSearch.h"

#include "platform/ExclusiveFileLock.h"
#include "platform/ProgramFile.h"
#include "platform/SettingsFiles.h"
#include "platform/WorkerProcess.h"

#include <chrono>
#include <map>
#include <thread>

namespace tanvo
{
namespace
{
const char* const scanAlreadyRunning = "A VST3 scan is already running";
const char* const scanCancelled = "VST3 scan cancelled";
const char* const scannerNotLaunched = "Could not launch the isolated VST3 scanner";

/** The cache as XML; null when it is missing or not XML. */
std::unique_ptr<juce::XmlElement> readPluginCacheXml()
{
    return juce::parseXML (openUiSettingsFile()->getValue (pluginCacheKey));
}

/** Replaces the list's contents with the cache; a missing or unreadable cache leaves it. */
void readPluginCache (juce::KnownPluginList& list)
{
    if (const auto xml = readPluginCacheXml())
        list.recreateFromXml (*xml);
}

/** The blacklisted bundles' times (ms since 1970) when they were blacklisted. */
using BlacklistTimes = std::map<juce::String, juce::int64>;

BlacklistTimes readBlacklistTimes()
{
    BlacklistTimes times;

    if (const auto xml = juce::parseXML (openUiSettingsFile()->getValue (blacklistTimesKey)))
        for (const auto* bundle : xml->getChildWithTagNameIterator ("BUNDLE"))
            times[bundle->getStringAttribute ("path")] = bundle->getStringAttribute ("time").getLargeIntValue();

    return times;
}

/** Saves the job's list into the cache, and the times of the bundles it blacklists. */
void saveScanState (const juce::KnownPluginList& list, const BlacklistTimes& times)
{
    VirtualInstrumentHost::saveKnownPluginCache (list);

    juce::XmlElement xml ("BLACKLIST_TIMES");

    for (const auto& file : list.getBlacklistedFiles())
    {
        const auto known = times.find (file);

        if (known == times.end())
            continue;

        auto* bundle = xml.createNewChildElement ("BUNDLE");
        bundle->setAttribute ("path", file);
        bundle->setAttribute ("time", juce::String (known->second));
    }

    auto settings = openUiSettingsFile();
    settings->setValue (blacklistTimesKey, xml.toString());
    settings->saveIfNeeded();
}

/** Sets or clears the note of a scan the program's end cut short; the file is written only when
    the note changes. */
void noteScanUnfinished (bool unfinished)
{
    auto settings = openUiSettingsFile();

    if (settings->getBoolValue (scanUnfinishedKey) == unfinished)
        return;

    if (unfinished)
        settings->setValue (scanUnfinishedKey, true);
    else
        settings->removeValue (scanUnfinishedKey);

    settings->saveIfNeeded();
}

juce::StringArray withoutBlanksAndRepeats (const juce::StringArray& files)
{
    juce::StringArray result;

    for (const auto& file : files)
        if (file.trim().isNotEmpty() && ! result.contains (file, false))
            result.add (file);

    return result;
}

juce::String describeScan (int scanned, int skipped, bool searchCutShort)
{
    auto text = "Scanned " + juce::String (scanned) + " VST3 files";

    if (skipped > 0)
        text << "; skipped " << skipped << " incompatible files";

    if (searchCutShort)
        text << "; some folders not searched";

    return text;
}

enum class WorkerOutcome
{
    scanned,
    failed,
    notLaunched,
    cancelled
};

/** Runs one worker to its end, its time limit, or the host's shutdown. */
template <typename StillWanted>
WorkerOutcome runWorker (const juce::File& program, const juce::File& request, int timeLimitMs, StillWanted&& stillWanted)
{
    WorkerProcess worker;
    juce::String error;

    if (! worker.start (program, { scanWorkerSwitch }, error))
        return WorkerOutcome::notLaunched;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, timeLimitMs));

    for (;;)
    {
        if (const auto exit = worker.poll())
        {
            // A worker that served its request has removed it: an exit 0 from a plug-in that
            // ended the process itself is no scan.
            return exit->succeeded() && ! request.exists() ? WorkerOutcome::scanned : WorkerOutcome::failed;
        }

        if (! stillWanted())
        {
            worker.kill();
            return WorkerOutcome::cancelled;
        }

        if (std::chrono::steady_clock::now() >= deadline)
        {
            worker.kill();
            return WorkerOutcome::failed;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
} // namespace

//==============================================================================
std::optional<juce::String> readScanRequest (const juce::File& requestFile)
{
    if (! requestFile.existsAsFile())
        return std::nullopt;

    juce::StringArray lines;

    for (const auto& line : juce::StringArray::fromLines (requestFile.loadFileAsString()))
        if (line.trim().isNotEmpty())
            lines.add (line);

    if (lines.size() != 1)
        return std::nullopt;

    return lines[0];
}

bool writeScanRequest (const juce::File& requestFile, const juce::String& pluginPath)
{
    return requestFile != juce::File() && requestFile.replaceWithText (pluginPath, true, true, nullptr);
}

juce::Time getBundleTime (const juce::File& bundle)
{
    auto newest = bundle.getLastModificationTime();

    if (! bundle.isDirectory())
        return newest;

    for (const auto& folder : juce::RangedDirectoryIterator (bundle.getChildFile ("Contents"), false, "*", juce::File::findDirectories))
    {
        if (! folder.getFile().getFileName().endsWith ("-linux"))
            continue;

        for (const auto& binary : juce::RangedDirectoryIterator (folder.getFile(), false, "*", juce::File::findFiles))
            newest = juce::jmax (newest, binary.getModificationTime());
    }

    return newest;
}

//==============================================================================
void VirtualInstrumentHost::loadKnownPluginCache()
{
    const auto xml = readPluginCacheXml();

    if (xml == nullptr)
        return;

    const std::lock_guard<std::mutex> guard (listLock);
    knownPlugins.recreateFromXml (*xml);
}

void VirtualInstrumentHost::saveKnownPluginCache (const juce::KnownPluginList& list)
{
    const auto xml = list.createXml();

    if (xml == nullptr)
        return;

    auto settings = openUiSettingsFile();
    settings->setValue (pluginCacheKey, xml->toString());
    settings->saveIfNeeded();
}

bool VirtualInstrumentHost::shouldScanAtStart() const
{
    // A request left behind: the program died while a worker scanned.
    return getAvailableInstruments().empty() || openUiSettingsFile()->getBoolValue (scanUnfinishedKey)
           || getScanRequestFile().existsAsFile();
}

void VirtualInstrumentHost::setScanStatusText (const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (statusLock);
    scanStatusText = text;
}

bool VirtualInstrumentHost::isAlive (const AsyncLifetime& lifetime) noexcept
{
    // A host whose pointer is still set is alive: its shutdown clears the pointer before it
    // waits for the scan job.
    const auto* host = lifetime.host.load();
    return host != nullptr && ! host->shuttingDown.load();
}

void VirtualInstrumentHost::startScan (Completion completion)
{
    const auto refuse = [&completion] (const char* message)
    {
        if (completion != nullptr)
            completion (false, message);
    };

    if (scanning.exchange (true))
        return refuse (scanAlreadyRunning);

    bool hasVst3 = false;

    for (auto* format : formatManager.getFormats())
        hasVst3 = hasVst3 || format->getName() == "VST3";

    if (! hasVst3)
    {
        scanning = false;
        return refuse ("VST3 hosting is not available in this build");
    }

    if (scanJob.valid())
        scanJob.wait();

    // One scan per user: another instance's scan writes the same request file and cache. A lock
    // that cannot be made at all does not stop the scan; its files would fail the same way.
    auto lockResult = ExclusiveFileLock::Result::unavailable;
    std::shared_ptr<ExclusiveFileLock> userScanLock = ExclusiveFileLock::tryAcquire (getScanLockFile(), lockResult);

    if (lockResult == ExclusiveFileLock::Result::busy)
    {
        scanning = false;
        return refuse (scanAlreadyRunning);
    }

    setScanStatusText ({});

    scanJob = std::async (std::launch::async, &VirtualInstrumentHost::runScanJob, lifetime, juce::StringArray(),
                          scanOptions, std::move (userScanLock), std::move (completion));
}

void VirtualInstrumentHost::runScanJob (std::shared_ptr<AsyncLifetime> lifetime, juce::StringArray files, ScanOptions options,
                                        std::shared_ptr<ExclusiveFileLock> userScanLock, Completion completion)
{
    const auto result = scanFiles (*lifetime, std::move (files), options);

    // The request file is gone and no worker runs: another instance may scan from here on.
    userScanLock.reset();

    juce::MessageManager::callAsync ([lifetime, result, completion]
    {
        finishScan (lifetime, result.ok, result.text, completion);
    });
}

VirtualInstrumentHost::ScanResult VirtualInstrumentHost::scanFiles (const AsyncLifetime& lifetime, juce::StringArray files,
                                                                    const ScanOptions& options)
{
    juce::VST3PluginFormat format;
    auto searchCutShort = false;

    if (files.isEmpty())
    {
        // Asked before every folder and entry: a quit never waits for the search.
        juce::StringArray folders;
        const auto locations = format.getDefaultLocationsToSearch();

        for (int i = 0; i < locations.getNumPaths(); ++i)
            folders.add (locations[i].getFullPathName());

        auto search = findVst3Bundles (folders, [&lifetime] { return isAlive (lifetime); });
        files = std::move (search.bundles);
        searchCutShort = search.cutShort;
    }

    files = withoutBlanksAndRepeats (files);

    if (! isAlive (lifetime))
        return { false, scanCancelled };

    // The job's own list: the host's list stays as it is until the scan has finished.
    juce::KnownPluginList list;
    readPluginCache (list);
    auto blacklistTimes = readBlacklistTimes();

    const auto request = getScanRequestFile();
    request.getParentDirectory().createDirectory();
    // Scan workers of earlier versions kept a dead man's pedal there; nothing reads it now.
    getScanDeadMansPedalFile().deleteFile();

    const auto program = options.workerProgram != juce::File() ? options.workerProgram : getProgramFile();
    int scanned = 0;
    int skipped = 0;
    const char* stop = program.existsAsFile() ? nullptr : scannerNotLaunched;

    for (const auto& file : files)
    {
        if (stop != nullptr)
            break;

        if (! isAlive (lifetime))
        {
            stop = scanCancelled;
            break;
        }

        if (list.getBlacklistedFiles().contains (file, false))
        {
            const auto time = getBundleTime (juce::File (file)).toMilliseconds();
            const auto known = blacklistTimes.find (file);

            // A bundle blacklisted without its time (by a worker's own scanner, or before times
            // were kept) is measured from now on.
            if (known == blacklistTimes.end())
            {
                blacklistTimes[file] = time;
                saveScanState (list, blacklistTimes);
                continue;
            }

            if (known->second == time)
                continue;

            // A new build in place of the one that failed: it gets a scan of its own, free of
            // anything the failed one left behind.
            list.removeFromBlacklist (file);
            blacklistTimes.erase (known);
            saveScanState (list, blacklistTimes);
        }
        else if (list.isListingUpToDate (file, format))
        {
            continue;
        }

        if (auto* host = lifetime.host.load())
            host->setScanStatusText (juce::File (file).getFileNameWithoutExtension());

        if (! writeScanRequest (request, file))
        {
            stop = scannerNotLaunched;
            break;
        }

        switch (runWorker (program, request, options.workerTimeLimitMs, [&lifetime] { return isAlive (lifetime); }))
        {
            case WorkerOutcome::scanned:
                // The worker has written its findings into the cache; its own scanner may have
                // blacklisted the bundle, whose time then counts from now.
                readPluginCache (list);

                if (list.getBlacklistedFiles().contains (file, false))
                {
                    blacklistTimes[file] = getBundleTime (juce::File (file)).toMilliseconds();
                    saveScanState (list, blacklistTimes);
                }

                ++scanned;
                break;

            case WorkerOutcome::failed:
                list.addToBlacklist (file);
                blacklistTimes[file] = getBundleTime (juce::File (file)).toMilliseconds();
                saveScanState (list, blacklistTimes);
                ++skipped;
                break;

            case WorkerOutcome::notLaunched:
                stop = scannerNotLaunched;
                break;

            case WorkerOutcome::cancelled:
                // Killed because the scan ended, not because of its bundle.
                stop = scanCancelled;
                break;
        }
    }

    request.deleteFile();

    // A scan the program's end cut short is finished at the next start; one that ended by itself,
    // even on a failure, is not.
    noteScanUnfinished (stop == scanCancelled);

    if (stop != nullptr)
        return { false, stop };

    return { true, describeScan (scanned, skipped, searchCutShort) };
}

void VirtualInstrumentHost::finishScan (std::shared_ptr<AsyncLifetime> lifetime, bool ok, juce::String text, Completion completion)
{
    auto* host = lifetime->host.load();

    if (host == nullptr)
        return;

    auto message = text;

    if (ok)
    {
        host->loadKnownPluginCache();
        message = "Found " + juce::String ((int) host->getAvailableInstruments().size()) + " VST3 instruments";

        if (text.isNotEmpty())
            message << "  /  " << text;
    }

    {
        const std::lock_guard<std::mutex> guard (host->statusLock);
        host->scanStatusText.clear();
        host->lastScanOutcome = ScanOutcome { ok, message };
    }

    host->scanning = false;

    if (completion != nullptr)
        completion (ok, message);
}

//==============================================================================
int VirtualInstrumentHost::runScanWorker()
{
    juce::VST3PluginFormat format;
    juce::KnownPluginList list;
    readPluginCache (list);

    const auto request = getScanRequestFile();
    const auto plugin = readScanRequest (request);

    if (! plugin.has_value())
        return scanWorkerRefused;

    {
        // No dead man's pedal: a worker that dies inside its bundle is blamed by the scan job that
        // watched it die. A note it left behind would blame the bundle at the next scan even when
        // the program's own end killed the worker. No folders either: the scanner would search
        // them all, links and loops included, before it is given its one file.
        juce::PluginDirectoryScanner scanner (list, format, juce::FileSearchPath(), false, {}, false);
        scanner.setFilesOrIdentifiersToScan ({ *plugin });

        juce::String name;

        while (scanner.scanNextFile (false, name))
        {
        }
    }

    saveKnownPluginCache (list);
    request.deleteFile();
    return scanWorkerSucceeded;
}
} // namespace tanvo
