// Key state, mouse capture, mouse tracking, where a press is and the cursor.
#include "WindowFixture.h"
#include "Platform/ManualClock.h"

namespace {

using Win32Input = WindowTest;

bool down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// The codes the widgets and stages answer to are Windows' own: the game's settings
// store them (the boss key) and its screens are written against them.
TEST(VirtualKeys, KeepWindowsValues) {
    const struct {
        const char *name;
        int vk, value;
    } cases[] = {
        {"back", VK_BACK, 8},      {"return", VK_RETURN, 13}, {"shift", VK_SHIFT, 16},    {"control", VK_CONTROL, 17},
        {"menu", VK_MENU, 18},     {"escape", VK_ESCAPE, 27}, {"space", VK_SPACE, 32},    {"end", VK_END, 35},
        {"home", VK_HOME, 36},     {"left", VK_LEFT, 37},     {"up", VK_UP, 38},          {"right", VK_RIGHT, 39},
        {"down", VK_DOWN, 40},     {"delete", VK_DELETE, 46}, {"F1", VK_F1, 112},         {"F12", VK_F12, 123},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.vk, c.value) << c.name;
}

TEST_F(Win32Input, AsyncKeyStateFollowsSdlAtOnce) {
    HWND hwnd = make_window();
    // No message has been taken yet: the state is SDL's, not the window's.
    platform_inject_key(hwnd, SDL_SCANCODE_LSHIFT, true);
    EXPECT_TRUE(down(VK_SHIFT));
    EXPECT_TRUE(down(VK_LSHIFT));
    EXPECT_FALSE(down(VK_RSHIFT));
    platform_inject_key(hwnd, SDL_SCANCODE_RCTRL, true);
    platform_inject_key(hwnd, SDL_SCANCODE_F12, true);
    EXPECT_TRUE(down(VK_CONTROL));
    EXPECT_TRUE(down(VK_RCONTROL));
    EXPECT_TRUE(down(VK_F12));
    EXPECT_FALSE(down(VK_MENU));
    platform_inject_mouse_button(hwnd, SDL_BUTTON_LEFT, true, 1, 1);
    EXPECT_TRUE(down(VK_LBUTTON));
    EXPECT_FALSE(down(VK_RBUTTON));

    platform_inject_key(hwnd, SDL_SCANCODE_LSHIFT, false);
    platform_inject_key(hwnd, SDL_SCANCODE_RCTRL, false);
    platform_inject_key(hwnd, SDL_SCANCODE_F12, false);
    platform_inject_mouse_button(hwnd, SDL_BUTTON_LEFT, false, 1, 1);
    for (int vk : {VK_SHIFT, VK_LSHIFT, VK_CONTROL, VK_F12, VK_LBUTTON})
        EXPECT_FALSE(down(vk)) << vk;
    for (int vk : {0, -1, 256, 100000})
        EXPECT_EQ(GetAsyncKeyState(vk), 0) << vk;
}

TEST_F(Win32Input, CaptureTakesTheMouseWhereverItIs) {
    HWND a = make_window(WS_POPUP, 200, 100, 0, 0);
    HWND b = make_window(WS_POPUP, 200, 100, 400, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(GetCapture(), a);
    EXPECT_EQ(SetCapture(nullptr), nullptr); // not a window: nothing changes
    EXPECT_EQ(GetCapture(), a);

    platform_inject_mouse_move(b, 5, 6);
    platform_inject_mouse_button(b, SDL_BUTTON_LEFT, true, 5, 6);
    auto taken = pump();
    ASSERT_EQ(taken.size(), 2u);
    for (const MSG &m : taken) {
        EXPECT_EQ(m.hwnd, a);
        EXPECT_EQ(GET_X_LPARAM(m.lParam), 405); // b's point in a's client area
        EXPECT_EQ(GET_Y_LPARAM(m.lParam), 6);
    }
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    platform_inject_mouse_button(b, SDL_BUTTON_LEFT, false, 5, 6);
    taken = pump();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].hwnd, b);
    EXPECT_EQ(GET_X_LPARAM(taken[0].lParam), 5);

    SetCapture(b);
    DestroyWindow(b);
    EXPECT_EQ(GetCapture(), nullptr);
}

TRACKMOUSEEVENT tracking(HWND hwnd, DWORD flags, DWORD hover = 0) {
    TRACKMOUSEEVENT t = {};
    t.cbSize = sizeof(t);
    t.dwFlags = flags;
    t.hwndTrack = hwnd;
    t.dwHoverTime = hover;
    return t;
}

