// The DirectInput object and the process-wide SDL side: subsystem references, the event
// watch that feeds the device buffers, input focus, and device enumeration.
#include "DInput/Internal.h"

#include "Win32/ComObject.h"
#include "Win32/SysTime.h"

#include <cstring>

namespace dinput {

namespace {

// Not recursive, and watch() takes it on whatever thread queues an event. An SDL call that queues
// one while this thread holds the lock would therefore deadlock.
std::mutex g_lock;
int g_hub_refs = 0;        // main thread
bool g_haptic = false;     // main thread
bool g_mouse_mode = false; // main thread: relative mode as we last asked for it
Uint32 g_focus = 0;        // under the lock
DWORD g_sequence = 0;      // under the lock
// Plain pointers: CreateDeviceEx adds a device without taking a reference, so being listed does
// not keep it alive.
std::vector<Device *> g_devices;

bool focus_event(const SDL_Event &event) {
    return event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                                             event.window.event == SDL_WINDOWEVENT_FOCUS_LOST);
}

// SDL calls this as each event is queued, on the thread that queues it, whoever drains
// the queue later. SDL stamps the event at that same moment; the records take that
// moment on GetTickCount's clock, the time base of DirectInput's time stamps.
int SDLCALL watch(void *, SDL_Event *event) {
    switch (event->type) {
    case SDL_WINDOWEVENT:
        // Events that no device needs leave before the clock is read or the lock taken. The return
        // value carries no meaning, since SDL ignores what an event watch returns.
        if (!focus_event(*event))
            return 1;
        break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_JOYAXISMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    case SDL_JOYDEVICEREMOVED:
        break;
    default:
        return 1;
    }
    // Read before the lock, so that waiting for another thread does not shift the time stamp.
    DWORD now = timeGetTime();
    std::lock_guard<std::mutex> hold(g_lock);
    if (event->type == SDL_WINDOWEVENT) {
        Uint32 window = event->window.windowID;
        // A loss clears the focus only if it comes from the window on record. If window 2 gains
        // the focus before the loss of window 1 arrives, g_focus stays 2.
        if (event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            g_focus = window;
        else if (g_focus == window)
            g_focus = 0;
        for (Device *device : g_devices)
            device->on_focus(g_focus);
        return 1;
    }
    // One number per SDL event, shared by all devices that see it. Counting under the lock keeps
    // the numbers in the order in which devices receive the events.
    DWORD sequence = ++g_sequence;
    for (Device *device : g_devices)
        device->on_event(*event, now, sequence);
    return 1;
}

// Type is the low byte and subtype the next one; zero in either is a wildcard. A wanted 0x0004
// takes every joystick, 0x0404 only those of subtype 4, and with type 0 the subtype is not looked
// at. Higher flag bits play no part.
bool type_matches(DWORD wanted, DWORD type) {
    if (GET_DIDEVICE_TYPE(wanted) == 0)
        return true;
    if (GET_DIDEVICE_TYPE(wanted) != GET_DIDEVICE_TYPE(type))
        return false;
    return GET_DIDEVICE_SUBTYPE(wanted) == 0 || GET_DIDEVICE_SUBTYPE(wanted) == GET_DIDEVICE_SUBTYPE(type);
}

// SDL's device indexes shift as joysticks come and go, while instance ids do not, so the index is
// looked up afresh when needed. -1 means the joystick is no longer connected.
int joystick_index(SDL_JoystickID id) {
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id)
            return i;
    return -1;
}

// Each object stands for one hub reference, taken by DirectInputCreateEx before construction and
// given back by the destructor. The reference count starts at 1, which belongs to the creator.
class DirectInput final : public IDirectInput7A {
public:
    ~DirectInput() { hub_stop(); }

    HRESULT QueryInterface(REFIID iid, void **object) override {
        return query_self(static_cast<IDirectInput7A *>(this), iid, object, {&IID_IDirectInput7A});
    }
    ULONG AddRef() override { return ++_refs; }
    ULONG Release() override {
        // Kept in a local because _refs no longer exists after the delete.
        ULONG left = --_refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT EnumDevices(DWORD dev_type, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD flags) override {
        if (!callback || GET_DIDEVICE_TYPE(dev_type) > DIDEVTYPE_JOYSTICK)
            return DIERR_INVALIDPARAM;
        // Listed first, called afterwards: a callback may create devices.
        std::vector<DIDEVICEINSTANCEA> found;
        DIDEVICEINSTANCEA instance;
        // The mouse has no motor, so a search for force feedback leaves it out.
        if (!(flags & DIEDFL_FORCEFEEDBACK)) {
            mouse_instance(&instance);
            if (type_matches(dev_type, instance.dwDevType))
                found.push_back(instance);
        }
        int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            joystick_instance(i, &instance);
            if (!type_matches(dev_type, instance.dwDevType))
                continue;
            // Tested last, and only on request, because it opens the joystick and its motor.
            if ((flags & DIEDFL_FORCEFEEDBACK) && !joystick_has_ff(i))
                continue;
            found.push_back(instance);
        }
        // A callback that stops the listing early still leaves the result DI_OK.
        for (const DIDEVICEINSTANCEA &each : found)
            if (callback(&each, ref) == DIENUM_STOP)
                break;
        return DI_OK;
    }

