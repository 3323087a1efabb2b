// Windows over SDL: classes, creation, showing, activation and geometry.
#include "Win32/WindowInternal.h"

#include "Win32/Display.h"
#include "Win32/Process.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

struct WindowClass {
    std::string name;
    WNDPROC proc;
    UINT style;
    HINSTANCE instance;
    HICON icon;
    HICON icon_small;
    HCURSOR cursor;
    HBRUSH background;
};

std::vector<WindowClass> g_classes;
std::vector<HWND> g_windows; // creation order
HWND__ g_desktop_window;
HWND g_active = nullptr;
HWND g_focus = nullptr;
bool g_video_ref = false;

struct HBRUSH__ {
    int stock;
};
HBRUSH__ g_white_brush = {WHITE_BRUSH};
HICON__ g_app_icon = {32512, false};
HICON__ g_arrow_cursor = {32512, true};

const WindowClass *find_class(const char *name) {
    for (const WindowClass &c : g_classes)
        if (strcasecmp(c.name.c_str(), name) == 0)
            return &c;
    return nullptr;
}

bool fail(DWORD error) {
    SetLastError(error);
    return false;
}

bool is_int_resource(LPCSTR name) { return (uintptr_t(name) >> 16) == 0; }

void outer_rect(HWND hwnd, RECT *rect) {
    RECT frame;
    win32::frame_of(hwnd->frame_style, &frame);
    POINT origin;
    win32::client_origin(hwnd, &origin);
    int w, h;
    win32::window_size(hwnd, &w, &h);
    rect->left = origin.x - frame.left;
    rect->top = origin.y - frame.top;
    rect->right = origin.x + w + frame.right;
    rect->bottom = origin.y + h + frame.bottom;
}

// Places an SDL window so that its client area is what the outer rectangle leaves
// inside the frame of `style`.
void place_sdl(HWND hwnd, const RECT &outer, bool move, bool size) {
    hwnd->frame_style = hwnd->style;
    RECT frame;
    win32::frame_of(hwnd->style, &frame);
    if (move)
        SDL_SetWindowPosition(hwnd->sdl, outer.left + frame.left, outer.top + frame.top);
    if (size) {
        int w = std::max(1, int(outer.right - outer.left - frame.left - frame.right));
        int h = std::max(1, int(outer.bottom - outer.top - frame.top - frame.bottom));
        SDL_SetWindowSize(hwnd->sdl, w, h);
    }
}

void report_size(HWND hwnd, WPARAM kind, int w, int h) {
    hwnd->last_w = w;
    hwnd->last_h = h;
    win32::post(hwnd, WM_SIZE, kind, MAKELPARAM(w, h));
}

void report_size(HWND hwnd, WPARAM kind) {
    int w, h;
    win32::client_size(hwnd, &w, &h);
    report_size(hwnd, kind, w, h);
}

void apply_style(HWND hwnd) {
    if (!hwnd->sdl)
        return;
    bool captioned = (hwnd->style & WS_CAPTION) == WS_CAPTION;
    SDL_SetWindowBordered(hwnd->sdl, captioned ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(hwnd->sdl, (hwnd->style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
}

bool shows_picture(HWND hwnd) { return hwnd->sdl && hwnd->picture_w > 0 && hwnd->picture_h > 0; }

// Division rounded toward minus infinity: points left of or above the picture map to
// negative coordinates without a seam at 0.
LONG floor_div(int64_t a, int64_t b) { return LONG(a >= 0 ? a / b : -((-a + b - 1) / b)); }

// A point of the window's own pixels to picture pixels and back (to the middle of the
// window pixels that show the picture pixel).
void window_to_picture(HWND hwnd, POINT *p) {
    int w, h;
    win32::window_size(hwnd, &w, &h);
    RECT at = platform_picture_place(hwnd->picture_w, hwnd->picture_h, w, h);
    if (at.right <= at.left || at.bottom <= at.top)
        return; // a window of no size shows nothing to point at
    p->x = floor_div(int64_t(p->x - at.left) * hwnd->picture_w, at.right - at.left);
    p->y = floor_div(int64_t(p->y - at.top) * hwnd->picture_h, at.bottom - at.top);
}

void picture_to_window(HWND hwnd, POINT *p) {
    int w, h;
    win32::window_size(hwnd, &w, &h);
    RECT at = platform_picture_place(hwnd->picture_w, hwnd->picture_h, w, h);
    p->x = at.left + floor_div((2 * int64_t(p->x) + 1) * (at.right - at.left), 2 * int64_t(hwnd->picture_w));
    p->y = at.top + floor_div((2 * int64_t(p->y) + 1) * (at.bottom - at.top), 2 * int64_t(hwnd->picture_h));
}

HWND top_level_of(HWND hwnd) {
    while (hwnd && hwnd->parent)
        hwnd = hwnd->parent;
    return hwnd;
}

// Activation moves between top-level windows; the one losing it hears first.
void set_active(HWND hwnd, bool active) {
    if (active) {
        if (g_active == hwnd)
            return;
        HWND old = g_active;
        if (old) {
            g_active = nullptr;
            win32::post(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, old->minimized ? 1 : 0), LPARAM(hwnd));
        }
        g_active = hwnd;
        win32::post(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, hwnd->minimized ? 1 : 0), LPARAM(old));
        if (!g_focus || top_level_of(g_focus) != hwnd)
            g_focus = hwnd;
    } else {
        if (g_active != hwnd)
            return;
        g_active = nullptr;
        if (g_focus && top_level_of(g_focus) == hwnd)
            g_focus = nullptr;
        win32::post(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, hwnd->minimized ? 1 : 0), 0);
    }
}

