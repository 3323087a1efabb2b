// The game's application object: its declaration, the engine systems it registers,
// its start-up on a first and a later run, and the frame its stages draw.
#include "App/Game/QuorvexApp.h"
#include "HeadlessWindow.h"
#include "LogCapture.h"
#include "TempDir.h"

#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_IntroStage.h"

#include "Core/Runtime/Core.h"
#include "D3D9/D3D9Test.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/Texture.h"
#include "Driver/Video/VideoSystem.h"
#include "Core/IO/FileSystem.h"
#include "Core/Resource/ResourceCache.h"
#include "Engine/Gui/gui_Cursor.h"
#include "Engine/Scene/Scene2D.h"
#include "Core/Runtime/Updatable.h"
#include "Engine/Scene/Sprite2D.h"
#include "Engine/Scene/VOEffect.h"
#include "Engine/Scene/VOEffectManager.h"
#include "Engine/Scene/World2D.h"
#include "Win32/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The object made by the factory is the one instance() reports from construction until deletion;
// instance() is null again afterwards. No engine system is brought up here, so this part of the
// application object must work without a window or a device.
TEST(QuorvexApp, DeclarationAndFactory) {
    EXPECT_STREQ("vantas_pc", app_id);
    EXPECT_STREQ("Config.lcfg", app_config_name);
    EXPECT_STREQ("vantas_pc", app_folder_name);

    Application *app = app_factory();
    ASSERT_NE(nullptr, app);
    EXPECT_EQ(app, QuorvexApp::instance());
    EXPECT_FALSE(app->is_active());
    const QuorvexApp::Config &config = QuorvexApp::instance()->config();
    EXPECT_FALSE(config.debug_enabled || config.profiling_enabled || config.bypass_menu);
    // Activated first so that quit() has a state to end: a fresh application is already inactive,
    // and without this the last is_active() check would pass whatever quit() did.
    app->set_active(true);
    app->update(5); // no stages yet: nothing to do
    app->quit();
    EXPECT_TRUE(app->is_quitting());
    EXPECT_FALSE(app->is_active());
    delete app;
    EXPECT_EQ(nullptr, QuorvexApp::instance());
}

TEST(QuorvexApp, RegistersTheEngineSystemsInOrder) {
    Core *core = Core::Instance();
    // Core is shared by the whole process and may already hold components, so the five are looked
    // up relative to the count found here: with 2 registered before, the application's are 2 to 6.
    u32 before = core->component_count();
    QuorvexApp app;
    app.register_components();
    const char *expected[] = {"InputSystem", "VideoSystem", "AudioSystem", "World2D", "InternetSystem"};
    ASSERT_EQ(before + 5, core->component_count());
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_STREQ(expected[i], core->component_name(before + i));
        EXPECT_TRUE(core->component(before + i)->active);
    }
    // The registrations live in Core, not in the local app, so they are taken back here before the
    // next test registers its own.
    core->unregister_components();
}

// The systems brought up on a small headless window, as the program entry does.
class QuorvexAppFrame : public testing::Test {
protected:
    // The frame is kept to 32 x 24, which is 768 pixels, so that the tests can compare it pixel by
    // pixel.
    static constexpr int W = 32, H = 24;

    void SetUp() override {
        // Capturing starts before anything else, so that messages from bringing the systems up are
        // also among the lines a test searches.
        CaptureLogOutput::install();
        hwnd = make_headless_window("QuorvexAppTest", "frame", W, H);
        ASSERT_NE(nullptr, hwnd);
        Core *core = Core::Instance();
        Render2D::set_config_file(nullptr); // the batcher's default sizes
        app.register_components();
        // The order matters: the components must be registered before they can be initialized, and
        // the video system is asked for its render only after that.
        core->initialize_components(nullptr);
        Render *render = VideoSystem::Instance()->render();
        ASSERT_NE(nullptr, render);
        // The cast holds because the render on this path is the Direct3D 9 one. The pointer is
        // borrowed for the d3d9_test_ helpers and is not released here.
        device = static_cast<RenderDX9 *>(render)->_device9();
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp: the systems go while their window still
        // exists, and the log closes last so that shutdown messages still reach it.
        Core::Instance()->uninitialize_components();
        Core::Instance()->unregister_components();
        DestroyWindow(hwnd);
        Log::close();
    }

