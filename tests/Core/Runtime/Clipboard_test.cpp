// Clipboard texts of the engine: NUL-terminated arrays in and out of CF_TEXT.
#include "Core/Text/AString.h"
#include "Core/Runtime/Clipboard.h"
#include "Win32/Clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Moves texts between character arrays and the CF_TEXT clipboard and checks the characters, the
// element counts and the refusals. Where a test needs the raw clipboard, to empty it, inspect it
// or hold it for another window, it opens it directly and closes it again before the text
// functions are expected to succeed.
HWND other_program() { return reinterpret_cast<HWND>(uintptr_t(0x5150)); }

std::string text_of(const Array<char> &text) { return std::string(text.data(), text.count()); }

class ClipboardTextTest : public testing::Test {
protected:
    // A failed ASSERT between opening and closing leaves its test at once, so the clipboard is
    // released here for the next one.
    void TearDown() override { CloseClipboard(); }
};

TEST_F(ClipboardTextTest, NonAsciiTextRoundTrips) {
    AString out("Stra\xDF" "e \x80 9,99 \xE9t\xE9 \x9F");
    ASSERT_TRUE(set_clipboard_text(out));
    AString in("previous contents that are longer");
    ASSERT_TRUE(get_clipboard_text(&in));
    EXPECT_STREQ(in.text(), out.text());
    EXPECT_EQ(in.count(), out.count()); // resized exactly: length + 1
}

TEST_F(ClipboardTextTest, EmptyTextsAndAnEmptyClipboard) {
    AString in("something");
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    ASSERT_TRUE(get_clipboard_text(&in));
    // The terminator counts as an element, so no text comes back as one NUL, not as zero elements.
    EXPECT_EQ(text_of(in), std::string(1, '\0'));

    // An empty text, even one never set, is put there as a lone NUL.
    ASSERT_TRUE(set_clipboard_text(AString()));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_TEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GlobalSize(data), 1u);
    ASSERT_TRUE(CloseClipboard());
    in = "again";
    ASSERT_TRUE(get_clipboard_text(&in));
    EXPECT_EQ(in.count(), 1u);
}

TEST_F(ClipboardTextTest, AnArrayWithoutNulIsTakenUpToItsEnd) {
    Array<char> raw;
    raw.append('o');
    raw.append('k');
    ASSERT_TRUE(set_clipboard_text(raw));
    Array<char> in;
    ASSERT_TRUE(get_clipboard_text(&in));
    // The two characters come back as three elements, because the missing terminator was added on
    // the way.
    EXPECT_EQ(text_of(in), std::string("ok", 3));
}

TEST_F(ClipboardTextTest, HeldByAnotherProgramBothFailAndChangeNothing) {
    ASSERT_TRUE(set_clipboard_text(AString("kept")));
    // Opened under a foreign window handle, so neither text function can open it.
    ASSERT_TRUE(OpenClipboard(other_program()));
    AString in("untouched");
    EXPECT_FALSE(get_clipboard_text(&in));
    EXPECT_STREQ(in.text(), "untouched");
    EXPECT_FALSE(set_clipboard_text(AString("lost")));
    ASSERT_TRUE(CloseClipboard());

    ASSERT_TRUE(get_clipboard_text(&in));
    EXPECT_STREQ(in.text(), "kept");
    EXPECT_FALSE(get_clipboard_text(nullptr));
}

} // namespace
