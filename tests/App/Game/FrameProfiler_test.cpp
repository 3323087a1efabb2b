// The frame profiler on a small headless window with the engine systems up: its
// counters and their samples in the written table, and Ctrl+Alt+W switching the
// frame to wireframe and back.
#include "App/Game/FrameProfiler.h"
#include "HeadlessWindow.h"
#include "LogCapture.h"
#include "TempDir.h"

#include "App/GameEngine/qa_CasualGameStage.h"
#include "App/GameEngine/qa_MultiStageApp.h"
#include "Core/Runtime/DebugCounterSet.h"
#include "Core/Entry/Win32EventHandler.h"
#include "Core/IO/FileSystem.h"
#include "Core/Runtime/Core.h"
#include "D3D9/D3D9Test.h"
#include "Driver/Audio/AudioSystem.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/Texture.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Scene/Scene2D.h"
#include "Engine/Scene/Sprite2D.h"
#include "Engine/Scene/World2D.h"
#include "Win32/InputInject.h"
#include "Win32/Messages.h"
#include "Win32/Window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Key messages go to the keyboard device, as the main window sends them.
LRESULT keyboard_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP)
        Win32EventHandler::ProcessWndMsg(Win32EventHandler::KeyboardSlot, message, wparam, lparam);
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// A table as the counter set writes it: rows of ';'-separated fields.
std::vector<std::vector<std::string>> parse_table(const std::string &text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t at; (at = line.find(';', from)) != std::string::npos; from = at + 1)
            fields.push_back(line.substr(from, at - from));
        fields.push_back(line.substr(from));
        rows.push_back(fields);
    }
    return rows;
}

class FrameProfilerTest : public testing::Test {
protected:
    static constexpr int W = 20, H = 14;

    void SetUp() override {
        CaptureLogOutput::install();
        ASSERT_TRUE(temp.ok());
        hwnd = make_headless_window("FrameProfilerTest", "profiler", W, H, &keyboard_window_proc);
        ASSERT_NE(nullptr, hwnd);
        SetFocus(hwnd);
        Core *core = Core::Instance();
        Render2D::set_config_file(nullptr);
        if (core->component_count() == 0) {
            core->register_component(InputSystem::instance());
            core->register_component(VideoSystem::Instance());
            core->register_component(AudioSystem::Instance());
        }
        core->initialize_components(nullptr);
        // The program's one set: its clock has run through every tick before this test.
        DebugCounterSet::Instance()->clear();
        render = VideoSystem::Instance()->render();
        ASSERT_NE(nullptr, render);
        device = static_cast<RenderDX9 *>(render)->_device9();
        FileSystem *files = FileSystem::Instance();
        files->set_working_dir(temp.path.c_str());

        app.add_stage(&stage, 1);
        app.switch_to(1);
        app.update(1);
    }
    void TearDown() override {
        for (Scene2D *scene : scenes)
            World2D::Instance()->destroy_scene(scene);
        delete page;
        Core::Instance()->uninitialize_components();
        Core::Instance()->unregister_components();
        DestroyWindow(hwnd);
        Log::close();
    }

    // A white rectangle of the world's first layer, drawn on every pass.
    void add_rectangle(float x, float y, float w, float h) {
        if (!page) {
            page = render->create_texture("test:white");
            ASSERT_TRUE(page->construct_empty(Texture::typePlain, D3DFMT_A8R8G8B8, 1, 1, 1));
            u32 pitch = 0;
            memcpy(page->lock(0, &pitch), "\xFF\xFF\xFF\xFF", 4);
            page->unlock(0);
            scenes.push_back(World2D::Instance()->create_scene());
        }
        sprites.emplace_back(new Sprite2D);
        Sprite2D &sprite = *sprites.back();
        sprite.image().set_frame(page, 0, 0, 1, 1);
        sprite.set_transform(x, y, 10, 0, w, h);
        scenes.back()->add(&sprite);
    }

    // One pass of the main loop with a tick of `ms`.
    void frame(int ms) {
        Core *core = Core::Instance();
        core->begin_frame();
        core->update(ms);
        app.update(ms);
        app.visualize();
        core->end_frame();
    }

    // Keys pressed in order, then released in reverse order; the messages are
    // delivered after each key, as a player types them.
    void pump() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    void press(const std::vector<SDL_Scancode> &keys) {
        for (SDL_Scancode key : keys) {
            ASSERT_TRUE(platform_inject_key(hwnd, key, true));
            pump();
        }
        for (size_t i = keys.size(); i-- > 0;) {
            ASSERT_TRUE(platform_inject_key(hwnd, keys[i], false));
            pump();
        }
    }

    DWORD fill_mode() { return d3d9_test_render_state(device, D3DRS_FILLMODE); }

    std::vector<uint32_t> last_frame() {
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(d3d9_test_last_frame(device, &pixels, &w, &h));
        EXPECT_EQ(UINT(W), w);
        EXPECT_EQ(UINT(H), h);
        return pixels;
    }

