#include "ScanWorker.h"

#include "platform/SettingsFiles.h"

namespace tanvo
{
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

int runScanWorker()
{
    if (! readScanRequest (getScanRequestFile()).has_value())
        return scanWorkerRefused;

    // Scanning a plug-in in this process is not available yet: the request cannot be served.
    return scanWorkerRefused;
}
} // namespace tanvo
