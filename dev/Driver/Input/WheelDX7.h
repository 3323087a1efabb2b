// The wheel over DirectInput 7: steering on X, pedals on Rz, Z and Y, 32 buttons and
// force feedback; polled once per frame into events for its handlers.
#pragma once

#include "DInput/dinput.h"
#include "Driver/Input/ForceFeedbackDeviceDI7.h"
#include "Driver/Input/Wheel.h"

class WheelDX7 : public Wheel, public ForceFeedbackDeviceDI7 {
public:
    enum : u32 { BufferRecords = 256 };
    // Entries of _axis_min and _axis_max, which keep their own order.
    enum : u32 { RangeRz = 0, RangeZ = 1, RangeY = 2, RangeX = 3 };

    // The creator the input system registers under "WheelDX7".
    static Wheel *create();
    static u32 class_id_of();

    WheelDX7();
    // Frees the handler list only: uninit releases the device.
    ~WheelDX7() override;

    bool init(int index) override;
    void uninit() override;
    int index() override;
    void update() override;

    void on_state(const DIJOYSTATE &state) override;
    void on_axes(FixedArray<bool> &changed, FixedArray<LONG> &values, u32 time) override;
    void on_button(int button, u32 value, u32 time) override;

    bool init_feedback() override;
    bool uninit_feedback() override;
    ForceFeedbackDevice::Effect *create_effect(int kind) override;
    bool set_gain(float gain) override;

    // The range of entry `axis` of _axes (Steering, Pedal0..2).
    i32 range_min(u32 axis) const;
    i32 range_max(u32 axis) const;

    // The pool index every event carries.
    u32 _index;
    // DirectInput time stamp of the last steering or pedal event.
    u32 _last_stick_time;
    // Ranges as the device reports them, in the order Rz, Z, Y, X.
    i32 _axis_min[AxisCount];
    i32 _axis_max[AxisCount];
    // Raw values as of the previous poll, in the order of _axes: X, Rz, Z, Y.
    float _prev_raw[AxisCount];
};
