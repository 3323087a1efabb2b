// The window-message mouse: events at once, pixel deltas from the last position, a
// button where it goes down or up, capture while a button is down, leave and enter, the
// system cursor over the window.
#include "InputFixture.h"

#include "Driver/Input/MouseWin32.h"

namespace {

using input_test::Recorder;

class MouseWin32Test : public input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        mouse.add_handler(&recorder);
        ASSERT_TRUE(mouse.init(0));
    }
    void TearDown() override {
        mouse.uninit();
        InputTest::TearDown();
    }

    void move(int x, int y) {
        ASSERT_TRUE(platform_inject_mouse_move(hwnd, x, y));
        pump();
    }
    void button(Uint8 which, bool down, int x, int y) {
        ASSERT_TRUE(platform_inject_mouse_button(hwnd, which, down, x, y));
        pump();
    }
    static LPARAM at(int x, int y) { return MAKELPARAM(WORD(int16_t(x)), WORD(int16_t(y))); }
    // The cursor the window layer shows now (SetCursor answers with the one it replaces).
    static HCURSOR shown_cursor() {
        HCURSOR now = SetCursor(nullptr);
        SetCursor(now);
        return now;
    }

    MouseWin32 mouse;
    Recorder recorder{&events};
};

TEST_F(MouseWin32Test, StartsInTheMiddleAndMovesInPixels) {
    EXPECT_EQ(Width / 2, mouse._x);
    EXPECT_EQ(Height / 2, mouse._y);
    pump(); // init put the system cursor in the middle of the window: no distance
    move(170, 95);
    move(170, 95);
    move(0, 199);
    EXPECT_EQ((std::vector<std::string>{"move 0 0 1", "move 10 -5 1", "move 0 0 1", "move -170 104 1"}), events);
    EXPECT_EQ(0, mouse._x);
    EXPECT_EQ(199, mouse._y);
    EXPECT_EQ((std::vector<std::string>{"i:initialized\n"}), log_of("MouseWin32"));
}

TEST_F(MouseWin32Test, EveryButtonCapturesAndEveryReleaseLetsGo) {
    pump();
    events.clear();
    button(SDL_BUTTON_LEFT, true, 10, 10);
    EXPECT_EQ(hwnd, GetCapture());
    button(SDL_BUTTON_RIGHT, true, 10, 10);
    EXPECT_TRUE(mouse._buttons[0] && mouse._buttons[1]);
    button(SDL_BUTTON_RIGHT, false, 10, 10);
    EXPECT_EQ(nullptr, GetCapture()); // though the left button is still held
    EXPECT_TRUE(mouse._buttons[0]);
    EXPECT_FALSE(mouse._buttons[1]);
    button(SDL_BUTTON_LEFT, false, 10, 10);
    EXPECT_EQ(nullptr, GetCapture());
    button(SDL_BUTTON_MIDDLE, true, 10, 10);
    EXPECT_TRUE(mouse._buttons[2]);
    EXPECT_EQ(hwnd, GetCapture());
    button(SDL_BUTTON_MIDDLE, false, 10, 10);
    // The first press is where no move took the cursor: it goes there first.
    EXPECT_EQ((std::vector<std::string>{"move -150 -90 1", "bdown 0", "bdown 1", "bup 1", "bup 0", "bdown 2", "bup 2"}),
              events);
    EXPECT_FALSE(mouse._buttons[0] || mouse._buttons[1] || mouse._buttons[2]);
}

