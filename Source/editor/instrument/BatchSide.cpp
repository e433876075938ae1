/*
 * Wires up the batch's queue and settles whether a paused batch can resume, into which folder, and
 * whether it goes back to a review.
 */
#include "editor/instrument/BatchSide.h"

namespace tanvo::editor::instrument
{
namespace
{
bool isExistingFolder (const juce::String& path)
{
    // The absolute check comes first because juce::File asserts on a relative path.
    return juce::File::isAbsolutePath (path) && juce::File (path).isDirectory();
}
} // namespace

void BatchSide::connect (std::unique_ptr<BatchQueue::Host> newHost, BatchQueue::ExportFunction exporter)
{
    // The host must be stored first, since the next line dereferences it.
    host = std::move (newHost);
    queue = std::make_unique<BatchQueue> (state, *host, std::move (exporter));
}

bool BatchSide::hasUsableDestination() const
{
    return isExistingFolder (state.request.destinationFolder);
}

bool BatchSide::chooseDestination (const juce::String& path)
{
    if (path.isEmpty() || ! isExistingFolder (path))
        return false;

    state.request.destinationFolder = juce::File (path).getFullPathName();
    return true;
}

bool BatchSide::resumeIntoReview() noexcept
{
    if (! state.reviewing)
        return false;

    state.paused = false;
    return true;
}
} // namespace tanvo::editor::instrument
