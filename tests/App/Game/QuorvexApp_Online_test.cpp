// Online tournaments in the real program, end to end against the real web service
// on the loopback: from the main menu to the tournament list, SYNCHRONIZE, the
// login typed into its boxes, the run's progress and outcome on the panel, and back
// to the list, which now holds the service's tournaments; and the same from the
// local hall of fame, whose results go to the service and come back as sent.
// Driven by injected keys, clicks and text only; every screen is saved as a PNG.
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

const std::string OnlineShots = std::string(VANTAS_SHOTS_DIR) + "/online";
const char *const Password = "ann-secret";

std::string reason() {
    StringVisual *r = Messanger::instance()->reason();
    return r ? r->text() : "";
}

LoginStage *login_stage() { return static_cast<LoginStage *>(ProgramDriver::app()->current()); }

// The player's own settings name the service's endpoint.
void use_service(ProgramDriver &run, unsigned short service_port) {
    std::string config = TempDir::read(std::string(VANTAS_CONTENT_BIN) + "/Config.lcfg");
    const size_t port = config.find("port = 8080");
    ASSERT_NE(std::string::npos, port);
    config.replace(port, 11, "port = " + std::to_string(service_port));
    run.temp.write("xdg/vantas_pc/Config.lcfg", config);
    run.temp.make_dir("xdg/vantas_pc/GameSettings");
}

// On the login screen: the login and password typed into their boxes.
void type_login(ProgramDriver &run) {
    run.click("EDIT_BOX_LOGIN");
    run.add("type the login", [] { return platform_inject_text(ProgramDriver::window(), "ann"); });
    run.click("EDIT_BOX_PASSWORD");
    run.add("type the password", [] { return platform_inject_text(ProgramDriver::window(), Password); });
}

// The run's outcome "Succeeded" on the panel.
void expect_success(ProgramDriver &run, const char *shot) {
    run.add("outcome", [] {
        LoginStage *stage = login_stage();
        return stage->id == stage_id("LoginStage") && stage->is_showing_outcome();
    });
    run.wait_ticks(5);
    run.shot(shot);
    run.check("the outcome", [] {
        EXPECT_STREQ("Synchronization:", Messanger::instance()->message()->text());
        EXPECT_EQ("Succeeded", reason());
    });
}

// The log holds neither the password nor an error line, and the internet component
// says only what every component says of its life.
void expect_clean_log(const std::string &log) {
    EXPECT_EQ(std::string::npos, log.find(Password));
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(0u, line.compare(0, 3, "[E]")) << line;
        if (line.find("InternetSystem  > ") != std::string::npos) {
            EXPECT_TRUE(line.find("initializ") != std::string::npos) << line;
        }
    }
}

TEST(Online, APlayerLogsOnAndFetchesTheTournaments) {
    ServiceTestServer service;
    ASSERT_TRUE(service.add_player("ann", "Ann", Password));
    ASSERT_TRUE(service.add_tournament(3, "Spring Cup", "now-1d", 7, "Seven days of spring"));
    ASSERT_TRUE(service.add_tournament(7, "Weekend Race", "now-12h", 2));
    ASSERT_TRUE(service.start()) << service.log();

    ProgramDriver run("online", OnlineShots);
    use_service(run, service.port);

    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("MainMenuStage");
    run.click("PUSH_BUTTON_TOURNAMENT");
    run.wait_for_stage("TournamentStage");
    run.click("PUSH_BUTTON_SYNCHRONIZE");
    run.wait_for_stage("LoginStage");
    run.wait_ticks(3);
    run.shot("01-login");
    type_login(run);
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
    expect_success(run, "04-succeeded");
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
    // The tournaments' moment of arrival, in three plain lines: where, the stamp, the
    // engine's clock.
    const size_t where = log.find(" TournamentSynchronizer::_process_response\n");
    ASSERT_NE(std::string::npos, where) << log;
    const size_t line_start = log.rfind('\n', where) + 1;
    EXPECT_EQ(0u, log.compare(line_start, 32, "internet_TournamentSynchronizer:")) << log.substr(line_start, 80);
    const size_t stamp = log.find("\nsynch_time = ", where);
    ASSERT_NE(std::string::npos, stamp) << log;
    EXPECT_EQ(stamp, log.find('\n', where)) << "the next line";
    const size_t clock = log.find("\nCore::Instance()->system_time() = ", stamp + 1);
    EXPECT_EQ(clock, log.find('\n', stamp + 1)) << "the line after";
    expect_clean_log(log);
    EXPECT_EQ(0, service.stop()) << service.log();
}

// The hall of fame's SYNCHRONIZE on the local table: its unsent results go to the
// service, the service's copy of the table comes back, and they count as sent.
TEST(Online, TheLocalTableIsPostedAndComesBackMarkedSent) {
    ServiceTestServer service;
    ASSERT_TRUE(service.add_player("ann", "Ann", Password));
    ASSERT_TRUE(service.start()) << service.log();

    ProgramDriver run("online-local", OnlineShots);
    use_service(run, service.port);
    // The shipped local table with a result played before any synchronisation.
    run.temp.write("xdg/vantas_pc/tournaments/local_tournament.xml",
                   "<?xml version=\"1.0\" ?>\n<tournament start=\"0\" id=\"0\" end=\"0\" duration=\"0\" "
                   "seed=\"0\" synch_date=\"0\" title=\"\" desc=\"\">\n    <HOF local=\"true\">\n"
                   "        <record player=\"Annie\" score=\"640\" score_log=\"\" date=\"20437.5\" "
                   "synch=\"false\" />\n    </HOF>\n</tournament>\n");

    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("MainMenuStage");
    // The table shows one result, of `player`.
    auto table_shows = [&run](const char *shot, std::string player) {
        run.wait_for_stage("HallOfFameStage");
        run.wait_ticks(3);
        run.shot(shot);
        run.check("the table shows " + player, [player] {
            auto *list = shown_as<ListBox>("LIST_BOX_HOF");
            ASSERT_NE(nullptr, list);
            ASSERT_EQ(1u, list->row_count());
            EXPECT_EQ(player, list->text(0, 0).text());
        });
    };
    run.click("PUSH_BUTTON_HOF");
    table_shows("11-local-table", "Annie");
    run.click("PUSH_BUTTON_SYNCHRONIZE");
    run.wait_for_stage("LoginStage");
    run.wait_ticks(3);
    type_login(run);
    run.click("PUSH_BUTTON_SYNCHRONIZE");
    expect_success(run, "12-local-succeeded");
    // The service's copy, under the alias it knows the player by.
    table_shows("13-local-table-synchronized", "Ann");
    run.click("PUSH_BUTTON_MENU");
    run.wait_for_stage("MainMenuStage");
    run.key(SDL_SCANCODE_ESCAPE, "Escape");

    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
    const std::string local = run.user_file("tournaments/local_tournament.xml");
    EXPECT_NE(std::string::npos, local.find("player=\"Ann\"")) << local;
    EXPECT_NE(std::string::npos, local.find("synch=\"true\"")) << local;
    EXPECT_EQ(std::string::npos, local.find("synch=\"false\"")) << local;
    std::string table;
    ASSERT_EQ(0, service.admin({"table", "0"}, "", &table));
    EXPECT_NE(std::string::npos, table.find("640")) << table;
    expect_clean_log(run.log());
    EXPECT_EQ(0, service.stop()) << service.log();
}

} // namespace
} // namespace program_test
