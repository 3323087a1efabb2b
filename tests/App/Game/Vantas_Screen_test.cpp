// The card table as the program shows it, on a test stage of the application's
// stage machine: the shipped content on an 800 x 600 headless window, the real input
// devices fed by injected events, the cursor, the effect manager, the round timer
// and the sound players on OpenAL Soft's wave-file backend. A dealt table becomes a
// PNG a person looks at.
#include "AudioCapture.h"
#include "HeadlessWindow.h"
#include "LogCapture.h"
#include "Screenshots.h"
#include "TempDir.h"

#include "App/Game/CardLayout.h"
#include "App/Game/CardVisual.h"
#include "App/GameEngine/qa_Messanger.h"
#include "App/Game/QuorvexApp.h"
#include "App/Game/Vantas.h"
#include "App/GameEngine/qa_CasualGameStage.h"
#include "Core/Config/DataParser.h"
#include "Core/Entry/Win32EventHandler.h"
#include "Core/IO/FileSystem.h"
#include "Core/Resource/InputDataFile.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Runtime/Core.h"
#include "D3D9/D3D9Test.h"
#include "Driver/Audio/AudioSystem.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Gui/gui_Cursor.h"
#include "Engine/Scene/NumberVisual.h"
#include "Engine/Scene/Scene2D.h"
#include "Engine/Scene/StringVisual.h"
#include "Engine/Scene/TimerVisual.h"
#include "Engine/Scene/VOEffectManager.h"
#include "Engine/Scene/World2D.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/OggPlayer.h"
#include "Win32/InputInject.h"
#include "Win32/Messages.h"
#include "Win32/Window.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string Bin = VANTAS_CONTENT_BIN;
const int W = 800, H = 600;

// The game with the presses it hears written down.
struct Game : Vantas {
    void on_card_clicked(CardVisual *card, u32 source) override {
        clicks.push_back({card ? int(card->get_value()) : -1, source});
        Vantas::on_card_clicked(card, source);
    }
    std::vector<std::pair<int, u32>> clicks;
};

// The stage that hosts the game while it is current: the cursor read, the game's
// package loaded, a new game dealt with the stage's seed and stepped every tick.
struct TableStage : CasualGameStage {
    void on__enter() override {
        setup_cursor();
        ResourceCache::Instance()->load_package("Game");
        game = new Game;
        if (game->setup_error())
            return;
        game->set_deal_seed(seed);
        game->new_game();
        game->active = 1;
    }
    void on__leave() override {
        game->close_game();
        delete game;
        game = nullptr;
        ResourceCache::Instance()->unload_package("Game");
    }
    void on_gui_event(GuiEvent &) override {}

    Game *game = nullptr;
    u32 seed = 1;
};

// Where the stage machine goes when the table is left.
struct EmptyStage : CasualGameStage {
    void on_gui_event(GuiEvent &) override {}
};

int64_t now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

class TableScreen : public testing::Test {
protected:
    void SetUp() override {
        recording = audio_capture::setup(); // before the first OpenAL call
        CaptureLogOutput::install();
        ASSERT_TRUE(user.ok());
        hwnd = make_headless_window("TableScreenTest", "table", W, H);
        ASSERT_NE(nullptr, hwnd);
        Core *core = Core::Instance();

        // As a new user starts the program: the settings shipped beside it, the
        // content found there, an empty per-user folder.
        FileSystem *files = FileSystem::Instance();
        files->set_program_dir(Bin.c_str());
        files->set_working_dir(user.path.c_str());
        const std::string config = Bin + "/Config.lcfg";
        Render2D::set_config_file(config.c_str());
        DataParser parser;
        ASSERT_TRUE(parser.parse(config.c_str(), &settings));
        ResourceCache::Instance()->uninitialize();
        ResourceCache::Instance()->initialize();
        InputDataFile::register_pool();
        app.register_components();
        core->initialize_components(&settings);
        ASSERT_NE(nullptr, VideoSystem::Instance()->render());
        device = static_cast<RenderDX9 *>(VideoSystem::Instance()->render())->_device9();
        ASSERT_TRUE(OggPlayer::Initialize());
        ASSERT_TRUE(AudioPlayer::Initialize());
        ResourceCache *cache = ResourceCache::Instance();
        cache->add_package_dir("GUI");
        for (const char *package : {"GameSounds", "Common", "cursor"})
            ASSERT_TRUE(cache->load_package(package)) << package;
        VOEffectManager::Instance();
        ASSERT_TRUE(app.add_stage(&table_stage, stage_id("TableStage")));
        ASSERT_TRUE(app.add_stage(&empty_stage, stage_id("EmptyStage")));
        app.switch_to(stage_id("EmptyStage"));
        ASSERT_TRUE(platform_inject_window_event(hwnd, SDL_WINDOWEVENT_FOCUS_GAINED));
        pump();
    }

    void TearDown() override {
        app.switch_to(stage_id("EmptyStage"));
        Messanger::instance()->clear();
        VOEffectManager::Instance()->clear();
        OggPlayer::Uninitialize();
        AudioPlayer::Uninitialize();
        ResourceCache::Instance()->uninitialize();
        Core::Instance()->uninitialize_components();
        Core::Instance()->unregister_components();
        DestroyWindow(hwnd);
        Log::close();
    }

