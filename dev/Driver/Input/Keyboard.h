// The abstract keyboard: its handler list and the operations the input system calls.
#pragma once

#include "Core/Containers/HandlerList.h"
#include "Driver/Input/EventHandlers.h"
#include "Driver/Input/InputDevice.h"

class Keyboard : public InputDevice, public HandlerList<KeyboardEventHandler> {
public:
    // The argument is not read by any keyboard.
    virtual bool init(int unused) = 0;
    virtual bool uninit() = 0;
    // Whether the key (a Windows virtual-key code) is down at this moment.
    virtual bool is_key_down(int vk) = 0;
};
