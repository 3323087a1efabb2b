// Where the window system places the pointer as a button goes down or up, read from
// its own report, which SDL passes on before the event it makes of it; apart from the
// rest, as X's header defines names of every kind.
#include "Win32/WindowInternal.h"

#include <SDL_syswm.h>

namespace win32 {

void system_events_on() { SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); }

bool system_button_place(const SDL_Event &event, int *x, int *y) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent &e = event.syswm.msg->msg.x11.event;
    // Buttons 4 to 7 are the wheel's, of which SDL makes no button events.
    if ((e.type != ButtonPress && e.type != ButtonRelease) || (e.xbutton.button >= 4 && e.xbutton.button <= 7))
        return false;
    *x = e.xbutton.x_root;
    *y = e.xbutton.y_root;
    return true;
#else
    (void)event;
    (void)x;
    (void)y;
    return false;
#endif
}

} // namespace win32