    HRESULT CreateDeviceEx(REFGUID instance, REFIID iid, LPVOID *result, LPUNKNOWN outer) override {
        if (!result)
            return DIERR_INVALIDPARAM;
        *result = nullptr;
        if (outer)
            return DIERR_NOAGGREGATION;
        if (!IsEqualGUID(iid, IID_IDirectInputDevice7A))
            return DIERR_NOINTERFACE;
        Device *device = nullptr;
        SDL_JoystickID id;
        if (IsEqualGUID(instance, GUID_SysMouse)) {
            device = create_mouse(this);
        } else if (joystick_of_guid(instance, &id)) {
            // A joystick unplugged since it was enumerated gives -1 here, and the caller gets
            // DIERR_DEVICENOTREG.
            int index = joystick_index(id);
            if (index >= 0)
                device = Joystick::open(this, index);
        }
        if (!device)
            return DIERR_DEVICENOTREG;
        {
            // The lock covers only the registration: opening a joystick may queue events, which
            // would enter watch(). From here on the device receives events.
            std::lock_guard<std::mutex> hold(g_lock);
            g_devices.push_back(device);
        }
        *result = static_cast<IDirectInputDevice7A *>(device);
        return DI_OK;
    }

private:
    std::atomic<ULONG> _refs{1};
};

} // namespace

std::mutex &state_lock() { return g_lock; }

bool hub_start() {
    // Only the first object starts SDL; later ones just add a reference.
    if (g_hub_refs > 0) {
        ++g_hub_refs;
        return true;
    }
    // Foreground rules are ours (see Acquire); SDL must not drop joystick input while
    // no window of this process has the focus, or background devices would see nothing.
    if (!SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS))
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Brings up SDL's joystick subsystem as well. On failure the count stays 0, so the next object
    // tries again from the start.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    // Optional: without it joysticks still work, but open_haptic finds no SDL motors.
    g_haptic = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
    // The watch reports only changes, so the window that already has the focus must be asked for
    // once.
    SDL_Window *focus = SDL_GetKeyboardFocus();
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_focus = focus ? SDL_GetWindowID(focus) : 0;
    }
    SDL_AddEventWatch(watch, nullptr);
    g_hub_refs = 1;
    return true;
}

void hub_stop() {
    // A surplus call is ignored, so the count cannot fall below zero.
    if (g_hub_refs <= 0 || --g_hub_refs > 0)
        return;
    // Undone first, so that the shutdown below no longer reaches the devices through watch().
    SDL_DelEventWatch(watch, nullptr);
    // Relative mode is reset only if we turned it on, and only while video is still up, since the
    // program may have shut that down already.
    if (g_mouse_mode) {
        g_mouse_mode = false;
        if (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_SetRelativeMouseMode(SDL_FALSE);
    }
    // SDL counts subsystem references; quitting one whose start failed could take away a reference
    // held by the program.
    if (g_haptic)
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    g_haptic = false;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool hub_has_haptic() { return g_haptic; }

Uint32 hub_focused_window() { return g_focus; }

std::vector<Device *> &hub_devices() { return g_devices; }

// Call it after anything that changes what a device's holds_mouse_mode() answers. The wish is
// collected under the lock, but SDL is called after its release, because switching modes may queue
// events.
void hub_sync_mouse_mode() {
    bool want = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (const Device *device : g_devices)
            want = want || device->holds_mouse_mode();
    }
    if (want == g_mouse_mode)
        return;
    g_mouse_mode = want;
    // An exclusive mouse hides the cursor and keeps reporting motion at the screen edge.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE);
}

// Cuts text that does not fit and always terminates it: "mouse" into 4 bytes gives "mou" and the
// null. Null text gives an empty string, and size 0 writes nothing.
void copy_text(CHAR *dest, size_t size, const char *text) {
    if (!size)
        return;
    size_t length = text ? std::strlen(text) : 0;
    if (length >= size)
        length = size - 1;
    if (length)
        std::memcpy(dest, text, length);
    dest[length] = '\0';
}

// Compares the whole id, not just its first field, so a foreign GUID that happens to start with 4
// is not taken for DIPROP_RANGE.
int property_number(REFGUID property) {
    static const GUID *const kProperties[] = {
        &DIPROP_BUFFERSIZE, &DIPROP_AXISMODE, &DIPROP_GRANULARITY, &DIPROP_RANGE,      &DIPROP_DEADZONE,
        &DIPROP_SATURATION, &DIPROP_FFGAIN,   &DIPROP_FFLOAD,      &DIPROP_AUTOCENTER, &DIPROP_CALIBRATIONMODE,
    };
    for (const GUID *known : kProperties)
        if (IsEqualGUID(property, *known))
            return int(known->Data1);
    return 0;
}

} // namespace dinput

using namespace dinput;

HRESULT DirectInputCreateEx(HINSTANCE, DWORD version, REFIID iid, LPVOID *result, LPUNKNOWN outer) {
    if (!result)
        return DIERR_INVALIDPARAM;
    *result = nullptr;
    if (outer)
        return DIERR_NOAGGREGATION;
    // Versions from 0x0300 up to our own pass. A program built for a newer one is told that this
    // DirectInput is too old.
    if (version > DIRECTINPUT_VERSION)
        return DIERR_OLDDIRECTINPUTVERSION;
    if (version < 0x0300)
        return DIERR_BETADIRECTINPUTVERSION;
    if (!IsEqualGUID(iid, IID_IDirectInput7A))
        return DIERR_NOINTERFACE;
    // Comes after every check, so the refusals above have no hub reference to give back.
    if (!hub_start())
        return DIERR_GENERIC;
    *result = static_cast<IDirectInput7A *>(new DirectInput);
    return DI_OK;
}
