// The bytes behind one world or handle. Plain blocks come from the heap, large ones on large pages
// where the system allows; guarded ones (the worlds of test builds) lie between inaccessible
// pages. What a block holds when it is made or lent again
// is not said: the host clears every block before it hands it out (see zeroed_memory.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace halvex::runtime::detail {

class GuardPages;

class MemoryBlock {
public:
    // Null when memory is short.
    static std::unique_ptr<MemoryBlock> Allocate(std::size_t bytes, bool guarded);
    ~MemoryBlock();
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    uint8_t* data() const { return data_; }
    std::size_t bytes() const { return bytes_; }
    // The pages around a guarded block; null for a plain one.
    GuardPages* guard_pages() const { return pages_.get(); }

private:
    MemoryBlock() = default;

    uint8_t* data_ = nullptr;
    std::size_t bytes_ = 0;
    std::unique_ptr<GuardPages> pages_;  // null when plain
};

}  // namespace halvex::runtime::detail
