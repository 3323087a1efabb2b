// Presentation: the back buffer to the SDL window, paced to the display when asked.
// Where the window layer settled on an accelerated renderer for the window (made with
// what it needs, so that SDL never makes the window again) the frame goes through a
// streaming texture and the renderer waits for the retrace; elsewhere (the dummy
// driver, a virtual X server, OpenGL drawn in software) it is copied to the window
// surface, as SDL does for software windows, and a timer keeps the pace. Either way a
// window of another size shows the frame whole, scaled with its aspect kept, in the
// place where the window layer reads the pointer (platform_picture_place), black
// around it. The test hooks, where linked, see each frame as presented.
#include "D3D9/Internal.h"

#include "Win32/SysTime.h"
#include "Win32/Window.h"

#include <SDL.h>

#include <algorithm>

namespace d3d9sw {

namespace {

// Presents that come back faster than this share of the refresh period did not
// wait for the retrace, whatever the driver claims.
const int64_t VsyncCheckFrames = 30;

SDL_Rect picture_rect(UINT pw, UINT ph, int w, int h) {
    RECT r = platform_picture_place((int)pw, (int)ph, w, h);
    return {(int)r.left, (int)r.top, (int)(r.right - r.left), (int)(r.bottom - r.top)};
}

// Black where the picture does not reach: above and below it, left and right of it.
void clear_bars(SDL_Surface *target, const SDL_Rect &at) {
    Uint32 black = SDL_MapRGB(target->format, 0, 0, 0);
    SDL_Rect bars[4] = {{0, 0, target->w, at.y},
                        {0, at.y + at.h, target->w, target->h - at.y - at.h},
                        {0, at.y, at.x, at.h},
                        {at.x + at.w, at.y, target->w - at.x - at.w, at.h}};
    for (SDL_Rect &bar : bars)
        if (bar.w > 0 && bar.h > 0)
            SDL_FillRect(target, &bar, black);
}

} // namespace

bool Device::_paced_by_display() const { return _renderer && _renderer_vsync; }

void Device::_pace() {
    UINT interval = _params.PresentationInterval;
    if (interval == D3DPRESENT_INTERVAL_IMMEDIATE || _paced_by_display())
        return;
    int frames = interval == D3DPRESENT_INTERVAL_TWO ? 2 : interval == 4 ? 3 : interval == 8 ? 4 : 1;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    UINT hz = !_params.Windowed && _params.FullScreen_RefreshRateInHz ? _params.FullScreen_RefreshRateInHz
                                                                       : _d3d->refresh_rate();
    int64_t period = 1000000000ll * frames / (int64_t)hz;
    if (_last_vsync_ns == 0) {
        _last_vsync_ns = now.QuadPart;
        return;
    }
    int64_t deadline = _last_vsync_ns + period;
    if (now.QuadPart >= deadline) {
        // Late: shown now, and the next slot counts from here, so that the frames
        // after it do not follow in a burst to catch up.
        _last_vsync_ns = now.QuadPart;
        return;
    }
    while (now.QuadPart < deadline) {
        int64_t ms = (deadline - now.QuadPart) / 1000000;
        Sleep((DWORD)std::max<int64_t>(ms, 1));
        QueryPerformanceCounter(&now);
    }
    // Woken a little late, the cadence holds; much later, it restarts from now.
    _last_vsync_ns = now.QuadPart - deadline < period / 4 ? deadline : now.QuadPart;
}

void Device::_drop_renderer() {
    // The window takes its renderer with it when it goes first.
    SDL_Window *window = _renderer_window ? platform_window_sdl(_renderer_window) : nullptr;
    if (_renderer && window && SDL_GetRenderer(window) == _renderer) {
        if (_screen)
            SDL_DestroyTexture(_screen);
        SDL_DestroyRenderer(_renderer);
    }
    _renderer = nullptr;
    _screen = nullptr;
    _renderer_window = nullptr;
    _screen_w = _screen_h = 0;
}

bool Device::_present_with_renderer(HWND hwnd, SDL_Window *window, const uint32_t *pixels) {
    bool vsync = _params.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    if (_renderer && (hwnd != _renderer_window || SDL_GetRenderer(window) != _renderer))
        _drop_renderer();
    if (!_renderer) {
        // Only a present that waits for the display needs one; one refusal is final.
        if (!vsync || _renderer_refused)
            return false;
        int driver = platform_window_render_driver(hwnd);
        _renderer = driver < 0 ? nullptr
                               : SDL_CreateRenderer(window, driver, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!_renderer) {
            _renderer_refused = true;
            return false;
        }
        SDL_RendererInfo info;
        _renderer_vsync = SDL_GetRendererInfo(_renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
        _renderer_window = hwnd;
        _vsync_check_start = 0;
        _vsync_check_frames = 0;
    }
    if (!_screen || _screen_w != (int)_last_w || _screen_h != (int)_last_h) {
        if (_screen)
            SDL_DestroyTexture(_screen);
        _screen = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, (int)_last_w,
                                    (int)_last_h);
        _screen_w = (int)_last_w;
        _screen_h = (int)_last_h;
        if (!_screen) {
            _drop_renderer();
            _renderer_refused = true;
            return false;
        }
        // A display shows no alpha: the frame is copied, never blended over the black.
        SDL_SetTextureBlendMode(_screen, SDL_BLENDMODE_NONE);
    }
    SDL_RenderSetVSync(_renderer, vsync ? 1 : 0);
    SDL_UpdateTexture(_screen, nullptr, pixels, (int)_last_w * 4);
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(_renderer, &out_w, &out_h);
    SDL_Rect at = picture_rect(_last_w, _last_h, out_w, out_h);
    SDL_SetRenderDrawColor(_renderer, 0, 0, 0, 255);
    SDL_RenderClear(_renderer);
    SDL_RenderCopy(_renderer, _screen, nullptr, &at);
    SDL_RenderPresent(_renderer);

    // A driver may accept the retrace wait and not keep it: then the timer paces.
    if (_renderer_vsync && vsync) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        if (_vsync_check_frames == 0)
            _vsync_check_start = now.QuadPart;
        if (++_vsync_check_frames > VsyncCheckFrames) {
            int64_t period = 1000000000ll / (int64_t)_d3d->refresh_rate();
            int64_t spent = now.QuadPart - _vsync_check_start;
            // Kept waits take close to a period each; a driver at 82 frames of a
            // 60 Hz display is not waiting.
            if (spent < period * VsyncCheckFrames * 9 / 10)
                _renderer_vsync = false;
            _vsync_check_frames = 0;
        }
    }
    return true;
}

