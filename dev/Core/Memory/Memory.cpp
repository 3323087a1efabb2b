// The named heap allocators, their statistics table, the global operator new and
// delete, and the lock around the heap.
#include "Core/Memory/Memory.h"

#include "Core/Memory/DlHeap.h"
#include "Core/Base/Assert.h"
#include "Core/Base/Report.h"
#include "Win32/Process.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ext/atomicity.h>
#include <malloc.h>
#include <new>

namespace {

// ----------------------------------------------------------------------------
// The heap underneath. With VANTAS_SYSTEM_HEAP the blocks come from the C heap so
// that the sanitizers see every one of them.

u32 clamp_u32(size_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(value); }

// The calls that change a block also answer usable sizes: the statistics need them
// and the heap knows them without a second look at the block.
#if VANTAS_SYSTEM_HEAP
u32 heap_usable(void *block) { return block ? clamp_u32(malloc_usable_size(block)) : 0; }
void *heap_alloc(u32 size, u32 *usable) {
    // Requests at or over the arena's own limit are refused here too, so both builds turn down the
    // same sizes.
    void *block = size >= DlMaxRequest ? nullptr : malloc(size);
    *usable = heap_usable(block);
    return block;
}
// realloc(p, 0) of the C library frees the block: never ask it for 0 bytes.
void *heap_realloc(void *block, u32 size, u32 *old_usable, u32 *usable) {
    *old_usable = heap_usable(block);
    // The old usable size is read before this call because the block may have moved or gone
    // afterwards. If the call fails, the old block is still valid and the caller keeps it.
    void *fresh = size >= DlMaxRequest ? nullptr : ::realloc(block, size ? size : 1);
    *usable = heap_usable(fresh);
    return fresh;
}
// The C heap may move a block it shrinks: leave the block as it is.
void *heap_shrink(void *block, u32) { return block; }
u32 heap_free(void *block) {
    // The size has to be read while the block is still allocated.
    u32 usable = heap_usable(block);
    ::free(block);
    return usable;
}
#else
u32 heap_usable(void *block) { return clamp_u32(dl_usable_size(block)); }
inline void *heap_alloc(u32 size, u32 *usable) {
    size_t got;
    void *block = dl_malloc_sized(size, &got);
    *usable = clamp_u32(got);
    return block;
}
inline void *heap_realloc(void *block, u32 size, u32 *old_usable, u32 *usable) {
    size_t had, got;
    void *fresh = dl_realloc_sized(block, size, &had, &got);
    *old_usable = clamp_u32(had);
    *usable = clamp_u32(got);
    return fresh;
}
// Used only for a real shrink, where dl_realloc keeps the block in place; HeapAllocator::shrink
// counts on getting the same address back.
void *heap_shrink(void *block, u32 size) { return dl_realloc(block, size); }
inline u32 heap_free(void *block) { return clamp_u32(dl_free_sized(block)); }
#endif

// ----------------------------------------------------------------------------
// The lock

bool g_lock_switch = false;

// Constant-initialised and never destroyed: blocks are still freed while the
// process runs its exit handlers.
union SectionHolder {
    CriticalSection section;
    // The constexpr constructor gives the section its value at compile time, so constructors of
    // other global objects can already allocate under the lock.
    constexpr SectionHolder() : section() {}
    // A union does not destroy its members by itself, so this empty body is what keeps
    // ~CriticalSection, and its DeleteCriticalSection, from running at exit.
    ~SectionHolder() {}
};
SectionHolder g_section;

// Holds the heap lock for one scope. It locks when the switch is on or the process is no longer
// single-threaded, so a program without threads skips the cost of the section.
class HeapGuard {
public:
    HeapGuard() : _locked(g_lock_switch || !__gnu_cxx::__is_single_threaded()) {
        if (_locked)
            g_section.section.enter();
    }
    ~HeapGuard() {
        if (_locked)
            g_section.section.leave();
    }

private:
    HeapGuard(const HeapGuard &) = delete;
    HeapGuard &operator=(const HeapGuard &) = delete;
    // The decision is made once and kept: the switch may be flipped while a guard is alive, and
    // the destructor must leave exactly when the constructor entered.
    bool _locked;
};

// ----------------------------------------------------------------------------
// The allocator list

enum { StdMem, TmpMem, StrMem, HStrMem, RgnMem, LuaMem, NamedCount };

// Indexed by the enum above, while g_list holds whatever was registered, in order of registration.
HeapAllocator *g_named[NamedCount];
Allocator *g_list[MaxAllocators];
u32 g_count = 0;
bool g_ready = false;

void create_named() {
    // The order must match the enum, since the index alone ties a name to its accessor.
    static const char *const names[NamedCount] = {"StdMem", "TmpMem", "StrMem", "HStrMem", "RgnMem", "LuaMem"};
    for (int i = 0; i < NamedCount; ++i) {
        // The allocator objects live in C heap memory, outside the heap they serve.
        void *memory = malloc(sizeof(HeapAllocator));
        if (!memory) {
            fputs("no memory for the named allocators\n", stderr);
            ExitProcess(13);
        }
        // Placement new is needed here: the global operator new goes through named() to mem_init,
        // which would re-enter the initialisation that is running this function.
        g_named[i] = new (memory) HeapAllocator(names[i]);
        mem_register_allocator(g_named[i]);
    }
    // The release store comes last and pairs with the acquire load in mem_init: a thread that
    // reads true also sees the filled g_named and g_list.
    __atomic_store_n(&g_ready, true, __ATOMIC_RELEASE);
}

// Each access goes through mem_init because operator new can be called by static constructors,
// before anything has set the allocators up.
inline HeapAllocator *named(int i) {
    mem_init();
    return g_named[i];
}

// Appends formatted text while room is left; the buffer always stays terminated.
class Appender {
public:
    Appender(char *buffer, u32 size) : _buffer(buffer), _size(size), _pos(0) {}
    void operator()(const char *format, ...) PRINTF_LIKE(2, 3);

private:
    char *_buffer;
    u32 _size;
    u32 _pos;
};

void Appender::operator()(const char *format, ...) {
    // Only the terminator's place is left, or a failed format has moved _pos to _size, so nothing
    // more is written.
    if (_pos + 1 >= _size)
        return;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(_buffer + _pos, _size - _pos, format, args);
    va_end(args);
    // A failed format may leave the text in any state: cut it back to where it ended and block
    // further appends.
    if (n < 0) {
        _buffer[_pos] = 0;
        _pos = _size;
        return;
    }
    // vsnprintf returns the length it wanted, not what it wrote, so the step is capped. With _size
    // 16 and _pos 10 the room is 5; a 20-character text moves _pos to 15, the place of the
    // terminator, and later calls return at once.
    u32 room = _size - _pos - 1;
    _pos += u32(n) < room ? u32(n) : room;
}

} // namespace

