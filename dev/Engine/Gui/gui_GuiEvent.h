// The record of one GUI event: built on the stack by the widget that raises it and
// passed up by reference through its parents to the stage.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Text/AString.h"

class GuiEvent {
public:
    enum : u32 { DeviceKeyboard = 0, DeviceMouse = 1 };

    // `sender` is copied: the event stays valid whatever happens to the sender's id.
    GuiEvent(const char *sender, u32 device, u32 code, u32 extra = 0)
        : sender_id(sender), device(device), code(code), extra(extra) {}
    virtual ~GuiEvent() {}

    AString sender_id;
    u32 device; // DeviceKeyboard or DeviceMouse
    u32 code;   // the virtual key, or the button (0 left, 1 right, 2 middle)
    u32 extra;  // 0 for plain key and button events; widgets give it their own meanings
};
