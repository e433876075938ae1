#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What the plug-in scan and its worker processes share: the worker's switch and exit codes,
    the plug-in cache key and the request file. The scan itself is part of
    VirtualInstrumentHost. */
namespace tanvo
{
/** The command-line switch that starts the program as a scan worker. */
inline constexpr const char* scanWorkerSwitch = "--tanvo-vst3-scan-worker";

/** The worker's exit codes: the file was scanned and the cache saved, or the request file did
    not hold exactly one path. */
inline constexpr int scanWorkerSucceeded = 0;
inline constexpr int scanWorkerRefused = 3;

/** The UI settings key of the plug-in cache: the XML text of a juce::KnownPluginList. */
inline constexpr const char* pluginCacheKey = "virtualInstrumentVST3CacheV1";

/** The UI settings key that keeps, for every blacklisted bundle, its time when it was
    blacklisted (see getBundleTime): a bundle whose time has changed since is a new build and is
    scanned again. */
inline constexpr const char* blacklistTimesKey = "virtualInstrumentVST3BlacklistTimes";

/** The UI settings key that is set when the program ended before a scan had gone through every
    bundle: the next start finishes the scan. */
inline constexpr const char* scanUnfinishedKey = "virtualInstrumentVST3ScanUnfinished";

/** A bundle's time: the newest modification time of its folder and of the binaries in its
    Contents/<architecture>-linux folders, so that a build copied over the old one changes it
    even where the folder's own time stays. A plain file's own time. */
juce::Time getBundleTime (const juce::File& bundle);

/** How long a worker may scan its file before it is killed and the file blacklisted. */
inline constexpr int defaultScanWorkerTimeLimitMs = 60000;

/** The one VST3 path a request file holds (lines that are empty or only blanks ignored);
    nothing when the file is missing or holds no line or several. The byte-order mark decides
    the text's encoding. */
std::optional<juce::String> readScanRequest (const juce::File& requestFile);

/** Writes the request for one file: its full path as UTF-16 little-endian text with a
    byte-order mark and no line end, replacing the file as a whole. */
bool writeScanRequest (const juce::File& requestFile, const juce::String& pluginPath);
} // namespace tanvo
