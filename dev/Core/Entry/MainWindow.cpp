// The main window procedure and the main loop.
#include "Core/Entry/MainWindow.h"

#include "Core/Console/ConsoleWindow.h"
#include "Core/Runtime/Core.h"
#include "Core/Debug/Log.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Entry/Win32EventHandler.h"
#include "Win32/Input.h"
#include "Win32/Messages.h"
#include "Win32/SysTime.h"

#include <climits>

// Runs the application from a single thread of control: the loop takes one window message per
// pass, and steps and draws only when none is waiting. The window procedure turns size and
// activation messages into two flags, from which follow_window sets both the application's active
// state and the stopwatch. The loop reads that state to choose between stepping with drawing and
// drawing alone. The globals below link the two sides, and the F12 report reads the timings they
// hold.
const char *const MainWindowClass = "App777";

namespace entry {

HINSTANCE instance = nullptr;
HWND main_window = nullptr;
Application *application = nullptr;
Timer main_timer;
bool _window_activated = true;
bool _window_shown = true;
f64 app_update_ms = 0.0;
f64 app_visualize_ms = 0.0;
i32 window_width = 200;
i32 window_height = 100;

// Only drops the pointers: the window and the application must be taken down by whoever owns them.
// The values repeat the initialisers above and have to change with them.
void reset() {
    instance = nullptr;
    main_window = nullptr;
    application = nullptr;
    main_timer = Timer();
    _window_activated = true;
    _window_shown = true;
    app_update_ms = app_visualize_ms = 0.0;
    window_width = 200;
    window_height = 100;
}

} // namespace entry

using namespace entry;

namespace {

// The high bit tells whether the key is down at this moment.
bool key_held(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

void developer_keys(WPARAM key) {
    if (key == VK_F12) {
        bool shift = key_held(VK_SHIFT), ctrl = key_held(VK_CONTROL);
        // The pair is tested before Shift alone, which would otherwise take it.
        if (shift && ctrl) {
            ResourceCache::Instance()->print_resources();
        } else if (shift) {
            ResourceCache::Instance()->print_memory_usage();
        } else if (ctrl) {
            ResourceCache::Instance()->print_resources();
        } else {
            Core *core = Core::Instance();
            core->print_statistics("");
            f64 frame = core->frame_ms();
            // The last column is the share of the frame: 4 ms of a 16 ms frame prints 25.00, and a
            // zero frame time prints 0.
            Log::raw("%-20s %3.2f   %3.2f\n", "App::update()", app_update_ms,
                     frame > 0.0 ? app_update_ms / frame * 100.0 : 0.0);
            Log::raw("%-20s %3.2f   %3.2f\n\n", "App::visualize()", app_visualize_ms,
                     frame > 0.0 ? app_visualize_ms / frame * 100.0 : 0.0);
        }
    } else if (key == VK_OEM_3) {
        console_toggle();
    }
}

f64 ms_since(i64 begin) {
    return static_cast<f64>(Timer::now() - begin) * 1000.0 / static_cast<f64>(Timer::frequency());
}

// The application runs only while its window is both shown and activated, whichever
// of the two the window system reported last: a window restored while another one
// keeps the activation stays still, as it is deaf to the mouse, until it has both.
void follow_window() {
    // Callers have checked that application is not null.
    const bool run = _window_shown && _window_activated;
    application->set_active(run);
    if (run)
        main_timer.resume();
    else
        main_timer.pause();
}

void timed_visualize(Application *app) {
    i64 begin = Timer::now();
    app->visualize();
    app_visualize_ms = ms_since(begin);
}

} // namespace

LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_ERASEBKGND:
        // Tells the system that the background is done, so the class brush does not paint over the
        // picture.
        return 1;
    case WM_CLOSE:
        // Posts the WM_QUIT on which main_loop ends.
        PostQuitMessage(0);
        break;
    case WM_HOTKEY:
        if (wparam == 1 && application)
            Core::Instance()->show_minimized(_window_shown);
        break;
    case WM_SIZE:
        // Sizes can arrive while the window is being made, before there is an application for
        // follow_window to use.
        if (!application)
            break;
        if (wparam == SIZE_MINIMIZED) {
            _window_shown = false;
            follow_window();
        } else if (wparam == SIZE_RESTORED) {
            _window_shown = true;
            follow_window();
        }
        break;
    case WM_ACTIVATE:
        if (!application)
            break;
        if (LOWORD(wparam) == WA_INACTIVE) {
            // Acts on a change only, so a repeated message does not call on_deactivate twice. The
            // application is already stopped when that call comes.
            if (_window_activated) {
                _window_activated = false;
                follow_window();
                application->on_deactivate();
            }
        } else if (!_window_activated) {
            _window_activated = true;
            follow_window();
            application->on_activate();
        }
        break;
    default:
        if (Win32EventHandler::IsMouseMessage(message) || Win32EventHandler::IsKeyMessage(message)) {
            // Without the activation the mouse slot gets nothing, but the keyboard slot still
            // receives both kinds.
            if (Win32EventHandler::IsMouseMessage(message) && _window_activated)
                Win32EventHandler::ProcessWndMsg(Win32EventHandler::MouseSlot, message, wparam, lparam);
            Win32EventHandler::ProcessWndMsg(Win32EventHandler::KeyboardSlot, message, wparam, lparam);
            // Acting on the release gives one action per press, however long the key repeats.
            if (message == WM_KEYUP)
                developer_keys(wparam);
        }
        break;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

void main_loop(Application *app) {
    if (!app)
        return;
    Core *core = Core::Instance();
    // Asks for a 1 ms timer resolution; every way out of the loop reaches the matching
    // timeEndPeriod.
    timeBeginPeriod(1);
    f64 accumulator = 0.0;
    main_timer.start(1);
    MSG msg;
    for (;;) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else if (app->is_active() && !app->is_quitting()) {
            main_timer.update();
            accumulator += main_timer.last_span_ms();
            // More than 1 ms must have gathered, so n is at least 1. With 0.4 carried over and a
            // span of 16.9, n is 17 and 0.3 stays for the next pass.
            if (accumulator > 1.0) {
                // One tick per pass, however long the stall; an absurd one is cut
                // to what an int holds.
                int n = accumulator >= static_cast<f64>(INT_MAX) ? INT_MAX : static_cast<int>(accumulator);
                core->begin_frame();
                core->update(n);
                i64 begin = Timer::now();
                app->update(n);
                app_update_ms = ms_since(begin);
                accumulator -= n;
            }
            timed_visualize(app);
            core->end_frame();
        } else {
            // A still application goes on being drawn, and the sleep keeps this branch from taking
            // a whole processor.
            timed_visualize(app);
            Sleep(10);
        }
        // Tested after messages too, so a quit flag set by a handler ends the loop in the same
        // pass.
        if (app->is_quitting())
            break;
    }
    timeEndPeriod(1);
}
