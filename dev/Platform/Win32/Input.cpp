// Keyboard and mouse: SDL events to key and mouse messages, key state, capture, cursor.
#include "Win32/WindowInternal.h"

#include "Win32/Process.h"

#include <algorithm>
#include <cstring>

namespace {

// One row per key: its virtual-key code, the code it has on the number pad while
// NumLock is off, and its scan code (0x100 marks the extended keys).
struct KeyRow {
    SDL_Scancode sc;
    uint8_t vk;
    uint8_t vk_nav;
    uint16_t scan;
};

const KeyRow key_rows[] = {
    {SDL_SCANCODE_A, 'A', 0, 0x1E},
    {SDL_SCANCODE_B, 'B', 0, 0x30},
    {SDL_SCANCODE_C, 'C', 0, 0x2E},
    {SDL_SCANCODE_D, 'D', 0, 0x20},
    {SDL_SCANCODE_E, 'E', 0, 0x12},
    {SDL_SCANCODE_F, 'F', 0, 0x21},
    {SDL_SCANCODE_G, 'G', 0, 0x22},
    {SDL_SCANCODE_H, 'H', 0, 0x23},
    {SDL_SCANCODE_I, 'I', 0, 0x17},
    {SDL_SCANCODE_J, 'J', 0, 0x24},
    {SDL_SCANCODE_K, 'K', 0, 0x25},
    {SDL_SCANCODE_L, 'L', 0, 0x26},
    {SDL_SCANCODE_M, 'M', 0, 0x32},
    {SDL_SCANCODE_N, 'N', 0, 0x31},
    {SDL_SCANCODE_O, 'O', 0, 0x18},
    {SDL_SCANCODE_P, 'P', 0, 0x19},
    {SDL_SCANCODE_Q, 'Q', 0, 0x10},
    {SDL_SCANCODE_R, 'R', 0, 0x13},
    {SDL_SCANCODE_S, 'S', 0, 0x1F},
    {SDL_SCANCODE_T, 'T', 0, 0x14},
    {SDL_SCANCODE_U, 'U', 0, 0x16},
    {SDL_SCANCODE_V, 'V', 0, 0x2F},
    {SDL_SCANCODE_W, 'W', 0, 0x11},
    {SDL_SCANCODE_X, 'X', 0, 0x2D},
    {SDL_SCANCODE_Y, 'Y', 0, 0x15},
    {SDL_SCANCODE_Z, 'Z', 0, 0x2C},
    {SDL_SCANCODE_1, '1', 0, 0x02},
    {SDL_SCANCODE_2, '2', 0, 0x03},
    {SDL_SCANCODE_3, '3', 0, 0x04},
    {SDL_SCANCODE_4, '4', 0, 0x05},
    {SDL_SCANCODE_5, '5', 0, 0x06},
    {SDL_SCANCODE_6, '6', 0, 0x07},
    {SDL_SCANCODE_7, '7', 0, 0x08},
    {SDL_SCANCODE_8, '8', 0, 0x09},
    {SDL_SCANCODE_9, '9', 0, 0x0A},
    {SDL_SCANCODE_0, '0', 0, 0x0B},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0, 0x1C},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0, 0x01},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0, 0x0E},
    {SDL_SCANCODE_TAB, VK_TAB, 0, 0x0F},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0, 0x39},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0, 0x0C},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0, 0x1B},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0, 0x2B},
    {SDL_SCANCODE_NONUSHASH, VK_OEM_5, 0, 0x2B},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0, 0x27},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0, 0x28},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 0, 0x29},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0, 0x33},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0, 0x34},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0, 0x35},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, 0, 0x56},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0, 0x3A},
    {SDL_SCANCODE_F1, VK_F1, 0, 0x3B},
    {SDL_SCANCODE_F2, VK_F2, 0, 0x3C},
    {SDL_SCANCODE_F3, VK_F3, 0, 0x3D},
    {SDL_SCANCODE_F4, VK_F4, 0, 0x3E},
    {SDL_SCANCODE_F5, VK_F5, 0, 0x3F},
    {SDL_SCANCODE_F6, VK_F6, 0, 0x40},
    {SDL_SCANCODE_F7, VK_F7, 0, 0x41},
    {SDL_SCANCODE_F8, VK_F8, 0, 0x42},
    {SDL_SCANCODE_F9, VK_F9, 0, 0x43},
    {SDL_SCANCODE_F10, VK_F10, 0, 0x44},
    {SDL_SCANCODE_F11, VK_F11, 0, 0x57},
    {SDL_SCANCODE_F12, VK_F12, 0, 0x58},
    {SDL_SCANCODE_F13, VK_F13 + 0, 0, 0x64},
    {SDL_SCANCODE_F14, VK_F13 + 1, 0, 0x65},
    {SDL_SCANCODE_F15, VK_F13 + 2, 0, 0x66},
    {SDL_SCANCODE_F16, VK_F13 + 3, 0, 0x67},
    {SDL_SCANCODE_F17, VK_F13 + 4, 0, 0x68},
    {SDL_SCANCODE_F18, VK_F13 + 5, 0, 0x69},
    {SDL_SCANCODE_F19, VK_F13 + 6, 0, 0x6A},
    {SDL_SCANCODE_F20, VK_F13 + 7, 0, 0x6B},
    {SDL_SCANCODE_F21, VK_F13 + 8, 0, 0x6C},
    {SDL_SCANCODE_F22, VK_F13 + 9, 0, 0x6D},
    {SDL_SCANCODE_F23, VK_F13 + 10, 0, 0x6E},
    {SDL_SCANCODE_F24, VK_F24, 0, 0x76},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0, 0x137},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0, 0x46},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0, 0x45},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0, 0x152},
    {SDL_SCANCODE_HOME, VK_HOME, 0, 0x147},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0, 0x149},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0, 0x153},
    {SDL_SCANCODE_END, VK_END, 0, 0x14F},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0, 0x151},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0, 0x14D},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0, 0x14B},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0, 0x150},
    {SDL_SCANCODE_UP, VK_UP, 0, 0x148},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0, 0x145},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0, 0x135},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0, 0x37},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0, 0x4A},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0, 0x4E},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0, 0x11C},
    {SDL_SCANCODE_KP_1, VK_NUMPAD1, VK_END, 0x4F},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, VK_DOWN, 0x50},
    {SDL_SCANCODE_KP_3, VK_NUMPAD3, VK_NEXT, 0x51},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, VK_LEFT, 0x4B},
    {SDL_SCANCODE_KP_5, VK_NUMPAD5, VK_CLEAR, 0x4C},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, VK_RIGHT, 0x4D},
    {SDL_SCANCODE_KP_7, VK_NUMPAD7, VK_HOME, 0x47},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, VK_UP, 0x48},
    {SDL_SCANCODE_KP_9, VK_NUMPAD9, VK_PRIOR, 0x49},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_INSERT, 0x52},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE, 0x53},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 0, 0x15D},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, 0, 0x1D},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0, 0x2A},
    {SDL_SCANCODE_LALT, VK_MENU, 0, 0x38},
    {SDL_SCANCODE_LGUI, VK_LWIN, 0, 0x15B},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, 0, 0x11D},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0, 0x36},
    {SDL_SCANCODE_RALT, VK_MENU, 0, 0x138},
    {SDL_SCANCODE_RGUI, VK_RWIN, 0, 0x15C},
};