// ----------------------------------------------------------------------------
// CriticalSection

CriticalSection::~CriticalSection() {
    // A section that was never entered has nothing to delete.
    if (initialized())
        DeleteCriticalSection(&_section);
}

// There is no separate setup call: the first entry sets the flag that leave and the destructor
// test.
void CriticalSection::enter() {
    if (!initialized())
        __atomic_store_n(&_initialized, true, __ATOMIC_RELAXED);
    EnterCriticalSection(&_section);
}

void CriticalSection::leave() {
    if (!initialized()) {
        // Reported like the C run time's own check, and the call goes on.
        assert_report("CriticalSection", 61, "CriticalSection::leave", "_initialized");
        return;
    }
    LeaveCriticalSection(&_section);
}

// Switching this off does not disable locking; it returns HeapGuard to its automatic choice, which
// still locks once the process has threads.
void mem_set_heap_lock(bool on) { g_lock_switch = on; }
bool mem_heap_lock() { return g_lock_switch; }
// The same section HeapGuard enters. A critical section may be entered again by its owner, so a
// thread holding it can still allocate and free.
CriticalSection &mem_heap_section() { return g_section.section; }

// ----------------------------------------------------------------------------
// HeapAllocator

HeapAllocator::HeapAllocator(const char *name) {
    // A longer name is cut to fit and stays terminated; null becomes an empty name.
    snprintf(_name, sizeof(_name), "%s", name ? name : "");
    memset(_small, 0, sizeof(_small));
    memset(_large, 0, sizeof(_large));
}

// Counts the block in a table picked by its usable size, not the requested one; blocks over
// LargeLimit are not counted at all. Only alloc calls this, so the tables describe fresh
// allocations and not reallocations.
inline void HeapAllocator::_record(u32 requested, u32 usable) {
    Bucket *bucket;
    if (usable <= SmallLimit) {
        u32 index = usable / SmallBucketWidth;
        // A block of exactly SmallLimit bytes would fall one past the table.
        bucket = &_small[index < BucketCount ? index : BucketCount - 1];
    } else if (usable <= LargeLimit) {
        bucket = &_large[usable / LargeBucketWidth];
    } else {
        return;
    }
    bucket->count += 1;
    // The waste is the part of the block nobody asked for: a 10-byte request answered with 12
    // usable bytes adds 2.
    bucket->wasted += usable - requested;
}

inline void HeapAllocator::_account(u32 old_usable, u32 new_usable) {
    // A shrink relies on unsigned wraparound: going from 100 to 40 adds 2^32 - 60, which takes 60
    // off a 32-bit total.
    current += new_usable - old_usable;
    if (current > peak)
        peak = current;
}

