// Growable arrays: growth asked of the allocator, bounds, insertion and erasure.
#include "Core/CountingAllocator.h"

#include "Core/Containers/Array.h"
#include "Core/Containers/DynArray.h"
#include "Core/Containers/FixedArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the containers on an allocator that records the requested sizes and can refuse requests, so
// growth in place, reallocation and a fresh block can be told apart. Array appends through realloc
// and inserts into a new block, while DynArray holds real objects, first tries to expand its block
// and then moves it. Contents are compared after each change, and the counts of live blocks and
// live objects reveal leaks and double destruction. Broken preconditions are expected as
// assertions with their exact place and expression.
template <class T> std::vector<T> contents(const Array<T> &a) { return std::vector<T>(a.begin(), a.end()); }

// Appends 0 to n - 1 behind whatever the array already holds. Later tests rely on this to fill a
// partly used array exactly to its capacity.
Array<int> &fill(Array<int> &a, int n) {
    for (int i = 0; i < n; ++i)
        a.append(i);
    return a;
}

} // namespace

TEST(Array, GrowsByEightsAndAdoptsTheUsableSize) {
    CountingAllocator alloc;
    {
        Array<u32> a(&alloc);
        EXPECT_EQ(a.capacity(), 0u);
        EXPECT_EQ(a.data(), nullptr);
        for (u32 i = 0; i < 9; ++i)
            a.append(i);
        // Two requests serve nine appends: eight slots for the first and sixteen for the ninth.
        EXPECT_EQ(alloc.realloc_sizes, (std::vector<u32>{8 * 4, 16 * 4}));
        EXPECT_EQ(a.capacity(), 16u);
        EXPECT_EQ(a.count(), 9u);
        for (u32 i = 0; i < 9; ++i)
            EXPECT_EQ(a[i], i);
    }
    EXPECT_EQ(alloc.live, 0);

    // 12 spare bytes are three more u32 slots before the next realloc.
    CountingAllocator roomy(12);
    Array<u32> b(&roomy);
    b.append(1);
    // The 32 bytes asked for plus 12 spare make 44 usable bytes, hence 11 slots.
    EXPECT_EQ(b.capacity(), 11u);
    for (u32 i = 1; i < 11; ++i)
        b.append(i);
    EXPECT_EQ(roomy.realloc_sizes.size(), 1u);
    b.append(11);
    // The next request is the needed count rounded up to a multiple of eight, not the old capacity
    // plus eight: 12 elements ask for 16 slots, or 64 bytes. With the spare bytes that makes 76,
    // room for 19.
    EXPECT_EQ(roomy.realloc_sizes, (std::vector<u32>{32, 64}));
    EXPECT_EQ(b.capacity(), (64u + 12u) / 4u);
}

TEST(Array, AppendFallsBackToAFreshBlockAndOtherwiseDropsTheElement) {
    CountingAllocator alloc;
    Array<int> a(&alloc);
    alloc.refuse_realloc = true;
    a.append(7);
    ASSERT_EQ(a.count(), 1u);
    EXPECT_EQ(a[0], 7);
    EXPECT_EQ(alloc.alloc_sizes, (std::vector<u32>{8 * sizeof(int)}));

    fill(a, 7); // exactly full
    alloc.refuse_alloc = true;
    // With realloc and alloc both refused there is no room for a ninth element. It is dropped, and
    // the old block, count and contents stay as they were.
    a.append(99);
    EXPECT_EQ(a.count(), 8u);
    EXPECT_EQ(a.capacity(), 8u);
    EXPECT_EQ(contents(a), (std::vector<int>{7, 0, 1, 2, 3, 4, 5, 6}));
}