struct KeyTable {
    KeyRow rows[SDL_NUM_SCANCODES] = {};
    KeyTable() {
        for (const KeyRow &r : key_rows)
            rows[r.sc] = r;
    }
};

const KeyRow &row_of(SDL_Scancode sc) {
    static const KeyTable table;
    return table.rows[sc];
}

// Virtual-key code held per scancode (0 while up), with Shift, Ctrl and Alt as their
// left/right codes. The async table follows SDL as events arrive; the message table
// follows the messages made so far.
struct KeyState {
    uint8_t vk[SDL_NUM_SCANCODES] = {};
    uint32_t buttons = 0; // bit n for SDL button n
};
KeyState g_async;
KeyState g_sync;
bool g_watching = false;

POINT g_cursor = {0, 0};
int g_show_count = 0;
HCURSOR g_cursor_handle = nullptr;
bool g_cursor_handle_set = false;
HWND g_capture = nullptr;
HWND g_warped = nullptr; // the window SetCursorPos moved the pointer into
// SDL's X11 driver takes the place where the pointer enters a window as no motion:
// until the pointer moves in the window, SDL holds where it was before (such as where
// full screen, just left, showed what the player clicked, outside the window that came
// back) and reports a press or release there, or, that being outside, for no window at
// all. The window system's own report of the press, which comes first, places it.
// `g_press`: the desktop point of a press or release SDL has yet to report. `g_stale`:
// SDL placed one elsewhere, at `g_believed` (its window's pixels), which its moves
// made of no motion repeat until the pointer moves; `g_truth` is where it was.
bool g_press = false;
POINT g_press_at = {0, 0};
bool g_stale = false;
POINT g_believed = {0, 0};
POINT g_truth = {0, 0};

