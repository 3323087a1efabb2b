// Named allocators. Every block of the engine comes from one of them.
#pragma once

#include "Core/Base/Types.h"
#include "Win32/Sync.h"

class Allocator {
public:
    virtual ~Allocator() {}
    virtual u32 query() { return 0; }
    virtual void release_all() {}
    virtual u32 size_of(void *block) = 0;
    virtual void *alloc(u32 size, u32 *usable = nullptr) = 0;
    virtual void *shrink(void *block, u32 size, u32 *usable = nullptr) = 0;
    virtual void *expand(void *block, u32 size, u32 *usable = nullptr) = 0;
    virtual void *resize(void *block, u32 size, u32 *usable = nullptr) = 0;
    virtual void *realloc(void *block, u32 size, u32 *usable = nullptr) = 0;
    virtual void free(void *block) = 0;
    virtual void print_statistics(u32 buffer_size, char *buffer) {
        (void)buffer_size;
        (void)buffer;
    }

    const char *name() const { return _name; }

    u32 current = 0;
    u32 peak = 0;
    u32 alloc_calls = 0;
    u32 free_calls = 0;
    u32 realloc_calls = 0;
    u32 resize_calls = 0;
    u32 shrink_calls = 0;
    u32 expand_calls = 0;

protected:
    // What resize does once the block's usable size `have` is known: nothing when the
    // size stays, else expand or shrink.
    void *_resize_from(void *block, u32 have, u32 size, u32 *usable) {
        if (size == have) {
            if (usable)
                *usable = have;
            return block;
        }
        if (size > have)
            return expand(block, size, usable);
        shrink(block, size, usable);
        return block;
    }

    char _name[128] = {0};
};

// An allocator over the program's heap that counts what it holds and keeps a
// histogram of block sizes.
class HeapAllocator : public Allocator {
public:
    enum {
        BucketCount = 64,
        SmallBucketWidth = 8,    // small buckets: usable sizes up to SmallLimit
        SmallLimit = 512,
        LargeBucketWidth = 1024, // large buckets: up to LargeLimit; larger ones are not recorded
        LargeLimit = 65535
    };
    struct Bucket {
        u32 count;
        u32 wasted;
    };

    explicit HeapAllocator(const char *name);
    // Frees nothing: the named allocators live until the process ends.
    ~HeapAllocator() override {}

    u32 query() override { return 0; }
    void release_all() override {}
    u32 size_of(void *block) override;
    void *alloc(u32 size, u32 *usable = nullptr) override;
    void *shrink(void *block, u32 size, u32 *usable = nullptr) override;
    void *expand(void *block, u32 size, u32 *usable = nullptr) override;
    void *resize(void *block, u32 size, u32 *usable = nullptr) override;
    void *realloc(void *block, u32 size, u32 *usable = nullptr) override;
    void free(void *block) override;
    void print_statistics(u32 buffer_size, char *buffer) override;

    const Bucket &small_bucket(u32 i) const { return _small[i]; }
    const Bucket &large_bucket(u32 i) const { return _large[i]; }

private:
    void _record(u32 requested, u32 usable);
    void _account(u32 old_usable, u32 new_usable);

    Bucket _small[BucketCount];
    Bucket _large[BucketCount];
};

// A recursive lock (a critical section in the original platform's terms).
class CriticalSection {
public:
    constexpr CriticalSection() : _section(), _initialized(false) {}
    ~CriticalSection();
    void enter();
    void leave();
    bool initialized() const { return __atomic_load_n(&_initialized, __ATOMIC_RELAXED); }

private:
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

    CRITICAL_SECTION _section;
    bool _initialized;
};

void mem_init();
Allocator *mem_std();
Allocator *mem_tmp();
Allocator *mem_str();
Allocator *mem_hstr();
Allocator *mem_rgn();
Allocator *mem_lua();

enum { MaxAllocators = 64 };
void mem_register_allocator(Allocator *allocator);
u32 mem_allocator_count();
Allocator *mem_allocator(u32 index);

// The lock switch: while on, every heap call of the named allocators runs under
// the process-wide critical section. It starts off; heap calls are guarded anyway
// once the process has a second thread (libraries' own threads reach operator new).
void mem_set_heap_lock(bool on);
bool mem_heap_lock();
CriticalSection &mem_heap_section();
