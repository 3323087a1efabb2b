// The DirectInput mouse: one update gives the button changes in the order they
// happened, then at most one summed move, then at most one wheel step; injected SDL
// mouse events go through the DirectInput stand-in's buffered records.
#include "FakeDInput.h"
#include "InputFixture.h"

#include "Driver/Input/InputDX7.h"
#include "Driver/Input/MouseDX7.h"

namespace {

using input_test::FakeDevice;
using input_test::FakeDirectInput;
using input_test::Recorder;

// Drives MouseDX7 from both sides. One fixture queues SDL events under a clock moved by hand, then
// runs an update and compares the strings the Recorder wrote; the other puts a scripted device
// beneath the mouse and checks the calls, properties and log lines it causes. Either way
// DirectInput has to be in place before the mouse's init and goes away after its uninit. The tests
// depend on when the clock moves: a step between two events gives them different stamps, and an
// event's time step is counted from the last stamp taken.
void push(SDL_Event &event) { ASSERT_EQ(1, SDL_PushEvent(&event)) << SDL_GetError(); }

void motion(int dx, int dy) {
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    // A failed ASSERT inside push leaves push only, so the calling test runs on with the failure
    // recorded.
    push(event);
}

void press(Uint8 button, bool down) {
    SDL_Event event = {};
    // Type and state carry the same fact twice and are set from the one flag, so that the event
    // cannot contradict itself.
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    push(event);
}

void wheel(int notches) {
    SDL_Event event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = notches;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    push(event);
}

class MouseDX7Test : public input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_TRUE(InputDX7::create());
        focus(true); // the DirectInput side learns who has the focus from here on
        init_tick = clock.ms();
        ASSERT_TRUE(mouse.init(0));
        mouse.add_handler(&recorder);
        mouse.update(); // acquires the device
        EXPECT_TRUE(events.empty());
        CaptureLogOutput::lines().clear();
    }
    // The mouse goes first, while the DirectInput object it got its device from still exists. Some
    // tests have already called uninit or destroy themselves, so both must accept a second call
    // with nothing left to release.
    void TearDown() override {
        mouse.uninit();
        InputDX7::destroy();
        InputTest::TearDown();
    }

    // Lets `ms` pass, then one frame.
    void frame(int ms = 0) {
        // The clock moves after the events were queued, so they keep their earlier stamps. With
        // events at 16 and frame(4), the update runs at 20 but the move still reports 16.
        clock.advance(ms);
        mouse.update();
    }

    MouseDX7 mouse;
    Recorder recorder{&events};
    DWORD init_tick = 0;
};

