// Test helper: a window brought up as the program brings up its own, for the video
// system to draw into and the input devices to read from: a pop-up of the given
// size under the desktop (headless on SDL's dummy driver), made the Core's window.
#pragma once

#include "Core/Runtime/Core.h"
#include "Win32/Window.h"

#include <cstdlib>

// The class is registered on the first call (later calls find it registered); null
// when the window cannot be made. Without a driver named, SDL's dummy one: a program
// that makes one (a benchmark started by hand) needs no display.
inline HWND make_headless_window(const char *class_name, const char *caption, int w, int h,
                                 WNDPROC proc = &DefWindowProcA) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = class_name;
    RegisterClassA(&wc);
    HWND hwnd =
        CreateWindowExA(0, class_name, caption, WS_POPUP, 0, 0, w, h, GetDesktopWindow(), nullptr, nullptr, nullptr);
    if (!hwnd)
        return nullptr;
    Core *core = Core::Instance();
    core->set_size(w, h);
    core->set_window(hwnd, false, caption);
    return hwnd;
}
