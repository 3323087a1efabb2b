// The DirectInput gamepad: set-up, buttons, hat directions and stick movements turned
// into events from the device's records, and the state users read.
#include "JoystickFixture.h"

#include "Driver/Input/GamepadDX7.h"

namespace {

using input_test::ScriptedJoystick;

class GamepadDX7Test : public input_test::JoystickTest {
protected:
    // A gamepad bound to a scripted joystick, with the recorder listening.
    GamepadDX7 *bound(ScriptedJoystick *joystick) {
        use_scripted({joystick});
        GamepadDX7 *pad = own(new GamepadDX7);
        EXPECT_TRUE(pad->init(0));
        pad->add_handler(&recorder);
        joystick->calls.clear();
        CaptureLogOutput::lines().clear();
        return pad;
    }
};

TEST_F(GamepadDX7Test, InitConfiguresTheDeviceAndKeepsTheAxisRanges) {
    ScriptedJoystick *joystick = scripted_joystick();
    joystick->ranges[DIJOFS_X] = {0, 255};
    joystick->ranges[DIJOFS_Y] = {-100, 100};
    joystick->ranges[DIJOFS_RZ] = {0, 65535}; // Z is missing: it keeps what was asked for
    use_scripted({joystick});
    GamepadDX7 *pad = own(new GamepadDX7);
    ASSERT_TRUE(pad->init(0));
    EXPECT_EQ(0, pad->index());
    EXPECT_EQ((std::vector<i32>{0, -100, -10000, 0}), std::vector<i32>(pad->_axis_min, pad->_axis_min + 4));
    EXPECT_EQ((std::vector<i32>{255, 100, 10000, 65535}), std::vector<i32>(pad->_axis_max, pad->_axis_max + 4));
    EXPECT_EQ(6u, joystick->range_props.size());
    EXPECT_EQ(-10000, joystick->range_props[0].lMin);
    EXPECT_EQ(256u, joystick->dword_props["buffer"].dwData);
    EXPECT_EQ(DWORD(DIPROPAXISMODE_ABS), joystick->dword_props["axis-mode"].dwData);
    EXPECT_EQ(DWORD(DIPROPCALIBRATIONMODE_COOKED), joystick->dword_props["calibration"].dwData);
    EXPECT_EQ(500u, joystick->dword_props["dead-zone"].dwData);
    EXPECT_EQ(DWORD(DIPROPAUTOCENTER_OFF), joystick->dword_props["auto-center"].dwData);
    EXPECT_EQ(std::vector<std::string>{"i:switched to absolute mode, calibrated data\n"}, log_of("GamepadDX7"));
    EXPECT_TRUE(pad->has_feedback());
    // Not acquired until the first update.
    EXPECT_EQ(0, std::count(joystick->calls.begin(), joystick->calls.end(), "acquire"));

    // The state maps each axis through its own range.
    joystick->state.lX = 255;
    joystick->state.lY = -100;
    joystick->state.lZ = 5000;
    joystick->state.lRz = 65535 / 4;
    joystick->state.rgbButtons[0] = 0x80;
    joystick->state.rgbButtons[31] = 0x81;
    joystick->state.rgbButtons[5] = 0x7F;
    pad->update();
    EXPECT_FLOAT_EQ(1.0f, pad->_axes[0]);
    EXPECT_FLOAT_EQ(-1.0f, pad->_axes[1]);
    EXPECT_FLOAT_EQ(0.5f, pad->_axes[2]);
    EXPECT_NEAR(-0.5f, pad->_axes[3], 1e-4);
    EXPECT_TRUE(pad->_buttons[0]);
    EXPECT_TRUE(pad->_buttons[31]);
    EXPECT_FALSE(pad->_buttons[5]);

    // Moving X over its whole range is a change of 2 on the -1..1 scale; the time of a
    // stick event counts even when nobody listens.
    joystick->state.lX = 0;
    joystick->axis(DIJOFS_X, 0, 500);
    pad->update();
    pad->add_handler(&recorder);
    joystick->state.lX = 255;
    joystick->axis(DIJOFS_X, 255, 520);
    pad->update();
    EXPECT_EQ(std::vector<std::string>{"stick 0 2 0 20 #0"}, recorder.take());
    pad->uninit();
    EXPECT_EQ(2u, joystick->refs); // the pool's and no more
}

TEST_F(GamepadDX7Test, RecordsBecomeEventsInBufferOrderWithTheSticksLast) {
    ScriptedJoystick *joystick = scripted_joystick();
    GamepadDX7 *pad = bound(joystick);
    joystick->add_record(DIJOFS_BUTTON(3), 0x80, 10);
    joystick->axis(DIJOFS_X, 5000, 11);
    joystick->add_record(DIJOFS_POV(0), 9000, 12);
    joystick->axis(DIJOFS_X, 2000, 13);
    joystick->add_record(DIJOFS_BUTTON(3), 0x80, 14); // a second press makes a second event
    joystick->axis(DIJOFS_X, 10000, 15);
    joystick->add_record(DIJOFS_POV(1), 0, 16); // only the first hat counts
    joystick->axis(DIJOFS_RX, 300, 17);         // axes and sliders that are not used
    joystick->axis(DIJOFS_RY, 300, 17);
    joystick->axis(DIJOFS_SLIDER(0), 300, 18);
    joystick->add_record(DIJOFS_BUTTON(3), 0x00, 19);
    pad->update();
    // The first stick event's time step is its time stamp itself: nothing came before.
    EXPECT_EQ((std::vector<std::string>{"down 3 #0", "pov-down 1 #0", "down 3 #0", "up 3 #0", "stick 0 1 0 17 #0"}),
              recorder.take());
    EXPECT_EQ(17u, pad->_last_stick_time);

    // X and Z in one frame: stick 0, then stick 1 with no time between them.
    joystick->state.lX = 10000;
    pad->update();
    EXPECT_TRUE(recorder.take().empty()); // no records, no events
    joystick->axis(DIJOFS_Z, -10000, 40);
    joystick->axis(DIJOFS_X, 0, 40);
    joystick->axis(DIJOFS_X, -5000, 40);
    pad->update();
    EXPECT_EQ((std::vector<std::string>{"stick 0 -1.5 0 23 #0", "stick 1 -1 0 0 #0"}), recorder.take());

    // Only the unused axes moved: nothing.
    joystick->axis(DIJOFS_RX, 1, 50);
    joystick->axis(DIJOFS_SLIDER(1), 1, 50);
    pad->update();
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

TEST_F(GamepadDX7Test, HatRecordsPressAndReleaseDirectionsInDirectionOrder) {
    const DWORD centred = 0xFFFFFFFFu;
    struct Case {
        const char *what;
        DWORD before;
        std::vector<DWORD> records;
        std::vector<std::string> events;
    } cases[] = {
        {"up to right", 0, {9000}, {"pov-up 0 #0", "pov-down 1 #0"}},
        {"right to up", 9000, {0}, {"pov-down 0 #0", "pov-up 1 #0"}},
        {"up-right to centred", 4500, {centred}, {"pov-up 0 #0", "pov-up 1 #0"}},
        {"centred to down-left", centred, {22500}, {"pov-down 2 #0", "pov-down 3 #0"}},
        {"up-left to down-right", 31500, {13500}, {"pov-up 0 #0", "pov-down 1 #0", "pov-down 2 #0", "pov-up 3 #0"}},
        {"no change", 18000, {18000}, {}},
        {"centred by its low word", 0, {0x1234FFFFu}, {"pov-up 0 #0"}},
        {"each record against the one before",
         centred,
         {0, 9000, 18000},
         {"pov-down 0 #0", "pov-up 0 #0", "pov-down 1 #0", "pov-up 1 #0", "pov-down 2 #0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedJoystick *joystick = scripted_joystick();
        GamepadDX7 *pad = bound(joystick);
        joystick->state.rgdwPOV[0] = c.before;
        pad->update();
        recorder.take();
        for (DWORD value : c.records)
            joystick->add_record(DIJOFS_POV(0), value, 30);
        pad->update();
        EXPECT_EQ(c.events, recorder.take());
    }
}

TEST_F(GamepadDX7Test, TheStateHatSetsTheDirectionFlags) {
    struct Case {
        DWORD value;
        bool up, right, down, left;
    } cases[] = {
        {0, true, false, false, false},         {4500, true, true, false, false},
        {9000, false, true, false, false},      {13500, false, true, true, false},
        {18000, false, false, true, false},     {22500, false, false, true, true},
        {27000, false, false, false, true},     {31500, true, false, false, true},
        {0xFFFFFFFF, false, false, false, false}, {0x0000FFFF, false, false, false, false},
    };
    ScriptedJoystick *joystick = scripted_joystick();
    GamepadDX7 *pad = bound(joystick);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        joystick->state.rgdwPOV[0] = c.value;
        joystick->state.rgdwPOV[1] = 9000; // other hats are not read
        pad->update();
        EXPECT_EQ((std::vector<bool>{c.up, c.right, c.down, c.left}), std::vector<bool>(pad->_pov, pad->_pov + 4));
    }
    EXPECT_TRUE(recorder.take().empty()); // the state alone makes no events
}

// An axis whose range cannot be read back would give an empty range: it is taken with
// the range asked for, so movements stay finite.
TEST_F(GamepadDX7Test, AnUnreadableRangeFallsBackToTheRequestedOne) {
    ScriptedJoystick *joystick = scripted_joystick();
    joystick->fail["get range"] = DIERR_INPUTLOST;
    use_scripted({joystick});
    GamepadDX7 *pad = own(new GamepadDX7);
    ASSERT_TRUE(pad->init(0)); // a range failure does not fail init
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(-10000, pad->_axis_min[k]);
        EXPECT_EQ(10000, pad->_axis_max[k]);
    }
    pad->add_handler(&recorder);
    joystick->axis(DIJOFS_Y, 10000, 5);
    joystick->axis(DIJOFS_RZ, -10000, 5);
    pad->update();
    EXPECT_EQ((std::vector<std::string>{"stick 0 0 1 5 #0", "stick 1 0 -1 0 #0"}), recorder.take());
}

TEST_F(GamepadDX7Test, EveryEventNamesTheGamepadByItsPoolIndex) {
    ScriptedJoystick *first = scripted_joystick();
    ScriptedJoystick *second = scripted_joystick();
    use_scripted({first, second});
    GamepadDX7 *pad = own(new GamepadDX7);
    ASSERT_TRUE(pad->init(1));
    EXPECT_EQ(1, pad->index());
    EXPECT_EQ(3u, second->refs); // the pool's and the gamepad's
    EXPECT_EQ(2u, first->refs);
    pad->add_handler(&recorder);
    second->add_record(DIJOFS_BUTTON(7), 0x80, 3);
    second->add_record(DIJOFS_POV(0), 27000, 3);
    second->axis(DIJOFS_Z, 10000, 4);
    pad->update();
    EXPECT_EQ((std::vector<std::string>{"down 7 #1", "pov-down 3 #1", "stick 1 1 0 4 #1"}), recorder.take());
}

TEST_F(GamepadDX7Test, AFailedReadMakesNoEventsAndKeepsTheState) {
    ScriptedJoystick *joystick = scripted_joystick();
    GamepadDX7 *pad = bound(joystick);
    joystick->state.lX = 10000;
    pad->update();
    joystick->state.lX = -10000;
    joystick->state_results = {DIERR_INPUTLOST};
    joystick->add_record(DIJOFS_BUTTON(0), 0x80, 9);
    pad->update();
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_FLOAT_EQ(1.0f, pad->_axes[0]);
    pad->update(); // the records wait for the next good read
    EXPECT_EQ(std::vector<std::string>{"down 0 #0"}, recorder.take());
    EXPECT_FLOAT_EQ(-1.0f, pad->_axes[0]);
}

} // namespace
