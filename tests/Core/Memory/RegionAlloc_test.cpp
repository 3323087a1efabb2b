// Region allocator: pools cut from "RgnMem", chunk headers the heap understands,
// copying reallocation and release of everything at once.
#include "Core/Memory/DlHeap.h"
#include "Core/Memory/RegionAlloc.h"
#include "Core/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Chunks can start at odd addresses, so the 8-byte header before the block is copied out with
// memcpy instead of being read through a u64 pointer. For a 40-byte request the tests expect 48,
// data plus header, in both halves, with the two lowest bits set.
u64 header_of(const void *block) {
    u64 w;
    memcpy(&w, static_cast<const u8 *>(block) - 8, sizeof(w));
    return w;
}

// The tests compare "RgnMem" counters with snapshots taken before the region exists, so what the
// process allocated there earlier does not matter.
class RegionAllocTest : public testing::Test {
protected:
    void SetUp() override {
        rgn = mem_rgn();
        rgn_current = rgn->current;
        rgn_allocs = rgn->alloc_calls;
        rgn_frees = rgn->free_calls;
        rgn_shrinks = rgn->shrink_calls;
        region = RegionAlloc::create(128, 128);
        ASSERT_NE(region, nullptr);
    }
    void TearDown() override {
        // The region must go first: its pools are still counted in `current` until then. After a
        // failed SetUp the pointer can be null, which delete accepts.
        delete region;
        // Every pool went back to "RgnMem".
        EXPECT_EQ(rgn->current, rgn_current);
        EXPECT_EQ(rgn->alloc_calls - rgn_allocs, rgn->free_calls - rgn_frees);
    }

    Allocator *rgn = nullptr;
    u32 rgn_current = 0, rgn_allocs = 0, rgn_frees = 0, rgn_shrinks = 0;
    RegionAlloc *region = nullptr;
};

} // namespace

// Each 40-byte block costs 48 bytes with its header. Two of them leave 136 - 96 = 40 bytes, enough
// for 32 bytes of data, so the third needs a new pool.
TEST_F(RegionAllocTest, ThirdRequestOfFortyBytesStartsASecondPool) {
    u32 usable = 0;
    u8 *a = static_cast<u8 *>(region->alloc(40, &usable));
    EXPECT_EQ(usable, 40u);
    u8 *b = static_cast<u8 *>(region->alloc(40));
    RegionAlloc::Pool *first = region->first_pool();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(region->current_pool(), first);
    EXPECT_EQ(b, a + 48);
    EXPECT_EQ(a, first->block + 8);
    EXPECT_EQ(first->total_size, 136u);
    EXPECT_EQ(first->_free_size, 40u);
    EXPECT_EQ(first->room(), 32u);
    EXPECT_EQ(header_of(a), (u64(48) << 32) | 48u | 3u);
    EXPECT_EQ(rgn->alloc_calls, rgn_allocs + 1);
    // Taken before the third request shrinks this pool, as the upper bound for the check further
    // down.
    u32 first_block = rgn->size_of(first->block);

    u8 *c = static_cast<u8 *>(region->alloc(40));
    RegionAlloc::Pool *second = region->current_pool();
    ASSERT_NE(second, first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(c, second->block + 8);
    EXPECT_EQ(second->total_size, 136u);
    EXPECT_EQ(second->_free_size, 88u);
    // The pool left behind keeps only what it handed out.
    EXPECT_EQ(rgn->shrink_calls, rgn_shrinks + 1);
    EXPECT_EQ(first->total_size, 96u);
    EXPECT_EQ(first->_free_size, 0u);
    // A range and not an equality, because the underlying heap may keep more than the 96 bytes
    // asked for.
    EXPECT_GE(rgn->size_of(first->block), 96u);
    EXPECT_LE(rgn->size_of(first->block), first_block);
    EXPECT_EQ(rgn->current, rgn_current + rgn->size_of(first->block) + rgn->size_of(second->block));

    // Filling the blocks after the shrink shows that the first pool kept both of its blocks where
    // they were and that they do not overlap.
    memset(a, 'a', 40);
    memset(b, 'b', 40);
    memset(c, 'c', 40);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(a), 40), std::string(40, 'a'));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b), 40), std::string(40, 'b'));
    EXPECT_EQ(region->size_of(b), 40u);
}

TEST_F(RegionAllocTest, ARequestLargerThanThePoolSizeGetsAPoolOfItsOwnSize) {
    region->alloc(300);
    RegionAlloc::Pool *first = region->first_pool();
    EXPECT_EQ(first->total_size, 308u);
    EXPECT_EQ(first->_free_size, 0u);
    // Nothing left over: the next pool is made without shrinking this one.
    region->alloc(10);
    EXPECT_EQ(rgn->shrink_calls, rgn_shrinks);
    EXPECT_EQ(region->current_pool()->total_size, 136u);
    // The current pool of 136 bytes has handed out 18, so 500 + 8 does not fit. Its unused 118
    // bytes are what the single shrink gives back.
    region->alloc(500);
    EXPECT_EQ(region->current_pool()->total_size, 508u);
    EXPECT_EQ(rgn->shrink_calls, rgn_shrinks + 1);
}

