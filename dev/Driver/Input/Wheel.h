// The abstract wheel: steering, up to three pedals and buttons, the state users read,
// the operations the input system calls and its force-feedback side.
#pragma once

#include "Core/Containers/HandlerList.h"
#include "Driver/Input/EventHandlers.h"
#include "Driver/Input/ForceFeedbackDevice.h"
#include "Driver/Input/InputDevice.h"

class Wheel : public InputDevice, public HandlerList<WheelEventHandler>, public ForceFeedbackDevice {
public:
    enum : u32 { ButtonCount = 32, AxisCount = 4 };
    // Entries of _axes.
    enum : u32 { Steering = 0, Pedal0 = 1, Pedal1 = 2, Pedal2 = 3 };

    Wheel() {
        for (bool &held : _buttons)
            held = false;
        for (float &axis : _axes)
            axis = 0.0f;
    }

    // index: the device's position in its pool, also its slot in the input system.
    virtual bool init(int index) = 0;
    virtual void uninit() = 0;
    virtual int index() = 0;
    virtual void update() = 0;

    // A wheel class without a motor needs nothing more: it makes no effects.
    bool init_feedback() override { return true; }
    bool uninit_feedback() override { return true; }
    Effect *create_effect(int kind) override {
        (void)kind;
        return nullptr;
    }
    bool set_gain(float gain) override {
        (void)gain;
        return false;
    }

    // As of the last immediate state: held buttons; steering (X) from -1 at the low
    // end to +1 at the high end; pedals 0 (Rz) and 1 (Z) from 1 at the low end to 0 at
    // the high end; pedal 2 (Y) from +1 at the low end to -1 at the high end.
    bool _buttons[ButtonCount];
    float _axes[AxisCount];
};
