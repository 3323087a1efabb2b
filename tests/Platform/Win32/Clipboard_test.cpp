// Clipboard stand-in: Windows-1252 <-> UTF-8, movable blocks, open/empty/get/set over SDL.
#include "Win32/Clipboard.h"
#include "Win32/Process.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

HWND other_program() { return reinterpret_cast<HWND>(uintptr_t(0x5150)); }

struct CodePageCase {
    std::string cp1252;
    std::string utf8;
};

TEST(ClipboardCodePage, BytesAndCharactersMapBothWays) {
    const CodePageCase cases[] = {
        {"plain ASCII ~", "plain ASCII ~"},
        {"\x80", "\xE2\x82\xAC"},      // euro sign
        {"\x8A\x9F", "\xC5\xA0\xC5\xB8"}, // S caron, Y diaeresis
        {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"}, // unassigned bytes
        {"\xA0\xE9\xFF", "\xC2\xA0\xC3\xA9\xC3\xBF"},
    };
    for (const CodePageCase &c : cases) {
        EXPECT_EQ(platform_utf8_from_cp1252(c.cp1252.data(), c.cp1252.size()), c.utf8) << c.utf8;
        EXPECT_EQ(platform_cp1252_from_utf8(c.utf8.c_str()), c.cp1252) << c.utf8;
    }
}

TEST(ClipboardCodePage, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += char(b);
    std::string utf8 = platform_utf8_from_cp1252(all.data(), all.size());
    EXPECT_EQ(platform_cp1252_from_utf8(utf8.c_str()), all);
}

TEST(ClipboardCodePage, WhatCannotBeHeldBecomesAQuestionMark) {
    const CodePageCase cases[] = {
        {"??", "\xE6\x97\xA5\xE6\x9C\xAC"},     // two CJK characters
        {"a?b", "a\xF0\x9F\x98\x80" "b"},        // a character beyond the BMP is one '?'
        {"?", "\xC2\x80"},                       // a C1 control that has no byte
        {"?", "\xC3"},                           // cut off at the end
        {"?x", "\xE2\x82x"},                     // cut off before an ASCII byte
        {"?", "\x80"},                           // stray continuation byte
        {"?", "\xC0\xAF"},                       // overlong '/'
        {"?", "\xED\xA0\x80"},                   // a surrogate
        {"?", "\xF4\x90\x80\x80"},               // past U+10FFFF
        {"?", "\xFF"},
    };
    for (const CodePageCase &c : cases)
        EXPECT_EQ(platform_cp1252_from_utf8(c.utf8.c_str()), c.cp1252) << c.cp1252;
    EXPECT_EQ(platform_cp1252_from_utf8(nullptr), "");
}

TEST(GlobalMemory, MovableBlocksLockNestAndFreeOnce) {
    HGLOBAL mem = GlobalAlloc(GHND, 16);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(GlobalSize(mem), 16u);
    unsigned char *p = static_cast<unsigned char *>(GlobalLock(mem));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void *>(p), mem); // a handle is not the address
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(GlobalLock(mem), p);
    EXPECT_TRUE(GlobalUnlock(mem));  // still locked once
    EXPECT_FALSE(GlobalUnlock(mem)); // now unlocked...
    EXPECT_EQ(GetLastError(), 0u);   // ...which is no error
    EXPECT_FALSE(GlobalUnlock(mem)); // was not locked
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(GlobalFree(mem), nullptr);
    // A freed or made-up handle is refused, not touched.
    EXPECT_EQ(GlobalFree(mem), mem);
    EXPECT_EQ(GlobalLock(mem), nullptr);
    EXPECT_EQ(GlobalSize(mem), 0u);
    int local = 0;
    EXPECT_EQ(GlobalFree(&local), static_cast<HGLOBAL>(&local));
}

TEST(GlobalMemory, OnlyMovableBlocksAndEmptyOnesCannotBeLocked) {
    EXPECT_EQ(GlobalAlloc(0, 8), nullptr); // fixed memory is not offered
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalLock(empty), nullptr);
    EXPECT_EQ(GlobalFree(empty), nullptr);
}