uint8_t sided_vk(SDL_Scancode sc, uint8_t vk) {
    switch (sc) {
    case SDL_SCANCODE_LSHIFT:
        return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT:
        return VK_RSHIFT;
    case SDL_SCANCODE_LCTRL:
        return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL:
        return VK_RCONTROL;
    case SDL_SCANCODE_LALT:
        return VK_LMENU;
    case SDL_SCANCODE_RALT:
        return VK_RMENU;
    default:
        return vk;
    }
}

// The virtual-key code of a key event: letters follow the layout (as on Windows),
// everything else the key's position.
uint8_t vk_of(const SDL_Keysym &key, SDL_Scancode *sc_out, uint16_t *scan) {
    SDL_Scancode sc = key.scancode;
    if (sc == SDL_SCANCODE_UNKNOWN)
        sc = SDL_GetScancodeFromKey(key.sym);
    if (unsigned(sc) >= SDL_NUM_SCANCODES)
        sc = SDL_SCANCODE_UNKNOWN;
    *sc_out = sc;
    const KeyRow &row = row_of(sc);
    *scan = row.scan;
    if (key.sym >= 'a' && key.sym <= 'z')
        return uint8_t('A' + (key.sym - 'a'));
    if (row.vk_nav && !(key.mod & KMOD_NUM))
        return row.vk_nav;
    return row.vk;
}

bool held(const KeyState &state, int vk) {
    switch (vk) {
    case VK_LBUTTON:
        return state.buttons & (1u << SDL_BUTTON_LEFT);
    case VK_RBUTTON:
        return state.buttons & (1u << SDL_BUTTON_RIGHT);
    case VK_MBUTTON:
        return state.buttons & (1u << SDL_BUTTON_MIDDLE);
    case VK_XBUTTON1:
        return state.buttons & (1u << SDL_BUTTON_X1);
    case VK_XBUTTON2:
        return state.buttons & (1u << SDL_BUTTON_X2);
    default:
        break;
    }
    for (uint8_t v : state.vk) {
        if (!v)
            continue;
        if (v == vk || (vk == VK_SHIFT && (v == VK_LSHIFT || v == VK_RSHIFT)) ||
            (vk == VK_CONTROL && (v == VK_LCONTROL || v == VK_RCONTROL)) ||
            (vk == VK_MENU && (v == VK_LMENU || v == VK_RMENU)))
            return true;
    }
    return false;
}

// Updates a key table from a key or button event; the vk of a key event or 0.
void track(KeyState &state, const SDL_Event &event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        SDL_Scancode sc;
        uint16_t scan;
        uint8_t vk = vk_of(event.key.keysym, &sc, &scan);
        if (vk && unsigned(sc) < SDL_NUM_SCANCODES)
            state.vk[sc] = event.type == SDL_KEYDOWN ? sided_vk(sc, vk) : 0;
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button < 32)
            state.buttons |= 1u << event.button.button;
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button < 32)
            state.buttons &= ~(1u << event.button.button);
        break;
    default:
        break;
    }
}

int SDLCALL watch(void *, SDL_Event *event) {
    track(g_async, *event);
    return 1;
}

