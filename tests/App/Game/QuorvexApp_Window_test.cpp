// The main window's activation in the real program, driven by the window system's
// reports as SDL gives them: a window restored while another window keeps the focus
// stands still, and is not left running deaf to the mouse; once the focus is back it
// goes on and a click on the main menu starts a game.
#include "ProgramDriver.h"

#include <memory>

namespace program_test {
namespace {

const std::string WindowShots = std::string(VANTAS_SHOTS_DIR) + "/window";

TEST(GameWindow, RestoredWithoutTheFocusItStandsStillUntilTheFocusIsBackThenAnswersClicks) {
    ProgramDriver run("window-focus", WindowShots);
    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(5);
    // Another window takes the focus; ours is minimised and restored while the other
    // keeps it. The player comes back a while later: the program's twentieth sleep.
    struct Away {
        bool away = false;
        int sleeps = 0;
    };
    auto away = std::make_shared<Away>();
    run.add("restored while another window keeps the focus", [&run, away] {
        HWND window = ProgramDriver::window();
        away->away = platform_inject_window_event(window, SDL_WINDOWEVENT_FOCUS_LOST) &&
                     platform_inject_window_event(window, SDL_WINDOWEVENT_MINIMIZED) &&
                     platform_inject_window_event(window, SDL_WINDOWEVENT_RESTORED);
        run.when_idle([away] {
            if (away->away && ++away->sleeps == 20) {
                away->away = false;
                platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED);
            }
        });
        return true;
    });
    run.check("stood still until the focus was back", [away] {
        EXPECT_FALSE(away->away) << "ran, deaf to the mouse, while another window had the focus";
    });
    run.click("PUSH_BUTTON_PLAY");
    run.wait_for_stage("LevelPlayStage");
    run.add("quit", [] {
        ProgramDriver::app()->quit();
        return true;
    });
    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
}

} // namespace
} // namespace program_test