u32 HeapAllocator::size_of(void *block) {
    if (!block)
        return 0;
    // The size comes from the heap's own bookkeeping, so even this query is made under the lock.
    HeapGuard guard;
    return heap_usable(block);
}

void *HeapAllocator::alloc(u32 size, u32 *usable) {
    HeapGuard guard;
    u32 got;
    void *block = heap_alloc(size, &got);
    // On failure *usable and all the counters stay as they were.
    if (!block)
        return nullptr;
    if (usable)
        *usable = got;
    _account(0, got);
    _record(size, got);
    ++alloc_calls;
    return block;
}

// Never fails for a real block: a size that is not below the usable one leaves it untouched, and
// the same address comes back either way.
void *HeapAllocator::shrink(void *block, u32 size, u32 *usable) {
    HeapGuard guard;
    ++shrink_calls;
    if (!block) {
        if (usable)
            *usable = 0;
        return nullptr;
    }
    u32 old_usable = heap_usable(block);
    // Only a real shrink reaches the heap, which then keeps the block in place.
    if (size < old_usable) {
        void *same = heap_shrink(block, size);
        // The size is read again because the heap may give back less than was asked, or nothing;
        // the total follows what really changed.
        if (same == block)
            _account(old_usable, heap_usable(block));
    }
    if (usable)
        *usable = heap_usable(block);
    return block;
}

// Does not grow anything: it only answers whether the block already has room for the size. *usable
// is set even when the answer is null, so the caller learns how much there is.
void *HeapAllocator::expand(void *block, u32 size, u32 *usable) {
    HeapGuard guard;
    ++expand_calls;
    u32 have = block ? heap_usable(block) : 0;
    if (usable)
        *usable = have;
    return have >= size ? block : nullptr;
}

void *HeapAllocator::resize(void *block, u32 size, u32 *usable) {
    HeapGuard guard;
    ++resize_calls;
    if (!block) {
        if (usable)
            *usable = 0;
        return nullptr;
    }
    // The size is measured here, under the guard, and handed on with the block.
    return _resize_from(block, heap_usable(block), size, usable);
}

void *HeapAllocator::realloc(void *block, u32 size, u32 *usable) {
    // Reallocating nothing makes a block: it counts as an allocation, so that the
    // table at exit compares the blocks made with the blocks freed.
    if (!block)
        return alloc(size, usable);
    HeapGuard guard;
    ++realloc_calls;
    u32 old_usable, got;
    void *fresh = heap_realloc(block, size, &old_usable, &got);
    // The old block is still the caller's, so its bytes stay in the total.
    if (!fresh)
        return nullptr;
    if (usable)
        *usable = got;
    _account(old_usable, got);
    return fresh;
}

void HeapAllocator::free(void *block) {
    if (!block)
        return;
    HeapGuard guard;
    ++free_calls;
    // heap_free returns the size the block had, so the total drops by the amount that was added
    // for it.
    current -= heap_free(block);
}

void HeapAllocator::print_statistics(u32 buffer_size, char *buffer) {
    if (!buffer || buffer_size == 0)
        return;
    Appender out(buffer, buffer_size);
    out("\n%s\n------------------------------\n", _name);
    out("%-8s %-10s %-10s\n", "block-sz", "alloc.cnt", "wasted");
    out("------------------------------\n");

    u64 wasted = 0;
    f64 bytes = 0.0;
    auto list = [&](const Bucket *buckets, u32 width) {
        for (u32 i = 0; i < BucketCount; ++i) {
            const Bucket &b = buckets[i];
            if (!b.count)
                continue;
            // Rows are labelled with the upper edge of their bucket: with a width of 8, index 2
            // collects usable sizes 16 to 23 and prints 24.
            u32 block_size = (i + 1) * width;
            out("%-8u %-10u %-10u\n", block_size, b.count, b.wasted);
            wasted += b.wasted;
            // An estimate, as each block is counted at its row's label. Ten blocks in the 24 row
            // that waste 30 bytes give 30 / 240, or 12.5%.
            bytes += f64(b.count) * f64(block_size);
        }
    };
    list(_small, SmallBucketWidth);
    list(_large, LargeBucketWidth);
    out("------------------------------\n");
    // With no counted blocks there is nothing to divide by.
    f64 percent = bytes > 0.0 ? 100.0 * f64(wasted) / bytes : 0.0;
    out("wasted total = %2.1f%% (%u bytes)\n", percent, u32(wasted));
}

// ----------------------------------------------------------------------------
// The named allocators and their list

void mem_init() {
    // The usual path after start-up: one acquire load and no lock.
    if (__atomic_load_n(&g_ready, __ATOMIC_ACQUIRE))
        return;
    // A function-local static makes the first creation safe even from two threads.
    static bool created = (create_named(), true);
    (void)created;
}