WPARAM mouse_flags() {
    WPARAM flags = 0;
    if (held(g_sync, VK_LBUTTON))
        flags |= MK_LBUTTON;
    if (held(g_sync, VK_RBUTTON))
        flags |= MK_RBUTTON;
    if (held(g_sync, VK_MBUTTON))
        flags |= MK_MBUTTON;
    if (held(g_sync, VK_XBUTTON1))
        flags |= MK_XBUTTON1;
    if (held(g_sync, VK_XBUTTON2))
        flags |= MK_XBUTTON2;
    if (held(g_sync, VK_SHIFT))
        flags |= MK_SHIFT;
    if (held(g_sync, VK_CONTROL))
        flags |= MK_CONTROL;
    return flags;
}

// The character that TranslateMessage makes of a key without text.
char control_char(uint8_t vk, bool ctrl, bool alt) {
    switch (vk) {
    case VK_BACK:
        return ctrl ? 0x7F : 0x08;
    case VK_TAB:
        return ctrl ? 0 : 0x09;
    case VK_RETURN:
        return ctrl ? 0x0A : 0x0D;
    case VK_ESCAPE:
        return 0x1B;
    default:
        if (ctrl && !alt && vk >= 'A' && vk <= 'Z')
            return char(vk - 'A' + 1);
        return 0;
    }
}

HWND keyboard_target(Uint32 window_id) {
    if (HWND focus = win32::focus_window())
        return focus;
    if (HWND hwnd = win32::from_sdl_id(window_id))
        return hwnd;
    if (HWND active = win32::active_window())
        return active;
    return platform_main_window();
}

void key_event(const SDL_KeyboardEvent &event, const SDL_Event &whole) {
    SDL_Scancode sc;
    uint16_t scan;
    uint8_t vk = vk_of(event.keysym, &sc, &scan);
    if (!vk)
        return;
    bool down = event.type == SDL_KEYDOWN;
    bool was_down = g_sync.vk[sc] != 0 || (down && event.repeat);
    track(g_sync, whole);
    bool alt = held(g_sync, VK_MENU);
    bool ctrl = held(g_sync, VK_CONTROL);
    // Alt combinations, the Alt key itself and F10 are system keys, unless Ctrl is down
    // too (AltGr types characters).
    bool sys = !ctrl && (alt || vk == VK_MENU || vk == VK_F10);
    DWORD bits = 1u | (DWORD(scan & 0xFF) << 16);
    if (scan & 0x100)
        bits |= 1u << 24;
    if (alt)
        bits |= 1u << 29;
    if (was_down || !down)
        bits |= 1u << 30;
    if (!down)
        bits |= 1u << 31;
    HWND target = keyboard_target(event.windowID);
    if (!target)
        return;
    UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    win32::post_key(target, message, vk, LPARAM(bits), down ? control_char(vk, ctrl, alt) : 0);
}

void text_event(const SDL_TextInputEvent &event) {
    // A pushed event may fill the text field to the end without a NUL.
    char utf8[sizeof(event.text) + 1];
    memcpy(utf8, event.text, sizeof(event.text));
    utf8[sizeof(event.text)] = 0;
    char bytes[sizeof(utf8)];
    int n = platform_utf8_to_cp1252(utf8, bytes, int(sizeof(bytes)));
    if (n == 0)
        return;
    std::string text(bytes, size_t(n));
    if (win32::attach_text(text))
        return;
    // Text without a key behind it (an input method): straight to the keyboard window.
    HWND target = keyboard_target(event.windowID);
    if (!target)
        return;
    for (char c : text)
        win32::post(target, WM_CHAR, WPARAM(uint8_t(c)), 1);
}

LPARAM point_lparam(LONG x, LONG y) { return MAKELPARAM(WORD(int16_t(x)), WORD(int16_t(y))); }

void leave(HWND hwnd) {
    hwnd->mouse_inside = false;
    if (hwnd->track_leave) {
        hwnd->track_leave = hwnd->track_hover = false;
        win32::post(hwnd, WM_MOUSELEAVE, 0, 0);
    }
}

// Mouse messages go to the capture window, else to the window under the cursor.
HWND mouse_target(HWND under) { return win32::is_window(g_capture) ? g_capture : under; }