void forget(HWND hwnd) {
    win32::purge(hwnd);
    win32::input_window_gone(hwnd);
    if (g_active == hwnd)
        g_active = nullptr;
    if (g_focus == hwnd)
        g_focus = nullptr;
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), hwnd), g_windows.end());
}

} // namespace

namespace win32 {

bool valid(HWND hwnd) {
    if (!hwnd)
        return false;
    if (hwnd == &g_desktop_window)
        return true;
    return std::find(g_windows.begin(), g_windows.end(), hwnd) != g_windows.end();
}

bool is_window(HWND hwnd) { return hwnd != &g_desktop_window && valid(hwnd); }

HWND from_sdl_id(Uint32 window_id) {
    if (window_id == 0)
        return nullptr;
    for (HWND hwnd : g_windows)
        if (hwnd->sdl && SDL_GetWindowID(hwnd->sdl) == window_id)
            return hwnd;
    return nullptr;
}

bool is_descendant(HWND child, HWND ancestor) {
    for (HWND p = child ? child->parent : nullptr; p; p = p->parent)
        if (p == ancestor)
            return true;
    return false;
}

void frame_of(DWORD style, RECT *frame) {
    int edge = 0;
    if (style & WS_THICKFRAME)
        edge = SizingFrame;
    else if (style & WS_DLGFRAME)
        edge = FixedFrame;
    else if (style & WS_BORDER)
        edge = Border;
    frame->left = frame->right = frame->bottom = edge;
    frame->top = edge + ((style & WS_CAPTION) == WS_CAPTION ? CaptionHeight : 0);
}

void client_origin(HWND hwnd, POINT *origin) {
    origin->x = origin->y = 0;
    if (hwnd->desktop)
        return;
    if (hwnd->sdl) {
        int x = 0, y = 0;
        SDL_GetWindowPosition(hwnd->sdl, &x, &y);
        origin->x = x;
        origin->y = y;
        return;
    }
    if (hwnd->parent) {
        client_origin(hwnd->parent, origin);
        RECT frame;
        frame_of(hwnd->frame_style, &frame);
        origin->x += hwnd->child_rect.left + frame.left;
        origin->y += hwnd->child_rect.top + frame.top;
    }
}

void client_size(HWND hwnd, int *w, int *h) {
    if (shows_picture(hwnd)) {
        *w = hwnd->picture_w;
        *h = hwnd->picture_h;
        return;
    }
    window_size(hwnd, w, h);
}

void window_size(HWND hwnd, int *w, int *h) {
    *w = *h = 0;
    if (hwnd->desktop) {
        SDL_Rect bounds;
        if (ensure_video() && SDL_GetDisplayBounds(0, &bounds) == 0) {
            *w = bounds.w;
            *h = bounds.h;
        }
        return;
    }
    if (hwnd->sdl) {
        SDL_GetWindowSize(hwnd->sdl, w, h);
        return;
    }
    RECT frame;
    frame_of(hwnd->frame_style, &frame);
    *w = std::max(0, int(hwnd->child_rect.right - hwnd->child_rect.left - frame.left - frame.right));
    *h = std::max(0, int(hwnd->child_rect.bottom - hwnd->child_rect.top - frame.top - frame.bottom));
}

HWND active_window() { return g_active; }
HWND focus_window() { return g_focus; }
int window_count() { return int(g_windows.size()); }
HWND window_at(int i) { return g_windows[size_t(i)]; }

bool video_ready() {
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    input_attach();
    return true;
}

bool ensure_video() {
    if (g_video_ref && !SDL_WasInit(SDL_INIT_VIDEO))
        g_video_ref = false; // someone shut SDL down under us
    if (!g_video_ref) {
        if (!SDL_WasInit(SDL_INIT_VIDEO)) {
            // Signals are ours (they close the main window); so is the end of the program.
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
            // A click that activates a window is a click in it too, as on the platform;
            // SDL's X11 driver would drop one that comes within 10 ms of the focus.
            SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        }
        if (!platform_start_video())
            return false;
        g_video_ref = true;
        SDL_StartTextInput();
    }
    input_attach();
    return true;
}

void window_event(const SDL_WindowEvent &event) {
    HWND hwnd = from_sdl_id(event.windowID);
    if (!hwnd)
        return;
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        post(hwnd, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        set_active(hwnd, true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        set_active(hwnd, false);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        if (!hwnd->minimized) {
            hwnd->minimized = true;
            post(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        }
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        hwnd->minimized = false;
        hwnd->maximized = true;
        report_size(hwnd, SIZE_MAXIMIZED);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        if (hwnd->minimized || hwnd->maximized) {
            hwnd->minimized = hwnd->maximized = false;
            report_size(hwnd, SIZE_RESTORED);
        }
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // Only the size the window has now; older events of a series are stale. A window
        // showing a picture keeps its client size: the picture is scaled instead.
        int w, h;
        window_size(hwnd, &w, &h);
        if (hwnd->minimized || event.data1 != w || event.data2 != h)
            break;
        client_size(hwnd, &w, &h);
        if (w != hwnd->last_w || h != hwnd->last_h)
            report_size(hwnd, hwnd->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, w, h);
        break;
    }
    case SDL_WINDOWEVENT_SHOWN:
        hwnd->visible = hwnd->shown_once = true;
        break;
    case SDL_WINDOWEVENT_HIDDEN:
        hwnd->visible = false;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        ++hwnd->exposures;
        break;
    default:
        break;
    }
}

} // namespace win32

using namespace win32;

// ---- classes ------------------------------------------------------------------------

static ATOM register_class(const WindowClass &wc) {
    if (wc.name.empty() || !wc.proc)
        return fail(ERROR_INVALID_PARAMETER), 0;
    if (find_class(wc.name.c_str()))
        return fail(ERROR_CLASS_ALREADY_EXISTS), 0;
    g_classes.push_back(wc);
    return ATOM(0xC000 + g_classes.size() - 1);
}

ATOM RegisterClassA(const WNDCLASSA *wc) {
    if (!wc || !wc->lpszClassName || is_int_resource(wc->lpszClassName))
        return fail(ERROR_INVALID_PARAMETER), 0;
    return register_class({wc->lpszClassName, wc->lpfnWndProc, wc->style, wc->hInstance, wc->hIcon, wc->hIcon,
                           wc->hCursor, wc->hbrBackground});
}

ATOM RegisterClassExA(const WNDCLASSEXA *wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpszClassName || is_int_resource(wc->lpszClassName))
        return fail(ERROR_INVALID_PARAMETER), 0;
    return register_class({wc->lpszClassName, wc->lpfnWndProc, wc->style, wc->hInstance, wc->hIcon,
                           wc->hIconSm ? wc->hIconSm : wc->hIcon, wc->hCursor, wc->hbrBackground});
}

BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE) {
    if (!class_name || is_int_resource(class_name))
        return fail(ERROR_CLASS_DOES_NOT_EXIST);
    for (auto it = g_classes.begin(); it != g_classes.end(); ++it)
        if (strcasecmp(it->name.c_str(), class_name) == 0) {
            g_classes.erase(it);
            return TRUE;
        }
    return fail(ERROR_CLASS_DOES_NOT_EXIST);
}

// ---- creation and destruction -------------------------------------------------------

HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU, HINSTANCE, LPVOID) {
    if (!class_name || is_int_resource(class_name))
        return fail(ERROR_CANNOT_FIND_WND_CLASS), nullptr;
    const WindowClass *wc = find_class(class_name);
    if (!wc)
        return fail(ERROR_CANNOT_FIND_WND_CLASS), nullptr;
    if (parent == &g_desktop_window)
        parent = nullptr;
    if (parent && !is_window(parent))
        return fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    bool child = (style & WS_CHILD) != 0;
    if (child && !parent)
        return fail(ERROR_TLW_WITH_WSCHILD), nullptr;

    HWND hwnd = new HWND__;
    hwnd->owned = true;
    hwnd->proc = wc->proc;
    hwnd->style = hwnd->frame_style = style & ~WS_VISIBLE;
    hwnd->ex_style = ex_style;
    hwnd->text = window_name ? window_name : "";
    hwnd->visible = (style & WS_VISIBLE) != 0;
    if (width == CW_USEDEFAULT || width < 0)
        width = child ? 0 : 640;
    if (height == CW_USEDEFAULT || height < 0)
        height = child ? 0 : 480;

    if (child) {
        hwnd->parent = parent;
        if (x == CW_USEDEFAULT)
            x = 0;
        if (y == CW_USEDEFAULT)
            y = 0;
        hwnd->child_rect = {x, y, x + width, y + height};
        g_windows.push_back(hwnd);
        return hwnd;
    }

    if (!ensure_video()) {
        delete hwnd;
        return fail(ERROR_INVALID_PARAMETER), nullptr;
    }
    RECT frame;
    frame_of(hwnd->style, &frame);
    int cw = std::max(1, int(width - frame.left - frame.right));
    int ch = std::max(1, int(height - frame.top - frame.bottom));
    int cx = x == CW_USEDEFAULT ? int(SDL_WINDOWPOS_UNDEFINED) : x + frame.left;
    int cy = y == CW_USEDEFAULT ? int(SDL_WINDOWPOS_UNDEFINED) : y + frame.top;
    Uint32 flags = hwnd->visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if ((hwnd->style & WS_CAPTION) != WS_CAPTION)
        flags |= SDL_WINDOW_BORDERLESS;
    if (hwnd->style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    // Made at once with what the way frames reach it needs, so that nothing makes it again.
    Uint32 path_flags = frame_path_window_flags();
    hwnd->sdl = SDL_CreateWindow(hwnd->text.c_str(), cx, cy, cw, ch, flags | path_flags);
    if (!hwnd->sdl && path_flags)
        hwnd->sdl = SDL_CreateWindow(hwnd->text.c_str(), cx, cy, cw, ch, flags); // frames go to its surface
    if (!hwnd->sdl) {
        delete hwnd;
        return fail(ERROR_INVALID_PARAMETER), nullptr;
    }
    frame_path_window_made(hwnd->sdl);
    hwnd->last_w = cw;
    hwnd->last_h = ch;
    g_windows.push_back(hwnd);
    signals_acquire();
    if (hwnd->visible)
        set_active(hwnd, true);
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    if (!is_window(hwnd))
        return fail(ERROR_INVALID_WINDOW_HANDLE);
    if (hwnd->destroying)
        return TRUE;
    hwnd->destroying = true;
    if (hwnd->proc)
        hwnd->proc(hwnd, WM_DESTROY, 0, 0);
    // Children go after their parent has heard of its end; copy, as they leave the list.
    std::vector<HWND> children;
    for (HWND w : g_windows)
        if (w->parent == hwnd)
            children.push_back(w);
    for (HWND w : children)
        DestroyWindow(w);
    bool top_level_owned = hwnd->owned && hwnd->sdl;
    forget(hwnd);
    if (hwnd->owned && hwnd->sdl)
        SDL_DestroyWindow(hwnd->sdl);
    delete hwnd;
    if (top_level_owned)
        signals_release();
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return valid(hwnd) ? TRUE : FALSE; }

HWND GetDesktopWindow() {
    g_desktop_window.desktop = true;
    g_desktop_window.visible = true;
    return &g_desktop_window;
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!is_window(hwnd))
        return 0;
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 asks a top-level window to close.
        if (wparam == VK_F4 && (DWORD(lparam) & (1u << 29)) && !hwnd->parent)
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}

