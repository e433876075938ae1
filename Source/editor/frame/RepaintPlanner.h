#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace tanvo::editor::frame
{
/** A 64-bit digest of the values a paint reads. Values go in field by field, so that struct
    padding never makes two equal states differ, and a word at a time: the poll digests a few
    kilobytes on every pass. Each step is a bijection of the digest, so a change of any one value
    always changes it; the value's size goes in too, so that 0.0f and 0.0 differ. */
class FrameFingerprint
{
public:
    FrameFingerprint& add (bool value) noexcept { return addWord (value ? 1u : 0u, sizeof (bool)); }
    FrameFingerprint& add (int value) noexcept { return addRaw (value); }
    FrameFingerprint& add (std::int64_t value) noexcept { return addRaw (value); }
    /** Floats by bit pattern: 0.0 and -0.0 differ, which can only cost a repaint. */
    FrameFingerprint& add (float value) noexcept { return addRaw (value); }
    FrameFingerprint& add (double value) noexcept { return addRaw (value); }
    FrameFingerprint& add (const juce::String& text) noexcept;
    FrameFingerprint& add (juce::Point<float> p) noexcept { return add (p.x).add (p.y); }
    FrameFingerprint& add (juce::Rectangle<int> r) noexcept { return add (r.getX()).add (r.getY()).add (r.getWidth()).add (r.getHeight()); }
    FrameFingerprint& add (juce::Rectangle<float> r) noexcept
    {
        return add (r.getX()).add (r.getY()).add (r.getWidth()).add (r.getHeight());
    }

    template <typename T, std::size_t n>
    FrameFingerprint& add (const std::array<T, n>& values) noexcept
    {
        for (const auto& v : values)
            add (v);

        return *this;
    }

    template <typename... T>
    FrameFingerprint& addAll (const T&... values) noexcept
    {
        (add (values), ...);
        return *this;
    }

    std::uint64_t value() const noexcept { return hash; }
    bool operator== (const FrameFingerprint& other) const noexcept { return hash == other.hash; }
    bool operator!= (const FrameFingerprint& other) const noexcept { return hash != other.hash; }

private:
    template <typename T>
    FrameFingerprint& addRaw (T value) noexcept
    {
        static_assert (std::is_arithmetic_v<T> && sizeof (T) <= sizeof (std::uint64_t));
        std::uint64_t word = 0;
        std::memcpy (&word, &value, sizeof (T));
        return addWord (word, sizeof (T));
    }

    FrameFingerprint& addWord (std::uint64_t word, std::uint64_t size) noexcept
    {
        hash = (hash ^ word) * 0x9e3779b97f4a7c15ull;
        hash ^= hash >> 32;
        hash += size;
        return *this;
    }

    std::uint64_t hash = 0xcbf29ce484222325ull;
};

/** Decides, once per poll pass, which regions of a window to repaint: those whose fingerprint
    differs from the one they had when last repainted, and those showing a running animation
    (whose pixels follow the clock rather than any value). */
class RepaintPlanner
{
public:
    struct Region
    {
        FrameFingerprint fingerprint;
        bool animating = false;
    };

    explicit RepaintPlanner (int regionCount = 1);

    /** This pass's regions, in the same order every pass; returns the indices of the regions to
        repaint, and takes them as repainted. */
    std::vector<int> plan (const std::vector<Region>& regions);

    /** Every region repaints on the next pass, whatever it shows. */
    void invalidate() noexcept;

private:
    std::vector<std::uint64_t> painted;
    std::vector<bool> known;
};
} // namespace tanvo::editor::frame
