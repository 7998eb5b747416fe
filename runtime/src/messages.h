// The message formatter and copier: bounded by the buffer, always terminated.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "host/types.h"

namespace halvex::runtime::detail {

// printf-style; a text longer than the buffer is cut at buffer_size - 1 bytes.
HostError FormatMessage(char* buffer, uint64_t buffer_size, const char* format, ...);
// Copies text literally (no conversions), cut at buffer_size - 1 bytes.
HostError CopyMessage(char* buffer, uint64_t buffer_size, const char* text);

}  // namespace halvex::runtime::detail
