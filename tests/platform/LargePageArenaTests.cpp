#include <gtest/gtest.h>

#include "platform/LargePageArena.h"
#include "platform/PagedAudioBuffer.h"

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

using tanvo::LargePageArena;

TEST (LargePageArena, PiecesAreAlignedZeroedApartAndOutliveTheArena)
{
    std::vector<LargePageArena::Piece> pieces;
    const std::vector<size_t> sizes = { 1, 100, 4096, 1920000, 5000000, 64, 3 << 20, 1920000, 1920000, 1920000 };

    {
        LargePageArena arena;
        std::vector<std::thread> threads;
        pieces.resize (sizes.size() * 4);

        // Taken on several threads at once, as the readers of an open take them.
        for (size_t t = 0; t < 4; ++t)
            threads.emplace_back ([&, t]
            {
                for (size_t i = 0; i < sizes.size(); ++i)
                    pieces[t * sizes.size() + i] = arena.allocate (sizes[i]);
            });

        for (auto& thread : threads)
            thread.join();
    }

    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto size = sizes[i % sizes.size()];
        auto* bytes = static_cast<std::uint8_t*> (pieces[i].data);
        ASSERT_NE (bytes, nullptr);
        EXPECT_NE (pieces[i].owner, nullptr);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (bytes) % 64, 0u);
        EXPECT_EQ (bytes[0], 0);
        EXPECT_EQ (bytes[size - 1], 0);
        std::memset (bytes, (int) (i % 200) + 1, size);
    }

    // No piece overlaps another: each still holds what was written into it last.
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto size = sizes[i % sizes.size()];
        const auto* bytes = static_cast<const std::uint8_t*> (pieces[i].data);
        EXPECT_EQ (bytes[0], (std::uint8_t) (i % 200 + 1)) << i;
        EXPECT_EQ (bytes[size / 2], (std::uint8_t) (i % 200 + 1)) << i;
        EXPECT_EQ (bytes[size - 1], (std::uint8_t) (i % 200 + 1)) << i;
    }

    LargePageArena arena;
    EXPECT_EQ (arena.allocate (0).data, nullptr);
}

TEST (LargePageArena, MemoryGivenBackIsTakenAgainCleared)
{
    // An opened project's audio is given back when the next one replaces it; the next open takes
    // that memory again, and must find it cleared as fresh memory is, whether it asked for it to
    // be cleared whole or clears each piece itself (the arena).
    const size_t sizes[] = { 1920000, 6 << 20 };

    for (const auto size : sizes)
    {
        SCOPED_TRACE (size);
        bool reusedOnce = false;

        for (int round = 0; round < 3; ++round)
        {
            std::vector<LargePageArena::Piece> pieces;
            LargePageArena arena;

            for (int i = 0; i < 12; ++i)
            {
                pieces.push_back (arena.allocate (size));
                auto* bytes = static_cast<std::uint8_t*> (pieces.back().data);
                ASSERT_NE (bytes, nullptr);

                for (size_t at = 0; at < size; at += 4093)
                    ASSERT_EQ (bytes[at], 0) << "round " << round << ", piece " << i << ", byte " << at;

                ASSERT_EQ (bytes[size - 1], 0);
                std::memset (bytes, 0xA5, size);
            }
        }

        tanvo::LargeAllocation first;
        ASSERT_TRUE (first.allocate (size));
        std::memset (first.data(), 0x5A, size);
        first.release();

        for (const bool mapAhead : { true, false })
        {
            tanvo::LargeAllocation again;
            ASSERT_TRUE (again.allocate (size, mapAhead));
            reusedOnce = reusedOnce || again.reused();
            const auto* bytes = static_cast<const std::uint8_t*> (again.data());

            for (size_t at = 0; at < again.size(); at += 4093)
                ASSERT_EQ (bytes[at], 0) << "byte " << at;

            std::memset (again.data(), 0x5A, again.size());
        }

        EXPECT_TRUE (reusedOnce);
    }
}
