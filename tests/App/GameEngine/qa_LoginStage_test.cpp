// The login on its shipped screens against the real tournament service: the
// remembered login and the password kept nowhere, a run's progress and outcome on
// the panel for four seconds and the way back, a refused logon, a service nobody
// answers, and leaving in the middle of a run.
#include "MenuFixture.h"

#include "App/FramePixels.h"
#include "App/GameEngine/Internet/internet_TournamentSynchronizer.h"
#include "App/GameEngine/qa_LoginStage.h"
#include "App/GameEngine/qa_Messanger.h"
#include "App/GameEngine/qa_Tournament.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Runtime/Updatable.h"
#include "Engine/Gui/gui_WinEditBox.h"
#include "Engine/Internet/ConnectionHttp.h"
#include "Engine/Internet/InternetSystem.h"
#include "Engine/Scene/Scene2D.h"
#include "Engine/Scene/StringVisual.h"
#include "HttpTestServer.h"
#include "Internet/SyncFixture.h"
#include "ServiceTestServer.h"

#include <algorithm>
#include <cstring>

namespace menu_test {
namespace {

const char *const Password = "ann-secret";

// Whether `secret` stands anywhere in the bytes of `object`.
template <class T> bool holds(const T &object, const char *secret) {
    const char *begin = reinterpret_cast<const char *>(&object);
    const char *end = begin + sizeof(T);
    return std::search(begin, end, secret, secret + strlen(secret)) != end;
}

// Empty, and every byte the text's block held is zero.
bool wiped(AString &text) {
    for (u32 i = 0; i < text.capacity(); ++i)
        if (text.data()[i])
            return false;
    return text.is_empty();
}

class LoginTest : public MenuTest {
protected:
    enum : int { TickMs = 100 };

    void SetUp() override {
        MenuTest::SetUp();
        user.make_dir("tournaments");
        GameProfile::instance()->data.tournament_owner_alias.clear();
        TournamentSynchronizer *synchronizer = TournamentSynchronizer::instance();
        synchronizer->ids().clear();
        synchronizer->set_full_list(true);
        synchronizer->set_receive_after_send(true);
    }
    void TearDown() override {
        TournamentSynchronizer::instance()->stop();
        TournamentSynchronizer::instance()->set_listener(nullptr);
        MenuTest::TearDown();
    }

    void use_port(unsigned short port, u32 timeout_ms = 20000) {
        Connection *connection = InternetSystem::instance()->connection();
        ConnectionSettings s = connection->settings();
        s.port = port;
        s.connect_timeout_ms = s.timeout_ms = timeout_ms;
        connection->set_settings(s);
    }
    void enter() {
        if (!app.find_stage(stage_id("LoginStage")))
            hold(&stage, "LoginStage", "HallOfFameStage");
        else {
            app.switch_to(stage_id("HallOfFameStage"));
            app.switch_to(stage.id);
        }
    }
    WinEditBox *box(const char *id) { return static_cast<WinEditBox *>(stage.root_item().find_child_by_name(id)); }
    void type(const char *id, const char *text) { box(id)->set_text(AString(text)); }
    void send(GuiEvent e) { stage.on_gui_event(e); }
    void synchronize(const char *login, const char *password) {
        type("EDIT_BOX_LOGIN", login);
        type("EDIT_BOX_PASSWORD", password);
        send(click("PUSH_BUTTON_SYNCHRONIZE"));
    }

    // The panel's texts, as a player reads them.
    static std::string panel() {
        Messanger *m = Messanger::instance();
        return std::string(m->message() ? m->message()->text() : "") + " " + (m->reason() ? m->reason()->text() : "");
    }
    // Whether the panel is up (in its scene).
    static bool panel_shown() {
        Messanger *m = Messanger::instance();
        return m->message() && m->scene()->contains(m->message());
    }
    // The pixels of the frame presented last inside an edit box, row by row.
    std::vector<uint32_t> pixels_of(const char *id) { return frame_pixels_in(box(id)->hot_spot()); }
    // Steps the per-tick pass until `done` or `limit` ticks of the test clock (with
    // the network's real waits between them); the panel texts seen on the way,
    // each once.
    template <class Done> std::vector<std::string> step(Done done, int limit = 2000) {
        std::vector<std::string> seen;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int i = 0; i < limit && !done() && std::chrono::steady_clock::now() < give_up;) {
            i += tick_or_wait(TickMs);
            const std::string now = panel();
            if (now != " " && (seen.empty() || seen.back() != now))
                seen.push_back(now);
        }
        return seen;
    }
    bool outcome_shown() const { return stage.is_showing_outcome(); }

