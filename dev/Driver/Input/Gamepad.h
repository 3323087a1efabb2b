// The abstract gamepad: two sticks, buttons and a point-of-view hat; the operations the input system calls.
#pragma once

#include "Driver/Input/EventHandlers.h"
#include "Driver/Input/HandlerList.h"
#include "Driver/Input/InputDevice.h"

class Gamepad : public InputDevice, public HandlerList<GamepadEventHandler> {
public:
    // index: the device's position in its pool, also its slot in the input system.
    virtual bool init(int index) = 0;
    virtual void uninit() = 0;
    virtual int index() = 0;
    virtual void update() = 0;
};
