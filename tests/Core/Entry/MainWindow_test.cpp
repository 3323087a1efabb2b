// The main window procedure and the main loop, on a hand-driven clock.
#include "Core/Runtime/Core.h"
#include "Core/IO/FileSystem.h"
#include "Core/Resource/InputDataFile.h"
#include "Core/Entry/MainWindow.h"
#include "Core/Entry/Win32EventHandler.h"
#include "Core/Resource/ResourceCache.h"

#include "LogCapture.h"
#include "Core/TestClock.h"
#include "Core/WindowTestUtil.h"
#include "Win32/Input.h"
#include "Win32/InputInject.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Application that records the ticks it gets and counts its frames. The callback runs inside the
// drawing of a frame, where a test can move the clock, post messages or quit.
struct LoopApp : Application {
    void update(int ms) override { updates.push_back(ms); }
    void visualize() override {
        // Counted before the callback, so the first frame is number 1.
        ++visualizes;
        if (on_visualize)
            on_visualize(visualizes);
    }
    void on_activate() override { ++activations; }
    void on_deactivate() override { ++deactivations; }
    std::vector<int> updates;
    int visualizes = 0, activations = 0, deactivations = 0;
    std::function<void(int)> on_visualize;
};

// Records the ticks that reach an updatable object, to be compared with those of the application.
// Constructing it is enough to have it updated.
struct TickProbe : Updatable {
    TickProbe() { active = 1; }
    void update(int dt) override { ticks.push_back(dt); }
    std::vector<int> ticks;
};

// The entry state is global, so it is reset on both sides of a test.
class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        // Takes out messages left by earlier tests; a quit message among them would end the next
        // main loop at once.
        pump_messages();
        entry::reset();
    }
    void TearDown() override {
        // Tests leave entry::application pointing at a local object that is gone by now, so the
        // state must not reach the next test.
        entry::reset();
        Log::close();
    }
};

// Time adds up from frame to frame, and once it is above 1.0 ms its whole part goes out as a
// single tick. Four frames of 0.3 make 1.2, which gives one tick of 1 and leaves 0.2.
TEST_F(MainLoopTest, WholeMillisecondTicksWithTheFractionCarriedOver) {
    struct Case {
        std::vector<double> steps; // what each drawn frame takes
        std::vector<int> ticks;
    } cases[] = {
        {{1.0}, {}},               // exactly 1.0 does not tick
        {{1.0, 0.5}, {1}},         // 1.5 ticks once, 0.5 stays
        {{37.9, 0.1, 0.05}, {37, 1}}, // 0.9 carried, 1.0 waits, 1.05 ticks
        {{250.0}, {250}},          // one tick however long the stall
        {{0.3, 0.3, 0.3, 0.3}, {1}},
        {{0.0, 2.0, 0.0}, {2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.steps));
        TestClock clock;
        LoopApp app;
        TickProbe probe;
        app.set_active(true);
        // Frame n takes steps[n - 1], and the frame after the last step quits. That extra frame is
        // why one more than the number of steps is expected below.
        app.on_visualize = [&](int n) {
            if (n <= int(c.steps.size()))
                clock.advance_ms(c.steps[size_t(n) - 1]);
            else
                app.quit();
        };
        // The core goes on counting across the cases, so the difference is checked.
        u32 frames = Core::Instance()->frame_count();
        main_loop(&app);
        EXPECT_EQ(c.ticks, app.updates);
        std::vector<int> probe_ticks;
        // The object gets as many ticks as the application, but its first one is 0: {37, 1}
        // becomes {0, 1}. Without any tick its list stays empty too.
        if (!c.ticks.empty()) {
            probe_ticks.push_back(0); // its first step, as for every new object
            probe_ticks.insert(probe_ticks.end(), c.ticks.begin() + 1, c.ticks.end());
        }
        EXPECT_EQ(probe_ticks, probe.ticks);
        EXPECT_EQ(int(c.steps.size()) + 1, app.visualizes);
        EXPECT_EQ(frames + c.steps.size() + 1, Core::Instance()->frame_count());
        // The loop does not sleep while the window is shown and active.
        EXPECT_TRUE(clock.sleeps.empty());
    }
}

