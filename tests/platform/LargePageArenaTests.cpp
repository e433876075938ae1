#include <gtest/gtest.h>

#include "platform/LargePageArena.h"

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
