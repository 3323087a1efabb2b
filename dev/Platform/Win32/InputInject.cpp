// Building and pushing the SDL events that tests inject.
#include "Win32/InputInject.h"

#include <cstring>

// Turns each injection call into one zeroed SDL_Event on the stack, so fields a function leaves
// alone read as 0, and queues it through push. Events about a window carry the SDL id looked up
// from its handle, or 0 when the handle has no SDL window. Nothing is handled here: the effect
// comes when PeekMessageA next polls SDL. The minimise hook at the end uses the same path, gated
// by a flag that tests set.
static Uint32 window_id(HWND hwnd) {
    SDL_Window *window = platform_window_sdl(hwnd);
    return window ? SDL_GetWindowID(window) : 0;
}

// SDL copies the event, so the caller's local may go. SDL_PushEvent gives 1 when queued, 0 when
// filtered out and a negative value on error; the last two both become false.
static bool push(SDL_Event &event) { return SDL_PushEvent(&event) == 1; }

bool platform_inject_key(HWND hwnd, SDL_Scancode scancode, bool down, bool repeat, SDL_Keycode key, Uint16 mod) {
    SDL_Event event;
    memset(&event, 0, sizeof(event));
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = window_id(hwnd);
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = scancode;
    // A given key code wins; otherwise SDL's current layout decides it.
    event.key.keysym.sym = key != SDLK_UNKNOWN ? key : SDL_GetKeyFromScancode(scancode);
    event.key.keysym.mod = mod;
    return push(event);
}

bool platform_inject_text(HWND hwnd, const char *utf8) {
    SDL_Event event;
    memset(&event, 0, sizeof(event));
    event.type = SDL_TEXTINPUT;
    event.text.windowID = window_id(hwnd);
    // Null becomes empty text, and longer text is cut to the event's fixed array, terminator
    // included.
    SDL_strlcpy(event.text.text, utf8 ? utf8 : "", sizeof(event.text.text));
    return push(event);
}

bool platform_inject_mouse_move(HWND hwnd, int x, int y) {
    SDL_Event event;
    memset(&event, 0, sizeof(event));
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = window_id(hwnd);
    event.motion.x = x;
    event.motion.y = y;
    return push(event);
}

bool platform_inject_mouse_button(HWND hwnd, Uint8 button, bool down, int x, int y) {
    SDL_Event event;
    memset(&event, 0, sizeof(event));
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = window_id(hwnd);
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Two quick presses therefore arrive as two single clicks.
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    return push(event);
}

bool platform_inject_mouse_wheel(HWND hwnd, int y) {
    SDL_Event event;
    memset(&event, 0, sizeof(event));
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = window_id(hwnd);
    event.wheel.y = y;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return push(event);
}

bool platform_inject_window_event(HWND hwnd, SDL_WindowEventID id, int data1, int data2) {
    SDL_Event event;
    memset(&event, 0, sizeof(event));
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = window_id(hwnd);
    event.window.event = Uint8(id);
    event.window.data1 = data1;
    event.window.data2 = data2;
    return push(event);
}

// PeekMessageA turns this into WM_CLOSE for the main window, and drops it when there is none.
bool platform_inject_quit() {
    SDL_Event event;
    memset(&event, 0, sizeof(event));
    event.type = SDL_QUIT;
    return push(event);
}

static bool g_minimizing_desktop = false;

void platform_inject_minimizing_desktop(bool on) { g_minimizing_desktop = on; }

void platform_hook_minimize_asked(HWND hwnd) {
    if (!g_minimizing_desktop)
        return;
    // Both are only queued, in this order.
    platform_inject_window_event(hwnd, SDL_WINDOWEVENT_MINIMIZED);
    platform_inject_window_event(hwnd, SDL_WINDOWEVENT_FOCUS_LOST);
}