// ---- showing, focus and activation --------------------------------------------------

BOOL ShowWindow(HWND hwnd, int command) {
    if (!is_window(hwnd))
        return fail(ERROR_INVALID_WINDOW_HANDLE);
    BOOL was_visible = hwnd->visible ? TRUE : FALSE;
    bool top = hwnd->sdl != nullptr;
    switch (command) {
    case SW_HIDE:
        if (top)
            SDL_HideWindow(hwnd->sdl);
        hwnd->visible = false;
        if (top)
            set_active(hwnd, false);
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOW:
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
        if (top)
            SDL_ShowWindow(hwnd->sdl);
        hwnd->visible = hwnd->shown_once = true;
        if (top && (command == SW_SHOWNORMAL || command == SW_RESTORE) && (hwnd->minimized || hwnd->maximized)) {
            SDL_RestoreWindow(hwnd->sdl);
            hwnd->minimized = hwnd->maximized = false;
            report_size(hwnd, SIZE_RESTORED);
        }
        if (top && command != SW_SHOWNOACTIVATE && command != SW_SHOWNA)
            set_active(hwnd, true);
        break;
    case SW_MINIMIZE:
        hwnd->visible = hwnd->shown_once = true;
        if (top) {
            SDL_ShowWindow(hwnd->sdl); // a hidden window is shown minimised
            // Only asked for: the window is minimised, and loses the activation, when
            // the window system says so. A desktop that does not minimise (no window
            // manager, a tiling one) leaves it shown and active.
            if (!hwnd->minimized) {
                SDL_MinimizeWindow(hwnd->sdl);
                if (platform_hook_minimize_asked)
                    platform_hook_minimize_asked(hwnd);
            }
        }
        break;
    default:
        return fail(ERROR_INVALID_PARAMETER);
    }
    return was_visible;
}

