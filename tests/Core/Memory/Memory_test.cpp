// Named allocators: statistics, histograms, expand/resize/shrink, the statistics
// table, operator new and delete, and the heap lock.
#include "Core/Base/Report.h"
#include "Core/Memory/DlHeap.h"
#include "Core/Memory/Memory.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

#if VANTAS_SYSTEM_HEAP
// The C heap makes no promise about splitting, reuse or double-free checks, so expectations that
// depend on them test this constant first.
const bool OnOurHeap = false;
#else
const bool OnOurHeap = true;
#endif

// Copies the counters by value at construction. Shared allocators such as mem_tmp() have counted
// other traffic before a test starts, so tests compare differences against a snapshot instead of
// absolute numbers.
struct Counters {
    u32 current, peak, alloc_calls, free_calls, realloc_calls, resize_calls, shrink_calls, expand_calls;
    explicit Counters(const Allocator &a)
        : current(a.current), peak(a.peak), alloc_calls(a.alloc_calls), free_calls(a.free_calls),
          realloc_calls(a.realloc_calls), resize_calls(a.resize_calls), shrink_calls(a.shrink_calls),
          expand_calls(a.expand_calls) {}
};

// Which histogram bucket a usable size lands in: (table, index), table -1 for none.
std::pair<int, u32> bucket_of(u32 usable) {
    // Steps of 8 bytes: a usable size of 24 gives index 3. 512 / 8 would be 64, one past the
    // table, so it is clamped and the last bucket takes 504 to 512.
    if (usable <= 512)
        return {0, usable / 8 < 64 ? usable / 8 : 63};
    // Steps of 1024 bytes. Sizes 513 to 1023 share index 0, and 65535 / 1024 is 63, so this index
    // needs no clamp.
    if (usable <= 65535)
        return {1, usable / 1024};
    return {-1, 0};
}

// The same size is passed to print_statistics and used for the buffer, so a small value exercises
// truncation. The returned string ends at the first zero byte.
std::string report_of(HeapAllocator &a, u32 size = 4096) {
    std::vector<char> buffer(size, 0);
    a.print_statistics(size, buffer.data());
    return std::string(buffer.data());
}

class HeapAllocatorTest : public testing::Test {
protected:
    // gtest builds a new fixture for each test, so the counters and histogram start at zero and
    // tests can compare them with absolute values.
    HeapAllocator probe{"Probe"};
};

} // namespace

TEST(Memory, TheSixNamedAllocatorsAreListedFirstInOrder) {
    const char *names[] = {"StdMem", "TmpMem", "StrMem", "HStrMem", "RgnMem", "LuaMem"};
    ASSERT_GE(mem_allocator_count(), 6u);
    for (u32 i = 0; i < 6; ++i)
        EXPECT_STREQ(mem_allocator(i)->name(), names[i]);
    EXPECT_EQ(mem_std(), mem_allocator(0));
    EXPECT_EQ(mem_tmp(), mem_allocator(1));
    EXPECT_EQ(mem_str(), mem_allocator(2));
    EXPECT_EQ(mem_hstr(), mem_allocator(3));
    EXPECT_EQ(mem_rgn(), mem_allocator(4));
    EXPECT_EQ(mem_lua(), mem_allocator(5));
    // One index past the last allocator answers null, so a caller can walk the list until then.
    EXPECT_EQ(mem_allocator(mem_allocator_count()), nullptr);
    // The allocator objects themselves are not on the heap they serve.
    DlHeapStats heap = dl_heap_stats();
    const char *base = static_cast<const char *>(heap.base);
    // A null base means there is no heap range to compare with, and the loop is skipped.
    for (u32 i = 0; i < 6 && base; ++i) {
        const char *at = reinterpret_cast<const char *>(mem_allocator(i));
        EXPECT_TRUE(at < base || at >= base + heap.reserved) << i;
    }
}

