// Window classes, creation, showing, styles, geometry and destruction.
#include "WindowFixture.h"

#include <string>

namespace {

// Exercises the window functions of a Win32 layer that runs on SDL. The plain tests call functions
// that need no window of their own, while the Win32Window tests use the fixture: make_window
// creates a window, pump hands back the queued messages and calls records what reached the window
// procedure. The queue and the call record carry over from step to step, so a test empties them
// before the step whose messages it counts. The same frame arithmetic runs through the file:
// window functions take and report outer rectangles, while the client area is what remains inside
// the frame.
struct FrameCase {
    DWORD style;
    RECT expected; // the outer rectangle of client (0, 0, 640, 480)
};

TEST(Win32WindowGeometry, AdjustWindowRectAddsOurFrame) {
    // Each frame grows the client rectangle outwards, so left and top turn negative. A fixed frame
    // is 3 wide and the caption 19 high: 640 + 3 = 643, 480 + 3 = 483, and the top is -(19 + 3) =
    // -22. The sizing frame has 4 in place of 3, which gives -23 at the top, and a plain border
    // has 1.
    const FrameCase cases[] = {
        {WS_POPUP, {0, 0, 640, 480}},
        {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, {-3, -22, 643, 483}},
        {WS_CAPTION | WS_THICKFRAME, {-4, -23, 644, 484}},
        {WS_CHILD | WS_BORDER, {-1, -1, 641, 481}},
    };
    for (const FrameCase &c : cases) {
        RECT r;
        // AdjustWindowRect changes the rectangle in place, so it has to be set anew for each
        // style.
        ASSERT_TRUE(SetRect(&r, 0, 0, 640, 480));
        ASSERT_TRUE(AdjustWindowRect(&r, c.style, FALSE));
        EXPECT_EQ(r.left, c.expected.left) << std::hex << c.style;
        EXPECT_EQ(r.top, c.expected.top) << std::hex << c.style;
        EXPECT_EQ(r.right, c.expected.right) << std::hex << c.style;
        EXPECT_EQ(r.bottom, c.expected.bottom) << std::hex << c.style;
    }
    // The system metrics tell the same frame.
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFIXEDFRAME), 22);
    // The width of the sizing frame, the same 4 as in the WS_THICKFRAME case.
    EXPECT_EQ(GetSystemMetrics(SM_CXFRAME), 4);
    EXPECT_FALSE(AdjustWindowRect(nullptr, WS_POPUP, FALSE));
    EXPECT_FALSE(SetRect(nullptr, 0, 0, 1, 1));
}

TEST(Win32WindowGeometry, SystemMetricsFollowTheDisplays) {
    EXPECT_GE(GetSystemMetrics(SM_CMONITORS), 1);
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    // The virtual screen encloses all displays, so it can equal the primary one but not be
    // smaller.
    EXPECT_GE(GetSystemMetrics(SM_CXVIRTUALSCREEN), w);
    EXPECT_GE(GetSystemMetrics(SM_CYVIRTUALSCREEN), h);
    RECT desk;
    // A client rectangle starts at (0, 0), so right and bottom are the width and height
    // themselves.
    ASSERT_TRUE(GetClientRect(GetDesktopWindow(), &desk));
    EXPECT_EQ(desk.right, w);
    EXPECT_EQ(desk.bottom, h);
}