void mouse_at(HWND under, int x, int y, POINT *client, HWND *target) {
    POINT origin;
    win32::client_origin(under, &origin);
    g_cursor.x = origin.x + x;
    g_cursor.y = origin.y + y;
    *target = mouse_target(under);
    *client = g_cursor;
    if (*target)
        ScreenToClient(*target, client);
}

// The window of ours (`*under` before the others) that the desktop point `at` lies
// in, and the point in its own pixels; false when it lies in none.
bool window_at_point(POINT at, HWND *under, int *x, int *y) {
    POINT origin = {0, 0};
    auto over = [at, &origin](HWND hwnd) {
        if (!hwnd || !hwnd->sdl || !hwnd->visible || hwnd->minimized)
            return false;
        win32::client_origin(hwnd, &origin);
        int w, h;
        win32::window_size(hwnd, &w, &h);
        return at.x >= origin.x && at.y >= origin.y && at.x < origin.x + w && at.y < origin.y + h;
    };
    HWND found = over(*under) ? *under : nullptr;
    for (int i = 0, n = win32::window_count(); !found && i < n; ++i)
        if (over(win32::window_at(i)))
            found = win32::window_at(i);
    if (!found)
        return false;
    *under = found;
    *x = int(at.x - origin.x);
    *y = int(at.y - origin.y);
    return true;
}

void motion_event(const SDL_MouseMotionEvent &event) {
    HWND under = win32::from_sdl_id(event.windowID);
    // SDL reports a warp without a window where the driver cannot move the pointer.
    if (!under && event.windowID == 0 && win32::is_window(g_warped))
        under = g_warped;
    g_warped = nullptr;
    int x = event.x, y = event.y;
    if (g_press) {
        // Made by SDL as it took the press in: where the press was.
        window_at_point(g_press_at, &under, &x, &y);
    } else if (g_stale && x == g_believed.x && y == g_believed.y) {
        window_at_point(g_truth, &under, &x, &y);
    } else {
        g_stale = false; // the pointer moved: SDL has it again
    }
    if (!under)
        return;
    POINT client;
    HWND target;
    mouse_at(under, x, y, &client, &target);
    win32::post(target, WM_MOUSEMOVE, mouse_flags(), point_lparam(client.x, client.y));
    int w, h;
    win32::window_size(under, &w, &h);
    bool inside = x >= 0 && y >= 0 && x < w && y < h;
    if (inside)
        under->mouse_inside = true;
    else if (under->mouse_inside || under->track_leave)
        leave(under);
}

void button_event(const SDL_MouseButtonEvent &event, const SDL_Event &whole) {
    HWND under = win32::from_sdl_id(event.windowID);
    int x = event.x, y = event.y;
    HWND at = under;
    int ax = x, ay = y;
    if (g_press && window_at_point(g_press_at, &at, &ax, &ay) && (at != under || ax != x || ay != y)) {
        // Taken where the window system has it, after the move there that SDL missed
        // (made already when it held the same place for the press before).
        const bool moved = g_stale && g_truth.x == g_press_at.x && g_truth.y == g_press_at.y;
        g_stale = true;
        g_believed = {x, y};
        g_truth = g_press_at;
        under = at;
        x = ax;
        y = ay;
        if (!moved) {
            POINT client;
            HWND target;
            mouse_at(under, x, y, &client, &target);
            win32::post(target, WM_MOUSEMOVE, mouse_flags(), point_lparam(client.x, client.y));
        }
        under->mouse_inside = true;
    }
    g_press = false;
    track(g_sync, whole);
    if (!under)
        return;
    bool down = event.type == SDL_MOUSEBUTTONDOWN;
    UINT message;
    switch (event.button) {
    case SDL_BUTTON_LEFT:
        message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        break;
    case SDL_BUTTON_RIGHT:
        message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        break;
    case SDL_BUTTON_MIDDLE:
        message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        break;
    default:
        return; // the extra buttons only show in the key state
    }
    POINT client;
    HWND target;
    mouse_at(under, x, y, &client, &target);
    win32::post(target, message, mouse_flags(), point_lparam(client.x, client.y));
}