    // The frame as rows of '#' (white) and '.' (black).
    std::vector<std::string> picture() {
        std::vector<uint32_t> pixels = last_frame();
        std::vector<std::string> rows;
        for (int y = 0; y < H && pixels.size() == size_t(W) * H; ++y) {
            std::string row;
            for (int x = 0; x < W; ++x) {
                uint32_t p = pixels[size_t(y) * W + x];
                row += p == 0xFFFFFFFFu ? '#' : p == 0xFF000000u ? '.' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

    struct PlainStage : CasualGameStage {
        void on_gui_event(GuiEvent &) override {}
    };
    struct App : MultiStageApp {
        void _register_components() override {}
        void _initialize() override {}
        void _uninitialize() override {}
    };

    TempDir temp{"profiler"};
    PlainStage stage;
    App app;
    HWND hwnd = nullptr;
    Render *render = nullptr;
    IDirect3DDevice9 *device = nullptr;
    Texture *page = nullptr;
    std::vector<Scene2D *> scenes;
    std::vector<std::unique_ptr<Sprite2D>> sprites;
};

TEST_F(FrameProfilerTest, CountersOfTheRendererAndTheSystemsAreSampledAndWritten) {
    for (int i = 0; i < 3; ++i)
        add_rectangle(2.0f + 5 * i, 2, 4, 4);
    FrameProfiler profiler;
    profiler.start();

    // The counters, in order: the renderer's, the per-tick pass, then one per system.
    DebugCounterSet *set = DebugCounterSet::Instance();
    Core *core = Core::Instance();
    std::vector<std::string> names;
    for (u32 i = 0; i < FrameProfiler::CounterCount; ++i)
        names.push_back(set->counter(set->id(profiler.counter_id(FrameProfiler::CounterIndex(i))).counter).name);
    names.push_back(set->counter(set->id(profiler.updatable_id()).counter).name);
    ASSERT_EQ(core->component_count(), profiler.component_ids().count());
    for (u32 id : profiler.component_ids())
        names.push_back(set->counter(set->id(id).counter).name);
    std::vector<std::string> expected = {"FPS", "PPF", "DIP", "DP", "STTX", "Updatable (%)"};
    for (u32 i = 0; i < core->component_count(); ++i)
        expected.push_back(std::string(core->component_name(i)) + " (%)");
    EXPECT_EQ(expected, names);
    EXPECT_EQ("InputSystem (%)", names[6]);

    // What one frame costs the renderer.
    const Render::Statistics before = render->statistics_total();
    app.visualize();
    const Render::Statistics after = render->statistics_total();
    const u32 triangles = after.triangles - before.triangles;
    const u32 draws = after.draw_calls - before.draw_calls;
    EXPECT_EQ(6u, triangles); // two per rectangle
    EXPECT_GE(draws, 1u);

    // The first tick starts the count; the sample comes once more than a second has
    // passed, in the twelfth pass. It is stamped with the counter set's clock in that
    // pass, before or after the set steps in it: the set is the program's one, made
    // and first stepped by whichever test came first.
    const DebugCounterSet::Counter &fps = set->counter(set->id(profiler.counter_id(FrameProfiler::CounterFps)).counter);
    u32 clock_before = 0, clock_after = 0;
    for (int i = 0; i < 12; ++i) {
        clock_before = set->time();
        frame(100);
        clock_after = set->time();
    }
    ASSERT_EQ(2u, fps.records.count()) << "the starting value and one sample";
    EXPECT_GT(fps.records[1].value, 0.0f);
    const u32 stamp = fps.records[1].time;
    EXPECT_TRUE(stamp == clock_before || stamp == clock_after) << stamp << " in " << clock_before << "-" << clock_after;

    ASSERT_TRUE(profiler.stop());
    std::vector<std::vector<std::string>> table = parse_table(TempDir::read(temp.file("profiler.csv")));
    ASSERT_EQ(3u, table.size()) << "header, the start, the sample";
    const std::vector<std::string> &header = table[0];
    auto value = [&](const char *name) {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name)
                return atof(table[2][i].c_str());
        ADD_FAILURE() << "no column " << name;
        return -1.0;
    };
    char seconds[32];
    snprintf(seconds, sizeof(seconds), "%f", stamp / 1000.0);
    EXPECT_EQ(seconds, table[2][0]);
    EXPECT_EQ(double(triangles), value("PPF"));
    EXPECT_EQ(0.0, value("DIP")); // everything is drawn from user memory
    EXPECT_EQ(double(draws), value("DP"));
    EXPECT_EQ(double(after.texture_selections - before.texture_selections), value("STTX"));
    EXPECT_GT(value("FPS"), 0.0);
    // Shares of the frame's time: each of them and all of them at most the whole.
    double shares = value("Updatable (%)");
    for (u32 i = 0; i < core->component_count(); ++i) {
        double share = value((std::string(core->component_name(i)) + " (%)").c_str());
        EXPECT_GE(share, 0.0);
        shares += share;
    }
    EXPECT_GT(shares, 0.0);
    EXPECT_GT(value("VideoSystem (%)"), 0.0) << "the frame's drawing is the video system's work";
    EXPECT_LE(shares, 100.0) << TempDir::read(temp.file("profiler.csv"));
    EXPECT_TRUE(CaptureLogOutput::contains("counters written to \"profiler.csv\""));

    // Stopped, it no longer samples.
    for (int i = 0; i < 12; ++i)
        frame(100);
    EXPECT_EQ(2u, fps.records.count());
}

TEST_F(FrameProfilerTest, CtrlAltWSwitchesWireframeWhenReleased) {
    add_rectangle(2, 2, 8, 8); // states reach the device with a draw
    FrameProfiler profiler;
    app.visualize();
    press({SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_W});
    EXPECT_FALSE(profiler.wireframe()) << "not started: no switch";
    profiler.start();

    struct Case {
        const char *name;
        std::vector<SDL_Scancode> keys;
        bool switches;
    } cases[] = {
        {"W alone", {SDL_SCANCODE_W}, false},
        {"Ctrl+W", {SDL_SCANCODE_LCTRL, SDL_SCANCODE_W}, false},
        {"Alt+W", {SDL_SCANCODE_LALT, SDL_SCANCODE_W}, false},
        {"Ctrl+Alt+Q", {SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_Q}, false},
        {"Ctrl+Alt+W", {SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_W}, true},
        {"again", {SDL_SCANCODE_RCTRL, SDL_SCANCODE_RALT, SDL_SCANCODE_W}, true},
        {"with Shift", {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_W}, true},
    };
    bool wireframe = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        press(c.keys);
        wireframe = wireframe != c.switches;
        EXPECT_EQ(wireframe, profiler.wireframe());
        app.visualize();
        EXPECT_EQ(wireframe ? DWORD(D3DFILL_WIREFRAME) : DWORD(D3DFILL_SOLID), fill_mode());
    }

    // The switch happens on the release of W.
    ASSERT_TRUE(wireframe);
    for (SDL_Scancode key : {SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_W}) {
        ASSERT_TRUE(platform_inject_key(hwnd, key, true));
        pump();
    }
    EXPECT_TRUE(profiler.wireframe());
    ASSERT_TRUE(platform_inject_key(hwnd, SDL_SCANCODE_W, false));
    pump();
    EXPECT_FALSE(profiler.wireframe());
    for (SDL_Scancode key : {SDL_SCANCODE_LALT, SDL_SCANCODE_LCTRL})
        ASSERT_TRUE(platform_inject_key(hwnd, key, false));
    pump();

    // A device reset puts the default states back; the player's wireframe stays.
    press({SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_W});
    ASSERT_TRUE(profiler.wireframe());
    d3d9_test_lose_device(device);
    d3d9_test_make_resettable(device);
    Core::Instance()->update(1); // the device watch resets it
    app.visualize();
    EXPECT_EQ(DWORD(D3DFILL_WIREFRAME), fill_mode());

    // Stopped, it no longer listens.
    ASSERT_TRUE(profiler.stop());
    press({SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_W});
    EXPECT_TRUE(profiler.wireframe());
}

TEST_F(FrameProfilerTest, AWireframeFrameDrawsTheTrianglesEdgesOnly) {
    add_rectangle(3, 2, 12, 8);
    FrameProfiler profiler;
    profiler.start();
    app.visualize();
    const std::vector<std::string> solid = picture();
    press({SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_W});
    app.visualize();
    const std::vector<std::string> wireframe = picture();
    press({SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_W});
    app.visualize();
    EXPECT_EQ(solid, picture());
    profiler.stop();

    // The rectangle covers columns 3 to 14 and rows 2 to 9, so its two triangles'
    // edges run along the pixel borders x = 2.5 and 14.5, y = 1.5 and 9.5, and along
    // the diagonal from the top left to the bottom right. A line lights, in every
    // column it crosses (every row, when steep), the pixel whose centre is nearest,
    // a half rounded to the higher index: the outline lies half a pixel to the right
    // and below the filled rectangle.
    const std::vector<std::string> want_solid = {
        "....................", "....................", "...############.....", "...############.....",
        "...############.....", "...############.....", "...############.....", "...############.....",
        "...############.....", "...############.....", "....................", "....................",
        "....................", "....................",
    };
    const std::vector<std::string> want_wireframe = {
        "....................", "....................", "...#############....", "...###.........#....",
        "...#..#........#....", "...#...##......#....", "...#.....#.....#....", "...#......##...#....",
        "...#........#..#....", "...#.........###....", "...############.....", "....................",
        "....................", "....................",
    };
    EXPECT_EQ(want_solid, solid);
    EXPECT_EQ(want_wireframe, wireframe);
}

} // namespace