TEST_F(MainLoopTest, MinimisedPausesUpdatesWhileDrawingGoesOnAfterSleeps) {
    TestClock clock;
    // Posted messages reach the procedure under test through this window. Those from its creation
    // are pumped before the application is set, so they cannot affect it.
    TestWindow window("MainLoopTest", &MainWndProc);
    pump_messages();
    LoopApp app;
    entry::application = &app;
    app.set_active(true);
    // Frame 1 gives the tick of 5. The 5 ms of frame 2 are lost, as the minimise message is
    // handled before the next update. Frames 3 to 5 are drawn minimised, with a sleep before each.
    // Frame 5 asks for the restore, frame 6 gives the tick of 4 and frame 7 quits.
    app.on_visualize = [&](int n) {
        switch (n) {
        case 1:
            clock.advance_ms(5);
            break;
        case 2:
            // Posted, not sent, so the window counts as shown until the loop next takes its
            // messages.
            PostMessageA(window.hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
            clock.advance_ms(5);
            break;
        case 5:
            PostMessageA(window.hwnd, WM_SIZE, SIZE_RESTORED, 0);
            break;
        case 6:
            clock.advance_ms(4);
            break;
        case 7:
            app.quit();
            break;
        default:
            break;
        }
    };
    main_loop(&app);
    // The time spent minimised (and the frame that was cut by the pause) never
    // arrives as a tick.
    EXPECT_EQ((std::vector<int>{5, 4}), app.updates);
    EXPECT_EQ((std::vector<int64_t>{10000000, 10000000, 10000000}), clock.sleeps);
    EXPECT_EQ(7, app.visualizes);
    EXPECT_TRUE(entry::_window_shown);
}

TEST_F(MainLoopTest, QuitMessageEndsTheLoopAtOnce) {
    TestClock clock;
    LoopApp app;
    app.set_active(true);
    // The message stops the loop before a second frame, and the application itself is not marked
    // as quitting.
    app.on_visualize = [&](int) { PostQuitMessage(0); };
    main_loop(&app);
    EXPECT_EQ(1, app.visualizes);
    EXPECT_FALSE(app.is_quitting());
}

// Stands in for a keyboard or mouse handler and notes the message numbers in the order they come.
struct Recorder : Win32EventHandler {
    LRESULT on_message(UINT message, WPARAM, LPARAM) override {
        got.push_back(message);
        return 0;
    }
    std::vector<UINT> got;
};

// Adds a recorder in each of the two handler slots to the main loop fixture.
class MainWndProcTest : public MainLoopTest {
protected:
    void SetUp() override {
        MainLoopTest::SetUp();
        Win32EventHandler::RegisterHandler(Win32EventHandler::KeyboardSlot, &keyboard);
        Win32EventHandler::RegisterHandler(Win32EventHandler::MouseSlot, &mouse);
    }
    void TearDown() override {
        // The slots are cleared while the recorders still exist, since they are members of the
        // fixture and are destroyed after TearDown.
        Win32EventHandler::UnRegisterHandler(Win32EventHandler::KeyboardSlot);
        Win32EventHandler::UnRegisterHandler(Win32EventHandler::MouseSlot);
        MainLoopTest::TearDown();
    }
    Recorder keyboard, mouse;
};

// Mouse messages go to both slots, keyboard messages to the keyboard slot alone. Of the double
// clicks just the left one is passed on.
TEST_F(MainWndProcTest, KeyboardAndMouseMessagesReachTheirSlots) {
    struct Case {
        UINT message;
        bool to_mouse, to_keyboard;
    } cases[] = {
        {WM_MOUSEMOVE, true, true},      {WM_LBUTTONDOWN, true, true},   {WM_LBUTTONUP, true, true},
        {WM_LBUTTONDBLCLK, true, true},  {WM_RBUTTONDOWN, true, true},   {WM_RBUTTONUP, true, true},
        {WM_MBUTTONDOWN, true, true},    {WM_MBUTTONUP, true, true},     {WM_MOUSEHOVER, true, true},
        {WM_MOUSELEAVE, true, true},     {WM_KEYDOWN, false, true},      {WM_KEYUP, false, true},
        {WM_CHAR, false, true},          {WM_SYSKEYDOWN, false, true},   {WM_SYSKEYUP, false, true},
        {WM_RBUTTONDBLCLK, false, false}, {WM_MBUTTONDBLCLK, false, false}, {WM_MOUSEWHEEL, false, false},
        {WM_DEADCHAR, false, false},     {WM_SYSCHAR, false, false},
    };
    for (bool activated : {true, false}) {
        entry::_window_activated = activated;
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.message << (activated ? " activated" : " inactive"));
            keyboard.got.clear();
            mouse.got.clear();
            MainWndProc(nullptr, c.message, 'A', 0);
            EXPECT_EQ(c.to_keyboard ? 1u : 0u, keyboard.got.size());
            // Activation matters to the mouse slot alone: a left press in an inactive window still
            // gives the keyboard slot one message but the mouse slot none.
            EXPECT_EQ(c.to_mouse && activated ? 1u : 0u, mouse.got.size());
        }
    }
}

