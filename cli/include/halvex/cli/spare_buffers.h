// Big buffers that the frames of a sequence hand on to the next frame of the same size. A
// buffer of tens of megabytes freed goes back to the system, and a fresh one comes as pages the
// kernel clears on first touch, which for a 4K frame costs as much as converting it; kept, the
// next frame writes over the old one. The contents of a buffer taken are unspecified: every
// taker writes all of it. Safe from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

namespace halvex::cli {

class SpareBuffers {
public:
    // At most this many buffers and bytes are kept; beyond them the oldest go.
    static constexpr std::size_t kMostBuffers = 8;
    static constexpr std::size_t kMostBytes = std::size_t{1} << 30;

    SpareBuffers() = default;
    SpareBuffers(const SpareBuffers&) = delete;
    SpareBuffers& operator=(const SpareBuffers&) = delete;

    // A buffer of exactly count elements: a kept one of that size, else a new one.
    std::vector<uint8_t> TakeBytes(std::size_t count) { return Take<uint8_t>(count); }
    std::vector<uint16_t> TakeValues(std::size_t count) { return Take<uint16_t>(count); }

    void GiveBack(std::vector<uint8_t>&& buffer) { Keep(std::move(buffer)); }
    void GiveBack(std::vector<uint16_t>&& buffer) { Keep(std::move(buffer)); }

    std::size_t kept_bytes() const;

private:
    using Buffer = std::variant<std::vector<uint8_t>, std::vector<uint16_t>>;

    template <class T>
    std::vector<T> Take(std::size_t count);
    void Keep(Buffer buffer);

    mutable std::mutex mutex_;
    std::deque<Buffer> kept_;  // the oldest first
    std::size_t bytes_ = 0;
};

// Gives a buffer back to the spare buffers when the scope ends, however it ends; without spare
// buffers it is left to its owner.
template <class T>
class GivenBackAtExit {
public:
    GivenBackAtExit(std::vector<T>& buffer, SpareBuffers* spare) : buffer_(buffer), spare_(spare) {}
    GivenBackAtExit(const GivenBackAtExit&) = delete;
    GivenBackAtExit& operator=(const GivenBackAtExit&) = delete;
    ~GivenBackAtExit() {
        if (spare_ != nullptr) spare_->GiveBack(std::move(buffer_));
    }

private:
    std::vector<T>& buffer_;
    SpareBuffers* spare_;
};

}  // namespace halvex::cli
