// The rich-edit control, the module calls and the recorded command line.
#include "Win32/Module.h"
#include "Win32/RichEdit.h"
#include "Win32/Win32.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Sends window messages to a rich-edit control and checks its text, selection, formatting and the
// notices it sends its parent. The fixture loads the library, then makes a parent window and a
// multiline control inside it; parent_proc records notices in a shared list and answers filter
// notices with filter_answer, which a test sets to take a key. The remaining tests cover library
// handles, the process-wide command line and window class registration, and put back the command
// line or class they changed.
struct Notice {
    UINT message;
    UINT code;
    UINT filtered; // the message a filter notice was about
};
std::vector<Notice> notices;
// What parent_proc returns for a filter notice: zero lets the control handle the key, nonzero
// takes the key away from it.
LRESULT filter_answer = 0;

LRESULT parent_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NOTIFY) {
        const MSGFILTER *f = reinterpret_cast<const MSGFILTER *>(lparam);
        notices.push_back({message, f->nmhdr.code, f->msg});
        return filter_answer;
    }
    if (message == WM_COMMAND) {
        // The high word of wparam carries the notification code, such as EN_CHANGE. No filtered
        // message belongs to it, so that field is 0.
        notices.push_back({message, HIWORD(wparam), 0});
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

class RichEditTest : public testing::Test {
protected:
    void SetUp() override {
        // Loaded before the control is made, since the library is what provides the rich-edit
        // window class.
        module = LoadLibraryA("RichEd20.DLL");
        ASSERT_NE(nullptr, module);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = &parent_proc;
        wc.lpszClassName = "RichEditParent";
        RegisterClassA(&wc);
        parent = CreateWindowExA(0, "RichEditParent", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(nullptr, parent);
        edit = CreateWindowExA(0, RICHEDIT_CLASSA, "", WS_CHILD | ES_MULTILINE, 0, 0, 100, 100, parent, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(nullptr, edit);
        // Cleared after both windows exist, so that a test sees no notices from their creation or
        // from an earlier test.
        notices.clear();
        filter_answer = 0;
    }
    void TearDown() override {
        // Destroying the parent destroys its child control as well. The class and the library are
        // given up after that, when no window of the fixture uses them.
        DestroyWindow(parent);
        UnregisterClassA("RichEditParent", nullptr);
        EXPECT_TRUE(FreeLibrary(module));
    }
    std::string text() const {
        // Longer text would be cut to this buffer, and append() would then take the wrong end
        // position. Texts in these tests must stay under 256 characters.
        char buffer[256];
        SendMessageA(edit, WM_GETTEXT, sizeof(buffer), LPARAM(buffer));
        return buffer;
    }
    void select(LONG from, LONG to) {
        CHARRANGE r = {from, to};
        SendMessageA(edit, EM_EXSETSEL, 0, LPARAM(&r));
    }
    void append(const char *t) {
        // An empty selection at the end turns the replacement of the selection below into an
        // append.
        select(LONG(text().size()), LONG(text().size()));
        SETTEXTEX how = {ST_SELECTION, 1004};
        SendMessageA(edit, EM_SETTEXTEX, WPARAM(&how), LPARAM(t));
    }
    HMODULE module = nullptr;
    HWND parent = nullptr, edit = nullptr;
};

TEST_F(RichEditTest, TextSelectionAndLines) {
    append("ab\n");
    append("cde\n");
    append("f");
    EXPECT_EQ("ab\ncde\nf", text());
    EXPECT_EQ(3, SendMessageA(edit, EM_GETLINECOUNT, 0, 0));
    struct Case {
        WPARAM line;
        LRESULT index, length_at_index;
    } cases[] = {{0, 0, 2}, {1, 3, 3}, {2, 7, 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.index, SendMessageA(edit, EM_LINEINDEX, c.line, 0));
        EXPECT_EQ(c.length_at_index, SendMessageA(edit, EM_LINELENGTH, WPARAM(c.index), 0));
    }
    EXPECT_EQ(-1, SendMessageA(edit, EM_LINEINDEX, 3, 0));
    EXPECT_EQ(0, SendMessageA(edit, EM_LINELENGTH, 99, 0));

    select(0, -1); // everything
    CHARRANGE got;
    SendMessageA(edit, EM_EXGETSEL, 0, LPARAM(&got));
    EXPECT_EQ(0, got.cpMin);
    EXPECT_EQ(8, got.cpMax);
    select(-1, 0); // collapse to the end
    SendMessageA(edit, EM_EXGETSEL, 0, LPARAM(&got));
    EXPECT_EQ(8, got.cpMin);
    // The text has 8 characters, so 50 becomes 8, and the pair is then sorted into 2 and 8.
    select(50, 2); // clamped and ordered
    SendMessageA(edit, EM_EXGETSEL, 0, LPARAM(&got));
    EXPECT_EQ(2, got.cpMin);
    EXPECT_EQ(8, got.cpMax);
    // Replaces characters 2 to 8, newline included, which leaves "ab" followed by the new text.
    SendMessageA(edit, EM_REPLACESEL, 0, LPARAM("!"));
    EXPECT_EQ("ab!", text());

    char small[3];
    // The size counts the terminator: three bytes hold two characters, and the result counts just
    // those two.
    EXPECT_EQ(2, SendMessageA(edit, WM_GETTEXT, sizeof(small), LPARAM(small)));
    EXPECT_STREQ("ab", small);
    EXPECT_EQ(3, SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0));
    char window_text[16];
    GetWindowTextA(edit, window_text, sizeof(window_text));
    EXPECT_STREQ("ab!", window_text);
}

TEST_F(RichEditTest, TypingAndTheKeyFilter) {
    // The mask selects what the parent is told: key events bring the filter notices, changes bring
    // EN_CHANGE.
    SendMessageA(edit, EM_SETEVENTMASK, 0, LPARAM(ENM_KEYEVENTS | ENM_CHANGE));
    for (char c : std::string("hi"))
        SendMessageA(edit, WM_CHAR, WPARAM(c), 0);
    // Enter arrives as a carriage return but is stored as a newline. The x typed next is erased by
    // the backspace.
    SendMessageA(edit, WM_CHAR, '\r', 0);
    SendMessageA(edit, WM_CHAR, 'x', 0);
    SendMessageA(edit, WM_CHAR, '\b', 0);
    SendMessageA(edit, WM_CHAR, 0x0A, 0); // control characters are not typed
    EXPECT_EQ("hi\n", text());
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(UINT(WM_NOTIFY), notices[0].message);
    EXPECT_EQ(UINT(EN_MSGFILTER), notices[0].code);
    EXPECT_EQ(UINT(WM_CHAR), notices[0].filtered);

    // A key the parent takes goes, and so does the character it would type.
    filter_answer = 1;
    notices.clear();
    SendMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
    // Back to zero before the character arrives, so its loss can come just from the key-down taken
    // earlier. The y that follows is typed, which shows that one taken key does not silence later
    // ones.
    filter_answer = 0;
    SendMessageA(edit, WM_CHAR, '\r', 0);
    EXPECT_EQ("hi\n", text());
    SendMessageA(edit, WM_CHAR, 'y', 0);
    EXPECT_EQ("hi\ny", text());
    bool changed = false;
    // The list was cleared before the taken key, so a change found here comes from the keys sent
    // since then.
    for (const Notice &n : notices)
        changed |= n.message == WM_COMMAND && n.code == EN_CHANGE;
    EXPECT_TRUE(changed);
}

TEST_F(RichEditTest, SingleLineIgnoresEnterAndFormatNeedsItsSize) {
    // Made without ES_MULTILINE, which is why Enter adds nothing here.
    HWND single = CreateWindowExA(0, RICHEDIT_CLASSA, "", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    SendMessageA(single, WM_CHAR, 'a', 0);
    SendMessageA(single, WM_CHAR, '\r', 0);
    char t[8];
    GetWindowTextA(single, t, sizeof(t));
    EXPECT_STREQ("a", t);

    CHARFORMATA f = {};
    // One byte short of the structure: the call returns 0, where the full size returns 1.
    f.cbSize = sizeof(f) - 1;
    EXPECT_EQ(0, SendMessageA(edit, EM_SETCHARFORMAT, SCF_ALL, LPARAM(&f)));
    f.cbSize = sizeof(f);
    f.dwMask = CFM_FACE | CFM_SIZE;
    f.yHeight = 180;
    strcpy(f.szFaceName, "Courier New");
    EXPECT_EQ(1, SendMessageA(edit, EM_SETCHARFORMAT, SCF_ALL, LPARAM(&f)));
    CHARFORMATA back = {};
    back.cbSize = sizeof(back);
    // The format was set for the whole text and is read through the selection, which must report
    // the same face and height.
    SendMessageA(edit, EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&back));
    EXPECT_STREQ("Courier New", back.szFaceName);
    EXPECT_EQ(180, back.yHeight);
}

TEST(Module, LibrariesAndModuleHandles) {
    HMODULE self = GetModuleHandleA(nullptr);
    EXPECT_NE(nullptr, self);
    EXPECT_EQ(self, GetModuleHandleA(nullptr));
    EXPECT_EQ(nullptr, GetModuleHandleA("other.dll"));
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadLibraryA("d3dx9_30.dll"));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
    EXPECT_EQ(nullptr, LoadLibraryA(nullptr));
    // The handle of the running program is not a loaded library, so there is no reference to give
    // back.
    EXPECT_FALSE(FreeLibrary(self));
    HMODULE riched = LoadLibraryA("riched20.dll");
    ASSERT_NE(nullptr, riched);
    EXPECT_TRUE(FreeLibrary(riched));
    EXPECT_FALSE(FreeLibrary(riched)); // no reference left
}

TEST(Module, CommandLineIsRecordedAsGiven) {
    char a0[] = "/opt/vantas/vantas", a1[] = "two words", a2[] = "-x";
    char *argv[] = {a0, a1, a2, nullptr};
    platform_set_command_line(3, argv);
    // The joined line puts quotes around the argument with a space, while the separate argument
    // below comes back without them.
    EXPECT_STREQ("/opt/vantas/vantas \"two words\" -x", GetCommandLineA());
    int count = 0;
    char **args = platform_command_line_args(&count);
    ASSERT_EQ(3, count);
    EXPECT_STREQ("two words", args[1]);
    EXPECT_EQ(nullptr, args[3]);
    platform_set_command_line(0, nullptr);
    EXPECT_EQ(nullptr, platform_command_line_args(&count));
    EXPECT_EQ(0, count);
    EXPECT_STREQ("", GetCommandLineA());
}

// A process's own arguments name the running file first, whatever the caller typed.
TEST(Module, TheProcessCommandLineNamesTheRunningFileFirst) {
    char a0[] = "some-link", a1[] = "-x";
    char *argv[] = {a0, a1, nullptr};
    platform_set_process_command_line(2, argv);
    int count = 0;
    char **args = platform_command_line_args(&count);
    ASSERT_EQ(2, count);
    char self[4096];
    // readlink adds no terminator, so one byte is kept free for the zero written below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    EXPECT_STREQ(self, args[0]);
    EXPECT_STREQ("-x", args[1]);
    EXPECT_STREQ("some-link", a0); // the caller's own array is left as it was
    platform_set_command_line(0, nullptr);
}

TEST(Module, UnregisteringAClass) {
    SetLastError(0);
    EXPECT_FALSE(UnregisterClassA("NoSuchClass", nullptr));
    EXPECT_EQ(ERROR_CLASS_DOES_NOT_EXIST, GetLastError());
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &DefWindowProcA;
    wc.lpszClassName = "Unregistered";
    ASSERT_TRUE(RegisterClassA(&wc));
    HWND w = CreateWindowExA(0, "Unregistered", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(UnregisterClassA("UNREGISTERED", nullptr));
    EXPECT_TRUE(IsWindow(w)); // windows of the class keep working
    // The name is free again although window `w` still exists, so the same class can be registered
    // a second time.
    EXPECT_TRUE(RegisterClassA(&wc));
    EXPECT_TRUE(UnregisterClassA("Unregistered", nullptr));
    DestroyWindow(w);
}

} // namespace
