/*
 * Folds text into the running digest and picks the regions whose digest differs from the one
 * stored at the previous pass.
 */
#include "RepaintPlanner.h"

namespace tanvo::editor::frame
{
FrameFingerprint& FrameFingerprint::add (const juce::String& text) noexcept
{
    const auto* p = text.toRawUTF8();
    const auto length = text.getNumBytesAsUTF8();

    for (size_t i = 0; i < length; i += sizeof (std::uint64_t))
    {
        // Zeroed first, so the unused bytes of a short last word are fixed: 10 bytes of text give
        // one full word and one holding 2 bytes.
        std::uint64_t word = 0;
        std::memcpy (&word, p + i, juce::jmin (sizeof (word), length - i));
        addWord (word, sizeof (word));
    }

    // The length ends the text, so that "A" + "B" differs from "AB" + "".
    return add ((std::int64_t) length);
}

RepaintPlanner::RepaintPlanner (int regionCount)
    : painted ((size_t) juce::jmax (1, regionCount), 0), known ((size_t) juce::jmax (1, regionCount), false)
{
}

std::vector<int> RepaintPlanner::plan (const std::vector<Region>& regions)
{
    // Stored digests belong to regions by index; a new count forgets them all, and every region is
    // returned.
    if (regions.size() != painted.size())
    {
        painted.assign (regions.size(), 0);
        known.assign (regions.size(), false);
    }

    std::vector<int> changed;

    for (size_t i = 0; i < regions.size(); ++i)
    {
        const auto value = regions[i].fingerprint.value();

        if (regions[i].animating || ! known[i] || painted[i] != value)
            changed.push_back ((int) i);

        painted[i] = value;
        known[i] = true;
    }

    return changed;
}

void RepaintPlanner::invalidate() noexcept
{
    // Clearing the flags is enough, since plan ignores a stored digest that is not known.
    std::fill (known.begin(), known.end(), false);
}
} // namespace tanvo::editor::frame
