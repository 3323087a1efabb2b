// Presentation into a real SDL window (the dummy video driver in tests), windowed
// and full screen.
#include "D3D9Fixture.h"
#include "Platform/ManualClock.h"

#include "D3D9/D3D9Test.h"
#include "Win32/SysTime.h"
#include "Win32/Window.h"
#include "VirtualDisplay.h"

#include <SDL.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace {

struct WindowDevice {
    SDL_Window *window = nullptr;
    HWND hwnd = nullptr;
    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *dev = nullptr;
    D3DPRESENT_PARAMETERS pp{};

    bool open(bool windowed, UINT interval = D3DPRESENT_INTERVAL_IMMEDIATE) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        window = SDL_CreateWindow("d3d9", 0, 0, 64, 48, 0);
        if (!window)
            return false;
        hwnd = platform_window_wrap(window);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DDISPLAYMODE mode;
        d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &mode);
        pp.BackBufferWidth = windowed ? 0 : mode.Width; // a window takes its client size
        pp.BackBufferHeight = windowed ? 0 : mode.Height;
        pp.BackBufferFormat = windowed ? D3DFMT_UNKNOWN : D3DFMT_A8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = windowed;
        pp.PresentationInterval = interval;
        return SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev));
    }
    ~WindowDevice() {
        if (dev)
            dev->Release();
        if (d3d)
            d3d->Release();
        platform_window_unwrap(hwnd);
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

TEST(D3D9Window, PresentReachesTheWindowSurface) {
    WindowDevice w;
    ASSERT_TRUE(w.open(true));
    EXPECT_EQ(64u, w.pp.BackBufferWidth);
    EXPECT_EQ(48u, w.pp.BackBufferHeight);
    EXPECT_EQ(D3DFMT_X8R8G8B8, w.pp.BackBufferFormat);
    ASSERT_EQ(D3D_OK, w.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0));
    ASSERT_EQ(D3D_OK, w.dev->Present(nullptr, nullptr, nullptr, nullptr));
    SDL_Surface *surface = SDL_GetWindowSurface(w.window);
    ASSERT_NE(nullptr, surface);
    uint32_t p = 0;
    SDL_LockSurface(surface);
    std::memcpy(&p, surface->pixels, 4);
    Uint8 r, g, b;
    SDL_GetRGB(p, surface->format, &r, &g, &b);
    SDL_UnlockSurface(surface);
    EXPECT_EQ(0x33, r);
    EXPECT_EQ(0x66, g);
    EXPECT_EQ(0x99, b);
}

// The dummy driver has no accelerated renderer: a present that waits for the
// display is copied to the window surface and paced by the timer.
TEST(D3D9Window, WithoutAnAcceleratedRendererVsyncFallsBackToTheTimer) {
    ManualClock clock(1000000000);
    platform_set_clock_source(&clock);
    {
        WindowDevice w;
        ASSERT_TRUE(w.open(true, D3DPRESENT_INTERVAL_ONE));
        D3DDISPLAYMODE mode;
        w.d3d->GetAdapterDisplayMode(0, &mode);
        int64_t period = 1000000000ll / mode.RefreshRate;
        ASSERT_EQ(D3D_OK, w.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0));
        int64_t start = clock.now;
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(D3D_OK, w.dev->Present(nullptr, nullptr, nullptr, nullptr));
        EXPECT_FALSE(d3d9_test_presents_with_renderer(w.dev));
        EXPECT_GE(clock.now - start, 2 * period);
        SDL_Surface *surface = SDL_GetWindowSurface(w.window);
        ASSERT_NE(nullptr, surface);
        uint32_t p = 0;
        SDL_LockSurface(surface);
        std::memcpy(&p, surface->pixels, 4);
        Uint8 r, g, b;
        SDL_GetRGB(p, surface->format, &r, &g, &b);
        SDL_UnlockSurface(surface);
        EXPECT_EQ(0x33, r);
        EXPECT_EQ(0x99, b);
    }
    platform_set_clock_source(nullptr);
}

// The window made another size than the back buffer: the frame is shown whole with
// its aspect kept, centred, and black where it does not reach. The window reads the
// pointer in back-buffer pixels, so its client area stays the back buffer's size.
struct ShownCase {
    const char *name;
    int width, height;
    SDL_Point black[2], lit[2]; // just outside and just inside the picture's two edges
};

const ShownCase ShownCases[] = {
    // 64x48 into 192x108: 144x108 with bars of 24 left and right.
    {"wider", 192, 108, {{23, 54}, {168, 54}}, {{24, 54}, {167, 54}}},
    // 64x48 into 64x96: 64x48 with bars of 24 above and below.
    {"taller", 64, 96, {{32, 23}, {32, 72}}, {{32, 24}, {32, 71}}},
};

