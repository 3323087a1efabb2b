// A top-level window asked back from an X window manager through its EWMH messages:
// to the current desktop, out of its icon, to the front; the window alone on SDL's
// connection, or with its boxes on a connection of its own. Apart from the rest, as X's
// header defines names of every kind.
#include "Win32/WindowInternal.h"

#include <SDL_syswm.h>

#include <vector>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

namespace win32 {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

const long NoDesktop = -1;
const long AllDesktops = 0xFFFFFFFFL;
// The source of a request that the player made (a pager's, in EWMH's words): a window
// manager that keeps programs from taking the focus lets the player's own through.
const long FromThePlayer = 2;

bool g_x_error = false;
int note_x_error(Display *, XErrorEvent *) {
    g_x_error = true;
    return 0;
}

// Up to `most` 32-bit items of a property, as Xlib hands them (longs). A window that
// is gone makes an error, which would end the program: noted instead.
std::vector<long> property_of(Display *x, Window window, Atom property, Atom type, long most) {
    std::vector<long> items;
    g_x_error = false;
    XSync(x, False);
    XErrorHandler old = XSetErrorHandler(&note_x_error);
    Atom got = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const int status =
        XGetWindowProperty(x, window, property, 0, most, False, type, &got, &format, &count, &after, &data);
    XSync(x, False);
    XSetErrorHandler(old);
    if (status == Success && !g_x_error && data && format == 32)
        items.assign(reinterpret_cast<long *>(data), reinterpret_cast<long *>(data) + count);
    if (data)
        XFree(data);
    return items;
}

Atom atom(Display *x, const char *name) { return XInternAtom(x, name, False); }

long cardinal(Display *x, Window window, const char *name) {
    const std::vector<long> value = property_of(x, window, atom(x, name), XA_CARDINAL, 1);
    return value.empty() ? NoDesktop : long(static_cast<unsigned long>(value[0]) & 0xFFFFFFFFul);
}

// The EWMH window manager running now: the window it names on the root names itself.
bool window_manager_runs(Display *x, Window root) {
    const Atom check = atom(x, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<long> named = property_of(x, root, check, XA_WINDOW, 1);
    if (named.empty())
        return false;
    const std::vector<long> itself = property_of(x, Window(named[0]), check, XA_WINDOW, 1);
    return !itself.empty() && itself[0] == named[0];
}

bool supports(Display *x, Window root, Atom what) {
    for (long a : property_of(x, root, atom(x, "_NET_SUPPORTED"), XA_ATOM, 4096))
        if (Atom(static_cast<unsigned long>(a)) == what)
            return true;
    return false;
}

void send(Display *x, Window root, Window window, Atom type, long a, long b) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    XSendEvent(x, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

bool window_manager_answers(Display *x, Window root) {
    return window_manager_runs(x, root) && supports(x, root, atom(x, "_NET_ACTIVE_WINDOW"));
}

// Asks for `w` on the desktop shown, out of its icon, in front: brought where the
// player is, rather than the player taken to the window's desktop.
void ask_back(Display *x, Window root, Window w) {
    const Atom desktop = atom(x, "_NET_WM_DESKTOP");
    const long here = cardinal(x, root, "_NET_CURRENT_DESKTOP");
    const long there = cardinal(x, w, "_NET_WM_DESKTOP");
    if (here != NoDesktop && there != here && there != AllDesktops && supports(x, root, desktop))
        send(x, root, w, desktop, here, FromThePlayer);
    send(x, root, w, atom(x, "_NET_ACTIVE_WINDOW"), FromThePlayer, CurrentTime);
}

} // namespace

bool ask_window_manager_back(SDL_Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display *x = info.info.x11.display;
    const Window root = DefaultRootWindow(x);
    if (!window_manager_answers(x, root))
        return false;
    ask_back(x, root, info.info.x11.window);
    XFlush(x);
    return true;
}

XWindowPlace x_window_place(SDL_Window *window) {
    XWindowPlace place;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return place;
    const char *display = DisplayString(info.info.x11.display);
    place.display = display ? display : "";
    place.window = info.info.x11.window;
    return place;
}

bool ask_window_manager_back_with_boxes(const XWindowPlace &place) {
    if (place.display.empty() || !place.window)
        return false;
    Display *x = XOpenDisplay(place.display.c_str());
    if (!x)
        return false;
    const Window root = DefaultRootWindow(x);
    const Window w = Window(place.window);
    const bool answers = window_manager_answers(x, root);
    if (answers) {
        ask_back(x, root, w);
        // Its boxes are among the windows the window manager manages, each naming it.
        for (long client : property_of(x, root, atom(x, "_NET_CLIENT_LIST"), XA_WINDOW, 65536)) {
            const Window box = Window(static_cast<unsigned long>(client));
            const std::vector<long> owner = property_of(x, box, XA_WM_TRANSIENT_FOR, XA_WINDOW, 1);
            if (box != w && !owner.empty() && Window(static_cast<unsigned long>(owner[0])) == w)
                ask_back(x, root, box);
        }
    }
    XCloseDisplay(x);
    return answers;
}

#else

bool ask_window_manager_back(SDL_Window *) { return false; }
XWindowPlace x_window_place(SDL_Window *) { return XWindowPlace(); }
bool ask_window_manager_back_with_boxes(const XWindowPlace &) { return false; }

#endif

} // namespace win32