    // Returns the frame last presented, as 0xAARRGGBB values row by row from the top: pixel (x, y)
    // is at y * W + x, so (3, 2) is at 67. The checks are EXPECT because ASSERT needs a function
    // returning void.
    std::vector<uint32_t> last_frame() {
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(d3d9_test_last_frame(device, &pixels, &w, &h));
        EXPECT_EQ(UINT(W), w);
        EXPECT_EQ(UINT(H), h);
        return pixels;
    }

    // A stage of the app made current, so that the app's frames are its frames.
    void show_a_stage() {
        app.add_stage(&stage, 1);
        app.switch_to(1);
    }

    // A stage with no behaviour of its own: it ignores GUI events and adds no drawing, so what the
    // frame shows comes from the application's pass.
    struct PlainStage : CasualGameStage {
        void on_gui_event(GuiEvent &) override {}
    };
    // Declared before app on purpose: members are destroyed in reverse order, so the application,
    // which is given a pointer to this stage, goes first.
    PlainStage stage;
    QuorvexApp app;
    HWND hwnd = nullptr;
    IDirect3DDevice9 *device = nullptr;
};

TEST_F(QuorvexAppFrame, EveryPassClearsToBlackAndPresents) {
    Render *render = VideoSystem::Instance()->render();
    // A frame of another colour first, so that the black can only come from the pass.
    ASSERT_TRUE(render->clear(0xFFFF0000u, 1.0f));
    ASSERT_TRUE(render->present());
    // Proves that last_frame() really reads the presented picture; otherwise a buffer that was
    // black all along would satisfy the check further down.
    ASSERT_EQ(0xFFFF0000u, last_frame()[0]);

    // Without a current stage nothing is drawn.
    uint64_t presents = d3d9_test_present_count(device);
    app.visualize();
    EXPECT_EQ(presents, d3d9_test_present_count(device));
    show_a_stage();
    app.visualize();
    app.visualize();
    // Two passes must give exactly two presents: one per visualize(), none skipped and none
    // doubled.
    EXPECT_EQ(presents + 2, d3d9_test_present_count(device));
    std::vector<uint32_t> pixels = last_frame();
    ASSERT_EQ(size_t(W) * H, pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(0xFF000000u, pixels[i]) << "pixel " << i;
    for (const CapturedLine &line : CaptureLogOutput::lines())
        EXPECT_NE('E', line.level) << line.category << ": " << line.text;
}

TEST_F(QuorvexAppFrame, EveryPassDrawsTheWorldsFirstLayer) {
    Render *render = VideoSystem::Instance()->render();
    Texture *page = render->create_texture("test:page");
    ASSERT_TRUE(page->construct_empty(Texture::typePlain, D3DFMT_A8R8G8B8, 4, 4, 1));
    u32 pitch = 0;
    u8 *bits = static_cast<u8 *>(page->lock(0, &pitch));
    ASSERT_NE(nullptr, bits);
    // A8R8G8B8 lies in memory as blue, green, red, alpha, so the bytes 00 00 FF FF read back as
    // 0xFFFF0000, red. Rows are stepped by the pitch the lock returned, which may be larger than
    // the 16 bytes four pixels take.
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            memcpy(bits + y * pitch + 4 * x, y < 2 ? "\x00\x00\xFF\xFF" : "\x00\xFF\x00\xFF", 4); // red over green
    page->unlock(0);

    Sprite2D card, hidden;
    card.image().set_frame(page, 0, 0, 1, 1);
    hidden.image().set_frame(page, 0, 0, 1, 1);
    // At scale 1 the 4 x 4 page covers one screen pixel per texel: columns 3 to 6 and rows 2 to 5.
    card.set_transform(3, 2, 10, 0, 1, 1);
    // Placed well inside the window, at columns 20 to 23, so that it would show up in the
    // comparison if its layer were drawn too.
    hidden.set_transform(20, 2, 10, 0, 1, 1);
    Scene2D *scene = World2D::Instance()->create_scene();
    Scene2D *other_layer = World2D::Instance()->create_scene();
    other_layer->layer = 2;
    scene->add(&card);
    other_layer->add(&hidden);
    render->set_lighting(true); // the device's own default: the pass turns it off
    show_a_stage();
    app.visualize();
    std::vector<uint32_t> pixels = last_frame();
    // The frame is already copied, so the scenes go first, then the page their sprites use. This
    // comes before the assertions because a failing ASSERT leaves the test at once and would skip
    // it.
    World2D::Instance()->destroy_scene(scene);
    World2D::Instance()->destroy_scene(other_layer);
    delete page;
    ASSERT_EQ(size_t(W) * H, pixels.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The bounds are half open: 3 + 4 = 7 and 2 + 4 = 6. Rows 2 and 3 must be red and rows
            // 4 and 5 green, which also shows that the page is not drawn upside down.
            bool in = x >= 3 && x < 7 && y >= 2 && y < 6;
            uint32_t want = !in ? 0xFF000000u : y < 4 ? 0xFFFF0000u : 0xFF00FF00u;
            ASSERT_EQ(want, pixels[size_t(y) * W + x]) << "pixel (" << x << ", " << y << ")";
        }
}

TEST_F(QuorvexAppFrame, NothingIsDrawnWhileTheDeviceIsLost) {
    show_a_stage();
    d3d9_test_lose_device(device);
    uint64_t presents = d3d9_test_present_count(device);
    app.visualize();
    EXPECT_EQ(presents, d3d9_test_present_count(device));
    // A lost device cannot be reset until it reports that it is ready, so this has to come before
    // the update that lets the watch reset it.
    d3d9_test_make_resettable(device);
    Core::Instance()->update(1); // the device watch resets it
    app.visualize();
    // One present more, not two: the pass skipped during the loss is not made up for later.
    EXPECT_EQ(presents + 1, d3d9_test_present_count(device));
}

// Started as the program entry starts it: the program's folder the one the build
// fills, the per-user folder in an empty application-data folder.
class QuorvexAppStart : public QuorvexAppFrame {
protected:
    // The folders are set before the base SetUp brings the systems up, so that whatever they read
    // is looked for in the test's folders. The resource cache comes last, when the device already
    // exists.
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        setenv("XDG_DATA_HOME", temp.path.c_str(), 1);
        user = temp.path + "/vantas_pc";
        FileSystem *files = FileSystem::Instance();
        files->set_working_dir(user.c_str());
        program = VANTAS_PROGRAM;
        // VANTAS_PROGRAM is the path of the program itself; cutting it at the last slash leaves
        // its folder, so "/out/bin/game" gives "/out/bin".
        program = program.substr(0, program.rfind('/'));
        files->set_program_dir(program.c_str());
        QuorvexAppFrame::SetUp();
        app.set_location(program.c_str());
        ResourceCache::Instance()->initialize();
    }
    void TearDown() override {
        // The cache is emptied before the base class takes the video system down, so that its
        // resources are released while the device is still there.
        ResourceCache::Instance()->uninitialize();
        QuorvexAppFrame::TearDown();
    }
    // A whole run of a fresh application object: start-up, the first tick, shutdown.
    void run_once() {
        // A separate object from the fixture's app, so that no state of the application object
        // carries over between runs. The files in the user folder do carry over, and that is what
        // the tests look at.
        QuorvexApp other;
        other.initialize();
        other.update(1);
        other.uninitialize();
    }
    std::string read(const std::string &relative) const { return TempDir::read(user + "/" + relative); }

    TempDir temp{"app-start"};
    std::string user, program;
};

