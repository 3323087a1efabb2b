// The program's heap over one reserved range of virtual memory, with its
// consistency checks always on. A broken invariant ends the process.
#include "Core/Memory/DlHeap.h"

#include "Core/Base/Report.h"
#include "Win32/DebugOut.h"
#include "Win32/MsgBox.h"
#include "Win32/Process.h"
#include "Win32/VMem.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

typedef size_t Word;

// A chunk as it lies in memory. prev_size belongs to the previous chunk while that
// one is in use; fd and bk exist only while the chunk is free.
struct Chunk {
    Word prev_size;
    Word size;
    Chunk *fd;
    Chunk *bk;
};

const Word SizeSz = sizeof(Word);
const Word Alignment = 2 * SizeSz;
const Word AlignMask = Alignment - 1;
const Word PrevInUse = 1;
const Word IsMapped = 2;
// Set while a chunk waits in the front cache: to the arena it still looks in use.
const Word InCache = 4;
const Word SizeBits = PrevInUse | IsMapped | InCache;
// The size word without the bits that say nothing about this chunk's own shape.
const Word SizeAndMapped = ~(PrevInUse | InCache);
const Word MinSize = (sizeof(Chunk) + AlignMask) & ~AlignMask;

const Word DefaultMaxFast = 64;   // largest request served from the fast bins
const Word MaxFastSize = 80;      // the most the fast-bin limit may ever be
const Word DefaultTrimThreshold = 256 * 1024;
const Word DefaultTopPad = 0;
const Word ConsolidationThreshold = 65536;
// Every growth walks the whole arena (check_malloc_state). Grown by a share of what it
// holds, a heap of n bytes grows some dozens of times on its way rather than once per
// commit step, so the walks add up to a few times its size instead of its square.
const Word GrowthShare = 4;

const int NBins = 128;
const int NSmallBins = 64;
const Word SmallBinWidth = 8;
const Word MinLargeSize = NSmallBins * SmallBinWidth;
const int BinMapShift = 5;
const int BinMapSize = NBins >> BinMapShift;

constexpr Word request2size(Word req) {
    return req + SizeSz + AlignMask < MinSize ? MinSize : (req + SizeSz + AlignMask) & ~AlignMask;
}
constexpr int fastbin_index(Word sz) { return int(sz >> 4) - 2; }
const int NFastBins = int((request2size(MaxFastSize) >> 4) - 2) + 1;

inline Word chunksize(const Chunk *p) { return p->size & ~SizeBits; }
inline bool prev_inuse(const Chunk *p) { return (p->size & PrevInUse) != 0; }
inline bool chunk_is_mmapped(const Chunk *p) { return (p->size & IsMapped) != 0; }
inline Chunk *chunk_at_offset(const Chunk *p, Word offset) {
    return reinterpret_cast<Chunk *>(reinterpret_cast<uintptr_t>(p) + offset);
}
inline Chunk *chunk_before(const Chunk *p, Word offset) {
    return reinterpret_cast<Chunk *>(reinterpret_cast<uintptr_t>(p) - offset);
}
inline Chunk *next_chunk(const Chunk *p) { return chunk_at_offset(p, p->size & SizeAndMapped); }
inline Chunk *prev_chunk(const Chunk *p) { return chunk_before(p, p->prev_size); }
inline bool inuse(const Chunk *p) { return (next_chunk(p)->size & PrevInUse) != 0; }
inline bool inuse_bit_at_offset(const Chunk *p, Word s) { return (chunk_at_offset(p, s)->size & PrevInUse) != 0; }
inline void set_inuse_bit_at_offset(Chunk *p, Word s) { chunk_at_offset(p, s)->size |= PrevInUse; }
inline void clear_inuse_bit_at_offset(Chunk *p, Word s) { chunk_at_offset(p, s)->size &= ~PrevInUse; }
inline void set_head_size(Chunk *p, Word s) { p->size = (p->size & PrevInUse) | s; }
inline void set_head(Chunk *p, Word s) { p->size = s; }
inline void set_foot(Chunk *p, Word s) { chunk_at_offset(p, s)->prev_size = s; }
inline void *chunk2mem(const void *p) { return reinterpret_cast<char *>(const_cast<void *>(p)) + 2 * SizeSz; }
inline Chunk *mem2chunk(const void *m) {
    return reinterpret_cast<Chunk *>(reinterpret_cast<uintptr_t>(m) - 2 * SizeSz);
}
inline bool aligned_ok(const void *m) { return (reinterpret_cast<uintptr_t>(m) & AlignMask) == 0; }

inline bool cached(const Chunk *p) { return (p->size & InCache) != 0; }

// The front cache: one list per chunk size up to the largest cached request, the
// freed chunks kept as they are (in use to the arena), newest first.
const Word CacheMaxChunk = request2size(DlCacheMaxRequest);
constexpr int cache_index(Word sz) { return int(sz >> 4) - 2; }
const int NCacheBins = cache_index(CacheMaxChunk) + 1;

inline bool in_smallbin_range(Word sz) { return sz < MinLargeSize; }
inline int smallbin_index(Word sz) { return int(sz >> 3); }
// Four bins for every doubling of the size from 512 bytes on; the last bin takes
// everything from 28 MiB up.
inline int largebin_index(Word sz) {
    Word x = sz >> 9;
    if (x >= 0x10000)
        return NBins - 1;
    int m = 31 - __builtin_clz(unsigned(x));
    return NSmallBins + (m << 2) + int((sz >> (m + 7)) & 3);
}
inline int bin_index(Word sz) { return in_smallbin_range(sz) ? smallbin_index(sz) : largebin_index(sz); }

