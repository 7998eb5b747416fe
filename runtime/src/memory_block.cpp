#include "memory_block.h"

#include <sys/mman.h>

#include <cstdlib>

#include "guard_pages.h"

namespace halvex::runtime::detail {

namespace {

// Frames are walked down their columns as well as along their rows, and a row of a 4K 16-bit
// frame is 30 KiB long, so on 4 KiB pages every step down a column lands on another page and
// misses the processor's cache of page addresses. Large blocks ask for 2 MiB pages where the
// system offers them on request; the unused tail of a block's last page is under 2 MiB, under a
// quarter of a block this large.
constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;
constexpr std::size_t kSmallestBlockOnLargePages = 4 * kLargePageBytes;

// Not calloc: the host clears every block it lends on its own threads, so zeroing here as well
// would only clear it twice.
uint8_t* AllocateFromHeap(std::size_t bytes) {
    if (bytes < kSmallestBlockOnLargePages) return static_cast<uint8_t*>(std::malloc(bytes));
    const std::size_t whole_pages = (bytes + kLargePageBytes - 1) / kLargePageBytes;
    const std::size_t rounded = whole_pages * kLargePageBytes;
    auto* data = static_cast<uint8_t*>(std::aligned_alloc(kLargePageBytes, rounded));
    // Only advice: where the system declines, the block stays on small pages.
    if (data != nullptr) madvise(data, rounded, MADV_HUGEPAGE);
    return data;
}

}  // namespace

std::unique_ptr<MemoryBlock> MemoryBlock::Allocate(std::size_t bytes, bool guarded) {
    std::unique_ptr<MemoryBlock> block(new MemoryBlock);
    block->bytes_ = bytes;
    if (guarded) {
        block->pages_ = std::make_unique<GuardPages>(bytes);
        block->data_ = block->pages_->block();
    } else {
        block->data_ = AllocateFromHeap(bytes);
    }
    if (block->data_ == nullptr) return nullptr;
    return block;
}

MemoryBlock::~MemoryBlock() {
    if (pages_ == nullptr) std::free(data_);
}

}  // namespace halvex::runtime::detail
