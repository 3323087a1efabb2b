// The windows of a process watched through the X server: its DAMAGE extension for the
// frames, the root window's substructure for the windows made, shown, hidden and gone.
#include "FrameWatch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cstdlib>
#include <poll.h>

namespace frame_watch {

namespace {

// Methods get the stored connection back through this cast; a null pointer stays null, so they can
// test the result when no display was opened.
Display *display_of(void *p) { return static_cast<Display *>(p); }

// A window may be gone before its damage is asked for, or before its owner is read:
// the request fails and the window simply does not count.
int ignore_errors(Display *, XErrorEvent *) { return 0; }

} // namespace

// Closing the connection makes the server drop the damage objects and event selections made over
// it, so none is released one by one.
FrameWatch::~FrameWatch() {
    if (_display)
        XCloseDisplay(display_of(_display));
}

// On failure `_error` holds the reason. When only DAMAGE is lacking, the connection is already in
// `_display` and the destructor closes it.
bool FrameWatch::open(const std::string &display) {
    Display *x = XOpenDisplay(display.c_str());
    if (!x) {
        _error = "cannot open the display " + display;
        return false;
    }
    _display = x;
    _opened = std::chrono::steady_clock::now();
    // With False, the atom is made if no client has named it yet, so the comparisons in pump()
    // work even when the window manager or the program starts later.
    _pid_atom = XInternAtom(x, "_NET_WM_PID", False);
    _change_state_atom = XInternAtom(x, "WM_CHANGE_STATE", False);
    _state_atom = XInternAtom(x, "_NET_WM_STATE", False);
    _full_screen_atom = XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False);
    _frame_atom = XInternAtom(x, "_NET_FRAME_EXTENTS", False);
    _wm_check_atom = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    int damage_error = 0;
    // Extension events are numbered from a base the server assigns; pump() adds XDamageNotify to
    // it to recognise a damage event.
    if (!XDamageQueryExtension(x, &_damage_event, &damage_error)) {
        _error = "the display has no DAMAGE extension";
        return false;
    }
    // Xlib's default handler ends the process on a failed request. The handler belongs to the
    // whole process, not to this connection.
    XSetErrorHandler(ignore_errors);
    // Every top-level window is made as a child of the root.
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    // Waits until the server has handled the selection, so a window made after open() returns is
    // reported.
    XSync(x, False);
    return true;
}

// Tells whether the window belongs to the watched process. Only a definite answer is cached: a
// window without a process id yet gives false now and is asked again at the next call.
bool FrameWatch::ours(unsigned long window) {
    auto known = _owner.find(window);
    if (known != _owner.end())
        return known->second;
    Display *x = display_of(_display);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool said = XGetWindowProperty(x, window, _pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                                   &data) == Success &&
                data && format == 32 && count == 1;
    // Xlib hands 32-bit items over as longs, whatever the size of a long, hence the cast before
    // the comparison.
    bool mine = said && pid_t(*reinterpret_cast<unsigned long *>(data)) == _pid;
    if (data)
        XFree(data);
    if (said) {
        _owner[window] = mine;
        // What was recorded of the window before it said whose it is.
        auto made = _made.find(window);
        // Starts at the window's own Made event. If that was event 4 and it was shown as event 6,
        // both get the owner, while event 2 of an earlier window with the same id keeps its own.
        if (made != _made.end())
            for (size_t i = made->second; i < _events.size(); ++i)
                if (_events[i].window == window)
                    _events[i].owner = mine ? 1 : 0;
    }
    return mine;
}

void FrameWatch::record(WindowEvent::Kind kind, unsigned long window, int width, int height) {
    // Taken before the push below, so the index is that of the Made event itself.
    if (kind == WindowEvent::Made)
        _made[window] = _events.size();
    WindowEvent event = {kind, window, width, height,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - _opened).count()};
    auto known = _owner.find(window);
    if (known != _owner.end())
        event.owner = known->second ? 1 : 0;
    _events.push_back(event);
}