inline Word load_word(const void *at) {
    Word w;
    memcpy(&w, at, sizeof(w));
    return w;
}

struct HeapState {
    bool initialized;
    bool have_fastchunks; // something waits in a fast bin
    bool have_anychunks;  // something was ever freed
    bool contiguous;
    Word max_fast;
    Chunk *fastbins[NFastBins];
    Chunk *top;
    Chunk *last_remainder;
    // Bin headers look like chunks of size 0 so that list code needs no special
    // cases; bin 0 is unused, bin 1 is the unsorted list (and the initial top).
    Chunk bins[NBins];
    unsigned binmap[BinMapSize];
    Word trim_threshold;
    Word top_pad;
    Word pagesize;
    Word sbrked_mem;
    Word max_sbrked_mem;
    Word max_total_mem;
    Chunk *cache[NCacheBins];
    unsigned cache_count[NCacheBins];
    unsigned cached_chunks; // over all sizes
};

struct MoreCoreState {
    bool reserved;
    char *base;
    Word committed;
    char *brk;
};

HeapState g_av;
MoreCoreState g_core;
// Set once the process is on its way out; later calls are served by the C heap so
// that whatever reports the failure cannot re-enter a broken arena.
bool g_dying = false;
bool g_fatal_reported = false;

inline Chunk *bin_at(int i) { return &g_av.bins[i]; }
inline Chunk *unsorted_chunks() { return bin_at(1); }
inline Chunk *initial_top() { return unsorted_chunks(); }
inline Chunk *first(Chunk *b) { return b->fd; }
inline Chunk *last(Chunk *b) { return b->bk; }
inline Chunk *next_bin(Chunk *b) { return b + 1; }
inline int idx2block(int i) { return i >> BinMapShift; }
inline unsigned idx2bit(int i) { return 1u << (i & ((1 << BinMapShift) - 1)); }
inline void mark_bin(int i) { g_av.binmap[idx2block(i)] |= idx2bit(i); }
inline bool get_binmap(int i) { return (g_av.binmap[idx2block(i)] & idx2bit(i)) != 0; }

char *const MoreCoreFailure = nullptr;

void diagnostic(const char *format, ...) PRINTF_LIKE(1, 2);
void diagnostic(const char *format, ...) {
    static char buffer[4096];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n < 0)
        buffer[0] = 0;
    OutputDebugStringA(buffer);
}

[[noreturn]] void heap_fatal(const char *expression, int line) {
    g_dying = true;
    if (!g_fatal_reported) {
        g_fatal_reported = true;
        report_raw("[F] assert failed : \"%s\" in %s : %i\n", expression, "dlmalloc", line);
    }
    ExitProcess(13);
}

