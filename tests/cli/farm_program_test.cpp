// halvex-key as a farm runs it, end to end: frame lists, the log a scheduler reads, retries
// that skip what is done, signals in the middle of a write, threads that fit the CPUs given,
// and the job script of submit slurm.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "program_runner.h"

namespace halvex::cli {
namespace {

namespace fs = std::filesystem;
using OIIO::ImageSpec;
using OIIO::TypeDesc;
using testing::ProgramRun;
using testing::RunProgram;
using testing::StartedProgram;

// A size x size plate: a yellow square over blue, a little apart each frame, with the inside
// path within the square and the outside path around it.
void WritePlate(const fs::path& file, int size, TypeDesc type, int frame = 1) {
    // The square moves one pixel to the right per frame: at size 32, frame 1 covers columns 9 to
    // 24 and frame 5 covers 13 to 28. Frames therefore differ in content, and a mixed-up frame
    // shows in the bytes.
    const int x0 = size / 4 + frame, y0 = size / 4;
    const int side = size / 2;
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(size) * size * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const bool on = x >= x0 && x < x0 + side && y >= y0 && y < y0 + side;
            // Some texture, so that compressed files are not trivially small.
            const float grain = static_cast<float>((x * 7 + y * 13) % 17) / 400.0f;
            // The grain is at most 16 / 400 = 0.04, far too little to blur the difference between
            // the square and its background.
            values.insert(values.end(), {on ? 0.86f : 0.08f + grain, on ? 0.7f + grain : 0.16f,
                                         on ? 0.16f : 0.78f});
        }
    }
    auto out = OIIO::ImageOutput::create(file.string());
    ASSERT_TRUE(out && out->open(file.string(), ImageSpec(size, size, 3, type)))
        << OIIO::geterror();
    ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, values.data()));
    // Closing can still fail while the last data is written, so it is checked like the write
    // itself.
    ASSERT_TRUE(out->close());
}

void WritePaths(const fs::path& file, int size) {
    // The extra 4 leaves room for the square's shift. At size 32 the inside path spans 16 to 20,
    // which the square still covers in frame 5, where it starts at column 13. The outside path
    // spans 4 to 28.
    const int a = size / 4 + size / 8 + 4, b = size / 4 + size / 2 - size / 8;
    const int o = size / 8, p = size - size / 8;
    // The unnamed stream closes at the end of the statement, so the file is complete before a
    // program is started on it.
    std::ofstream(file) << "{\"masks\": [{\"points\": [[" << a << "," << a << "],[" << b << "," << a
                        << "],[" << b << "," << b << "],[" << a << "," << b
                        << "]]}, {\"points\": [[" << o << "," << o << "],[" << p << "," << o
                        << "],[" << p << "," << p << "],[" << o << "," << p << "]]}]}";
}

std::string Bytes(const fs::path& file) { return testing::ReadText(file); }

// Lists hidden files and folders too, so a temporary file left beside the outputs makes a
// comparison with the expected names fail. A folder that cannot be opened gives an empty set.
std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

// Gives each test a folder of its own with an empty out/ in it. The program is run on that folder,
// so the tests pass relative paths and can match them literally in its messages.
class FarmProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's files.
        dir_ = fs::temp_directory_path() /
               ("halvex_farm_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Frames first .. last of a sequence plate.NNNN.<extension>, with its paths in paths.json.
    void WriteSequence(int first, int last, int size, TypeDesc type, const std::string& extension) {
        for (int f = first; f <= last; ++f) {
            char name[64];
            // Four digits match the #### in the patterns given to the program.
            std::snprintf(name, sizeof name, "plate.%04d.%s", f, extension.c_str());
            WritePlate(dir_ / name, size, type, f);
        }
        WritePaths(dir_ / "paths.json", size);
    }

    // The launcher is the command that starts the program, and the environment holds NAME=value
    // entries such as PATH=/nonexistent.
    ProgramRun Run(const std::vector<std::string>& args,
                   const std::vector<std::string>& launcher = {},
                   const std::vector<std::string>& environment = {}) {
        return RunProgram(dir_, args, launcher, environment);
    }

    fs::path dir_;
};

