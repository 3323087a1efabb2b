// The simple gamepad over DirectInput 7: one stick on X/Y and 32 buttons, polled once
// per frame into events for its handlers. No hat, no force feedback.
#pragma once

#include "DInput/dinput.h"
#include "Driver/Input/DeviceDI7.h"
#include "Driver/Input/SimpleGamepad.h"

class SimpleGamepadDX7 : public SimpleGamepad, public DeviceDI7 {
public:
    enum : u32 { BufferRecords = 256 };

    // The creator the input system registers under "SimpleGamepadDX7".
    static SimpleGamepad *create();
    static u32 class_id_of();

    SimpleGamepadDX7();
    // Frees the handler list only: uninit releases the device.
    ~SimpleGamepadDX7() override;

    bool init(int index) override;
    void uninit() override;
    int index() override;
    void update() override;

    void on_state(const DIJOYSTATE &state) override;
    void on_axes(FixedArray<bool> &changed, FixedArray<LONG> &values, u32 time) override;
    void on_button(int button, u32 value, u32 time) override;

    // The pool index every event carries.
    u32 _index;
    // DirectInput time stamp of the last stick event.
    u32 _last_stick_time;
    // Ranges of X and Y as the device reports them.
    i32 _axis_min[AxisCount];
    i32 _axis_max[AxisCount];
    // Raw X and Y as of the previous poll.
    float _prev_raw[AxisCount];
};
