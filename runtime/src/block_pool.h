// Freed world and handle memory, kept for the next block of the same size: a render takes the
// same few large blocks every frame, and mapping them, faulting their pages in and unmapping them
// again costs more than clearing them.
//
// The pool never makes a render hold more than it would without it: a block is only kept once it
// is freed, and a request for a size the pool does not hold gives every kept block back to the
// system before the fresh block is made. Kept blocks are not live memory (the accounting does not
// count them); they go back to the system when the pool ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "memory_block.h"

namespace halvex::runtime::detail {

class BlockPool {
public:
    // Below this a block is never kept: the heap serves small blocks from its own free lists,
    // without new pages, and they would only take the places of large ones.
    static constexpr std::size_t kSmallestKeptBytes = std::size_t{1} << 20;
    static constexpr std::size_t kMostKeptBlocks = 8;

    // Keeps at most limit_bytes in all; 0 keeps nothing.
    explicit BlockPool(int64_t limit_bytes) : limit_bytes_(limit_bytes) {}
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A kept block of exactly these bytes and kind (guarded or plain), the most recently kept
    // first, or null. Its bytes are as they were left.
    std::unique_ptr<MemoryBlock> Take(std::size_t bytes, bool guarded);

    // Keeps a freed block unless it is small or larger than the limit; the oldest kept blocks
    // are freed to make room for it.
    void Keep(std::unique_ptr<MemoryBlock> block);

    std::size_t kept_blocks() const;
    int64_t kept_bytes() const;

private:
    const int64_t limit_bytes_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<MemoryBlock>> kept_;  // oldest first
    int64_t kept_bytes_ = 0;
};

}  // namespace halvex::runtime::detail
