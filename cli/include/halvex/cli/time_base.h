// The clock halvex-key runs the effect on: frame f is host time f at 24 units a second, so a
// frame number read from a file or a file name maps to one exact time in seconds.
#pragma once

#include <cstdint>

#include "halvex/runtime/call_records.h"

namespace halvex::cli {

inline constexpr uint32_t kTimeScale = 24;

// The seconds at which our host looks up masks for that frame (current_time / time_scale).
inline double SecondsOfFrame(double frame) { return frame / static_cast<double>(kTimeScale); }

inline runtime::CallSettings SettingsForFrame(int32_t frame) {
    runtime::CallSettings settings;
    settings.current_time = frame;
    settings.time_step = 1;
    settings.time_scale = kTimeScale;
    return settings;
}

}  // namespace halvex::cli
