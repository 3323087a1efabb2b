// The system mouse: relative motion, buttons and wheel from SDL's mouse events, as
// buffered records and as the DIMOUSESTATE immediate state.
#include "DInput/Internal.h"

#include <cmath>
#include <cstring>

namespace dinput {

namespace {

// Windows' unit for one wheel click, so two clicks make 240.
const LONG kWheelNotch = 120;

// SDL button number to DirectInput button 0..3 (left, right, middle, first extra).
int button_index(Uint8 button) {
    // Buttons past the fourth have no place in DIMOUSESTATE. They give -1, and on_event drops
    // them.
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    default:
        return -1;
    }
}

// Wheel travel in DirectInput units, positive away from the user whatever the
// desktop's scrolling direction.
LONG wheel_units(const SDL_MouseWheelEvent &wheel) {
    // Fine-grained wheels report fractions in preciseY: 0.25 becomes 30 units, where the
    // whole-number y may still be 0. When preciseY is zero, y is used.
    LONG units = wheel.preciseY != 0.0f ? LONG(std::lround(double(wheel.preciseY) * kWheelNotch))
                                        : LONG(wheel.y) * kWheelNotch;
    return wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -units : units;
}

// Turns SDL mouse events into records and running sums. _total follows travel from the object's
// creation, _moved holds travel since the last state read, and _absolute chooses which of the two
// the application sees.
class Mouse final : public Device {
public:
    explicit Mouse(IDirectInput7A *owner) : Device(owner) {
        _mouse = true;
        // Offsets must match DIMOUSESTATE, and the axis order must match the indices that on_event
        // passes to move(), which computes the offset as axis * 4.
        _objects.push_back({&GUID_XAxis, DIMOFS_X, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(0), 0, "X-axis", 1, 0x30, 0});
        _objects.push_back({&GUID_YAxis, DIMOFS_Y, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(1), 0, "Y-axis", 1, 0x31, 1});
        _objects.push_back({&GUID_ZAxis, DIMOFS_Z, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(2), 0, "Wheel", 1, 0x38, 2});
        for (int i = 0; i < 4; ++i)
            _objects.push_back({&GUID_Button, DWORD(DIMOFS_BUTTON0 + i), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(i), 0,
                                "Button " + std::to_string(i), 9, WORD(i + 1), i});
    }

    // Does not look at which mouse an event came from, so several mice act as one. A diagonal
    // motion gives two records, X then Y, with the same time and sequence number.
    void on_event(const SDL_Event &event, DWORD time, DWORD sequence) override {
        switch (event.type) {
        case SDL_MOUSEMOTION:
            move(0, event.motion.xrel, time, sequence);
            move(1, event.motion.yrel, time, sequence);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int index = button_index(event.button.button);
            if (index < 0)
                break;
            BYTE value = event.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0x00;
            _held[index] = value;
            push_record(DWORD(DIMOFS_BUTTON0 + index), value, time, sequence);
            break;
        }
        case SDL_MOUSEWHEEL:
            move(2, wheel_units(event.wheel), time, sequence);
            break;
        default:
            break;
        }
    }

protected:
    void describe(DIDEVICEINSTANCEA *info) const override { mouse_instance(info); }

    void fill_caps(DIDEVCAPS *caps) const override {
        caps->dwSize = sizeof(DIDEVCAPS);
        caps->dwFlags = DIDC_ATTACHED;
        caps->dwDevType = DIDEVTYPE_MOUSE | (DIDEVTYPEMOUSE_TRADITIONAL << 8);
        caps->dwAxes = 3;
        caps->dwButtons = 4;
    }

    // Needs the standard mouse layout and exactly one axis flag. The flag sets the same _absolute
    // as the axis-mode property, so whichever comes last decides.
    HRESULT accept_format(LPCDIDATAFORMAT format) override {
        DWORD axes = format->dwFlags & (DIDF_ABSAXIS | DIDF_RELAXIS);
        if (!same_objects(*format, c_dfDIMouse) || (axes != DIDF_ABSAXIS && axes != DIDF_RELAXIS))
            return DIERR_UNSUPPORTED;
        _absolute = axes == DIDF_ABSAXIS;
        return DI_OK;
    }

    DWORD state_size() const override { return sizeof(DIMOUSESTATE); }

    // In relative mode, reading uses up the motion: travel of 5 and then -2 reads as 3, and the
    // next read gives 0. Absolute mode gives the running total, which reading does not change,
    // though _moved is cleared in both modes.
    void write_state(void *data) override {
        DIMOUSESTATE state = {};
        const DWORD *source = _absolute ? _total : _moved;
        state.lX = LONG(source[0]);
        state.lY = LONG(source[1]);
        state.lZ = LONG(source[2]);
        std::memcpy(state.rgbButtons, _held, sizeof(state.rgbButtons));
        std::memset(_moved, 0, sizeof(_moved));
        std::memcpy(data, &state, sizeof(state));
    }

