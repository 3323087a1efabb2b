// The heap itself: usable sizes, reuse and coalescing, region blocks, growth through
// MORECORE, its consistency checks and running out of the reservation.
#include "Core/Memory/DlHeap.h"
#include "Core/Text/Hash.h"
#include "Core/Debug/Log.h"
#include "Core/Debug/LogOutput.h"
#include "Core/Memory/Memory.h"
#include "Win32/DebugOut.h"
#include "Win32/MsgBox.h"
#include "Win32/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

#if VANTAS_SYSTEM_HEAP
const bool NamedOnOurHeap = false;
#else
const bool NamedOnOurHeap = true;
#endif

// Debugger lines into a fixed buffer: the sink runs inside the heap and must not
// allocate.
class DebugCapture {
public:
    DebugCapture() {
        _used = 0;
        _text[0] = 0;
        platform_set_debug_sink(&sink, nullptr);
    }
    ~DebugCapture() { platform_set_debug_sink(nullptr, nullptr); }
    std::string text() const { return _text; }
    const char *c_str() const { return _text; }

private:
    static void sink(const char *text, void *) {
        size_t n = strlen(text);
        if (_used + n >= sizeof(_text))
            return;
        memcpy(_text + _used, text, n + 1);
        _used += n;
    }
    static char _text[16384];
    static size_t _used;
};
char DebugCapture::_text[16384];
size_t DebugCapture::_used;

// Log lines straight to stderr without allocating, for the death tests' output.
class StderrRawOutput : public LogOutput {
public:
    static LogOutput *create() { return new StderrRawOutput; }
    static u32 id() { return hash_string("StderrRawOutput"); }
    bool open() override { return true; }
    bool close() override { return true; }
    void raw(const char *text) override { fputs(text, stderr); }
    void info(const char *, const char *) override {}
    void warning(const char *, const char *) override {}
    void error(const char *, const char *) override {}
    void fatal(const char *, const char *) override {}
};

int box_to_stderr(const char *text, const char *caption, UINT type, void *) {
    fprintf(stderr, "<box caption=%s type=%u>%s</box>", caption, type, text);
    return IDOK;
}

// Run first inside a death test's child.
void report_to_stderr() {
    Log::close();
    Log::register_output_type(StderrRawOutput::id(), &StderrRawOutput::create);
    Log::add_output(StderrRawOutput::id());
    Log::enable_output(StderrRawOutput::id(), true);
    platform_set_message_box_hook(&box_to_stderr, nullptr);
}

u64 read_word(const void *at) {
    u64 w;
    memcpy(&w, at, sizeof(w));
    return w;
}
void write_word(void *at, u64 w) { memcpy(at, &w, sizeof(w)); }

struct Rng {
    u64 state;
    explicit Rng(u64 seed) : state(seed) {}
    u64 next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    u32 below(u32 n) { return u32(next() % n); }
};

void fill(void *block, size_t size, u8 seed) {
    u8 *p = static_cast<u8 *>(block);
    for (size_t i = 0; i < size; ++i)
        p[i] = u8(seed + i * 7);
}
bool holds(const void *block, size_t size, u8 seed) {
    const u8 *p = static_cast<const u8 *>(block);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != u8(seed + i * 7))
            return false;
    return true;
}

// Blocks of `size` taken until one of them needs new memory. What the tests before
// left free is used up first, so the heap grows by about one block however much it
// holds already (it never gives memory back, and a test whose demand follows the
// heap's size would take the whole reservation after a few others). The heap's
// figures are read once the list has its room: what the process left in the heap
// decides whether that room takes new memory, so nothing but the blocks may come
// between them and the growth, nor stay behind the blocks (what the heap wrote goes
// into room of the result's own).
struct Growth {
    DlHeapStats before;         // right before the first block
    std::vector<void *> blocks; // in the order taken, the last one in the new memory
    char said[128];             // what the heap wrote meanwhile
};
Growth take_until_the_heap_grows(size_t size) {
    Growth g;
    g.blocks.reserve(DlReserveSize / size + 1);
    DebugCapture capture;
    g.before = dl_heap_stats();
    while (dl_heap_stats().committed == g.before.committed)
        g.blocks.push_back(dl_malloc(size));
    snprintf(g.said, sizeof(g.said), "%s", capture.c_str());
    return g;
}

