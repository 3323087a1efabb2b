// The abstract simple gamepad: one stick and buttons; the operations the input system calls.
#pragma once

#include "Driver/Input/EventHandlers.h"
#include "Driver/Input/HandlerList.h"
#include "Driver/Input/InputDevice.h"

class SimpleGamepad : public InputDevice, public HandlerList<SimpleGamepadEventHandler> {
public:
    // index: the device's position in its pool, also its slot in the input system.
    virtual bool init(int index) = 0;
    virtual void uninit() = 0;
    virtual int index() = 0;
    virtual void update() = 0;
};