TEST_F(RegionAllocTest, SizeOfReallocExpandAndResizeAnswerTheDataSize) {
    char *block = static_cast<char *>(region->alloc(13));
    memcpy(block, "0123456789abc", 13);
    EXPECT_EQ(region->size_of(block), 13u);
    EXPECT_EQ(dl_usable_size(block), 13u);
    EXPECT_EQ(region->size_of(nullptr), 0u);

    u32 usable = 0;
    // A smaller size keeps the block and its recorded size: usable answers 13, not the 10 asked
    // for.
    EXPECT_EQ(region->realloc(block, 10, &usable), block);
    EXPECT_EQ(usable, 13u);
    EXPECT_EQ(region->shrink(block, 5, &usable), block);
    // Growth copies into a new chunk. The old block stays readable because the region does not
    // take single blocks back.
    char *moved = static_cast<char *>(region->realloc(block, 20, &usable));
    ASSERT_NE(moved, block);
    EXPECT_EQ(usable, 20u);
    EXPECT_EQ(std::string(moved, 13), "0123456789abc");
    EXPECT_EQ(std::string(block, 13), "0123456789abc");
    EXPECT_NE(region->realloc(nullptr, 7, &usable), nullptr);
    EXPECT_EQ(usable, 7u);

    // Expanding works only within the 13 bytes the block already has, and usable reports those 13
    // on refusal too.
    struct Case {
        u32 size;
        bool same;
    };
    const Case expands[] = {{12, true}, {13, true}, {14, false}};
    for (const Case &c : expands) {
        usable = 0;
        EXPECT_EQ(region->expand(block, c.size, &usable), c.same ? block : nullptr) << c.size;
        EXPECT_EQ(usable, 13u);
    }
    EXPECT_EQ(region->resize(block, 13, &usable), block);
    EXPECT_EQ(usable, 13u);
    EXPECT_EQ(region->resize(block, 14, &usable), nullptr);
    EXPECT_EQ(region->resize(block, 3, &usable), block);

    // Freeing one block does nothing; the allocator counts nothing.
    region->free(block);
    EXPECT_EQ(std::string(block, 13), "0123456789abc");
    EXPECT_STREQ(region->name(), "");
    EXPECT_EQ(region->alloc_calls + region->free_calls + region->realloc_calls + region->current, 0u);
    EXPECT_EQ(region->query(), 0u);
    for (u32 i = 0; i < mem_allocator_count(); ++i)
        EXPECT_NE(mem_allocator(i), region);
}

TEST_F(RegionAllocTest, BlocksFollowEachOtherWithoutAlignment) {
    u8 *odd = static_cast<u8 *>(region->alloc(13));
    u8 *next = static_cast<u8 *>(region->alloc(8));
    // 13 data bytes plus the next header put the second block 21 bytes further on. Code that needs
    // aligned memory can't take it from here without padding sizes itself.
    EXPECT_EQ(next, odd + 13 + 8);
    EXPECT_NE(reinterpret_cast<uintptr_t>(next) % 8, 0u);
    EXPECT_EQ(header_of(next), (u64(16) << 32) | 16u | 3u);
    EXPECT_EQ(region->size_of(next), 8u);
    memcpy(next, "12345678", 8);
    EXPECT_EQ(region->size_of(odd), 13u);
}

TEST_F(RegionAllocTest, ReleaseAllGivesEveryPoolBackAndStartsAfresh) {
    // A 136-byte pool holds two chunks of 58 bytes, so ten requests spread over five pools and the
    // release has a whole chain to walk.
    for (int i = 0; i < 10; ++i)
        region->alloc(50);
    EXPECT_GT(rgn->current, rgn_current);
    region->release_all();
    EXPECT_EQ(region->first_pool(), nullptr);
    EXPECT_EQ(region->current_pool(), nullptr);
    EXPECT_EQ(rgn->current, rgn_current);
    void *fresh = region->alloc(20);
    ASSERT_NE(region->first_pool(), nullptr);
    EXPECT_EQ(region->first_pool(), region->current_pool());
    EXPECT_EQ(fresh, region->first_pool()->block + 8);
}

TEST(RegionAlloc, NextPoolSizeDefaultsToTheFirst) {
    RegionAlloc *same = RegionAlloc::create(512);
    EXPECT_EQ(same->next_pool_size(), 512u);
    delete same;
    RegionAlloc *defines = RegionAlloc::create(512, 256);
    // The first pool holds 512 + 8 bytes. 500 + 8 leaves 12, too few for the next request, so the
    // second pool is made with the other size, 256 + 8.
    defines->alloc(500);
    EXPECT_EQ(defines->first_pool()->total_size, 520u);
    defines->alloc(100);
    EXPECT_EQ(defines->current_pool()->total_size, 264u);
    delete defines;
}

TEST(RegionAlloc, PoolRefusesAChunkLargerThanItsFreeSpace) {
    RegionAlloc::Pool *pool = RegionAlloc::Pool::create(32);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->total_size, 40u);
    pool->alloc(32);
    EXPECT_EQ(pool->_free_size, 0u);
    // Kept to show that a refused request moves neither the cursor nor the free size.
    u8 *cursor = pool->cursor;
    expect_assertion([&] { pool->alloc(1); }, "mem_RegionAlloc", 318, "sz + ChunkHeaderSize <= _free_size",
                     "RegionAlloc::Pool::alloc");
    EXPECT_EQ(pool->cursor, cursor);
    EXPECT_EQ(pool->_free_size, 0u);
    // Sizes near the top of the range cannot wrap past the check.
    expect_assertion([&] { pool->alloc(0xFFFFFFFFu); }, "mem_RegionAlloc", 318, "sz + ChunkHeaderSize <= _free_size");
    delete pool;
}

TEST(RegionAlloc, ARequestNoPoolCanHoldIsRefusedWithALogLine) {
    CaptureLogOutput::install();
    RegionAlloc *region = RegionAlloc::create(128);
    // Adding the 8-byte header to this size in 32 bits would wrap to 7, which a 128-byte pool
    // could hold. The request has to fail before any pool is made.
    EXPECT_EQ(region->alloc(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(region->first_pool(), nullptr);
    EXPECT_TRUE(CaptureLogOutput::contains("larger than any pool"));
    delete region;
    Log::close();
}
