// Helpers for tests that drive windows: a window of a throw-away class and a
// message pump.
#pragma once

#include "Win32/Messages.h"

#include <string>

// Hands every waiting message to its window; true when WM_QUIT came out.
inline bool pump_messages() {
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return quit;
}

// A hidden top-level window whose class exists only as long as the object.
class TestWindow {
public:
    TestWindow(const char *class_name, WNDPROC proc, DWORD style = WS_POPUP | WS_CAPTION) : _class(class_name) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = class_name;
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, class_name, "test", style, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    }
    ~TestWindow() {
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        UnregisterClassA(_class.c_str(), nullptr);
        pump_messages();
    }
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;
    HWND hwnd;

private:
    std::string _class;
};
