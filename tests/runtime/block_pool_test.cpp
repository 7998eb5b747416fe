// The pool of freed blocks: what it keeps, what it gives back for which request, and what it lets
// go so that it never holds memory beside a render's fresh blocks or beyond its limits.
#include "block_pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace halvex::runtime::detail {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::unique_ptr<MemoryBlock> Block(std::size_t bytes, bool guarded = false) {
    std::unique_ptr<MemoryBlock> block = MemoryBlock::Allocate(bytes, guarded);
    EXPECT_NE(block, nullptr);
    return block;
}

// Keeps a block and says where its bytes are, to recognise it when it comes back.
const uint8_t* KeepBlock(BlockPool& pool, std::size_t bytes, bool guarded = false) {
    std::unique_ptr<MemoryBlock> block = Block(bytes, guarded);
    const uint8_t* data = block->data();
    pool.Keep(std::move(block));
    return data;
}

TEST(BlockPool, GivesAKeptBlockBackForItsOwnSizeAndKindOnly) {
    BlockPool pool(64 * kMiB);
    const uint8_t* plain = KeepBlock(pool, 2 * kMiB);
    const uint8_t* guarded = KeepBlock(pool, 2 * kMiB, true);
    const uint8_t* larger = KeepBlock(pool, 3 * kMiB);
    EXPECT_EQ(pool.kept_blocks(), 3u);

    std::unique_ptr<MemoryBlock> taken = pool.Take(2 * kMiB, true);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->data(), guarded);
    taken = pool.Take(2 * kMiB, false);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->data(), plain);
    EXPECT_EQ(pool.kept_blocks(), 1u);
    EXPECT_EQ(pool.kept_bytes(), static_cast<int64_t>(3 * kMiB));
    taken = pool.Take(3 * kMiB, false);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->data(), larger);
    EXPECT_EQ(pool.kept_bytes(), 0);
}

// A render that asks for a size the pool does not hold would otherwise hold all it keeps beside
// its fresh memory.
TEST(BlockPool, ARequestForASizeItDoesNotHoldLetsEveryKeptBlockGo) {
    BlockPool pool(64 * kMiB);
    KeepBlock(pool, 2 * kMiB);
    KeepBlock(pool, 3 * kMiB);
    EXPECT_EQ(pool.Take(4 * kMiB, false), nullptr);
    EXPECT_EQ(pool.kept_blocks(), 0u);
    EXPECT_EQ(pool.kept_bytes(), 0);

    // Small requests are no such request: the heap serves them without the pool.
    KeepBlock(pool, 2 * kMiB);
    EXPECT_EQ(pool.Take(4096, false), nullptr);
    EXPECT_EQ(pool.kept_blocks(), 1u);
}

TEST(BlockPool, KeepsWithinItsLimitsLettingTheOldestGoFirst) {
    struct Case {
        const char* name;
        int64_t limit_bytes;
        std::size_t block_bytes;
        int32_t blocks_kept_in_turn;
        std::size_t expected_blocks;
    };
    const Case cases[] = {
        {"under 1 MiB: never kept", 64 * kMiB, kMiB - 1, 2, 0},
        {"limit 0: nothing kept", 0, kMiB, 2, 0},
        {"a block over the limit", 64 * kMiB, 65 * kMiB, 1, 0},
        {"the byte limit", 5 * kMiB, 2 * kMiB, 4, 2},
        {"the block limit", 1024 * kMiB, kMiB, 10, BlockPool::kMostKeptBlocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockPool pool(c.limit_bytes);
        std::vector<const uint8_t*> kept;
        for (int32_t i = 0; i < c.blocks_kept_in_turn; ++i) {
            // Each block stays allocated until the pool lets it go, so no two share an address.
            kept.push_back(KeepBlock(pool, c.block_bytes));
        }
        EXPECT_EQ(pool.kept_blocks(), c.expected_blocks);
        EXPECT_EQ(pool.kept_bytes(), static_cast<int64_t>(c.expected_blocks * c.block_bytes));
        // The newest come back, newest first.
        for (std::size_t i = 0; i < c.expected_blocks; ++i) {
            std::unique_ptr<MemoryBlock> taken = pool.Take(c.block_bytes, false);
            ASSERT_NE(taken, nullptr);
            EXPECT_EQ(taken->data(), kept[kept.size() - 1 - i]);
        }
    }
}

}  // namespace
}  // namespace halvex::runtime::detail