// The Win32 mouse's way: track on every move; hover after a leave means re-entry.
TEST_F(Win32Input, TrackingReportsLeaveAndHoverOnce) {
    HWND hwnd = make_window();
    platform_inject_mouse_move(hwnd, 10, 12);
    pump();
    TRACKMOUSEEVENT t = tracking(hwnd, TME_HOVER | TME_LEAVE);
    ASSERT_TRUE(TrackMouseEvent(&t));
    auto taken = pump();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, WM_MOUSEHOVER);
    EXPECT_EQ(GET_X_LPARAM(taken[0].lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(taken[0].lParam), 12);
    EXPECT_TRUE(pump().empty()); // hover ends its tracking

    platform_inject_window_event(hwnd, SDL_WINDOWEVENT_LEAVE);
    platform_inject_window_event(hwnd, SDL_WINDOWEVENT_LEAVE);
    EXPECT_EQ(kinds(pump()), std::vector<UINT>{WM_MOUSELEAVE}); // leave ends all tracking

    // Tracking asked for while outside: the leave comes at once, nothing more.
    ASSERT_TRUE(TrackMouseEvent(&t));
    EXPECT_EQ(kinds(pump()), std::vector<UINT>{WM_MOUSELEAVE});

    // Back in, tracked, then moved out of the client area (a captured drag).
    platform_inject_mouse_move(hwnd, 3, 3);
    pump();
    TRACKMOUSEEVENT leave_only = tracking(hwnd, TME_LEAVE);
    ASSERT_TRUE(TrackMouseEvent(&leave_only));
    platform_inject_mouse_move(hwnd, 320, 3);
    EXPECT_EQ(kinds(pump()), (std::vector<UINT>{WM_MOUSEMOVE, WM_MOUSELEAVE}));

    // Cancelled tracking reports nothing.
    platform_inject_mouse_move(hwnd, 3, 3);
    pump();
    ASSERT_TRUE(TrackMouseEvent(&leave_only));
    TRACKMOUSEEVENT cancel = tracking(hwnd, TME_LEAVE | TME_CANCEL);
    ASSERT_TRUE(TrackMouseEvent(&cancel));
    platform_inject_window_event(hwnd, SDL_WINDOWEVENT_LEAVE);
    EXPECT_TRUE(pump().empty());

    TRACKMOUSEEVENT bad = t;
    bad.cbSize = 16;
    EXPECT_FALSE(TrackMouseEvent(&bad));
    bad = tracking(nullptr, TME_LEAVE);
    EXPECT_FALSE(TrackMouseEvent(&bad));
    EXPECT_FALSE(TrackMouseEvent(nullptr));
}

TEST_F(Win32Input, HoverWaitsForItsTime) {
    ManualClock clock;
    clock.now = 1000000000;
    platform_set_clock_source(&clock);
    HWND hwnd = make_window();
    platform_inject_mouse_move(hwnd, 50, 60);
    pump();
    TRACKMOUSEEVENT t = tracking(hwnd, TME_HOVER, HOVER_DEFAULT);
    ASSERT_TRUE(TrackMouseEvent(&t));
    EXPECT_TRUE(pump().empty());
    Sleep(399);
    EXPECT_TRUE(pump().empty());
    Sleep(1);
    EXPECT_EQ(kinds(pump()), std::vector<UINT>{WM_MOUSEHOVER});
    platform_set_clock_source(nullptr);
}

TEST_F(Win32Input, CursorPositionMovesThePointer) {
    HWND hwnd = make_window(WS_POPUP, 320, 200, 40, 30);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    pump();
    ASSERT_TRUE(SetCursorPos(40 + 160, 30 + 100));
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 200);
    EXPECT_EQ(p.y, 130);
    auto moves = only(pump(), WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 160);
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 100);

    platform_inject_mouse_move(hwnd, 7, 8);
    pump();
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 47);
    EXPECT_EQ(p.y, 38);
    EXPECT_FALSE(GetCursorPos(nullptr));
}

// A window showing an 800x600 picture that a window manager made another size: the
// picture is scaled by one factor and centred, and the pointer is read through the
// same placement. `seen` is a point in the window's own pixels, `read` the picture
// pixel the program gets for it (and gives to put the pointer there).
struct PictureCase {
    const char *name;
    int width, height;
    POINT seen, read;
};

const PictureCase PictureCases[] = {
    {"same size", 800, 600, {123, 456}, {123, 456}},
    {"wider: bars left and right", 1920, 1080, {240 + 180, 90}, {100, 50}},
    {"wider: on the left bar", 1920, 1080, {239, 540}, {-1, 300}},
    {"taller: bars above and below", 800, 1000, {10, 210}, {10, 10}},
    {"larger, same aspect", 1024, 768, {512, 384}, {400, 300}},
};