TEST(Array, AppendingItsOwnElementSurvivesTheMove) {
    CountingAllocator alloc; // every realloc moves and poisons the old block
    Array<u64> a(&alloc);
    for (u64 i = 0; i < 8; ++i)
        a.append(0x1111111111111111ull * (i + 1));
    // The argument refers into the block that this append moves. Its value must be taken before
    // the move, as the old block is poisoned and would give a different number.
    a.append(a[0]);
    ASSERT_EQ(a.count(), 9u);
    EXPECT_EQ(a[8], 0x1111111111111111ull);

    Array<u64> b(&alloc);
    for (u64 i = 0; i < 8; ++i)
        b.append(i + 100);
    // Ten elements do not fit into eight slots, so the block is replaced while the source points
    // into it. The values 106 and 107 must be read before the old block is given up.
    EXPECT_EQ(b.insert(0, b.data() + 6, 2), 0u); // from its own block, which must grow
    EXPECT_EQ(contents(b), (std::vector<u64>{106, 107, 100, 101, 102, 103, 104, 105, 106, 107}));
}

TEST(Array, CopyTakesExactlyWhatTheOtherHolds) {
    CountingAllocator mine(4), theirs;
    Array<int> source(&theirs);
    fill(source, 12);
    Array<int> copy(source);
    EXPECT_EQ(copy.allocator(), &theirs);
    // The source has 12 elements in 16 slots; the copy asks for the count, not the capacity.
    EXPECT_EQ(theirs.alloc_sizes.back(), 12 * sizeof(int));
    EXPECT_EQ(copy.capacity(), 12u);
    EXPECT_EQ(contents(copy), contents(source));

    Array<int> empty(&mine);
    Array<int> empty_copy(empty);
    // Copying an empty array allocates nothing and leaves its data pointer null.
    EXPECT_EQ(empty_copy.data(), nullptr);
    EXPECT_TRUE(mine.alloc_sizes.empty());

    // Assignment keeps the own allocator: first try in place, then a new block.
    Array<int> target(&mine);
    target.append(1);
    // Taken as a baseline so that only the attempt made by the assignment is counted.
    u32 expands = mine.expand_calls;
    target = source;
    EXPECT_EQ(mine.expand_calls, expands + 1);
    EXPECT_EQ(mine.expand_sizes.back(), 12 * sizeof(int));
    EXPECT_EQ(mine.alloc_sizes, (std::vector<u32>{12 * sizeof(int)}));
    EXPECT_EQ(target.allocator(), &mine);
    EXPECT_EQ(target.capacity(), 13u); // the block's 52 usable bytes hold 13
    EXPECT_EQ(contents(target), contents(source));

    CountingAllocator in_place;
    // The block may now expand to the 48 bytes that 12 integers need, so the assignment succeeds
    // in place and no new block is requested.
    in_place.room_in_place = 12 * sizeof(int);
    Array<int> grown(&in_place);
    grown.append(1);
    grown = source;
    EXPECT_TRUE(in_place.alloc_sizes.empty());
    EXPECT_EQ(contents(grown), contents(source));

    // Assigning an array to itself must not release or clear the elements before they are copied.
    target = target;
    EXPECT_EQ(contents(target), contents(source));
}

TEST(Array, BrokenPreconditionsAreReported) {
    CountingAllocator alloc;
    Array<int> a(&alloc);
    fill(a, 3);
    expect_assertion([&] { (void)a[3]; }, "Array", 238, "i < _used", "Array<int>::operator[]");
    const Array<int> &c = a;
    expect_assertion([&] { (void)c[100]; }, "Array", 238, "i < _used");
    expect_assertion([] { Array<int> none(nullptr); }, "Array", 101, "_alloc");

    // Copying and assigning both need a block here. Unlike append, they report its absence by an
    // assertion, and the assigned array stays empty.
    alloc.refuse_alloc = true;
    expect_assertion([&] { Array<int> copy(a); }, "Array", 150, "_ptr");
    Array<int> small(&alloc);
    expect_assertion([&] { small = a; }, "Array", 178, "p", "Array<int>::operator=");
    EXPECT_EQ(small.count(), 0u);
}