#define DL_CHECK(expr)                                                                         \
    do {                                                                                       \
        if (__builtin_expect(!(expr), 0))                                                      \
            heap_fatal(#expr, __LINE__);                                                       \
    } while (0)

// The checks run on every call: inlined, they share their loads with the caller's.
#define HOT_INLINE inline __attribute__((always_inline))

bool in_reservation(const void *at) {
    const char *p = static_cast<const char *>(at);
    return g_core.reserved && p >= g_core.base && p < g_core.base + DlReserveSize;
}

// ----------------------------------------------------------------------------
// Start-up report

// Sums the first 256 MiB of the address space by state. A region reaching past
// that window counts only with its part inside: on a 64-bit system the first free
// region runs on for terabytes.
void report_address_space() {
    const uintptr_t window = 0x10000000u;
    unsigned long free_bytes = 0, reserved_bytes = 0, committed_bytes = 0;
    MEMORY_BASIC_INFORMATION info;
    uintptr_t at = 0;
    while (VirtualQuery(reinterpret_cast<const void *>(at), &info, sizeof(info)) == sizeof(info)) {
        uintptr_t base = reinterpret_cast<uintptr_t>(info.BaseAddress);
        if (base >= window)
            break;
        uintptr_t inside = info.RegionSize < window - base ? info.RegionSize : window - base;
        if (info.State == MEM_FREE)
            free_bytes += inside;
        else if (info.State == MEM_RESERVE)
            reserved_bytes += inside;
        else if (info.State == MEM_COMMIT)
            committed_bytes += inside;
        if (info.RegionSize == 0 || base + info.RegionSize <= base)
            break;
        at = base + info.RegionSize;
    }
    diagnostic("free      = %10lu\nreserved  = %10lu\ncommitted = %10lu\n", free_bytes, reserved_bytes,
               committed_bytes);
}

void init_state(HeapState &av) {
    diagnostic("DLMALLOC: initing\n");
    report_address_space();
    for (int i = 1; i < NBins; ++i) {
        Chunk *b = bin_at(i);
        b->fd = b->bk = b;
    }
    av.top_pad = DefaultTopPad;
    av.trim_threshold = DefaultTrimThreshold;
    av.contiguous = true;
    av.max_fast = request2size(DefaultMaxFast);
    av.top = initial_top();
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    av.pagesize = info.dwPageSize ? info.dwPageSize : 4096;
    av.initialized = true;
    diagnostic("DLMALLOC: inited\n");
    report_address_space();
}

// ----------------------------------------------------------------------------
// Consistency checks. The per-chunk ones run on every call; the arena walk only
// when the heap grows or is set up.

HOT_INLINE void check_chunk(const HeapState &av, const Chunk *p) {
    Word sz = chunksize(p);
    const char *cp = reinterpret_cast<const char *>(p);
    const char *top_address = reinterpret_cast<const char *>(av.top);
    const char *max_address = top_address + chunksize(av.top);
    const char *min_address = max_address - av.sbrked_mem;
    if (!chunk_is_mmapped(p)) {
        if (p != av.top) {
            if (av.contiguous) {
                DL_CHECK(cp >= min_address);
                DL_CHECK(cp + sz <= top_address);
            }
        } else {
            DL_CHECK(sz >= MinSize);
            DL_CHECK(prev_inuse(p));
        }
    } else {
        // Memory is never mapped here: such a chunk is a region block or garbage.
        DL_CHECK(!chunk_is_mmapped(p));
    }
}

// A chunk about to be read through an untrusted size must lie in the heap.
HOT_INLINE void check_address(const HeapState &av, const Chunk *p) {
    const char *cp = reinterpret_cast<const char *>(p);
    const char *max_address = reinterpret_cast<const char *>(av.top) + chunksize(av.top);
    const char *min_address = max_address - av.sbrked_mem;
    DL_CHECK(cp >= min_address && cp < max_address);
}

HOT_INLINE void check_free_chunk(const HeapState &av, const Chunk *p) {
    Word sz = p->size & SizeAndMapped;
    const Chunk *next = chunk_at_offset(p, sz);
    check_chunk(av, p);
    DL_CHECK(!inuse(p));
    DL_CHECK(!chunk_is_mmapped(p));
    if (sz >= MinSize) {
        DL_CHECK((sz & AlignMask) == 0);
        DL_CHECK(aligned_ok(chunk2mem(p)));
        DL_CHECK(next->prev_size == sz);
        DL_CHECK(prev_inuse(p));
        DL_CHECK(next == av.top || inuse(next));
        DL_CHECK(p->fd->bk == p);
        DL_CHECK(p->bk->fd == p);
    } else {
        DL_CHECK(sz == SizeSz); // a fencepost
    }
}

HOT_INLINE void check_inuse_chunk(const HeapState &av, const Chunk *p) {
    // A block freed into the top is the top: its in-use bit lies past the heap's end.
    DL_CHECK(p != av.top);
    check_chunk(av, p);
    DL_CHECK(inuse(p));
    const Chunk *next = next_chunk(p);
    if (!prev_inuse(p)) {
        const Chunk *prv = prev_chunk(p);
        check_address(av, prv);
        DL_CHECK(next_chunk(prv) == p);
        check_free_chunk(av, prv);
    }
    if (next == av.top) {
        DL_CHECK(prev_inuse(next));
        DL_CHECK(chunksize(next) >= MinSize);
    } else if (!inuse(next)) {
        check_free_chunk(av, next);
    }
}

HOT_INLINE void check_remalloced_chunk(const HeapState &av, const Chunk *p, Word s) {
    Word sz = p->size & SizeAndMapped;
    check_inuse_chunk(av, p);
    DL_CHECK((sz & AlignMask) == 0);
    DL_CHECK(sz >= MinSize);
    DL_CHECK(aligned_ok(chunk2mem(p)));
    DL_CHECK(sz >= s);
    DL_CHECK(sz < s + MinSize);
}

HOT_INLINE void check_malloced_chunk(const HeapState &av, const Chunk *p, Word s) {
    check_remalloced_chunk(av, p, s);
    // A fresh chunk is the first one or follows one in use (free ones coalesce).
    DL_CHECK(prev_inuse(p));
}

void check_malloc_state(const HeapState &av) {
    if (av.top == nullptr || av.top == initial_top())
        return;
    DL_CHECK((av.pagesize & (av.pagesize - 1)) == 0);
    DL_CHECK(av.max_fast <= request2size(MaxFastSize));

    Word total = 0;
    int max_fast_bin = fastbin_index(av.max_fast);
    for (int i = 0; i < NFastBins; ++i) {
        const Chunk *p = av.fastbins[i];
        if (i > max_fast_bin)
            DL_CHECK(p == nullptr);
        while (p) {
            check_inuse_chunk(av, p);
            total += chunksize(p);
            DL_CHECK(fastbin_index(chunksize(p)) == i);
            p = p->fd;
        }
    }
    if (total != 0)
        DL_CHECK(av.have_fastchunks);

    for (int i = 1; i < NBins; ++i) {
        Chunk *b = bin_at(i);
        if (i >= 2) {
            bool binbit = get_binmap(i);
            bool empty = last(b) == b;
            if (!binbit)
                DL_CHECK(empty);
        }
        for (const Chunk *p = last(b); p != b; p = p->bk) {
            check_free_chunk(av, p);
            Word size = chunksize(p);
            total += size;
            if (i >= 2) {
                DL_CHECK(bin_index(size) == i);
                // Large bins are kept sorted, largest first.
                DL_CHECK(p->bk == b || chunksize(p->bk) >= chunksize(p));
            }
            for (const Chunk *q = next_chunk(p); q != av.top && inuse(q) && chunksize(q) >= MinSize;
                 q = next_chunk(q))
                check_inuse_chunk(av, q);
        }
    }

    unsigned cached_total = 0;
    for (int i = 0; i < NCacheBins; ++i) {
        unsigned n = 0;
        for (const Chunk *p = av.cache[i]; p; p = p->fd) {
            check_address(av, p);
            DL_CHECK(cached(p));
            DL_CHECK(cache_index(chunksize(p)) == i);
            check_inuse_chunk(av, p);
            DL_CHECK(++n <= DlCacheDepth);
        }
        DL_CHECK(n == av.cache_count[i]);
        cached_total += n;
    }
    DL_CHECK(cached_total == av.cached_chunks);

    DL_CHECK(total <= av.max_total_mem);
    DL_CHECK(av.sbrked_mem <= av.max_sbrked_mem);
    DL_CHECK(av.sbrked_mem <= av.max_total_mem);
    check_chunk(av, av.top);
}

// ----------------------------------------------------------------------------
// The algorithm

HOT_INLINE void unlink_chunk(Chunk *p) {
    Chunk *fd = p->fd;
    Chunk *bk = p->bk;
    DL_CHECK(fd->bk == p && bk->fd == p);
    fd->bk = bk;
    bk->fd = fd;
}

void *heap_malloc(HeapState &av, Word nb);
inline Word heap_free(HeapState &av, Chunk *p, bool may_cache = false);

// A chunk of nb bytes from the front cache, or null. Every check is on the chunk
// taken and its neighbours: a list link overwritten after the free leads out of the
// heap or to a chunk that is not cached, and ends the process.
HOT_INLINE void *cache_get(HeapState &av, Word nb) {
    if (nb > CacheMaxChunk)
        return nullptr;
    int i = cache_index(nb);
    Chunk *p = av.cache[i];
    if (!p)
        return nullptr;
    check_address(av, p);
    DL_CHECK(cached(p));
    DL_CHECK(chunksize(p) == nb);
    Chunk *next = p->fd;
    DL_CHECK((next == nullptr) == (av.cache_count[i] == 1));
    av.cache[i] = next;
    --av.cache_count[i];
    --av.cached_chunks;
    p->size &= ~InCache;
    check_remalloced_chunk(av, p, nb);
    return chunk2mem(p);
}

// Files a checked chunk in use in the front cache while its size's list has room.
HOT_INLINE bool cache_put(HeapState &av, Chunk *p, Word size) {
    if (size > CacheMaxChunk)
        return false;
    int i = cache_index(size);
    if (av.cache_count[i] >= DlCacheDepth)
        return false;
    p->size |= InCache;
    p->fd = av.cache[i];
    av.cache[i] = p;
    ++av.cache_count[i];
    ++av.cached_chunks;
    return true;
}

// Hands every cached chunk back to the arena, so that they can merge before the
// heap grows.
void flush_cache(HeapState &av) {
    for (int i = 0; i < NCacheBins; ++i) {
        Chunk *p = av.cache[i];
        av.cache[i] = nullptr;
        av.cache_count[i] = 0;
        while (p) {
            check_address(av, p);
            DL_CHECK(cached(p));
            Chunk *next = p->fd;
            p->size &= ~InCache;
            heap_free(av, p);
            p = next;
        }
    }
    av.cached_chunks = 0;
}

// Merges the free chunk p of `size` bytes with the free chunks before and after it,
// then files the result first on the unsorted list, or makes it the top when the top
// follows it. p becomes the merged chunk; the result is its size.
inline Word coalesce(HeapState &av, Chunk *&p, Word size) {
    Chunk *nextchunk = chunk_at_offset(p, size);
    Word nextsize = chunksize(nextchunk);

    if (!prev_inuse(p)) {
        Word prevsize = p->prev_size;
        size += prevsize;
        p = chunk_before(p, prevsize);
        unlink_chunk(p);
    }
    if (nextchunk != av.top) {
        bool nextinuse = inuse_bit_at_offset(nextchunk, nextsize);
        clear_inuse_bit_at_offset(nextchunk, 0);
        if (!nextinuse) {
            size += nextsize;
            unlink_chunk(nextchunk);
        }
        Chunk *bck = unsorted_chunks();
        Chunk *fwd = bck->fd;
        p->bk = bck;
        p->fd = fwd;
        bck->fd = p;
        fwd->bk = p;
        set_head(p, size | PrevInUse);
        set_foot(p, size);
    } else {
        size += nextsize;
        set_head(p, size | PrevInUse);
        av.top = p;
    }
    return size;
}

// Empties the fast bins, merging each chunk with its free neighbours; the first
// call sets the arena up instead.
void consolidate(HeapState &av) {
    if (!av.initialized) {
        init_state(av);
        check_malloc_state(av);
        return;
    }
    av.have_fastchunks = false;
    for (int i = 0; i < NFastBins; ++i) {
        Chunk *p = av.fastbins[i];
        if (!p)
            continue;
        av.fastbins[i] = nullptr;
        do {
            check_inuse_chunk(av, p);
            Chunk *nextp = p->fd;
            coalesce(av, p, p->size & SizeAndMapped);
            p = nextp;
        } while (p);
    }
}

// Gives the top of the heap back to the system when it is large; our MORECORE
// keeps every committed page, so the break never moves down.
bool sys_trim(HeapState &av, Word pad) {
    Word pagesz = av.pagesize;
    Word top_size = chunksize(av.top);
    if (top_size < pad + MinSize + pagesz)
        return false;
    Word extra = ((top_size - pad - MinSize + (pagesz - 1)) / pagesz - 1) * pagesz;
    if (extra == 0)
        return false;
    char *current_brk = static_cast<char *>(dl_morecore(0));
    if (current_brk != reinterpret_cast<char *>(av.top) + top_size)
        return false;
    dl_morecore(-ptrdiff_t(extra));
    char *new_brk = static_cast<char *>(dl_morecore(0));
    if (new_brk == MoreCoreFailure)
        return false;
    Word released = Word(current_brk - new_brk);
    if (released == 0)
        return false;
    av.sbrked_mem -= released;
    set_head(av.top, (top_size - released) | PrevInUse);
    check_malloc_state(av);
    return true;
}

// nb bytes cut from the front of the top chunk, which keeps the rest; null when the
// top is too small to leave a chunk behind.
inline void *carve_top(HeapState &av, Word nb) {
    Chunk *victim = av.top;
    Word size = chunksize(victim);
    if (size < nb + MinSize)
        return nullptr;
    Word remainder_size = size - nb;
    Chunk *remainder = chunk_at_offset(victim, nb);
    av.top = remainder;
    set_head(victim, nb | PrevInUse);
    set_head(remainder, remainder_size | PrevInUse);
    check_malloced_chunk(av, victim, nb);
    return chunk2mem(victim);
}

void *sys_alloc(HeapState &av, Word nb) {
    // Cached and fast chunks may add up to enough: merge them and start over first.
    if (av.cached_chunks) {
        flush_cache(av);
        return heap_malloc(av, nb);
    }
    if (av.have_fastchunks) {
        DL_CHECK(in_smallbin_range(nb));
        consolidate(av);
        return heap_malloc(av, nb);
    }

    Chunk *old_top = av.top;
    Word old_size = chunksize(old_top);
    char *old_end = reinterpret_cast<char *>(chunk_at_offset(old_top, old_size));
    char *brk = MoreCoreFailure;
    char *snd_brk = MoreCoreFailure;
    const Word pagemask = av.pagesize - 1;

    DL_CHECK((old_top == initial_top() && old_size == 0) || (old_size >= MinSize && prev_inuse(old_top)));
    DL_CHECK(old_size < nb + MinSize);

    Word size = nb + av.top_pad + MinSize;
    if (av.contiguous)
        size -= old_size;
    // The share only where the reservation has room for it: the last growths take just
    // what is asked, so the heap can still be filled to its end.
    const Word room = DlReserveSize - g_core.committed;
    const Word share = av.sbrked_mem / GrowthShare;
    if (ptrdiff_t(size) > 0 && size < room)
        size += share < room - size ? share : room - size;
    size = (size + pagemask) & ~pagemask;
    if (ptrdiff_t(size) > 0)
        brk = static_cast<char *>(dl_morecore(ptrdiff_t(size)));

    if (brk != MoreCoreFailure) {
        // The break moves in whole commit steps: take everything it moved.
        char *end = static_cast<char *>(dl_morecore(0));
        if (end > brk)
            size = Word(end - brk);
        av.sbrked_mem += size;

        if (brk == old_end && snd_brk == MoreCoreFailure) {
            set_head(old_top, (size + old_size) | PrevInUse);
        } else if (av.contiguous && old_size != 0 && brk < old_end) {
            // The break went down behind our back: stop trusting contiguity.
            av.contiguous = false;
        } else {
            ptrdiff_t front_misalign = 0;
            ptrdiff_t end_misalign = 0;
            ptrdiff_t correction = 0;
            char *aligned_brk = brk;

            if (av.contiguous) {
                // Someone else moved the break: count the gap as ours and start a
                // new top at the break, leaving fenceposts on the old one.
                if (old_size != 0)
                    av.sbrked_mem += Word(brk - old_end);
                front_misalign = ptrdiff_t(reinterpret_cast<uintptr_t>(chunk2mem(brk)) & AlignMask);
                if (front_misalign > 0) {
                    correction = ptrdiff_t(Alignment) - front_misalign;
                    aligned_brk += correction;
                }
                correction += ptrdiff_t(old_size);
                end_misalign = ptrdiff_t(reinterpret_cast<uintptr_t>(brk + size + correction));
                correction += ptrdiff_t((Word(end_misalign) + pagemask) & ~pagemask) - end_misalign;
                DL_CHECK(correction >= 0);
                snd_brk = static_cast<char *>(dl_morecore(correction));
                if (snd_brk == MoreCoreFailure) {
                    correction = 0;
                    snd_brk = static_cast<char *>(dl_morecore(0));
                } else if (correction > 0) {
                    correction = static_cast<char *>(dl_morecore(0)) - snd_brk;
                }
            } else {
                front_misalign = ptrdiff_t(reinterpret_cast<uintptr_t>(chunk2mem(brk)) & AlignMask);
                if (front_misalign > 0)
                    aligned_brk += ptrdiff_t(Alignment) - front_misalign;
                snd_brk = static_cast<char *>(dl_morecore(0));
            }

            if (snd_brk != MoreCoreFailure) {
                av.top = reinterpret_cast<Chunk *>(aligned_brk);
                set_head(av.top, Word(snd_brk - aligned_brk + correction) | PrevInUse);
                av.sbrked_mem += Word(correction);
                if (old_size != 0) {
                    // Two size-word fenceposts keep consolidation off the gap.
                    old_size = (old_size - 3 * SizeSz) & ~AlignMask;
                    set_head(old_top, old_size | PrevInUse);
                    chunk_at_offset(old_top, old_size)->size = SizeSz | PrevInUse;
                    chunk_at_offset(old_top, old_size + SizeSz)->size = SizeSz | PrevInUse;
                    if (old_size >= MinSize) {
                        Word saved = av.trim_threshold;
                        av.trim_threshold = ~Word(0);
                        heap_free(av, old_top);
                        av.trim_threshold = saved;
                    }
                }
            }
        }

        if (av.sbrked_mem > av.max_sbrked_mem)
            av.max_sbrked_mem = av.sbrked_mem;
        if (av.sbrked_mem > av.max_total_mem)
            av.max_total_mem = av.sbrked_mem;
        check_malloc_state(av);

        if (void *mem = carve_top(av, nb))
            return mem;
    }
    errno = ENOMEM;
    return nullptr;
}

void *malloc_from_top(HeapState &av, Word nb) {
    if (void *mem = carve_top(av, nb))
        return mem;
    return sys_alloc(av, nb);
}

// Takes nb bytes off the front of a binned chunk; the rest goes to the unsorted
// list, which is empty at this point.
void *split_binned(HeapState &av, Chunk *victim, Word nb, bool remember_remainder) {
    Word size = chunksize(victim);
    Word remainder_size = size - nb;
    if (remainder_size < MinSize) {
        set_inuse_bit_at_offset(victim, size);
    } else {
        Chunk *remainder = chunk_at_offset(victim, nb);
        Chunk *unsorted = unsorted_chunks();
        unsorted->bk = unsorted->fd = remainder;
        remainder->bk = remainder->fd = unsorted;
        if (remember_remainder)
            av.last_remainder = remainder;
        set_head(victim, nb | PrevInUse);
        set_head(remainder, remainder_size | PrevInUse);
        set_foot(remainder, remainder_size);
    }
    check_malloced_chunk(av, victim, nb);
    return chunk2mem(victim);
}

void *heap_malloc(HeapState &av, Word nb) {
    // Nothing was ever freed: the bins are empty, go straight to the top.
    if (!av.have_anychunks) {
        if (!av.initialized)
            consolidate(av);
        return malloc_from_top(av, nb);
    }

    if (nb <= av.max_fast) {
        Chunk **fb = &av.fastbins[fastbin_index(nb)];
        if (Chunk *victim = *fb) {
            *fb = victim->fd;
            check_remalloced_chunk(av, victim, nb);
            return chunk2mem(victim);
        }
    }

    int idx;
    if (in_smallbin_range(nb)) {
        idx = smallbin_index(nb);
        Chunk *bin = bin_at(idx);
        Chunk *victim = last(bin);
        if (victim != bin) {
            Chunk *bck = victim->bk;
            set_inuse_bit_at_offset(victim, nb);
            bin->bk = bck;
            bck->fd = bin;
            check_malloced_chunk(av, victim, nb);
            return chunk2mem(victim);
        }
    } else {
        // Large requests merge the fast chunks first so that fragments do not pile up.
        idx = largebin_index(nb);
        if (av.have_fastchunks)
            consolidate(av);
    }

    // Sort the recently freed chunks into their bins, taking an exact fit at once.
    Chunk *unsorted = unsorted_chunks();
    Chunk *victim;
    while ((victim = unsorted->bk) != unsorted) {
        Chunk *bck = victim->bk;
        Word size = chunksize(victim);

        // Runs of small requests carve the last remainder for locality.
        if (in_smallbin_range(nb) && bck == unsorted && victim == av.last_remainder && size > nb + MinSize) {
            Word remainder_size = size - nb;
            Chunk *remainder = chunk_at_offset(victim, nb);
            unsorted->bk = unsorted->fd = remainder;
            av.last_remainder = remainder;
            remainder->bk = remainder->fd = unsorted;
            set_head(victim, nb | PrevInUse);
            set_head(remainder, remainder_size | PrevInUse);
            set_foot(remainder, remainder_size);
            check_malloced_chunk(av, victim, nb);
            return chunk2mem(victim);
        }

        unsorted->bk = bck;
        bck->fd = unsorted;

        if (size == nb) {
            set_inuse_bit_at_offset(victim, size);
            check_malloced_chunk(av, victim, nb);
            return chunk2mem(victim);
        }

        int victim_index;
        Chunk *fwd;
        if (in_smallbin_range(size)) {
            victim_index = smallbin_index(size);
            bck = bin_at(victim_index);
            fwd = bck->fd;
        } else {
            victim_index = largebin_index(size);
            bck = bin_at(victim_index);
            fwd = bck->fd;
            if (fwd != bck) {
                if (size <= chunksize(bck->bk)) {
                    // Smallest of the bin: goes last without a walk.
                    fwd = bck;
                    bck = bck->bk;
                } else {
                    while (size < chunksize(fwd))
                        fwd = fwd->fd;
                    bck = fwd->bk;
                }
            }
        }
        mark_bin(victim_index);
        victim->bk = bck;
        victim->fd = fwd;
        fwd->bk = victim;
        bck->fd = victim;
    }

    // Large request: the smallest chunk of its own bin that fits.
    if (!in_smallbin_range(nb)) {
        Chunk *bin = bin_at(idx);
        victim = first(bin);
        if (victim != bin && chunksize(victim) >= nb) {
            for (victim = last(bin); chunksize(victim) < nb; victim = victim->bk) {
            }
            unlink_chunk(victim);
            return split_binned(av, victim, nb, false);
        }
    }

    // The next non-empty larger bin, found through the bitmap.
    if (++idx >= NBins)
        return malloc_from_top(av, nb);
    Chunk *bin = bin_at(idx);
    int block = idx2block(idx);
    unsigned map = av.binmap[block];
    unsigned bit = idx2bit(idx);
    for (;;) {
        if (bit > map || bit == 0) {
            do {
                if (++block >= BinMapSize)
                    return malloc_from_top(av, nb);
            } while ((map = av.binmap[block]) == 0);
            bin = bin_at(block << BinMapShift);
            bit = 1;
        }
        while ((bit & map) == 0) {
            bin = next_bin(bin);
            bit <<= 1;
            DL_CHECK(bit != 0);
        }
        victim = last(bin);
        if (victim == bin) {
            // A stale bit: clear it and look further.
            av.binmap[block] = map &= ~bit;
            bin = next_bin(bin);
            bit <<= 1;
            continue;
        }
        DL_CHECK(chunksize(victim) >= nb);
        Chunk *bck = victim->bk;
        bin->bk = bck;
        bck->fd = bin;
        return split_binned(av, victim, nb, in_smallbin_range(nb));
    }
}

// The result: the size the chunk had, known good once the checks passed. With
// may_cache a small chunk goes to the front cache when there is room.
HOT_INLINE Word heap_free(HeapState &av, Chunk *p, bool may_cache) {
    Word size = chunksize(p);
    // A cached chunk still looks in use: the bit is what tells a second free.
    DL_CHECK(!cached(p));
    check_inuse_chunk(av, p);
    const Word freed = size;
    if (may_cache && cache_put(av, p, size))
        return freed;

    if (size <= av.max_fast) {
        Chunk **fb = &av.fastbins[fastbin_index(size)];
        // The same chunk twice in a row would make the bin a cycle.
        DL_CHECK(*fb != p);
        av.have_fastchunks = true;
        av.have_anychunks = true;
        p->fd = *fb;
        *fb = p;
        return freed;
    }

    av.have_anychunks = true;
    size = coalesce(av, p, size);
    if (p == av.top)
        check_chunk(av, p);
    else
        check_free_chunk(av, p);

    // Freeing a big chunk is a good time to merge fragments and trim the top.
    if (size >= ConsolidationThreshold) {
        if (av.have_fastchunks)
            consolidate(av);
        if (chunksize(av.top) >= av.trim_threshold)
            sys_trim(av, av.top_pad);
    }
    return freed;
}

// *old_size: the size the chunk had, known good once the checks passed.
void *heap_realloc(HeapState &av, void *oldmem, Word nb, Word *old_size) {
    Chunk *oldp = mem2chunk(oldmem);
    Word oldsize = chunksize(oldp);
    DL_CHECK(!cached(oldp));
    check_inuse_chunk(av, oldp);
    *old_size = oldsize;

    Chunk *newp;
    Word newsize;
    if (oldsize >= nb) {
        newp = oldp;
        newsize = oldsize;
    } else {
        Chunk *next = chunk_at_offset(oldp, oldsize);
        if (next == av.top && (newsize = oldsize + chunksize(next)) >= nb + MinSize) {
            // Grow into the top.
            set_head_size(oldp, nb);
            av.top = chunk_at_offset(oldp, nb);
            set_head(av.top, (newsize - nb) | PrevInUse);
            check_inuse_chunk(av, oldp);
            return oldmem;
        } else if (next != av.top && !inuse(next) && (newsize = oldsize + chunksize(next)) >= nb) {
            // Grow into the free neighbour.
            newp = oldp;
            unlink_chunk(next);
        } else {
            void *newmem = cache_get(av, nb);
            if (!newmem)
                newmem = heap_malloc(av, nb);
            if (!newmem)
                return nullptr;
            newp = mem2chunk(newmem);
            newsize = chunksize(newp);
            if (newp == next) {
                // The fresh chunk is our neighbour: join it instead of copying.
                newsize += oldsize;
                newp = oldp;
            } else {
                Word copysize = oldsize - SizeSz;
                Word ncopies = copysize / sizeof(Word);
                DL_CHECK(ncopies >= 3);
                memcpy(newmem, oldmem, copysize);
                heap_free(av, oldp, true);
                check_inuse_chunk(av, newp);
                return newmem;
            }
        }
    }

    // Give back what lies beyond nb when it is enough for a chunk of its own.
    DL_CHECK(newsize >= nb);
    Word remainder_size = newsize - nb;
    if (remainder_size < MinSize) {
        set_head_size(newp, newsize);
        set_inuse_bit_at_offset(newp, newsize);
    } else {
        Chunk *remainder = chunk_at_offset(newp, nb);
        set_head_size(newp, nb);
        set_head(remainder, remainder_size | PrevInUse);
        set_inuse_bit_at_offset(remainder, remainder_size);
        heap_free(av, remainder, true);
    }
    check_inuse_chunk(av, newp);
    return chunk2mem(newp);
}

bool is_region_block(const void *mem) {
    return (load_word(static_cast<const char *>(mem) - SizeSz) & IsMapped) != 0;
}

// The low half of the word has the flag bits over the chunk size, like any size
// word; the high half keeps the chunk size whole.
size_t region_data_size(const void *mem) {
    Word chunk = load_word(static_cast<const char *>(mem) - SizeSz) >> 32;
    return chunk >= DlRegionHeaderSize ? chunk - DlRegionHeaderSize : 0;
}

} // namespace