TEST_F(Win32Input, AWindowShowingAPictureReadsThePointerInPicturePixels) {
    for (const PictureCase &c : PictureCases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = make_window(WS_POPUP, 800, 600, 40, 30);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        platform_window_set_picture(hwnd, 800, 600);
        pump();
        SDL_SetWindowSize(platform_window_sdl(hwnd), c.width, c.height);
        EXPECT_TRUE(only(pump(), WM_SIZE).empty()) << "the client area stays the picture";
        RECT client;
        ASSERT_TRUE(GetClientRect(hwnd, &client));
        EXPECT_EQ(client.right, 800);
        EXPECT_EQ(client.bottom, 600);

        platform_inject_mouse_move(hwnd, c.seen.x, c.seen.y);
        platform_inject_mouse_button(hwnd, SDL_BUTTON_LEFT, true, c.seen.x, c.seen.y);
        platform_inject_mouse_button(hwnd, SDL_BUTTON_LEFT, false, c.seen.x, c.seen.y);
        auto taken = pump();
        EXPECT_EQ(kinds(taken), (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}));
        for (const MSG &m : taken) {
            EXPECT_EQ(GET_X_LPARAM(m.lParam), c.read.x);
            EXPECT_EQ(GET_Y_LPARAM(m.lParam), c.read.y);
        }
        POINT p;
        ASSERT_TRUE(GetCursorPos(&p));
        EXPECT_EQ(p.x, 40 + c.seen.x) << "screen coordinates are the desktop's";
        EXPECT_EQ(p.y, 30 + c.seen.y);
        ASSERT_TRUE(ScreenToClient(hwnd, &p));
        EXPECT_EQ(p.x, c.read.x);
        EXPECT_EQ(p.y, c.read.y);
        p = c.read;
        ASSERT_TRUE(ClientToScreen(hwnd, &p));
        EXPECT_EQ(p.x, 40 + c.seen.x);
        EXPECT_EQ(p.y, 30 + c.seen.y);

        // Without the picture the window is its own size again.
        platform_window_set_picture(hwnd, 0, 0);
        ASSERT_TRUE(GetClientRect(hwnd, &client));
        EXPECT_EQ(client.right, c.width);
        EXPECT_EQ(client.bottom, c.height);
        platform_inject_mouse_move(hwnd, c.seen.x, c.seen.y);
        auto moves = only(pump(), WM_MOUSEMOVE);
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), c.seen.x);
        DestroyWindow(hwnd);
    }
}

// SDL's X11 driver can hold the pointer where it was before it entered the window (it
// takes the place where it enters as no motion) and report a press there, or for no
// window. The window system's own report of the press, which SDL passes on first,
// places it, with the move there that SDL missed; SDL's moves made of no motion at its
// old place are taken there too, until the pointer moves. The wheel's buttons place
// nothing.
TEST_F(Win32Input, APressGoesWhereTheWindowSystemPlacesIt) {
#if !defined(SDL_VIDEO_DRIVER_X11)
    GTEST_SKIP() << "SDL is built without X";
#endif
    const struct {
        const char *name;
        bool named;  // SDL names the window the press is in
        POINT sdl;   // where SDL has the pointer, in the window's pixels
        std::vector<UINT> messages;
    } cases[] = {
        {"SDL has it where it is", true, {100, 50}, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"SDL holds an older place in the window", true, {300, 190}, {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"SDL holds a place outside, and names no window", false, {319, 120},
         {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = make_window(WS_POPUP, 320, 200, 40, 30);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        pump();
        // The pointer at (100, 50) of the window, on the desktop.
        ASSERT_TRUE(platform_inject_system_button(hwnd, 1, true, 140, 80))
            << "SDL passes on none of the window system's reports";
        platform_inject_mouse_button(c.named ? hwnd : nullptr, SDL_BUTTON_LEFT, true, c.sdl.x, c.sdl.y);
        platform_inject_system_button(hwnd, 1, false, 140, 80);
        platform_inject_mouse_button(c.named ? hwnd : nullptr, SDL_BUTTON_LEFT, false, c.sdl.x, c.sdl.y);
        const std::vector<MSG> taken = pump();
        EXPECT_EQ(kinds(taken), c.messages);
        for (const MSG &m : taken) {
            EXPECT_EQ(m.hwnd, hwnd);
            EXPECT_EQ(GET_X_LPARAM(m.lParam), 100);
            EXPECT_EQ(GET_Y_LPARAM(m.lParam), 50);
        }
        const struct {
            POINT sdl, taken;
        } moves[] = {{c.sdl, {100, 50}}, {{200, 150}, {200, 150}}, {c.sdl, c.sdl}};
        for (const auto &move : moves) {
            platform_inject_mouse_move(hwnd, move.sdl.x, move.sdl.y);
            const std::vector<MSG> seen = only(pump(), WM_MOUSEMOVE);
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(GET_X_LPARAM(seen[0].lParam), move.taken.x) << move.sdl.x << "," << move.sdl.y;
            EXPECT_EQ(GET_Y_LPARAM(seen[0].lParam), move.taken.y) << move.sdl.x << "," << move.sdl.y;
        }
        DestroyWindow(hwnd);
    }
    HWND hwnd = make_window(WS_POPUP, 320, 200, 40, 30);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    pump();
    platform_inject_system_button(hwnd, 4, true, 140, 80);
    platform_inject_mouse_wheel(hwnd, 1);
    platform_inject_mouse_move(hwnd, 7, 8);
    const std::vector<MSG> moves = only(pump(), WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 7) << "a turn of the wheel places no move";
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 8);
}

TEST_F(Win32Input, CursorShowsWhileCountedAndSet) {
    make_window();
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(SetCursor(nullptr), arrow);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(SetCursor(arrow), nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

} // namespace
