// Call counters and planned faults of one host. Every host operation passes through Enter()
// first; the answer is the code it must fail with, or 0 to go ahead.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "halvex/runtime/faults.h"
#include "host/types.h"

namespace halvex::runtime::detail {

class FaultPlan {
public:
    HostError Enter(Operation operation);

    void FailNthCall(int64_t n, HostError code);
    void FailNthCall(Operation operation, int64_t n, HostError code);
    void Clear();

    std::vector<Operation> injected() const;

    int64_t CallCount() const { return all_calls_.load(); }
    int64_t CallCount(Operation operation) const { return ForKind(operation).calls.load(); }
    void ResetCallCounts();

private:
    struct Counter {
        std::atomic<int64_t> calls{0};
        std::atomic<int64_t> fail_at{0};  // 0: never
        std::atomic<HostError> code{0};
    };
    Counter& ForKind(Operation operation) { return kinds_[static_cast<std::size_t>(operation)]; }
    const Counter& ForKind(Operation operation) const {
        return kinds_[static_cast<std::size_t>(operation)];
    }

    std::atomic<int64_t> all_calls_{0};
    std::atomic<int64_t> all_fail_at_{0};
    std::atomic<HostError> all_code_{0};
    std::array<Counter, kOperationCount> kinds_;

    mutable std::mutex injected_mutex_;
    std::vector<Operation> injected_;
};

}  // namespace halvex::runtime::detail
