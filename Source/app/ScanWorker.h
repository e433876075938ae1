#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The process started with the scan-worker switch: it scans the one VST3 file named in the
    scan request file, and its exit code tells the scan job how that went. */
namespace tanvo
{
inline constexpr int scanWorkerSucceeded = 0;
inline constexpr int scanWorkerRefused = 3;

/** The one VST3 path a request file holds (lines that are empty or only blanks ignored);
    nothing when the file is missing or holds no line or several. The byte-order mark decides
    the text's encoding. */
std::optional<juce::String> readScanRequest (const juce::File& requestFile);

/** The worker's work; returns the process exit code. Opens no window, no audio device and
    no settings file. */
int runScanWorker();
} // namespace tanvo
