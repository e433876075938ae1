#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "session/SessionLimits.h"
#include "session/Snapshots.h"

namespace tanvo
{
/** The level history as the audio thread keeps it while the editor copies it. The writer stores
    its points first and then publishes the count, the newest index, the slot and the flags in one
    word with release order; a reader takes that word with acquire before it copies the points, so
    every point the count covers is in the copy. A copy may still show a point newer than its word
    (two updates mixed), but never a count that runs ahead of its points. */
class SharedLevelHistory
{
public:
    struct State
    {
        int count = 0;
        int lastIndex = -1;
        int slot = 0;
        bool active = false;
        bool showsPreview = false;

        bool operator== (const State& other) const noexcept
        {
            return count == other.count && lastIndex == other.lastIndex && slot == other.slot
                && active == other.active && showsPreview == other.showsPreview;
        }
    };

    LevelHistory copy() const noexcept
    {
        const auto s = unpack (packed.load (std::memory_order_acquire));
        LevelHistory history;

        for (size_t i = 0; i < points.size(); ++i)
            history.points[i] = points[i].load (std::memory_order_relaxed);

        history.lastIndex = s.lastIndex;
        history.count = s.count;
        history.slot = s.slot;
        history.active = s.active;
        history.showsPreview = s.showsPreview;
        return history;
    }

    // The rest is the writer's: the audio thread, or another thread while the callback is held off.
    void storePoint (int index, float value) noexcept { points[(size_t) index].store (value, std::memory_order_relaxed); }

    void publish (const State& state) noexcept { packed.store (pack (state), std::memory_order_release); }

    /** The empty state goes first, so that no reader counts the points being cleared. */
    void clear() noexcept
    {
        publish ({});

        for (auto& point : points)
            point.store (0.0f, std::memory_order_relaxed);
    }

private:
    // count and lastIndex + 1 take 8 bits each (0..192), the slot 4 bits, then the two flags.
    static constexpr std::uint32_t pack (const State& s) noexcept
    {
        return (std::uint32_t) s.count | (std::uint32_t) (s.lastIndex + 1) << 8 | (std::uint32_t) s.slot << 16
             | (s.active ? 1u << 20 : 0u) | (s.showsPreview ? 1u << 21 : 0u);
    }

    static constexpr State unpack (std::uint32_t word) noexcept
    {
        return { (int) (word & 0xffu), (int) ((word >> 8) & 0xffu) - 1, (int) ((word >> 16) & 0xfu),
                 (word & 1u << 20) != 0, (word & 1u << 21) != 0 };
    }

    static_assert (levelHistoryPoints < 255 && maxSlots <= 16, "the packed word has 8 bits per index and 4 for the slot");

    std::array<std::atomic<float>, levelHistoryPoints> points {};
    std::atomic<std::uint32_t> packed { pack ({}) };
};

/** Everything the editor's meters read, each value on its own atomic so that no reader takes a lock.
    The audio thread raises the peaks by compare-and-swap; the pollers reset them by exchange. */
struct MeterBlock
{
    // Largest input sample since the last capture-status poll.
    std::atomic<float> overallPeak { 0.0f };
    // Largest sample per slot: the editor's meter, and the capture's.
    std::array<std::atomic<float>, maxSlots> slotInputPeaks {};
    std::array<std::atomic<float>, maxSlots> slotCapturePeaks {};
    // Each device input's peak in the last block, for the input picker: a reader may mix two blocks.
    std::array<std::atomic<float>, maxDeviceInputs> inputPeakDb {};
    SharedLevelHistory levelHistory;
};
} // namespace tanvo
