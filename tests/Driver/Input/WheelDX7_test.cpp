// The DirectInput wheel: steering and pedals, each through its own axis range, with
// one time step per frame, and buttons.
#include "JoystickFixture.h"

#include "Driver/Input/WheelDX7.h"

namespace {

using input_test::ScriptedJoystick;

// Runs a WheelDX7 against a scripted joystick whose axis ranges, current state and queued records
// the tests set by hand. A test calls init, then alternates between setting the device up and
// calling update. The absolute axis values are then read from the wheel, while changes arrive as
// event texts in the recorder. The wheel keeps its last position and time stamp between updates,
// so the frames of a test build on each other and must run in order.
class WheelDX7Test : public input_test::JoystickTest {
protected:
    // A wheel whose four axes report four different ranges, so that an axis read
    // through another one's range shows.
    ScriptedJoystick *wheel_joystick() {
        ScriptedJoystick *joystick = scripted_joystick(DIDEVTYPEJOYSTICK_WHEEL);
        joystick->ranges[DIJOFS_X] = {-100, 100};
        joystick->ranges[DIJOFS_Y] = {0, 200};
        joystick->ranges[DIJOFS_Z] = {0, 1000};
        joystick->ranges[DIJOFS_RZ] = {0, 50};
        return joystick;
    }
    // The arguments follow the order steering, pedal 0, pedal 1, pedal 2, not the order of the
    // fields in the state.
    void stand(ScriptedJoystick *joystick, LONG x, LONG rz, LONG z, LONG y) {
        joystick->state.lX = x;
        joystick->state.lRz = rz;
        joystick->state.lZ = z;
        joystick->state.lY = y;
    }
};

TEST_F(WheelDX7Test, EachAxisUsesItsOwnRange) {
    ScriptedJoystick *joystick = wheel_joystick();
    use_scripted({joystick});
    WheelDX7 *wheel = own(new WheelDX7);
    ASSERT_TRUE(wheel->init(0));
    EXPECT_EQ(std::vector<std::string>{"i:switched to absolute mode, calibrated data\n"}, log_of("WheelDX7"));
    // Kept in the order Rz, Z, Y, X.
    EXPECT_EQ((std::vector<i32>{0, 0, 0, -100}), std::vector<i32>(wheel->_axis_min, wheel->_axis_min + 4));
    // Reads like the minimum row: Rz ends at 50, Z at 1000, Y at 200 and X at 100, so two swapped
    // axes cannot pass.
    EXPECT_EQ((std::vector<i32>{50, 1000, 200, 100}), std::vector<i32>(wheel->_axis_max, wheel->_axis_max + 4));
    // DirectInput counts the dead zone in ten-thousandths, so 500 is 5 % around the centre.
    EXPECT_EQ(500u, joystick->dword_props["dead-zone"].dwData);
    EXPECT_EQ(DWORD(DIPROPAUTOCENTER_OFF), joystick->dword_props["auto-center"].dwData);

    // Pedals are inverted, and pedal 2 spans 1 to -1 where the other two span 1 to 0. In the last
    // row z = 250 of 1000 gives 1 - 0.25 = 0.75, and y = 50 of 200 gives 1 - 2 * 0.25 = 0.5.
    struct Position {
        LONG x, rz, z, y;
        float steering, pedal0, pedal1, pedal2;
    } positions[] = {
        {-100, 0, 0, 0, -1.0f, 1.0f, 1.0f, 1.0f},
        {100, 50, 1000, 200, 1.0f, 0.0f, 0.0f, -1.0f},
        {0, 25, 250, 50, 0.0f, 0.5f, 0.75f, 0.5f},
    };
    for (const Position &p : positions) {
        SCOPED_TRACE(p.x);
        stand(joystick, p.x, p.rz, p.z, p.y);
        // No records are queued here, so the positions must come from the state alone.
        wheel->update();
        EXPECT_FLOAT_EQ(p.steering, wheel->_axes[Wheel::Steering]);
        EXPECT_FLOAT_EQ(p.pedal0, wheel->_axes[Wheel::Pedal0]);
        EXPECT_FLOAT_EQ(p.pedal1, wheel->_axes[Wheel::Pedal1]);
        EXPECT_FLOAT_EQ(p.pedal2, wheel->_axes[Wheel::Pedal2]);
    }
}

TEST_F(WheelDX7Test, SteeringThenPedalsWithOneTimeStepPerFrame) {
    ScriptedJoystick *joystick = wheel_joystick();
    use_scripted({joystick});
    WheelDX7 *wheel = own(new WheelDX7);
    ASSERT_TRUE(wheel->init(0));
    wheel->add_handler(&recorder);
    // Drops the line logged by init, so that the check at the end sees only what the updates log.
    CaptureLogOutput::lines().clear();
    // The first update only takes the starting position: it reports nothing, although the axes are
    // away from their centres. The first frame's changes count from here, so x going from 100 to
    // -100 is a steer of -2.
    stand(joystick, 100, 0, 1000, 200);
    wheel->update();
    EXPECT_TRUE(recorder.take().empty());

    struct Frame {
        const char *what;
        LONG x, rz, z, y; // where the records lead
        std::vector<DIDEVICEOBJECTDATA> records;
        std::vector<std::string> events;
    } frames[] = {
        // Pedal 0 rises (negative), pedal 1 and pedal 2 fall (positive); pedal 2 over
        // its whole range is a change of 1 while its position moves by 2. The first
        // time step is the time stamp itself.
        {"all four axes",
         -100, 50, 0, 0,
         {{DIJOFS_Y, 0, 38, 0}, {DIJOFS_Z, 0, 39, 0}, {DIJOFS_RZ, 50, 39, 0}, {DIJOFS_X, DWORD(-100), 40, 0}},
         {"steer -2 40 #0", "pedal 0 -1 40 #0", "pedal 1 1 40 #0", "pedal 2 1 40 #0"}},
        {"steering and one pedal", 0, 25, 0, 0,
         {{DIJOFS_RZ, 25, 55, 0}, {DIJOFS_X, 0, 60, 0}}, {"steer 1 20 #0", "pedal 0 0.5 20 #0"}},
        {"a pedal alone", 0, 25, 500, 0, {{DIJOFS_Z, 250, 70, 0}, {DIJOFS_Z, 500, 75, 0}}, {"pedal 1 -0.5 15 #0"}},
        {"buttons first", 0, 25, 500, 100,
         {{DIJOFS_Y, 100, 80, 0}, {DIJOFS_BUTTON(4), 0x80, 81, 0}, {DIJOFS_BUTTON(4), 0, 82, 0}},
         {"down 4 #0", "up 4 #0", "pedal 2 -0.5 5 #0"}},
        {"hats, sliders, Rx and Ry are not its own", 0, 25, 500, 100,
         {{DIJOFS_POV(0), 0, 90, 0}, {DIJOFS_SLIDER(1), 3, 90, 0}, {DIJOFS_RX, 3, 91, 0}, {DIJOFS_RY, 3, 91, 0}},
         {}},
    };
    // A frame's time step runs from the last axis record of the frame before to its own last one:
    // 60 - 40 = 20, then 75 - 60 = 15. Two records of one axis make a single event.
    for (const Frame &f : frames) {
        SCOPED_TRACE(f.what);
        stand(joystick, f.x, f.rz, f.z, f.y);
        joystick->records = f.records;
        wheel->update();
        EXPECT_EQ(f.events, recorder.take());
    }
    // Only records of the wheel's own axes move the time: the button records at 81 and 82 and the
    // foreign axes at 90 and 91 leave it at 80.
    EXPECT_EQ(80u, wheel->_last_stick_time);
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

TEST_F(WheelDX7Test, TheFullRangeFromTheCentreIsAChangeOfOne) {
    ScriptedJoystick *joystick = scripted_joystick(DIDEVTYPEJOYSTICK_WHEEL);
    use_scripted({joystick});
    WheelDX7 *wheel = own(new WheelDX7);
    ASSERT_TRUE(wheel->init(0));
    wheel->add_handler(&recorder);
    wheel->update(); // centred
    joystick->state.lX = 10000;
    // The state and the record must agree on the new position; 7 is the time stamp and, as the
    // first one, also the time step.
    joystick->axis(DIJOFS_X, 10000, 7);
    wheel->update();
    EXPECT_EQ(std::vector<std::string>{"steer 1 7 #0"}, recorder.take());
}

} // namespace
