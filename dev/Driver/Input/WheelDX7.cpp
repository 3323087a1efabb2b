// The DirectInput wheel: set-up, and buttons, steering and pedal movements turned into
// events in the order the device recorded them.
#include "Driver/Input/WheelDX7.h"

#include "Core/Text/Hash.h"
#include "Core/Debug/Log.h"
#include "Driver/Input/GamepadAxes.h"
#include "Driver/Input/InputDX7.h"

namespace {

// Drives a wheel through one poll per update and passes its movements on as relative changes.
// update saves the old axis positions as raw values before polling, on_state replaces the public
// state, and on_axes and on_button dispatch events stamped with the pool index. An axis has one
// position in _axes, another in the device arrays and a third in the range arrays, so all access
// goes through kSource and kRange. init must succeed before update is of use, and uninit ends
// feedback before it releases the device.
const char *const kCategory = "WheelDX7";
const u32 kClassId = hash_string("WheelDX7");

// For each entry of _axes (X, Rz, Z, Y): its entry of the six-axis arrays and its
// entry of the range arrays, which are kept in another order.
const u32 kSource[Wheel::AxisCount] = {0, 5, 2, 1};
// Steering, for example, is entry 0 of _axes and of the device arrays, but its range is entry 3;
// Pedal0 reads device entry 5 and range entry 0.
const u32 kRange[Wheel::AxisCount] = {WheelDX7::RangeX, WheelDX7::RangeRz, WheelDX7::RangeZ, WheelDX7::RangeY};

} // namespace

Wheel *WheelDX7::create() { return new WheelDX7; }

u32 WheelDX7::class_id_of() { return kClassId; }

WheelDX7::WheelDX7() : _index(0), _last_stick_time(0) {
    gamepad_axes::reset_axes(_axis_min, _axis_max, _prev_raw, AxisCount);
}

WheelDX7::~WheelDX7() {}

// An axis past the last entry falls back to steering's range instead of reading beyond kRange.
i32 WheelDX7::range_min(u32 axis) const { return _axis_min[kRange[axis < AxisCount ? axis : 0]]; }

i32 WheelDX7::range_max(u32 axis) const { return _axis_max[kRange[axis < AxisCount ? axis : 0]]; }

bool WheelDX7::init(int index) {
    // A negative index turns into a huge unsigned number and fails the same test.
    if (u32(index) >= DevicePool::wheel_count()) {
        Log::error(kCategory, "%u wheels exists, but no.%u is queried\n", DevicePool::wheel_count(), u32(index));
        return false;
    }
    if (!ForceFeedbackDeviceDI7::init(DevicePool::wheel(u32(index))))
        return false;

    // Fills the ranges through the same kRange that range_min and range_max read through; the two
    // sides must agree.
    keep_axis_ranges(gamepad_axes::Range, kSource, kRange, AxisCount, _axis_min, _axis_max);

    if (!set_joystick_modes(kCategory, BufferRecords))
        return false;
    _index = u32(index);
    return init_feedback();
}

void WheelDX7::uninit() {
    uninit_feedback();
    ForceFeedbackDeviceDI7::uninit();
}

int WheelDX7::index() { return int(_index); }

void WheelDX7::update() {
    using namespace gamepad_axes;
    // Each axis needs the inverse of the conversion on_state uses for it. A mismatched pair would
    // make the next change start from a wrong position.
    _prev_raw[Steering] = raw_of_centred(_axes[Steering], range_min(Steering), range_max(Steering));
    _prev_raw[Pedal0] = raw_of_falling(_axes[Pedal0], range_min(Pedal0), range_max(Pedal0));
    _prev_raw[Pedal1] = raw_of_falling(_axes[Pedal1], range_min(Pedal1), range_max(Pedal1));
    _prev_raw[Pedal2] = raw_of_falling_centred(_axes[Pedal2], range_min(Pedal2), range_max(Pedal2));
    DeviceDI7::update();
}

void WheelDX7::on_state(const DIJOYSTATE &state) {
    using namespace gamepad_axes;
    gamepad_axes::held_buttons(state.rgbButtons, _buttons, ButtonCount);
    _axes[Steering] = centred(state.lX, range_min(Steering), range_max(Steering));
    _axes[Pedal0] = falling(state.lRz, range_min(Pedal0), range_max(Pedal0));
    _axes[Pedal1] = falling(state.lZ, range_min(Pedal1), range_max(Pedal1));
    _axes[Pedal2] = falling_centred(state.lY, range_min(Pedal2), range_max(Pedal2));
}

void WheelDX7::on_button(int button, u32 value, u32 time) {
    (void)time;
    using Handler = WheelEventHandler;
    auto op = gamepad_axes::is_down(value) ? &Handler::on_button_down : &Handler::on_button_up;
    HandlerList<Handler>::dispatch(op, button, int(_index));
}

void WheelDX7::on_axes(FixedArray<bool> &changed, FixedArray<LONG> &values, u32 time) {
    // One time step for every event of the frame.
    int dt = gamepad_axes::elapsed(time, _last_stick_time);
    bool moved = false;
    if (changed[kSource[Steering]]) {
        float change = gamepad_axes::change(values[kSource[Steering]], _prev_raw[Steering], range_min(Steering),
                                            range_max(Steering)) *
                       2.0f;
        // Steering gets an event of its own, and so does each pedal that changed.
        HandlerList<WheelEventHandler>::dispatch(&WheelEventHandler::on_steer, change, dt, int(_index));
        moved = true;
    }
    for (u32 pedal = 0; pedal < 3; ++pedal) {
        u32 axis = Pedal0 + pedal;
        if (!changed[kSource[axis]])
            continue;
        // Negated because pedal values fall as the raw value rises: a raw increase is reported as
        // a negative change.
        float change = -gamepad_axes::change(values[kSource[axis]], _prev_raw[axis], range_min(axis), range_max(axis));
        HandlerList<WheelEventHandler>::dispatch(&WheelEventHandler::on_pedal, int(pedal), change, dt, int(_index));
        moved = true;
    }
    // Left alone when none of the four axes changed, so the next dt still counts from the last
    // real movement.
    if (moved)
        _last_stick_time = time;
}

bool WheelDX7::init_feedback() { return true; }

bool WheelDX7::uninit_feedback() { return true; }

// Forwards to the DirectInput side; without this override Wheel's default would return null.
ForceFeedbackDevice::Effect *WheelDX7::create_effect(int kind) { return ForceFeedbackDeviceDI7::create_effect(kind); }

bool WheelDX7::set_gain(float gain) { return ForceFeedbackDeviceDI7::set_gain(gain); }