// Button changes keep their order among themselves but overtake the moves around them. The two
// moves, 5 at tick 10 and 3 at tick 16, become one of 8 whose step runs to the later record: 16 -
// 0. The second frame's records come at tick 40, which gives 40 - 16 = 24.
TEST_F(MouseDX7Test, ButtonsComeFirstInOrderThenOneSummedMove) {
    clock.advance(10);
    motion(5, 0);
    press(SDL_BUTTON_LEFT, true);
    clock.advance(6);
    motion(3, 0);
    press(SDL_BUTTON_LEFT, false);
    press(SDL_BUTTON_RIGHT, true);
    frame(4);
    // The first move's time step is measured from the tick count taken at init.
    EXPECT_EQ((std::vector<std::string>{"bdown 0", "bup 0", "bdown 1", "move 8 0 16"}), events);
    EXPECT_TRUE(mouse._buttons[1]);
    EXPECT_FALSE(mouse._buttons[0]);
    EXPECT_EQ(8, mouse._x);

    events.clear();
    clock.advance(20);
    motion(-1, 2);
    press(SDL_BUTTON_RIGHT, false);
    press(SDL_BUTTON_MIDDLE, true);
    press(SDL_BUTTON_X1, true); // the fourth button has no event
    frame();
    EXPECT_EQ((std::vector<std::string>{"bup 1", "bdown 2", "move -1 2 24"}), events); // since the last X record
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

// The sum 5 - 5 is zero, so no move is reported, yet tick 7 becomes the new stamp. The next move
// at tick 10 therefore reports 3; had the stamp stayed at init, it would report 10.
TEST_F(MouseDX7Test, MovesThatCancelOutStillMoveTheTimeStampOn) {
    clock.advance(7);
    motion(5, 0);
    motion(-5, 0);
    frame();
    EXPECT_TRUE(events.empty());
    clock.advance(3);
    motion(1, 0);
    frame();
    EXPECT_EQ(std::vector<std::string>{"move 1 0 3"}, events);
}

// A move whose time step would be zero is held back and added to later ones instead of being
// dropped. The held 2,1 and 3,0 join 1,1 once five ticks have passed, giving 6,2. The last move
// shows that the held sum is emptied on delivery: it reports 1,0 and not 7,2.
TEST_F(MouseDX7Test, MovementWithoutATimeStepWaitsForTheNextMove) {
    motion(2, 1); // stamped with the tick count taken at init: no time step
    frame();
    motion(3, 0);
    frame();
    EXPECT_TRUE(events.empty());
    clock.advance(5);
    motion(1, 1);
    frame();
    clock.advance(5);
    motion(1, 0);
    frame();
    EXPECT_EQ((std::vector<std::string>{"move 6 2 5", "move 1 0 5"}), events);
}

// Only the sign of the summed notches counts: 2 - 1 + 4 = 5 gives a single step of 1, and 1 - 1
// gives none. The row after the cancelled one still reports 10 and not 20, so a sum of zero moves
// the time stamp on here as well.
TEST_F(MouseDX7Test, OneWheelStepPerFrameWhateverTheSum) {
    struct Case {
        std::vector<int> notches;
        const char *event; // "" for none
    } cases[] = {{{1, 1}, "wheel 1 10"}, {{1, -1}, ""}, {{-3}, "wheel -1 10"}, {{2, -1, 4}, "wheel 1 10"}};
    for (const Case &c : cases) {
        events.clear();
        clock.advance(10);
        for (int n : c.notches)
            wheel(n);
        frame();
        EXPECT_EQ(*c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{}, events);
    }
    // A wheel turn and a move in one frame: the move first.
    events.clear();
    // Both events report 4, although no move came before this one in the test: moves and wheel
    // steps measure from the same stamp.
    clock.advance(4);
    wheel(-1);
    motion(0, 2);
    frame();
    EXPECT_EQ((std::vector<std::string>{"move 0 2 4", "wheel -1 4"}), events);
    // A frame without a time step still turns the wheel.
    events.clear();
    // Unlike a move, a wheel step is not held back when no time has passed; it goes out with a
    // step of 0.
    wheel(1);
    frame();
    EXPECT_EQ(std::vector<std::string>{"wheel 1 0"}, events);
}

// Both axes are multiplied by the sensitivity: at 2.5, the move 4,-2 becomes 10,-5. At 0 a move of
// 0,0 is still reported, because whether there was movement is decided on the sum before scaling.
// Compare the moves that cancel out, which report nothing.
TEST_F(MouseDX7Test, SensitivityScalesMovement) {
    struct Case {
        float sensitivity;
        const char *event;
    } cases[] = {{2.5f, "move 10 -5 10"}, {0.0f, "move 0 0 10"}, {10.0f, "move 40 -20 10"}};
    for (const Case &c : cases) {
        events.clear();
        mouse.set_sensitivity(c.sensitivity);
        clock.advance(10);
        motion(4, -2);
        frame();
        EXPECT_EQ(std::vector<std::string>{c.event}, events);
    }
}

// The rows run on one mouse and their order matters: the NAN row expects 0.75 because the row
// before it set that. NAN needs a check of its own, since it compares false against either limit.
// Zero is accepted as it is, while anything negative is raised to 0.1 and so ends up above zero.
TEST_F(MouseDX7Test, SensitivityIsKeptWithinItsRange) {
    struct Case {
        float requested;
        float kept;
        const char *warning; // "" for none
    } cases[] = {
        {-1.0f, 0.1f, "W:attempt to set negative sensitivity, forcing to 0.1\n"},
        {12.5f, 10.0f, "W:attempt to set too big sensitivity (12.500000), forcing to 10.000000\n"},
        {10.0f, 10.0f, ""},
        {0.0f, 0.0f, ""},
        {0.75f, 0.75f, ""},
        {NAN, 0.75f, "W:attempt to set invalid sensitivity, keeping 0.750000\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        CaptureLogOutput::lines().clear();
        mouse.set_sensitivity(c.requested);
        EXPECT_EQ(c.kept, mouse.sensitivity());
        EXPECT_EQ(*c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{}, log_of("MouseDX7"));
    }
    EXPECT_EQ(10.0f, mouse.max_sensitivity());
    ASSERT_TRUE(mouse.init(0)); // init starts over at 1
    EXPECT_EQ(1.0f, mouse.sensitivity());
}

// The device buffer holds 256 records; more in one frame overflow it.
TEST_F(MouseDX7Test, AnOverflowDeliversWhatCameBackAndNoButtonStaysHeld) {
    clock.advance(10);
    press(SDL_BUTTON_LEFT, true);
    for (int i = 0; i < 300; ++i)
        motion(1, 0);
    press(SDL_BUTTON_LEFT, false); // lost in the overflow
    frame();
    EXPECT_EQ((std::vector<std::string>{"bdown 0", "bup 0", "move 255 0 10"}), events);
    EXPECT_EQ(std::vector<std::string>{"W:mouse buffer overflowed, some input was lost\n"}, log_of("MouseDX7"));

    // A press and release that both came back are not reported twice.
    events.clear();
    clock.advance(10);
    // The press and release take two of the 256 records, which leaves room for 254 moves. The
    // state agrees with the last recorded change, so nothing is added.
    press(SDL_BUTTON_RIGHT, true);
    press(SDL_BUTTON_RIGHT, false);
    for (int i = 0; i < 300; ++i)
        motion(0, -1);
    frame();
    EXPECT_EQ((std::vector<std::string>{"bdown 1", "bup 1", "move 0 -254 10"}), events);

    // A press lost in the overflow is reported from the device's state.
    events.clear();
    clock.advance(10);
    // A diagonal motion takes two records, one for each axis, so 128 of them fill the buffer
    // before the press is queued.
    for (int i = 0; i < 300; ++i)
        motion(1, 1);
    press(SDL_BUTTON_MIDDLE, true);
    frame();
    EXPECT_EQ((std::vector<std::string>{"bdown 2", "move 128 128 10"}), events);
    // Lets go of the button so that it is not still down when the test ends.
    press(SDL_BUTTON_MIDDLE, false);
    frame();
}

TEST_F(MouseDX7Test, InTheBackgroundNothingHappensAndNothingIsLogged) {
    clock.advance(10);
    press(SDL_BUTTON_LEFT, true);
    frame();
    EXPECT_EQ(std::vector<std::string>{"bdown 0"}, events);
    events.clear();

    focus(false);
    clock.advance(10);
    // This movement is lost for good: the first move after the focus returns reports 1,0 and not
    // 5,4. Only the button change is caught up on, because it can be read from the state.
    motion(4, 4);
    press(SDL_BUTTON_LEFT, false); // released while another program has the mouse
    frame();
    frame(10);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(CaptureLogOutput::lines().empty());

    focus(true);
    frame(10);
    // The release that happened meanwhile is reported once the device reads again.
    EXPECT_EQ(std::vector<std::string>{"bup 0"}, events);
    events.clear();
    clock.advance(5);
    motion(1, 0);
    frame();
    // The ticks add up as 10 + 10 + 10 + 10 + 5 = 45. The button events in between did not touch
    // the time stamp.
    EXPECT_EQ(std::vector<std::string>{"move 1 0 45"}, events); // since init: no move was taken before
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

// update_state reads the device directly, past the sensitivity: x is 4 and not 12. The axes count
// from the previous read, so a second call finds 0, while a button stays set for as long as it is
// held. One notch of the wheel is 120.
TEST_F(MouseDX7Test, TheImmediateStateIsRelativeAndUnscaled) {
    mouse.set_sensitivity(3.0f);
    clock.advance(1); // a time step, so the move is delivered, not held back for the next test
    motion(4, -2);
    wheel(1);
    press(SDL_BUTTON_RIGHT, true);
    mouse.update_state();
    EXPECT_EQ(4, mouse._x);
    EXPECT_EQ(-2, mouse._y);
    EXPECT_EQ(120, mouse._z);
    EXPECT_TRUE(mouse._buttons[1]);
    mouse.update_state();
    EXPECT_EQ(0, mouse._x);
    EXPECT_TRUE(mouse._buttons[1]);
    press(SDL_BUTTON_RIGHT, false);
    // The direct reads left the buffered records where they were; this frame takes them out.
    frame(1);
}

TEST_F(MouseDX7Test, InitLogsTheMouseAndUninitReleasesIt) {
    mouse.uninit();
    EXPECT_EQ(nullptr, MouseDX7::device());
    CaptureLogOutput::lines().clear();
    ASSERT_TRUE(mouse.init(0));
    EXPECT_NE(nullptr, MouseDX7::device());
    EXPECT_EQ((std::vector<std::string>{"i:mouse initialized, using traditional mouse \"Mouse\"\n",
                                        "i:switched to relative mode, calibrated data\n"}),
              log_of("MouseDX7"));
    mouse.uninit();
    CaptureLogOutput::lines().clear();
    // Without a device, update still goes through both its parts, the state first and the buffered
    // records second. Each warns and gives up, so there are two lines and no event.
    mouse.update();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ((std::vector<std::string>{"W:no device, ignoring update_state\n",
                                        "W:no device, aborting buffered data reading\n"}),
              log_of("MouseDX7"));
    EXPECT_FALSE(mouse.acquire());
}

TEST_F(MouseDX7Test, InitWithoutAWindowOrWithoutDirectInputFails) {
    mouse.uninit();
    // With no window, init gets as far as creating the device and then fails with E_HANDLE. The
    // device stays until uninit, so a failed init needs one too.
    Core::Instance()->set_window(nullptr, false, nullptr);
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(mouse.init(0));
    EXPECT_EQ(std::vector<std::string>{std::string("E:FAILED to init mouse:\n") + dinput_error_text(E_HANDLE) + "\n"},
              log_of("MouseDX7"));
    EXPECT_NE(nullptr, MouseDX7::device()); // what the earlier steps made stays
    mouse.uninit();
    // With DirectInput itself gone, init fails one step earlier, at creating the device, and the
    // error text differs accordingly.
    InputDX7::destroy();
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(mouse.init(0));
    EXPECT_EQ(std::vector<std::string>{std::string("E:FAILED to create mouse device:\n") +
                                       dinput_error_text(DIERR_NOTINITIALIZED) + "\n"},
              log_of("MouseDX7"));
}

// Every step of init through a scripted device.
class MouseDX7ScriptedTest : public input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        dinput.devices = {&device};
        // The low byte holds the device type and the next byte the kind of mouse, hence the shift
        // by 8.
        device.dev_type = DIDEVTYPE_MOUSE | (DIDEVTYPEMOUSE_TRADITIONAL << 8);
        device.product = "Scripted";
        InputDX7::adopt(&dinput);
    }
    void TearDown() override {
        mouse.uninit();
        InputDX7::adopt(nullptr);
        InputTest::TearDown();
    }
    static std::string text(HRESULT hr) { return dinput_error_text(hr); }

    // Declared before the mouse and so destroyed after it: the mouse never outlives the objects it
    // calls.
    FakeDirectInput dinput;
    FakeDevice device;
    MouseDX7 mouse;
};

// A failing property gives two lines, the first under "Mouse" and the second under "MouseDX7"
// saying which setting it was, so the rows compare categories too. The rows for axis mode and
// calibration expect the "initialized" line first, because the mouse is named before those two are
// set.
TEST_F(MouseDX7ScriptedTest, EachFailingInitStepSaysWhich) {
    struct Case {
        const char *call;
        HRESULT hr;
        std::vector<std::string> lines; // "category|level:text"
    } cases[] = {
        {"coop", E_HANDLE, {"MouseDX7|E:FAILED to init mouse:\n" + text(E_HANDLE) + "\n"}},
        {"format", DIERR_ACQUIRED, {"MouseDX7|E:FAILED to set mouse data-format:\n" + text(DIERR_ACQUIRED) + "\n"}},
        {"event", DIERR_HANDLEEXISTS, {"MouseDX7|E:FAILED to set event:\n" + text(DIERR_HANDLEEXISTS) + "\n"}},
        {"set buffer",
         DIERR_INVALIDPARAM,
         {"Mouse|E:FAILED to set mouse property:\n" + text(DIERR_INVALIDPARAM) + "\n",
          "MouseDX7|E:FAILED to set mouse data buffer size:\n" + text(DIERR_INVALIDPARAM) + "\n"}},
        {"info", DIERR_GENERIC, {"MouseDX7|E:FAILED to get mouse info:\n" + text(DIERR_GENERIC) + "\n"}},
        {"set axis-mode",
         DIERR_UNSUPPORTED,
         {"MouseDX7|i:mouse initialized, using traditional mouse \"Scripted\"\n",
          "Mouse|E:FAILED to set mouse property:\n" + text(DIERR_UNSUPPORTED) + "\n",
          "MouseDX7|E:FAILED to switch axis-mode:\n" + text(DIERR_UNSUPPORTED) + "\n"}},
        {"set calibration",
         DIERR_UNSUPPORTED,
         {"MouseDX7|i:mouse initialized, using traditional mouse \"Scripted\"\n",
          "Mouse|E:FAILED to set mouse property:\n" + text(DIERR_UNSUPPORTED) + "\n",
          "MouseDX7|E:FAILED to switch calibration-mode:\n" + text(DIERR_UNSUPPORTED) + "\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        // Replaces the whole map, so that only this row's call fails and the earlier ones work
        // again.
        device.fail = {{c.call, c.hr}};
        CaptureLogOutput::lines().clear();
        EXPECT_FALSE(mouse.init(0));
        std::vector<std::string> lines;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            lines.push_back(line.category + "|" + line.level + ":" + line.text);
        EXPECT_EQ(c.lines, lines);
    }
    dinput.create_result = DIERR_OUTOFMEMORY;
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(mouse.init(0));
    EXPECT_EQ(std::vector<std::string>{"E:FAILED to create mouse device:\n" + text(DIERR_OUTOFMEMORY) + "\n"},
              log_of("MouseDX7"));
    EXPECT_EQ(1u, device.refs); // every device made along the way was released
}

TEST_F(MouseDX7ScriptedTest, InitAsksForARelativeBufferedMouse) {
    ASSERT_TRUE(mouse.init(0));
    EXPECT_EQ(256u, device.dword_props["buffer"].dwData);
    EXPECT_EQ(DWORD(DIPROPAXISMODE_REL), device.dword_props["axis-mode"].dwData);
    EXPECT_EQ(DWORD(DIPROPCALIBRATIONMODE_COOKED), device.dword_props["calibration"].dwData);
    for (const auto &prop : device.dword_props) {
        // The size covers the 16-byte header and the 4-byte value after it: 16 + 4 = 20.
        // DirectInput refuses a property whose sizes are wrong.
        EXPECT_EQ(20u, prop.second.diph.dwSize);
        EXPECT_EQ(16u, prop.second.diph.dwHeaderSize);
        EXPECT_EQ(DWORD(DIPH_DEVICE), prop.second.diph.dwHow);
    }
    EXPECT_NE(nullptr, device.event);
}

// Init runs again for each row with no uninit between, and has to read the kind afresh. An
// unlisted kind such as 9 gets the same words as the unknown one.
TEST_F(MouseDX7ScriptedTest, TheKindOfMouseIsNamed) {
    const struct {
        BYTE subtype;
        const char *word;
    } cases[] = {{DIDEVTYPEMOUSE_TRADITIONAL, "traditional"}, {DIDEVTYPEMOUSE_FINGERSTICK, "finger-stick"},
                 {DIDEVTYPEMOUSE_TOUCHPAD, "touchpad"},        {DIDEVTYPEMOUSE_TRACKBALL, "trackball"},
                 {DIDEVTYPEMOUSE_UNKNOWN, "not specified"},     {9, "not specified"}};
    for (const auto &c : cases) {
        device.dev_type = DIDEVTYPE_MOUSE | (DWORD(c.subtype) << 8);
        CaptureLogOutput::lines().clear();
        ASSERT_TRUE(mouse.init(0));
        EXPECT_EQ("i:mouse initialized, using " + std::string(c.word) + " mouse \"Scripted\"\n",
                  log_of("MouseDX7").at(0));
    }
}

TEST_F(MouseDX7ScriptedTest, ALostDeviceIsAcquiredAgainSilently) {
    ASSERT_TRUE(mouse.init(0));
    std::vector<std::string> events;
    Recorder recorder(&events);
    mouse.add_handler(&recorder);
    device.add_record(DIMOFS_BUTTON0, 0x80, 1);
    device.data_result = DIERR_INPUTLOST;
    // The first result lets the state be read; the six losses after it outnumber the four tries
    // made for the records. The loop must therefore end by its own limit and not because the
    // script ran out.
    device.acquire_results = {DI_OK, DIERR_INPUTLOST, DIERR_INPUTLOST, DIERR_INPUTLOST, DIERR_INPUTLOST,
                              DIERR_INPUTLOST, DIERR_INPUTLOST};
    device.calls.clear();
    CaptureLogOutput::lines().clear();
    mouse.update();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
    // One acquire for the state, then a bounded number of tries for the records.
    EXPECT_EQ((std::vector<std::string>{"acquire", "state", "data", "acquire", "acquire", "acquire", "acquire"}),
              device.calls);

    // The state read failing with anything else is logged; the records are still read.
    device.calls.clear();
    // The record added before the loss is still queued, so this update delivers its "bdown 0" even
    // though the state read fails.
    device.data_result = DI_OK;
    device.acquire_results.clear();
    device.state_results = {DIERR_INVALIDPARAM};
    mouse.update();
    EXPECT_EQ(std::vector<std::string>{"E:FAILED to get device state:\n" + text(DIERR_INVALIDPARAM) + "\n"},
              log_of("MouseDX7"));
    EXPECT_EQ(std::vector<std::string>{"bdown 0"}, events);
    // The recorder is local and is destroyed before TearDown calls the mouse again, so it has to
    // be taken off here.
    mouse.remove_handler(&recorder);
}

} // namespace