TEST_F(QuorvexAppStart, StartsEveryStageAndEntersTheIntroOnTheFirstTick) {
    app.initialize();
    ASSERT_EQ(app.stage_count(), QuorvexApp::StageCount);
    // The stages are checked against the application's own table, so a stage added there is
    // covered without a change here. Each must be found under the id made from its name and must
    // point back to this app.
    for (u32 i = 0; i < QuorvexApp::StageCount; ++i) {
        const QuorvexApp::StageEntry &entry = QuorvexApp::Stages[i];
        SCOPED_TRACE(entry.name);
        MultiStageApp::Stage *stage = app.find_stage(stage_id(entry.name));
        ASSERT_NE(stage, nullptr);
        EXPECT_EQ(stage->id, stage_id(entry.name));
        EXPECT_EQ(stage->app, &app);
    }
    // Nothing is entered while initialising; the first tick enters the intro.
    EXPECT_EQ(app.current(), nullptr);
    EXPECT_EQ(app.pending_id(), stage_id("IntroStage"));
    for (const char *package : {"GameSounds", "Common", "MainMenu", "cursor"})
        EXPECT_TRUE(ResourceCache::Instance()->is_package_loaded(package)) << package;
    EXPECT_STREQ(GameProfile::instance()->data.product.text(), "vantas_pc");
    app.update(1);
    EXPECT_EQ(app.current_id(), stage_id("IntroStage"));
    // The "logo" package is checked after the tick and not with the four above, which initialize()
    // itself has to load.
    EXPECT_TRUE(ResourceCache::Instance()->is_package_loaded("logo"));
    app.uninitialize();
    for (const char *package : {"GameSounds", "Common", "MainMenu", "cursor"})
        EXPECT_FALSE(ResourceCache::Instance()->is_package_loaded(package)) << package;
    // Error lines are tolerated from the category "QuorvexApp" alone; an error from another part
    // of the engine fails the test.
    for (const CapturedLine &line : CaptureLogOutput::lines())
        EXPECT_TRUE(line.level != 'E' || line.category == "QuorvexApp") << line.category << ": " << line.text;
}

