// Test allocator over malloc: counts calls, remembers the sizes asked, can report
// extra usable room and can be told to refuse.
#pragma once

#include "Core/Base/Assert.h"
#include "Core/Memory/Memory.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <cstring>
#include <vector>

class CountingAllocator : public Allocator {
public:
    // Every block really holds `slack` bytes more than asked and says so.
    explicit CountingAllocator(u32 slack = 0) : slack(slack) {}
    ~CountingAllocator() override {}

    u32 slack;
    bool refuse_alloc = false;
    bool refuse_realloc = false;
    bool refuse_expand = false;
    // A block whose usable size may grow in place up to this many bytes.
    u32 room_in_place = 0;
    std::vector<u32> alloc_sizes, realloc_sizes, expand_sizes;
    int live = 0;

    u32 size_of(void *block) override { return block ? header(block)->usable : 0; }

    void *alloc(u32 size, u32 *usable = nullptr) override {
        ++alloc_calls;
        alloc_sizes.push_back(size);
        if (refuse_alloc)
            return nullptr;
        return make(size, usable);
    }
    void *shrink(void *block, u32 size, u32 *usable = nullptr) override {
        ++shrink_calls;
        if (usable)
            *usable = size_of(block);
        (void)size;
        return block;
    }
    void *expand(void *block, u32 size, u32 *usable = nullptr) override {
        ++expand_calls;
        expand_sizes.push_back(size);
        if (!block) {
            if (usable)
                *usable = 0;
            return nullptr;
        }
        Header *h = header(block);
        if (!refuse_expand && size > h->usable && size <= h->capacity)
            h->usable = size;
        if (usable)
            *usable = h->usable;
        return size <= h->usable ? block : nullptr;
    }
    void *resize(void *block, u32 size, u32 *usable = nullptr) override {
        ++resize_calls;
        if (!block)
            return nullptr;
        if (size <= size_of(block)) {
            if (usable)
                *usable = size_of(block);
            return block;
        }
        --expand_calls;
        return expand(block, size, usable);
    }
    void *realloc(void *block, u32 size, u32 *usable = nullptr) override {
        ++realloc_calls;
        realloc_sizes.push_back(size);
        if (refuse_realloc)
            return nullptr;
        // Always moves, so stale pointers into the old block show up.
        void *fresh = make(size, usable);
        if (block) {
            u32 keep = size_of(block) < size ? size_of(block) : size;
            memcpy(fresh, block, keep);
            release(block);
        }
        return fresh;
    }
    void free(void *block) override {
        if (!block)
            return;
        ++free_calls;
        release(block);
    }

private:
    struct alignas(16) Header {
        u32 usable;
        u32 capacity;
    };
    static Header *header(void *block) { return static_cast<Header *>(block) - 1; }

    void *make(u32 size, u32 *usable) {
        u32 usable_size = size + slack;
        u32 capacity = usable_size > room_in_place ? usable_size : room_in_place;
        Header *h = static_cast<Header *>(malloc(sizeof(Header) + capacity));
        h->usable = usable_size;
        h->capacity = capacity;
        memset(h + 1, 0xCD, capacity);
        ++live;
        if (usable)
            *usable = usable_size;
        return h + 1;
    }
    void release(void *block) {
        --live;
        memset(block, 0xDD, header(block)->capacity);
        ::free(header(block));
    }
};

// Runs f, which must fail the check at file:line with the expression text; when
// function is given, the report must name it ("Array<int>::erase").
template <class F>
void expect_assertion(F f, const char *file, int line, const char *expression, const char *function = nullptr) {
    MessageBoxRecorder boxes;
    try {
        f();
        ADD_FAILURE() << "no assertion (expected " << file << ":" << line << " \"" << expression << "\")";
        return;
    } catch (const AssertionFailure &failure) {
        EXPECT_STREQ(failure.file, file);
        EXPECT_EQ(failure.line, line);
        EXPECT_STREQ(failure.expression, expression);
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);
    if (function) {
        std::string at = std::string("Assertion Failed at ") + function + "() in " + file + ":" + std::to_string(line);
        EXPECT_EQ(boxes.boxes[0].text.compare(0, at.size(), at), 0) << boxes.boxes[0].text;
    }
}
