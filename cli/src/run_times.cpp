/*
 * Turns measured durations into one-line reports and works out how long the process has been
 * running. A load time noted through an atomic can be stored and read from different threads.
 * Negative durations mean "did not happen" throughout, and the two describing functions choose
 * their wording by that sign.
 */
#include "halvex/cli/run_times.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace halvex::cli {
namespace {

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// Stays at -1.0 until a load is noted, so a reader can tell "not loaded" from a load that took 0
// seconds.
std::atomic<double> image_library_load{-1.0};

}  // namespace

void NoteImageLibraryLoaded(double seconds) { image_library_load.store(seconds); }

double ImageLibraryLoadSeconds() { return image_library_load.load(); }

std::string DescribeStartUp(const RunTimes& times) {
    if (times.image_library < 0.0) {
        return "start-up " + Seconds(times.start_up) + " (the effect module " +
               Seconds(times.module) + "; the image library not loaded)";
    }
    return "start-up " + Seconds(times.start_up) + " (the image library " +
           Seconds(times.image_library) + ", the effect module " + Seconds(times.module) + ")";
}

std::string DescribeFrames(const RunTimes& times) {
    std::string text = std::to_string(times.frames) + (times.frames == 1 ? " frame" : " frames") +
                       " in " + Seconds(times.frames_took) + ": reading " +
                       Seconds(times.summed.read) + ", keying " + Seconds(times.summed.key) +
                       ", writing " + Seconds(times.summed.write);
    // The three sums can exceed the elapsed time: two overlapping frames that each key for 3 s add
    // 6 s to the sum but perhaps 4 s to the run.
    if (times.frames > 1) {
        text += " (summed over the frames, which are read and written while others are keyed)";
    }
    if (times.image_library_in_frames >= 0.0) {
        text += "; the image library loaded in " + Seconds(times.image_library_in_frames) +
                " on the way";
    }
    return text;
}

double ProcessAgeSeconds() {
    // The start, in clock ticks since boot: the 22nd field, counted after the name in brackets,
    // which may hold blanks.
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searches from the end because the name may itself hold a closing bracket.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return 0.0;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    // The first field after the bracket is number 3, so this drops 19 fields and leaves number 22
    // next.
    for (int i = 3; i <= 21 && fields >> field; ++i) {
    }
    unsigned long long start_ticks = 0;
    if (!(fields >> start_ticks)) return 0.0;
    timespec now{};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0.0;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    // At 100 ticks a second, a start of 5000 ticks is 50 s after boot; with the clock at 50.25 s
    // the age is 0.25 s.
    const double age = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9 -
                       static_cast<double>(start_ticks) / ticks;
    return age > 0.0 ? age : 0.0;
}

}  // namespace halvex::cli