// ----------------------------------------------------------------------------

void *dl_morecore(ptrdiff_t increment) {
    MoreCoreState &core = g_core;
    if (!core.reserved) {
        void *base = VirtualAlloc(nullptr, DlReserveSize, MEM_RESERVE, PAGE_READWRITE);
        if (!base)
            heap_fatal("MoreCore_Reserved", 5137);
        core.reserved = true;
        core.base = static_cast<char *>(base);
        core.brk = core.base;
        core.committed = 0;
        diagnostic("MORECORE: reserved %i\n", int(DlReserveSize));
    }

    if (increment > 0) {
        Word wanted = Word(increment);
        Word size = wanted > ~Word(0) - (DlCommitStep - 1) ? wanted : (wanted + DlCommitStep - 1) & ~(DlCommitStep - 1);
        void *result = nullptr;
        if (size <= DlReserveSize - core.committed)
            result = VirtualAlloc(core.brk, size, MEM_COMMIT, PAGE_READWRITE);
        if (!result) {
            // Whoever reports this must not come back into the heap.
            g_dying = true;
            diagnostic("MORECORE: commit failed, total committed size can't exceed peak-usage:\n%lld + %lld > %u\n",
                       static_cast<long long>(core.committed), static_cast<long long>(size),
                       unsigned(DlReserveSize));
            static char text[4096];
            snprintf(text, sizeof(text),
                     "MORECORE: commit failed, total committed size can't exceed peak-usage:\n%lld + %lld > %u\n",
                     static_cast<long long>(core.committed), static_cast<long long>(size), unsigned(DlReserveSize));
            MessageBoxA(nullptr, text, "Memory Manager", MB_ICONERROR);
            heap_fatal("result", 5176);
        }
        char *old_brk = core.brk;
        core.committed += size;
        core.brk += size;
        diagnostic("MORECORE: committed %i (total %i)\n", int(size), int(core.committed));
        return old_brk;
    }
    if (increment == 0)
        return core.brk;
    return nullptr;
}