Allocator *mem_std() { return named(StdMem); }
Allocator *mem_tmp() { return named(TmpMem); }
Allocator *mem_str() { return named(StrMem); }
Allocator *mem_hstr() { return named(HStrMem); }
Allocator *mem_rgn() { return named(RgnMem); }
Allocator *mem_lua() { return named(LuaMem); }

// Must not call mem_init, unlike the two readers below: create_named calls this while the static
// in mem_init is still being initialised.
void mem_register_allocator(Allocator *allocator) {
    if (!allocator)
        return;
    if (g_count >= MaxAllocators) {
        report_warning("Memory", "allocator list is full (%i), \"%s\" is not listed\n", int(MaxAllocators),
                       allocator->name());
        return;
    }
    g_list[g_count++] = allocator;
}

u32 mem_allocator_count() {
    mem_init();
    return g_count;
}

Allocator *mem_allocator(u32 index) {
    mem_init();
    return index < g_count ? g_list[index] : nullptr;
}

// ----------------------------------------------------------------------------
// Global operator new and delete: every one goes to "TmpMem". An exhausted heap
// gives null; nothing is thrown.

namespace {

const size_t DefaultNewAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

inline void *new_block(size_t size) {
    // Without this test the cast below would cut a 64-bit size: 0x100000010 would turn into a
    // request for 16 bytes.
    if (size > 0xFFFFFFFFu)
        return nullptr;
    // The qualified name calls HeapAllocator's own alloc directly, with no virtual dispatch.
    return named(TmpMem)->HeapAllocator::alloc(u32(size));
}

inline void delete_block(void *block) {
    if (block)
        named(TmpMem)->HeapAllocator::free(block);
}

// Over-aligned objects: the raw block's address is kept in the word before the
// aligned one.
void *new_aligned(size_t size, size_t alignment) {
    if (alignment <= DefaultNewAlignment)
        return new_block(size);
    // Keeps the sum below from wrapping round to a small block.
    if (size > SIZE_MAX - alignment - sizeof(void *))
        return nullptr;
    char *raw = static_cast<char *>(new_block(size + alignment + sizeof(void *)));
    if (!raw)
        return nullptr;
    // Leaves room for the saved word, then rounds up; the mask needs a power-of-two alignment.
    // With 8-byte pointers, raw 0x1008 and alignment 32, 0x1008 + 8 + 31 = 0x102F is masked to
    // 0x1020, and raw is saved at 0x1018, inside the block.
    uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + sizeof(void *) + alignment - 1) & ~uintptr_t(alignment - 1);
    memcpy(reinterpret_cast<char *>(at) - sizeof(void *), &raw, sizeof(raw));
    return reinterpret_cast<void *>(at);
}

// The alignment must be the one given to new_aligned, because it alone tells whether an address
// was saved before the block.
void delete_aligned(void *block, size_t alignment) {
    if (!block)
        return;
    if (alignment <= DefaultNewAlignment) {
        delete_block(block);
        return;
    }
    void *raw;
    memcpy(&raw, static_cast<char *>(block) - sizeof(void *), sizeof(raw));
    delete_block(raw);
}

} // namespace

void *operator new(std::size_t size) { return new_block(size); }
void *operator new[](std::size_t size) { return new_block(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return new_block(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return new_block(size); }
void *operator new(std::size_t size, std::align_val_t alignment) { return new_aligned(size, size_t(alignment)); }
void *operator new[](std::size_t size, std::align_val_t alignment) { return new_aligned(size, size_t(alignment)); }
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return new_aligned(size, size_t(alignment));
}
void *operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return new_aligned(size, size_t(alignment));
}

void operator delete(void *block) noexcept { delete_block(block); }
void operator delete[](void *block) noexcept { delete_block(block); }
// The size passed by the compiler is not needed, as the heap finds it from the block.
void operator delete(void *block, std::size_t) noexcept { delete_block(block); }
void operator delete[](void *block, std::size_t) noexcept { delete_block(block); }
// The nothrow forms of delete are called by the language itself when a constructor throws inside
// the matching nothrow new.
void operator delete(void *block, const std::nothrow_t &) noexcept { delete_block(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { delete_block(block); }
// Aligned blocks need their own forms: the pointer may lie inside the raw block, and the heap can
// only free the raw address.
void operator delete(void *block, std::align_val_t alignment) noexcept { delete_aligned(block, size_t(alignment)); }
void operator delete[](void *block, std::align_val_t alignment) noexcept { delete_aligned(block, size_t(alignment)); }
void operator delete(void *block, std::size_t, std::align_val_t alignment) noexcept {
    delete_aligned(block, size_t(alignment));
}
void operator delete[](void *block, std::size_t, std::align_val_t alignment) noexcept {
    delete_aligned(block, size_t(alignment));
}
void operator delete(void *block, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    delete_aligned(block, size_t(alignment));
}
void operator delete[](void *block, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    delete_aligned(block, size_t(alignment));
}