TEST(D3D9Window, AWindowOfAnotherSizeShowsTheFrameWholeBetweenBlackBars) {
    for (const ShownCase &c : ShownCases) {
        SCOPED_TRACE(c.name);
        WindowDevice w;
        ASSERT_TRUE(w.open(true));
        SDL_SetWindowSize(w.window, c.width, c.height);
        ASSERT_EQ(D3D_OK, w.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0));
        ASSERT_EQ(D3D_OK, w.dev->Present(nullptr, nullptr, nullptr, nullptr));
        SDL_Surface *surface = SDL_GetWindowSurface(w.window);
        ASSERT_NE(nullptr, surface);
        ASSERT_EQ(c.width, surface->w);
        ASSERT_EQ(4, surface->format->BytesPerPixel);
        SDL_LockSurface(surface);
        auto rgb = [surface](SDL_Point at) {
            Uint32 p = 0;
            std::memcpy(&p, static_cast<Uint8 *>(surface->pixels) + at.y * surface->pitch + at.x * 4, 4);
            Uint8 r, g, b;
            SDL_GetRGB(p, surface->format, &r, &g, &b);
            return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
        };
        for (SDL_Point at : c.black)
            EXPECT_EQ(0u, rgb(at)) << at.x << "," << at.y;
        for (SDL_Point at : c.lit)
            EXPECT_EQ(0x336699u, rgb(at)) << at.x << "," << at.y;
        SDL_UnlockSurface(surface);
        RECT client;
        ASSERT_TRUE(GetClientRect(w.hwnd, &client));
        EXPECT_EQ(64, client.right);
        EXPECT_EQ(48, client.bottom);
    }
}

// The game keeps no copy of its frames: the window is shown straight from the back
// buffer, each new frame as it comes, and the hooks have nothing to read back.
TEST(D3D9Window, FramesReachTheWindowWithoutAKeptCopy) {
    struct KeepOff {
        KeepOff() { d3d9_test_keep_frames(false); }
        ~KeepOff() { d3d9_test_keep_frames(true); }
    } keep_off;
    const ShownCase same = {"same size", 64, 48, {{0, 0}, {0, 0}}, {{0, 0}, {63, 47}}};
    const ShownCase cases[] = {same, ShownCases[0], ShownCases[1]};
    for (const ShownCase &c : cases) {
        SCOPED_TRACE(c.name);
        WindowDevice w;
        ASSERT_TRUE(w.open(true));
        SDL_SetWindowSize(w.window, c.width, c.height);
        for (D3DCOLOR color : {0x00336699u, 0xFF996633u}) {
            ASSERT_EQ(D3D_OK, w.dev->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0));
            ASSERT_EQ(D3D_OK, w.dev->Present(nullptr, nullptr, nullptr, nullptr));
            EXPECT_FALSE(d3d9_test_last_frame(w.dev, nullptr, nullptr, nullptr));
            SDL_Surface *surface = SDL_GetWindowSurface(w.window);
            ASSERT_NE(nullptr, surface);
            ASSERT_EQ(4, surface->format->BytesPerPixel);
            SDL_LockSurface(surface);
            for (SDL_Point at : c.lit) {
                Uint32 p = 0;
                std::memcpy(&p, static_cast<Uint8 *>(surface->pixels) + at.y * surface->pitch + at.x * 4, 4);
                Uint8 r, g, b;
                SDL_GetRGB(p, surface->format, &r, &g, &b);
                EXPECT_EQ(color & 0xFFFFFFu, uint32_t(r) << 16 | uint32_t(g) << 8 | b) << at.x << "," << at.y;
            }
            SDL_UnlockSurface(surface);
        }
    }
}