    LoginStage stage;
};

TEST_F(LoginTest, RemembersTheLoginForTheRunAndNeverThePassword) {
    enter();
    EXPECT_TRUE(CaptureLogOutput::at_level('E').empty()) << CaptureLogOutput::at_level('E');
    EXPECT_STREQ("", box("EDIT_BOX_LOGIN")->text());
    EXPECT_TRUE(box("EDIT_BOX_PASSWORD")->is_masked());
    EXPECT_FALSE(stage.synchronization_item().is_visible());

    type("EDIT_BOX_LOGIN", "ann");
    type("EDIT_BOX_PASSWORD", Password);
    send(click("PUSH_BUTTON_CANCEL"));
    EXPECT_TRUE(current_is("HallOfFameStage"));
    EXPECT_FALSE(holds(*box("EDIT_BOX_PASSWORD"), Password));

    enter();
    EXPECT_STREQ("ann", box("EDIT_BOX_LOGIN")->text());
    EXPECT_STREQ("", box("EDIT_BOX_PASSWORD")->text());
    // Typed and left by Escape: the login already remembered stays.
    type("EDIT_BOX_LOGIN", "bob");
    send(key("EDIT_BOX_LOGIN", 27));
    EXPECT_TRUE(current_is("HallOfFameStage"));
    enter();
    EXPECT_STREQ("ann", box("EDIT_BOX_LOGIN")->text());
    // Right clicks and other keys do nothing.
    send(click("PUSH_BUTTON_SYNCHRONIZE", 1));
    send(key("PUSH_BUTTON_CANCEL", 32));
    EXPECT_TRUE(current_is("LoginStage"));
    EXPECT_FALSE(TournamentSynchronizer::instance()->is_running());
}

// While a run goes on, its frame and the panel stand between the fields and the
// buttons: each field looks the same with and without them, its text in sight.
TEST_F(LoginTest, TheSynchronizationCoversNeitherField) {
    RefusingPort nobody;
    use_port(nobody.port, 2000);
    enter();
    type("EDIT_BOX_LOGIN", "ann");
    stage.render();
    EXPECT_GT(frame_pixels_like(box("EDIT_BOX_LOGIN")->hot_spot(), box("EDIT_BOX_LOGIN")->text_colour()), 20)
        << "the login seen in its box";
    synchronize("ann", Password);
    step([&] { return panel_shown(); });
    ASSERT_TRUE(panel_shown());
    ASSERT_TRUE(stage.synchronization_item().is_visible());
    stage.render();
    const std::vector<uint32_t> login = pixels_of("EDIT_BOX_LOGIN"), password = pixels_of("EDIT_BOX_PASSWORD");
    EXPECT_GT(frame_pixels_like(box("EDIT_BOX_LOGIN")->hot_spot(), box("EDIT_BOX_LOGIN")->text_colour()), 20);

    // The same frame without the run's screen and panel.
    stage.synchronization_item().set_visible(false);
    Messanger::instance()->hide();
    stage.render();
    EXPECT_TRUE(login == pixels_of("EDIT_BOX_LOGIN")) << "something of the run lies over the login";
    EXPECT_TRUE(password == pixels_of("EDIT_BOX_PASSWORD")) << "something of the run lies over the password";
}

class LoginServiceTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        ASSERT_TRUE(service.add_player("ann", "Ann", Password));
        ASSERT_TRUE(service.add_tournament(3, "Spring Cup", "now-1d", 7, "Seven days of spring"));
        ASSERT_TRUE(service.start()) << service.log();
        use_port(service.port);
    }
    void TearDown() override {
        LoginTest::TearDown();
        if (service.running()) {
            EXPECT_EQ(0, service.stop()) << service.log();
        }
    }

    ServiceTestServer service;
};

