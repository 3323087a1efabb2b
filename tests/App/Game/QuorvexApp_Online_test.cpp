// Online tournaments in the real program, end to end against the real web service
// on the loopback: from the main menu to the tournament list, SYNCHRONIZE, the
// login typed into its boxes, the run's progress and outcome on the panel, and back
// to the list, which now holds the service's tournaments. Driven by injected keys,
// clicks and text only; every screen is saved as a PNG.
#include "ProgramDriver.h"
#include "ServiceTestServer.h"

#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_LoginStage.h"
#include "App/GameEngine/qa_Messanger.h"
#include "App/GameEngine/qa_TournamentStage.h"
#include "Engine/Gui/gui_ListBox.h"
#include "Engine/Gui/gui_WinEditBox.h"
#include "Engine/Scene/StringVisual.h"

#include <sstream>

namespace program_test {
namespace {

const std::string Shots = std::string(VANTAS_SHOTS_DIR) + "/online";
const char *const Password = "ann-secret";

template <class W> W *shown_as(const char *id) { return static_cast<W *>(ProgramDriver::shown(id)); }

std::string reason() {
    StringVisual *r = Messanger::instance()->reason();
    return r ? r->text() : "";
}

LoginStage *login_stage() { return static_cast<LoginStage *>(ProgramDriver::app()->current()); }

TEST(Online, APlayerLogsOnAndFetchesTheTournaments) {
    ServiceTestServer service;
    ASSERT_TRUE(service.add_player("ann", "Ann", Password));
    ASSERT_TRUE(service.add_tournament(3, "Spring Cup", "now-1d", 7, "Seven days of spring"));
    ASSERT_TRUE(service.add_tournament(7, "Weekend Race", "now-12h", 2));
    ASSERT_TRUE(service.start()) << service.log();

    ProgramDriver run("online", Shots);
    // The player's own settings name the service's endpoint.
    std::string config = TempDir::read(std::string(VANTAS_CONTENT_BIN) + "/Config.lcfg");
    const size_t port = config.find("port = 8080");
    ASSERT_NE(std::string::npos, port);
    config.replace(port, 11, "port = " + std::to_string(service.port));
    run.temp.write("xdg/vantas_pc/Config.lcfg", config);
    run.temp.make_dir("xdg/vantas_pc/GameSettings");

    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("MainMenuStage");
    run.click("PUSH_BUTTON_TOURNAMENT");
    run.wait_for_stage("TournamentStage");
    run.click("PUSH_BUTTON_SYNCHRONIZE");
    run.wait_for_stage("LoginStage");
    run.wait_ticks(3);
    run.shot("01-login");
    run.click("EDIT_BOX_LOGIN");
    run.add("type the login", [] { return platform_inject_text(ProgramDriver::window(), "ann"); });
    run.click("EDIT_BOX_PASSWORD");
    run.add("type the password", [] { return platform_inject_text(ProgramDriver::window(), Password); });
    run.wait_ticks(3);
    run.shot("02-login-typed");
    run.check("typed, the password masked", [] {
        auto *login = shown_as<WinEditBox>("EDIT_BOX_LOGIN");
        auto *password = shown_as<WinEditBox>("EDIT_BOX_PASSWORD");
        ASSERT_NE(nullptr, login);
        ASSERT_NE(nullptr, password);
        EXPECT_STREQ("ann", login->text());
        EXPECT_TRUE(password->is_masked());
        EditBoxBase::Text shows;
        EXPECT_STREQ("**********", password->display_text(&shows)->text());
    });
    run.click("PUSH_BUTTON_SYNCHRONIZE");
    run.add("logging on", [] { return reason() == "Logon to server"; });
    run.shot("03-logging-on");
    run.add("outcome", [] {
        LoginStage *stage = login_stage();
        return stage->id == stage_id("LoginStage") && stage->is_showing_outcome();
    });
    run.wait_ticks(5);
    run.shot("04-succeeded");
    run.check("the outcome", [] {
        EXPECT_STREQ("Synchronization:", Messanger::instance()->message()->text());
        EXPECT_EQ("Succeeded", reason());
    });
    run.wait_for_stage("TournamentStage");
    run.wait_ticks(3);
    run.shot("05-tournaments-fetched");
    run.check("the service's tournaments are listed", [] {
        auto *list = shown_as<ListBox>("LIST_BOX_1");
        ASSERT_NE(nullptr, list);
        ASSERT_EQ(2u, list->row_count());
        std::vector<std::string> titles = {list->text(0, 0).text(), list->text(1, 0).text()};
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ((std::vector<std::string>{"Spring Cup", "Weekend Race"}), titles);
        EXPECT_STREQ("Ann", GameProfile::instance()->data.tournament_owner_alias.text());
    });
    run.click("PUSH_BUTTON_MENU");
    run.wait_for_stage("MainMenuStage");
    run.key(SDL_SCANCODE_ESCAPE, "Escape"); // the main menu's Escape ends the program

    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
    EXPECT_NE(std::string::npos, run.user_file("tournaments/tournament3.xml").find("Seven days of spring"));
    EXPECT_NE(std::string::npos, run.user_file("tournaments/tournament7.xml").find("Weekend Race"));
    EXPECT_NE(std::string::npos, run.user_file("GameSettings/game-profile.lcfg").find("tournament_owner_alias:s=\"Ann\""));
    const std::string log = run.log();
    EXPECT_EQ(std::string::npos, log.find(Password));
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(0u, line.compare(0, 3, "[E]")) << line;
    EXPECT_EQ(0, service.stop()) << service.log();
}

} // namespace
} // namespace program_test