TEST(Memory, OperatorNewAndDeleteGoThroughTmpMem) {
    Allocator *tmp = mem_tmp();
    Counters before(*tmp);
    int *one = new int(7);
    EXPECT_EQ(tmp->alloc_calls, before.alloc_calls + 1);
    // The counter grows by the usable size of the block, not by sizeof(int).
    EXPECT_EQ(tmp->current, before.current + tmp->size_of(one));
    delete one;
    EXPECT_EQ(tmp->free_calls, before.free_calls + 1);
    EXPECT_EQ(tmp->current, before.current);

    char *many = new char[300];
    EXPECT_GE(tmp->size_of(many), 300u);
    delete[] many;

    // An alignment of 64 is above the default for operator new, so the compiler picks the
    // overloads taking std::align_val_t for the allocations and deletes of this type. Padding
    // brings sizeof(Wide) from 100 to 128.
    struct alignas(64) Wide {
        char bytes[100];
    };
    Wide *wide = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 64, 0u);
    delete wide;
    Wide *wides = new (std::nothrow) Wide[3];
    ASSERT_NE(wides, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wides) % 64, 0u);
    delete[] wides;

    void *nothrow = ::operator new(40, std::nothrow);
    ::operator delete(nothrow, std::nothrow);
    ::operator delete(::operator new(24), size_t(24));
    // Compares the two differences rather than a fixed count: each form of new above has to be
    // matched by a delete that reaches the same allocator.
    EXPECT_EQ(tmp->alloc_calls - before.alloc_calls, tmp->free_calls - before.free_calls);
    EXPECT_EQ(tmp->current, before.current);
}

TEST(Memory, OperatorNewAnswersNullInsteadOfThrowing) {
    // 8 GiB does not fit the allocator's 32-bit sizes. Cut down to u32 it would become 0 and a
    // tiny block would be handed out, so the size must be refused before it is narrowed.
    const size_t huge = size_t(1) << 33;
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
    // Starts from a non-null value, so the null seen below can only come from the call.
    void *p = reinterpret_cast<void *>(1);
    // Standard operator new throws std::bad_alloc here. This one returns null, so code that
    // allocates has to check the pointer.
    EXPECT_NO_THROW(p = ::operator new(huge));
    EXPECT_EQ(p, nullptr);
    EXPECT_NO_THROW(p = ::operator new[](huge, std::align_val_t(64)));
    EXPECT_EQ(p, nullptr);
    ::operator delete(nullptr);
}

TEST_F(HeapAllocatorTest, AllocCountsUsableBytesAndRecordsTheHistogram) {
    u32 usable = 0;
    void *p = probe.alloc(10, &usable);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(usable, 10u);
    EXPECT_EQ(usable, probe.size_of(p));
    EXPECT_EQ(probe.current, usable);
    EXPECT_EQ(probe.peak, usable);
    EXPECT_EQ(probe.alloc_calls, 1u);
    auto bucket = bucket_of(usable);
    ASSERT_EQ(bucket.first, 0);
    EXPECT_EQ(probe.small_bucket(bucket.second).count, 1u);
    // The waste is the usable size minus the request: with 24 usable bytes for a request of 10,
    // the bucket gains 14.
    EXPECT_EQ(probe.small_bucket(bucket.second).wasted, usable - 10);

    void *q = probe.alloc(100);
    u32 both = usable + probe.size_of(q);
    EXPECT_EQ(probe.current, both);
    probe.free(p);
    // Free takes off the full usable size that alloc added, while the peak keeps the highest total
    // reached.
    EXPECT_EQ(probe.current, both - usable);
    EXPECT_EQ(probe.peak, both);
    EXPECT_EQ(probe.free_calls, 1u);
    // Freeing null is allowed and is not counted as a call.
    probe.free(nullptr);
    EXPECT_EQ(probe.free_calls, 1u);
    probe.free(q);
    EXPECT_EQ(probe.current, 0u);
    EXPECT_EQ(probe.size_of(nullptr), 0u);
}

TEST_F(HeapAllocatorTest, FailedAllocChangesNothing) {
    u32 usable = 1234;
    // 16 below the u32 limit, so adding a header and rounding up in 32 bits could wrap: 0xFFFFFFF0
    // + 23 becomes 7. The request must fail instead of returning a small block.
    EXPECT_EQ(probe.alloc(0xFFFFFFF0u, &usable), nullptr);
    // On failure the output argument keeps the caller's value, so only the returned pointer tells
    // whether the call worked.
    EXPECT_EQ(usable, 1234u);
    EXPECT_EQ(probe.alloc_calls, 0u);
    EXPECT_EQ(probe.current, 0u);
    // With nothing recorded the share would be 0 divided by 0; the report has to print 0.0
    // instead.
    EXPECT_NE(report_of(probe).find("wasted total = 0.0% (0 bytes)\n"), std::string::npos);
}