void Device::_present_to_window(HWND hwnd, SDL_Window *window, const uint32_t *pixels) {
    if (_present_with_renderer(hwnd, window, pixels))
        return;
    SDL_Surface *target = SDL_GetWindowSurface(window);
    if (!target)
        return;
    // The alpha byte is padding to the display: described as such, the frame matches
    // the usual window surface (X11's and the dummy driver's), which SDL copies row by
    // row instead of converting pixel by pixel.
    SDL_Surface *src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t *>(pixels), (int)_last_w,
                                                          (int)_last_h, 32, (int)_last_w * 4, SDL_PIXELFORMAT_RGB888);
    if (!src)
        return;
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    SDL_Rect at = picture_rect(_last_w, _last_h, target->w, target->h);
    clear_bars(target, at);
    if (at.w == (int)_last_w && at.h == (int)_last_h)
        SDL_BlitSurface(src, nullptr, target, &at);
    else
        SDL_BlitScaled(src, nullptr, target, &at);
    SDL_FreeSurface(src);
    SDL_UpdateWindowSurface(window);
}

HRESULT Device::Present(const RECT *source, const RECT *dest, HWND dest_window, const RGNDATA *dirty) {
    (void)dirty;
    _update_lost_from_window();
    if (_lost != Lost::None)
        return D3DERR_DEVICELOST;
    if ((source || dest) && _params.SwapEffect != D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    if (_in_scene)
        return D3DERR_INVALIDCALL;
    Surface &bb = _back_buffer->surface;
    _last_w = bb.width;
    _last_h = bb.height;
    const size_t count = (size_t)bb.width * bb.height;
    // The window is shown straight from the back buffer: both present paths ignore
    // the alpha channel.
    if (hooks::frame_presented)
        hooks::frame_presented(*this, bb);
    _pace();
    HWND hwnd = dest_window ? dest_window : _params.hDeviceWindow ? _params.hDeviceWindow : _focus;
    if (SDL_Window *window = hwnd ? platform_window_sdl(hwnd) : nullptr) {
        const uint32_t *pixels = bb.argb();
        std::vector<uint32_t> corrected;
        if (!_params.Windowed && !_gamma_identity) { // gamma ramps only reach a full-screen display
            corrected.resize(count);
            for (size_t i = 0; i < count; ++i) {
                uint32_t p = pixels[i];
                corrected[i] = 0xFF000000u | (uint32_t)(_gamma.red[p >> 16 & 0xFF] >> 8) << 16 |
                               (uint32_t)(_gamma.green[p >> 8 & 0xFF] >> 8) << 8 | (_gamma.blue[p & 0xFF] >> 8);
            }
            pixels = corrected.data();
        }
        _present_to_window(hwnd, window, pixels);
        platform_window_drawn(hwnd);
    }
    ++_present_count;
    return D3D_OK;
}

} // namespace d3d9sw
