// Owned texts on the string allocator: termination, self-assignment and the format limit.
#include "Core/CountingAllocator.h"

#include "Core/Text/AString.h"

#include <gtest/gtest.h>

#include <string>

TEST(AString, HoldsATerminatedTextOnStrMem) {
    AString empty;
    EXPECT_STREQ(empty.text(), "");
    EXPECT_EQ(empty.length(), 0u);
    // An empty string has no block, so data() is null while text() still gives a readable "".
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.allocator(), mem_str());

    AString s("abc");
    EXPECT_EQ(s.length(), 3u);
    // count() takes in the terminator: 3 characters + 1 = 4.
    EXPECT_EQ(s.count(), 4u);
    EXPECT_STREQ(s.c_str(), "abc");
    AString null_text(nullptr);
    EXPECT_STREQ(null_text.text(), "");

    AString copy(s);
    copy += "def";
    copy += 'g';
    EXPECT_STREQ(copy.text(), "abcdefg");
    EXPECT_STREQ(s.text(), "abc");
    s = copy;
    EXPECT_TRUE(s == "abcdefg");
    EXPECT_TRUE(s == copy);
    s = "x";
    EXPECT_TRUE(s != copy);
    EXPECT_EQ(s.length(), 1u);
    s.clear();
    EXPECT_STREQ(s.text(), "");
}

TEST(AString, TakesItsOwnTextAsSource) {
    AString s("0123456789");
    s.set(s.text() + 4, 3);
    EXPECT_STREQ(s.text(), "456");
    // Each pass doubles the text, so six take 3 characters to 192 and the last "456" starts at
    // 189.
    for (int i = 0; i < 6; ++i)
        s.append(s.text()); // grows, moving the block under its source
    EXPECT_EQ(s.length(), 3u * 64u);
    EXPECT_EQ(std::string(s.text()).substr(189), "456");
    // The argument points into the string's own text, which must stay readable until the result is
    // made.
    s.format("<%s>", s.text() + 189);
    EXPECT_STREQ(s.text(), "<456>");
}

TEST(AString, FormatKeepsAtMostTheLimit) {
    AString s;
    EXPECT_EQ(s.format("%d-%s", 42, "x"), 4);
    EXPECT_STREQ(s.text(), "42-x");
    std::string big(3000, 'q');
    // Returns the length kept, where snprintf would report the 3001 characters wanted; the '!'
    // falls to the cut.
    EXPECT_EQ(s.format("%s!", big.c_str()), 1024);
    EXPECT_EQ(s.length(), 1024u);
    EXPECT_EQ(std::string(s.text()), big.substr(0, 1024));
    EXPECT_EQ(s.format("%s", ""), 0);
    EXPECT_STREQ(s.text(), "");
}
