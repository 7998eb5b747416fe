#include "zeroed_memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A frame's working memory is far larger than the caches, so clearing it through them first
// reads in every line it is about to overwrite, and the lines are gone again before the effect
// gets to them. Stores that bypass the caches clear the 232 MB of a 4K 16-bit render in a third
// of the time on one thread (5.3 ms against 17.5). Smaller blocks are cleared through the caches,
// where the effect may still find them.
constexpr std::size_t kSmallestBlockClearedPastTheCaches = std::size_t{8} << 20;

void ZeroPastTheCaches(uint8_t* data, std::size_t bytes) {
#if defined(__SSE2__)
    constexpr std::size_t kLine = 64;
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    const std::size_t head = std::min(bytes, (kLine - address % kLine) % kLine);
    std::memset(data, 0, head);
    uint8_t* line = data + head;
    uint8_t* const lines_end = line + (bytes - head) / kLine * kLine;
    const __m128i zero = _mm_setzero_si128();
    for (; line < lines_end; line += kLine) {
        for (std::size_t quarter = 0; quarter < kLine; quarter += 16) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(line + quarter), zero);
        }
    }
    std::memset(lines_end, 0, static_cast<std::size_t>(data + bytes - lines_end));
    // The stores are ordered before whatever the thread does next, so the block is whole by the
    // time the row splitter hands it back.
    _mm_sfence();
#else
    std::memset(data, 0, bytes);
#endif
}

void Clear(HostState& state, uint8_t* data, std::size_t bytes) {
    // Larger pieces only where a block would have more pieces than a row index can count.
    const std::size_t piece_bytes =
        std::max(kClearPieceBytes, bytes / std::numeric_limits<int32_t>::max() + 1);
    const std::size_t pieces = (bytes + piece_bytes - 1) / piece_bytes;
    const bool past_the_caches = bytes >= kSmallestBlockClearedPastTheCaches;
    auto clear_piece = [&](int32_t piece) -> HostError {
        const std::size_t begin = static_cast<std::size_t>(piece) * piece_bytes;
        const std::size_t length = std::min(piece_bytes, bytes - begin);
        if (past_the_caches) {
            ZeroPastTheCaches(data + begin, length);
        } else {
            std::memset(data + begin, 0, length);
        }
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