void win32::raise(HWND hwnd) {
    if (!is_window(hwnd) || !hwnd->sdl)
        return;
    ShowWindow(hwnd, SW_RESTORE);
    SDL_RaiseWindow(hwnd->sdl);
}

BOOL UpdateWindow(HWND hwnd) { return is_window(hwnd) ? TRUE : fail(ERROR_INVALID_WINDOW_HANDLE); }
BOOL IsIconic(HWND hwnd) { return is_window(hwnd) && hwnd->minimized ? TRUE : FALSE; }
BOOL IsWindowVisible(HWND hwnd) { return valid(hwnd) && hwnd->visible ? TRUE : FALSE; }

HWND SetFocus(HWND hwnd) {
    if (hwnd && !is_window(hwnd))
        return fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    HWND old = g_focus;
    g_focus = hwnd;
    return old;
}

HWND GetFocus() { return g_focus; }
HWND GetActiveWindow() { return g_active; }

// ---- geometry -----------------------------------------------------------------------

BOOL SetRect(RECT *rect, int left, int top, int right, int bottom) {
    if (!rect)
        return FALSE;
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return TRUE;
}

BOOL AdjustWindowRect(RECT *rect, DWORD style, BOOL menu) {
    if (!rect)
        return fail(ERROR_INVALID_PARAMETER);
    RECT frame;
    frame_of(style, &frame);
    rect->left -= frame.left;
    rect->top -= frame.top + (menu ? CaptionHeight : 0); // a menu bar is as tall as a caption
    rect->right += frame.right;
    rect->bottom += frame.bottom;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT *rect) {
    if (!valid(hwnd) || !rect)
        return fail(ERROR_INVALID_WINDOW_HANDLE);
    int w, h;
    client_size(hwnd, &w, &h);
    return SetRect(rect, 0, 0, w, h);
}

BOOL GetWindowRect(HWND hwnd, RECT *rect) {
    if (!valid(hwnd) || !rect)
        return fail(ERROR_INVALID_WINDOW_HANDLE);
    outer_rect(hwnd, rect);
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT *point) {
    if (!valid(hwnd) || !point)
        return fail(ERROR_INVALID_WINDOW_HANDLE);
    POINT origin;
    client_origin(hwnd, &origin);
    point->x -= origin.x;
    point->y -= origin.y;
    if (shows_picture(hwnd))
        window_to_picture(hwnd, point);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT *point) {
    if (!valid(hwnd) || !point)
        return fail(ERROR_INVALID_WINDOW_HANDLE);
    if (shows_picture(hwnd))
        picture_to_window(hwnd, point);
    POINT origin;
    client_origin(hwnd, &origin);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    if (!is_window(hwnd))
        return fail(ERROR_INVALID_WINDOW_HANDLE), 0;
    if (index == GWL_EXSTYLE) {
        LONG old = LONG(hwnd->ex_style);
        hwnd->ex_style = DWORD(value);
        return old;
    }
    if (index != GWL_STYLE)
        return fail(ERROR_INVALID_PARAMETER), 0;
    LONG old = LONG(hwnd->style | (hwnd->visible ? WS_VISIBLE : 0u));
    // The frame itself changes with the next SetWindowPos, as on the platform.
    hwnd->style = DWORD(value) & ~WS_VISIBLE;
    apply_style(hwnd);
    return old;
}

