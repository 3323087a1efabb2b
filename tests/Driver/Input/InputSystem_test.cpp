// The input system: devices made by class name from the configuration, the order in
// which they are made and initialised, polling, and the tear-down.
#include "InputFixture.h"

#include "Core/Config/DataTree.h"
#include "Core/Text/Hash.h"
#include "Driver/Input/Gamepad.h"
#include "Driver/Input/InputDX7.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Input/Keyboard.h"
#include "Driver/Input/KeyboardWin32.h"
#include "Driver/Input/MouseDX7.h"
#include "Driver/Input/MouseWin32.h"
#include "Driver/Input/SimpleGamepad.h"
#include "Driver/Input/Wheel.h"

#include <algorithm>

namespace {

// What the stand-in devices below were asked to do, in order.
std::vector<std::string> g_calls;
// FakeKeyboard::init answers with this. SetUp puts it back to true, since a global set to false by
// one test would otherwise fail the keyboard in the next.
bool g_keyboard_init_result = true;

// Stands in for the keyboard and only notes in g_calls that it was called, so a test can compare
// the whole sequence of calls across devices as one list.
class FakeKeyboard : public Keyboard {
public:
    ~FakeKeyboard() override { g_calls.push_back("keyboard deleted"); }
    bool init(int) override {
        g_calls.push_back("keyboard init");
        return g_keyboard_init_result;
    }
    bool uninit() override {
        g_calls.push_back("keyboard uninit");
        return true;
    }
    bool is_key_down(int) override { return false; }
};

class FakeMouse : public Mouse {
public:
    ~FakeMouse() override { g_calls.push_back("mouse deleted"); }
    bool init(int) override {
        g_calls.push_back("mouse init");
        return true;
    }
    void uninit() override { g_calls.push_back("mouse uninit"); }
    void set_sensitivity(float) override {}
    void update() override { g_calls.push_back("mouse update"); }
};

// One body serves all three joystick kinds, as Gamepad, SimpleGamepad and Wheel are overridden
// through the same init, uninit, index and update. The name tells them apart in g_calls.
template <class Kind> class FakeJoystickDevice : public Kind {
public:
    explicit FakeJoystickDevice(const char *name) : _name(name) {}
    // The index is part of each line and uninit leaves it alone, so a device that was never
    // initialised still reads "pad -1 deleted" at its end, while one set up with index 2 reads
    // "pad 2 deleted".
    ~FakeJoystickDevice() override { g_calls.push_back(_name + " " + std::to_string(_index) + " deleted"); }
    bool init(int index) override {
        _index = index;
        g_calls.push_back(_name + " init " + std::to_string(index));
        return true;
    }
    void uninit() override { g_calls.push_back(_name + " " + std::to_string(_index) + " uninit"); }
    int index() override { return _index; }
    void update() override { g_calls.push_back(_name + " " + std::to_string(_index) + " update"); }

private:
    std::string _name;
    // Stays -1 until init runs, which makes a skipped init visible in every later line about the
    // device.
    int _index = -1;
};

Keyboard *make_keyboard() { return new FakeKeyboard; }
Mouse *make_mouse() { return new FakeMouse; }
// A maker that is registered but returns null. This differs from a name that is not in the table,
// and the configuration test expects both to end in the default mouse.
Mouse *make_no_mouse() { return nullptr; }
Gamepad *make_gamepad() { return new FakeJoystickDevice<Gamepad>("pad"); }
SimpleGamepad *make_simple_gamepad() { return new FakeJoystickDevice<SimpleGamepad>("simple"); }
Wheel *make_wheel() { return new FakeJoystickDevice<Wheel>("wheel"); }

// The built-in classes, then stand-ins in place of the chosen ones.
class TestInputSystem : public InputSystem {
public:
    bool fake_keyboard = false, fake_mouse = false, fake_joysticks = false;

protected:
    void register_classes() override {
        InputSystem::register_classes();
        if (fake_keyboard)
            keyboard_classes().insert(hash_string("KeyboardWin32"), &make_keyboard);
        if (fake_mouse)
            mouse_classes().insert(hash_string("MouseDX7"), &make_mouse);
        mouse_classes().insert(hash_string("NullMouse"), &make_no_mouse);
        if (fake_joysticks) {
            gamepad_classes().insert(hash_string("GamepadDX7"), &make_gamepad);
            simple_gamepad_classes().insert(hash_string("SimpleGamepadDX7"), &make_simple_gamepad);
            wheel_classes().insert(hash_string("WheelDX7"), &make_wheel);
        }
    }
};

class InputSystemTest : public input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_JOYSTICK)) << SDL_GetError();
        g_calls.clear();
        g_keyboard_init_result = true;
    }
    // The order matters: the devices go first, while the joystick subsystem is still up, then the
    // table entries, then the virtual joysticks. A test may already have called on_uninitialize,
    // so the call here can be the second one.
    void TearDown() override {
        system.on_uninitialize();
        InputSystem::gamepad_classes().erase(hash_string("GamepadDX7"));
        InputSystem::simple_gamepad_classes().erase(hash_string("SimpleGamepadDX7"));
        InputSystem::wheel_classes().erase(hash_string("WheelDX7"));
        InputSystem::mouse_classes().erase(hash_string("NullMouse"));
        // SDL detaches by device index, but indices shift as devices go away. Each remembered
        // instance id is therefore looked up afresh among the joysticks present at that moment.
        for (SDL_JoystickID id : attached)
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                if (SDL_JoystickGetDeviceInstanceID(i) == id)
                    SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        InputTest::TearDown();
    }

    // Adds count virtual joysticks of one shape. Type and axis count steer the pool they land in:
    // the tests use a game controller with 6 axes for a gamepad, an unknown type with 2 for a
    // simple gamepad and a wheel with 3 for a wheel. A failed ASSERT leaves only this helper, not
    // the calling test.
    void attach(SDL_JoystickType type, int axes, int count) {
        for (int n = 0; n < count; ++n) {
            // The braces zero the fields not set below, such as the callbacks. SDL checks the
            // version field before it accepts the description.
            SDL_VirtualJoystickDesc desc = {};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = Uint16(type);
            desc.naxes = Uint16(axes);
            desc.nbuttons = 4;
            desc.name = "virtual";
            int index = SDL_JoystickAttachVirtualEx(&desc);
            ASSERT_GE(index, 0) << SDL_GetError();
            // The instance id is kept rather than the index, because it stays the same when other
            // joysticks come or go.
            attached.push_back(SDL_JoystickGetDeviceInstanceID(index));
        }
    }

    // InputSystem { mouse { class = ... } } with the class as a text or a number.
    DataNode *config(const char *mouse_class, bool mouse_node = true, float number = 0) {
        // The one tree is rebuilt on every call, so a node returned earlier must not be used after
        // the next call. A text wins over a number, and a number of 0 means that no class
        // attribute is written at all.
        tree.clear();
        tree.add_root();
        i32 node = tree.add_node(tree.root_id(), "InputSystem");
        if (mouse_node) {
            i32 mouse = tree.add_node(node, "mouse");
            if (mouse_class)
                tree.add_attribute(mouse, "class")->set_string(mouse_class);
            else if (number != 0)
                tree.add_attribute(mouse, "class")->set_number(number);
        }
        return tree.get_node(node);
    }

    DataTree tree;
    TestInputSystem system;
    std::vector<SDL_JoystickID> attached;
};

