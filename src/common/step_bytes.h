// Stepping through a world by bytes, so that rows are always walked by their real row size.
#pragma once

#include <cstddef>
#include <type_traits>

namespace halvex {

// The pointer moved on by a number of bytes, keeping its type and constness.
template <class T>
inline T* StepBytes(T* pointer, std::ptrdiff_t bytes) {
    using Byte = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(pointer) + bytes);
}

}  // namespace halvex
