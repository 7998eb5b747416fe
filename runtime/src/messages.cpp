#include "messages.h"

#include <cstdio>
#include <cstring>

#include "call_context.h"
#include "callback_boundary.h"

namespace halvex::runtime::detail {

HostError FormatMessage(char* buffer, uint64_t buffer_size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const HostError result = Guarded(CurrentState(), Operation::kFormatMessage, [&](HostState&) {
        if (buffer == nullptr || buffer_size == 0 || format == nullptr) {
            return kRefused;
        }
        // The format comes from the effect's own string table: the host formats what the
        // effect asked for, within the buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        const int written = std::vsnprintf(buffer, buffer_size, format, arguments);
#pragma GCC diagnostic pop
        if (written < 0) {
            buffer[0] = '\0';
            return kRefused;
        }
        return kOk;
    });
    va_end(arguments);
    return result;
}

HostError CopyMessage(char* buffer, uint64_t buffer_size, const char* text) {
    return Guarded(CurrentState(), Operation::kCopyMessage, [&](HostState&) {
        if (buffer == nullptr || buffer_size == 0 || text == nullptr) {
            return kRefused;
        }
        const std::size_t length = strnlen(text, buffer_size - 1);
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
        return kOk;
    });
}

}  // namespace halvex::runtime::detail