// Frames paced by the timer keep to their slots: a frame that comes late is shown at
// once, and the ones after it wait a whole period each instead of following in a
// burst to make up for it.
TEST(D3D9Window, TimerPacingHasNoCatchUpBurst) {
    ManualClock clock(1000000000);
    platform_set_clock_source(&clock);
    {
        WindowDevice w;
        ASSERT_TRUE(w.open(true, D3DPRESENT_INTERVAL_ONE));
        D3DDISPLAYMODE mode;
        w.d3d->GetAdapterDisplayMode(0, &mode);
        const int64_t period = 1000000000ll / mode.RefreshRate;
        const int64_t ms = 1000000;
        // The work before each present, in tenths of a period: quick frames, one that
        // takes most of two periods, then quick ones again.
        const int work[] = {1, 1, 2, 18, 1, 2, 1, 13, 3, 1};
        ASSERT_EQ(D3D_OK, w.dev->Present(nullptr, nullptr, nullptr, nullptr));
        int64_t shown = clock.now;
        for (size_t i = 0; i < sizeof(work) / sizeof(work[0]); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            clock.now += period * work[i] / 10;
            ASSERT_EQ(D3D_OK, w.dev->Present(nullptr, nullptr, nullptr, nullptr));
            // The timer sleeps in whole milliseconds.
            EXPECT_GE(clock.now - shown, period - ms);
            if (work[i] < 10) { // a frame on time waits no longer than its slot
                EXPECT_LE(clock.now - shown, period + ms);
            }
            shown = clock.now;
        }
    }
    platform_set_clock_source(nullptr);
}

TEST(D3D9Window, FullScreenDeviceOnAWindow) {
    WindowDevice w;
    ASSERT_TRUE(w.open(false));
    EXPECT_EQ(D3D_OK, w.dev->TestCooperativeLevel());
    ASSERT_EQ(D3D_OK, w.dev->Present(nullptr, nullptr, nullptr, nullptr));
    w.pp.Windowed = TRUE; // back to a window
    w.pp.BackBufferWidth = 32;
    w.pp.BackBufferHeight = 24;
    ASSERT_EQ(D3D_OK, w.dev->Reset(&w.pp));
    EXPECT_FALSE(SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN);
    int width = 0, height = 0;
    SDL_GetWindowSize(w.window, &width, &height);
    EXPECT_EQ(64, width) << "the window has its former size again";
    EXPECT_EQ(48, height);
    EXPECT_EQ(D3D_OK, w.dev->Present(nullptr, nullptr, nullptr, nullptr)); // scaled into the window
}

// Full screen on an X server without a window manager, where SDL's request to go full
// screen reaches no one: the window must still cover the display, or the picture scaled
// for the display shows only in the corner the window keeps. This test starts Xvfb and
// runs itself again on it; the second run does the check.
const char XChildVariable[] = "VANTAS_TEST_X_DISPLAY_CHILD";

std::string on_path(const char *name) {
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string file = dirs.substr(at, end - at) + "/" + name;
        if (access(file.c_str(), X_OK) == 0)
            return file;
        at = end + 1;
    }
    return "";
}

void full_screen_covers_the_display() {
    WindowDevice w;
    ASSERT_TRUE(w.open(false));
    ASSERT_EQ(D3D_OK, w.dev->Present(nullptr, nullptr, nullptr, nullptr));
    SDL_Rect bounds;
    ASSERT_EQ(0, SDL_GetDisplayBounds(0, &bounds));
    // The pointer put in the display's far corner lands in the window only if the window
    // really covers the display (SDL's own idea of the window's size is the display's
    // either way).
    SDL_WarpMouseGlobal(bounds.x + bounds.w - 2, bounds.y + bounds.h - 2);
    for (int i = 0; i < 500 && SDL_GetMouseFocus() != w.window; ++i) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    EXPECT_EQ(w.window, SDL_GetMouseFocus()) << "the window does not cover the display";
}

TEST(D3D9Window, FullScreenWithoutAWindowManagerCoversTheDisplay) {
    if (getenv(XChildVariable)) {
        full_screen_covers_the_display();
        return;
    }
    std::string xvfb = on_path("Xvfb");
    if (xvfb.empty())
        GTEST_SKIP() << "Xvfb is not installed (tools/deps.sh)";
    VirtualDisplay display;
    ASSERT_TRUE(display.start("640x480x24")) << display.error();

    int status = -1;
    std::vector<std::string> env;
    std::string sanitizer = "ASAN_OPTIONS=";
    for (char **e = environ; *e; ++e) {
        if (strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
            sanitizer = std::string(*e) + ":";
        else if (strncmp(*e, "DISPLAY=", 8) != 0 && strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0)
            env.push_back(*e);
    }
    // The X client libraries and the input-method and bus modules they load keep
    // what they allocate until exit: not this window's leaks to report.
    env.push_back(sanitizer + "detect_leaks=0");
    env.push_back("DISPLAY=" + display.name());
    env.push_back("SDL_VIDEODRIVER=x11");
    env.push_back(std::string(XChildVariable) + "=1");
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=D3D9Window.FullScreenWithoutAWindowManagerCoversTheDisplay";
    std::vector<char *> argv = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0)
        waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run on Xvfb failed (its output is above)";
}

} // namespace
