// The DirectInput simple gamepad: set-up, and buttons and stick movements turned into
// events in the order the device recorded them.
#include "Driver/Input/SimpleGamepadDX7.h"

#include "Core/Text/Hash.h"
#include "Core/Debug/Log.h"
#include "Driver/Input/GamepadAxes.h"
#include "Driver/Input/InputDX7.h"

namespace {

// It reports as the gamepad it is a reduced form of.
const char *const kCategory = "GamepadDX7";
const u32 kClassId = hash_string("SimpleGamepadDX7");

} // namespace

SimpleGamepad *SimpleGamepadDX7::create() { return new SimpleGamepadDX7; }

u32 SimpleGamepadDX7::class_id_of() { return kClassId; }

SimpleGamepadDX7::SimpleGamepadDX7() : _index(0), _last_stick_time(0) {
    // Leaves the axis arrays in a defined state before the first init; the real ranges arrive
    // there.
    gamepad_axes::reset_axes(_axis_min, _axis_max, _prev_raw, AxisCount);
}

SimpleGamepadDX7::~SimpleGamepadDX7() {}

bool SimpleGamepadDX7::init(int index) {
    // The cast folds both bounds into one test: an index of -1 becomes 4294967295 and is refused
    // like any other past the pool.
    if (u32(index) >= DevicePool::simple_gamepad_count()) {
        Log::error(kCategory, "%u simple gamepads exists, but no.%u is queried\n", DevicePool::simple_gamepad_count(),
                   u32(index));
        return false;
    }
    if (!DeviceDI7::init(DevicePool::simple_gamepad(u32(index))))
        return false;

    keep_axis_ranges(gamepad_axes::Range, gamepad_axes::Identity, gamepad_axes::Identity, AxisCount, _axis_min,
                     _axis_max);

    if (!set_joystick_modes(kCategory, BufferRecords))
        return false;
    // Stored only after every step has succeeded, so a failed init leaves the earlier index in
    // place.
    _index = u32(index);
    return true;
}

void SimpleGamepadDX7::uninit() { DeviceDI7::uninit(); }

int SimpleGamepadDX7::index() { return int(_index); }

void SimpleGamepadDX7::update() {
    // on_state overwrites _axes, so the old positions are turned back into raw values before the
    // poll; on_axes measures movement from them.
    for (u32 k = 0; k < AxisCount; ++k)
        _prev_raw[k] = gamepad_axes::raw_of_centred(_axes[k], _axis_min[k], _axis_max[k]);
    DeviceDI7::update();
}

void SimpleGamepadDX7::on_state(const DIJOYSTATE &state) {
    gamepad_axes::held_buttons(state.rgbButtons, _buttons, ButtonCount);
    _axes[0] = gamepad_axes::centred(state.lX, _axis_min[0], _axis_max[0]);
    _axes[1] = gamepad_axes::centred(state.lY, _axis_min[1], _axis_max[1]);
}

void SimpleGamepadDX7::on_button(int button, u32 value, u32 time) {
    (void)time;
    using Handler = SimpleGamepadEventHandler;
    auto op = gamepad_axes::is_down(value) ? &Handler::on_button_down : &Handler::on_button_up;
    HandlerList<Handler>::dispatch(op, button, int(_index));
}

void SimpleGamepadDX7::on_axes(FixedArray<bool> &changed, FixedArray<LONG> &values, u32 time) {
    // Changes on other axes end here without touching _last_stick_time, so the next stick event's
    // dt covers the whole gap.
    if (!changed[0] && !changed[1])
        return;
    // An axis that did not change reports 0, since both share one event.
    float dx = 0.0f, dy = 0.0f;
    // The factor 2 fits the width of the -1 to +1 scale: a sweep over the full range counts as 2,
    // not 1.
    if (changed[0])
        dx = gamepad_axes::change(values[0], _prev_raw[0], _axis_min[0], _axis_max[0]) * 2.0f;
    if (changed[1])
        dy = gamepad_axes::change(values[1], _prev_raw[1], _axis_min[1], _axis_max[1]) * 2.0f;
    // Taken before _last_stick_time is overwritten below, or the step would be zero.
    int dt = gamepad_axes::elapsed(time, _last_stick_time);
    HandlerList<SimpleGamepadEventHandler>::dispatch(&SimpleGamepadEventHandler::on_stick, dx, dy, dt, int(_index));
    _last_stick_time = time;
}
