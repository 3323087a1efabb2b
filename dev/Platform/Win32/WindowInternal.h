// What the window, message and input parts of the stand-in share; not for callers.
#pragma once

#include "Win32/Input.h"
#include "Win32/Messages.h"
#include "Win32/Window.h"

#include <SDL.h>

#include <string>

struct HWND__ {
    SDL_Window *sdl = nullptr; // null for child windows and the desktop
    bool owned = false;        // made by CreateWindowExA (else wrapped or the desktop)
    bool desktop = false;
    WNDPROC proc = nullptr;
    DWORD style = 0; // without WS_VISIBLE, which follows `visible`
    DWORD ex_style = 0;
    DWORD frame_style = 0; // the style whose frame the window is laid out with now
    HWND parent = nullptr; // null for top-level windows
    std::string text;
    RECT child_rect = {0, 0, 0, 0}; // child windows: outer rectangle in the parent's client area
    bool visible = false;
    bool shown_once = false; // visible at least once: the window system has it
    bool minimized = false;
    bool maximized = false;
    uint64_t exposures = 0; // parts of it shown to the player, as the window system says
    uint64_t frames = 0;    // drawn into it (platform_window_drawn)
    bool destroying = false;
    int last_w = -1; // client size last reported with WM_SIZE
    int last_h = -1;
    int picture_w = 0; // the picture it shows (platform_window_set_picture); 0: none
    int picture_h = 0;
    RECT drawn_frame = {0, 0, 0, 0}; // the window manager's frame once read, else none
    // mouse tracking
    bool mouse_inside = false;
    bool track_leave = false;
    bool track_hover = false;
    DWORD hover_time = 0;
    DWORD hover_start = 0;
};

struct HICON__ {
    WORD id;                   // system resource id
    bool cursor;               // a cursor (else an icon)
    SDL_Cursor *sdl = nullptr; // made when first set
};

namespace win32 {

// Our fixed frame metrics, shared by AdjustWindowRect and GetSystemMetrics.
constexpr int CaptionHeight = 19;
constexpr int FixedFrame = 3;
constexpr int SizingFrame = 4;
constexpr int Border = 1;
constexpr DWORD HoverDefaultMs = 400;

// Windows
bool valid(HWND hwnd);              // a live window of ours (the desktop too)
bool is_window(HWND hwnd);          // a live window other than the desktop
HWND from_sdl_id(Uint32 window_id); // null when the id is not one of ours
bool is_descendant(HWND child, HWND ancestor);
void frame_of(DWORD style, RECT *frame); // sizes of the four frame edges
void client_origin(HWND hwnd, POINT *origin);
// The client area as the program sees it: the picture's size when the window shows one.
void client_size(HWND hwnd, int *w, int *h);
// The client area in the window system's pixels.
void window_size(HWND hwnd, int *w, int *h);
HWND active_window();
HWND focus_window();
void window_event(const SDL_WindowEvent &event);
template <class F> void for_each_window(F f);
int window_count();
HWND window_at(int i);

// SDL video: made ready on first need; false when SDL cannot start.
bool ensure_video();
bool video_ready();

// How frames reach top-level windows (FramePath.cpp), settled before the first one is
// made: the flags a new one is made with, and, told of each one made, whether the
// renderer planned for them is worth having, asked of the first before it is shown.
Uint32 frame_path_window_flags();
void frame_path_window_made(SDL_Window *window);

// Message queue
void post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
void post_key(HWND hwnd, UINT message, WPARAM vk, LPARAM lparam, char control);
// Gives text to the newest key-down that TranslateMessage has not yet handled; false
// when there is none.
bool attach_text(const std::string &bytes);
void purge(HWND hwnd);
void signals_acquire();
void signals_release();
// How many times PeekMessageA found no message: a message loop draws its window then.
uint64_t idle_passes();
// Whether another copy of the program asked for the main window since the last call
// (see InstanceLock.h).
bool take_raise_request();
// Answers a request taken now or earlier: brings the main window back once it has been
// shown, then raises it and shows the notice over it, as InstanceLock.h says.
void answer_raise_request(HWND main);
// Restores a minimised window and brings it to the front.
void raise(HWND hwnd);
// Asks the window manager to bring a top-level window back, without waiting: to the
// current desktop, out of its icon, to the front. False when there is none to ask
// (not on X, or no EWMH window manager): SDL's own way is left.
bool ask_window_manager_back(SDL_Window *window);
// A top-level window as another connection to its X display finds it: the display's
// name and the window's id; no name where the window is not on X.
struct XWindowPlace {
    std::string display;
    unsigned long window = 0;
};
XWindowPlace x_window_place(SDL_Window *window);
// Asks as ask_window_manager_back does, on a connection of its own (for a thread other
// than SDL's, while SDL's waits), for the window and then each box of its (a window
// transient for it): the boxes last, in front of it. False when there is none to ask.
bool ask_window_manager_back_with_boxes(const XWindowPlace &place);

// Input
void input_attach(); // watches SDL's events for GetAsyncKeyState
void input_event(const SDL_Event &event);
void input_idle();
void input_window_gone(HWND hwnd);
POINT cursor_pos();
// The window system's own reports as SDL events (SDL_SYSWMEVENT), and where on the
// desktop one of a button going down or up places the pointer (X only).
void system_events_on();
bool system_button_place(const SDL_Event &event, int *x, int *y);

template <class F> void for_each_window(F f) {
    for (int i = 0, n = window_count(); i < n; ++i)
        f(window_at(i));
}

} // namespace win32
