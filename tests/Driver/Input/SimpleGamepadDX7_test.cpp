// The DirectInput simple gamepad: one stick and buttons from the device's records;
// hats, sliders and force feedback play no part.
#include "JoystickFixture.h"

#include "Driver/Input/SimpleGamepadDX7.h"

namespace {

using input_test::ScriptedJoystick;

// Checks how SimpleGamepadDX7 turns a device's immediate state and its buffered records into
// events. A test scripts one or more joysticks, hands them to the device pool and binds a pad by
// its index there; each update is then compared with what the recorder took. State and records are
// set separately, so a test must keep them in agreement, as a real device would. Stick events
// carry the change in position, not the position itself.
class SimpleGamepadDX7Test : public input_test::JoystickTest {
protected:
    SimpleGamepadDX7 *bound(ScriptedJoystick *joystick) {
        use_scripted({joystick});
        SimpleGamepadDX7 *pad = own(new SimpleGamepadDX7);
        EXPECT_TRUE(pad->init(0));
        pad->add_handler(&recorder);
        CaptureLogOutput::lines().clear();
        return pad;
    }
    // Only the attached flag is set, so the device reports no force feedback, and X and Y are its
    // only axes.
    ScriptedJoystick *two_axes() {
        ScriptedJoystick *joystick = scripted_joystick(DIDEVTYPEJOYSTICK_UNKNOWN);
        joystick->axes = {&GUID_XAxis, &GUID_YAxis};
        joystick->caps_flags = DIDC_ATTACHED;
        return joystick;
    }
};

TEST_F(SimpleGamepadDX7Test, OneStickAndButtons) {
    ScriptedJoystick *joystick = two_axes();
    joystick->ranges[DIJOFS_X] = {-500, 500};
    joystick->ranges[DIJOFS_Y] = {0, 1000};
    use_scripted({joystick});
    SimpleGamepadDX7 *pad = own(new SimpleGamepadDX7);
    ASSERT_TRUE(pad->init(0));
    EXPECT_EQ(std::vector<std::string>{"i:switched to absolute mode, calibrated data\n"}, log_of("GamepadDX7"));
    EXPECT_EQ(0u, std::count(joystick->calls.begin(), joystick->calls.end(), "caps")); // no force feedback asked
    EXPECT_EQ(500u, joystick->dword_props["dead-zone"].dwData);
    EXPECT_EQ(256u, joystick->dword_props["buffer"].dwData);
    EXPECT_EQ((std::vector<i32>{-500, 0}), std::vector<i32>(pad->_axis_min, pad->_axis_min + 2));
    EXPECT_EQ((std::vector<i32>{500, 1000}), std::vector<i32>(pad->_axis_max, pad->_axis_max + 2));
    pad->add_handler(&recorder);
    CaptureLogOutput::lines().clear();

    // Each axis is scaled from its own range to -1..1 about the middle. X is 250 of 500, so 0.5; Y
    // has its middle at 500, so 1000 gives 1. With no records queued the values are taken over but
    // no event goes out.
    joystick->state.lX = 250;
    joystick->state.lY = 1000;
    joystick->state.rgbButtons[2] = 0x80;
    pad->update();
    EXPECT_FLOAT_EQ(0.5f, pad->_axes[0]);
    EXPECT_FLOAT_EQ(1.0f, pad->_axes[1]);
    EXPECT_TRUE(pad->_buttons[2]);
    EXPECT_TRUE(recorder.take().empty());

    // Each row starts from where the last one left the stick. X goes from 0.5 to -1, a change of
    // -1.5; then Y from 1 to 0. Time steps follow the records' stamps: 25 - 10 = 15, then 30 - 25
    // = 5.
    struct Frame {
        const char *what;
        std::vector<DIDEVICEOBJECTDATA> records;
        std::vector<std::string> events;
    } frames[] = {
        {"X only", {{DIJOFS_X, DWORD(-500), 10, 0}}, {"stick -1.5 0 10 #0"}},
        {"Y only", {{DIJOFS_Y, 500, 25, 0}}, {"stick 0 -1 15 #0"}},
        {"buttons before the stick, in record order",
         {{DIJOFS_X, 0, 30, 0}, {DIJOFS_BUTTON(2), 0, 31, 0}, {DIJOFS_BUTTON(9), 0x80, 32, 0}},
         {"up 2 #0", "down 9 #0", "stick 1 0 5 #0"}},
        {"hats, sliders, Z and Rz are not its own",
         {{DIJOFS_POV(0), 9000, 40, 0}, {DIJOFS_SLIDER(0), 7, 40, 0}, {DIJOFS_Z, 7, 41, 0}, {DIJOFS_RZ, 7, 41, 0}},
         {}},
    };
    // Kept outside the loop because an axis without a record in a row stays where it was; starting
    // afresh would move it.
    LONG x = 250, y = 1000;
    for (const Frame &f : frames) {
        SCOPED_TRACE(f.what);
        // The immediate state already stands where the records lead.
        for (const DIDEVICEOBJECTDATA &r : f.records) {
            if (r.dwOfs == DIJOFS_X)
                x = LONG(r.dwData);
            if (r.dwOfs == DIJOFS_Y)
                y = LONG(r.dwData);
        }
        joystick->state.lX = x;
        joystick->state.lY = y;
        joystick->records = f.records;
        pad->update();
        EXPECT_EQ(f.events, recorder.take());
    }
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

TEST_F(SimpleGamepadDX7Test, EventsCarryThePoolIndexAndTheTimeSinceTheLastStickEvent) {
    ScriptedJoystick *first = two_axes();
    ScriptedJoystick *second = two_axes();
    use_scripted({first, second});
    ASSERT_EQ(2u, DevicePool::simple_gamepad_count());
    SimpleGamepadDX7 *pad = own(new SimpleGamepadDX7);
    ASSERT_TRUE(pad->init(1));
    pad->add_handler(&recorder);
    second->state.lX = 10000;
    second->axis(DIJOFS_X, 10000, 1000);
    pad->update();
    second->state.lX = 5000;
    second->state.lY = -10000;
    // The Y record is read second but carries the earlier stamp, and 1090 is the one kept: the
    // step is 1090 - 1000 = 90, not 100. Both axes share one event, with X going from 1 to 0.5 and
    // Y from 0 to -1.
    second->axis(DIJOFS_X, 5000, 1100);
    second->axis(DIJOFS_Y, -10000, 1090);
    pad->update();
    EXPECT_EQ((std::vector<std::string>{"stick 1 0 1000 #1", "stick -0.5 -1 90 #1"}), recorder.take());
    EXPECT_EQ(1090u, pad->_last_stick_time);
}

} // namespace
