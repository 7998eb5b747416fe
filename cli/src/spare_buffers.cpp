/*
 * Keeps used pixel buffers for reuse, so that frames of equal size need not allocate anew. Take
 * hands out a buffer of the exact size and Keep gives one back, dropping the oldest to stay within
 * the limits on bytes and count. bytes_ must match the contents of kept_, so both change under the
 * same lock.
 */
#include "halvex/cli/spare_buffers.h"

namespace halvex::cli {
namespace {

std::size_t BytesOf(const std::variant<std::vector<uint8_t>, std::vector<uint16_t>>& buffer) {
    return std::visit([](const auto& b) { return b.size() * sizeof(b[0]); }, buffer);
}

}  // namespace

// A reused buffer still holds its old values, whereas a new one is zeroed, so callers must not
// rely on the contents. Allocation happens outside the lock.
template <class T>
std::vector<T> SpareBuffers::Take(std::size_t count) {
    {
        std::lock_guard lock(mutex_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            auto* buffer = std::get_if<std::vector<T>>(&*it);
            if (buffer == nullptr || buffer->size() != count) continue;
            std::vector<T> taken = std::move(*buffer);
            kept_.erase(it);
            bytes_ -= count * sizeof(T);
            return taken;
        }
    }
    return std::vector<T>(count);
}

template std::vector<uint8_t> SpareBuffers::Take(std::size_t);
template std::vector<uint16_t> SpareBuffers::Take(std::size_t);

void SpareBuffers::Keep(Buffer buffer) {
    const std::size_t bytes = BytesOf(buffer);
    if (bytes == 0 || bytes > kMostBytes) return;
    // Declared before the lock because locals are destroyed in reverse order.
    std::deque<Buffer> dropped;  // freed once the lock is let go
    std::lock_guard lock(mutex_);
    while (!kept_.empty() && (bytes_ + bytes > kMostBytes || kept_.size() >= kMostBuffers)) {
        bytes_ -= BytesOf(kept_.front());
        dropped.push_back(std::move(kept_.front()));
        kept_.pop_front();
    }
    kept_.push_back(std::move(buffer));
    bytes_ += bytes;
}

std::size_t SpareBuffers::kept_bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

}  // namespace halvex::cli