TEST_F(LoginServiceTest, ARunShowsItsProgressThenItsOutcomeForFourSecondsAndGoesBack) {
    GameProfile::instance()->data.tournament_owner_alias = "Ann";
    user.write("tournaments/tournament3.xml",
               "<?xml version=\"1.0\" ?>\n<tournament id=\"3\" start=\"-1\" duration=\"7\" title=\"Spring Cup\">\n"
               "<HOF local=\"false\">\n<record player=\"Ann\" score=\"800\" score_log=\"\" date=\"0.5\" "
               "synch=\"false\"/>\n</HOF>\n</tournament>\n");
    TournamentSynchronizer::instance()->ids().append(3);
    enter();
    synchronize("ann", Password);
    // The login screen stays in sight but no longer reacts; the run's screen is up.
    EXPECT_FALSE(stage.root_item().is_active());
    EXPECT_TRUE(stage.synchronization_item().is_visible());
    EXPECT_STREQ("", box("EDIT_BOX_PASSWORD")->text());
    EXPECT_FALSE(holds(*box("EDIT_BOX_PASSWORD"), Password));

    const std::vector<std::string> seen = step([&] { return outcome_shown(); });
    const std::vector<std::string> expected = {
        "Synchronization: Connecting to server", "Synchronization: Logon to server",
        "Synchronization: Sending data to server", "Synchronization: Receiving data from server",
        "Synchronization: Succeeded"};
    EXPECT_EQ(expected, seen);
    EXPECT_TRUE(current_is("LoginStage"));

    // The outcome stays for its four seconds, then the stage goes back.
    int ticks = 0;
    step([&] {
        ++ticks;
        return !current_is("LoginStage");
    });
    EXPECT_TRUE(current_is("HallOfFameStage"));
    // The fade's own ticks, and a few around them: the one it starts after, the one
    // that reports its end.
    EXPECT_GE(ticks, int(LoginStage::OutcomeDisplayMs / TickMs));
    EXPECT_LE(ticks, int(LoginStage::OutcomeDisplayMs / TickMs) + 4);
    EXPECT_EQ(" ", panel());

    Tournament t3;
    ASSERT_TRUE(t3.load(user.file("tournaments/tournament3.xml").c_str()));
    ASSERT_EQ(1u, t3.hof.count());
    EXPECT_EQ(800u, t3.hof.record(0).score);
    EXPECT_TRUE(t3.hof.record(0).synch);
    EXPECT_STREQ("Ann", GameProfile::instance()->data.tournament_owner_alias.text());
    EXPECT_FALSE(CaptureLogOutput::contains(Password));
    EXPECT_TRUE(wiped(TournamentSynchronizer::instance()->params().password));

    enter();
    EXPECT_STREQ("ann", box("EDIT_BOX_LOGIN")->text());
}

TEST_F(LoginServiceTest, AWrongPasswordShowsTheServiceMessageAndGoesBack) {
    enter();
    synchronize("ann", "not-her-password");
    step([&] { return outcome_shown(); });
    EXPECT_EQ("Error: Wrong login or password", panel());
    step([&] { return !current_is("LoginStage"); });
    EXPECT_TRUE(current_is("HallOfFameStage"));
}

TEST_F(LoginServiceTest, LeavingDuringARunStopsItAndItsOutcomeReachesNoOtherStage) {
    enter();
    synchronize("ann", Password);
    step([&] { return panel() == "Synchronization: Logon to server"; });
    send(key("PUSH_BUTTON_CANCEL", 27));
    EXPECT_TRUE(current_is("HallOfFameStage"));
    TournamentSynchronizer *synchronizer = TournamentSynchronizer::instance();
    EXPECT_FALSE(synchronizer->is_running());
    EXPECT_EQ(nullptr, synchronizer->listener());
    EXPECT_FALSE(static_cast<ConnectionHttp *>(InternetSystem::instance()->connection())->connection_open());
    // The panel went with the screen, its texts kept.
    EXPECT_FALSE(panel_shown());
    EXPECT_EQ("Synchronization: Logon to server", panel());
    // Long after: still here, nothing shown, no file written.
    int ticks = 0;
    step([&] { return ++ticks > 100; });
    EXPECT_TRUE(current_is("HallOfFameStage"));
    EXPECT_FALSE(panel_shown());
    EXPECT_TRUE(GameProfile::instance()->data.tournament_owner_alias.is_empty());
    EXPECT_EQ(2, entered("HallOfFameStage"));
}

// The card game left its panel with the theme's picture, and the theme went with the
// game. A menus' panel description that says nothing of the panel (or cannot be
// read) must not leave the login's progress drawn with the freed picture.
TEST_F(LoginTest, APanelWhosePictureWentWithTheGamesThemeIsDrawnWithoutIt) {
    ResourceCache *cache = ResourceCache::Instance();
    const std::string theme = Bin + "/Themes/theme1/theme.data";
    ASSERT_TRUE(cache->load_package(theme.c_str()));
    ASSERT_TRUE(Messanger::instance()->construct("GUI/GameMessanger.lcfg"));
    ASSERT_LT(0u, Messanger::instance()->panel()->image().frame_count());
    cache->unload_package("theme");

    for (const char *panel_file : {"message { x = 400 y = 300 }\n", "message {"}) {
        SCOPED_TRACE(panel_file);
        user.write(LoginStage::PanelFile, panel_file);
        RefusingPort nobody;
        use_port(nobody.port, 2000);
        enter();
        synchronize("ann", Password);
        stage.render();
        step([&] { return outcome_shown(); });
        stage.render();
        EXPECT_EQ(0u, Messanger::instance()->panel()->image().frame_count());
        step([&] { return !current_is("LoginStage"); });
    }
}

TEST_F(LoginTest, AServiceNobodyAnswersShowsTheConnectionsMessage) {
    RefusingPort nobody;
    use_port(nobody.port, 2000);
    enter();
    synchronize("ann", Password);
    step([&] { return outcome_shown(); });
    EXPECT_EQ("Error: Transfer failed", panel());
    step([&] { return !current_is("LoginStage"); });
    EXPECT_TRUE(current_is("HallOfFameStage"));
}

} // namespace
} // namespace menu_test
