#include "memory_block.h"

#include <cstdlib>

#include "guard_pages.h"

namespace halvex::runtime::detail {

std::unique_ptr<MemoryBlock> MemoryBlock::Allocate(std::size_t bytes, bool guarded) {
    std::unique_ptr<MemoryBlock> block(new MemoryBlock);
    block->bytes_ = bytes;
    if (guarded) {
        block->pages_ = std::make_unique<GuardPages>(bytes);
        block->data_ = block->pages_->block();
    } else {
        // Not calloc: the host clears every block it lends on its own threads, so zeroing here
        // as well would only clear it twice.
        block->data_ = static_cast<uint8_t*>(std::malloc(bytes));
    }
    if (block->data_ == nullptr) return nullptr;
    return block;
}

MemoryBlock::~MemoryBlock() {
    if (pages_ == nullptr) std::free(data_);
}

}  // namespace halvex::runtime::detail
