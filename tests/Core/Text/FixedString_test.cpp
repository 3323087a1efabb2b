// Texts in fixed buffers and the helpers that edit such buffers.
#include "Core/CountingAllocator.h"

#include "Core/Text/FixedString.h"

#include <gtest/gtest.h>

#include <string>

TEST(FixedString, HoldsOneCharacterLessThanItsBuffer) {
    FixedString<200> s;
    EXPECT_EQ(s.length(), 0u);
    EXPECT_STREQ(s.text(), "");
    // The terminator needs one of the 200 bytes, so 199 appends fill the buffer and the next must
    // be refused with text and length unchanged.
    for (int i = 0; i < 199; ++i)
        s += char('a' + i % 26);
    EXPECT_EQ(s.length(), 199u);
    std::string before = s.text();
    expect_assertion([&] { s += 'z'; }, "FixedString", 320, "_length < Length");
    EXPECT_EQ(s.length(), 199u);
    EXPECT_EQ(before, s.text());
}

TEST(FixedString, IndexIsCheckedAgainstTheCapacity) {
    FixedString<8> s("abc");
    EXPECT_EQ(s[5], 0); // past the text but inside the buffer
    s[1] = 'B';
    EXPECT_STREQ(s.text(), "aBc");
    // The bound is the buffer size, not the text length: index 7 is the last one allowed for 8
    // bytes, for reading and writing alike.
    expect_assertion([&] { s[8] = 'x'; }, "FixedString", 178, "i < Length");
    const FixedString<8> &c = s;
    expect_assertion([&] { (void)c[8]; }, "FixedString", 189, "i < Length");
}

TEST(FixedString, EraseCutsTheCountToTheText) {
    struct Case {
        u32 pos, count;
        const char *left;
    };
    // A count past the end is cut to what remains: from position 4 of "abcdef" only two characters
    // are left, so asking for 10 removes "ef".
    const Case cases[] = {{0, 1, "bcdef"}, {2, 2, "abef"}, {4, 10, "abcd"}, {5, 1, "abcde"}, {0, 6, ""}};
    for (const Case &c : cases) {
        FixedString<16> s("abcdef");
        s.erase(c.pos, c.count);
        EXPECT_STREQ(s.text(), c.left) << c.pos << "," << c.count;
        EXPECT_EQ(s.length(), strlen(c.left));
    }
    FixedString<16> s("abc");
    // The position must be that of a character. 3 is where the terminator of "abc" stands, so it
    // is refused even though the count could be cut to nothing.
    expect_assertion([&] { s.erase(3, 1); }, "FixedString", 269, "pos < _length");
    EXPECT_STREQ(s.text(), "abc");
}

TEST(FixedStringUtil, Find) {
    struct Case {
        const char *text, *pattern;
        u32 start;
        i32 found;
    };
    // Results count from the start of the text, not from the start position: "bc" sought from 2 in
    // "abcabc" is found at 4. An empty pattern matches at the start position, except in an empty
    // text, which gives -1. "aab" makes the search begin again after a partial match.
    const Case cases[] = {
        {"abc", "c", 0, 2},  {"abc", "", 1, 1},    {"", "", 0, -1},     {"abcabc", "bc", 2, 4},
        {"abc", "x", 0, -1}, {"abc", "abcd", 0, -1}, {"aab", "ab", 0, 1}, {"abc", "c", 2, 2},
    };
    for (const Case &c : cases) {
        char buffer[200] = {0};
        strcpy(buffer, c.text);
        EXPECT_EQ(FixedStringUtil::Find(buffer, 200, c.pattern, c.start), c.found)
            << "\"" << c.text << "\" / \"" << c.pattern << "\" from " << c.start;
    }
    // With a size of 4 the last start allowed is 2, since 3 + 1 is not below 4.
    expect_assertion([] { FixedStringUtil::Find("abc", 4, "c", 3); }, "FixedString", 58, "start_pos + 1 < max_len");
}

TEST(FixedStringUtil, CopyWritesAtAPositionAndChecksTheRoom) {
    char buffer[8] = "abcdef";
    u32 length = 6;
    // The copy ends the text where it stops: 2 + 3 = 5, so the old "f" is dropped.
    FixedStringUtil::Copy(buffer, &length, 8, "XYZ", 2, FixedStringUtil::WholeSource);
    EXPECT_STREQ(buffer, "abXYZ");
    EXPECT_EQ(length, 5u);
    FixedStringUtil::Copy(buffer, &length, 8, "123456", 5, 2);
    EXPECT_STREQ(buffer, "abXYZ12");
    EXPECT_EQ(length, 7u);

    expect_assertion([&] { FixedStringUtil::Copy(buffer, &length, 8, "x", 8, 1); }, "FixedString", 23,
                     "pos <= dest_len");
    expect_assertion([&] { FixedStringUtil::Copy(buffer, &length, 8, "123456789", 0, 100); }, "FixedString", 28,
                     "i + pos < max_len");
    // Four characters from position 4 would fill all 8 bytes and leave no room for the terminator.
    expect_assertion([&] { FixedStringUtil::Copy(buffer, &length, 8, "1234", 4, 100); }, "FixedString", 32,
                     "i + pos < max_len");
    EXPECT_STREQ(buffer, "abXYZ12"); // refused copies wrote nothing
    EXPECT_EQ(length, 7u);
}

TEST(FixedStringUtil, InsertOpensAGap) {
    char buffer[16] = "abcd";
    u32 length = 4;
    FixedStringUtil::Insert(buffer, &length, 16, 2, "XYZ", FixedStringUtil::WholeSource);
    EXPECT_STREQ(buffer, "abXYZcd");
    EXPECT_EQ(length, 7u);
    // A position equal to the length is allowed and appends; the count of 1 takes only the "1".
    FixedStringUtil::Insert(buffer, &length, 16, 7, "12", 1);
    EXPECT_STREQ(buffer, "abXYZcd1");
    // A count beyond the source takes only what the source has.
    FixedStringUtil::Insert(buffer, &length, 16, 0, "<", 5);
    EXPECT_STREQ(buffer, "<abXYZcd1");
    EXPECT_EQ(length, 9u);

    expect_assertion([&] { FixedStringUtil::Insert(buffer, &length, 16, 10, "x", 1); }, "FixedString", 42,
                     "pos <= dest_len");
    // The sum must stay below the size: 9 + 6 + 1 = 16 is refused for 16 bytes, while five
    // characters, giving 15, would pass the check.
    expect_assertion([&] { FixedStringUtil::Insert(buffer, &length, 16, 0, "123456", 6); }, "FixedString", 47,
                     "dest_len + count + 1 < max_len");
    EXPECT_STREQ(buffer, "<abXYZcd1");

    FixedString<12> s("hello");
    s.insert(5, " you");
    EXPECT_STREQ(s.text(), "hello you");
    EXPECT_EQ(s.find("you"), 6);
}