void dl_write_region_header(void *at, size_t data_size) {
    u64 chunk = u64(data_size + DlRegionHeaderSize) & 0xFFFFFFFFu;
    u64 head = (chunk << 32) | chunk | DlRegionFlags;
    memcpy(at, &head, sizeof(head));
}

void *dl_malloc_sized(size_t bytes, size_t *usable) {
    if (g_dying) {
        void *mem = malloc(bytes);
        *usable = mem ? malloc_usable_size(mem) : 0;
        return mem;
    }
    *usable = 0;
    if (bytes >= DlMaxRequest) {
        errno = ENOMEM;
        return nullptr;
    }
    Word nb = request2size(bytes);
    void *mem = cache_get(g_av, nb);
    if (!mem)
        mem = heap_malloc(g_av, nb);
    if (mem)
        *usable = chunksize(mem2chunk(mem)) - SizeSz; // fresh from the arena: in use
    return mem;
}

size_t dl_free_sized(void *block) {
    if (!block)
        return 0;
    if (is_region_block(block))
        return region_data_size(block);
    if (g_dying) {
        size_t usable = dl_usable_size(block);
        if (!in_reservation(block))
            free(block);
        return usable;
    }
    if (!g_av.initialized)
        consolidate(g_av);
    // A block that is not in use never comes back: the checks end the process.
    return heap_free(g_av, mem2chunk(block), true) - SizeSz;
}