TEST_F(HeapAllocatorTest, HistogramBucketsByUsableSize) {
    // Covers both tables, and 70000 lies beyond the last bucket. The expected bucket is worked out
    // from the usable size, not from the request, since rounding can move a block up.
    const u32 requests[] = {1, 100, 500, 600, 5000, 65000, 70000};
    u32 small_count[64] = {0}, small_wasted[64] = {0}, large_count[64] = {0}, large_wasted[64] = {0};
    std::vector<void *> blocks;
    for (u32 size : requests) {
        u32 usable = 0;
        blocks.push_back(probe.alloc(size, &usable));
        auto b = bucket_of(usable);
        if (b.first == 0) {
            small_count[b.second] += 1;
            small_wasted[b.second] += usable - size;
        } else if (b.first == 1) {
            large_count[b.second] += 1;
            large_wasted[b.second] += usable - size;
        }
    }
    // Compares the empty buckets too, which shows that the 70000-byte block was recorded nowhere.
    for (u32 i = 0; i < 64; ++i) {
        EXPECT_EQ(probe.small_bucket(i).count, small_count[i]) << i;
        EXPECT_EQ(probe.small_bucket(i).wasted, small_wasted[i]) << i;
        EXPECT_EQ(probe.large_bucket(i).count, large_count[i]) << i;
        EXPECT_EQ(probe.large_bucket(i).wasted, large_wasted[i]) << i;
    }
    for (void *p : blocks)
        probe.free(p);
}

TEST_F(HeapAllocatorTest, ExpandAnswersFromTheUsableSizeAndNeverTouchesTheBlock) {
    u32 usable = 0;
    char *p = static_cast<char *>(probe.alloc(20, &usable));
    // Fills all usable bytes, not just the 20 requested, so a stray write anywhere in the block
    // shows up in the comparison below.
    memset(p, 'x', usable);
    struct Case {
        i32 delta; // requested size relative to the usable size
        bool fits;
    };
    // The limit is the usable size itself: with 24 usable bytes, 20 and 24 fit, while 25 is
    // refused.
    const Case cases[] = {{-4, true}, {0, true}, {1, false}, {1000, false}};
    u32 calls = 0;
    for (const Case &c : cases) {
        u32 out = 0;
        void *r = probe.expand(p, u32(i32(usable) + c.delta), &out);
        EXPECT_EQ(r, c.fits ? p : nullptr) << c.delta;
        // The usable size is reported on refusal as well, so a caller learns how much room there
        // is.
        EXPECT_EQ(out, usable) << c.delta;
        EXPECT_EQ(probe.expand_calls, ++calls);
    }
    EXPECT_EQ(probe.size_of(p), usable);
    EXPECT_EQ(std::string(p, usable), std::string(usable, 'x'));
    u32 out = 99;
    EXPECT_EQ(probe.expand(nullptr, 0, &out), nullptr);
    // Null has no usable bytes, so the 99 is overwritten with 0.
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(probe.current, usable);
    probe.free(p);
}

TEST_F(HeapAllocatorTest, ResizeToTheSameSizeReportsItAndCountsOneCall) {
    u32 usable = 0;
    void *p = probe.alloc(300, &usable);
    Counters before(probe);
    u32 out = 0;
    EXPECT_EQ(probe.resize(p, usable, &out), p);
    EXPECT_EQ(out, usable);
    EXPECT_EQ(probe.resize_calls, before.resize_calls + 1);
    // An equal size takes neither path, so neither the expand nor the shrink counter moves.
    EXPECT_EQ(probe.expand_calls, before.expand_calls);
    EXPECT_EQ(probe.shrink_calls, before.shrink_calls);

    // Larger: what expand answers.
    EXPECT_EQ(probe.resize(p, usable + 1, &out), nullptr);
    // The refusal leaves the block valid and reports its present size.
    EXPECT_EQ(out, usable);
    EXPECT_EQ(probe.expand_calls, before.expand_calls + 1);

    // Smaller: shrinks and keeps the block.
    EXPECT_EQ(probe.resize(p, 40, &out), p);
    EXPECT_EQ(probe.shrink_calls, before.shrink_calls + 1);
    EXPECT_GE(out, 40u);
    // Not strictly less, because the C heap may leave the block at its old size.
    EXPECT_LE(out, usable);
    EXPECT_EQ(out, probe.size_of(p));
    EXPECT_EQ(probe.current, out);

    EXPECT_EQ(probe.resize(nullptr, 10, &out), nullptr);
    // Same size, larger, smaller and null: all four calls count, including the two that answered
    // null.
    EXPECT_EQ(probe.resize_calls, before.resize_calls + 4);
    probe.free(p);
    EXPECT_EQ(probe.current, 0u);
}

