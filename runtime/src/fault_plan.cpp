#include "fault_plan.h"

namespace halvex::runtime::detail {

HostError FaultPlan::Enter(Operation operation) {
    Counter& kind = ForKind(operation);
    const int64_t kind_call = kind.calls.fetch_add(1) + 1;
    HostError code = 0;
    if (kind_call == kind.fail_at.load()) code = kind.code.load();
    if (CountsAsHostCall(operation)) {
        const int64_t call = all_calls_.fetch_add(1) + 1;
        if (code == 0 && call == all_fail_at_.load()) code = all_code_.load();
    }
    if (code != 0) {
        std::lock_guard lock(injected_mutex_);
        injected_.push_back(operation);
    }
    return code;
}

void FaultPlan::FailNthCall(int64_t n, HostError code) {
    all_code_.store(code);
    all_fail_at_.store(n);
}

void FaultPlan::FailNthCall(Operation operation, int64_t n, HostError code) {
    Counter& kind = ForKind(operation);
    kind.code.store(code);
    kind.fail_at.store(n);
}

std::vector<Operation> FaultPlan::injected() const {
    std::lock_guard lock(injected_mutex_);
    return injected_;
}

void FaultPlan::Clear() {
    {
        std::lock_guard lock(injected_mutex_);
        injected_.clear();
    }
    all_fail_at_.store(0);
    all_code_.store(0);
    for (Counter& kind : kinds_) {
        kind.fail_at.store(0);
        kind.code.store(0);
    }
}

void FaultPlan::ResetCallCounts() {
    all_calls_.store(0);
    for (Counter& kind : kinds_) kind.calls.store(0);
}

}  // namespace halvex::runtime::detail
