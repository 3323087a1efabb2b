// The abstract mouse: its handler list, the state users read and the operations the
// input system calls.
#pragma once

#include "Core/Containers/HandlerList.h"
#include "Driver/Input/EventHandlers.h"
#include "Driver/Input/InputDevice.h"

class Mouse : public InputDevice, public HandlerList<MouseEventHandler> {
public:
    Mouse() : _x(0), _y(0), _z(0) {
        _buttons[0] = _buttons[1] = _buttons[2] = false;
    }

    // The argument is not read by any mouse.
    virtual bool init(int unused) = 0;
    virtual void uninit() = 0;
    virtual void set_sensitivity(float sensitivity) = 0;
    virtual void update() = 0;

    // Held flags of the left, right and middle buttons.
    bool _buttons[3];
    // Meaning depends on the class: relative axes for the DirectInput mouse, the
    // cursor position in client pixels for the window-message mouse.
    i32 _x, _y, _z;
};
