// Handle <-> SDL window mapping.
#include "Win32/Window.h"

#include <cstdint>

struct HWND__ {
    uint32_t magic;
    SDL_Window *sdl;
};

static const uint32_t WindowMagic = 0x57494E44; // "WIND"

SDL_Window *platform_window_sdl(HWND hwnd) {
    if (!hwnd || hwnd->magic != WindowMagic)
        return nullptr;
    return hwnd->sdl;
}

HWND platform_window_wrap(SDL_Window *window) {
    if (!window)
        return nullptr;
    HWND hwnd = new HWND__;
    hwnd->magic = WindowMagic;
    hwnd->sdl = window;
    return hwnd;
}

void platform_window_unwrap(HWND hwnd) {
    if (!hwnd || hwnd->magic != WindowMagic)
        return;
    hwnd->magic = 0;
    delete hwnd;
}