LONG GetWindowLongA(HWND hwnd, int index) {
    if (!is_window(hwnd))
        return fail(ERROR_INVALID_WINDOW_HANDLE), 0;
    if (index == GWL_STYLE)
        return LONG(hwnd->style | (hwnd->visible ? WS_VISIBLE : 0u));
    if (index == GWL_EXSTYLE)
        return LONG(hwnd->ex_style);
    return fail(ERROR_INVALID_PARAMETER), 0;
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    if (!is_window(hwnd))
        return fail(ERROR_INVALID_WINDOW_HANDLE);
    RECT outer;
    if (hwnd->sdl)
        outer_rect(hwnd, &outer);
    else
        outer = hwnd->child_rect;
    int w = std::max(0, cx), h = std::max(0, cy);
    RECT placed = outer;
    if (!(flags & SWP_NOMOVE)) {
        placed.left = x;
        placed.top = y;
        placed.right = x + (outer.right - outer.left);
        placed.bottom = y + (outer.bottom - outer.top);
    }
    if (!(flags & SWP_NOSIZE)) {
        placed.right = placed.left + w;
        placed.bottom = placed.top + h;
    }
    if (hwnd->sdl) {
        bool reframe = hwnd->frame_style != hwnd->style;
        // A full-screen window covers its display, as one in a full-screen mode does
        // on the platform. SDL would take a new size for a new display mode and, on a
        // display without one of that size, leave full screen half-way: the window's
        // place is the one it comes back to when it leaves full screen.
        if (SDL_GetWindowFlags(hwnd->sdl) & SDL_WINDOW_FULLSCREEN)
            hwnd->frame_style = hwnd->style;
        else
            place_sdl(hwnd, placed, !(flags & SWP_NOMOVE) || reframe, !(flags & SWP_NOSIZE) || reframe);
        if (!(flags & SWP_NOZORDER)) {
            if (insert_after == HWND_TOPMOST)
                SDL_SetWindowAlwaysOnTop(hwnd->sdl, SDL_TRUE);
            else if (insert_after == HWND_NOTOPMOST)
                SDL_SetWindowAlwaysOnTop(hwnd->sdl, SDL_FALSE);
        }
    } else {
        hwnd->child_rect = placed;
        hwnd->frame_style = hwnd->style;
    }
    if (flags & SWP_SHOWWINDOW) {
        if (hwnd->sdl)
            SDL_ShowWindow(hwnd->sdl);
        hwnd->visible = hwnd->shown_once = true;
    } else if (flags & SWP_HIDEWINDOW) {
        if (hwnd->sdl)
            SDL_HideWindow(hwnd->sdl);
        hwnd->visible = false;
    }
    int nw, nh;
    client_size(hwnd, &nw, &nh);
    if (!hwnd->minimized && (nw != hwnd->last_w || nh != hwnd->last_h))
        report_size(hwnd, hwnd->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
    return TRUE;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!is_window(hwnd))
        return fail(ERROR_INVALID_WINDOW_HANDLE);
    hwnd->text = text ? text : "";
    if (hwnd->sdl)
        SDL_SetWindowTitle(hwnd->sdl, hwnd->text.c_str());
    return TRUE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    if (!is_window(hwnd))
        return fail(ERROR_INVALID_WINDOW_HANDLE), 0;
    if (!buffer || size <= 0)
        return 0;
    size_t n = std::min(hwnd->text.size(), size_t(size - 1));
    memcpy(buffer, hwnd->text.data(), n);
    buffer[n] = 0;
    return int(n);
}

// ---- system resources ---------------------------------------------------------------

HICON LoadIconA(HINSTANCE, LPCSTR name) {
    if (is_int_resource(name) && uintptr_t(name) == 32512)
        return &g_app_icon;
    return fail(ERROR_RESOURCE_NAME_NOT_FOUND), nullptr;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    if (is_int_resource(name) && uintptr_t(name) == 32512)
        return &g_arrow_cursor;
    return fail(ERROR_RESOURCE_NAME_NOT_FOUND), nullptr;
}