TEST_F(HeapAllocatorTest, ShrinkKeepsTheBlockAndAccountsTheDifference) {
    u32 usable = 0;
    char *p = static_cast<char *>(probe.alloc(1000, &usable));
    memset(p, 'k', 100);
    u32 out = 0;
    EXPECT_EQ(probe.shrink(p, 100, &out), p);
    EXPECT_EQ(out, probe.size_of(p));
    EXPECT_GE(out, 100u);
    // A strict decrease is expected only here, where the tail given back is large enough to be
    // split off.
    if (OnOurHeap) {
        EXPECT_LT(out, usable);
    }
    EXPECT_EQ(probe.current, out);
    // The peak was reached before the shrink and stays at the original size.
    EXPECT_EQ(probe.peak, usable);
    EXPECT_EQ(std::string(p, 100), std::string(100, 'k'));
    // Asking a shrink for more leaves the block as it is.
    EXPECT_EQ(probe.shrink(p, out + 500, &usable), p);
    EXPECT_EQ(usable, out);
    // The second call counts although it changed nothing.
    EXPECT_EQ(probe.shrink_calls, 2u);
    probe.free(p);
}

TEST_F(HeapAllocatorTest, ReallocCountsMovesAndKeepsContents) {
    u32 usable = 0;
    // Reallocating nothing is an allocation.
    char *p = static_cast<char *>(probe.realloc(nullptr, 50, &usable));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(probe.realloc_calls, 0u);
    EXPECT_EQ(probe.alloc_calls, 1u);
    EXPECT_EQ(probe.current, usable);
    auto b = bucket_of(usable);
    EXPECT_EQ(probe.small_bucket(b.second).count, 1u);
    memset(p, 'r', 50);

    // Probably takes the space right behind p, so that growing p has to move it and the copy is
    // tested.
    void *guard = probe.alloc(64);
    u32 grown_usable = 0;
    char *grown = static_cast<char *>(probe.realloc(p, 5000, &grown_usable));
    ASSERT_NE(grown, nullptr);
    EXPECT_GE(grown_usable, 5000u);
    EXPECT_EQ(std::string(grown, 50), std::string(50, 'r'));
    // The old size has been taken off and the new one added, so a moved block is not counted
    // twice.
    EXPECT_EQ(probe.current, grown_usable + probe.size_of(guard));
    // Only a fresh block is recorded in the histogram.
    u32 recorded = 0;
    for (u32 i = 0; i < 64; ++i)
        recorded += probe.small_bucket(i).count + probe.large_bucket(i).count;
    // The two are the allocation made through realloc(nullptr) and the guard. Growing to 5000
    // bytes adds no entry.
    EXPECT_EQ(recorded, 2u);

    Counters before(probe);
    EXPECT_EQ(probe.realloc(grown, 0xFFFFFFF0u, &usable), nullptr);
    // A failed realloc still counts as a call, but the old block, its contents and its share of
    // current stay, and the caller must still free it.
    EXPECT_EQ(probe.realloc_calls, before.realloc_calls + 1);
    EXPECT_EQ(probe.current, before.current);
    EXPECT_EQ(std::string(grown, 50), std::string(50, 'r'));
    probe.free(grown);
    probe.free(guard);
    EXPECT_EQ(probe.current, 0u);
}