void wheel_event(const SDL_MouseWheelEvent &event) {
    HWND target = keyboard_target(event.windowID);
    if (!target || event.y == 0)
        return;
    int delta = event.y * WHEEL_DELTA;
    if (event.direction == SDL_MOUSEWHEEL_FLIPPED)
        delta = -delta;
    delta = std::max(-32768, std::min(32767, delta));
    win32::post(target, WM_MOUSEWHEEL, MAKEWPARAM(mouse_flags(), WORD(int16_t(delta))),
                point_lparam(g_cursor.x, g_cursor.y));
}

SDL_Cursor *sdl_cursor_of(HCURSOR cursor) {
    if (!cursor)
        return nullptr;
    if (!cursor->sdl && cursor->cursor)
        cursor->sdl = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    return cursor->sdl;
}

void apply_cursor() {
    if (!win32::video_ready())
        return;
    HCURSOR cursor = g_cursor_handle_set ? g_cursor_handle : LoadCursorA(nullptr, IDC_ARROW);
    if (SDL_Cursor *sdl = sdl_cursor_of(cursor))
        SDL_SetCursor(sdl);
    SDL_ShowCursor(g_show_count >= 0 && cursor ? SDL_ENABLE : SDL_DISABLE);
}

} // namespace

namespace win32 {

void input_attach() {
    if (g_watching && SDL_WasInit(SDL_INIT_EVENTS))
        return;
    // SDL drops its watchers when its event loop stops; this puts ours back.
    SDL_DelEventWatch(watch, nullptr);
    SDL_AddEventWatch(watch, nullptr);
    system_events_on();
    g_watching = true;
}

void input_event(const SDL_Event &event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        key_event(event.key, event);
        break;
    case SDL_TEXTINPUT:
        text_event(event.text);
        break;
    case SDL_MOUSEMOTION:
        motion_event(event.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        button_event(event.button, event);
        break;
    case SDL_MOUSEWHEEL:
        wheel_event(event.wheel);
        break;
    case SDL_SYSWMEVENT: {
        int x = 0, y = 0;
        if (system_button_place(event, &x, &y)) {
            g_press = true;
            g_press_at = {x, y};
        }
        break;
    }
    case SDL_WINDOWEVENT:
        if (HWND hwnd = from_sdl_id(event.window.windowID)) {
            if (event.window.event == SDL_WINDOWEVENT_ENTER)
                hwnd->mouse_inside = true;
            else if (event.window.event == SDL_WINDOWEVENT_LEAVE)
                leave(hwnd);
        }
        break;
    default:
        break;
    }
}

void input_idle() {
    DWORD now = GetTickCount();
    for_each_window([now](HWND hwnd) {
        if (!hwnd->track_hover || !hwnd->mouse_inside || now - hwnd->hover_start < hwnd->hover_time)
            return;
        hwnd->track_hover = false;
        POINT client = g_cursor;
        ScreenToClient(hwnd, &client);
        post(hwnd, WM_MOUSEHOVER, mouse_flags(), point_lparam(client.x, client.y));
    });
}

void input_window_gone(HWND hwnd) {
    if (g_capture == hwnd)
        ReleaseCapture();
    if (g_warped == hwnd)
        g_warped = nullptr;
}

POINT cursor_pos() { return g_cursor; }

} // namespace win32

SHORT GetAsyncKeyState(int vk) {
    if (vk <= 0 || vk > 255)
        return 0;
    if (win32::video_ready())
        SDL_PumpEvents(); // lets SDL take what the system has, so the watch sees it
    return held(g_async, vk) ? SHORT(0x8000) : SHORT(0);
}

HWND SetCapture(HWND hwnd) {
    if (!win32::is_window(hwnd))
        return nullptr;
    HWND old = GetCapture();
    g_capture = hwnd;
    if (win32::video_ready())
        SDL_CaptureMouse(SDL_TRUE);
    return old;
}

BOOL ReleaseCapture() {
    if (g_capture) {
        g_capture = nullptr;
        if (win32::video_ready())
            SDL_CaptureMouse(SDL_FALSE);
    }
    return TRUE;
}