TEST_F(QuorvexAppStart, TheFirstRunProvidesThePerUserFolderAndLaterRunsLeaveItAlone) {
    run_once();
    const std::string shipped_profile = TempDir::read(program + "/GameSettings/game-profile.lcfg");
    const std::string shipped_table = TempDir::read(program + "/tournaments/local_tournament.xml");
    // Guards the comparisons below: with an empty reference, a table that was never copied could
    // pass as equal.
    ASSERT_FALSE(shipped_table.empty());
    EXPECT_EQ(read("tournaments/local_tournament.xml"), shipped_table);
    EXPECT_EQ(read("GameSettings/game-profile.lcfg"), shipped_profile); // saved at exit as it was read

    // The player's own files are kept, and the profile is saved at exit with what it read.
    const std::string own_profile = "game-profile\n{\ntournament_owner_alias:s=\"Ann\"\nproduct:s=\"vantas_pc\"\n"
                                    "audio-settings\n{\nvolume:n=0.500000\nmusic:b=false\neffects:b=true\n}\n"
                                    "game-settings\n{\ntournament:n=0\nboss_key:n=113\n}\n}\n";
    // The text is laid out exactly as the profile is saved, down to "0.500000", because after the
    // run it is compared byte for byte with what was written at exit.
    temp.write("vantas_pc/GameSettings/game-profile.lcfg", own_profile);
    const std::string own_table = "<?xml version=\"1.0\" ?>\n<tournament id=\"0\">\n<HOF local=\"true\"/>\n</tournament>\n";
    temp.write("vantas_pc/tournaments/local_tournament.xml", own_table);
    run_once();
    EXPECT_EQ(read("GameSettings/game-profile.lcfg"), own_profile);
    EXPECT_EQ(read("tournaments/local_tournament.xml"), own_table);
    EXPECT_EQ(GameProfile::instance()->data.game_settings.boss_key, 113u);

    // A deleted folder is not provided again, except the local table, which records
    // the results; an empty "GameSettings" comes back for the profile.
    std::filesystem::remove_all(user + "/tournaments");
    std::filesystem::remove_all(user + "/GameSettings");
    // Lines from the earlier runs are dropped, so the message looked for below can only come from
    // the third run.
    CaptureLogOutput::lines().clear();
    run_once();
    EXPECT_EQ(read("tournaments/local_tournament.xml"), shipped_table);
    EXPECT_TRUE(CaptureLogOutput::contains("local_tournament.xml\" is missing: an empty local table takes its place\n"));
    EXPECT_TRUE(std::filesystem::is_directory(user + "/GameSettings"));
    // The player's 113 went with the deleted folder; the new profile has the key at 0.
    EXPECT_EQ(read("GameSettings/game-profile.lcfg").find("boss_key:n=0\n") != std::string::npos, true);
}

