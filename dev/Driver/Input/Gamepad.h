// The abstract gamepad: two sticks, buttons and a point-of-view hat, the state users
// read, the operations the input system calls and its force-feedback side.
#pragma once

#include "Core/Containers/HandlerList.h"
#include "Driver/Input/EventHandlers.h"
#include "Driver/Input/ForceFeedbackDevice.h"
#include "Driver/Input/InputDevice.h"

class Gamepad : public InputDevice, public HandlerList<GamepadEventHandler>, public ForceFeedbackDevice {
public:
    enum : u32 { ButtonCount = 32, AxisCount = 4, PovCount = 4 };

    Gamepad() {
        for (bool &held : _buttons)
            held = false;
        for (float &axis : _axes)
            axis = 0.0f;
        for (bool &pressed : _pov)
            pressed = false;
    }

    // index: the device's position in its pool, also its slot in the input system.
    virtual bool init(int index) = 0;
    virtual void uninit() = 0;
    virtual int index() = 0;
    virtual void update() = 0;

    // A gamepad class without a motor needs nothing more: it makes no effects.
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

    // As of the last immediate state: held buttons; X, Y, Z, Rz from -1 at the low end
    // of each range to +1 at the high end; the first hat's up, right, down, left.
    bool _buttons[ButtonCount];
    float _axes[AxisCount];
    bool _pov[PovCount];
};
