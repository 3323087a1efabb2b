// The abstract simple gamepad: one stick and buttons, the state users read and the
// operations the input system calls. It has no hat and no force feedback.
#pragma once

#include "Core/Containers/HandlerList.h"
#include "Driver/Input/EventHandlers.h"
#include "Driver/Input/InputDevice.h"

class SimpleGamepad : public InputDevice, public HandlerList<SimpleGamepadEventHandler> {
public:
    enum : u32 { ButtonCount = 32, AxisCount = 2 };

    SimpleGamepad() {
        for (bool &held : _buttons)
            held = false;
        _axes[0] = _axes[1] = 0.0f;
    }

    // index: the device's position in its pool, also its slot in the input system.
    virtual bool init(int index) = 0;
    virtual void uninit() = 0;
    virtual int index() = 0;
    virtual void update() = 0;

    // As of the last immediate state: held buttons; X and Y from -1 at the low end of
    // each range to +1 at the high end.
    bool _buttons[ButtonCount];
    float _axes[AxisCount];
};