    // There is one system mouse, so any two mouse objects stand for the same device.
    bool same_device(const Device *other) const override { return other->is_mouse(); }

    // Windows refuses an exclusive mouse in the background, and so do we.
    HRESULT check_cooperation(DWORD flags) const override {
        return (flags & DISCL_EXCLUSIVE) && (flags & DISCL_BACKGROUND) ? DIERR_UNSUPPORTED : DI_OK;
    }

    HRESULT set_property(int number, LPCDIPROPHEADER header, const Object *object) override {
        DWORD value = reinterpret_cast<const DIPROPDWORD *>(header)->dwData;
        if (number == 2) { // axis mode
            // The mode belongs to the whole device, so an object is an error. The value is checked
            // before the acquired state, so a bad value gives the same error either way.
            if (object || value > DIPROPAXISMODE_REL)
                return DIERR_INVALIDPARAM;
            if (acquired())
                return DIERR_ACQUIRED;
            _absolute = value == DIPROPAXISMODE_ABS;
            return DI_OK;
        }
        if (number == 10) { // calibration mode: a mouse reports the same either way
            if (object || value > DIPROPCALIBRATIONMODE_RAW)
                return DIERR_INVALIDPARAM;
            _raw = value == DIPROPCALIBRATIONMODE_RAW;
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }

    // An unsupported property returns before value is written, leaving the caller's data as it
    // was.
    HRESULT get_property(int number, LPDIPROPHEADER header, const Object *object) override {
        DWORD &value = reinterpret_cast<DIPROPDWORD *>(header)->dwData;
        if ((number == 2 || number == 10) && object)
            return DIERR_INVALIDPARAM;
        if (number == 2)
            value = _absolute ? DIPROPAXISMODE_ABS : DIPROPAXISMODE_REL;
        else if (number == 10)
            value = _raw ? DIPROPCALIBRATIONMODE_RAW : DIPROPCALIBRATIONMODE_COOKED;
        else
            return DIERR_UNSUPPORTED;
        return DI_OK;
    }

    // Motion from before acquisition must not show up in the first relative read. _total is kept,
    // so absolute positions carry on.
    void begin_acquisition() override { std::memset(_moved, 0, sizeof(_moved)); }

private:
    // Adds one axis step to the sums and records it. The total grows even while not acquired, but
    // _moved and the records do not. Zero steps, such as the Y part of a purely sideways motion,
    // leave no trace.
    void move(int axis, LONG delta, DWORD time, DWORD sequence) {
        if (delta == 0)
            return;
        // Unsigned sums wrap instead of overflowing.
        _total[axis] += DWORD(delta);
        if (!acquired())
            return;
        _moved[axis] += DWORD(delta);
        // The record carries the new total in absolute mode and the step in relative mode. A step
        // of -3 is stored as 0xFFFFFFFD and reads as -3 again when cast to LONG.
        push_record(DWORD(axis) * 4, _absolute ? _total[axis] : DWORD(delta), time, sequence);
    }

    bool _absolute = false;
    bool _raw = false;
    // X, Y and wheel, unsigned so that long travel wraps around; write_state casts back to LONG.
    DWORD _total[3] = {};
    DWORD _moved[3] = {};
    // 0x80 while a button is down, in the order of rgbButtons, so write_state can copy it whole.
    BYTE _held[4] = {};
};

} // namespace

// Product and instance share one GUID, since there is a single system mouse. Mouse::describe uses
// this too, so a listed mouse and an open one give the same record.
void mouse_instance(DIDEVICEINSTANCEA *out) {
    std::memset(out, 0, sizeof(*out));
    out->dwSize = sizeof(*out);
    out->guidInstance = GUID_SysMouse;
    out->guidProduct = GUID_SysMouse;
    out->dwDevType = DIDEVTYPE_MOUSE | (DIDEVTYPEMOUSE_TRADITIONAL << 8);
    copy_text(out->tszInstanceName, sizeof(out->tszInstanceName), "Mouse");
    copy_text(out->tszProductName, sizeof(out->tszProductName), "Mouse");
    out->wUsagePage = 1;
    out->wUsage = 2;
}

// Mouse is hidden in the unnamed namespace, so other files can make one only through here.
Device *create_mouse(IDirectInput7A *owner) { return new Mouse(owner); }

} // namespace dinput