HWND GetCapture() { return win32::is_window(g_capture) ? g_capture : nullptr; }

BOOL TrackMouseEvent(TRACKMOUSEEVENT *track) {
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT) || !win32::is_window(track->hwndTrack)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HWND hwnd = track->hwndTrack;
    DWORD flags = track->dwFlags;
    if (flags & TME_CANCEL) {
        if (flags & TME_LEAVE)
            hwnd->track_leave = false;
        if (flags & TME_HOVER)
            hwnd->track_hover = false;
        return TRUE;
    }
    if (!hwnd->mouse_inside) {
        // Not over the window: the leave is due at once and nothing is tracked.
        hwnd->track_leave = hwnd->track_hover = false;
        if (flags & TME_LEAVE)
            win32::post(hwnd, WM_MOUSELEAVE, 0, 0);
        return TRUE;
    }
    if (flags & TME_LEAVE)
        hwnd->track_leave = true;
    if (flags & TME_HOVER) {
        hwnd->track_hover = true;
        hwnd->hover_time = track->dwHoverTime == HOVER_DEFAULT ? win32::HoverDefaultMs : track->dwHoverTime;
        hwnd->hover_start = GetTickCount();
    }
    return TRUE;
}

BOOL GetCursorPos(POINT *point) {
    if (!point)
        return FALSE;
    *point = g_cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    g_cursor.x = x;
    g_cursor.y = y;
    if (!win32::video_ready())
        return TRUE;
    for (int i = 0, n = win32::window_count(); i < n; ++i) {
        HWND hwnd = win32::window_at(i);
        if (!hwnd->sdl || !hwnd->visible)
            continue;
        POINT origin;
        win32::client_origin(hwnd, &origin);
        int w, h;
        win32::window_size(hwnd, &w, &h);
        if (x >= origin.x && y >= origin.y && x < origin.x + w && y < origin.y + h) {
            g_warped = hwnd;
            SDL_WarpMouseInWindow(hwnd->sdl, x - origin.x, y - origin.y);
            return TRUE;
        }
    }
    SDL_WarpMouseGlobal(x, y);
    return TRUE;
}

int ShowCursor(BOOL show) {
    g_show_count += show ? 1 : -1;
    apply_cursor();
    return g_show_count;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = g_cursor_handle_set ? g_cursor_handle : LoadCursorA(nullptr, IDC_ARROW);
    g_cursor_handle = cursor;
    g_cursor_handle_set = true;
    apply_cursor();
    return old;
}

// ---- Windows-1252 -------------------------------------------------------------------

namespace {

// The code points that Windows-1252 keeps in 0x80..0x9F.
const uint16_t cp1252_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

int cp1252_of(uint32_t cp) {
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
        return -1;
    if (cp < 0x100)
        return int(cp);
    for (int i = 0; i < 32; ++i)
        if (cp1252_high[i] == cp)
            return 0x80 + i;
    return -1;
}

// Decodes one UTF-8 sequence; returns its length, 1 for a broken lead byte (skipped).
int decode_utf8(const unsigned char *s, uint32_t *cp) {
    unsigned char c = s[0];
    int length;
    uint32_t value, min;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        length = 2, value = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3, value = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4, value = c & 0x07, min = 0x10000;
    } else {
        *cp = 0xFFFFFFFF;
        return 1;
    }
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) { // also stops at the NUL
            *cp = 0xFFFFFFFF;
            return i;
        }
        value = (value << 6) | (s[i] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        value = 0xFFFFFFFF;
    *cp = value;
    return length;
}

} // namespace

int platform_utf8_to_cp1252(const char *utf8, char *out, int size) {
    if (!out || size <= 0)
        return 0;
    int n = 0;
    if (utf8) {
        const unsigned char *s = reinterpret_cast<const unsigned char *>(utf8);
        while (*s && n < size - 1) {
            uint32_t cp;
            s += decode_utf8(s, &cp);
            int byte = cp1252_of(cp);
            if (byte >= 0)
                out[n++] = char(byte);
        }
    }
    out[n] = 0;
    return n;
}