TEST(Array, EraseRemovesARunAndKeepsTheCapacity) {
    // Five elements are present in each case. A run may end exactly at the end, as 3 + 2 = 5 does,
    // and an empty run may start there. In the last case 1 + 0xFFFFFFFF becomes 0 in 32 bits,
    // which would pass a plain check of the sum.
    struct Case {
        u32 at, count;
        std::vector<int> left; // empty with fails = true: an assertion
        bool fails;
    };
    const Case cases[] = {
        {1, 2, {0, 3, 4}, false},
        {3, 2, {0, 1, 2}, false}, // the tail: nothing to move
        {0, 5, {}, false},
        {5, 0, {0, 1, 2, 3, 4}, false},
        {4, 2, {}, true},
        {6, 0, {}, true},
        {1, 0xFFFFFFFFu, {}, true}, // must not wrap around
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "erase(" << c.at << ", " << c.count << ")");
        CountingAllocator alloc;
        Array<int> a(&alloc);
        fill(a, 5);
        if (c.fails) {
            expect_assertion([&] { a.erase(c.at, c.count); }, "Array", 360, "at + count < _used", "Array<int>::erase");
            // The range is checked before anything moves, so a refused erase leaves the elements
            // intact.
            EXPECT_EQ(contents(a), (std::vector<int>{0, 1, 2, 3, 4}));
        } else {
            a.erase(c.at, c.count);
            EXPECT_EQ(contents(a), c.left);
        }
        EXPECT_EQ(a.capacity(), 8u);
    }
}

TEST(Array, InsertClampsToTheEndAndGrowsIntoANewBlock) {
    CountingAllocator alloc;
    Array<int> a(&alloc);
    fill(a, 4);
    // Position 100 lies beyond the four elements and is moved back to the end. The returned index,
    // 4, tells where the element really went.
    EXPECT_EQ(a.insert(100, 9), 4u);
    EXPECT_EQ(a.insert(1, 8), 1u);
    EXPECT_EQ(contents(a), (std::vector<int>{0, 8, 1, 2, 3, 9}));

    const int three[] = {-1, -2, -3};
    u32 allocs = alloc.alloc_calls;
    EXPECT_EQ(a.insert(2, three, 3), 2u); // 9 elements: a block of 16
    EXPECT_EQ(alloc.alloc_calls, allocs + 1);
    EXPECT_EQ(alloc.alloc_sizes.back(), 16 * sizeof(int));
    EXPECT_EQ(a.capacity(), 16u);
    EXPECT_EQ(contents(a), (std::vector<int>{0, 8, -1, -2, -3, 1, 2, 3, 9}));

    // Room left by an uninitialised insert is the caller's to fill.
    EXPECT_EQ(a.insert(0, nullptr, 2), 0u);
    EXPECT_EQ(a.count(), 11u);
    a[0] = 5;
    a[1] = 6;
    EXPECT_EQ(a[2], 0);

    // Out of memory: -1 and nothing changed.
    fill(a, 5);
    ASSERT_EQ(a.count(), a.capacity());
    std::vector<int> before = contents(a);
    alloc.refuse_alloc = true;
    EXPECT_EQ(a.insert(3, 1), ArrayInsertFailed);
    // 16 + 0xFFFFFFF0 is 0 in 32 bits. The count must be refused before any element is read, since
    // the source holds just three.
    EXPECT_EQ(a.insert(0, three, 0xFFFFFFF0u), ArrayInsertFailed);
    EXPECT_EQ(contents(a), before);
}

TEST(Array, ArrayInsertRefusesSizesThatWouldWrap) {
    CountingAllocator alloc;
    void *data = nullptr;
    u32 total = 0, used = 0;
    // 0x40000000 elements of 8 bytes are 0x200000000 bytes, whose low 32 bits are zero. The size
    // is refused before the allocator is asked, and the count stays at zero.
    EXPECT_EQ(array_insert(&data, &total, &used, &alloc, 0, 0x40000000u, 8, nullptr, 8), ArrayInsertFailed);
    EXPECT_TRUE(alloc.alloc_sizes.empty());
    EXPECT_EQ(used, 0u);
    // Position 5 is moved back to 0 in the empty array. Three elements of 4 bytes are stored, and
    // the room is rounded up to eight elements.
    EXPECT_EQ(array_insert(&data, &total, &used, &alloc, 5, 3, 4, "abcdefghijkl", 8), 0u);
    EXPECT_EQ(total, 8u);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(memcmp(data, "abcdefghijkl", 12), 0);
    // The plain function works on loose variables with no destructor, so the block has to be freed
    // by hand.
    alloc.free(data);
}

