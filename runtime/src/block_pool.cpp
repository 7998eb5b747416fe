#include "block_pool.h"

#include <algorithm>
#include <utility>

namespace halvex::runtime::detail {

namespace {

bool IsGuarded(const MemoryBlock& block) { return block.guard_pages() != nullptr; }

bool WorthKeeping(std::size_t bytes) { return bytes >= BlockPool::kSmallestKeptBytes; }

}  // namespace

std::unique_ptr<MemoryBlock> BlockPool::Take(std::size_t bytes, bool guarded) {
    if (!WorthKeeping(bytes)) return nullptr;
    // Freed after the lock is let go: unmapping a large block takes a while.
    std::vector<std::unique_ptr<MemoryBlock>> unwanted;
    std::lock_guard lock(mutex_);
    const auto match = std::find_if(kept_.rbegin(), kept_.rend(), [&](const auto& block) {
        return block->bytes() == bytes && IsGuarded(*block) == guarded;
    });
    if (match == kept_.rend()) {
        unwanted = std::exchange(kept_, {});
        kept_bytes_ = 0;
        return nullptr;
    }
    std::unique_ptr<MemoryBlock> block = std::move(*match);
    kept_.erase(std::next(match).base());
    kept_bytes_ -= static_cast<int64_t>(bytes);
    return block;
}

void BlockPool::Keep(std::unique_ptr<MemoryBlock> block) {
    const auto bytes = static_cast<int64_t>(block->bytes());
    if (!WorthKeeping(block->bytes()) || bytes > limit_bytes_) return;
    std::vector<std::unique_ptr<MemoryBlock>> unwanted;
    std::lock_guard lock(mutex_);
    std::size_t oldest_kept = 0;
    while (kept_.size() - oldest_kept >= kMostKeptBlocks || kept_bytes_ + bytes > limit_bytes_) {
        kept_bytes_ -= static_cast<int64_t>(kept_[oldest_kept]->bytes());
        unwanted.push_back(std::move(kept_[oldest_kept++]));
    }
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(oldest_kept));
    kept_.push_back(std::move(block));
    kept_bytes_ += bytes;
}

std::size_t BlockPool::kept_blocks() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

int64_t BlockPool::kept_bytes() const {
    std::lock_guard lock(mutex_);
    return kept_bytes_;
}

}  // namespace halvex::runtime::detail