TEST_F(InputSystemTest, TheMouseClassComesFromTheConfiguration) {
    struct Case {
        const char *what;
        // A function rather than a node, so that each configuration is built only when its case
        // runs. Built up front, all cases would share the tree that the last config() call left
        // behind.
        std::function<DataNode *()> node;
        u32 made;
        std::vector<std::string> lines;
    } cases[] = {
        {"no node", [] { return static_cast<DataNode *>(nullptr); }, MouseDX7::class_id_of(),
         {"i:created \"MouseDX7\" mouse\n"}},
        {"no mouse child", [this] { return config(nullptr, false); }, MouseDX7::class_id_of(),
         {"i:created \"MouseDX7\" mouse\n"}},
        {"no class", [this] { return config(nullptr); }, MouseDX7::class_id_of(), {"i:created \"MouseDX7\" mouse\n"}},
        {"the window-message mouse", [this] { return config("MouseWin32"); }, MouseWin32::class_id_of(),
         {"i:created \"MouseWin32\" mouse\n"}},
        {"the default named", [this] { return config("MouseDX7"); }, MouseDX7::class_id_of(),
         {"i:created \"MouseDX7\" mouse\n"}},
        {"a class nobody has", [this] { return config("TrackballX"); }, MouseDX7::class_id_of(),
         {"W:couldn`t create \"TrackballX\" mouse, switching to default\n", "i:created \"MouseDX7\" mouse\n"}},
        {"a class that makes nothing", [this] { return config("NullMouse"); }, MouseDX7::class_id_of(),
         {"W:couldn`t create \"NullMouse\" mouse, switching to default\n", "i:created \"MouseDX7\" mouse\n"}},
        {"a class that is not a text", [this] { return config(nullptr, true, 7.0f); }, MouseDX7::class_id_of(),
         {"W:mouse class is not a text, using \"MouseDX7\"\n", "keyboard", "i:created \"MouseDX7\" mouse\n"}},
    };
    // The same system goes through every case, so this also shows that it can be initialised again
    // after a tear-down.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CaptureLogOutput::lines().clear();
        EXPECT_TRUE(system.on_initialize(c.node()));
        ASSERT_NE(nullptr, system.mouse());
        EXPECT_EQ(c.made, system.mouse()->class_id());
        // The keyboard comes first, after what the configuration itself gives to say.
        std::vector<std::string> lines = c.lines;
        // "keyboard" is a placeholder for the line about the keyboard. Only the case with a number
        // as class places it itself, after its warning; the others get it in front. For
        // "NullMouse" the result is keyboard, warning, default mouse.
        auto at = std::find(lines.begin(), lines.end(), "keyboard");
        if (at == lines.end())
            lines.insert(lines.begin(), "keyboard");
        // Swaps the placeholder for the real text once its position is settled.
        std::replace(lines.begin(), lines.end(), std::string("keyboard"),
                     std::string("i:created \"KeyboardWin32\" keyboard\n"));
        EXPECT_EQ(lines, log_of("InputSystem"));
        EXPECT_TRUE(system.on_uninitialize());
        EXPECT_EQ(nullptr, system.mouse());
    }
}

