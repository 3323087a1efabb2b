// The program's one DirectInput object, the pools of attached joystick-class
// devices and the readable texts of DirectInput's result codes.
#pragma once

#include "Core/Base/Types.h"
#include "DInput/dinput.h"

// The text of a DirectInput result code. Unknown codes share one buffer, which the
// next unknown code overwrites.
const char *dinput_error_text(HRESULT code);

// The device's description; its product name always ends inside its field, which
// the device's text may fill. On failure the result is DirectInput's.
HRESULT device_info(IDirectInputDevice7A *device, DIDEVICEINSTANCEA *info);

class InputDX7 {
public:
    // Creates the object once; true when it exists afterwards.
    static bool create();
    // Releases it; always true.
    static bool destroy();
    static IDirectInput7A *object();
    // Takes over `object` and its reference in place of the one held (which is
    // released); for tests that bring a DirectInput of their own. Null just releases.
    static void adopt(IDirectInput7A *object);
};

// The attached joystick-class devices, sorted once into gamepads, simple gamepads,
// wheels and flight sticks. A device's position in its pool is its index everywhere.
class DevicePool {
public:
    // true when the enumeration succeeded; its result goes to *result when given.
    static bool enumerate(HRESULT *result = nullptr);
    // Releases every pooled interface; the pools keep their lengths until the next
    // enumeration.
    static void release();

    static u32 gamepad_count();
    static u32 simple_gamepad_count();
    static u32 wheel_count();
    static u32 flight_stick_count();

    // Null when the index is not below the pool's length.
    static IDirectInputDevice7A *gamepad(u32 index);
    static IDirectInputDevice7A *simple_gamepad(u32 index);
    static IDirectInputDevice7A *wheel(u32 index);
};
