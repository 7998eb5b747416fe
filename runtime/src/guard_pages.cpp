#include "guard_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include "guard_page_faults.h"

namespace halvex::runtime::detail {

namespace {
std::size_t PageBytes() {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}
}  // namespace

GuardPages::GuardPages(std::size_t bytes) {
    const std::size_t page = PageBytes();
    if (bytes > SIZE_MAX / 2) return;
    const std::size_t usable = (bytes + page - 1) / page * page;
    const std::size_t region_bytes = usable + 2 * page;
    // Mapped writable first and the guards taken away after, so that the system's commit check
    // refuses a block it cannot back, as calloc would, rather than a later write faulting.
    void* region =
        mmap(nullptr, region_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return;
    auto* first = static_cast<uint8_t*>(region);
    if (mprotect(first, page, PROT_NONE) != 0 ||
        mprotect(first + page + usable, page, PROT_NONE) != 0) {
        munmap(region, region_bytes);
        return;
    }
    region_ = first;
    region_bytes_ = region_bytes;
    slack_ = first + page;
    block_ = slack_ + (usable - bytes);
    bytes_ = bytes;
}

GuardPages::~GuardPages() {
    if (region_ == nullptr) return;
    ForgetGuardPages(region_);
    munmap(region_, region_bytes_);
}

void GuardPages::Watch(const std::string& owner, bool freed) {
    if (region_ == nullptr) return;
    WatchGuardPages({.begin = region_,
                     .leading_guard_end = slack_,
                     .block_begin = block_,
                     .block_end = block_ + bytes_,
                     .end = region_ + region_bytes_,
                     .freed = freed},
                    owner);
}

bool GuardPages::SetAccessible(bool accessible) {
    if (region_ == nullptr) return false;
    const std::size_t usable = region_bytes_ - 2 * PageBytes();
    return mprotect(slack_, usable, accessible ? PROT_READ | PROT_WRITE : PROT_NONE) == 0;
}

}  // namespace halvex::runtime::detail
