// Base of every input device: the id of the class it was made as.
#pragma once

#include "Core/Base/Types.h"

class InputDevice {
public:
    InputDevice() : _class_id(0) {}
    virtual ~InputDevice() {}

    // hash_string of the class name the input system looked the device up by.
    u32 class_id() const { return _class_id; }
    void set_class_id(u32 id) { _class_id = id; }

private:
    u32 _class_id;
};
