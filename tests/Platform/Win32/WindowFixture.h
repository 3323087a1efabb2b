// A window of a recording class, and a pump that hands out what the queue gives.
#pragma once

#include "Win32/InputInject.h"
#include "Win32/Win32.h"

#include <gtest/gtest.h>

#include <vector>

struct SeenMessage {
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

class WindowTest : public testing::Test {
protected:
    static constexpr DWORD Windowed = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

    void SetUp() override {
        current = this;
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXA wc = {};
            wc.cbSize = sizeof(wc);
            wc.style = CS_CLASSDC;
            wc.lpfnWndProc = &WindowTest::proc;
            wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
            wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
            wc.lpszClassName = "TestWindow";
            ASSERT_NE(RegisterClassExA(&wc), 0);
            registered = true;
        }
        drain();
    }

    void TearDown() override {
        for (HWND hwnd : made)
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        drain();
        ReleaseCapture();
        SetFocus(nullptr);
        current = nullptr;
    }

    // A window whose client area is w x h, placed with its outer corner at (x, y).
    HWND make_window(DWORD style = Windowed, int w = 320, int h = 200, int x = 40, int y = 30) {
        RECT rect;
        SetRect(&rect, 0, 0, w, h);
        AdjustWindowRect(&rect, style, FALSE);
        HWND hwnd = CreateWindowExA(0, "TestWindow", "test", style, x, y, rect.right - rect.left,
                                    rect.bottom - rect.top, GetDesktopWindow(), nullptr, nullptr, nullptr);
        if (hwnd)
            made.push_back(hwnd);
        return hwnd;
    }

    // Takes every message, translating and dispatching as a main loop does.
    std::vector<MSG> pump(bool translate = true) {
        std::vector<MSG> taken;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            taken.push_back(msg);
            if (msg.message == WM_QUIT)
                continue;
            if (translate)
                TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return taken;
    }

    // The messages of one kind among those taken.
    static std::vector<MSG> only(const std::vector<MSG> &all, UINT message) {
        std::vector<MSG> out;
        for (const MSG &m : all)
            if (m.message == message)
                out.push_back(m);
        return out;
    }

    static std::vector<UINT> kinds(const std::vector<MSG> &all) {
        std::vector<UINT> out;
        for (const MSG &m : all)
            out.push_back(m.message);
        return out;
    }

    void drain() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    static LRESULT proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (!current)
            return DefWindowProcA(hwnd, message, wparam, lparam);
        current->calls.push_back({hwnd, message, wparam, lparam});
        if (message == WM_USER + 1)
            return LRESULT(wparam + 1000); // lets tests see the procedure's result
        if (message == WM_CLOSE && current->quit_on_close)
            PostQuitMessage(0);
        if (message == WM_CLOSE || current->pass_to_default)
            return DefWindowProcA(hwnd, message, wparam, lparam);
        return 0;
    }

    static inline WindowTest *current = nullptr;
    std::vector<HWND> made;
    std::vector<SeenMessage> calls; // what the window procedure received
    bool pass_to_default = false;
    bool quit_on_close = false; // as the main window does
};