    // The table stage entered afresh: a new game dealt with the seed, running.
    void start(u32 seed) {
        app.switch_to(stage_id("EmptyStage"));
        table_stage.seed = seed;
        app.switch_to(stage_id("TableStage"));
        game = table_stage.game;
        ASSERT_NE(nullptr, game);
        ASSERT_EQ(nullptr, game->setup_error());
        Updatable::update_all(0); // activation: the first tick is 0
    }

    // The window's queue to the input slots, as the program's window procedure does.
    void pump() {
        Win32EventHandler::PumpInput();
    }
    // One pass of the main loop: input, the tick, the frame.
    void frame(int ms) {
        pump();
        Core::Instance()->begin_frame();
        Core::Instance()->update(ms);
        app.update(ms);
        app.visualize();
        Core::Instance()->end_frame();
    }
    void run(int ms, int tick = 16) {
        for (int t = 0; t < ms; t += tick)
            frame(tick);
    }
    std::vector<uint32_t> pixels() {
        std::vector<uint32_t> px;
        UINT w = 0, h = 0;
        EXPECT_TRUE(d3d9_test_last_frame(device, &px, &w, &h));
        EXPECT_EQ(UINT(W), w);
        EXPECT_EQ(UINT(H), h);
        return px;
    }
    static uint32_t at(const std::vector<uint32_t> &px, int x, int y) { return px[size_t(y) * W + x]; }

    void click(int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
        ASSERT_TRUE(platform_inject_mouse_move(hwnd, x, y));
        pump();
        ASSERT_TRUE(platform_inject_mouse_button(hwnd, button, true, x, y));
        ASSERT_TRUE(platform_inject_mouse_button(hwnd, button, false, x, y));
        pump();
    }

    void save(const std::string &name) {
        const std::string file = frames_folder("table") + "/" + name;
        ASSERT_TRUE(d3d9_test_save_png(device, file.c_str())) << file;
        RecordProperty(name, file);
    }

    // Every card by where it lies: the open pile, the places from 1 on, the stock.
    std::vector<int> table() const {
        std::vector<int> out;
        for (CardList *pile : {game->_lists[CardManager::OpenPile], game->_lists[CardManager::Stock]})
            for (u32 i = 0; i < pile->count(); ++i)
                out.push_back(int(pile->card(i)->get_value()));
        for (u32 i = 1; i < game->_layout->node_count(); ++i)
            out.push_back(game->_layout->card_at(i) ? int(game->_layout->card_at(i)->get_value()) : -1);
        return out;
    }

    TempDir user{"table-user"};
    std::string recording;
    DataTree settings;
    QuorvexApp app;
    TableStage table_stage;
    EmptyStage empty_stage;
    HWND hwnd = nullptr;
    IDirect3DDevice9 *device = nullptr;
    Game *game = nullptr; // the table stage's while it is current
};

// The deal of seed 1 with the shipped table: the open card, the stock bottom first,
// then places 1 to 28. The generator is ours, so every machine deals this.
const std::vector<int> SeedOneTable = {
    32,                                                                          // open
    42, 44, 47, 28, 14, 35, 11, 50, 12, 31, 10, 13, 19, 4, 26, 30, 25, 20, 17, 9, 22, 8, 41, // stock
    0,  33, 18, 23, 24, 2,  45, 34, 43, 5,  51, 29, 36, 1,  21, 27, 15, 46, 40, 6,  39, 16, 37, 48, 7, 38, 3, 49};

TEST_F(TableScreen, ADealtTableFadesItsRoundInAndOutAndASeedDealsTheSameTable) {
    start(1);
    EXPECT_EQ(SeedOneTable, table());
    EXPECT_TRUE(CaptureLogOutput::contains("round 1 dealt with seed 1\n"));
    EXPECT_STREQ("Round 1", Messanger::instance()->message()->text());

    // "Round 1" comes in half seen, stands for the middle of its 3 s, then goes.
    const int panel_x = 250, panel_y = 258; // the panel's cloth, left of the text
    frame(16);
    save("table_t0000.png");
    const uint32_t coming = at(pixels(), panel_x, panel_y);
    run(1500);
    save("table_dealt.png");
    const uint32_t standing = at(pixels(), panel_x, panel_y);
    run(1700);
    save("table_t3200.png");
    std::vector<uint32_t> after = pixels();
    const uint32_t gone = at(after, panel_x, panel_y);
    EXPECT_NE(coming, standing);
    EXPECT_NE(standing, gone);
    EXPECT_NE(coming, gone);
    EXPECT_STREQ("", Messanger::instance()->message()->text()); // the game cleared it at the notice
    EXPECT_FALSE(Messanger::instance()->scene()->contains(Messanger::instance()->panel()));
    // The bottom row shows its faces, the rows under it their backs.
    EXPECT_NE(at(after, 99, 400), at(after, 400, 100));

    // The same seed deals the same table, to the pixel; another seed another one.
    start(1);
    frame(16);
    run(1500);
    run(1700);
    EXPECT_EQ(SeedOneTable, table());
    EXPECT_TRUE(after == pixels());
    start(2);
    frame(16);
    run(1500);
    run(1700);
    EXPECT_NE(SeedOneTable, table());
    EXPECT_FALSE(after == pixels());
    EXPECT_EQ("", CaptureLogOutput::at_level('E'));
}