TEST_F(InputSystemTest, TheBuiltInDevicesAreMadeInitialisedAndTornDown) {
    EXPECT_EQ(nullptr, system.keyboard());
    // There are no devices before on_initialize, so the update must cope with null pointers and
    // empty lists.
    system.on_update(16); // nothing to poll yet
    EXPECT_TRUE(system.on_initialize(nullptr));
    ASSERT_NE(nullptr, system.keyboard());
    EXPECT_EQ(KeyboardWin32::class_id_of(), system.keyboard()->class_id());
    // The slot holds a Win32EventHandler pointer, so the Keyboard pointer is cast to that base of
    // the same object before the two are compared.
    EXPECT_EQ(dynamic_cast<Win32EventHandler *>(system.keyboard()),
              Win32EventHandler::Handler(Win32EventHandler::KeyboardSlot));
    EXPECT_NE(nullptr, MouseDX7::device());
    EXPECT_NE(nullptr, InputDX7::object());

    // The mouse is polled every tick; the keyboard hears the window.
    std::vector<std::string> events;
    input_test::Recorder recorder(&events);
    system.mouse()->add_handler(&recorder);
    system.keyboard()->add_handler(&recorder);
    focus(true);          // the DirectInput side, new now, learns who has the focus
    system.on_update(16); // acquires
    clock.advance(10);
    // The click goes straight into SDL's event queue and not through the window, so the mouse
    // reports it only when on_update polls.
    SDL_Event click = {};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&click);
    ASSERT_TRUE(platform_inject_key(hwnd, SDL_SCANCODE_B, true));
    // Delivers the key through the window before the mouse is polled. That is why "down 66" comes
    // ahead of "bdown 0" although the click was pushed first.
    pump();
    system.on_update(16);
    EXPECT_EQ((std::vector<std::string>{"down 66", "bdown 0"}), events);

    EXPECT_TRUE(system.on_uninitialize());
    EXPECT_EQ(nullptr, system.keyboard());
    EXPECT_EQ(nullptr, system.mouse());
    EXPECT_EQ(nullptr, Win32EventHandler::Handler(Win32EventHandler::KeyboardSlot));
    EXPECT_EQ(nullptr, MouseDX7::device());
    EXPECT_EQ(nullptr, InputDX7::object());
    // After the tear-down an update must again find nothing to poll, just as before the start.
    system.on_update(16);
}

