// Hashed texts: the hash of their own copy, rebuilt in place or moved.
#include "Core/CountingAllocator.h"

#include "Core/Text/HString.h"

#include <gtest/gtest.h>

#include <string>

TEST(HString, CarriesTheHashOfItsOwnCopy) {
    HString none;
    // A hash of 0 goes with having no text; it is not the hash of "", which hash_string gives as a
    // nonzero value.
    EXPECT_EQ(none.hash(), 0u);
    EXPECT_FALSE(none.has_text());
    EXPECT_STREQ(none.text(), "");

    char source[] = "Texture";
    HString h(source);
    EXPECT_EQ(h.hash(), 0xfa2d34b4u);
    EXPECT_NE(h.text(), source);
    source[0] = 'X';
    EXPECT_STREQ(h.text(), "Texture");

    HString same("Texture"), other("texture");
    EXPECT_TRUE(h == same);
    EXPECT_TRUE(h != other);

    HString part("abcdef", 3);
    EXPECT_STREQ(part.text(), "abc");
    EXPECT_EQ(part.hash(), hash_string("abc"));

    // A null source resets the hash but leaves the old characters readable, so text() alone
    // doesn't show that the string was reset.
    part._construct(nullptr);
    EXPECT_EQ(part.hash(), 0u);
    EXPECT_STREQ(part.text(), "abc");
}

TEST(HString, RebuildsItsTextInPlaceOrMoved) {
    Allocator *hstr = mem_hstr();
    u32 frees = hstr->free_calls;
    {
        HString h("a");
        const char *longer = "a text far longer than the first block could ever hold in place";
        h._construct(longer);
        EXPECT_STREQ(h.text(), longer);
        EXPECT_EQ(h.hash(), hash_string(longer));
        h._construct("short");
        EXPECT_STREQ(h.text(), "short");
        // The source lies inside the text being replaced, so it must be read before it is
        // overwritten: "short" from 2 on is "ort".
        h._construct(h.text() + 2); // its own text as the source
        EXPECT_STREQ(h.text(), "ort");
        EXPECT_EQ(h.hash(), hash_string("ort"));

        HString copy(h);
        EXPECT_NE(copy.text(), h.text());
        EXPECT_STREQ(copy.text(), "ort");
        HString assigned;
        assigned = copy;
        EXPECT_TRUE(assigned == h);
    }
    // The inner scope has ended, so h, copy and assigned have each given back a block of their
    // own; moving h to a larger one may add more, hence at least 3.
    EXPECT_GE(hstr->free_calls, frees + 3);
}
