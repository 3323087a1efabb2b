// The developer console window: hidden creation, placement, the 80/20 split, the
// command keys and the collected output.
#include "Core/Console/Console.h"
#include "Core/Console/ConsolePane.h"
#include "Core/Console/ConsoleWindow.h"
#include "Core/Runtime/Core.h"
#include "Core/Console/ConsoleLogOutput.h"

#include "LogCapture.h"
#include "Core/WindowTestUtil.h"
#include "Win32/Input.h"
#include "Win32/InputInject.h"
#include "Win32/Module.h"
#include "Win32/Process.h"
#include "Win32/RichEdit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// Drives the developer console through real window messages and checks the controls, the focus and
// the captured log afterwards. The fixture loads the rich-edit library before it creates the
// window and releases it after the window is gone. Key tests inject key presses, pump the queue so
// that the window handles them, and then read the control's text or the logged lines. The
// placement and error-text tests need no window and call their functions directly. The final test
// removes the control class to see creation without it.
std::string text_of(HWND hwnd) {
    char buffer[4096];
    GetWindowTextA(hwnd, buffer, sizeof(buffer));
    return buffer;
}

class ConsoleWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        // The controls use the rich-edit window class that this library registers, so it must be
        // loaded before create_console_window runs. The handle is kept for TearDown to release.
        riched = LoadLibraryA("riched20.dll");
        ASSERT_NE(nullptr, riched);
        ASSERT_TRUE(create_console_window());
        pump_messages();
    }
    void TearDown() override {
        // A test may end with Ctrl still held, as the back-quote test does. Both modifiers are
        // released here so that the injected state does not reach the next test.
        platform_inject_key(nullptr, SDL_SCANCODE_LCTRL, false);
        platform_inject_key(nullptr, SDL_SCANCODE_LSHIFT, false);
        console_destroy_for_tests();
        pump_messages();
        // The library goes last, once the window is destroyed and its queued messages are handled,
        // because the controls' class comes from it.
        FreeLibrary(riched);
        Log::close();
    }
    // Presses Enter in the input line with the given modifiers, through the queue.
    void press_enter(bool ctrl, bool shift) {
        SetFocus(console_input_control());
        if (ctrl)
            platform_inject_key(nullptr, SDL_SCANCODE_LCTRL, true);
        if (shift)
            platform_inject_key(nullptr, SDL_SCANCODE_LSHIFT, true);
        platform_inject_key(nullptr, SDL_SCANCODE_RETURN, true);
        // The modifiers are read when the key message is handled: keep them down till then.
        pump_messages();
        // The second half releases the keys in reverse order and pumps again, so the next press
        // starts with no key down and nothing queued.
        platform_inject_key(nullptr, SDL_SCANCODE_RETURN, false);
        if (shift)
            platform_inject_key(nullptr, SDL_SCANCODE_LSHIFT, false);
        if (ctrl)
            platform_inject_key(nullptr, SDL_SCANCODE_LCTRL, false);
        pump_messages();
    }
    HMODULE riched = nullptr;
};

TEST_F(ConsoleWindowTest, MadeHiddenAndTheBackQuoteDoesNothing) {
    ASSERT_NE(nullptr, console_window());
    EXPECT_FALSE(IsWindowVisible(console_window()));
    EXPECT_FALSE(console_visible());
    EXPECT_FALSE(console_toggle_allowed());
    char title[64];
    GetWindowTextA(console_window(), title, sizeof(title));
    EXPECT_STREQ("App Console", title);
    // Toggling is not allowed at this point, so the call must change neither the console's own
    // flag nor the window's visibility.
    console_toggle();
    EXPECT_FALSE(console_visible());
    EXPECT_FALSE(IsWindowVisible(console_window()));
}

TEST_F(ConsoleWindowTest, ControlsSplitTheClientAreaEightyTwenty) {
    RECT client;
    ASSERT_TRUE(GetClientRect(console_window(), &client));
    int w = client.right, h = client.bottom;
    // The output height is rounded down and the input line takes what is left, so the two add up
    // to the client height. A height of 384 gives 307 and 77.
    int top = int(h * 0.8);
    RECT out, in;
    // These rectangles are in screen coordinates while the client area starts at zero, so sizes
    // and the distance between the two tops are compared, not positions.
    ASSERT_TRUE(GetWindowRect(console_output_control(), &out));
    ASSERT_TRUE(GetWindowRect(console_input_control(), &in));
    EXPECT_EQ(w, out.right - out.left);
    EXPECT_EQ(top, out.bottom - out.top);
    EXPECT_EQ(w, in.right - in.left);
    EXPECT_EQ(h - top, in.bottom - in.top);
    EXPECT_EQ(top, in.top - out.top);
}

TEST_F(ConsoleWindowTest, InputLineUsesTheConsoleFontAndReportsKeys) {
    CHARFORMATA format = {};
    format.cbSize = sizeof(format);
    SendMessageA(console_input_control(), EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&format));
    EXPECT_STREQ("Courier New", format.szFaceName);
    // The height is in twentieths of a point, so 180 is a 9 point font.
    EXPECT_EQ(180, format.yHeight);
    EXPECT_EQ(RGB(0, 0, 50), format.crTextColor);
    EXPECT_EQ(0u, format.dwEffects);
    // A rich-edit control reports key presses to its parent only when the key event bit is set;
    // without it Enter with modifiers would not reach the console.
    EXPECT_EQ(ENM_KEYEVENTS | ENM_CHANGE, DWORD(SendMessageA(console_input_control(), EM_GETEVENTMASK, 0, 0)));
}