void *dl_realloc_sized(void *block, size_t bytes, size_t *old_usable, size_t *usable) {
    if (!block) {
        *old_usable = 0;
        return dl_malloc_sized(bytes, usable);
    }
    *usable = 0;
    bool region = is_region_block(block);
    *old_usable = g_dying || region ? dl_usable_size(block) : 0;
    if (g_dying && !region) {
        void *fresh;
        if (!in_reservation(block)) {
            fresh = realloc(block, bytes);
        } else {
            fresh = malloc(bytes);
            if (fresh)
                memcpy(fresh, block, *old_usable < bytes ? *old_usable : bytes);
        }
        if (fresh)
            *usable = malloc_usable_size(fresh);
        return fresh;
    }
    if (bytes >= DlMaxRequest) {
        errno = ENOMEM;
        return nullptr;
    }
    if (region) {
        // Region blocks are never given back one by one: copy and leave it.
        size_t keep = *old_usable;
        void *fresh = dl_malloc_sized(bytes, usable);
        if (fresh)
            memcpy(fresh, block, keep < bytes ? keep : bytes);
        return fresh;
    }
    if (!g_av.initialized)
        consolidate(g_av);
    Word old_size = 0;
    void *fresh = heap_realloc(g_av, block, request2size(bytes), &old_size);
    *old_usable = old_size - SizeSz; // a block not in use never comes back: the checks end the process
    if (fresh)
        *usable = chunksize(mem2chunk(fresh)) - SizeSz;
    return fresh;
}