HGDIOBJ GetStockObject(int object) { return object == WHITE_BRUSH ? &g_white_brush : nullptr; }

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CYCAPTION:
        return CaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return Border;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
        return FixedFrame;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return SizingFrame;
    default:
        break;
    }
    if (!ensure_video())
        return 0;
    int displays = SDL_GetNumVideoDisplays();
    if (index == SM_CMONITORS)
        return std::max(0, displays);
    SDL_Rect primary = {0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &primary);
    SDL_Rect all = primary;
    for (int i = 1; i < displays; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) == 0)
            SDL_UnionRect(&all, &r, &all);
    }
    switch (index) {
    case SM_CXSCREEN:
        return primary.w;
    case SM_CYSCREEN:
        return primary.h;
    case SM_XVIRTUALSCREEN:
        return all.x;
    case SM_YVIRTUALSCREEN:
        return all.y;
    case SM_CXVIRTUALSCREEN:
        return all.w;
    case SM_CYVIRTUALSCREEN:
        return all.h;
    default:
        return 0;
    }
}

// ---- a picture shown whole ---------------------------------------------------------

RECT platform_picture_place(int pw, int ph, int aw, int ah) {
    RECT at = {0, 0, std::max(aw, 0), std::max(ah, 0)};
    if (pw <= 0 || ph <= 0 || aw <= 0 || ah <= 0)
        return at;
    // The side that fills the area decides the scale; the other keeps the aspect.
    int64_t w = aw, h = ah;
    if (int64_t(aw) * ph > int64_t(ah) * pw)
        w = std::max<int64_t>(1, (int64_t(ah) * pw + ph / 2) / ph);
    else
        h = std::max<int64_t>(1, (int64_t(aw) * ph + pw / 2) / pw);
    at.left = LONG((aw - w) / 2);
    at.top = LONG((ah - h) / 2);
    at.right = at.left + LONG(w);
    at.bottom = at.top + LONG(h);
    return at;
}

void platform_window_set_picture(HWND hwnd, int width, int height) {
    if (!is_window(hwnd) || !hwnd->sdl)
        return;
    bool none = width <= 0 || height <= 0;
    hwnd->picture_w = none ? 0 : width;
    hwnd->picture_h = none ? 0 : height;
    // The program's client size follows without a WM_SIZE: nothing was resized.
    if (!hwnd->minimized)
        client_size(hwnd, &hwnd->last_w, &hwnd->last_h);
}

void platform_window_drawn(HWND hwnd) {
    if (is_window(hwnd))
        ++hwnd->frames;
}

// ---- handles for SDL windows --------------------------------------------------------

BOOL platform_display_offers(int width, int height) {
    if (!win32::ensure_video())
        return TRUE;
    for (const PlatformDisplayMode &mode : platform_display_modes(nullptr))
        if (int(mode.width) == width && int(mode.height) == height)
            return TRUE;
    return FALSE;
}

namespace {

// The frame the window manager draws round `hwnd` now, where SDL can read it: a window
// with a caption, shown in a window, and framed already (SDL reports no frame before
// the window manager has drawn one, nor in full screen). Kept for the fits after it.
bool drawn_frame(HWND hwnd, RECT *frame) {
    const Uint32 off = SDL_WINDOW_FULLSCREEN | SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_BORDERLESS;
    if ((hwnd->style & WS_CAPTION) != WS_CAPTION || (SDL_GetWindowFlags(hwnd->sdl) & off))
        return false;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(hwnd->sdl, &top, &left, &bottom, &right) != 0)
        return false;
    if (top < 0 || left < 0 || bottom < 0 || right < 0 || top + left + bottom + right == 0)
        return false;
    SetRect(frame, left, top, right, bottom);
    hwnd->drawn_frame = *frame;
    return true;
}

// The room a window of `style` has in `area` inside its frame: its own frame's, or less
// where the frame the window manager drew round the main window takes more across or
// down. A smaller drawn frame leaves the size the start gave, fitted before any frame
// could be read.
void room_in(const SDL_Rect &area, DWORD style, int *room_w, int *room_h) {
    RECT frame;
    win32::frame_of(style, &frame);
    int across = frame.left + frame.right, down = frame.top + frame.bottom;
    HWND main = platform_main_window();
    if (main && (style & WS_CAPTION) == WS_CAPTION) {
        const RECT &drawn = main->drawn_frame;
        across = std::max(across, int(drawn.left + drawn.right));
        down = std::max(down, int(drawn.top + drawn.bottom));
    }
    *room_w = std::max(1, area.w - across);
    *room_h = std::max(1, area.h - down);
}

