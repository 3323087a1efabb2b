// The input system: device registries, making the devices from the configuration,
// polling them every tick and tearing them down.
#include "Driver/Input/InputSystem.h"

#include "Core/Config/DataTree.h"
#include "Core/Text/Hash.h"
#include "Core/Debug/Log.h"
#include "Driver/Input/Gamepad.h"
#include "Driver/Input/GamepadDX7.h"
#include "Driver/Input/InputDX7.h"
#include "Driver/Input/Keyboard.h"
#include "Driver/Input/KeyboardWin32.h"
#include "Driver/Input/Mouse.h"
#include "Driver/Input/MouseDX7.h"
#include "Driver/Input/MouseWin32.h"
#include "Driver/Input/SimpleGamepad.h"
#include "Driver/Input/SimpleGamepadDX7.h"
#include "Driver/Input/Wheel.h"
#include "Driver/Input/WheelDX7.h"

namespace {

// Makes, polls and destroys the devices behind the input system. on_initialize clears old devices,
// fills the registries, creates the DirectInput object, then makes keyboard, mouse and pooled
// controllers by hashing a class name and calling the creator stored under that hash. One success
// flag runs through the inits: after the first failure later devices are still made but stay
// uninitialised. on_update polls the mouse and the controllers; the keyboard has no polling step.
// Teardown goes from the devices to the pools and then to the DirectInput object they depend on.
const char *const kCategory = "InputSystem";

// A new device of the named class, with its class id set; null when the class is not
// registered or its creator made nothing.
template <class D> D *make_device(HashTab<D *(*)(), Array> &registry, const char *class_name) {
    u32 id = hash_string(class_name);
    D *(**creator)() = registry.find(id);
    // The lookup yields a pointer to the stored creator, so an unknown id and a null creator are
    // two separate cases.
    if (!creator || !*creator)
        return nullptr;
    D *device = (*creator)();
    if (device)
        device->set_class_id(id);
    return device;
}

// One joystick-class kind: a device of the default class per pooled device, at most
// `max`, initialised with its pool index while every init so far succeeded.
template <class D>
void make_joystick_devices(HashTab<D *(*)(), Array> &registry, const char *class_name, const char *kind,
                           u32 pooled, u32 max, D **slots, u32 *count, bool *result) {
    *count = pooled < max ? pooled : max;
    // Slot i belongs to pool index i, so a device that could not be made leaves a null slot
    // instead of shifting its successors. With 10 pooled and a max of 8, slots 0 to 7 are used and
    // pool entries 8 and 9 get no device.
    for (u32 i = 0; i < *count; ++i) {
        slots[i] = make_device(registry, class_name);
        if (!slots[i])
            continue;
        Log::info(kCategory, "created \"%s\" %s\n", class_name, kind);
        if (*result)
            *result = slots[i]->init(int(i));
    }
}

// uninit also runs on devices whose init failed or was skipped, so it must cope with both. Nulled
// slots and a zero count make a repeated call harmless.
template <class D> void release_joystick_devices(D **slots, u32 *count) {
    for (u32 i = 0; i < *count; ++i) {
        if (slots[i]) {
            slots[i]->uninit();
            delete slots[i];
            slots[i] = nullptr;
        }
    }
    *count = 0;
}

template <class D> void update_joystick_devices(D **slots, u32 count) {
    for (u32 i = 0; i < count; ++i)
        if (slots[i])
            slots[i]->update();
}

} // namespace

InputSystem *InputSystem::instance() {
    static InputSystem *system = new InputSystem;
    return system;
}

InputSystem::InputSystem()
    : _keyboard(nullptr), _mouse(nullptr), _gamepad_count(0), _simple_gamepad_count(0), _wheel_count(0),
      _keyboard_class("KeyboardWin32"), _mouse_class("MouseDX7"), _gamepad_class("GamepadDX7"),
      _simple_gamepad_class("SimpleGamepadDX7"), _wheel_class("WheelDX7") {
    for (u32 i = 0; i < MaxDevicesOfAKind; ++i) {
        _gamepads[i] = nullptr;
        _simple_gamepads[i] = nullptr;
        _wheels[i] = nullptr;
    }
}

// Covers the devices alone; the pools and the DirectInput object stay until on_uninitialize.
InputSystem::~InputSystem() { release_devices(); }

HashTab<InputSystem::KeyboardCreator, Array> &InputSystem::keyboard_classes() {
    // A function-local table is built on the first call, so creators can be inserted before any
    // InputSystem exists, and every instance shares it.
    static HashTab<KeyboardCreator, Array> table;
    return table;
}

HashTab<InputSystem::MouseCreator, Array> &InputSystem::mouse_classes() {
    static HashTab<MouseCreator, Array> table;
    return table;
}

HashTab<InputSystem::GamepadCreator, Array> &InputSystem::gamepad_classes() {
    static HashTab<GamepadCreator, Array> table;
    return table;
}

