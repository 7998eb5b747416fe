// Which way a separable pass runs.
#pragma once

namespace halvex {

enum class PassDirection { kHorizontal, kVertical };

}  // namespace halvex
