// Tests feed the window layer through SDL's own queue: each call pushes one SDL event
// (SDL_PushEvent, which works with the dummy video driver) as SDL would deliver it for
// the window, and PeekMessageA turns it into messages. False when SDL refused it.
#pragma once

#include "Win32/Window.h"

#include <SDL.h>

// A key press or release. A key code of SDLK_UNKNOWN takes the key's code from the
// scan code; `mod` is SDL's modifier state (KMOD_NUM for NumLock).
bool platform_inject_key(HWND hwnd, SDL_Scancode scancode, bool down, bool repeat = false,
                         SDL_Keycode key = SDLK_UNKNOWN, Uint16 mod = KMOD_NUM);
// Typed text (UTF-8), as SDL sends it after the key that typed it.
bool platform_inject_text(HWND hwnd, const char *utf8);
// Mouse events at client coordinates of the window; button is SDL_BUTTON_LEFT etc.
bool platform_inject_mouse_move(HWND hwnd, int x, int y);
bool platform_inject_mouse_button(HWND hwnd, Uint8 button, bool down, int x, int y);
bool platform_inject_mouse_wheel(HWND hwnd, int y);
// The window system's own report of a mouse button (1 left, 2 middle, 3 right, 4 to 7
// the wheel) going down or up with the pointer at (x, y) on the desktop, as SDL passes
// it on ahead of the event it makes of it: X's only, false where SDL has no X.
bool platform_inject_system_button(HWND hwnd, unsigned button, bool down, int x, int y);
// A window event: SDL_WINDOWEVENT_FOCUS_GAINED, _FOCUS_LOST, _MINIMIZED, _RESTORED,
// _CLOSE, _ENTER, _LEAVE, _SIZE_CHANGED (data1, data2 the new size)...
bool platform_inject_window_event(HWND hwnd, SDL_WindowEventID event, int data1 = 0, int data2 = 0);
// SDL's quit request.
bool platform_inject_quit();
// Whether the desktop minimises a window asked to (ShowWindow with SW_MINIMIZE): when
// on, each request is answered as a window manager answers it, with the window
// minimised and then its focus lost; off (the start), nothing happens, as with the
// dummy video driver or an X server without a window manager.
void platform_inject_minimizing_desktop(bool on);