TEST(Win32WindowClass, RegistrationRules) {
    WNDCLASSEXA ex = {};
    ex.cbSize = sizeof(ex);
    ex.lpfnWndProc = DefWindowProcA;
    ex.lpszClassName = "RulesClass";
    EXPECT_NE(RegisterClassExA(&ex), 0);
    ex.lpszClassName = "rulesclass"; // names compare without case
    EXPECT_EQ(RegisterClassExA(&ex), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    // The copy keeps a valid procedure and gets an unused name, so each refusal can come only from
    // the one field spoiled for it. That is why cbSize is put right before the procedure is
    // cleared.
    WNDCLASSEXA bad = ex;
    bad.lpszClassName = "OtherClass";
    bad.cbSize = 0;
    EXPECT_EQ(RegisterClassExA(&bad), 0);
    bad.cbSize = sizeof(bad);
    bad.lpfnWndProc = nullptr;
    EXPECT_EQ(RegisterClassExA(&bad), 0);
    EXPECT_EQ(RegisterClassExA(nullptr), 0);

    WNDCLASSA plain = {};
    plain.lpfnWndProc = DefWindowProcA;
    plain.lpszClassName = "PlainClass";
    EXPECT_NE(RegisterClassA(&plain), 0);

    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // PlainClass was registered above, so what fails here is a child window without a parent.
    EXPECT_EQ(CreateWindowExA(0, "PlainClass", "", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

TEST(Win32WindowResources, StockIconCursorAndBrush) {
    EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(LoadIconA(nullptr, "game_icon"), nullptr); // no icon resources in the program
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
}

using Win32Window = WindowTest;

TEST_F(Win32Window, ClientAreaIsTheRectangleItWasMadeFrom) {
    // The cast gives both elements the same type, without which the braced list could not be
    // looped over. The two styles cover a window without a frame and one with a frame.
    for (DWORD style : {DWORD(WS_POPUP), Windowed}) {
        HWND hwnd = make_window(style, 320, 200, 40, 30);
        ASSERT_NE(hwnd, nullptr);
        SDL_Window *sdl = platform_window_sdl(hwnd);
        ASSERT_NE(sdl, nullptr);
        // Adjusting a client rectangle at the origin leaves the frame's left and top thickness in
        // frame.left and frame.top as negative numbers, or zero for the popup.
        RECT client, outer, frame = {0, 0, 320, 200};
        AdjustWindowRect(&frame, style, FALSE);
        ASSERT_TRUE(GetClientRect(hwnd, &client));
        EXPECT_EQ(client.right, 320);
        EXPECT_EQ(client.bottom, 200);
        ASSERT_TRUE(GetWindowRect(hwnd, &outer));
        // The position given at creation is that of the outer corner, although the size given is
        // that of the client area.
        EXPECT_EQ(outer.left, 40);
        EXPECT_EQ(outer.top, 30);
        EXPECT_EQ(outer.right - outer.left, frame.right - frame.left);
        EXPECT_EQ(outer.bottom - outer.top, frame.bottom - frame.top);
        int w, h;
        // SDL counts a window's size without its decorations, so it must match the client area and
        // not the outer rectangle.
        SDL_GetWindowSize(sdl, &w, &h);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 200);

        // Hidden until shown; borders only with a caption.
        Uint32 flags = SDL_GetWindowFlags(sdl);
        EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
        EXPECT_FALSE(IsWindowVisible(hwnd));
        EXPECT_EQ((flags & SDL_WINDOW_BORDERLESS) != 0, style == WS_POPUP);

        POINT p = {0, 0};
        ASSERT_TRUE(ClientToScreen(hwnd, &p));
        // Subtracting the negative offset moves inwards: with a frame of 3 on the left, frame.left
        // is -3 and the client area starts at 43.
        EXPECT_EQ(p.x, 40 - frame.left);
        EXPECT_EQ(p.y, 30 - frame.top);
        ASSERT_TRUE(ScreenToClient(hwnd, &p));
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.y, 0);
        DestroyWindow(hwnd);
    }
}

TEST_F(Win32Window, VisibleStyleShowsAndActivatesAtOnce) {
    HWND hwnd = make_window(Windowed | WS_VISIBLE);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(SDL_GetWindowFlags(platform_window_sdl(hwnd)) & SDL_WINDOW_SHOWN);
    EXPECT_TRUE(GetWindowLongA(hwnd, GWL_STYLE) & LONG(WS_VISIBLE));
    auto taken = pump();
    // Showing a window at creation queues the activation alone, with no WM_SIZE before it.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, WM_ACTIVATE);
    EXPECT_EQ(taken[0].wParam, WPARAM(WA_ACTIVE));
    EXPECT_EQ(GetActiveWindow(), hwnd);
    EXPECT_EQ(GetFocus(), hwnd);
}

// What the program entry and the boss key do: show, minimise, restore, hide.
TEST_F(Win32Window, ShowWindowPostsSizeAndActivation) {
    HWND hwnd = make_window();
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOWNORMAL)); // was hidden
    EXPECT_TRUE(UpdateWindow(hwnd));
    auto taken = pump();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, WM_ACTIVATE);
    EXPECT_EQ(LOWORD(taken[0].wParam), WA_ACTIVE);

    // Minimising is only asked for: a desktop that does not minimise (the dummy video
    // driver, an X server without a window manager) leaves the window shown and active.
    EXPECT_TRUE(ShowWindow(hwnd, SW_MINIMIZE));
    EXPECT_FALSE(IsIconic(hwnd));
    EXPECT_TRUE(pump().empty());
    EXPECT_EQ(GetActiveWindow(), hwnd);

    // One that does says so, and the window follows what it said.
    platform_inject_minimizing_desktop(true);
    EXPECT_TRUE(ShowWindow(hwnd, SW_MINIMIZE));
    platform_inject_minimizing_desktop(false);
    taken = pump();
    EXPECT_TRUE(IsIconic(hwnd));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    // The size message comes before the loss of activation, and restoring below keeps the same
    // order.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].message, WM_SIZE);
    EXPECT_EQ(taken[0].wParam, WPARAM(SIZE_MINIMIZED));
    EXPECT_EQ(taken[1].message, WM_ACTIVATE);
    EXPECT_EQ(LOWORD(taken[1].wParam), WA_INACTIVE);
    EXPECT_EQ(HIWORD(taken[1].wParam), 1); // minimised

    // A minimised window still counts as visible, hence true.
    EXPECT_TRUE(ShowWindow(hwnd, SW_MINIMIZE));
    EXPECT_TRUE(pump().empty()); // nothing changes twice

    EXPECT_TRUE(ShowWindow(hwnd, SW_RESTORE));
    EXPECT_FALSE(IsIconic(hwnd));
    taken = pump();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].message, WM_SIZE);
    EXPECT_EQ(taken[0].wParam, WPARAM(SIZE_RESTORED));
    // WM_SIZE packs the client width into the low word and the height into the high word.
    EXPECT_EQ(LOWORD(taken[0].lParam), 320);
    EXPECT_EQ(HIWORD(taken[0].lParam), 200);
    EXPECT_EQ(taken[1].message, WM_ACTIVATE);
    // The whole wParam is compared here, so the high word, which marked the window as minimised
    // above, must be zero again.
    EXPECT_EQ(taken[1].wParam, WPARAM(WA_ACTIVE));

    EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_TRUE(SDL_GetWindowFlags(platform_window_sdl(hwnd)) & SDL_WINDOW_HIDDEN);
    taken = pump();
    // Hiding takes the activation away but reports no size.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(LOWORD(taken[0].wParam), WA_INACTIVE);

    EXPECT_FALSE(ShowWindow(hwnd, 42));
    EXPECT_FALSE(ShowWindow(nullptr, SW_SHOW));
}

