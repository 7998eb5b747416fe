/*
 * Checks how a CPU quota is read from a cgroup tree and how a thread request becomes a count. For
 * each quota case a small tree is written to the temporary folder, its root goes to CgroupCpuLimit
 * together with the text that names the process's group, and the tree is deleted when the case
 * ends. The thread test runs against the real machine, so for a request of 0 it compares two
 * functions instead of expecting a fixed number.
 */
#include "halvex/cli/thread_budget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {
namespace {

namespace fs = std::filesystem;

// A cgroup v2 tree with the cpu.max files given, by folder below the root ("" is the root).
class CgroupTree {
public:
    // The process id keeps parallel test runs apart, the counter the trees within one run.
    explicit CgroupTree(const std::map<std::string, std::string>& cpu_max)
        : root_(fs::temp_directory_path() / ("halvex_cgroup_" + std::to_string(::getpid()) + "_" +
                                             std::to_string(counter_++))) {
        // The whole job path is created first, so a case can put a quota at any level of it; the
        // other levels have no cpu.max.
        fs::create_directories(root_ / "farm.slice/job_7/step_batch");
        for (const auto& [folder, text] : cpu_max)
            std::ofstream(root_ / folder / "cpu.max") << text << "\n";
    }
    ~CgroupTree() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }

private:
    static inline int counter_ = 0;
    fs::path root_;
};

TEST(ThreadBudget, TakesTheTightestCpuQuotaOnTheWayToTheRoot) {
    const std::string job = "0::/farm.slice/job_7/step_batch\n";
    struct Case {
        std::map<std::string, std::string> cpu_max;
        std::string proc_self_cgroup;
        std::optional<int32_t> cpus;
    };
    // A quota is the first number over the second, rounded up: 150000 / 100000 = 1.5 gives 2, and
    // 0.5 gives 1. With 2 CPUs on the slice and 8 on the step, the smaller one counts.
    const Case cases[] = {
        {{}, job, std::nullopt},
        {{{"farm.slice/job_7/step_batch", "max 100000"}}, job, std::nullopt},
        {{{"farm.slice/job_7/step_batch", "400000 100000"}}, job, 4},
        {{{"farm.slice/job_7", "150000 100000"}}, job, 2},  // a CPU and a half: both, throttled
        {{{"farm.slice/job_7", "50000 100000"}}, job, 1},
        {{{"farm.slice", "200000 100000"}, {"farm.slice/job_7/step_batch", "800000 100000"}},
         job,
         2},
        {{{"", "300000 100000"}},
         "0::/\n",
         3},  // a container's own root, seen through its namespace
        // cgroup v1 lines name controllers; only the v2 line counts.
        {{{"farm.slice", "200000 100000"}}, "4:cpu,cpuacct:/farm.slice\n", std::nullopt},
        {{{"farm.slice", "200000 100000"}},
         "4:cpu,cpuacct:/other\n0::/farm.slice/job_7/step_batch\n",
         2},
        {{{"farm.slice/job_7/step_batch", "nonsense"}}, job, std::nullopt},
    };
    for (const Case& c : cases) {
        const CgroupTree tree(c.cpu_max);
        EXPECT_EQ(CgroupCpuLimit(tree.root(), c.proc_self_cgroup), c.cpus) << c.proc_self_cgroup;
    }
}

TEST(ThreadBudget, TakesThreadsFromOneTo1024OrZeroForTheCpusThereAre) {
    EXPECT_EQ(ThreadsFor(0), UsableCpuCount());
    EXPECT_GE(UsableCpuCount(), 1);
    EXPECT_EQ(ThreadsFor(1), 1);
    EXPECT_EQ(ThreadsFor(1024), 1024);
    // One below the range, one just above it and one far above; ADD_FAILURE catches a value that
    // is accepted without an exception.
    for (const int32_t bad : {-1, 1025, 100000}) {
        try {
            ThreadsFor(bad);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const CliError& error) {
            EXPECT_NE(std::string(error.what())
                          .find("--threads " + std::to_string(bad) + ": expected 1 .. 1024, or 0"),
                      std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace halvex::cli
