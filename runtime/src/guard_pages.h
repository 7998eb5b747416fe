// Memory between two inaccessible pages, for worlds under guard. The block ends right where the
// trailing page starts, so that running off the end of the block faults at once; the accessible
// slack between the leading page and the block's start is the caller's to watch with canaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace halvex::runtime::detail {

class GuardPages {
public:
    // bytes zeroed, accessible bytes; block() is null when the system has no memory for them.
    explicit GuardPages(std::size_t bytes);
    ~GuardPages();
    GuardPages(const GuardPages&) = delete;
    GuardPages& operator=(const GuardPages&) = delete;

    uint8_t* block() const { return block_; }
    std::size_t bytes() const { return bytes_; }
    // The accessible bytes before block(), from the end of the leading page.
    uint8_t* slack() const { return slack_; }
    std::size_t slack_bytes() const { return static_cast<std::size_t>(block_ - slack_); }

    // Names owner in the report of a fault on the pages: on either guard page while lent out;
    // anywhere in them once freed (freed = true), so that a write through a pointer kept past
    // the world's disposal is caught too.
    void Watch(const std::string& owner, bool freed);

    // Makes the slack and the block inaccessible (false) while the pages wait to be lent again,
    // or accessible again (true); false when the system refuses.
    bool SetAccessible(bool accessible);

private:
    uint8_t* region_ = nullptr;
    std::size_t region_bytes_ = 0;
    uint8_t* slack_ = nullptr;
    uint8_t* block_ = nullptr;
    std::size_t bytes_ = 0;
};

}  // namespace halvex::runtime::detail