// True only when `until_frame` is set and a frame came; false without a display or once the
// deadline has passed. Events already waiting are handled before the clock is looked at.
bool FrameWatch::pump(std::chrono::steady_clock::time_point deadline, bool until_frame) {
    Display *x = display_of(_display);
    if (!x)
        return false;
    for (;;) {
        // The queue must be emptied before poll(): events Xlib has already read no longer make the
        // socket readable, and the wait would miss them.
        while (XPending(x)) {
            XEvent event;
            XNextEvent(x, &event);
            // A client asks the window manager to minimise its window by a message
            // to the root (ICCCM's WM_CHANGE_STATE to IconicState, 3).
            if (event.type == ClientMessage && event.xclient.message_type == _change_state_atom &&
                event.xclient.format == 32 && event.xclient.data.l[0] == 3) {
                // Handled ahead of the `send_event` test, which would drop it: this message is
                // itself sent by a client.
                record(WindowEvent::AskedMinimised, event.xclient.window);
                continue;
            }
            // What the server did, not what a client said it did (a window withdrawn
            // is also announced to the root by its owner).
            if (event.xany.send_event) {
                continue;
            } else if (event.type == CreateNotify) {
                Window made = event.xcreatewindow.window;
                // Raw rectangles are reported for each drawing as it happens, so the damage need
                // not be subtracted before more is told.
                XDamageCreate(x, made, XDamageReportRawRectangles);
                // Its owner may say whose it is only after this; the change is reported.
                XSelectInput(x, made, PropertyChangeMask);
                record(WindowEvent::Made, made, event.xcreatewindow.width, event.xcreatewindow.height);
                // Asked after the property selection, so an id set before it is read here and one
                // set later is announced. Asked after record(), so the Made event can be given its
                // owner.
                ours(made);
            } else if (event.type == PropertyNotify) {
                if (event.xproperty.atom == _pid_atom && event.xproperty.state == PropertyNewValue)
                    ours(event.xproperty.window);
            } else if (event.type == MapNotify) {
                ours(event.xmap.window);
                record(WindowEvent::Shown, event.xmap.window);
            } else if (event.type == UnmapNotify) {
                record(WindowEvent::Hidden, event.xunmap.window);
            } else if (event.type == DestroyNotify) {
                record(WindowEvent::Destroyed, event.xdestroywindow.window);
                // The server may give the id to a new window, which must be asked afresh. The
                // Destroyed event is recorded first, while the owner is still known.
                _owner.erase(event.xdestroywindow.window);
                _made.erase(event.xdestroywindow.window);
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
        // The cast cuts 12.7 ms to 12; the added 1 makes the wait 13, so it does not wake just
        // short of the deadline and spin.
        poll(&p, 1, int(left.count()) + 1);
    }
}

// Goes by the order of making, and a window since destroyed still counts, as its events are kept.
// 0 is no window's id.
unsigned long FrameWatch::first_window() const {
    for (const WindowEvent &e : _events)
        if (e.kind == WindowEvent::Made && e.owner == 1)
            return e.window;
    return 0;
}

namespace {

// A property of `window` as 32-bit items (longs, as Xlib hands them), at most `most`.
std::vector<long> property_of(Display *x, unsigned long window, Atom property, Atom type, long most) {
    std::vector<long> items;
    Atom got = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // A missing property, one of another type or a window that is gone all give an empty list.
    if (XGetWindowProperty(x, window, property, 0, most, False, type, &got, &format, &count, &after, &data) ==
            Success &&
        data && format == 32)
        items.assign(reinterpret_cast<long *>(data), reinterpret_cast<long *>(data) + count);
    if (data)
        XFree(data);
    return items;
}

} // namespace

bool FrameWatch::placement(unsigned long window, Placement *out) {
    Display *x = display_of(_display);
    XWindowAttributes attributes, root;
    Window child = 0;
    // A window manager may put the window inside a frame, which makes its own x and y relative to
    // that frame; translating its corner gives the place on the root.
    if (!x || !XGetWindowAttributes(x, window, &attributes) ||
        !XGetWindowAttributes(x, DefaultRootWindow(x), &root) ||
        !XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &out->x, &out->y, &child))
        return false;
    out->width = attributes.width;
    out->height = attributes.height;
    out->display_width = root.width;
    out->display_height = root.height;
    out->full_screen = false;
    for (long state : property_of(x, window, _state_atom, XA_ATOM, 32))
        out->full_screen = out->full_screen || static_cast<unsigned long>(state) == _full_screen_atom;
    std::vector<long> frame = property_of(x, window, _frame_atom, XA_CARDINAL, 4);
    // A window without the property, or with fewer than four values, gets zeros for the rest.
    for (size_t i = 0; i < 4; ++i)
        out->frame[i] = i < frame.size() ? frame[i] : 0;
    return true;
}

bool FrameWatch::window_manager_runs() {
    Display *x = display_of(_display);
    return x && !property_of(x, DefaultRootWindow(x), _wm_check_atom, XA_WINDOW, 1).empty();
}

std::vector<unsigned long> FrameWatch::stacking() {
    Display *x = display_of(_display);
    std::vector<unsigned long> windows;
    if (!x)
        return windows;
    for (long w : property_of(x, DefaultRootWindow(x), XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW,
                              4096))
        windows.push_back(static_cast<unsigned long>(w));
    return windows;
}

// Read from the window each time, whichever process owns it; -1 when it does not say.
long FrameWatch::process_of(unsigned long window) {
    Display *x = display_of(_display);
    std::vector<long> pid = x ? property_of(x, window, _pid_atom, XA_CARDINAL, 1) : std::vector<long>();
    return pid.empty() ? -1 : pid[0];
}

bool FrameWatch::seen(unsigned long window) {
    Display *x = display_of(_display);
    XWindowAttributes attributes;
    // Viewable means that the window and all its ancestors are mapped; one covered by other
    // windows still passes.
    if (!x || !XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    const std::vector<long> on =
        property_of(x, window, XInternAtom(x, "_NET_WM_DESKTOP", False), XA_CARDINAL, 1);
    const std::vector<long> shown =
        property_of(x, DefaultRootWindow(x), XInternAtom(x, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 1);
    // All desktops is 0xFFFFFFFF, which Xlib hands over sign-extended or not.
    return on.empty() || shown.empty() || on[0] == shown[0] || (on[0] & 0xFFFFFFFFL) == 0xFFFFFFFFL;
}

// A frame still queued from before the call satisfies the wait at once.
bool FrameWatch::wait_frame(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(seconds));
    if (pump(deadline, true))
        return true;
    // An earlier reason, such as a failed open(), is kept.
    if (_error.empty())
        _error = "no frame reached a window of the program";
    return false;
}

// Runs for the whole time, adding to `_frames`; without a display it returns at once.
void FrameWatch::count_for(double seconds) {
    pump(std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)),
         false);
}

} // namespace frame_watch
