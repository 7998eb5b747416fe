// What the separable passes share: which way a pass runs, a pixel's position along it, and
// stepping through a world by bytes so that rows are always walked by their real row size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace halvex {

enum class PassDirection { kHorizontal, kVertical };

// The pointer moved on by a number of bytes, keeping its type and constness.
template <class T>
inline T* StepBytes(T* pointer, std::ptrdiff_t bytes) {
    using Byte = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(pointer) + bytes);
}

// The pixel's position along the pass: its column for a horizontal pass, its row for a
// vertical one.
template <PassDirection D>
inline int32_t PositionAlong(int32_t x, int32_t y) {
    return D == PassDirection::kHorizontal ? x : y;
}

// Bytes from one pixel of the pass's line to the next: one pixel along a row, one row size
// down a column.
template <PassDirection D, class P>
inline std::ptrdiff_t StepAlong(std::ptrdiff_t row_size) {
    return D == PassDirection::kHorizontal ? static_cast<std::ptrdiff_t>(sizeof(P)) : row_size;
}

}  // namespace halvex
