// The main window's message handler and the program-wide state of the entry
// module: the application, the loop's stopwatch and the activation flags.
#pragma once

#include "Core/Runtime/Application.h"
#include "Core/Runtime/Timer.h"
#include "Core/Base/Types.h"
#include "Win32/Base.h"

namespace entry {

extern HINSTANCE instance;
extern HWND main_window;
extern Application *application; // null until the factory made it
extern Timer main_timer;         // paused and resumed only by the window procedure
extern bool _window_activated;   // the application has the window's activation
extern bool _window_shown;       // the window is not minimised
extern f64 app_update_ms;        // the last Application::update, ms
extern f64 app_visualize_ms;     // the last Application::visualize, ms
extern i32 window_width;
extern i32 window_height;

// Back to the state before start-up (tests run the entry more than once).
void reset();

} // namespace entry

extern const char *const MainWindowClass; // "App777"

LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Takes window messages and steps and draws the application until the quit message
// or the application's quit flag; whole-millisecond ticks, fractions carried over.
void main_loop(Application *app);