TEST_F(MainWndProcTest, ActivationAndMinimisingPauseAndResume) {
    TestClock clock;
    LoopApp app;
    // The timer has to be running, so that the checks for a pause say something.
    entry::main_timer.start(1);
    // Before the application exists nothing changes.
    MainWndProc(nullptr, WM_ACTIVATE, WA_INACTIVE, 0);
    MainWndProc(nullptr, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_TRUE(entry::_window_activated);
    EXPECT_TRUE(entry::_window_shown);
    EXPECT_FALSE(entry::main_timer.is_paused());

    entry::application = &app;
    app.set_active(true);
    MainWndProc(nullptr, WM_ACTIVATE, WA_INACTIVE, 0);
    MainWndProc(nullptr, WM_ACTIVATE, WA_INACTIVE, 0); // already inactive: nothing more
    EXPECT_FALSE(app.is_active());
    // Two messages, one notification: the second finds the window already inactive. The same holds
    // for the two activations below, and the set_active(true) above adds nothing to their count.
    EXPECT_EQ(1, app.deactivations);
    EXPECT_FALSE(entry::_window_activated);
    EXPECT_TRUE(entry::main_timer.is_paused());
    MainWndProc(nullptr, WM_ACTIVATE, WA_CLICKACTIVE, 0);
    MainWndProc(nullptr, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(app.is_active());
    EXPECT_EQ(1, app.activations);
    EXPECT_TRUE(entry::_window_activated);
    EXPECT_FALSE(entry::main_timer.is_paused());

    // Minimising pauses by itself, without any activation message.
    MainWndProc(nullptr, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_FALSE(entry::_window_shown);
    EXPECT_FALSE(app.is_active());
    EXPECT_TRUE(entry::main_timer.is_paused());
    // A maximised size neither hides nor shows the window, so a paused application stays paused
    // until the restore.
    MainWndProc(nullptr, WM_SIZE, SIZE_MAXIMIZED, 0); // neither
    EXPECT_FALSE(app.is_active());
    MainWndProc(nullptr, WM_SIZE, SIZE_RESTORED, 0);
    EXPECT_TRUE(entry::_window_shown);
    EXPECT_TRUE(app.is_active());
    EXPECT_FALSE(entry::main_timer.is_paused());
}

// What the window system reports, as SDL gives it, through the platform's messages:
// the game runs only while its window is shown and activated, and whenever it runs a
// click reaches the mouse. The boss key only asks for the window to be minimised.
TEST_F(MainWndProcTest, TheGameRunsOnlyWhileShownAndActivatedAndThenHearsClicks) {
    enum Step { FocusLost, FocusGained, Minimised, Restored, Resized, BossKey, DesktopMinimises };
    // Being shown and being activated are separate conditions and both must hold. After FocusLost,
    // Minimised, Restored the window is shown again but still not activated, so the game stays
    // paused until FocusGained.
    struct Case {
        const char *name;
        std::vector<Step> steps;
        bool runs;
    } cases[] = {
        {"as started", {}, true},
        {"the focus goes to another window", {FocusLost}, false},
        {"and comes back", {FocusLost, FocusGained}, true},
        {"minimised and restored by a window manager", {FocusLost, Minimised, Restored, FocusGained}, true},
        {"restored while another window keeps the focus", {FocusLost, Minimised, Restored}, false},
        {"resized while another window has the focus", {FocusLost, Resized}, false},
        {"activated while still minimised", {Minimised, FocusLost, FocusGained}, false},
        {"minimised with the focus kept", {Minimised}, false},
        {"and restored", {Minimised, Restored}, true},
        {"the boss key on a desktop that does not minimise", {BossKey}, true},
        {"the boss key pressed twice there", {BossKey, BossKey}, true},
        {"the boss key on a desktop that minimises", {DesktopMinimises, BossKey}, false},
        {"restored from there", {DesktopMinimises, BossKey, Restored, FocusGained}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one run of SetUp, so the global state has to be made fresh for each.
        entry::reset();
        TestClock clock;
        TestWindow window("MainWndProcReports", &MainWndProc);
        LoopApp app;
        entry::application = &app;
        entry::main_timer.start(1);
        app.set_active(true);
        HWND old = Core::Instance()->hwnd();
        // The boss key acts on the core's window, so the test window takes that place for the
        // length of the case.
        Core::Instance()->set_window(window.hwnd, false, "test");
        // Shown and pumped first, so that the steps start from a window that is shown and
        // activated.
        ShowWindow(window.hwnd, SW_SHOWNORMAL);
        pump_messages();
        for (Step step : c.steps) {
            switch (step) {
            case FocusLost:
                platform_inject_window_event(window.hwnd, SDL_WINDOWEVENT_FOCUS_LOST);
                break;
            case FocusGained:
                platform_inject_window_event(window.hwnd, SDL_WINDOWEVENT_FOCUS_GAINED);
                break;
            case Minimised:
                platform_inject_window_event(window.hwnd, SDL_WINDOWEVENT_MINIMIZED);
                break;
            case Restored:
                platform_inject_window_event(window.hwnd, SDL_WINDOWEVENT_RESTORED);
                break;
            case Resized:
                // A real size change. It must not pass for a restore that wakes the game while
                // another window has the focus.
                SDL_SetWindowSize(platform_window_sdl(window.hwnd), 240, 120);
                break;
            case BossKey:
                // This is just a request. The game pauses when the desktop reports the window
                // minimised, so on a desktop that ignores the request it has to keep running.
                Core::Instance()->show_minimized(true);
                break;
            case DesktopMinimises:
                // Sets how later requests are answered, so in the cases it stands before BossKey.
                platform_inject_minimizing_desktop(true);
                break;
            }
            // Pumped after every step, so that its messages are handled before the next step
            // begins.
            pump_messages();
        }
        // The setting outlives the case, so it is put back before the next one.
        platform_inject_minimizing_desktop(false);
        EXPECT_EQ(c.runs, app.is_active());
        EXPECT_EQ(!c.runs, entry::main_timer.is_paused());
        // The steps may have produced mouse messages of their own; just the click below should
        // count.
        mouse.got.clear();
        platform_inject_mouse_button(window.hwnd, SDL_BUTTON_LEFT, true, 20, 10);
        platform_inject_mouse_button(window.hwnd, SDL_BUTTON_LEFT, false, 20, 10);
        pump_messages();
        if (app.is_active()) {
            EXPECT_EQ((std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}), mouse.got) << "running, deaf to clicks";
        }
        // The window and the application end with this round of the loop, so neither the core nor
        // the entry state may keep pointing at them.
        Core::Instance()->set_window(old, false, "");
        entry::application = nullptr;
    }
}

TEST_F(MainWndProcTest, EraseCloseAndHotKey) {
    TestWindow window("MainWndProcTest", &MainWndProc);
    // A result of 1 tells the system that the background needs no erasing.
    EXPECT_EQ(1, SendMessageA(window.hwnd, WM_ERASEBKGND, 0, 0));

    LoopApp app;
    entry::application = &app;
    HWND old = Core::Instance()->hwnd();
    Core::Instance()->set_window(window.hwnd, false, "test");
    platform_inject_minimizing_desktop(true);
    SendMessageA(window.hwnd, WM_HOTKEY, 2, 0); // not ours
    pump_messages();
    EXPECT_FALSE(IsIconic(window.hwnd));
    // Hot key 1 works as a toggle: it minimises a shown window and restores a minimised one.
    SendMessageA(window.hwnd, WM_HOTKEY, 1, 0);
    pump_messages(); // the desktop's minimising reaches the procedure
    platform_inject_minimizing_desktop(false);
    EXPECT_TRUE(IsIconic(window.hwnd));
    EXPECT_FALSE(entry::_window_shown);
    SendMessageA(window.hwnd, WM_HOTKEY, 1, 0);
    // The window is restored as soon as the call returns, but the entry state follows once the
    // messages have been pumped.
    EXPECT_FALSE(IsIconic(window.hwnd));
    pump_messages();
    EXPECT_TRUE(entry::_window_shown);
    // The core gets its former window back before the close below destroys this one.
    Core::Instance()->set_window(old, false, "");

    SendMessageA(window.hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window.hwnd));
    // True means that a quit message was taken, so it is also out of the queue for later tests.
    EXPECT_TRUE(pump_messages()); // the quit message
}

TEST_F(MainWndProcTest, F12ReportsFollowShiftAndCtrl) {
    InputDataFile::register_pool(); // a pool for the resource list
    TestWindow window("MainWndProcKeys", &MainWndProc);
    // Plain F12 gives the timing report and Shift the resource memory report. Ctrl gives a third
    // one and wins over Shift, so the last two cases expect the same text.
    struct Case {
        bool shift, ctrl;
        const char *expected;
        const char *absent;
    } cases[] = {
        {false, false, "App::visualize()", "Resource memory usage:\n"},
        {true, false, "Resource memory usage:\n", "fps:"},
        {false, true, "\":\n", "Resource memory usage:\n"},
        {true, true, "\":\n", "Resource memory usage:\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "shift " << c.shift << " ctrl " << c.ctrl);
        if (c.shift)
            platform_inject_key(window.hwnd, SDL_SCANCODE_LSHIFT, true);
        if (c.ctrl)
            platform_inject_key(window.hwnd, SDL_SCANCODE_LCTRL, true);
        // The modifiers have to be seen as held before F12 arrives.
        pump_messages();
        // Leaves nothing but the output of F12 to be searched.
        CaptureLogOutput::lines().clear();
        SendMessageA(window.hwnd, WM_KEYDOWN, VK_F12, 0); // reports come on the release only
        EXPECT_TRUE(CaptureLogOutput::lines().empty());
        SendMessageA(window.hwnd, WM_KEYUP, VK_F12, 0);
        EXPECT_TRUE(CaptureLogOutput::contains(c.expected)) << CaptureLogOutput::all_text();
        EXPECT_FALSE(CaptureLogOutput::contains(c.absent));
        // Both keys are released whichever were pressed, so no modifier is carried into the next
        // case.
        platform_inject_key(window.hwnd, SDL_SCANCODE_LSHIFT, false);
        platform_inject_key(window.hwnd, SDL_SCANCODE_LCTRL, false);
        pump_messages();
    }
}

TEST_F(MainWndProcTest, F12AloneAddsTheApplicationRows) {
    TestClock clock;
    Core *core = Core::Instance();
    // One frame of exactly 10 ms on the test clock gives the percentages their base.
    core->begin_frame();
    clock.advance_ms(10);
    core->end_frame();
    // Set by hand, as no main loop runs here: 2.5 of 10 ms is 25.00 percent and 5.0 is 50.00.
    entry::app_update_ms = 2.5;
    entry::app_visualize_ms = 5.0;
    CaptureLogOutput::lines().clear();
    MainWndProc(nullptr, WM_KEYUP, VK_F12, 0);
    std::vector<std::string> raw;
    for (const CapturedLine &l : CaptureLogOutput::lines())
        raw.push_back(l.text);
    // Guards the indexing from the end below.
    ASSERT_GE(raw.size(), 3u);
    EXPECT_EQ("\n", raw[0]); // the empty title
    // The application rows come last, after the core's own, and the very last one adds a blank
    // line.
    EXPECT_EQ("App::update()        2.50   25.00\n", raw[raw.size() - 2]);
    EXPECT_EQ("App::visualize()     5.00   50.00\n\n", raw.back());
}

} // namespace
