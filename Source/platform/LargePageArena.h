#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

namespace tanvo
{
class LargeAllocation;

/** Pieces of memory in large pages (see LargeAllocation) carved from blocks they share, for many
    buffers that are filled once and then read, such as the samples of an opened project: each
    piece is mapped in one call before it is filled, and small pieces are not each rounded up to a
    large page. A block stays mapped while any piece of it is held, so a piece's owner must be
    kept for as long as its memory is used. Pieces may be taken on several threads at once. */
class LargePageArena
{
public:
    struct Piece
    {
        void* data = nullptr;                 // 64-byte aligned; null when no memory could be had
        std::shared_ptr<const void> owner;    // keeps the piece's block mapped
    };

    LargePageArena() = default;

    /** A piece of at least bytes, its pages mapped for writing; contents start as zeros. */
    Piece allocate (size_t bytes);

private:
    std::mutex lock;
    std::shared_ptr<LargeAllocation> block;
    size_t used = 0;

    LargePageArena (const LargePageArena&) = delete;
    LargePageArena& operator= (const LargePageArena&) = delete;
};
} // namespace tanvo
