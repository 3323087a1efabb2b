// The window system's own reports that tests inject; apart from the other injected
// events, as X's header defines names of every kind.
#include "Win32/InputInject.h"

#include <SDL_syswm.h>

#include <cstring>

bool platform_inject_system_button(HWND hwnd, unsigned button, bool down, int x, int y) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMmsg msg;
    memset(&msg, 0, sizeof(msg));
    SDL_VERSION(&msg.version);
    msg.subsystem = SDL_SYSWM_X11;
    XButtonEvent &e = msg.msg.x11.event.xbutton;
    e.type = down ? ButtonPress : ButtonRelease;
    e.button = button;
    e.x_root = x;
    e.y_root = y;
    int left = 0, top = 0;
    if (SDL_Window *window = platform_window_sdl(hwnd))
        SDL_GetWindowPosition(window, &left, &top);
    e.x = x - left;
    e.y = y - top;
    SDL_Event event;
    memset(&event, 0, sizeof(event));
    event.type = SDL_SYSWMEVENT;
    event.syswm.msg = &msg;
    return SDL_PushEvent(&event) == 1;
#else
    (void)hwnd;
    (void)button;
    (void)down;
    (void)x;
    (void)y;
    return false;
#endif
}
