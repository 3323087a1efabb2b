// Windows, window classes and window geometry over SDL windows.
#pragma once

#include "Win32/Base.h"

struct SDL_Window;

typedef uint16_t ATOM;
typedef struct HMENU__ *HMENU;
typedef struct HICON__ *HICON;
typedef HICON HCURSOR;
typedef struct HBRUSH__ *HBRUSH;
typedef void *HGDIOBJ;

typedef LRESULT (*WNDPROC)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

struct POINT {
    LONG x;
    LONG y;
};

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

// Class styles.
#define CS_CLASSDC 0x0040u

// Window styles.
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u

#define CW_USEDEFAULT ((int)0x80000000)

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9

// SetWindowPos.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

// Resource ids of the system's own icon and cursor.
#define MAKEINTRESOURCEA(id) ((LPCSTR)(uintptr_t)(WORD)(id))
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDC_ARROW MAKEINTRESOURCEA(32512)

#define WHITE_BRUSH 0

// GetSystemMetrics indexes.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXFIXEDFRAME 7
#define SM_CYFIXEDFRAME 8
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80

// Error codes left by the window calls (GetLastError).
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_CANNOT_FIND_WND_CLASS 1407u
#define ERROR_CLASS_ALREADY_EXISTS 1410u
#define ERROR_CLASS_DOES_NOT_EXIST 1411u
#define ERROR_TLW_WITH_WSCHILD 1406u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87u
#endif

// Window classes. Registering a name twice fails; names compare without case.
ATOM RegisterClassA(const WNDCLASSA *wc);
ATOM RegisterClassExA(const WNDCLASSEXA *wc);
// Forgets a class; windows made from it keep working. ERROR_CLASS_DOES_NOT_EXIST
// when there is no such class.
BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE instance);

// Top-level windows are SDL windows: the rectangle is the outer one, the client area
// is what is left inside our frame (see AdjustWindowRect). A window stays hidden until
// ShowWindow unless WS_VISIBLE is given. WS_CHILD windows live inside their parent
// and have no SDL window of their own. A top-level window needs a display (see
// Win32/Display.h): without one it is not made, and platform_no_display says why.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY, destroys the children, drops the window's queued messages.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
HWND GetDesktopWindow();
// WM_CLOSE destroys the window; Alt+F4 (WM_SYSKEYDOWN) posts WM_CLOSE; else 0.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Returns whether the window was visible before. Showing and restoring post the
// WM_SIZE and WM_ACTIVATE messages that the change brings. Minimising is a request to
// the window system: IsIconic, WM_SIZE and WM_ACTIVATE follow what it reports.
BOOL ShowWindow(HWND hwnd, int command);
BOOL UpdateWindow(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
// Keyboard messages go to the focus window; returns the previous one.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();

BOOL SetRect(RECT *rect, int left, int top, int right, int bottom);
// Widens a client rectangle to the outer rectangle of a window of that style.
BOOL AdjustWindowRect(RECT *rect, DWORD style, BOOL menu);
// A window showing a picture (platform_window_set_picture) has the picture's size.
BOOL GetClientRect(HWND hwnd, RECT *rect);
BOOL GetWindowRect(HWND hwnd, RECT *rect);
BOOL ScreenToClient(HWND hwnd, POINT *point);
BOOL ClientToScreen(HWND hwnd, POINT *point);
// GWL_STYLE and GWL_EXSTYLE; the new style keeps the outer rectangle.
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
LONG GetWindowLongA(HWND hwnd, int index);
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);

// The system arrow cursor and application icon; the program carries no icon
// resources, so a named icon is not found (null).
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HGDIOBJ GetStockObject(int object);
int GetSystemMetrics(int index);

// A window that shows a picture of a fixed size (the back buffer a device presents to
// it) keeps the picture whole whatever size the window takes (full screen, a window
// manager's resize): scaled by one factor, centred, the rest black. Its client area
// is the picture: mouse messages, GetClientRect, ScreenToClient and ClientToScreen
// give and take picture pixels, while screen coordinates (GetCursorPos, SetCursorPos,
// GetWindowRect) stay the desktop's. 0 x 0 forgets the picture.
void platform_window_set_picture(HWND hwnd, int width, int height);
// Told by what draws into a window (the D3D9 stand-in's present) that a frame reached
// it: another copy's notice waits for one over a window just back on the screen.
void platform_window_drawn(HWND hwnd);
// Where a picture of pw x ph pixels lands in an area of aw x ah: the largest size of
// its aspect that fits, centred. The one placement both the present and the pointer use.
RECT platform_picture_place(int pw, int ph, int aw, int ah);

// Whether the display top-level windows go on has a full-screen mode of that size
// (platform_display_modes), asked before a full-screen window is made: video starts
// as it does for a window. TRUE where no display can be used: making the window then
// says why.
BOOL platform_display_offers(int width, int height);
// The usable area of the display top-level windows go on (the desktop less what its
// panels keep), in `usable`; where a window of `style` with a client area of *width x
// *height, its frame included, would be larger, the client size becomes the largest of
// the same aspect that fits there (a side at least 1) and TRUE is returned. FALSE, the
// size as it was, where it fits or no display can be used: making the window then says why.
// The frame is the one `style` has here; where the frame the window manager drew round
// the main window (read by platform_place_in_usable_area) takes more across or down, that.
BOOL platform_fit_window(DWORD style, int *width, int *height, RECT *usable);
// Puts a top-level window shown in a window at the corner of that usable area, its frame
// as the window manager draws it included where SDL can read it (once the window is
// mapped), else the frame of its style. Where that frame leaves too little room for the
// window as it is, it becomes the size *width x *height asked before any fit (its own
// where none is given) made the largest of its aspect that fits (a side at least 1), and
// TRUE is returned. The size it has in *width x *height. FALSE, nothing moved, for a
// window full screen, hidden, minimised or not ours, or where no display can be used.
BOOL platform_place_in_usable_area(HWND hwnd, int *width, int *height);
// The SDL window behind a handle; null for a handle that is not one of ours.
SDL_Window *platform_window_sdl(HWND hwnd);
// The SDL render driver (an index for SDL_CreateRenderer) that presents to a window
// without making it again, accelerated and waiting for the display; -1 when frames
// go to its window surface. Settled before the first top-level window is made: a
// window made by CreateWindowExA is made with what that renderer needs.
int platform_window_render_driver(HWND hwnd);
// Defined only by the test hooks (Win32/WindowTest.cpp in vantas_platform_testhooks),
// which the game never links: true keeps a renderer even where its OpenGL is drawn
// by the processor.
bool platform_hook_keeps_any_renderer() __attribute__((weak));
// Defined only by the test hooks: told of each request to minimise a top-level window,
// so that a test can stand in for a desktop that minimises (the dummy video driver,
// like an X server without a window manager, never does).
void platform_hook_minimize_asked(HWND hwnd) __attribute__((weak));
// The handle of an SDL window, made on first request for a window that this layer did
// not create (tests may do this). Such a window has no window procedure.
HWND platform_window_wrap(SDL_Window *window);
// Forgets a handle made by platform_window_wrap; the SDL window itself is left alone.
void platform_window_unwrap(HWND hwnd);
// The window that SIGINT, SIGTERM and SDL's quit request close: the oldest live
// top-level window made by CreateWindowExA.
HWND platform_main_window();
// SIGINT and SIGTERM are requests to close the main window while a top-level window
// lives, and from a hold to its release: a program holds them for its whole run, so
// that a request during its start waits for its window and one during its shut-down
// does not cut it short. Holds and releases pair up.
void platform_hold_stop_requests();
void platform_release_stop_requests();
