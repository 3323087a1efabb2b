// The gamepad over DirectInput 7: sticks on X/Y and Z/Rz, 32 buttons, the first hat
// and force feedback; polled once per frame into events for its handlers.
#pragma once

#include "DInput/dinput.h"
#include "Driver/Input/ForceFeedbackDeviceDI7.h"
#include "Driver/Input/Gamepad.h"

class GamepadDX7 : public Gamepad, public ForceFeedbackDeviceDI7 {
public:
    enum : u32 { BufferRecords = 256 };

    // The creator the input system registers under "GamepadDX7".
    static Gamepad *create();
    static u32 class_id_of();

    GamepadDX7();
    // Frees the handler list only: uninit releases the device.
    ~GamepadDX7() override;

    bool init(int index) override;
    void uninit() override;
    int index() override;
    void update() override;

    void on_state(const DIJOYSTATE &state) override;
    void on_axes(FixedArray<bool> &changed, FixedArray<LONG> &values, u32 time) override;
    void on_pov(int hat, u32 value, u32 time) override;
    void on_button(int button, u32 value, u32 time) override;

    bool init_feedback() override;
    bool uninit_feedback() override;
    ForceFeedbackDevice::Effect *create_effect(int kind) override;
    bool set_gain(float gain) override;

    // The pool index every event carries.
    u32 _index;
    // DirectInput time stamp of the last stick event.
    u32 _last_stick_time;
    // Ranges of X, Y, Z, Rz as the device reports them.
    i32 _axis_min[AxisCount];
    i32 _axis_max[AxisCount];
    // Raw X, Y, Z, Rz as of the previous poll.
    float _prev_raw[AxisCount];
    // Hat directions as of the previous poll, then as of the last hat record.
    bool _prev_pov[PovCount];
};
