// The define table: names compared whole, the order kept, growth, memory that runs
// short, and names chosen to crowd it.
#include "Core/CountingAllocator.h"
#include "Core/TestHashKey.h"

#include "Core/Config/DefineTable.h"
#include "Core/Text/Hash.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

const DefineTable::Define *define_named(const DefineTable &t, const std::string &name) {
    return t.find(name.data(), u32(name.size()));
}

TEST(DefineTable, NamesAreComparedWholeAndKeptInOrder) {
    ASSERT_EQ(hash_string("ZDA"), hash_string("tun"));
    const struct {
        std::string name;
        const char *text;
    } defines[] = {
        {"ZDA", "1"}, {"tun", "0"}, // of one 32-bit hash
        {"ab", "2"},  {"abc", "3"}, {"a", "4"}, // each the start of another
        {std::string("a\0b", 3), "5"},          // its length counts, not its NUL
    };
    DefineTable t;
    EXPECT_EQ(define_named(t, "a"), nullptr);
    for (const auto &d : defines) {
        ASSERT_EQ(define_named(t, d.name), nullptr) << d.name;
        ASSERT_TRUE(t.add(d.name.data(), u32(d.name.size()), d.text)) << d.name;
    }
    ASSERT_EQ(t.count(), 6u);
    for (u32 i = 0; i < t.count(); ++i) {
        SCOPED_TRACE(defines[i].name);
        const DefineTable::Define *found = define_named(t, defines[i].name);
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->text, defines[i].text);
        EXPECT_EQ(t[i].name, defines[i].name.data());
        EXPECT_EQ(t[i].length, defines[i].name.size());
    }
    for (const char *absent : {"abcd", "b", "ZD", "tunx", ""})
        EXPECT_EQ(define_named(t, absent), nullptr) << absent;

    // A text replaced is that define's alone.
    t.find("tun", 3)->text = "7";
    EXPECT_STREQ(define_named(t, "tun")->text, "7");
    EXPECT_STREQ(define_named(t, "ZDA")->text, "1");

    t.clear();
    EXPECT_EQ(t.count(), 0u);
    EXPECT_EQ(define_named(t, "ZDA"), nullptr);
    ASSERT_TRUE(t.add("tun", 3, "8"));
    EXPECT_STREQ(define_named(t, "tun")->text, "8");
    EXPECT_EQ(define_named(t, "ZDA"), nullptr);
}

// Through every growth of the table, what it holds is what a map of the same names
// holds.
TEST(DefineTable, MatchesAMapThroughItsGrowth) {
    std::mt19937 rng(11);
    std::vector<std::string> names;
    names.reserve(100000); // the table keeps pointers to them
    std::map<std::string, u32> added;
    DefineTable t;
    while (names.size() < 100000) {
        std::string name = "n" + std::to_string(rng() % 400000);
        if (added.count(name))
            continue;
        names.push_back(name);
        added[name] = u32(names.size() - 1);
        ASSERT_TRUE(t.add(names.back().data(), u32(names.back().size()), names.back().c_str()));
        // At each power of two, every name added so far, and some never added.
        if ((names.size() & (names.size() - 1)) == 0) {
            for (const std::string &n : names)
                ASSERT_EQ(define_named(t, n)->text, n.c_str());
            for (u32 k = 0; k < 100; ++k) {
                const std::string other = "n" + std::to_string(400000 + k);
                ASSERT_EQ(define_named(t, other), nullptr);
            }
        }
    }
    ASSERT_EQ(t.count(), added.size());
    for (const auto &entry : added) {
        EXPECT_EQ(define_named(t, entry.first)->text, names[entry.second].c_str());
        EXPECT_EQ(t[entry.second].name, names[entry.second].data());
    }
}

// Without memory for more slots or more defines nothing is added, and what the table
// held stays found.
TEST(DefineTable, WithoutMemoryNothingIsAdded) {
    CountingAllocator alloc;
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i)
        names.push_back("define" + std::to_string(i));
    DefineTable t(&alloc);
    auto add = [&](int i) { return t.add(names[i].data(), u32(names[i].size()), names[i].c_str()); };
    auto refuse = [&](bool on) { alloc.refuse_alloc = alloc.refuse_realloc = alloc.refuse_expand = on; };
    // 12 defines fill the first 16 slots to three quarters: the 13th needs more of
    // them. 16 fill the defines' block of 16: the 17th needs a larger one.
    for (int full : {12, 16}) {
        SCOPED_TRACE(full);
        while (int(t.count()) < full)
            ASSERT_TRUE(add(int(t.count())));
        refuse(true);
        EXPECT_FALSE(add(full));
        refuse(false);
        EXPECT_EQ(t.count(), u32(full));
        EXPECT_EQ(define_named(t, names[full]), nullptr);
        for (int i = 0; i < full; ++i)
            EXPECT_EQ(define_named(t, names[i])->text, names[i].c_str()) << names[i];
    }
    ASSERT_TRUE(add(16));
    EXPECT_EQ(define_named(t, names[16])->text, names[16].c_str());
    EXPECT_EQ(alloc.live, 2); // the defines and the slots
}

// Names a file chooses so that the hash it knows places them all in one run of slots
// (lookup2, the names' hash on every machine, or the table's keyed hash under the key
// of another run), defined and then looked up as a file does, cost the table what a
// table at most three quarters full costs whatever the names: a few slots looked at
// for a name's search, its define and its share of the growths, about ten in all.
// The bound is the same for ordinary names, so that a hash that crowds every name
// (however it is made) fails it too. The table's key is one the test sets, so that
// the count is the same at every run.
TEST(DefineTable, NamesChosenToCrowdItCostWhatOtherNamesCost) {
    const u32 count = 10000;
    const u64 most_per_name = 20;
    // 16,384 slots at the end, the names alike in all of them but the lowest six.
    const std::vector<NamesToCrowd> cases = names_to_crowd(count, 0x3FFF, 64);
    const TestHashKey key;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.names.size(), count);
        DefineTable t;
        for (const std::string &name : c.names) {
            ASSERT_EQ(define_named(t, name), nullptr);
            ASSERT_TRUE(t.add(name.data(), u32(name.size()), name.c_str()));
        }
        for (const std::string &name : c.names)
            ASSERT_EQ(define_named(t, name)->text, name.c_str());
        EXPECT_LE(t.slots_looked_at(), most_per_name * count) << "slots looked at for " << count << " names";
    }
}

} // namespace