TEST_F(Win32Window, ActivationMovesBetweenWindows) {
    HWND a = make_window(), b = make_window();
    ShowWindow(a, SW_SHOWNORMAL);
    ShowWindow(b, SW_SHOWNORMAL);
    auto taken = pump();
    // Two calls give three messages: a gains the activation, a loses it, b gains it. In the last
    // two, lParam names the other window of the pair.
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].hwnd, a);
    EXPECT_EQ(taken[0].wParam, WPARAM(WA_ACTIVE));
    EXPECT_EQ(taken[1].hwnd, a); // the one losing it hears first
    EXPECT_EQ(taken[1].wParam, WPARAM(WA_INACTIVE));
    EXPECT_EQ(taken[1].lParam, LPARAM(b));
    EXPECT_EQ(taken[2].hwnd, b);
    EXPECT_EQ(taken[2].wParam, WPARAM(WA_ACTIVE));
    EXPECT_EQ(taken[2].lParam, LPARAM(a));
    EXPECT_EQ(GetActiveWindow(), b);
}

// The window / full-screen switch: restyle, then size from the adjusted rectangle.
TEST_F(Win32Window, StyleSwitchKeepsTheClientSize) {
    HWND hwnd = make_window(Windowed, 320, 200);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    // One switch: the style to set, and the place in the stacking order handed to SetWindowPos.
    struct Step {
        DWORD style;
        HWND after;
    };
    const Step steps[] = {{WS_POPUP, HWND_TOP}, {Windowed, HWND_NOTOPMOST}};
    DWORD previous = Windowed;
    for (const Step &s : steps) {
        LONG old = SetWindowLongA(hwnd, GWL_STYLE, LONG(s.style));
        // SetWindowLongA returns the style it replaces. WS_VISIBLE is in it although no step names
        // it, because showing the window sets that bit.
        EXPECT_EQ(DWORD(old), previous | WS_VISIBLE);
        RECT r;
        ASSERT_TRUE(SetRect(&r, 0, 0, 320, 200));
        // SetWindowPos takes the outer size, so the wanted client size is first grown by the
        // frame: 320 x 200 stays as it is for the popup and becomes 326 x 225 for the captioned
        // style.
        ASSERT_TRUE(AdjustWindowRect(&r, s.style, FALSE));
        ASSERT_TRUE(
            SetWindowPos(hwnd, s.after, 0, 0, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED | SWP_SHOWWINDOW));
        RECT client, outer;
        GetClientRect(hwnd, &client);
        GetWindowRect(hwnd, &outer);
        EXPECT_EQ(client.right, 320);
        EXPECT_EQ(client.bottom, 200);
        EXPECT_EQ(outer.left, 0);
        EXPECT_EQ(outer.top, 0);
        EXPECT_EQ(outer.right, r.right - r.left);
        EXPECT_EQ(outer.bottom, r.bottom - r.top);
        EXPECT_EQ(DWORD(GetWindowLongA(hwnd, GWL_STYLE)), s.style | WS_VISIBLE);
        previous = s.style;
    }
    // Drops what the two switches queued, so that the next pump holds the messages of the resize
    // alone.
    pump();
    // A new size is reported as the platform does.
    ASSERT_TRUE(SetWindowPos(hwnd, HWND_TOP, 0, 0, 406, 325, SWP_NOMOVE | SWP_NOZORDER));
    auto sizes = only(pump(), WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].wParam, WPARAM(SIZE_RESTORED));
    // The frame takes 3 + 3 across and 22 + 3 down, so 406 x 325 outside leaves 400 x 300 inside.
    EXPECT_EQ(LOWORD(sizes[0].lParam), 400);
    EXPECT_EQ(HIWORD(sizes[0].lParam), 300);
    // An index that is not known changes nothing the caller could get back, and the result is 0.
    EXPECT_EQ(SetWindowLongA(hwnd, 12345, 0), 0);
}