class ClipboardTest : public testing::Test {
protected:
    // A failed check may leave the clipboard open.
    void TearDown() override { CloseClipboard(); }

    static HGLOBAL block_of(const std::string &bytes, bool with_nul = true) {
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + (with_nul ? 1 : 0));
        char *p = static_cast<char *>(GlobalLock(mem));
        memcpy(p, bytes.c_str(), bytes.size() + (with_nul ? 1 : 0));
        GlobalUnlock(mem);
        return mem;
    }
    // The CF_TEXT text as the clipboard hands it out; "<none>" without one.
    static std::string read_text() {
        HANDLE data = GetClipboardData(CF_TEXT);
        if (!data)
            return "<none>";
        const char *p = static_cast<const char *>(GlobalLock(data));
        std::string text(p, strnlen(p, GlobalSize(data)));
        GlobalUnlock(data);
        return text;
    }
    static std::string sdl_text() {
        char *t = SDL_GetClipboardText();
        std::string s = t ? t : "";
        SDL_free(t);
        return s;
    }
};

TEST_F(ClipboardTest, EverythingButOpenNeedsTheClipboardOpen) {
    HGLOBAL mem = block_of("x");
    EXPECT_FALSE(CloseClipboard());
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_EQ(SetClipboardData(CF_TEXT, mem), nullptr);
    EXPECT_EQ(GlobalFree(mem), nullptr); // still the caller's
}

TEST_F(ClipboardTest, AnotherHolderKeepsOthersOut) {
    ASSERT_TRUE(OpenClipboard(other_program()));
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_TRUE(OpenClipboard(other_program())); // the holder itself may
    EXPECT_TRUE(CloseClipboard());
    EXPECT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, TextRoundTripsAsWindows1252AndReachesOthersAsUtf8) {
    const std::string text = "Caf\xE9 \x80 5 \x84quoted\x93 \xDF";
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL mem = block_of(text);
    EXPECT_EQ(SetClipboardData(CF_TEXT, mem), mem);
    EXPECT_EQ(read_text(), text);
    ASSERT_TRUE(CloseClipboard());

    EXPECT_EQ(sdl_text(), "Caf\xC3\xA9 \xE2\x82\xAC 5 \xE2\x80\x9Equoted\xE2\x80\x9C \xC3\x9F");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(read_text(), text);
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, TextFromAnotherProgramArrivesConverted) {
    ASSERT_TRUE(OpenClipboard(nullptr)); // brings up SDL's clipboard
    ASSERT_TRUE(CloseClipboard());
    ASSERT_EQ(SDL_SetClipboardText("Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5 \xE2\x82\xAC"), 0);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(read_text(), "Gr\xFC\xDF" "e ? \x80");
    EXPECT_EQ(GetClipboardData(2), nullptr); // only CF_TEXT exists here
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, EmptyClipboardHoldsNoTextButAnEmptyTextIsOne) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(read_text(), "<none>");
    HGLOBAL mem = block_of("");
    EXPECT_EQ(SetClipboardData(CF_TEXT, mem), mem);
    EXPECT_EQ(GetClipboardData(CF_TEXT), mem);
    EXPECT_EQ(read_text(), "");
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, TheClipboardOwnsWhatItTookUntilEmptied) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL mem = block_of("abc", false); // no NUL: the whole block is the text
    ASSERT_EQ(SetClipboardData(CF_TEXT, mem), mem);
    EXPECT_EQ(read_text(), "abc");
    EXPECT_EQ(GlobalFree(mem), mem); // not the caller's to free any more
    EXPECT_EQ(GlobalSize(mem), 3u);
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(GlobalSize(mem), 0u); // gone with the clipboard's contents

    HGLOBAL bad = block_of("x");
    EXPECT_EQ(SetClipboardData(2, bad), nullptr);
    EXPECT_EQ(GlobalFree(bad), nullptr); // refused, so still the caller's
    EXPECT_TRUE(CloseClipboard());
}

} // namespace
