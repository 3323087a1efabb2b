// Window handles stand for SDL windows.
#pragma once

#include "Win32/Base.h"

struct SDL_Window;

// The SDL window behind a handle; null for a handle that is not one of ours.
SDL_Window *platform_window_sdl(HWND hwnd);
// Wraps an SDL window as a handle (the window layer does this for its windows; tests may too).
HWND platform_window_wrap(SDL_Window *window);
// Forgets the handle; the SDL window itself is left alone.
void platform_window_unwrap(HWND hwnd);
