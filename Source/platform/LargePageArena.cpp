#include "platform/LargePageArena.h"

#include "platform/PagedAudioBuffer.h"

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

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (rounded > blockBytes / 4)
        {
            auto own = std::make_shared<LargeAllocation>();

            if (! own->allocate (rounded, false))
                return {};

            piece.data = own->data();
            piece.owner = std::move (own);
        }
        else
        {
            if (block == nullptr || block->size() - used < rounded)
            {
                auto fresh = std::make_shared<LargeAllocation>();

                if (! fresh->allocate (blockBytes, false))
                    return {};

                block = std::move (fresh);
                used = 0;
            }

            piece.data = static_cast<char*> (block->data()) + used;
            piece.owner = block;
            used += rounded;
        }
    }

    // Outside the lock: mapping takes longest, and pieces of one block may be mapped at once.
    mapPagesForWriting (piece.data, rounded);
    return piece;
}
} // namespace tanvo
