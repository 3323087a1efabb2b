// The windows of a process watched through the X server's DAMAGE extension.
#include "FrameWatch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cstdlib>
#include <poll.h>

namespace bench_watch {

namespace {

Display *display_of(void *p) { return static_cast<Display *>(p); }

// A window may be gone before its damage is asked for, or before its owner is read:
// the request fails and the window simply does not count.
int ignore_errors(Display *, XErrorEvent *) { return 0; }

} // namespace

FrameWatch::~FrameWatch() {
    if (_display)
        XCloseDisplay(display_of(_display));
}

bool FrameWatch::open(const std::string &display) {
    Display *x = XOpenDisplay(display.c_str());
    if (!x) {
        _error = "cannot open the display " + display;
        return false;
    }
    _display = x;
    int damage_error = 0;
    if (!XDamageQueryExtension(x, &_damage_event, &damage_error)) {
        _error = "the display has no DAMAGE extension";
        return false;
    }
    XSetErrorHandler(ignore_errors);
    // Every top-level window is made as a child of the root.
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, False);
    return true;
}

bool FrameWatch::ours(unsigned long window) {
    auto known = _owner.find(window);
    if (known != _owner.end())
        return known->second;
    Display *x = display_of(_display);
    Atom pid_atom = XInternAtom(x, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool said = XGetWindowProperty(x, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                                   &data) == Success &&
                data && format == 32 && count == 1;
    bool mine = said && pid_t(*reinterpret_cast<unsigned long *>(data)) == _pid;
    if (data)
        XFree(data);
    if (said)
        _owner[window] = mine;
    return mine;
}

bool FrameWatch::pump(std::chrono::steady_clock::time_point deadline, bool until_frame) {
    Display *x = display_of(_display);
    if (!x)
        return false;
    for (;;) {
        while (XPending(x)) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == CreateNotify) {
                XDamageCreate(x, event.xcreatewindow.window, XDamageReportRawRectangles);
            } else if (event.type == DestroyNotify) {
                _owner.erase(event.xdestroywindow.window);
            } else if (event.type == _damage_event + XDamageNotify) {
                const XDamageNotifyEvent &damage = reinterpret_cast<const XDamageNotifyEvent &>(event);
                // One event per rectangle of a request; the last says no more follow.
                if (!damage.more && ours(damage.drawable)) {
                    ++_frames;
                    if (until_frame)
                        return true;
                }
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p = {ConnectionNumber(x), POLLIN, 0};
        poll(&p, 1, int(left.count()) + 1);
    }
}

bool FrameWatch::wait_frame(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(seconds));
    if (pump(deadline, true))
        return true;
    if (_error.empty())
        _error = "no frame reached a window of the program";
    return false;
}

void FrameWatch::count_for(double seconds) {
    pump(std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)),
         false);
}

} // namespace bench_watch
