#include "zeroed_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "guard_pages.h"
#include "host_state.h"
#include "row_split.h"

namespace halvex::runtime::detail {

namespace {

// Large enough that handing a piece to another thread costs far less than clearing it, small
// enough that a frame's world gives every thread a few pieces.
constexpr std::size_t kClearPieceBytes = std::size_t{256} << 10;

void Clear(HostState& state, uint8_t* data, std::size_t bytes) {
    // Larger pieces only where a block would have more pieces than a row index can count.
    const std::size_t piece_bytes =
        std::max(kClearPieceBytes, bytes / std::numeric_limits<int32_t>::max() + 1);
    const std::size_t pieces = (bytes + piece_bytes - 1) / piece_bytes;
    auto clear_piece = [&](int32_t piece) -> HostError {
        const std::size_t begin = static_cast<std::size_t>(piece) * piece_bytes;
        std::memset(data + begin, 0, std::min(piece_bytes, bytes - begin));
        return kHostErrorNone;
    };
    // Each piece is a row of piece_bytes "pixels": clearing a byte costs about what the lightest
    // pass over a pixel does.
    ForEachRow(state, 0, static_cast<int32_t>(pieces), static_cast<int64_t>(piece_bytes),
               OnCancel::kFinish, RowTask(clear_piece));
}

}  // namespace

std::unique_ptr<MemoryBlock> TakeZeroedMemory(HostState& state, std::size_t bytes, bool guarded) {
    std::unique_ptr<MemoryBlock> block = state.kept_memory.Take(bytes, guarded);
    if (block != nullptr && guarded && !block->guard_pages()->SetAccessible(true)) block = nullptr;
    if (block == nullptr) block = MemoryBlock::Allocate(bytes, guarded);
    if (block == nullptr) return nullptr;
    Clear(state, block->data(), bytes);
    return block;
}

void GiveBackMemory(HostState& state, std::unique_ptr<MemoryBlock> block) {
    if (GuardPages* pages = block->guard_pages();
        pages != nullptr && !pages->SetAccessible(false)) {
        return;  // freed rather than kept open to stray writes
    }
    state.kept_memory.Keep(std::move(block));
}

}  // namespace halvex::runtime::detail
