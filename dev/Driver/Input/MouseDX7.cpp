// The DirectInput mouse: buttons in the order they happened, then one summed move and
// one wheel step per frame.
#include "Driver/Input/MouseDX7.h"

#include "Core/Runtime/Core.h"
#include "Core/Text/Hash.h"
#include "Core/Debug/Log.h"
#include "Driver/Input/InputDX7.h"
#include "Win32/Files.h"
#include "Win32/Messages.h"

#include <cstring>

namespace {

// Feeds mouse handlers from one shared DirectInput device. init must create and configure the
// device before update can deliver anything. Each update first reads the immediate state, then
// drains the buffered records: buttons are dispatched in record order, while axis records are
// summed into at most one move and one wheel call. When records were lost, the immediate state
// corrects what the handlers were last told about the buttons. Device, event, time stamp and held
// movement are shared by the objects of the class, while sensitivity and button bookkeeping belong
// to the object.
const char *const kCategory = "MouseDX7";
const u32 kClassId = hash_string("MouseDX7");

// There is one system mouse, so these belong to the class, not to an object.
IDirectInputDevice7A *g_device = nullptr;
HANDLE g_event = nullptr;
u32 g_move_time = 0;          // stamp of the last axis record taken, or the tick at init
float g_held_x = 0.0f;        // scaled movement of frames whose time step was 0
float g_held_y = 0.0f;

HRESULT set_mouse_property(REFGUID property, DWORD value) {
    DIPROPDWORD prop;
    prop.diph.dwSize = sizeof(DIPROPDWORD);
    prop.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    // With DIPH_DEVICE the property applies to the whole device, and dwObj must then be 0.
    prop.diph.dwObj = 0;
    prop.diph.dwHow = DIPH_DEVICE;
    prop.dwData = value;
    HRESULT hr = g_device->SetProperty(property, &prop.diph);
    if (FAILED(hr))
        Log::error("Mouse", "FAILED to set mouse property:\n%s\n", dinput_error_text(hr));
    return hr;
}

const char *kind_word(DWORD dev_type) {
    switch (GET_DIDEVICE_SUBTYPE(dev_type)) {
    case DIDEVTYPEMOUSE_TRADITIONAL:
        return "traditional";
    case DIDEVTYPEMOUSE_FINGERSTICK:
        return "finger-stick";
    case DIDEVTYPEMOUSE_TOUCHPAD:
        return "touchpad";
    case DIDEVTYPEMOUSE_TRACKBALL:
        return "trackball";
    default:
        return "not specified";
    }
}

// The device goes before the event, because DirectInput signals that handle as long as the device
// uses it. Both globals end null, so a second call does nothing.
void release_device() {
    if (g_device) {
        g_device->Unacquire();
        g_device->Release();
        g_device = nullptr;
    }
    if (g_event) {
        CloseHandle(g_event);
        g_event = nullptr;
    }
}

} // namespace

Mouse *MouseDX7::create() { return new MouseDX7; }

u32 MouseDX7::class_id_of() { return kClassId; }

IDirectInputDevice7A *MouseDX7::device() { return g_device; }

MouseDX7::MouseDX7() : _sensitivity(1.0f), _max_sensitivity(10.0f), _state_fresh(false), _resync(false) {
    _reported[0] = _reported[1] = _reported[2] = false;
}

// The shared device is not released here; uninit has to be called before the object is deleted, as
// InputSystem does.
MouseDX7::~MouseDX7() {}