// What the game reads of the player's at start must be whole: a damaged profile or
// table goes aside as it is, and the shipped profile or an empty table takes its
// place; a whole one is left alone.
TEST_F(QuorvexAppStart, DamagedFilesOfThePlayerGoAsideAtStart) {
    // The first run fills the user folder, so the damaged files below replace ones that were in
    // place, as they would for a player.
    run_once();
    const std::string shipped_profile = TempDir::read(program + "/GameSettings/game-profile.lcfg");
    const std::string shipped_table = TempDir::read(program + "/tournaments/local_tournament.xml");
    // Both "game-profile" and "audio-settings" are opened and neither is closed, which is where
    // the "2 open blocks" of the expected message comes from.
    const std::string cut_profile = "game-profile\n{\ntournament_owner_alias:s=\"Ann\"\naudio-settings\n{\nvolume:n=0.2";
    // Well-formed XML, but without the HOF element that the accepted tables in these tests have:
    // it must be refused for its content, not for its syntax.
    const std::string no_table = "<?xml version=\"1.0\" ?>\n<tournament id=\"0\"/>\n";
    const std::string noise = std::string("\x01\xfe<zz", 5) + std::string(300, '\x7f');
    const std::string whole = "<?xml version=\"1.0\" ?>\n<tournament id=\"5\" title=\"Cup\">\n"
                              "<HOF local=\"false\"/>\n</tournament>\n";
    temp.write("vantas_pc/GameSettings/game-profile.lcfg", cut_profile);
    temp.write("vantas_pc/tournaments/local_tournament.xml", no_table);
    temp.write("vantas_pc/tournaments/tournament3.xml", noise);
    temp.write("vantas_pc/tournaments/tournament5.xml", whole);
    CaptureLogOutput::lines().clear();
    run_once();
    EXPECT_EQ(read("GameSettings/game-profile.lcfg.damaged"), cut_profile);
    EXPECT_EQ(read("GameSettings/game-profile.lcfg"), shipped_profile) << "read from beside the program, saved at exit";
    EXPECT_EQ(read("tournaments/local_tournament.xml.damaged"), no_table);
    EXPECT_EQ(read("tournaments/local_tournament.xml"), shipped_table);
    EXPECT_EQ(read("tournaments/tournament3.xml.damaged"), noise);
    // Unlike the profile and the local table, a damaged downloaded tournament gets no replacement,
    // so its old name must be free.
    EXPECT_FALSE(std::filesystem::exists(user + "/tournaments/tournament3.xml"));
    EXPECT_EQ(read("tournaments/tournament5.xml"), whole);
    const struct {
        const char *file, *why, *instead;
    } lines[] = {
        {"GameSettings/game-profile.lcfg", "it ends inside 2 open blocks: cut short", "the shipped profile is used"},
        {"tournaments/local_tournament.xml", "it holds no tournament table the game can read",
         "an empty local table takes its place"},
        {"tournaments/tournament3.xml", "it does not parse", "the tournament comes again with the next synchronization"},
    };
    // The whole message is compared, with the path in both places, so the log tells the player
    // which file was moved, why, and what is used instead.
    for (const auto &l : lines) {
        const std::string path = user + "/" + l.file;
        EXPECT_TRUE(CaptureLogOutput::contains("\"" + path + "\" is damaged (" + l.why + "): set aside as \"" + path +
                                               ".damaged\", " + l.instead + "\n"))
            << l.file;
    }
}

TEST_F(QuorvexAppStart, TheConfigurationRecordComesFromConfigApp) {
    // One value is right and one has the wrong type: "yes" as a b reads as true, while "on" as an
    // s is not converted. The key left out, profiling_enabled, keeps its shipped value.
    temp.write("vantas_pc/Config.lcfg", "config { app { debug_enabled:b = yes bypass_menu:s = \"on\" } }\n");
    app.initialize();
    EXPECT_TRUE(app.config().debug_enabled);
    EXPECT_FALSE(app.config().profiling_enabled);
    EXPECT_FALSE(app.config().bypass_menu); // not a bool: the shipped one stands
    EXPECT_TRUE(CaptureLogOutput::contains("\"bypass_menu\" of \"/config/app\" in \"" + user + "/Config.lcfg\" is a "
                                           "string, not a bool: the shipped value stands\n"));
    app.update(1);
    EXPECT_EQ(app.current_id(), stage_id("IntroStage")); // whatever bypass_menu says
    app.uninitialize();
}

