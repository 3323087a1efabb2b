// Key-sorted tables: order, replacement, erasure and growth.
#include "Core/CountingAllocator.h"

#include "Core/Text/Hash.h"
#include "Core/Containers/HashTab.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {
// The keys come out in the table's own iteration order, so one comparison with a literal vector
// checks order, uniqueness and number together.
template <class V> std::vector<u32> keys(const HashTab<V> &t) {
    std::vector<u32> out;
    for (const auto &pair : t)
        out.push_back(pair.key);
    return out;
}
} // namespace

TEST(HashTab, KeepsKeysSortedUniqueAndUnsigned) {
    HashTab<int> t;
    EXPECT_EQ(t.find(5), nullptr);
    EXPECT_EQ(t.lower_bound(5), 0u);
    t.insert(5, 50);
    t.insert(1, 10);
    t.insert(3, 30);
    EXPECT_EQ(keys(t), (std::vector<u32>{1, 3, 5}));
    // Both new keys have the top bit set. Compared as signed numbers they would sort before 1;
    // they are expected after 5.
    t.insert(0xFFFFFFFFu, -1);
    t.insert(0x80000000u, -2);
    EXPECT_EQ(keys(t), (std::vector<u32>{1, 3, 5, 0x80000000u, 0xFFFFFFFFu}));

    // Key 3 is already there: the value changes from 30 to 33 and the count stays 5.
    ASSERT_NE(t.insert(3, 33), nullptr);
    EXPECT_EQ(t.count(), 5u);
    EXPECT_EQ(*t.find(3), 33);
    EXPECT_EQ(*t.find(0x80000000u), -2);
    EXPECT_EQ(t.find(4), nullptr);
    // The result is the index of the first key not below the argument: for 4 that is key 5 at
    // index 2, for 0xFFFFFFFE the last key at index 4.
    EXPECT_EQ(t.lower_bound(4), 2u);
    EXPECT_EQ(t.lower_bound(0xFFFFFFFEu), 4u);

    t.erase(4); // absent: nothing happens
    t.erase(1);
    EXPECT_EQ(keys(t), (std::vector<u32>{3, 5, 0x80000000u, 0xFFFFFFFFu}));
    // The brackets take an index, not a key. Four entries are left, so index 4 is one past the
    // end.
    expect_assertion([&] { (void)t[4]; }, "Array", 238, "i < _used");
}

TEST(HashTab, AppendsAtTheEndAndInsertsElsewhere) {
    CountingAllocator alloc;
    HashTab<u32> t(&alloc);
    for (u32 k = 10; k < 18; ++k)
        t.insert(k, k);
    EXPECT_EQ(alloc.realloc_calls, 1u); // the append rule: one block of 8
    EXPECT_EQ(alloc.alloc_calls, 0u);
    t.insert(1, 1); // full, at the front: a new block of 16 pairs
    EXPECT_EQ(alloc.alloc_sizes, (std::vector<u32>{16 * sizeof(HashTab<u32>::Pair)}));
    EXPECT_EQ(keys(t), (std::vector<u32>{1, 10, 11, 12, 13, 14, 15, 16, 17}));

    // Without memory nothing is added and nothing is reported.
    for (u32 k = 20; k < 27; ++k)
        t.insert(k, k);
    // The seven keys 20 to 26 bring the nine entries to 16, which fills the block, so the next new
    // key needs memory.
    alloc.refuse_alloc = alloc.refuse_realloc = true;
    EXPECT_EQ(t.insert(0, 0), nullptr);
    EXPECT_EQ(t.insert(100, 0), nullptr);
    EXPECT_EQ(t.count(), 16u);
    EXPECT_NE(t.insert(20, 5), nullptr); // replacing needs no memory
}

TEST(HashTab, MatchesAnOrderedMapUnderRandomUse) {
    std::mt19937 rng(7);
    HashTab<u32> t;
    std::map<u32, u32> m;
    for (int i = 0; i < 4000; ++i) {
        // The multiplier is odd, so the 600 possible keys stay distinct modulo 2^32. With 4000
        // rounds, replacing and erasing present keys happens often.
        u32 key = rng() % 600 * 0x01000193u; // spread over the whole range
        if (rng() % 3 == 0) {
            t.erase(key);
            m.erase(key);
        } else {
            t.insert(key, u32(i));
            m[key] = u32(i);
        }
    }
    ASSERT_EQ(t.count(), m.size());
    // The map walks its keys in ascending unsigned order, so entry i of the table must be the
    // map's i-th entry.
    u32 i = 0;
    for (const auto &entry : m) {
        EXPECT_EQ(t[i].key, entry.first);
        EXPECT_EQ(t[i].value, entry.second);
        ++i;
    }
}

TEST(HashTab, NamesAsKeys) {
    HashTab<const char *> factories;
    for (const char *name : {"RenderDX9", "MouseDX7", "KeyboardWin32"})
        factories.insert(hash_string(name), name);
    ASSERT_NE(factories.find(hash_string("MouseDX7")), nullptr);
    // find() gives a pointer to the stored value, which is itself a pointer to the name.
    EXPECT_STREQ(*factories.find(hash_string("MouseDX7")), "MouseDX7");
    EXPECT_EQ(factories.find(hash_string("MouseWin32")), nullptr);
}