bool MouseDX7::init(int) {
    // A second init starts over instead of leaking the first device.
    release_device();

    IDirectInput7A *dinput = InputDX7::object();
    HRESULT hr = dinput ? dinput->CreateDeviceEx(GUID_SysMouse, IID_IDirectInputDevice7A,
                                                 reinterpret_cast<void **>(&g_device), nullptr)
                        : DIERR_NOTINITIALIZED;
    // Covers a reported success without an interface too; the log then shows E_FAIL instead of a
    // success code.
    if (FAILED(hr) || !g_device) {
        g_device = nullptr;
        Log::error(kCategory, "FAILED to create mouse device:\n%s\n", dinput_error_text(FAILED(hr) ? hr : E_FAIL));
        return false;
    }
    // Foreground means the device can be held only while the window is in front, so acquisition is
    // lost with the focus and update_state asks for it again.
    hr = g_device->SetCooperativeLevel(Core::Instance()->hwnd(), DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    if (FAILED(hr)) {
        Log::error(kCategory, "FAILED to init mouse:\n%s\n", dinput_error_text(hr));
        return false;
    }
    hr = g_device->SetDataFormat(&c_dfDIMouse);
    if (FAILED(hr)) {
        Log::error(kCategory, "FAILED to set mouse data-format:\n%s\n", dinput_error_text(hr));
        return false;
    }
    g_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!g_event) {
        Log::error(kCategory, "failed to create event for buffered mouse input\n");
        return false;
    }
    hr = g_device->SetEventNotification(g_event);
    if (FAILED(hr)) {
        Log::error(kCategory, "FAILED to set event:\n%s\n", dinput_error_text(hr));
        return false;
    }
    // DirectInput keeps no buffered records until a buffer size is set, and it refuses this and
    // the axis mode on an acquired device. That is why init never acquires; the first update does.
    hr = set_mouse_property(DIPROP_BUFFERSIZE, BufferRecords);
    if (FAILED(hr)) {
        Log::error(kCategory, "FAILED to set mouse data buffer size:\n%s\n", dinput_error_text(hr));
        return false;
    }
    DIDEVICEINSTANCEA info;
    hr = device_info(g_device, &info);
    if (FAILED(hr)) {
        Log::error(kCategory, "FAILED to get mouse info:\n%s\n", dinput_error_text(hr));
        return false;
    }
    Log::info(kCategory, "mouse initialized, using %s mouse \"%s\"\n", kind_word(info.dwDevType), info.tszProductName);
    hr = set_mouse_property(DIPROP_AXISMODE, DIPROPAXISMODE_REL);
    if (FAILED(hr)) {
        Log::error(kCategory, "FAILED to switch axis-mode:\n%s\n", dinput_error_text(hr));
        return false;
    }
    hr = set_mouse_property(DIPROP_CALIBRATIONMODE, DIPROPCALIBRATIONMODE_COOKED);
    if (FAILED(hr)) {
        Log::error(kCategory, "FAILED to switch calibration-mode:\n%s\n", dinput_error_text(hr));
        return false;
    }
    Log::info(kCategory, "switched to relative mode, calibrated data\n");
    _sensitivity = 1.0f;
    // DirectInput stamps its records on the same millisecond clock, so the first move's time step
    // counts from here.
    g_move_time = GetTickCount();
    return true;
}

void MouseDX7::uninit() {
    release_device();
    Log::info(kCategory, "uninitialized\n");
}

// Results lie between 0 and the maximum: -2 becomes 0.1, 12 becomes 10, and 0 is accepted and
// scales movement to nothing. NaN fails both comparisons and reaches the last test, which keeps
// the old value.
void MouseDX7::set_sensitivity(float sensitivity) {
    if (sensitivity < 0.0f) {
        Log::warning(kCategory, "attempt to set negative sensitivity, forcing to 0.1\n");
        sensitivity = 0.1f;
    }
    if (sensitivity > _max_sensitivity) {
        Log::warning(kCategory, "attempt to set too big sensitivity (%f), forcing to %f\n", double(sensitivity),
                     double(_max_sensitivity));
        sensitivity = _max_sensitivity;
    }
    if (sensitivity != sensitivity) { // NaN would turn every movement into NaN
        Log::warning(kCategory, "attempt to set invalid sensitivity, keeping %f\n", double(_sensitivity));
        return;
    }
    _sensitivity = sensitivity;
}

void MouseDX7::update() {
    update_state();
    read_buffered_data();
}

// Acquiring a device that is already acquired returns a success code, so calling this every frame
// is fine.
bool MouseDX7::acquire() { return g_device && SUCCEEDED(g_device->Acquire()); }

// On a failed read the button and axis fields keep their previous values, and _state_fresh stays
// false so that they are not used to correct the buttons.
void MouseDX7::update_state() {
    _state_fresh = false;
    if (!g_device) {
        Log::warning(kCategory, "no device, ignoring update_state\n");
        return;
    }
    acquire();
    DIMOUSESTATE state;
    memset(&state, 0, sizeof(state));
    HRESULT hr = g_device->GetDeviceState(sizeof(state), &state);
    if (FAILED(hr)) {
        if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
            _resync = true; // the device dropped its records with the focus
            acquire();
        } else {
            Log::error(kCategory, "FAILED to get device state:\n%s\n", dinput_error_text(hr));
        }
        return;
    }
    for (int i = 0; i < 3; ++i)
        _buttons[i] = (state.rgbButtons[i] & 0x80) != 0;
    // In relative mode these are raw movements since the previous read, without the sensitivity.
    _x = state.lX;
    _y = state.lY;
    _z = state.lZ;
    _state_fresh = true;
}

