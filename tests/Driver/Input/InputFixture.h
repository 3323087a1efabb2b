// Shared set-up for the input tests: a hand-driven clock, a headless main window whose
// procedure feeds the keyboard and mouse slots as the program's does, a recording
// event handler and a captured log.
#pragma once

#include "LogCapture.h"

#include "Core/Runtime/Core.h"
#include "Core/Entry/Win32EventHandler.h"
#include "Driver/Input/EventHandlers.h"
#include "Win32/InputInject.h"
#include "Win32/SysTime.h"
#include "Win32/Win32.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace input_test {

// GetTickCount, message times and DirectInput's record stamps follow this clock.
struct ManualClock : PlatformClockSource {
    int64_t ns = int64_t(100000) * 1000000;
    int64_t now_ns() override { return ns; }
    void sleep_ns(int64_t span) override { ns += span; }
    DWORD ms() const { return DWORD(ns / 1000000); }
    void advance(int milliseconds) { ns += int64_t(milliseconds) * 1000000; }
};

inline std::string fmt(const char *format, double a) {
    char text[64];
    snprintf(text, sizeof(text), format, a);
    return text;
}

// Writes every event it receives as one line of text into a shared record, with its
// name in front when it has one; `react` runs after each event.
class Recorder : public KeyboardEventHandler, public MouseEventHandler {
public:
    explicit Recorder(std::vector<std::string> *record, std::string name = "") : _record(record), _name(name) {}

    std::function<void(const std::string &event)> react;

    void on_key_down(int vk) override { note("down " + std::to_string(vk)); }
    void on_key_up(int vk) override { note("up " + std::to_string(vk)); }
    void on_key_double(int vk) override { note("double " + std::to_string(vk)); }
    void on_char(int ch) override { note("char " + std::to_string(ch)); }
    void on_button_down(int button) override { note("bdown " + std::to_string(button)); }
    void on_button_up(int button) override { note("bup " + std::to_string(button)); }
    void on_move(float dx, float dy, int dt) override {
        note("move " + fmt("%g", dx) + " " + fmt("%g", dy) + " " + std::to_string(dt));
    }
    void on_wheel(float delta, int dt) override { note("wheel " + fmt("%g", delta) + " " + std::to_string(dt)); }
    void on_leave() override { note("leave"); }
    void on_enter() override { note("enter"); }

private:
    void note(const std::string &event) {
        _record->push_back(_name.empty() ? event : _name + ":" + event);
        if (react)
            react(event);
    }

    std::vector<std::string> *_record;
    std::string _name;
};

class InputTest : public testing::Test {
protected:
    static constexpr int Width = 320;
    static constexpr int Height = 200;
    static constexpr DWORD Style = WS_POPUP; // no frame: the client area is the whole window

    void SetUp() override {
        platform_set_clock_source(&clock);
        CaptureLogOutput::install();
        static bool registered = false;
        if (!registered) {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = &InputTest::proc;
            wc.lpszClassName = "InputTestWindow";
            ASSERT_NE(RegisterClassA(&wc), 0);
            registered = true;
        }
        RECT rect;
        SetRect(&rect, 0, 0, Width, Height);
        AdjustWindowRect(&rect, Style, FALSE);
        hwnd = CreateWindowExA(0, "InputTestWindow", "input", Style, 50, 40, rect.right - rect.left,
                               rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, hwnd);
        ShowWindow(hwnd, SW_SHOW);
        Core::Instance()->set_window(hwnd, false, "input");
        Core::Instance()->set_size(Width, Height);
        focus(true);
        pump();
        CaptureLogOutput::lines().clear();
    }

    void TearDown() override {
        ReleaseCapture();
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        pump();
        Core::Instance()->set_window(nullptr, false, nullptr);
        platform_set_clock_source(nullptr);
    }

    // The window gains or loses the input focus, as when the user switches programs.
    void focus(bool gained) {
        ASSERT_TRUE(platform_inject_window_event(hwnd, gained ? SDL_WINDOWEVENT_FOCUS_GAINED
                                                              : SDL_WINDOWEVENT_FOCUS_LOST));
    }

    // Runs the message loop until the queue is empty.
    void pump() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    // The main window's routing: mouse messages to the mouse slot while the window is
    // active, then keyboard and mouse messages to the keyboard slot.
    static LRESULT proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
        case WM_ACTIVATE:
            activated = LOWORD(wparam) != WA_INACTIVE;
            return 0;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MOUSEHOVER:
        case WM_MOUSELEAVE:
            if (activated)
                Win32EventHandler::ProcessWndMsg(Win32EventHandler::MouseSlot, message, wparam, lparam);
            Win32EventHandler::ProcessWndMsg(Win32EventHandler::KeyboardSlot, message, wparam, lparam);
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            Win32EventHandler::ProcessWndMsg(Win32EventHandler::KeyboardSlot, message, wparam, lparam);
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wparam, lparam);
        }
    }

    // Log lines of one category, as "level:text".
    static std::vector<std::string> log_of(const std::string &category) {
        std::vector<std::string> out;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            if (line.category == category)
                out.push_back(std::string(1, line.level) + ":" + line.text);
        return out;
    }

    static inline bool activated = false;
    ManualClock clock;
    HWND hwnd = nullptr;
    std::vector<std::string> events;
};

} // namespace input_test
