#include "platform/LargePageArena.h"

#include "platform/PagedAudioBuffer.h"

#include <cstring>

namespace tanvo
{
namespace
{
// A block holds several pieces; a piece of more than a quarter of it gets a block of its own, so
// that what is left unused at the end of a block stays small beside what it holds.
constexpr size_t blockBytes = (size_t) 16 << 20;
constexpr size_t alignment = 64;
} // namespace

LargePageArena::Piece LargePageArena::allocate (size_t bytes)
{
    const auto rounded = (bytes + alignment - 1) / alignment * alignment;

    if (bytes == 0 || rounded < bytes)
        return {};

    Piece piece;
    bool reused = false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (rounded > blockBytes / 4)
        {
            auto own = std::make_shared<LargeAllocation>();

            if (! own->allocate (rounded, false, false))
                return {};

            reused = own->reused();
            piece.data = own->data();
            piece.owner = std::move (own);
        }
        else
        {
            if (block == nullptr || block->size() - used < rounded)
            {
                auto fresh = std::make_shared<LargeAllocation>();

                if (! fresh->allocate (blockBytes, false, false))
                    return {};

                block = std::move (fresh);
                used = 0;
            }

            reused = block->reused();
            piece.data = static_cast<char*> (block->data()) + used;
            piece.owner = block;
            used += rounded;
        }
    }

    // Outside the lock: mapping (or clearing memory given back earlier) takes longest, and
    // pieces of one block may be prepared at once.
    if (reused)
        std::memset (piece.data, 0, rounded);
    else
        mapPagesForWriting (piece.data, rounded);

    return piece;
}
} // namespace tanvo