TEST_F(QuorvexAppStart, StepsHandedOverEffectsEveryTickAndFinishesThemAtExit) {
    // Writes down each finish it hears. It must outlive uninitialize(), because the effect's
    // finish is reported from there.
    struct Finishes : TimedEventHandler {
        void on_timed_finish(u32 id, VisualObject *) override { ids.push_back(id); }
        std::vector<u32> ids;
    } handler;
    app.initialize();
    VOEffectManager *manager = VOEffectManager::Instance();
    EXPECT_TRUE(Updatable::is_registered(manager));
    // The delay is far longer than the three ticks of 16, 48 in all, so it cannot run out by
    // itself: the finish recorded at the end must come from the shutdown. The manager takes the
    // effect over, so the test does not delete it.
    VOEffect *delay = new VOEffect(10000);
    delay->start();
    manager->add(delay, 15);
    delay->add_handler(&handler);
    // Stepped through the shared update list and not through the manager directly, which shows
    // that the registration has an effect.
    for (int i = 0; i < 3; ++i)
        Updatable::update_all(16);
    EXPECT_GT(delay->elapsed(), 0u);
    app.uninitialize();
    // Exactly one entry: the id given to add() comes back, and the finish is not reported twice.
    EXPECT_EQ(std::vector<u32>{15}, handler.ids);
    EXPECT_EQ(0u, manager->count());
}

TEST_F(QuorvexAppStart, TheCursorFromTheShippedSettingsIsDrawnOverTheFrame) {
    app.initialize();
    app.update(1); // the intro sets the cursor up
    Cursor *cursor = Cursor::Instance();
    EXPECT_TRUE(cursor->visible);
    EXPECT_EQ(1, cursor->hot_point.x);
    EXPECT_EQ(1, cursor->hot_point.y);
    EXPECT_TRUE(cursor->win_mouse_mode);
    cursor->position = {4.0f, 4.0f, 25.0f};

    // A card under the cursor's place: the cursor lies over it.
    Render *render = VideoSystem::Instance()->render();
    Texture *page = render->create_texture("test:under");
    ASSERT_TRUE(page->construct_empty(Texture::typePlain, D3DFMT_A8R8G8B8, 1, 1, 1));
    u32 pitch = 0;
    memcpy(page->lock(0, &pitch), "\x00\x00\xFF\xFF", 4);
    page->unlock(0);
    Sprite2D card;
    card.image().set_frame(page, 0, 0, 1, 1);
    // The 1 x 1 page is scaled to 32 x 24. With depth 2 against the cursor's 25, the card would
    // win by depth, so the cursor shows only if it is drawn over the finished scene.
    card.set_transform(0, 0, 2, 0, 32, 24); // the whole window, in front of every other depth
    Scene2D *scene = World2D::Instance()->create_scene();
    scene->add(&card);
    app.visualize();
    std::vector<uint32_t> pixels = last_frame();
    World2D::Instance()->destroy_scene(scene);
    delete page;
    // The cursor is shared by the whole process; hidden here, it does not appear in the frames of
    // later tests.
    cursor->visible = false;
    app.uninitialize();

    int covered = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Left of column 4 and above row 4 the card must be untouched. In the remaining 28 x
            // 20 = 560 pixels, those that are no longer pure red count as cursor, without fixing
            // the arrow's exact shape.
            const uint32_t p = pixels[size_t(y) * W + x];
            if (x < 4 || y < 4)
                ASSERT_EQ(0xFFFF0000u, p) << "pixel (" << x << ", " << y << ") is outside the cursor";
            else if (p != 0xFFFF0000u)
                ++covered;
        }
    EXPECT_GT(covered, 40) << "the arrow covers the card";
    // Checked after uninitialize(), so errors logged during shutdown count as well.
    for (const CapturedLine &line : CaptureLogOutput::lines())
        EXPECT_NE('E', line.level) << line.category << ": " << line.text;
}

} // namespace