TEST_F(Win32Window, DestroyTellsParentThenChildrenAndForgetsThem) {
    HWND parent = make_window();
    HWND child = CreateWindowExA(0, "TestWindow", "pane", WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 6, 100, 50, parent,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    // A child has a handle but no SDL window of its own.
    EXPECT_EQ(platform_window_sdl(child), nullptr);
    RECT client;
    ASSERT_TRUE(GetClientRect(child, &client));
    // The child's 100 x 50 is its outer size, and the border takes 1 from each side.
    EXPECT_EQ(client.right, 98);
    EXPECT_EQ(client.bottom, 48);
    POINT p = {0, 0}, q = {0, 0};
    ClientToScreen(parent, &p);
    ClientToScreen(child, &q);
    EXPECT_EQ(q.x - p.x, 6); // 5 across, 1 of border
    EXPECT_EQ(q.y - p.y, 7);

    // Both messages stay queued on purpose: the last check of this test needs them there when the
    // windows are destroyed.
    ASSERT_TRUE(PostMessageA(parent, WM_USER, 1, 2));
    ASSERT_TRUE(PostMessageA(child, WM_USER, 3, 4));
    // Forgets the calls made during creation, so that the count below covers the destruction only.
    calls.clear();
    ASSERT_TRUE(DestroyWindow(parent));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].hwnd, parent);
    EXPECT_EQ(calls[0].message, WM_DESTROY);
    EXPECT_EQ(calls[1].hwnd, child);
    EXPECT_EQ(calls[1].message, WM_DESTROY);

    // A handle must stay dead for every function tried here, and a second DestroyWindow has to
    // fail rather than do its work again.
    for (HWND gone : {parent, child}) {
        EXPECT_FALSE(IsWindow(gone));
        EXPECT_FALSE(GetClientRect(gone, &client));
        EXPECT_EQ(platform_window_sdl(gone), nullptr);
        EXPECT_FALSE(PostMessageA(gone, WM_USER, 0, 0));
        EXPECT_FALSE(DestroyWindow(gone));
        EXPECT_FALSE(ShowWindow(gone, SW_SHOW));
    }
    EXPECT_TRUE(pump().empty()); // their queued messages went with them
}