HashTab<InputSystem::SimpleGamepadCreator, Array> &InputSystem::simple_gamepad_classes() {
    static HashTab<SimpleGamepadCreator, Array> table;
    return table;
}

HashTab<InputSystem::WheelCreator, Array> &InputSystem::wheel_classes() {
    static HashTab<WheelCreator, Array> table;
    return table;
}

// The ids inserted here must equal hash_string of the names in the constructor and the
// configuration, or make_device finds nothing. Two mouse classes are listed, which lets the
// configuration replace the default with "MouseWin32".
void InputSystem::register_classes() {
    keyboard_classes().insert(KeyboardWin32::class_id_of(), &KeyboardWin32::create);
    mouse_classes().insert(MouseDX7::class_id_of(), &MouseDX7::create);
    mouse_classes().insert(MouseWin32::class_id_of(), &MouseWin32::create);
    gamepad_classes().insert(GamepadDX7::class_id_of(), &GamepadDX7::create);
    simple_gamepad_classes().insert(SimpleGamepadDX7::class_id_of(), &SimpleGamepadDX7::create);
    wheel_classes().insert(WheelDX7::class_id_of(), &WheelDX7::create);
}

bool InputSystem::on_initialize(DataNode *node) {
    // Devices left from an earlier initialisation would leak and stay registered.
    release_devices();
    register_classes();

    // Stays null when the node, its mouse child or a text class attribute is missing; null selects
    // the default class below.
    const char *configured_mouse = nullptr;
    if (node) {
        if (DataNode *mouse_node = node->find_child("mouse")) {
            if (DataAttribute *attribute = mouse_node->find_attribute("class")) {
                if (attribute->is_string())
                    configured_mouse = static_cast<const char *>(*attribute);
                else
                    Log::warning(kCategory, "mouse class is not a text, using \"%s\"\n", _mouse_class);
            }
        }
    }

    // Has to precede the mouse, whose DirectInput class creates its device from this object. On
    // failure no device has been made, not even the keyboard.
    if (!InputDX7::create())
        return false;

    // A failed init turns this false; a device that could not be made does not.
    bool result = true;

    _keyboard = make_device(keyboard_classes(), _keyboard_class);
    if (_keyboard) {
        Log::info(kCategory, "created \"%s\" keyboard\n", _keyboard_class);
        result = _keyboard->init(0);
    }

    const char *mouse_class = configured_mouse ? configured_mouse : _mouse_class;
    _mouse = make_device(mouse_classes(), mouse_class);
    // The fallback covers a configured class that cannot be made. A mouse that was made but fails
    // its init is kept and not replaced.
    if (!_mouse && configured_mouse) {
        Log::warning(kCategory, "couldn`t create \"%s\" mouse, switching to default\n", configured_mouse);
        mouse_class = _mouse_class;
        _mouse = make_device(mouse_classes(), mouse_class);
    }
    if (_mouse) {
        Log::info(kCategory, "created \"%s\" mouse\n", mouse_class);
        if (result)
            result = _mouse->init(0);
    }

    // Comes first because the pool lengths read below are its product. Its outcome is not part of
    // the result, so a failed enumeration alone does not fail the initialisation.
    DevicePool::enumerate();
    make_joystick_devices(gamepad_classes(), _gamepad_class, "gamepad", DevicePool::gamepad_count(),
                          MaxDevicesOfAKind, _gamepads, &_gamepad_count, &result);
    make_joystick_devices(simple_gamepad_classes(), _simple_gamepad_class, "simple gamepad",
                          DevicePool::simple_gamepad_count(), MaxDevicesOfAKind, _simple_gamepads,
                          &_simple_gamepad_count, &result);
    make_joystick_devices(wheel_classes(), _wheel_class, "wheel", DevicePool::wheel_count(), MaxDevicesOfAKind,
                          _wheels, &_wheel_count, &result);
    return result;
}

void InputSystem::release_devices() {
    if (_keyboard) {
        _keyboard->uninit();
        delete _keyboard;
        _keyboard = nullptr;
    }
    if (_mouse) {
        _mouse->uninit();
        delete _mouse;
        _mouse = nullptr;
    }
    release_joystick_devices(_gamepads, &_gamepad_count);
    release_joystick_devices(_simple_gamepads, &_simple_gamepad_count);
    release_joystick_devices(_wheels, &_wheel_count);
}

bool InputSystem::on_uninitialize() {
    // Devices go first, while the pooled interfaces and the DirectInput object still exist for
    // their uninit.
    release_devices();
    DevicePool::release();
    InputDX7::destroy();
    return true;
}

void InputSystem::on_update(int) {
    if (_mouse)
        _mouse->update();
    update_joystick_devices(_gamepads, _gamepad_count);
    update_joystick_devices(_simple_gamepads, _simple_gamepad_count);
    update_joystick_devices(_wheels, _wheel_count);
}
