// The developer console window: an output pane that collects every log line and an
// input line whose commands go to the Console. Made hidden; it stays hidden unless
// toggling has been allowed.
#pragma once

#include "Core/Base/Types.h"
#include "Win32/Base.h"

struct ConsolePlacement {
    int x, y, width, height;
};

// Makes the window and both controls; failures are logged and leave no console.
// True when the console exists afterwards.
bool create_console_window();
void show_console(bool visible);
LRESULT ConsoleWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// The text of the calling thread's last platform error, "" when there is none. The
// next call overwrites it.
const char *get_last_error_text();

// Where the console goes: beside the primary screen when there are more monitors.
ConsolePlacement console_placement(int monitors, int screen_width, int screen_height, int virtual_left);

// The back-quote key of the main window: flips visibility when toggling is allowed.
void console_toggle();

HWND console_window();
HWND console_output_control();
HWND console_input_control();
bool console_visible();
bool console_toggle_allowed();
// Every line the console received (the output pane's text).
const char *console_output_text();

// Tests: destroys the window and forgets the console state.
void console_destroy_for_tests();
