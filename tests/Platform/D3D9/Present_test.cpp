// Presentation into a real SDL window (the dummy video driver in tests), windowed
// and full screen.
#include "D3D9Fixture.h"

#include "D3D9/D3D9Test.h"
#include "Win32/SysTime.h"
#include "Win32/Window.h"

#include <SDL.h>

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

// A clock that only moves when slept on.
struct ManualClock : PlatformClockSource {
    int64_t now = 1000000000;
    int64_t now_ns() override { return now; }
    void sleep_ns(int64_t ns) override { now += ns; }
};

// The dummy driver has no accelerated renderer: a present that waits for the
// display is copied to the window surface and paced by the timer.
TEST(D3D9Window, WithoutAnAcceleratedRendererVsyncFallsBackToTheTimer) {
    ManualClock clock;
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
    EXPECT_EQ(D3D_OK, w.dev->Present(nullptr, nullptr, nullptr, nullptr)); // scaled into the window
}

} // namespace