// What the heap writes when it grows from `before` to `after` committed bytes at once.
std::string growth_line(size_t before, size_t after) {
    char line[128];
    snprintf(line, sizeof(line), "MORECORE: committed %i (total %i)\n", int(after - before), int(after));
    return line;
}

} // namespace

TEST(DlHeap, UsableSizeCoversTheRequestInWholeChunks) {
    const size_t sizes[] = {0, 1, 8, 23, 24, 25, 64, 65, 100, 496, 512, 1000, 4096, 70000, 300000};
    std::vector<void *> blocks;
    for (size_t size : sizes) {
        void *p = dl_malloc(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        size_t usable = dl_usable_size(p);
        EXPECT_GE(usable, size);
        // A chunk is the request plus its head word in whole 16 bytes, at least 32; a
        // free chunk too small to split off may come along with it.
        size_t needed = (size + 8 + 15) & ~size_t(15);
        if (needed < 32)
            needed = 32;
        EXPECT_EQ((usable + 8) % 16, 0u) << size;
        EXPECT_GE(usable + 8, needed) << size;
        EXPECT_LT(usable + 8, needed + 32) << size;
        fill(p, usable, u8(size));
        blocks.push_back(p);
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_TRUE(holds(blocks[i], dl_usable_size(blocks[i]), u8(sizes[i]))) << sizes[i];
    for (void *p : blocks)
        dl_free(p);
    EXPECT_EQ(dl_usable_size(nullptr), 0u);
    dl_check_heap();
}

// The calls that answer usable sizes answer what dl_usable_size says, before and after.
TEST(DlHeap, SizedCallsAnswerTheUsableSizes) {
    for (size_t size : {size_t(0), size_t(24), size_t(100), size_t(600), size_t(5000)}) {
        SCOPED_TRACE(size);
        size_t usable = 99;
        void *p = dl_malloc_sized(size, &usable);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(usable, dl_usable_size(p));
        size_t before = dl_usable_size(p), old_usable = 0;
        void *q = dl_realloc_sized(p, size * 3 + 40, &old_usable, &usable);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(old_usable, before);
        EXPECT_EQ(usable, dl_usable_size(q));
        before = usable;
        EXPECT_EQ(dl_free_sized(q), before);
    }
    size_t old_usable = 99, usable = 99;
    void *fresh = dl_realloc_sized(nullptr, 40, &old_usable, &usable);
    EXPECT_EQ(old_usable, 0u);
    EXPECT_EQ(usable, dl_usable_size(fresh));
    EXPECT_EQ(dl_free_sized(fresh), usable);
    EXPECT_EQ(dl_free_sized(nullptr), 0u);
    dl_check_heap();
}

TEST(DlHeap, FreedBlocksAnswerNoUsableSizeAndAreReused) {
    // Three neighbours in a row, too large for the front cache: once the bins hold
    // nothing that fits, they come off the top.
    const size_t size = DlCacheMaxRequest + 1000;
    auto follows = [](char *next, char *p) { return next == p + dl_usable_size(p) + 8; };
    std::vector<void *> spare;
    char *a = static_cast<char *>(dl_malloc(size));
    char *b = static_cast<char *>(dl_malloc(size));
    char *guard = static_cast<char *>(dl_malloc(size));
    while (!(follows(b, a) && follows(guard, b)) && spare.size() < 10000) {
        spare.push_back(a);
        a = b;
        b = guard;
        guard = static_cast<char *>(dl_malloc(size));
    }
    ASSERT_TRUE(follows(b, a) && follows(guard, b));
    size_t chunk_a = dl_usable_size(a) + 8, chunk_b = dl_usable_size(b) + 8;
    dl_free(a);
    EXPECT_EQ(dl_usable_size(a), 0u);
    // Freeing the neighbour merges both into one free chunk headed at a.
    dl_free(b);
    EXPECT_EQ(read_word(a - 8) & ~u64(7), chunk_a + chunk_b);
    EXPECT_EQ(dl_usable_size(a), 0u);
    // Small blocks come back from their fast bin first.
    void *small = dl_malloc(24);
    size_t small_usable = dl_usable_size(small); // may be a whole larger chunk
    dl_free(small);
    EXPECT_EQ(dl_malloc(small_usable), small);
    dl_free(small);
    dl_free(guard);
    for (void *p : spare)
        dl_free(p);
    dl_check_heap();
}

// Every size the front cache keeps: freed blocks answer no usable size, and the next
// requests of their size take them back, newest first, without the heap growing.
TEST(DlHeap, FreedBlocksOfEveryCachedSizeComeBackNewestFirst) {
    std::vector<size_t> sizes = {0, 1, 24};
    for (size_t size = 40; size < DlCacheMaxRequest; size += 16)
        sizes.push_back(size);
    sizes.push_back(DlCacheMaxRequest);
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        // A request may get a chunk a little larger than its own (the rest too small
        // to split off), which is cached with that size: such blocks are set aside.
        size_t whole = (size + 8 + 15) & ~size_t(15);
        size_t exact = (whole < 32 ? 32 : whole) - 8;
        // Nothing else may allocate in between: operator new shares the heap.
        void *blocks[DlCacheDepth], *aside[64];
        unsigned count = 0, set_aside = 0;
        while (count < DlCacheDepth && set_aside < 64) {
            void *p = dl_malloc(size);
            if (dl_usable_size(p) == exact)
                blocks[count++] = p;
            else
                aside[set_aside++] = p;
        }
        ASSERT_EQ(count, DlCacheDepth);
        void *guard = dl_malloc(size);
        size_t committed = dl_heap_stats().committed;
        for (void *p : blocks) {
            fill(p, size, 7);
            dl_free(p);
            EXPECT_EQ(dl_usable_size(p), 0u);
        }
        for (size_t i = DlCacheDepth; i-- > 0;) {
            void *p = dl_malloc(size);
            EXPECT_EQ(p, blocks[i]);
            EXPECT_EQ(dl_usable_size(p), exact);
            fill(p, size, 9);
        }
        EXPECT_EQ(dl_heap_stats().committed, committed);
        dl_check_heap();
        for (void *p : blocks)
            dl_free(p);
        for (unsigned i = 0; i < set_aside; ++i)
            dl_free(aside[i]);
        dl_free(guard);
    }
    dl_check_heap();
}

TEST(DlHeap, RefusesHugeRequestsWithEnomem) {
    const size_t huge[] = {DlMaxRequest, DlMaxRequest + 1, 0xFFFFFFFFu, SIZE_MAX};
    for (size_t size : huge) {
        errno = 0;
        EXPECT_EQ(dl_malloc(size), nullptr) << size;
        EXPECT_EQ(errno, ENOMEM) << size;
    }
    void *p = dl_malloc(100);
    fill(p, 100, 3);
    errno = 0;
    EXPECT_EQ(dl_realloc(p, DlMaxRequest), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_TRUE(holds(p, 100, 3));
    dl_free(p);
}

TEST(DlHeap, ReallocKeepsShrinkingBlocksInPlaceAndContentsWhenGrowing) {
    void *p = dl_malloc(4000);
    void *guard = dl_malloc(100);
    fill(p, 4000, 9);
    size_t before = dl_usable_size(p);
    void *q = dl_realloc(p, 100);
    EXPECT_EQ(q, p);
    EXPECT_LT(dl_usable_size(q), before);
    EXPECT_GE(dl_usable_size(q), 100u);
    EXPECT_TRUE(holds(q, 100, 9));
    // The tail given back sits right behind: growing again fits in place.
    void *r = dl_realloc(q, 3000);
    EXPECT_EQ(r, p);
    EXPECT_TRUE(holds(r, 100, 9));
    // Growing past the guard moves the block and copies it.
    fill(r, dl_usable_size(r), 11);
    size_t kept = dl_usable_size(r);
    void *moved = dl_realloc(r, 20000);
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(holds(moved, kept, 11));
    // A null block allocates.
    void *fresh = dl_realloc(nullptr, 50);
    EXPECT_GE(dl_usable_size(fresh), 50u);
    dl_free(fresh);
    dl_free(moved);
    dl_free(guard);
    dl_check_heap();
}

TEST(DlHeap, RegionBlocksAnswerTheirDataSizeAndAreNeverFreed) {
    alignas(16) u8 pool[96];
    memset(pool, 0xAB, sizeof(pool));
    // Headers need no alignment: place one at an odd address.
    u8 *header = pool + 5;
    dl_write_region_header(header, 13);
    EXPECT_EQ(read_word(header), (u64(13 + 8) << 32) | u64(13 + 8) | 3u);
    u8 *data = header + DlRegionHeaderSize;
    memcpy(data, "thirteen byte", 13);
    EXPECT_EQ(dl_usable_size(data), 13u);
    dl_free(data);
    EXPECT_EQ(read_word(header), (u64(21) << 32) | u64(21) | 3u);
    EXPECT_EQ(memcmp(data, "thirteen byte", 13), 0);
    // Reallocating copies into a heap block and leaves the region block alone.
    void *copy = dl_realloc(data, 40);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(memcmp(copy, "thirteen byte", 13), 0);
    EXPECT_EQ(memcmp(data, "thirteen byte", 13), 0);
    dl_free(copy);
}

TEST(DlHeap, GrowthCommitsWholeStepsAndNeverGivesMemoryBack) {
    dl_free(dl_malloc(1)); // the heap exists from here on

    // Once nothing free can serve a block, it comes from memory committed for it in
    // whole steps, at one go.
    const size_t size = 300000;
    const Growth g = take_until_the_heap_grows(size);
    const DlHeapStats &before = g.before;
    ASSERT_TRUE(before.initialized);
    EXPECT_EQ(before.reserved, DlReserveSize);
    EXPECT_EQ(before.committed % DlCommitStep, 0u);
    const std::vector<void *> &blocks = g.blocks;
    DlHeapStats grown = dl_heap_stats();
    EXPECT_EQ((grown.committed - before.committed) % DlCommitStep, 0u);
    EXPECT_EQ(g.said, growth_line(before.committed, grown.committed));
    const char *base = static_cast<const char *>(grown.base);
    const char *last = static_cast<const char *>(blocks.back());
    EXPECT_GT(last + size, base + before.committed);
    EXPECT_LE(last + dl_usable_size(last), base + grown.committed);

    // A large free leaves a top past the trim threshold, and trimming gives nothing
    // back: the committed total stays.
    for (size_t i = blocks.size(); i-- > 0;)
        dl_free(blocks[i]);
    EXPECT_GE(dl_heap_stats().top_size, 256u * 1024);
    EXPECT_EQ(dl_heap_stats().committed, grown.committed);
    void *again = dl_malloc(200000);
    dl_free(again);
    EXPECT_EQ(dl_heap_stats().committed, grown.committed);
    dl_check_heap();
}

// Each growth walks the whole arena with the checks: a heap filled block by block
// grows by a share of its size, some dozens of times on the way to tens of MiB,
// never once per commit step, or the walks would add up to its square. Filled until
// it has grown by 48 MB, whatever earlier tests of the process left free in it.
TEST(DlHeap, FillingTheHeapTakesFewGrowths) {
    dl_free(dl_malloc(1));
    const size_t grown_by = size_t(48) << 20, size = 4000;
    unsigned growths = 0;
    std::vector<void *> blocks;
    blocks.reserve(DlReserveSize / size + 1); // the list takes nothing meanwhile
    const size_t before = dl_heap_stats().committed;
    platform_set_debug_sink(
        [](const char *text, void *count) {
            if (strncmp(text, "MORECORE: committed", 19) == 0)
                ++*static_cast<unsigned *>(count);
        },
        &growths);
    void *block = nullptr;
    while (dl_heap_stats().committed - before < grown_by && (block = dl_malloc(size)) != nullptr)
        blocks.push_back(block);
    platform_set_debug_sink(nullptr, nullptr);
    const size_t grown = dl_heap_stats().committed - before;
    for (void *taken : blocks)
        dl_free(taken);
    ASSERT_GE(grown, grown_by) << "the reservation ran out after " << blocks.size() << " blocks";
    EXPECT_GT(growths, 0u);
    EXPECT_LT(growths, 64u) << "for " << grown / DlCommitStep << " commit steps";
    dl_check_heap();
}

TEST(DlHeap, MorecoreRoundsUpToStepsAndTheHeapCopesWithAForeignBreak) {
    dl_free(dl_malloc(1));
    DlHeapStats before = dl_heap_stats();
    char *brk = static_cast<char *>(dl_morecore(0));
    {
        DebugCapture capture;
        EXPECT_EQ(dl_morecore(65537), brk);
        EXPECT_EQ(capture.text(), growth_line(before.committed, before.committed + 131072));
    }
    EXPECT_EQ(dl_morecore(0), brk + 131072);
    EXPECT_EQ(dl_heap_stats().committed, before.committed + 131072);
    // A negative increment gives nothing back.
    EXPECT_EQ(dl_morecore(-65536), nullptr);
    EXPECT_EQ(dl_morecore(0), brk + 131072);
    EXPECT_EQ(dl_heap_stats().committed, before.committed + 131072);

    // The next growth finds the break moved by someone else: the heap starts a new
    // top behind it and fences the old one off.
    const size_t size = 100000;
    const Growth moved = take_until_the_heap_grows(size);
    const std::vector<void *> &blocks = moved.blocks;
    EXPECT_GE(static_cast<char *>(blocks.back()), brk + 131072) << moved.said;
    for (size_t i = 0; i < blocks.size(); ++i)
        fill(blocks[i], dl_usable_size(blocks[i]), u8(i));
    dl_check_heap();
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_TRUE(holds(blocks[i], dl_usable_size(blocks[i]), u8(i)));
    for (void *p : blocks)
        dl_free(p);
    dl_check_heap();

    // From there it grows in place again, at one go.
    const Growth again = take_until_the_heap_grows(size);
    EXPECT_EQ(again.said, growth_line(again.before.committed, dl_heap_stats().committed));
    for (void *p : again.blocks)
        dl_free(p);
    dl_check_heap();
}

// Random allocations, reallocations and frees; every block holds a pattern over its
// whole usable size that must survive everything else.
TEST(DlHeap, RandomizedStressKeepsEveryBlockIntact) {
    struct Slot {
        void *block;
        size_t size;
        u8 seed;
    };
    std::vector<Slot> slots(600, Slot{nullptr, 0, 0});
    Rng rng(0x9E3779B97F4A7C15ull);
    size_t committed = dl_heap_stats().committed;
    auto pick_size = [&]() -> size_t {
        u32 kind = rng.below(100);
        if (kind < 60)
            return rng.below(80);
        if (kind < 90)
            return 80 + rng.below(1000);
        if (kind < 99)
            return 1000 + rng.below(20000);
        return 100000 + rng.below(300000);
    };
    for (int op = 0; op < 40000; ++op) {
        Slot &s = slots[rng.below(u32(slots.size()))];
        if (s.block) {
            ASSERT_TRUE(holds(s.block, s.size, s.seed)) << "op " << op;
        }
        u32 action = rng.below(3);
        if (!s.block || action == 0) {
            if (s.block)
                dl_free(s.block);
            s.block = dl_malloc(pick_size());
            ASSERT_NE(s.block, nullptr);
        } else if (action == 1) {
            size_t keep = s.size;
            void *grown = dl_realloc(s.block, pick_size());
            ASSERT_NE(grown, nullptr);
            size_t usable = dl_usable_size(grown);
            ASSERT_TRUE(holds(grown, keep < usable ? keep : usable, s.seed)) << "op " << op;
            s.block = grown;
        } else {
            dl_free(s.block);
            s.block = nullptr;
            s.size = 0;
            continue;
        }
        s.size = dl_usable_size(s.block);
        s.seed = u8(rng.next());
        fill(s.block, s.size, s.seed);
        if (op % 5000 == 0)
            dl_check_heap();
        size_t now = dl_heap_stats().committed;
        ASSERT_GE(now, committed);
        committed = now;
    }
    dl_check_heap();
    for (Slot &s : slots) {
        if (s.block) {
            EXPECT_TRUE(holds(s.block, s.size, s.seed));
            dl_free(s.block);
        }
    }
    dl_check_heap();
}

TEST(DlHeapDeathTest, FirstAllocationOfTheProcessReservesAndCommitsOneStep) {
    if (!NamedOnOurHeap)
        GTEST_SKIP() << "the named allocators use the C heap in this build";
    // A fresh process: its static initialisers make the first allocation, with the
    // debugger channel asked to write to stderr. The report counts only the first
    // 256 MiB of the address space, so no total has more than nine digits.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("VANTAS_DEBUG_OUTPUT", "1", 1);
    EXPECT_EXIT(ExitProcess(13), testing::ExitedWithCode(13),
                "DLMALLOC: initing\nfree      = +[0-9]{1,9}\nreserved  = +[0-9]{1,9}\ncommitted = +[0-9]{1,9}\n"
                "DLMALLOC: inited\nfree      = +[0-9]{1,9}\nreserved  = +[0-9]{1,9}\ncommitted = +[0-9]{1,9}\n"
                "MORECORE: reserved 268435456\nMORECORE: committed 65536 \\(total 65536\\)\n");
}

namespace {

void corrupt_zero_size() {
    char *a = static_cast<char *>(dl_malloc(200));
    dl_malloc(200);
    write_word(a - 8, 0);
    dl_free(a);
}
void corrupt_huge_size() {
    char *a = static_cast<char *>(dl_malloc(200));
    dl_malloc(200);
    write_word(a - 8, 0x7FFF0000u | 1u);
    dl_free(a);
}
// Takes every cached block of a size, so that the next frees of it are cached.
void drain_cache(size_t size) {
    for (unsigned i = 0; i < DlCacheDepth; ++i)
        dl_malloc(size);
}
void double_free() {
    drain_cache(200);
    void *a = dl_malloc(200);
    dl_malloc(200);
    dl_free(a);
    dl_free(a);
}
void double_free_small() {
    drain_cache(24);
    void *a = dl_malloc(24);
    dl_free(a);
    dl_free(a);
}
// The guard keeps the block from bordering the top. It has the block's size: a small
// one may come from a cache or a bin elsewhere in a heap that has been used.
void double_free_past_the_cache() {
    void *a = dl_malloc(DlCacheMaxRequest + 200);
    dl_malloc(DlCacheMaxRequest + 200);
    dl_free(a);
    dl_free(a);
}
// A block bordering the top merges into it when freed: it is the top itself then.
void double_free_into_the_top() {
    void *a = dl_malloc(200000);
    dl_free(a);
    dl_free(a);
}
void realloc_after_merging_into_the_top() {
    void *a = dl_malloc(200000);
    dl_free(a);
    dl_realloc(a, 300000);
}
// Once the cached list of its size is full, a small block goes to its fast bin.
void double_free_fast() {
    void *cached[DlCacheDepth];
    for (void *&p : cached)
        p = dl_malloc(24);
    void *a = dl_malloc(24);
    for (void *p : cached)
        dl_free(p);
    dl_free(a);
    dl_free(a);
}
void realloc_cached_block() {
    drain_cache(200);
    void *a = dl_malloc(200);
    dl_free(a);
    dl_realloc(a, 400);
}
// A cached block's first word links its list: written over after the free, it must
// not hand out memory that is not a cached block of that size.
void cached_link(u64 link) {
    drain_cache(300);
    char *a = static_cast<char *>(dl_malloc(300));
    char *b = static_cast<char *>(dl_malloc(300));
    dl_malloc(300);
    dl_free(a);
    dl_free(b);
    write_word(b, link);
    dl_malloc(300);
    dl_malloc(300);
}
void cached_link_outside_the_heap() {
    alignas(16) static u8 outside[64];
    write_word(outside + 8, 320 | 5);
    cached_link(reinterpret_cast<uintptr_t>(outside));
}
void cached_link_to_a_block_in_use() {
    char *live = static_cast<char *>(dl_malloc(300));
    cached_link(reinterpret_cast<uintptr_t>(live - 16));
}
void cached_link_cleared() { cached_link(0); }
void clear_prev_inuse_of_block_in_use() {
    char *a = static_cast<char *>(dl_malloc(200));
    char *b = static_cast<char *>(dl_malloc(200));
    dl_malloc(200);
    memset(a, 0, dl_usable_size(a)); // b's prev_size now claims 0
    write_word(b - 8, read_word(b - 8) & ~u64(1));
    dl_free(b);
}
void free_foreign_block() {
    alignas(16) static u8 outside[64];
    write_word(outside + 8, 48 | 1);
    dl_free(outside + 16);
}

} // namespace

TEST(DlHeapDeathTest, BrokenChunksEndTheProcessWithTheFailedCheck) {
    struct Case {
        const char *what;
        void (*run)();
        const char *expression;
    };
    const Case cases[] = {
        {"size word zeroed", corrupt_zero_size, "inuse\\(p\\)"},
        {"size word beyond the heap", corrupt_huge_size, "cp \\+ sz <= top_address"},
        {"double free of a cached block", double_free, "!cached\\(p\\)"},
        {"double free of a small block", double_free_small, "!cached\\(p\\)"},
        {"double free of a block past the cache", double_free_past_the_cache, "inuse\\(p\\)"},
        {"double free into a fast bin", double_free_fast, "\\*fb != p"},
        {"double free of a block merged into the top", double_free_into_the_top, "p != av.top"},
        {"realloc of a block merged into the top", realloc_after_merging_into_the_top, "p != av.top"},
        {"realloc of a cached block", realloc_cached_block, "!cached\\(oldp\\)"},
        {"cached link outside the heap", cached_link_outside_the_heap, "cp >= min_address && cp < max_address"},
        {"cached link to a block in use", cached_link_to_a_block_in_use, "cached\\(p\\)"},
        {"cached link cleared", cached_link_cleared,
         "\\(next == nullptr\\) == \\(av.cache_count\\[i\\] == 1\\)"},
        {"prev_inuse cleared under a block in use", clear_prev_inuse_of_block_in_use, "next_chunk\\(prv\\) == p"},
        {"block from outside the heap", free_foreign_block, "cp (>= min_address|\\+ sz <= top_address)"},
    };
    // Each case in a fresh process: which blocks its requests get, and so which check
    // catches the damage, would hang on what the tests before it left in the heap.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case &c : cases) {
        std::string pattern = std::string("\\[F\\] assert failed : \"") + c.expression + "\" in dlmalloc : [0-9]+\n";
        EXPECT_EXIT(
            {
                report_to_stderr();
                c.run();
            },
            testing::ExitedWithCode(13), pattern)
            << c.what;
    }
}

namespace {

const char *const OutOfReservation = "<box caption=Memory Manager type=16>MORECORE: commit failed, total committed "
                                     "size can't exceed peak-usage:\n[0-9]+ \\+ [0-9]+ > 268435456\n</box>"
                                     "\\[F\\] assert failed : \"result\" in dlmalloc : 5176\n";

} // namespace

TEST(DlHeapDeathTest, ARequestBeyondTheReservationShowsTheBoxAndExits) {
    EXPECT_EXIT(
        {
            report_to_stderr();
            dl_malloc(DlReserveSize);
        },
        testing::ExitedWithCode(13), OutOfReservation);
}

TEST(DlHeapDeathTest, TmpMemUsingUpTheReservationShowsTheBoxAndExits) {
    if (!NamedOnOurHeap)
        GTEST_SKIP() << "the named allocators use the C heap in this build";
    // Megabyte after megabyte until no step can be committed any more.
    EXPECT_EXIT(
        {
            report_to_stderr();
            for (;;)
                mem_tmp()->alloc(1u << 20);
        },
        testing::ExitedWithCode(13), OutOfReservation);
}