TEST_F(FarmProgram, KeysTheFramesOfAListAndLogsEachForTheScheduler) {
    WriteSequence(1, 5, 32, TypeDesc::UINT8, "png");
    // 1-3:2 steps by two, so the list means 5, 1, 3. The order of the list is kept, and frames 2
    // and 4, though present, must give no output.
    const ProgramRun run = Run({"render", "plate.####.png", "-o", "out/k.####.png", "--paths",
                                "paths.json", "--frames", "5,1-3:2"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(NamesIn(dir_ / "out"),
              (std::set<std::string>{"k.0001.png", "k.0003.png", "k.0005.png"}));
    const std::regex expected(
        "openjd_status: keying 3 frames \\(5,1,3\\) on [0-9]+ threads?\n"
        "frame 5 done in [0-9.]+ s \\(read [0-9.]+ s, key [0-9.]+ s, write [0-9.]+ s\\): "
        "out/k\\.0005\\.png\n"
        "openjd_progress: 33\\.3\n"
        "frame 1 done in .*: out/k\\.0001\\.png\n"
        "openjd_progress: 66\\.7\n"
        "frame 3 done in .*: out/k\\.0003\\.png\n"
        "openjd_progress: 100\\.0\n"
        "openjd_status: 3 frames keyed, in [0-9.]+ s\n");
    // The whole log has to match, so one extra or missing line fails the test. A dot does not
    // match a line break here, which keeps each .* within its own line.
    EXPECT_TRUE(std::regex_match(run.err, expected)) << run.err;
}

TEST_F(FarmProgram, ARetryWithSkipExistingKeysOnlyWhatIsMissingToTheSameBytes) {
    WriteSequence(1, 4, 32, TypeDesc::UINT16, "tif");
    const std::vector<std::string> render = {
        "render",  "plate.####.tif", "-o",       "out/k.####.tif",
        "--paths", "paths.json",     "--frames", "1-4"};
    // The first full run supplies the reference bytes for the retry.
    ASSERT_EQ(Run(render).exit_code, 0);
    std::vector<std::string> first;
    for (int f = 1; f <= 4; ++f)
        first.push_back(Bytes(dir_ / ("out/k.000" + std::to_string(f) + ".tif")));
    fs::remove(dir_ / "out/k.0002.tif");
    fs::remove(dir_ / "out/k.0004.tif");
    // Equal bytes alone would not show that frame 1 was left alone, since keying it again gives
    // the same file. The time of its last write does.
    const auto untouched = fs::last_write_time(dir_ / "out/k.0001.tif");

    std::vector<std::string> retry = render;
    retry.push_back("--skip-existing");
    const ProgramRun run = Run(retry);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("frame 1 skipped, the output exists: out/k.0001.tif\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("frame 2 done in"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("frame 3 skipped"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("openjd_status: 2 frames keyed, 2 skipped"), std::string::npos)
        << run.err;
    EXPECT_EQ(fs::last_write_time(dir_ / "out/k.0001.tif"), untouched);
    for (int f = 1; f <= 4; ++f) {
        // Compared inside EXPECT_TRUE so that a failure prints the frame number and not two binary
        // files.
        EXPECT_TRUE(Bytes(dir_ / ("out/k.000" + std::to_string(f) + ".tif")) == first[f - 1])
            << "frame " << f;
    }
    // The bytes hold no time of writing, which would differ from one run to the next.
    auto in = OIIO::ImageInput::open((dir_ / "out/k.0002.tif").string());
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().find_attribute("DateTime"), nullptr);
}

TEST_F(FarmProgram, RefusesOverlappingFramesAndThreadCountsOutOfRange) {
    WriteSequence(1, 1, 32, TypeDesc::UINT8, "png");
    struct Case {
        std::vector<std::string> extra;
        const char* message;
    };
    // Each message is searched for as a part of the error output. The overlap names 5, the first
    // frame that 1-10 and 5-20 share, and -1 must be taken as the value of --threads, not as
    // another option.
    const Case cases[] = {
        {{"--frames", "1-10,5-20"},
         "--frames 1-10,5-20: frame 5 is in both \"1-10\" and \"5-20\" (the ranges overlap)"},
        {{"--frames", "9-1"}, "--frames 9-1: \"9-1\" runs backwards"},
        {{"--threads", "100000"},
         "--threads 100000: expected 1 .. 1024, or 0 for as many as this process may run on"},
        {{"--threads", "-1"}, "--threads -1: expected 1 .. 1024"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render",         "plate.####.png", "-o",
                                         "out/k.####.png", "--paths",        "paths.json"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProgramRun run = Run(args);
        EXPECT_EQ(run.exit_code, 2) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Arguments are refused before any output is begun.
    EXPECT_TRUE(NamesIn(dir_ / "out").empty());

    // More threads than CPUs is the user's to ask: no complaint from the thread library, and
    // no crash when the threads end.
    for (const char* threads : {"64", "1024"}) {
        // With --quiet a good run writes nothing to the error stream, so a single warning from a
        // library is enough to fail the check below.
        const ProgramRun run = Run({"render", "plate.0001.png", "-o", "out/k.png", "--paths",
                                    "paths.json", "--threads", threads, "--quiet"});
        EXPECT_EQ(run.exit_code, 0) << threads << ": " << run.err;
        EXPECT_EQ(run.err, "") << threads;
    }
}

TEST_F(FarmProgram, AFrameThatFailsEndsTheRunWithTheFramesBeforeItWhole) {
    // Frames are in flight together: frame N + 1 is read while N is keyed and N - 1 written.
    // Whichever stage fails, the run ends as it would frame by frame.
    WriteSequence(1, 4, 256, TypeDesc::UINT8, "png");
    // --strict turns a frame that keys nothing into a failure, which the second case depends on.
    // The four good plates pass with it.
    const std::vector<std::string> render = {
        "render",     "plate.####.png", "-o",  "out/k.####.png", "--paths",
        "paths.json", "--frames",       "1-4", "--strict"};
    ASSERT_EQ(Run(render).exit_code, 0);
    std::vector<std::string> whole;
    for (int f = 1; f <= 4; ++f)
        whole.push_back(Bytes(dir_ / ("out/k.000" + std::to_string(f) + ".png")));
    // Frame 3 is moved aside so that each case can supply its own version. Only the last case
    // copies the good one back.
    const fs::path keep = dir_ / "plate.keep";
    fs::rename(dir_ / "plate.0003.png", keep);

    struct Case {
        const char* what;
        // Called after out/ has been emptied and plate.0003.png removed, so it may create things
        // in either place.
        std::function<void()> spoil;
        int exit_code;
        std::string message;
        std::set<std::string> left;  // in out/ afterwards
    };
    // The exit code tells the kinds of failure apart: 3 for a file that cannot be read or written,
    // 1 for a frame refused by --strict. In the second case the plate is 24 pixels wide, while the
    // paths for size 256 start at 32 and 100, so both lie wholly beyond it. In the last case the
    // k.0002.png left behind is the folder the case made itself.
    const Case cases[] = {
        {"frame 3 unreadable, read while 2 is keyed",
         [&] { std::ofstream(dir_ / "plate.0003.png") << "no png at all"; },
         3,
         "plate.0003.png",
         {"k.0001.png", "k.0002.png"}},
        // Too small for the paths: it keys nothing, which --strict fails.
        {"frame 3 failing its key while 2 is written",
         [&] { WritePlate(dir_ / "plate.0003.png", 24, TypeDesc::UINT8); },
         1,
         "plate.0003.png: nothing was keyed (--strict)",
         {"k.0001.png", "k.0002.png"}},
        {"frame 2 unwritable while 3 is keyed",
         [&] {
             fs::copy_file(keep, dir_ / "plate.0003.png");
             fs::create_directory(dir_ / "out/k.0002.png");
         },
         3,
         "out/k.0002.png: is a folder",
         {"k.0001.png", "k.0002.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        // Clears the plate of the case before. The copy in the last case would fail on an existing
        // file.
        fs::remove(dir_ / "plate.0003.png");
        c.spoil();
        const ProgramRun run = Run(render);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_NE(run.err.find("halvex-key: error: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Frame 3 may have been under way when the run ended, but it must not be reported as done.
        EXPECT_EQ(run.err.find("frame 3 done"), std::string::npos) << run.err;
        EXPECT_EQ(NamesIn(dir_ / "out"), c.left);  // no partial file
        EXPECT_TRUE(Bytes(dir_ / "out/k.0001.png") == whole[0]);
        // In the last case this name is a folder, so there are no bytes to compare.
        if (fs::is_regular_file(dir_ / "out/k.0002.png")) {
            EXPECT_TRUE(Bytes(dir_ / "out/k.0002.png") == whole[1]);
        }
    }
}

TEST_F(FarmProgram, ASignalRemovesTheFrameBeingWrittenAndKeepsTheFinishedOnes) {
    // Frames big enough that the program is caught writing the second.
    WriteSequence(1, 3, 2048, TypeDesc::UINT16, "tif");
    // Frame 1 keyed alone and undisturbed is the reference. It is written outside out/, which is
    // emptied for each signal.
    ASSERT_EQ(
        Run({"render", "plate.0001.tif", "-o", "whole.tif", "--paths", "paths.json", "--quiet"})
            .exit_code,
        0);
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        StartedProgram program(dir_, {"render", "plate.####.tif", "-o", "out/k.####.tif", "--paths",
                                      "paths.json", "--frames", "1-3"});
        // Frame 1 is whole when the second file appears beside it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Frame 2 shows up under its temporary name, which NamesIn counts. The loop also ends when
        // the program exits or two minutes pass, and the check after it then reports that the
        // moment was missed. The short sleep keeps that moment from slipping by between two looks.
        while (NamesIn(dir_ / "out").size() < 2 && std::chrono::steady_clock::now() < give_up &&
               program.Running()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(NamesIn(dir_ / "out").size(), 2u) << "never caught writing frame 2";
        ASSERT_EQ(::kill(program.pid(), signal_number), 0);
        const ProgramRun run = program.Wait();
        // Follows the shell convention: 130 for SIGINT and 143 for SIGTERM.
        EXPECT_EQ(run.exit_code, 128 + signal_number) << run.err;
        EXPECT_NE(
            run.err.find(signal_number == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM"),
            std::string::npos)
            << run.err;
        // Neither the partial frame 2 nor anything of frame 3 may remain.
        EXPECT_EQ(NamesIn(dir_ / "out"), (std::set<std::string>{"k.0001.tif"}));
        EXPECT_TRUE(Bytes(dir_ / "out/k.0001.tif") == Bytes(dir_ / "whole.tif"))
            << "frame 1 is not whole";
    }
}

TEST_F(FarmProgram, KeysOnTheCpusItIsGivenAndSizesTheImagePoolsToThem) {
    // The test may itself be limited to some CPUs, so it picks from those it may use and does not
    // assume that CPU 0 is among them.
    cpu_set_t own;
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    std::string cpus;
    int given = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && given < 4; ++cpu) {
        if (!CPU_ISSET(cpu, &own)) continue;
        // Builds the list for taskset: if the first usable CPUs are 2, 3, 5 and 7, it becomes
        // "2,3,5,7" and given ends at 4.
        cpus += (given++ == 0 ? "" : ",") + std::to_string(cpu);
    }
    WriteSequence(1, 4, 1024, TypeDesc::HALF, "exr");
    // taskset replaces itself with the program it starts, so the process id stays the same and its
    // task folder in /proc lists the program's own threads.
    StartedProgram program(dir_,
                           {"render", "plate.####.exr", "-o", "out/k.####.exr", "--paths",
                            "paths.json", "--frames", "1-4"},
                           {"taskset", "-c", cpus});
    int most = 0;
    const fs::path tasks = "/proc/" + std::to_string(program.pid()) + "/task";
    while (program.Running()) {
        std::error_code error;
        int count = 0;
        // The process can end while its folder is being read. With the error code the loop then
        // stops instead of throwing.
        for (auto it = fs::directory_iterator(tasks, error);
             !error && it != fs::directory_iterator(); it.increment(error)) {
            ++count;
        }
        // This is the highest count seen at looks 2 ms apart, so a very brief peak can be missed.
        most = std::max(most, count);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const ProgramRun run = program.Wait();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(
        run.err.find("on " + std::to_string(given) + (given == 1 ? " thread\n" : " threads\n")),
        std::string::npos)
        << run.err;
    // Keying, OpenEXR's and OpenImageIO's pools of that size, and the few threads that do not
    // grow with the CPUs (the main thread, the one that takes signals, a logging library's).
    EXPECT_LE(most, 3 * given + 6) << "threads on " << given << " CPUs";
    // Shows that the sampling caught the program at work. Without it, a run seen only as it
    // started would pass the upper bound: with 4 CPUs the count must be from 5 to 18.
    EXPECT_GT(most, given);
}

TEST_F(FarmProgram, SubmitWritesAJobScriptWhoseTasksKeyTheirChunks) {
    WriteSequence(1, 5, 32, TypeDesc::UINT8, "png");
    // The space and the quotes in the folder's name test that the script quotes its paths for the
    // shell.
    fs::create_directories(dir_ / "keys 'a'");
    const std::vector<std::string> submit = {
        "submit",   "slurm", "plate.####.png", "-o", "keys 'a'/k.####.png", "--paths", "paths.json",
        "--frames", "1-5",   "--chunk",        "2"};
    // A dry run prints the script on standard output and the summary on the error stream, and
    // needs no sbatch. What follows the bare -- goes to sbatch, so --dry-run has to come before
    // it.
    std::vector<std::string> dry = submit;
    dry.push_back("--dry-run");
    dry.insert(dry.end(), {"--", "--partition=main"});
    const ProgramRun script = Run(dry);
    ASSERT_EQ(script.exit_code, 0) << script.err;
    // Five frames in chunks of 2 make 1-2, 3-4 and 5, so the array has the indices 0 to 2.
    EXPECT_NE(script.out.find("#SBATCH --array=0-2\n"), std::string::npos) << script.out;
    EXPECT_NE(script.out.find("chunks=(\n  1-2\n  3-4\n  5\n)\n"), std::string::npos) << script.out;
    EXPECT_NE(script.err.find("3 tasks of up to 2 frames (1-5)"), std::string::npos) << script.err;
    EXPECT_NE(script.err.find("sbatch --parsable --partition=main"), std::string::npos)
        << script.err;

    // Task 1 of the array, run by hand as a node runs it, keys frames 3 and 4 alone.
    std::ofstream(dir_ / "job.sh") << script.out;
    // Bash arrays count from 0, so task 1 takes the second chunk, 3-4.
    const std::string command =
        "cd '" + dir_.string() + "' && SLURM_ARRAY_TASK_ID=1 bash job.sh >task.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << testing::ReadText(dir_ / "task.log");
    EXPECT_EQ(NamesIn(dir_ / "keys 'a'"), (std::set<std::string>{"k.0003.png", "k.0004.png"}));

    // Nothing is submitted that would fail on every node, nor without sbatch.
    std::vector<std::string> bad = submit;
    bad.insert(bad.end(), {"--set", "Edge Thick=2"});
    // sbatch cannot be found on this PATH either, yet the error names the parameter, so the
    // parameters are checked first.
    ProgramRun refused = Run(bad, {}, {"PATH=/nonexistent"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("unknown parameter \"Edge Thick\""), std::string::npos)
        << refused.err;
    refused = Run(submit, {}, {"PATH=/nonexistent"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("sbatch: not found on PATH"), std::string::npos) << refused.err;
    // Drops the last two arguments, --chunk and 2, so they must stay at the end of the submit
    // list.
    std::vector<std::string> no_chunk(submit.begin(), submit.end() - 2);
    no_chunk.insert(no_chunk.end(), {"--chunk", "0", "--dry-run"});
    refused = Run(no_chunk);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("--chunk 0: expected 1 or more"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace halvex::cli