bool usable_area(SDL_Rect *area) {
    return SDL_GetDisplayUsableBounds(0, area) == 0 || SDL_GetDisplayBounds(0, area) == 0;
}

// A client size made the largest of its aspect within room_w x room_h (a side at least
// 1); false, the size as it was, where it fits.
bool fit_in(int room_w, int room_h, int *width, int *height) {
    if (*width <= room_w && *height <= room_h)
        return false;
    const RECT fitted = platform_picture_place(*width, *height, room_w, room_h);
    *width = std::max(1, int(fitted.right - fitted.left));
    *height = std::max(1, int(fitted.bottom - fitted.top));
    return true;
}

} // namespace

BOOL platform_fit_window(DWORD style, int *width, int *height, RECT *usable) {
    SetRect(usable, 0, 0, 0, 0);
    if (!width || !height || !win32::ensure_video())
        return FALSE;
    SDL_Rect area;
    if (!usable_area(&area))
        return FALSE;
    SetRect(usable, area.x, area.y, area.x + area.w, area.y + area.h);
    int room_w, room_h;
    room_in(area, style, &room_w, &room_h);
    return fit_in(room_w, room_h, width, height) ? TRUE : FALSE;
}

BOOL platform_place_in_usable_area(HWND hwnd, int *width, int *height) {
    if (!width || !height || !is_window(hwnd) || !hwnd->sdl || !win32::ensure_video())
        return FALSE;
    int w = 0, h = 0;
    SDL_GetWindowSize(hwnd->sdl, &w, &h);
    // A size of none asked is the one it has.
    const int asked_w = *width > 0 ? *width : w, asked_h = *height > 0 ? *height : h;
    *width = w;
    *height = h;
    if (SDL_GetWindowFlags(hwnd->sdl) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))
        return FALSE;
    SDL_Rect area;
    if (!usable_area(&area))
        return FALSE;
    // The window manager's word on the window's last change (its frame) is read first.
    SDL_PumpEvents();
    RECT frame;
    if (!drawn_frame(hwnd, &frame))
        frame_of(hwnd->style, &frame);
    const int room_w = std::max(1, int(area.w - frame.left - frame.right));
    const int room_h = std::max(1, int(area.h - frame.top - frame.bottom));
    // Made smaller from the size asked, as a fit before it with this frame would have.
    const bool smaller = w > room_w || h > room_h;
    if (smaller) {
        *width = asked_w;
        *height = asked_h;
        fit_in(room_w, room_h, width, height);
        SDL_SetWindowSize(hwnd->sdl, *width, *height);
        client_size(hwnd, &w, &h);
        if (w != hwnd->last_w || h != hwnd->last_h)
            report_size(hwnd, hwnd->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
    }
    // SDL puts the inside at the place asked less the frame it knows of, and a window
    // manager on X puts the frame where the window is moved to: SDL's own frame, read
    // late (none yet after full screen) or in time, brings the frame's corner to the
    // area's corner either way. Where SDL reads no frame, the style's stands for it.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(hwnd->sdl, &top, &left, &bottom, &right) != 0) {
        RECT own;
        frame_of(hwnd->style, &own);
        top = own.top;
        left = own.left;
    }
    SDL_SetWindowPosition(hwnd->sdl, area.x + left, area.y + top);
    return smaller ? TRUE : FALSE;
}

SDL_Window *platform_window_sdl(HWND hwnd) { return valid(hwnd) ? hwnd->sdl : nullptr; }

HWND platform_window_wrap(SDL_Window *window) {
    if (!window)
        return nullptr;
    for (HWND hwnd : g_windows)
        if (hwnd->sdl == window)
            return hwnd;
    HWND hwnd = new HWND__;
    hwnd->sdl = window;
    hwnd->visible = (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0;
    SDL_GetWindowSize(window, &hwnd->last_w, &hwnd->last_h);
    g_windows.push_back(hwnd);
    return hwnd;
}

void platform_window_unwrap(HWND hwnd) {
    if (!is_window(hwnd) || hwnd->owned)
        return;
    forget(hwnd);
    delete hwnd;
}

HWND platform_main_window() {
    for (HWND hwnd : g_windows)
        if (hwnd->owned && hwnd->sdl && !hwnd->destroying)
            return hwnd;
    return nullptr;
}