void *dl_malloc(size_t bytes) {
    size_t usable;
    return dl_malloc_sized(bytes, &usable);
}

void dl_free(void *block) { dl_free_sized(block); }

void *dl_realloc(void *block, size_t bytes) {
    size_t old_usable, usable;
    return dl_realloc_sized(block, bytes, &old_usable, &usable);
}

size_t dl_usable_size(const void *block) {
    if (!block)
        return 0;
    if (is_region_block(block))
        return region_data_size(block);
    if (g_dying && !in_reservation(block))
        return malloc_usable_size(const_cast<void *>(block));
    const Chunk *p = mem2chunk(block);
    return inuse(p) && !cached(p) ? chunksize(p) - SizeSz : 0;
}

DlHeapStats dl_heap_stats() {
    DlHeapStats stats;
    stats.initialized = g_av.initialized;
    stats.base = g_core.reserved ? g_core.base : nullptr;
    stats.reserved = g_core.reserved ? DlReserveSize : 0;
    stats.committed = g_core.committed;
    stats.system_mem = g_av.sbrked_mem;
    stats.top_size = g_av.top ? chunksize(g_av.top) : 0;
    stats.page_size = g_av.pagesize;
    return stats;
}

void dl_check_heap() {
    if (g_av.initialized)
        check_malloc_state(g_av);
}