// A button acts where it goes down or up, though the moves that took the pointer there
// did not reach the mouse (the window takes none while another one has the
// activation): the cursor is moved there first. The click that gave the window the
// activation back used to act where the cursor had been left.
TEST_F(MouseWin32Test, AButtonActsWhereItIsThoughTheMovesThereWereMissed) {
    struct Case {
        const char *name;
        UINT message;
        std::vector<std::string> events;
    } cases[] = {
        {"a press elsewhere", WM_LBUTTONDOWN, {"move 40 -30 1", "bdown 0"}},
        {"a release elsewhere", WM_RBUTTONUP, {"move 40 -30 1", "bup 1"}},
        {"a press of the middle button elsewhere", WM_MBUTTONDOWN, {"move 40 -30 1", "bdown 2"}},
        {"a leave, which has no place", WM_MOUSELEAVE, {"leave"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        move(100, 100);
        events.clear();
        EXPECT_EQ(1, mouse.on_message(c.message, 0, at(140, 70)));
        EXPECT_EQ(c.events, events);
        mouse.on_message(WM_LBUTTONUP, 0, at(140, 70)); // nothing held into the next case
        mouse.on_message(WM_MBUTTONUP, 0, at(140, 70));
    }
    // Where the cursor is already, a press takes no move.
    move(50, 60);
    events.clear();
    mouse.on_message(WM_LBUTTONDOWN, 0, at(50, 60));
    mouse.on_message(WM_LBUTTONUP, 0, at(50, 60));
    EXPECT_EQ((std::vector<std::string>{"bdown 0", "bup 0"}), events);
}

TEST_F(MouseWin32Test, LeavingAndComingBackAreReported) {
    pump();
    move(100, 100); // tracks the leave
    ASSERT_TRUE(platform_inject_window_event(hwnd, SDL_WINDOWEVENT_LEAVE));
    pump();
    EXPECT_TRUE(mouse.is_outside());
    move(120, 100); // back inside: tracked again, the hover follows at once
    pump();
    EXPECT_FALSE(mouse.is_outside());
    EXPECT_EQ((std::vector<std::string>{"move 0 0 1", "move -60 0 1", "leave", "move 20 0 1", "enter"}), events);
}

TEST_F(MouseWin32Test, HoverAndLeaveMessages) {
    struct Step {
        UINT message;
        const char *event;
    } steps[] = {
        {WM_MOUSEHOVER, ""}, // no leave before it
        {WM_MOUSELEAVE, "leave"}, {WM_MOUSELEAVE, "leave"}, {WM_MOUSEHOVER, "enter"}, {WM_MOUSEHOVER, ""},
    };
    for (const Step &step : steps) {
        events.clear();
        EXPECT_EQ(1, mouse.on_message(step.message, 0, 0));
        EXPECT_EQ(*step.event ? std::vector<std::string>{step.event} : std::vector<std::string>{}, events);
    }
}

TEST_F(MouseWin32Test, TheSystemCursorIsHiddenOverTheClientArea) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    struct Case {
        int x, y;
        bool hidden;
    } cases[] = {{0, 0, true},      {Width, Height, true}, {-5, 10, false},  {Width + 1, 10, false},
                 {10, -1, false},   {10, Height + 1, false}, {160, 100, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        SetCursor(c.hidden ? arrow : nullptr); // the opposite of what should follow
        mouse.on_message(WM_MOUSEMOVE, 0, at(c.x, c.y));
        EXPECT_EQ(c.hidden ? nullptr : arrow, shown_cursor());
    }
}

TEST_F(MouseWin32Test, CapturedMovesGoOutsideTheWindow) {
    mouse.on_message(WM_MOUSEMOVE, 0, at(30, 10));
    mouse.on_message(WM_LBUTTONDOWN, MK_LBUTTON, at(30, 10));
    events.clear();
    mouse.on_message(WM_MOUSEMOVE, MK_LBUTTON, at(-5, 10));
    mouse.on_message(WM_MOUSEMOVE, MK_LBUTTON, at(-300, -20000));
    EXPECT_EQ((std::vector<std::string>{"move -35 0 1", "move -295 -20010 1"}), events);
    EXPECT_EQ(-300, mouse._x);
    EXPECT_EQ(-20000, mouse._y);
}

TEST_F(MouseWin32Test, NoWheelAndNoSensitivity) {
    pump();
    events.clear();
    mouse.set_sensitivity(5.0f);
    mouse.update();
    ASSERT_TRUE(platform_inject_mouse_wheel(hwnd, 1));
    pump();
    EXPECT_EQ(1, mouse.on_message(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0));
    mouse.on_message(WM_MOUSEMOVE, 0, at(mouse._x + 3, mouse._y));
    EXPECT_EQ(std::vector<std::string>{"move 3 0 1"}, events);
}

TEST_F(MouseWin32Test, MouseMessagesReachItOnlyWhileTheWindowIsActive) {
    pump();
    events.clear();
    focus(false);
    pump();
    move(50, 50);
    button(SDL_BUTTON_LEFT, true, 50, 50);
    button(SDL_BUTTON_LEFT, false, 50, 50);
    EXPECT_TRUE(events.empty());
    focus(true);
    pump();
    move(51, 50); // the moves it missed leave it the distance from where it last was
    EXPECT_EQ(std::vector<std::string>{"move -109 -50 1"}, events);
}

TEST_F(MouseWin32Test, UninitLeavesTheMouseSlot) {
    EXPECT_EQ(static_cast<Win32EventHandler *>(&mouse), Win32EventHandler::Handler(Win32EventHandler::MouseSlot));
    mouse.uninit();
    EXPECT_EQ(nullptr, Win32EventHandler::Handler(Win32EventHandler::MouseSlot));
    EXPECT_EQ((std::vector<std::string>{"i:initialized\n", "i:uninitialized\n"}), log_of("MouseWin32"));
    pump();
    events.clear();
    move(10, 10);
    EXPECT_TRUE(events.empty());
    {
        MouseWin32 temporary;
        temporary.init(0);
    }
    EXPECT_EQ(nullptr, Win32EventHandler::Handler(Win32EventHandler::MouseSlot));
    move(11, 10); // would reach a destroyed object otherwise
    mouse.init(0);
}

} // namespace
