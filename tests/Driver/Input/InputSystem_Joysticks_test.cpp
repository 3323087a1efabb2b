// The three joystick-class devices together: how their init fails, and virtual
// joysticks moved through SDL reaching handlers through the input system.
#include "JoystickFixture.h"

#include "Core/Text/Hash.h"
#include "Driver/Input/GamepadDX7.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Input/SimpleGamepadDX7.h"
#include "Driver/Input/WheelDX7.h"

#include <functional>

namespace {

using input_test::ScriptedJoystick;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class JoystickDevicesTest : public input_test::JoystickTest {};

// One device of any of the three classes, driven through what they share.
struct AnyDevice {
    // The two functions hold a plain pointer to the device that `owner` keeps alive, so they must
    // not be called once `owner` is gone.
    std::function<bool(int)> init;
    std::function<void()> uninit;
    std::unique_ptr<InputDevice> owner;
};

// Hides the concrete class behind one type, so that a table can hold makers for all three.
// Deletion later goes through the InputDevice base.
template <class D> AnyDevice any_device() {
    D *device = new D;
    return {[device](int index) { return device->init(index); }, [device] { device->uninit(); },
            std::unique_ptr<InputDevice>(device)};
}

// Runs every case against every class with a fresh joystick each time. Refusing the cooperative
// level, absolute axes or calibrated data makes init fail; refusing ranges, buffer, dead zone or
// auto-centre does not.
TEST_F(JoystickDevicesTest, InitFailures) {
    struct Class {
        const char *name;
        std::function<AnyDevice()> make;
        BYTE subtype;
        const char *category;
        const char *kinds; // as the out-of-range line names them
        // Whether init asks the device about force feedback. The simple gamepad does not, so the
        // failures of those queries cannot reach it.
        bool feedback;
    } classes[] = {
        {"GamepadDX7", any_device<GamepadDX7>, DIDEVTYPEJOYSTICK_GAMEPAD, "GamepadDX7", "gamepads", true},
        {"SimpleGamepadDX7", any_device<SimpleGamepadDX7>, DIDEVTYPEJOYSTICK_UNKNOWN, "GamepadDX7",
         "simple gamepads", false},
        {"WheelDX7", any_device<WheelDX7>, DIDEVTYPEJOYSTICK_WHEEL, "WheelDX7", "wheels", true},
    };
    const std::string fatal_mode = "E:FATAL: cannot set absolute axis-mode\n";
    const std::string fatal_calibration = "E:FATAL: cannot set data-calibration\n";
    const std::string done = "i:switched to absolute mode, calibrated data\n";
    struct Case {
        const char *what;
        int index;
        // The key into the joystick's table of failing calls.
        const char *call; // the device call that fails, or null
        bool feedback_only; // fails only where force feedback is asked about
        bool result;
        // A negative index is reported as an unsigned 32-bit number, so -1 appears as 4294967295.
        std::vector<std::string> lines; // "past the pool" stands for the class's own line
    } cases[] = {
        {"index equal to the count", 1, nullptr, false, false, {"past the pool 1"}},
        {"negative index", -1, nullptr, false, false, {"past the pool 4294967295"}},
        {"cooperative level refused", 0, "coop", false, false, {}},
        {"capabilities refused", 0, "caps", true, false, {}},
        {"effects not listed", 0, "effects", true, false, {}},
        {"absolute axes refused", 0, "set axis-mode", false, false, {fatal_mode}},
        {"calibrated data refused", 0, "set calibration", false, false, {fatal_calibration}},
        {"ranges refused", 0, "get range", false, true, {done}},
        {"buffer refused", 0, "set buffer", false, true, {done}},
        {"dead zone refused", 0, "set dead-zone", false, true, {done}},
        {"auto-centre refused", 0, "set auto-center", false, true, {done}},
        {"all well", 0, nullptr, false, true, {done}},
    };
    for (const Class &k : classes) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(k.name) + ": " + c.what);
            ScriptedJoystick *joystick = scripted_joystick(k.subtype);
            // No subtype stands for a simple gamepad. Only an unknown device with X and Y and
            // nothing more is sorted into that pool.
            if (k.subtype == DIDEVTYPEJOYSTICK_UNKNOWN)
                joystick->axes = {&GUID_XAxis, &GUID_YAxis};
            if (c.call)
                joystick->fail[c.call] = DIERR_GENERIC;
            use_scripted({joystick});
            // Drops the calls made so far, so that the check for an untouched device below sees
            // only those of init.
            joystick->calls.clear();
            AnyDevice device = k.make();
            // For refused capabilities this is true for the wheel but false for the simple
            // gamepad, which is then expected to succeed and log the normal line.
            bool fails = !c.feedback_only || k.feedback;
            EXPECT_EQ(fails ? c.result : true, device.init(c.index));
            std::vector<std::string> lines;
            // The conditional yields a temporary copy of the list, which the range-based for keeps
            // alive until the loop ends.
            for (const std::string &line : fails ? c.lines : std::vector<std::string>{done}) {
                // The marker is 13 characters long and a space follows, so the number starts at
                // 14. For a wheel, "past the pool 1" becomes "E:1 wheels exists, but no.1 is
                // queried"; the leading 1 is the size of the pool.
                if (line.compare(0, 13, "past the pool") == 0)
                    lines.push_back("E:1 " + std::string(k.kinds) + " exists, but no." + line.substr(14) +
                                    " is queried\n");
                else
                    lines.push_back(line);
            }
            EXPECT_EQ(lines, log_of(k.category));
            if (c.index != 0) {
                EXPECT_TRUE(joystick->calls.empty()); // no device touched
            }
            // uninit also runs after a failed init and must cope with a device that was set up
            // only partly or not at all.
            device.uninit();
            DevicePool::release();
            // Only the joystick's own reference is left, so no path through init, failed or not,
            // keeps one behind.
            EXPECT_EQ(1u, joystick->refs);
        }
    }
}