TEST_F(Win32Window, TitleText) {
    HWND hwnd = make_window();
    ASSERT_TRUE(SetWindowTextA(hwnd, "Vantas caption"));
    EXPECT_STREQ(SDL_GetWindowTitle(platform_window_sdl(hwnd)), "Vantas caption");
    // Room for six characters and the terminating zero. The text is cut to fit, and the returned
    // length leaves the zero out.
    char small[7];
    EXPECT_EQ(GetWindowTextA(hwnd, small, sizeof(small)), 6);
    EXPECT_STREQ(small, "Vantas");
    ASSERT_TRUE(SetWindowTextA(hwnd, nullptr));
    char all[32];
    EXPECT_EQ(GetWindowTextA(hwnd, all, sizeof(all)), 0);
    EXPECT_STREQ(all, "");
}

TEST_F(Win32Window, HandlesOfForeignSdlWindows) {
    EXPECT_EQ(platform_window_sdl(nullptr), nullptr);
    HWND desktop = GetDesktopWindow();
    EXPECT_TRUE(IsWindow(desktop));
    EXPECT_EQ(platform_window_sdl(desktop), nullptr);
    // The desktop has a valid handle, but a program cannot destroy it.
    EXPECT_FALSE(DestroyWindow(desktop));

    SDL_Window *foreign = SDL_CreateWindow("foreign", 0, 0, 64, 32, SDL_WINDOW_HIDDEN);
    ASSERT_NE(foreign, nullptr);
    HWND wrapped = platform_window_wrap(foreign);
    ASSERT_NE(wrapped, nullptr);
    // Wrapping the same SDL window twice gives the same handle and not a second one.
    EXPECT_EQ(platform_window_wrap(foreign), wrapped);
    EXPECT_EQ(platform_window_sdl(wrapped), foreign);
    RECT r;
    ASSERT_TRUE(GetClientRect(wrapped, &r));
    EXPECT_EQ(r.right, 64);
    // Events of a wrapped window come through; it has no procedure to call.
    platform_inject_window_event(wrapped, SDL_WINDOWEVENT_CLOSE);
    auto taken = pump();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].hwnd, wrapped);
    EXPECT_EQ(DispatchMessageA(&taken[0]), 0);
    // Unwrapping removes only the link to the handle. The SDL window remains the test's own and is
    // destroyed separately afterwards.
    platform_window_unwrap(wrapped);
    EXPECT_EQ(platform_window_sdl(wrapped), nullptr);
    SDL_DestroyWindow(foreign);

    // Our own window is found again, and unwrapping it changes nothing.
    HWND own = make_window();
    EXPECT_EQ(platform_window_wrap(platform_window_sdl(own)), own);
    platform_window_unwrap(own);
    EXPECT_TRUE(IsWindow(own));
    EXPECT_EQ(platform_window_wrap(nullptr), nullptr);
}

TEST_F(Win32Window, MainWindowIsTheOldestLiveOne) {
    // This holds only if the tests before it left no window behind.
    EXPECT_EQ(platform_main_window(), nullptr);
    HWND first = make_window(), second = make_window();
    EXPECT_EQ(platform_main_window(), first);
    DestroyWindow(first);
    EXPECT_EQ(platform_main_window(), second);
}

} // namespace