void MouseDX7::read_buffered_data() {
    if (!g_device) {
        Log::warning(kCategory, "no device, aborting buffered data reading\n");
        return;
    }
    DIDEVICEOBJECTDATA records[BufferRecords];
    DWORD count = BufferRecords;
    // count goes in as the capacity and comes back as the number of records; flags of 0 remove
    // them from the buffer. An overflow is a success code, so FAILED would not reveal it.
    HRESULT hr = g_device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0);
    bool overflow = hr == DI_BUFFEROVERFLOW;
    if (hr != DI_OK && !overflow) {
        // Whatever happened meanwhile is gone; the buttons are set right once the
        // device reads again.
        _resync = true;
        // Tries again only while the answer is "input lost", at most 4 times, so a window in the
        // background cannot stall the frame.
        for (u32 tries = 0; tries < ReacquireTries && g_device->Acquire() == DIERR_INPUTLOST; ++tries) {
        }
        return;
    }
    // An overflow lost records, but those that came back are delivered all the same:
    // dropping them could drop a release and leave a button held for good.
    if (overflow) {
        Log::warning(kCategory, "mouse buffer overflowed, some input was lost\n");
        _resync = true;
    }
    if (count > BufferRecords)
        count = BufferRecords;

    i32 sum_x = 0, sum_y = 0, sum_wheel = 0;
    // Starts at the old stamp, so a frame without axis records has a time step of 0 and leaves the
    // stamp unchanged.
    u32 frame_time = g_move_time;
    for (DWORD i = 0; i < count; ++i) {
        const DIDEVICEOBJECTDATA &record = records[i];
        switch (record.dwOfs) {
        case DIMOFS_X:
            // dwData carries a signed movement in an unsigned field: 5 followed by 0xFFFFFFFD,
            // which is -3, sums to 2.
            sum_x = i32(u32(sum_x) + record.dwData); // wraps instead of overflowing
            frame_time = record.dwTimeStamp;
            break;
        case DIMOFS_Y:
            sum_y = i32(u32(sum_y) + record.dwData);
            frame_time = record.dwTimeStamp;
            break;
        case DIMOFS_Z:
            sum_wheel = i32(u32(sum_wheel) + record.dwData);
            frame_time = record.dwTimeStamp;
            break;
        case DIMOFS_BUTTON0:
        case DIMOFS_BUTTON1:
        case DIMOFS_BUTTON2: {
            // The button offsets are consecutive bytes, so the difference is the index 0, 1 or 2.
            int button = int(record.dwOfs - DIMOFS_BUTTON0);
            bool down = (record.dwData & 0x80) != 0;
            _reported[button] = down;
            if (down)
                dispatch(&MouseEventHandler::on_button_down, button);
            else
                dispatch(&MouseEventHandler::on_button_up, button);
            break;
        }
        default:
            break;
        }
    }
    // Presses and releases lost with records that never came back: the immediate
    // state of this update says where the buttons are.
    if (_resync && _state_fresh) {
        _resync = false;
        for (int button = 0; button < 3; ++button) {
            if (_reported[button] == _buttons[button])
                continue;
            _reported[button] = _buttons[button];
            if (_buttons[button])
                dispatch(&MouseEventHandler::on_button_down, button);
            else
                dispatch(&MouseEventHandler::on_button_up, button);
        }
    }

    int dt = int(frame_time - g_move_time);
    if (sum_x != 0 || sum_y != 0) {
        float fx = float(sum_x) * _sensitivity;
        float fy = float(sum_y) * _sensitivity;
        // Handlers never get a move with a time step of 0; it is held until time has passed. At
        // sensitivity 1, 3 units stamped 1000 after a stamp of 1000 are held, and 2 more at 1016
        // give one move of 5 over 16 ms. Held amounts are already scaled, so a later sensitivity
        // change does not touch them.
        if (dt == 0) {
            g_held_x += fx;
            g_held_y += fy;
        } else {
            fx += g_held_x;
            fy += g_held_y;
            g_held_x = g_held_y = 0.0f;
            dispatch(&MouseEventHandler::on_move, fx, fy, dt);
        }
    }
    // A wheel step is delivered even in a frame whose time step is 0.
    if (sum_wheel != 0)
        dispatch(&MouseEventHandler::on_wheel, sum_wheel > 0 ? 1.0f : -1.0f, dt);
    g_move_time = frame_time;
    _state_fresh = false; // the state read belongs to this frame only
}