TEST(Array, ResizeAsksForExactlyTheCountAndNeverShrinks) {
    CountingAllocator alloc;
    Array<int> a(&alloc);
    fill(a, 3);
    // Unlike append, resize does not round up: 13 elements get 13 slots, and the old values are
    // kept.
    EXPECT_TRUE(a.resize(13));
    EXPECT_EQ(alloc.realloc_sizes.back(), 13 * sizeof(int));
    EXPECT_EQ(a.capacity(), 13u);
    EXPECT_EQ(a.count(), 13u);
    EXPECT_EQ(a[2], 2);

    EXPECT_TRUE(a.resize(2));
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(a.capacity(), 13u);
    a.clear();
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(a.capacity(), 13u);

    fill(a, 4);
    alloc.refuse_realloc = true;
    // Twenty elements exceed the 13 slots and need the refused realloc. The call returns false
    // with count and contents unchanged.
    EXPECT_FALSE(a.resize(20));
    EXPECT_EQ(contents(a), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(a.resize(0x80000000u)); // bytes beyond 32 bits
}

namespace {

// Counts the objects alive, and owns a heap text so copies must be real.
struct Tracked {
    static int alive;
    // Held through a pointer so that the object can be moved byte by byte; a std::string member
    // might point into itself and would break after such a move.
    std::string *name;
    Tracked() : name(new std::string("default")) { ++alive; }
    explicit Tracked(const char *n) : name(new std::string(n)) { ++alive; }
    Tracked(const Tracked &o) : name(new std::string(*o.name)) { ++alive; }
    // Both objects keep their own string and only the text is copied, so the number alive does not
    // change.
    Tracked &operator=(const Tracked &o) {
        *name = *o.name;
        return *this;
    }
    ~Tracked() {
        delete name;
        --alive;
    }
};
int Tracked::alive = 0;

std::vector<std::string> names(const DynArray<Tracked> &a) {
    std::vector<std::string> out;
    for (const Tracked &t : a)
        out.push_back(*t.name);
    return out;
}

} // namespace

TEST(DynArray, GrowsInPlaceFirstThenMovesBytewise) {
    CountingAllocator alloc;
    alloc.room_in_place = 16 * sizeof(Tracked);
    {
        DynArray<Tracked> a(&alloc);
        a.append(Tracked("0"));
        EXPECT_EQ(alloc.alloc_sizes, (std::vector<u32>{8 * sizeof(Tracked)}));
        for (int i = 1; i < 9; ++i)
            a.append(Tracked(std::to_string(i).c_str()));
        // The ninth asks for max(total + 8, used + 1) in place, which the block allows.
        EXPECT_EQ(alloc.expand_sizes.back(), 16 * sizeof(Tracked));
        EXPECT_EQ(alloc.alloc_sizes.size(), 1u);
        EXPECT_EQ(a.capacity(), 16u);
        for (int i = 9; i < 17; ++i)
            a.append(Tracked(std::to_string(i).c_str()));
        // No more room in place: a new block of 17 rounded up to 24.
        EXPECT_EQ(alloc.alloc_sizes.back(), 24 * sizeof(Tracked));
        EXPECT_EQ(a.count(), 17u);
        EXPECT_EQ(*a[16].name, "16");
        EXPECT_EQ(*a[0].name, "0");
        // The temporaries passed to append are gone by now. Moving to a new block neither
        // constructs nor destroys, so exactly the 17 stored objects remain.
        EXPECT_EQ(Tracked::alive, 17);
    }
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(alloc.live, 0);
}

TEST(DynArray, EraseDestroysTheRunAndMovesTheTail) {
    CountingAllocator alloc;
    DynArray<Tracked> a(&alloc);
    for (const char *n : {"a", "b", "c", "d", "e"})
        a.append(Tracked(n));
    a.erase(1, 2);
    EXPECT_EQ(names(a), (std::vector<std::string>{"a", "d", "e"}));
    EXPECT_EQ(Tracked::alive, 3);
    // Three objects are left, and a run of two from index 2 would reach past them. The refused
    // calls must not destroy any object, which the count below confirms.
    expect_assertion([&] { a.erase(2, 2); }, "DynArray", 450, "at + count < _used", "DynArray<{anonymous}::Tracked>::erase");
    expect_assertion([&] { (void)a[3]; }, "DynArray", 268, "i < _used");
    EXPECT_EQ(Tracked::alive, 3);
    // Clearing runs the destructors but keeps the block, so the capacity stays at eight.
    a.clear();
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(a.capacity(), 8u);
}

TEST(DynArray, CopiesAreDeepAndOwnElementsCanBeAppended) {
    CountingAllocator alloc;
    {
        DynArray<Tracked> a(&alloc);
        for (const char *n : {"a", "b", "c", "d", "e", "f", "g", "h"})
            a.append(Tracked(n));
        a.append(a[0]); // full: the block moves under the argument
        EXPECT_EQ(*a[8].name, "a");

        DynArray<Tracked> copy(a);
        *copy[0].name = "changed";
        EXPECT_EQ(*a[0].name, "a");
        DynArray<Tracked> assigned(&alloc);
        assigned.append(Tracked("x"));
        assigned = copy;
        EXPECT_EQ(names(assigned), names(copy));
        // Three arrays of nine objects each make 27. The "x" that the assignment replaced must
        // have been destroyed.
        EXPECT_EQ(Tracked::alive, 27);

        EXPECT_NE(a.insert(1, Tracked("new")), nullptr);
        EXPECT_EQ(*a[1].name, "new");
        EXPECT_EQ(*a[2].name, "b");
        // Shrinking destroys the objects beyond the second. Growing again constructs a new default
        // object at index 2 instead of bringing the old "b" back.
        EXPECT_TRUE(a.resize(2));
        EXPECT_TRUE(a.resize(3));
        EXPECT_EQ(*a[2].name, "default");
    }
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(alloc.live, 0);
}

TEST(DynArray, NothingIsAddedWithoutMemory) {
    CountingAllocator alloc;
    alloc.refuse_alloc = alloc.refuse_expand = true;
    DynArray<Tracked> a(&alloc);
    // A null return tells the caller that nothing was stored. The temporary dies at the end of the
    // statement, so a count of zero alive at the end shows that no copy was left behind.
    EXPECT_EQ(a.append(Tracked("x")), nullptr);
    EXPECT_EQ(a.insert(0, Tracked("y")), nullptr);
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(FixedArray, IsSizedAsAWholeAndBoundsChecked) {
    FixedArray<long> a(4);
    EXPECT_EQ(a.count(), 4u);
    for (long v : a)
        EXPECT_EQ(v, 0);
    a[3] = 42;
    FixedArray<long> copy(a);
    EXPECT_EQ(copy[3], 42);
    volatile u32 past = 4; // kept opaque so the compiler does not flag the refused write
    expect_assertion([&] { a[past] = 1; }, "FixedArray", 123, "index < _elem_count", "FixedArray<long int>::operator[]");
    EXPECT_TRUE(a.resize(2));
    EXPECT_EQ(a[1], 0);
    // Size zero leaves no data at all, so even index 0 is out of range.
    EXPECT_TRUE(a.resize(0));
    EXPECT_EQ(a.data(), nullptr);
    expect_assertion([&] { (void)a[0]; }, "FixedArray", 123, "index < _elem_count");
}
