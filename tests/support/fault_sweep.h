// Walking every failure path of a piece of work: the work is run once cleanly, then again
// with each host call it made failing in turn, so that every call's failure is met once.
//
//     const HostCalls calls = CallsOfOneRun(host, work);
//     FailEachCallInTurn(host, calls, kFault, work, [&](const FailedCall& failed, HostError got) {
//         EXPECT_EQ(got, kFault) << failed.where;
//     });
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "halvex/runtime/faults.h"
#include "halvex/runtime/host.h"
#include "host/types.h"

namespace halvex::test {

// Each operation the run called, with its number of calls, in the operations' order.
using HostCalls = std::vector<std::pair<runtime::Operation, int64_t>>;

// Runs work once with no fault planned and returns the calls it made. The abort check is left
// out: it answers through the host's own control (Host::AbortAfter), not a planned fault.
template <class Work>
HostCalls CallsOfOneRun(runtime::Host& host, Work&& work) {
    host.ClearFaults();
    host.ResetCallCounts();
    EXPECT_EQ(work(), kHostErrorNone) << "the clean run";
    HostCalls calls;
    for (std::size_t i = 0; i < runtime::kOperationCount; ++i) {
        const auto operation = static_cast<runtime::Operation>(i);
        if (operation != runtime::Operation::kAbortCheck && host.CallCount(operation) > 0) {
            calls.emplace_back(operation, host.CallCount(operation));
        }
    }
    return calls;
}

// One planned failure: the operation, which of its calls, both as text for messages, and the
// host's accounting just before the run, for what the run must have given back.
struct FailedCall {
    runtime::Operation operation;
    int64_t nth;
    std::string where;  // "path_checkout #2"
    runtime::Accounting before;
};

// Runs work once for every call in calls, that call failing with code, and hands check the
// failed call and what work returned (whatever it returns). The counts start afresh for every run,
// and the faults are cleared after the last.
template <class Work, class Check>
void FailEachCallInTurn(runtime::Host& host, const HostCalls& calls, HostError code, Work&& work,
                        Check&& check) {
    for (const auto& [operation, count] : calls) {
        for (int64_t n = 1; n <= count; ++n) {
            host.ClearFaults();
            host.ResetCallCounts();
            host.FailNthCall(operation, n, code);
            const FailedCall failed{
                operation, n,
                std::string(runtime::OperationName(operation)) + " #" + std::to_string(n),
                host.accounting()};
            const auto result = work();
            check(failed, result);
        }
    }
    host.ClearFaults();
}

// The same over the host's count of all calls (Host::FailNthCall(n, code)): work once with
// each of its first `calls` calls failing in turn, in the order it makes them. check gets n.
template <class Work, class Check>
void FailEveryCallInOrder(runtime::Host& host, int64_t calls, HostError code, Work&& work,
                          Check&& check) {
    for (int64_t n = 1; n <= calls; ++n) {
        host.ClearFaults();
        host.ResetCallCounts();
        host.FailNthCall(n, code);
        check(n, work());
    }
    host.ClearFaults();
}

}  // namespace halvex::test
