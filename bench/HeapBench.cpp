// Heap speed: one mixed allocate/free/realloc pattern through "TmpMem" (with the
// heap's consistency checks on, as always) and through the C library's malloc in the
// same run; the last line gives our speed relative to malloc's.
#include "BenchReport.h"
#include "Core/Memory/Memory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int Slots = 2048;
const int OpsPerIteration = 20000;

// The same sequence for both heaps: xorshift from a fixed seed.
struct Sequence {
    u64 state = 0x2545F4914F6CDD1Dull;
    u64 next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// 8..4096 bytes, mostly small.
u32 pick_size(u64 r) {
    u32 kind = u32(r % 100);
    u32 v = u32(r >> 32);
    if (kind < 70)
        return 8 + v % 120;
    if (kind < 90)
        return 128 + v % 897;
    return 1025 + v % 3072;
}

struct TmpMemHeap {
    Allocator *a = mem_tmp();
    void *alloc(u32 size) { return a->alloc(size); }
    void *realloc(void *p, u32 size) { return a->realloc(p, size); }
    void free(void *p) { a->free(p); }
};

struct CHeap {
    void *alloc(u32 size) { return std::malloc(size); }
    void *realloc(void *p, u32 size) { return std::realloc(p, size); }
    void free(void *p) { std::free(p); }
};

template <class Heap> void mixed_pattern(benchmark::State &state) {
    Heap heap;
    std::vector<void *> slots(Slots, nullptr);
    std::vector<u32> sizes(Slots, 0);
    for (auto _ : state) {
        Sequence seq;
        for (int i = 0; i < OpsPerIteration; ++i) {
            u64 r = seq.next();
            u32 slot = u32(r % Slots);
            u32 op = u32(r >> 56) % 8;
            void *&p = slots[slot];
            if (!p) {
                u32 size = pick_size(seq.next());
                p = heap.alloc(size);
                sizes[slot] = size;
            } else if (op < 2) {
                u32 size = pick_size(seq.next());
                p = heap.realloc(p, size);
                sizes[slot] = size;
            } else {
                heap.free(p);
                p = nullptr;
                continue;
            }
            // Touch both ends, as a user of the block would.
            static_cast<char *>(p)[0] = char(i);
            static_cast<char *>(p)[sizes[slot] - 1] = char(i);
        }
        for (void *&p : slots) {
            heap.free(p);
            p = nullptr;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * OpsPerIteration);
}

void BM_TmpMem(benchmark::State &state) { mixed_pattern<TmpMemHeap>(state); }
void BM_GlibcMalloc(benchmark::State &state) { mixed_pattern<CHeap>(state); }

BENCHMARK(BM_TmpMem);
BENCHMARK(BM_GlibcMalloc);

} // namespace

// The console report, then the speed ratio.
int main(int argc, char **argv) {
    return bench_report::run_benchmarks(argc, argv, [](const bench_report::RatioReporter &report) {
        report.time_ratio("heap", "heap through \"TmpMem\" vs glibc malloc, same mixed pattern", "BM_TmpMem",
                          "BM_GlibcMalloc", bench_report::Metric::cpu(1e-3), "us/run");
    });
}
