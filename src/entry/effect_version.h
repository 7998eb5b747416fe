// The effect's version, as the host reads it from the version word and as the about text
// shows it.
#pragma once

#include <cstdint>

namespace halvex {

inline constexpr int32_t kVersionMajor = 1;
inline constexpr int32_t kVersionMinor = 3;
inline constexpr uint32_t kVersionStage = 3;  // a release, not a development build

// Major in bits 19-21, minor in bits 15-18, stage in bits 9-10; bug-fix and build number 0.
inline constexpr uint32_t kVersionWord = static_cast<uint32_t>(kVersionMajor) << 19 |
                                         static_cast<uint32_t>(kVersionMinor) << 15 |
                                         kVersionStage << 9;
static_assert(kVersionWord == 0x98600);

}  // namespace halvex
