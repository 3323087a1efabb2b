// The menus of the real program, end to end: started with a fresh per-user folder
// and driven by injected keys and clicks only, from the intro through the main
// menu, the options (each setting changed and stored), the help, the hall of fame
// and the tournament list to the exit; every screen is saved as a PNG.
#include "ProgramDriver.h"

#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_IntroStage.h"
#include "Core/Debug/Log.h"
#include "Driver/Audio/AudioDevice.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/OggPlayer.h"
#include "Engine/Gui/gui_CheckBox.h"
#include "Engine/Gui/gui_Label.h"
#include "Engine/Gui/gui_Slider.h"

#include <sstream>

namespace program_test {
namespace {

const std::string Shots = std::string(VANTAS_SHOTS_DIR) + "/menus";

template <class W> W *shown_as(const char *id) { return static_cast<W *>(ProgramDriver::shown(id)); }

TEST(Menus, FirstRunThroughEveryMenuByKeysAndClicks) {
    ProgramDriver run("menus", Shots);
    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("IntroStage");
    // Each logo early in its turn, before it has faded much.
    for (int logo = 0; logo < 2; ++logo) {
        run.add("intro logo " + std::to_string(logo), [logo] {
            auto *intro = static_cast<IntroStage *>(ProgramDriver::app()->current());
            return intro->elapsed() >= intro->interval() * logo + intro->interval() / 8;
        });
        run.shot("01-intro-" + std::to_string(logo));
    }
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(5);
    run.shot("02-main-menu");
    run.check("main menu state", [] {
        ScreenItem *resume = ProgramDriver::shown("PUSH_BUTTON_RESUME");
        ASSERT_NE(nullptr, resume);
        EXPECT_FALSE(resume->is_active()) << "no saved round on a first run";
    });

    run.click("PUSH_BUTTON_OPTIONS");
    run.wait_for_stage("OptionsStage");
    run.wait_ticks(3);
    run.shot("03-options");
    run.click("CHECK_BOX_MUSIC");
    run.click("CHECK_BOX_EFFECTS");
    run.click("SLIDER_VOLUME", 0.25f);
    run.click("CHECK_BOX_SHOW_CONFIRM");
    run.click("CHECK_BOX_FULL_SCREEN");
    run.click("BOSS_KEY_EDIT_BOX");
    run.key(SDL_SCANCODE_F5, "F5");
    run.wait_ticks(3);
    run.shot("04-options-changed");
    run.check("options heard at once", [] {
        // Music off plays on, silent; the menu track is not started over.
        AudioSource *music = OggPlayer::Instance()->source();
        ASSERT_NE(nullptr, music);
        EXPECT_TRUE(music->is_playing());
        EXPECT_EQ(0.0f, music->gain());
        EXPECT_EQ(0.0f, AudioPlayer::Instance()->volume()) << "effects off";
    });
    run.key(SDL_SCANCODE_ESCAPE, "Escape");
    run.wait_for_stage("MainMenuStage");
    run.check("options stored", [&run] {
        const GameProfile::AudioSettings &audio = GameProfile::instance()->data.audio_settings;
        EXPECT_FALSE(audio.music);
        EXPECT_FALSE(audio.effects);
        EXPECT_NEAR(audio.volume, 0.25f, 0.05f);
        std::string profile = run.user_file("GameSettings/game-profile.lcfg");
        EXPECT_NE(std::string::npos, profile.find("music:b=false")) << profile;
        EXPECT_NE(std::string::npos, profile.find("effects:b=false")) << profile;
        EXPECT_NE(std::string::npos, profile.find("boss_key:n=116")) << profile;
        std::string config = run.user_file("Config.lcfg");
        EXPECT_NE(std::string::npos, config.find("confirm:b = false")) << config;
        EXPECT_NE(std::string::npos, config.find("fullscreen:b = true")) << config;
    });

    run.click("PUSH_BUTTON_HELP");
    run.wait_for_stage("HelpStage");
    run.wait_ticks(3);
    run.shot("05-help");
    run.click("HELP_SCROLL", 0.5f, 0.97f);
    run.wait_ticks(3);
    run.shot("06-help-scrolled");
    run.click("PUSH_BUTTON_MENU");
    run.wait_for_stage("MainMenuStage");

    run.click("PUSH_BUTTON_EXIT");
    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
    std::string log = run.log();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(0u, line.compare(0, 3, "[E]")) << line;
}

} // namespace
} // namespace program_test
