// The guard bytes around a world's pixels, written when it is made and checked when it is freed:
// a write outside a world that stays inside its memory leaves no other trace.
//
// Row padding keeps the zero the host always handed out (callers read it and may check that it
// stays so); the slack before the first pixel, which no one may read, holds kSlackCanary so that
// a stray zero shows there too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "world_shape.h"

namespace halvex::runtime::detail {

inline constexpr uint8_t kSlackCanary = 0xA5;

void FillSlack(uint8_t* slack, std::size_t slack_bytes);

// Empty when every guard byte is as it was made; otherwise names the world, the first changed
// byte (its row and byte offset, or its offset from the first pixel) and how many changed.
// rows is the world's data, shape.bytes() long; the slack ends where it starts.
std::optional<std::string> FindChangedGuardBytes(const WorldShape& shape, const uint8_t* slack,
                                                 std::size_t slack_bytes, const uint8_t* rows);

}  // namespace halvex::runtime::detail
