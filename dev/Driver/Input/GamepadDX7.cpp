// The DirectInput gamepad: set-up, and buttons, hat directions and stick movements
// turned into events in the order the device recorded them.
#include "Driver/Input/GamepadDX7.h"

#include "Core/Text/Hash.h"
#include "Core/Debug/Log.h"
#include "Driver/Input/GamepadAxes.h"
#include "Driver/Input/InputDX7.h"

namespace {

// Polls one pooled DirectInput device and turns its input into button, hat and stick events that
// carry the device's pool index. update keeps the old stick and hat state and then hands over to
// DeviceDI7; on_state replaces the current state, while on_button, on_pov and on_axes send events.
// Hat and stick events are differences from the kept state, so init has to store the axis ranges
// before the first poll.
const char *const kCategory = "GamepadDX7";
const u32 kClassId = hash_string("GamepadDX7");

// Entries of the six-axis arrays that the four kept axes come from: X, Y, Z, Rz.
const u32 kSource[Gamepad::AxisCount] = {0, 1, 2, 5};

} // namespace

Gamepad *GamepadDX7::create() { return new GamepadDX7; }

u32 GamepadDX7::class_id_of() { return kClassId; }

GamepadDX7::GamepadDX7() : _index(0), _last_stick_time(0) {
    gamepad_axes::reset_axes(_axis_min, _axis_max, _prev_raw, AxisCount);
    for (bool &pressed : _prev_pov)
        pressed = false;
}

GamepadDX7::~GamepadDX7() {}

bool GamepadDX7::init(int index) {
    // A negative index becomes a huge unsigned number and fails the same test: -1 turns into
    // 4294967295.
    if (u32(index) >= DevicePool::gamepad_count()) {
        Log::error(kCategory, "%u gamepads exists, but no.%u is queried\n", DevicePool::gamepad_count(), u32(index));
        return false;
    }
    if (!ForceFeedbackDeviceDI7::init(DevicePool::gamepad(u32(index))))
        return false;

    // Needs the device bound above. kSource picks entries 0, 1, 2 and 5 of the six axes, and
    // Identity stores them as 0 to 3.
    keep_axis_ranges(gamepad_axes::Range, kSource, gamepad_axes::Identity, AxisCount, _axis_min, _axis_max);

    if (!set_joystick_modes(kCategory, BufferRecords))
        return false;
    _index = u32(index);
    return init_feedback();
}

void GamepadDX7::uninit() {
    uninit_feedback();
    ForceFeedbackDeviceDI7::uninit();
}

int GamepadDX7::index() { return int(_index); }

void GamepadDX7::update() {
    // Has to run before DeviceDI7::update, because on_state overwrites _axes and _pov. With a
    // range of -10000..10000, an axis at 0.5 goes back to raw 5000.
    for (u32 k = 0; k < AxisCount; ++k)
        _prev_raw[k] = gamepad_axes::raw_of_centred(_axes[k], _axis_min[k], _axis_max[k]);
    for (u32 d = 0; d < PovCount; ++d)
        _prev_pov[d] = _pov[d];
    DeviceDI7::update();
}

void GamepadDX7::on_state(const DIJOYSTATE &state) {
    gamepad_axes::held_buttons(state.rgbButtons, _buttons, ButtonCount);
    gamepad_axes::pov_flags(state.rgdwPOV[0], _pov);
    const LONG raw[AxisCount] = {state.lX, state.lY, state.lZ, state.lRz};
    for (u32 k = 0; k < AxisCount; ++k)
        _axes[k] = gamepad_axes::centred(raw[k], _axis_min[k], _axis_max[k]);
}

void GamepadDX7::on_button(int button, u32 value, u32 time) {
    (void)time;
    using Handler = GamepadEventHandler;
    auto op = gamepad_axes::is_down(value) ? &Handler::on_button_down : &Handler::on_button_up;
    HandlerList<Handler>::dispatch(op, button, int(_index));
}

void GamepadDX7::on_pov(int hat, u32 value, u32 time) {
    (void)time;
    // _pov and _prev_pov describe the first hat, so records of other hats are dropped.
    if (hat != 0)
        return;
    bool flags[PovCount];
    gamepad_axes::pov_flags(value, flags);
    for (u32 d = 0; d < PovCount; ++d) {
        // A hat turning from 0 to 4500 goes from up to up and right; up is unchanged, so just
        // right sends a down event.
        if (flags[d] == _prev_pov[d])
            continue;
        if (flags[d])
            HandlerList<GamepadEventHandler>::dispatch(&GamepadEventHandler::on_pov_down, int(d), int(_index));
        else
            HandlerList<GamepadEventHandler>::dispatch(&GamepadEventHandler::on_pov_up, int(d), int(_index));
        // Each record is compared with what the records before it left.
        _prev_pov[d] = flags[d];
    }
}

void GamepadDX7::on_axes(FixedArray<bool> &changed, FixedArray<LONG> &values, u32 time) {
    // Stick 0 is X/Y (entries 0 and 1 here), stick 1 is Z/Rz (entries 2 and 3).
    bool moved[2] = {changed[kSource[0]] || changed[kSource[1]], changed[kSource[2]] || changed[kSource[3]]};
    for (u32 stick = 0; stick < 2; ++stick) {
        if (!moved[stick])
            continue;
        u32 kx = stick * 2, ky = kx + 1;
        float dx = 0.0f, dy = 0.0f;
        // Doubling the fraction of the range gives the -1..+1 scale of _axes: raw 0 to 5000 in
        // -10000..10000 is 0.25, sent as 0.5. An axis that did not change sends 0.
        if (changed[kSource[kx]])
            dx = gamepad_axes::change(values[kSource[kx]], _prev_raw[kx], _axis_min[kx], _axis_max[kx]) * 2.0f;
        if (changed[kSource[ky]])
            dy = gamepad_axes::change(values[kSource[ky]], _prev_raw[ky], _axis_min[ky], _axis_max[ky]) * 2.0f;
        int dt = gamepad_axes::elapsed(time, _last_stick_time);
        HandlerList<GamepadEventHandler>::dispatch(&GamepadEventHandler::on_stick, int(stick), dx, dy, dt,
                                                   int(_index));
        _last_stick_time = time;
    }
}

bool GamepadDX7::init_feedback() { return true; }

bool GamepadDX7::uninit_feedback() { return true; }

// Gamepad's own version answers null; this override routes calls made through either base to the
// DirectInput one.
ForceFeedbackDevice::Effect *GamepadDX7::create_effect(int kind) { return ForceFeedbackDeviceDI7::create_effect(kind); }

bool GamepadDX7::set_gain(float gain) { return ForceFeedbackDeviceDI7::set_gain(gain); }