TEST_F(HeapAllocatorTest, ReportListsBucketsAndTheWastedShare) {
    EXPECT_EQ(report_of(probe), "\nProbe\n------------------------------\n"
                                "block-sz alloc.cnt  wasted    \n"
                                "------------------------------\n"
                                "------------------------------\n"
                                "wasted total = 0.0% (0 bytes)\n");
    u32 a = 0, b = 0;
    void *small = probe.alloc(10, &a);
    void *large = probe.alloc(3000, &b);
    // The report names a bucket by its exclusive upper bound. A usable size of 24 prints as 32,
    // and 3000 prints as 3072.
    u32 small_bucket = (a / 8 + 1) * 8, large_bucket = (b / 1024 + 1) * 1024;
    char lines[256];
    snprintf(lines, sizeof(lines), "%-8u %-10u %-10u\n%-8u %-10u %-10u\n", small_bucket, 1u, a - 10, large_bucket, 1u,
             b - 3000);
    char total[128];
    // The share is taken against the printed bucket bounds, not the usable bytes. With 24 and 3000
    // usable, 14 wasted bytes over 32 + 3072 give 0.5%.
    snprintf(total, sizeof(total), "wasted total = %2.1f%% (%u bytes)\n",
             100.0 * f64(a - 10 + b - 3000) / f64(small_bucket + large_bucket), a - 10 + b - 3000);
    std::string expected = std::string("\nProbe\n------------------------------\nblock-sz alloc.cnt  wasted    \n"
                                       "------------------------------\n") +
                           lines + "------------------------------\n" + total;
    EXPECT_EQ(report_of(probe), expected);
    // A short buffer takes what fits and stays terminated.
    EXPECT_EQ(report_of(probe, 20), expected.substr(0, 19));
    probe.free(small);
    probe.free(large);
}

// A freed small block waits for the next request of its size, whichever allocator
// makes it: each allocator counts only the blocks it holds.
TEST(Memory, ABlockFreedByOneAllocatorCountsOnlyForTheOneTakingItNext) {
    for (u32 size : {1u, 24u, 100u, 200u, 500u, 1000u, 1024u, 3000u}) {
        SCOPED_TRACE(size);
        HeapAllocator first("First"), second("Second"), earlier("Earlier");
        // What the tests before left in the heap is taken first: the cached blocks of
        // this size (with its list full, a freed block would go past the cache), and any
        // block a little larger than the request (the rest too small to split off),
        // which is cached with its own size. The one block then cached is of this size.
        std::vector<void *> aside;
        if (OnOurHeap && size <= DlCacheMaxRequest) {
            // The request plus 8 bytes is rounded up to 16, with a minimum of 32, and the 8 are
            // then taken off again. Size 100 gives 112 and so 104 usable; size 1 gives the
            // minimum, 24 usable.
            const u32 whole = (size + 8 + 15) & ~15u, exact = (whole < 32 ? 32 : whole) - 8;
            for (unsigned i = 0; i < DlCacheDepth; ++i)
                aside.push_back(earlier.alloc(size));
            u32 usable = 0;
            // The cap of 64 blocks ends the loop if the exact size never turns up; the assertion
            // after it then reports that.
            while (usable != exact && aside.size() < 64)
                aside.push_back(earlier.alloc(size, &usable));
            ASSERT_EQ(usable, exact);
            // Puts back just the one exact block, which first then takes, frees and leaves for
            // second.
            earlier.free(aside.back());
            aside.pop_back();
        }
        u32 held = 0, taken = 0;
        void *p = first.alloc(size, &held);
        first.free(p);
        void *q = second.alloc(size, &taken);
        ASSERT_NE(q, nullptr);
        // Only cached sizes promise the same address again. For a larger request the test checks
        // the accounting alone.
        if (OnOurHeap && size <= DlCacheMaxRequest) {
            EXPECT_EQ(q, p);
        }
        EXPECT_EQ(first.current, 0u);
        // The peak of first still records its own use, and the allocation by second does not add
        // to it.
        EXPECT_EQ(first.peak, held);
        EXPECT_EQ(second.current, taken);
        EXPECT_EQ(taken, second.size_of(q));
        second.free(q);
        EXPECT_EQ(second.current, 0u);
        EXPECT_EQ(first.free_calls + second.free_calls, 2u);
        // Empty unless the cache was prepared above, so this does nothing for the largest size or
        // on the C heap.
        for (void *block : aside)
            earlier.free(block);
    }
    if (OnOurHeap)
        dl_check_heap();
}