// Virtual joysticks through the SDL-backed DirectInput and the input system's own
// classes: the events each device kind delivers, named by pool index and stamped by
// DirectInput's clock.
TEST_F(JoystickDevicesTest, VirtualJoysticksReachTheirHandlersThroughTheInputSystem) {
    // The order of attaching decides the pool index, so the events of the first pad end in #0 and
    // those of the second in #1.
    SDL_Joystick *pad0 = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 12, 1, "pad zero");
    SDL_Joystick *pad1 = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 12, 1, "pad one");
    // Two axes and an unknown type make this a simple gamepad.
    SDL_Joystick *simple = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0, "simple");
    SDL_Joystick *wheel = attach(SDL_JOYSTICK_TYPE_WHEEL, 6, 4, 0, "wheel");
    ASSERT_TRUE(pad0 && pad1 && simple && wheel);

    InputSystem system;
    ASSERT_TRUE(system.on_initialize(nullptr));
    EXPECT_EQ((std::vector<std::string>{"i:created \"KeyboardWin32\" keyboard\n", "i:created \"MouseDX7\" mouse\n",
                                        "i:created \"GamepadDX7\" gamepad\n", "i:created \"GamepadDX7\" gamepad\n",
                                        "i:created \"SimpleGamepadDX7\" simple gamepad\n",
                                        "i:created \"WheelDX7\" wheel\n"}),
              log_of("InputSystem"));
    ASSERT_EQ(2u, system.gamepad_count());
    ASSERT_EQ(1u, system.simple_gamepad_count());
    ASSERT_EQ(1u, system.wheel_count());
    EXPECT_EQ(GamepadDX7::class_id_of(), system.gamepad(1)->class_id());
    // The class id is the hash of the class name, so renaming a class changes its id.
    EXPECT_EQ(hash_string("GamepadDX7"), GamepadDX7::class_id_of());
    EXPECT_EQ(SimpleGamepadDX7::class_id_of(), system.simple_gamepad(0)->class_id());
    EXPECT_EQ(WheelDX7::class_id_of(), system.wheel(0)->class_id());
    EXPECT_EQ(1, system.gamepad(1)->index());

    // Both gamepads write into one recorder. This also shows the order in which the system updates
    // them, and the index at the end of each line tells them apart.
    input_test::JoystickRecorder pads, simples, wheels;
    system.gamepad(0)->add_handler(&pads);
    system.gamepad(1)->add_handler(&pads);
    system.simple_gamepad(0)->add_handler(&simples);
    system.wheel(0)->add_handler(&wheels);
    focus(true);
    system.on_update(16); // acquires every device
    EXPECT_TRUE(pads.events.empty() && simples.events.empty() && wheels.events.empty());

    // SDL's controller axes: left x, left y, right x, right y; the right stick is Z/Rz.
    clock.advance(20);
    // The clock starts at 100000 ms, so this is 100020 if nothing has slept since. The first
    // movement has no earlier one to measure from, so its time step is the whole time stamp.
    int t1 = int(clock.ms());
    SDL_JoystickSetVirtualButton(pad0, 2, SDL_PRESSED);
    // A diagonal hat position holds two directions, so it makes two events: 0 for up and 1 for
    // right.
    SDL_JoystickSetVirtualHat(pad0, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualAxis(pad0, 0, 32767);
    // Axis 3 arrives as Rz, the second half of stick 1, so the low end gives "stick 1 0 -1".
    SDL_JoystickSetVirtualAxis(pad0, 3, -32768);
    SDL_JoystickSetVirtualButton(pad1, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(simple, 1, -32768);
    SDL_JoystickSetVirtualButton(simple, 3, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(wheel, 0, -32768);
    // From the centre to one end is half the travel of the axis, hence a pedal change of 0.5. Its
    // sign is opposite to the movement of the axis.
    SDL_JoystickSetVirtualAxis(wheel, 5, 32767); // Rz, pedal 0, pressed to the high end
    system.on_update(16);
    // Stick 1 has a time step of 0 because stick 0, reported just before it in the same update,
    // already used up the time. The 16 passed to on_update plays no part in these times.
    EXPECT_EQ((std::vector<std::string>{"down 2 #0", "pov-down 0 #0", "pov-down 1 #0",
                                        "stick 0 1 0 " + std::to_string(t1) + " #0",
                                        "stick 1 0 -1 0 #0", "down 0 #1"}),
              pads.take());
    EXPECT_EQ((std::vector<std::string>{"down 3 #0", "stick 0 -1 " + std::to_string(t1) + " #0"}), simples.take());
    // Unlike the two sticks of a gamepad, steering and pedal each carry the full time step, even
    // within one update.
    EXPECT_EQ((std::vector<std::string>{"steer -1 " + std::to_string(t1) + " #0",
                                        "pedal 0 -0.5 " + std::to_string(t1) + " #0"}),
              wheels.take());
    // The cast gives access to the state fields. It relies on the system having made a GamepadDX7,
    // as the log lines above show.
    GamepadDX7 *first = static_cast<GamepadDX7 *>(system.gamepad(0));
    EXPECT_TRUE(first->_buttons[2]);
    EXPECT_TRUE(first->_pov[0] && first->_pov[1] && !first->_pov[2] && !first->_pov[3]);
    EXPECT_FLOAT_EQ(1.0f, first->_axes[0]);
    EXPECT_FLOAT_EQ(-1.0f, first->_axes[3]);

    // Later movement carries the time since the device's previous movement event.
    clock.advance(35);
    SDL_JoystickSetVirtualAxis(pad0, 0, 0);
    // The hat is centred before the button is released, yet the button's event comes first below.
    // Within one update the events do not follow the order of the SDL calls.
    SDL_JoystickSetVirtualHat(pad0, 0, SDL_HAT_CENTERED);
    SDL_JoystickSetVirtualButton(pad0, 2, SDL_RELEASED);
    SDL_JoystickSetVirtualAxis(wheel, 0, 0);
    system.on_update(16);
    EXPECT_EQ((std::vector<std::string>{"up 2 #0", "pov-up 0 #0", "pov-up 1 #0", "stick 0 -1 0 35 #0"}),
              pads.take());
    // Steering went from -1 back to 0, a change of +1, and 35 is the time the clock was advanced.
    EXPECT_EQ(std::vector<std::string>{"steer 1 35 #0"}, wheels.take());
    EXPECT_TRUE(simples.take().empty());

    // The recorders are declared after the system and so are destroyed before it. They have to be
    // removed while they still exist, or the devices would keep dangling pointers.
    for (u32 i = 0; i < 2; ++i)
        system.gamepad(i)->remove_handler(&pads);
    system.simple_gamepad(0)->remove_handler(&simples);
    system.wheel(0)->remove_handler(&wheels);
    EXPECT_TRUE(system.on_uninitialize());
    EXPECT_EQ(0u, system.gamepad_count());
}

} // namespace
