// The engine component that owns every input device: the keyboard, the mouse and the
// joystick-class devices, made by class name through process-wide registries.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Runtime/Component.h"
#include "Core/Containers/HashTab.h"
#include "Core/Base/Types.h"

class DataNode;
class Keyboard;
class Mouse;
class Gamepad;
class SimpleGamepad;
class Wheel;

class InputSystem : public Component {
public:
    enum : u32 { MaxDevicesOfAKind = 8 };

    typedef Keyboard *(*KeyboardCreator)();
    typedef Mouse *(*MouseCreator)();
    typedef Gamepad *(*GamepadCreator)();
    typedef SimpleGamepad *(*SimpleGamepadCreator)();
    typedef Wheel *(*WheelCreator)();

    // The program's input system, made by the first call and never deleted.
    static InputSystem *instance();

    // Tests make their own; the program uses instance().
    InputSystem();
    // Uninitialises and deletes devices that are still there.
    ~InputSystem() override;

    const char *name() const override { return "InputSystem"; }
    bool on_initialize(DataNode *node) override;
    bool on_uninitialize() override;
    void on_update(int dt_ms) override;

    // Null before initialisation, after uninitialisation, or when none could be made.
    Keyboard *keyboard() const { return _keyboard; }
    Mouse *mouse() const { return _mouse; }
    u32 gamepad_count() const { return _gamepad_count; }
    u32 simple_gamepad_count() const { return _simple_gamepad_count; }
    u32 wheel_count() const { return _wheel_count; }
    // Null for a missing device or an index not below the count.
    Gamepad *gamepad(u32 i) const { return i < _gamepad_count && i < MaxDevicesOfAKind ? _gamepads[i] : nullptr; }
    SimpleGamepad *simple_gamepad(u32 i) const {
        return i < _simple_gamepad_count && i < MaxDevicesOfAKind ? _simple_gamepads[i] : nullptr;
    }
    Wheel *wheel(u32 i) const { return i < _wheel_count && i < MaxDevicesOfAKind ? _wheels[i] : nullptr; }

    // The class registries: creators by hash_string of the class name.
    static HashTab<KeyboardCreator, Array> &keyboard_classes();
    static HashTab<MouseCreator, Array> &mouse_classes();
    static HashTab<GamepadCreator, Array> &gamepad_classes();
    static HashTab<SimpleGamepadCreator, Array> &simple_gamepad_classes();
    static HashTab<WheelCreator, Array> &wheel_classes();

protected:
    // Fills the registries with the built-in classes; the first step of on_initialize.
    virtual void register_classes();

private:
    void release_devices();

    Keyboard *_keyboard;
    Mouse *_mouse;
    Gamepad *_gamepads[MaxDevicesOfAKind];
    u32 _gamepad_count;
    SimpleGamepad *_simple_gamepads[MaxDevicesOfAKind];
    u32 _simple_gamepad_count;
    Wheel *_wheels[MaxDevicesOfAKind];
    u32 _wheel_count;

    const char *_keyboard_class;
    const char *_mouse_class;
    const char *_gamepad_class;
    const char *_simple_gamepad_class;
    const char *_wheel_class;
};