namespace {

// The death test matches its pattern against the child's stderr, so the assertion text has to be
// written there.
void report_to_stderr(ReportLevel, const char *, const char *text) { fputs(text, stderr); }

} // namespace

TEST(MemoryDeathTest, FreeingABlockTwiceEndsTheProcess) {
    if (!OnOurHeap)
        GTEST_SKIP() << "the named allocators use the C heap in this build";
    // Cached, in a fast bin or in the arena: the second free is caught wherever the
    // first one put the block.
    for (u32 size : {24u, 200u, 1024u, 3000u}) {
        // The block runs in a child process, so neither the reporter nor the twice-freed block
        // reaches later tests. The pattern accepts any of three assertion texts, as the check that
        // fires depends on where the first free put the block.
        EXPECT_EXIT(
            {
                set_message_reporter(&report_to_stderr);
                void *p = mem_str()->alloc(size);
                mem_str()->alloc(size); // keeps p off the top
                mem_str()->free(p);
                mem_str()->free(p);
            },
            testing::ExitedWithCode(13), "assert failed : \"(!cached\\(p\\)|inuse\\(p\\)|\\*fb != p)\" in dlmalloc")
            << size;
    }
}

TEST(MemoryDeathTest, ASixtyFifthAllocatorIsNotListed) {
    // In a child process, so that the run's own list stays as it is.
    EXPECT_EXIT(
        {
            CaptureLogOutput::install();
            std::vector<HeapAllocator *> extra;
            while (mem_allocator_count() < MaxAllocators) {
                // Fills the remaining places. The fillers are kept so that the last one can be
                // compared with the final entry once the late one has been refused.
                extra.push_back(new HeapAllocator("Filler"));
                mem_register_allocator(extra.back());
            }
            HeapAllocator *late = new HeapAllocator("Late");
            mem_register_allocator(late);
            bool ok = mem_allocator_count() == MaxAllocators && mem_allocator(MaxAllocators) == nullptr &&
                      mem_allocator(MaxAllocators - 1) == extra.back() &&
                      CaptureLogOutput::contains("\"Late\" is not listed");
            fprintf(stderr, ok ? "refused\n" : "listed\n");
            _exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "refused");
}

TEST(CriticalSection, EntersRecursivelyAndReportsALeaveWithoutEnter) {
    CriticalSection section;
    EXPECT_FALSE(section.initialized());
    section.enter();
    // A second enter by the same thread would hang here if the lock were not recursive.
    section.enter();
    EXPECT_TRUE(section.initialized());
    section.leave();
    section.leave();

    // A section is set up by its first enter, so this one is still uninitialized when leave is
    // called.
    CriticalSection never;
    CaptureLogOutput::install();
    MessageBoxRecorder boxes;
    never.leave();
    ASSERT_EQ(CaptureLogOutput::lines().size(), 1u);
    EXPECT_EQ(CaptureLogOutput::lines()[0].category, "assert failed");
    // The expected text holds the source line of the assertion, so moving that assertion means
    // updating the number here.
    EXPECT_EQ(CaptureLogOutput::lines()[0].text, "at CriticalSection::leave() in CriticalSection:61 \"_initialized\"\n");
    EXPECT_EQ(boxes.boxes.size(), 1u);
    Log::close();
}

TEST(Memory, HeapLockSwitchGuardsHeapCalls) {
    EXPECT_FALSE(mem_heap_lock());
    mem_set_heap_lock(true);
    void *p = mem_tmp()->alloc(100);
    // A section becomes initialized when it is entered, which shows that the allocation went
    // through the lock.
    EXPECT_TRUE(mem_heap_section().initialized());
    p = mem_tmp()->realloc(p, 200);
    mem_tmp()->free(p);
    // The switch is shared by the whole process, so it is put back, and only after the block
    // allocated under it has been freed.
    mem_set_heap_lock(false);
    EXPECT_FALSE(mem_heap_lock());
}

// Libraries' threads reach operator new too: the heap must hold up under them.
TEST(Memory, ConcurrentNewAndDeleteKeepBlocksIntact) {
    Counters before(*mem_tmp());
    // Each thread has its own generator state and its own list of blocks; the heap behind operator
    // new is what they share.
    auto work = [](u32 seed) {
        std::vector<std::pair<unsigned char *, u32>> live;
        u32 x = seed;
        for (int i = 0; i < 20000; ++i) {
            x = x * 1664525u + 1013904223u;
            // The top four bits range over 0 to 15, so about 10 steps in 16 allocate until 64
            // blocks are alive. The other steps check and free the newest block.
            if (live.size() < 64 && (x >> 28) < 10) {
                u32 size = 1 + (x >> 8) % 700;
                unsigned char *p = new unsigned char[size];
                // The fill byte follows from the size, so no copy of the contents is needed for
                // the check. A block of 300 bytes is filled with 44, and an overlap with a block
                // of another fill shows up as a mismatch.
                memset(p, int(size & 0xFF), size);
                live.push_back({p, size});
            } else if (!live.empty()) {
                auto block = live.back();
                live.pop_back();
                for (u32 k = 0; k < block.second; ++k)
                    if (block.first[k] != (block.second & 0xFF))
                        return false;
                delete[] block.first;
            }
        }
        // Frees what is left, so that the allocator's current count can return to the value in the
        // snapshot.
        for (auto &block : live)
            delete[] block.first;
        return true;
    };
    bool ok[4] = {false, false, false, false};
    {
        // The inner scope destroys the vector before current is compared, because its storage
        // comes from operator new as well.
        std::vector<std::thread> threads;
        // t is captured by value, since the loop variable changes while the threads run. Each
        // thread writes only its own element of ok, so the array needs no lock.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] { ok[t] = work(u32(t) * 7919u + 1u); });
        for (std::thread &t : threads)
            t.join();
    }
    for (bool b : ok)
        EXPECT_TRUE(b);
    EXPECT_EQ(mem_tmp()->current, before.current);
    if (OnOurHeap)
        dl_check_heap();
}

// Random traffic through one allocator: its count of held bytes always equals the
// usable sizes of the blocks alive.
TEST_F(HeapAllocatorTest, RandomTrafficKeepsCurrentEqualToTheLiveBlocks) {
    std::vector<std::pair<void *, u32>> live(200, {nullptr, 0});
    // The xorshift state must not be zero, because zero would stay zero for ever.
    u64 x = 88172645463325252ull;
    u32 expected = 0;
    for (int op = 0; op < 20000; ++op) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        auto &slot = live[x % live.size()];
        // About one operation in eight draws a size up to 69999, the others stay below 600. Zero
        // can come up too, and the checks below then require a real block for it.
        u32 size = u32((x >> 20) % ((x >> 60) < 2 ? 70000 : 600));
        u32 usable = 0;
        switch ((x >> 40) % 4) {
        case 0:
            if (slot.first) {
                expected -= probe.size_of(slot.first);
                probe.free(slot.first);
            }
            slot.first = probe.alloc(size, &usable);
            break;
        case 1:
            // The old size is read before the call, since the old pointer may no longer be valid
            // after it. An empty slot has nothing to subtract and becomes a plain allocation.
            if (slot.first)
                expected -= probe.size_of(slot.first);
            slot.first = probe.realloc(slot.first, size, &usable);
            break;
        case 2:
            if (!slot.first)
                continue;
            expected -= probe.size_of(slot.first);
            probe.resize(slot.first, size, &usable); // never moves the block
            // Read again from the block because the resize may have been refused, in which case
            // the old size is added back.
            usable = probe.size_of(slot.first);
            break;
        default:
            if (slot.first) {
                expected -= probe.size_of(slot.first);
                probe.free(slot.first);
                slot.first = nullptr;
            }
            // Nothing was put in the slot, so the checks after the switch, which need a live
            // block, are skipped.
            continue;
        }
        ASSERT_NE(slot.first, nullptr);
        // The size reported by the call has to match what size_of answers later, because the next
        // operation on this slot subtracts the latter.
        ASSERT_EQ(usable, probe.size_of(slot.first));
        expected += usable;
        ASSERT_EQ(probe.current, expected) << "op " << op;
        ASSERT_GE(probe.peak, probe.current);
    }
    // Slots still empty hold null, which free accepts.
    for (auto &slot : live)
        probe.free(slot.first);
    EXPECT_EQ(probe.current, 0u);
    if (OnOurHeap)
        dl_check_heap();
}