TEST_F(ConsoleWindowTest, EnterWithModifiersRunsTheLine) {
    // Ctrl takes precedence over Shift: with Ctrl the whole line goes to the script environment,
    // and with Shift alone its first word, "help", is looked up as an alias. Running a line leaves
    // the text in the box.
    struct Case {
        bool ctrl, shift;
        const char *expected; // the line logged, null: none
        const char *text_after;
    } cases[] = {
        {true, false, "not initialized, ignoring ScriptEnv::exec_expression\n", "help me"},
        {true, true, "not initialized, ignoring ScriptEnv::exec_expression\n", "help me"},
        {false, true, "no command for alias \"help\" found\n", "help me"},
        {false, false, nullptr, "help me\n"}, // a line break, as in any multi-line box
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "ctrl " << c.ctrl << " shift " << c.shift);
        SetWindowTextA(console_input_control(), "help me");
        // The caret goes behind the seventh character, the end of "help me". Plain Enter then
        // appends its break there and gives "help me\n" instead of splitting or replacing the
        // text.
        CHARRANGE end = {7, 7};
        SendMessageA(console_input_control(), EM_EXSETSEL, 0, LPARAM(&end));
        CaptureLogOutput::lines().clear();
        press_enter(c.ctrl, c.shift);
        if (c.expected) {
            ASSERT_EQ(1u, CaptureLogOutput::lines().size()) << CaptureLogOutput::all_text();
            EXPECT_EQ(c.expected, CaptureLogOutput::lines()[0].text);
            EXPECT_EQ(c.ctrl ? "ScriptEnv" : "Console", CaptureLogOutput::lines()[0].category);
        } else {
            EXPECT_TRUE(CaptureLogOutput::lines().empty());
        }
        EXPECT_EQ(c.text_after, text_of(console_input_control()));
    }
    // The Ctrl cases stored this line. The failed alias lookup and the plain Enter that followed
    // did not overwrite it.
    EXPECT_STREQ("help me", Console::instance()->last_command());
}

TEST_F(ConsoleWindowTest, CtrlBackQuoteInTheInputLineHidesTheConsole) {
    // Core is shared between tests, so the previous window handle is kept and put back at the end;
    // otherwise Core would go on holding the handle of the local test window.
    HWND old = Core::Instance()->hwnd();
    TestWindow main_window("ConsoleMain", &DefWindowProcA);
    Core::Instance()->set_window(main_window.hwnd, false, "");
    SetFocus(console_input_control());
    // Ctrl is pumped through first so that it counts as held when the key-up arrives. The key-up
    // itself is sent straight to the control, past the queue.
    platform_inject_key(nullptr, SDL_SCANCODE_LCTRL, true);
    pump_messages();
    SendMessageA(console_input_control(), WM_KEYUP, VK_OEM_3, 0);
    EXPECT_FALSE(console_visible());
    EXPECT_EQ(main_window.hwnd, GetFocus());
    Core::Instance()->set_window(old, false, "");
}

TEST_F(ConsoleWindowTest, OutputCollectsEveryLogLine) {
    // Emptied first, so that lines left by earlier tests cannot satisfy the searches below.
    console_pane_clear();
    Log::register_output_type(console_log_output_id(), &ConsoleLogOutput::create);
    Log::add_output(console_log_output_id());
    Log::enable_output(console_log_output_id(), true);
    Log::info("Test", "first line\n");
    Log::warning("Test", "second line\n");
    std::string text = console_output_text();
    EXPECT_NE(std::string::npos, text.find("first line\n"));
    EXPECT_LT(text.find("first line\n"), text.find("second line\n"));
}

TEST(ConsolePlacement, BesidePrimaryScreenOrAtTheOrigin) {
    struct Case {
        // One monitor gives a fixed size at the origin. With more, the size is 60 percent of the
        // primary screen, rounded down, so 1024 gives 614. A negative left edge puts the window
        // 100 to the right of that edge, -1280 giving -1180; otherwise it goes 100 beyond the
        // primary width, 1920 giving 2020.
        int monitors, w, h, left;
        ConsolePlacement expected;
    } cases[] = {
        {1, 1920, 1080, 0, {0, 0, 512, 384}},
        {2, 1920, 1080, 0, {2020, 100, 1152, 648}},
        {2, 1280, 1024, -1280, {-1180, 100, 768, 614}},
        {3, 1000, 1000, 5, {1100, 100, 600, 600}},
    };
    for (const Case &c : cases) {
        ConsolePlacement p = console_placement(c.monitors, c.w, c.h, c.left);
        EXPECT_EQ(c.expected.x, p.x);
        EXPECT_EQ(c.expected.y, p.y);
        EXPECT_EQ(c.expected.width, p.width);
        EXPECT_EQ(c.expected.height, p.height);
    }
}

TEST(ConsoleWindow, LastErrorText) {
    SetLastError(0);
    EXPECT_STREQ("", get_last_error_text());
    // ENOENT is 2, which is also the Win32 code for a file not found, so the system has a message
    // for it. System messages usually end in a line break, and the text must come without it.
    SetLastError(ENOENT);
    std::string text = get_last_error_text();
    EXPECT_FALSE(text.empty());
    EXPECT_NE('\n', text.back());
}

TEST(ConsoleWindow, CreationFailsCleanlyWithoutTheRichEditClass) {
    CaptureLogOutput::install();
    // No rich-edit class: the controls cannot be made, which is logged.
    UnregisterClassA(RICHEDIT_CLASSA, nullptr);
    // Creation still reports success: the window exists, and the missing controls show as a null
    // handle and a log line. Toggling and destroying must then cope with that null handle.
    EXPECT_TRUE(create_console_window());
    EXPECT_EQ(nullptr, console_input_control());
    EXPECT_TRUE(CaptureLogOutput::contains("failed to create console controls"));
    console_toggle();
    console_destroy_for_tests();
    pump_messages();
    Log::close();
}

} // namespace