// All devices are made before the first init, so a keyboard that fails leaves the rest made but
// not initialised. on_initialize reports the failure, yet update and tear-down still reach every
// device.
TEST_F(InputSystemTest, AFailedInitStopsLaterInitsButNotTheDevices) {
    system.fake_keyboard = system.fake_mouse = system.fake_joysticks = true;
    g_keyboard_init_result = false;
    attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 2);
    attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 1);
    attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 1);
    EXPECT_FALSE(system.on_initialize(nullptr));
    // The mouse and the joysticks have no init line, as the first false ends the chain.
    EXPECT_EQ(std::vector<std::string>{"keyboard init"}, g_calls);
    EXPECT_EQ((std::vector<std::string>{"i:created \"KeyboardWin32\" keyboard\n", "i:created \"MouseDX7\" mouse\n",
                                        "i:created \"GamepadDX7\" gamepad\n", "i:created \"GamepadDX7\" gamepad\n",
                                        "i:created \"SimpleGamepadDX7\" simple gamepad\n",
                                        "i:created \"WheelDX7\" wheel\n"}),
              log_of("InputSystem"));
    EXPECT_EQ(2u, system.gamepad_count());
    EXPECT_EQ(hash_string("GamepadDX7"), system.gamepad(1)->class_id());

    // They are still polled, mouse first, then gamepads, simple gamepads and wheels.
    g_calls.clear();
    // Each index reads -1 because no init ever handed one over.
    system.on_update(16);
    EXPECT_EQ((std::vector<std::string>{"mouse update", "pad -1 update", "pad -1 update", "simple -1 update",
                                        "wheel -1 update"}),
              g_calls);

    g_calls.clear();
    // Each device is uninitialised and deleted before the next one is touched, in the order of
    // making. Even those whose init never ran get their uninit.
    EXPECT_TRUE(system.on_uninitialize());
    EXPECT_EQ((std::vector<std::string>{"keyboard uninit", "keyboard deleted", "mouse uninit", "mouse deleted",
                                        "pad -1 uninit", "pad -1 deleted", "pad -1 uninit", "pad -1 deleted",
                                        "simple -1 uninit", "simple -1 deleted", "wheel -1 uninit",
                                        "wheel -1 deleted"}),
              g_calls);
    EXPECT_EQ(0u, system.gamepad_count());
    EXPECT_EQ(nullptr, system.gamepad(0));
}

// The pool lists all 10 joysticks, but the system makes devices for the first 8 only. Valid
// positions are 0 to 7, and asking for 8 gives null rather than reading past the end.
TEST_F(InputSystemTest, AtMostEightDevicesOfAKindWithTheirPoolIndex) {
    system.fake_mouse = system.fake_joysticks = true;
    attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 10);
    EXPECT_TRUE(system.on_initialize(nullptr));
    EXPECT_EQ(10u, DevicePool::gamepad_count());
    EXPECT_EQ(8u, system.gamepad_count());
    EXPECT_EQ(nullptr, system.gamepad(8));
    // The keyboard is the built-in one here and writes nothing to g_calls, so the list begins with
    // the mouse.
    std::vector<std::string> expected = {"mouse init"};
    for (int i = 0; i < 8; ++i)
        expected.push_back("pad init " + std::to_string(i));
    EXPECT_EQ(expected, g_calls);
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(int(i), system.gamepad(i)->index());
}

TEST_F(InputSystemTest, WithoutJoysticksOnlyTheMouseIsPolled) {
    system.fake_mouse = system.fake_joysticks = true;
    EXPECT_TRUE(system.on_initialize(nullptr));
    EXPECT_EQ(0u, system.gamepad_count() + system.simple_gamepad_count() + system.wheel_count());
    // Drops the "mouse init" line so that only the polling is compared.
    g_calls.clear();
    system.on_update(16);
    EXPECT_EQ(std::vector<std::string>{"mouse update"}, g_calls);
}

TEST_F(InputSystemTest, ThroughCoreWithTheConfigurationTree) {
    tree.add_root();
    // Builds config/component/InputSystem from the inside out, each add_node giving the parent for
    // the next. Core gets the whole tree here, not the component's node as in the other tests.
    i32 node = tree.add_node(tree.add_node(tree.add_node(tree.root_id(), "config"), "component"), "InputSystem");
    tree.add_attribute(tree.add_node(node, "mouse"), "class")->set_string("MouseWin32");
    Core core;
    core.register_component(&system);
    core.initialize_components(&tree);
    EXPECT_TRUE(system.is_initialized());
    ASSERT_NE(nullptr, system.mouse());
    EXPECT_EQ(MouseWin32::class_id_of(), system.mouse()->class_id());
    pump(); // the cursor put in the middle of the window
    std::vector<std::string> events;
    input_test::Recorder recorder(&events);
    system.mouse()->add_handler(&recorder);
    // The cursor was at the centre, (160, 100), so a press at (5, 5) first gives a move of 5 - 160
    // = -155 and 5 - 100 = -95, then the button. No on_update is needed, since this mouse hears
    // window messages.
    ASSERT_TRUE(platform_inject_mouse_button(hwnd, SDL_BUTTON_LEFT, true, 5, 5));
    pump(); // through the window, at once, the cursor taken where it went down
    EXPECT_EQ((std::vector<std::string>{"move -155 -95 1", "bdown 0"}), events);
    // Done while core is still alive; the system is a fixture member and outlives it.
    core.uninitialize_components();
    EXPECT_FALSE(system.is_initialized());
    EXPECT_EQ(nullptr, system.mouse());
}

} // namespace