TEST_F(TableScreen, FreeCardsAndPilesAnswerClicksThroughTheMouseAndTheCursor) {
    start(1);
    run(3200);
    click(99, 354); // place 21, the bottom row's first card: the Ace of value 39
    click(400, 80); // place 1, face down
    click(760, 440); // the cloth
    click(99, 354, SDL_BUTTON_MIDDLE);
    ASSERT_EQ((std::vector<std::pair<int, u32>>{{39, CardManager::LayoutId}}), game->clicks);
    game->clicks.clear();
    click(309, 500); // the stock's top card
    click(460, 500); // the open card
    click(600, 150, SDL_BUTTON_RIGHT); // anywhere: every pile that holds cards
    EXPECT_EQ((std::vector<std::pair<int, u32>>{{-1, CardManager::StockId},
                                                {-1, CardManager::OpenPileId},
                                                {-1, CardManager::StockId},
                                                {-1, CardManager::OpenPileId}}),
              game->clicks);

    // Paused play takes the table off the mouse, as the play stage does.
    game->clicks.clear();
    listen_to_mouse(game->_layout, false);
    click(99, 354);
    EXPECT_TRUE(game->clicks.empty());
    listen_to_mouse(game->_layout, true);
    click(99, 354);
    EXPECT_EQ(1u, game->clicks.size());
}

TEST_F(TableScreen, TheClockRunsDownWithTheTicks) {
    start(1);
    const u32 full = game->_timer.duration();
    EXPECT_EQ(195000u, full);
    EXPECT_EQ(i32(full / 100), game->_timer_number->get_value());
    run(1600, 200);
    std::vector<uint32_t> early = pixels();
    EXPECT_EQ(1600u, game->_timer.elapsed());
    EXPECT_EQ(i32((full - 1600) / 100), game->_timer_number->get_value());
    EXPECT_EQ(0u, game->_clock->get_frame());
    run(13400, 200);
    EXPECT_EQ(15000u, game->_timer.elapsed());
    EXPECT_EQ(1800, game->_timer_number->get_value());
    EXPECT_EQ(1u, game->_clock->get_frame()); // 16 frames from full to empty
    std::vector<uint32_t> later = pixels();
    int changed = 0;
    for (int y = 462; y < 534; ++y)
        for (int x = 560; x < 762; ++x)
            changed += at(early, x, y) != at(later, x, y) ? 1 : 0;
    EXPECT_GT(changed, 100) << "the number and the clock beside the piles";
    // A tick longer than 200 ms is dropped, as after a stall.
    frame(500);
    EXPECT_EQ(15000u, game->_timer.elapsed());
}

TEST_F(TableScreen, TheThemesMusicStartsWhenTheRoundMessageHasGone) {
    start(1);
    OggPlayer *music = OggPlayer::Instance();
    ASSERT_EQ(1u, music->playlist().count());
    EXPECT_STREQ("Themes/theme1/theme1.ogg", music->playlist()[0].text());
    run(2900);
    EXPECT_FALSE(music->is_playing());
    run(300);
    EXPECT_TRUE(music->is_playing());
    // The device mixes in real time: let it play for two seconds of playing, stepping
    // the loop as the program does. A loaded machine may starve the stream for a
    // moment (the next step starts it again), so only the steps that find it
    // playing count.
    const int64_t begin = now_ms();
    int64_t played = 0;
    for (int64_t last = begin, t = begin; played < 2000 && t - begin < 30000; last = t) {
        usleep(10000);
        t = now_ms();
        const int dt = int(t - last > 0 ? t - last : 1);
        frame(dt);
        if (music->is_playing())
            played += dt;
    }
    EXPECT_GE(played, 2000);
    EXPECT_TRUE(music->is_playing());
    app.switch_to(stage_id("EmptyStage")); // leaving the table stops the music
    EXPECT_FALSE(music->is_playing());
    OggPlayer::Uninitialize();
    AudioPlayer::Uninitialize();
    // The recording is complete once the device closes; the component is left as
    // uninitialised, so that a later initialisation starts it again.
    AudioSystem::Instance()->uninitialize();

    audio_capture::Recording r = audio_capture::read(recording);
    ASSERT_GT(r.seconds(), 2.0);
    // The last second of sound holds the music alone: the round's start sound is long
    // over. (The device may record silence for a while after the music stopped.)
    const std::vector<audio_capture::Segment> heard = audio_capture::segments(r);
    ASSERT_FALSE(heard.empty());
    const double end = heard.back().end;
    EXPECT_GT(audio_capture::rms(r, end - 1.0, end), 0.01) << audio_capture::describe(heard);
}

} // namespace
