// The frame profiler in the real program, end to end: started with profiling
// switched on in the player's own "Config.lcfg", Ctrl+Alt+W typed on the main menu
// turns the frame to wireframe and back, and the counters come out as
// "profiler.csv" in the per-user folder when the window is closed. Without the
// setting the keys do nothing and no file is written.
#include "ProgramDriver.h"

#include "Core/Runtime/Core.h"

#include <cstdlib>
#include <sstream>

namespace program_test {
namespace {

const std::string ProfilerShots = std::string(VANTAS_SHOTS_DIR) + "/profiler";

// Ctrl and Alt held while W goes down and up, each key on a tick of its own so
// the program sees them one by one, as from a player's hands.
void ctrl_alt_w(ProgramDriver &run) {
    run.add("Ctrl, Alt and W down", [] {
        for (SDL_Scancode key : {SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_W})
            platform_inject_key(ProgramDriver::window(), key, true);
        return true;
    });
    run.add("W up", [] { return platform_inject_key(ProgramDriver::window(), SDL_SCANCODE_W, false); });
    run.add("Alt and Ctrl up", [] {
        platform_inject_key(ProgramDriver::window(), SDL_SCANCODE_LALT, false);
        return platform_inject_key(ProgramDriver::window(), SDL_SCANCODE_LCTRL, false);
    });
    run.wait_ticks(3);
}

IDirect3DDevice9 *device() { return static_cast<RenderDX9 *>(VideoSystem::Instance()->render())->_device9(); }

// The share of the last frame's pixels that are the clear colour.
double black_share() {
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    if (!d3d9_test_last_frame(device(), &pixels, &w, &h) || pixels.empty())
        return -1.0;
    size_t black = 0;
    for (uint32_t p : pixels)
        black += p == 0xFF000000u;
    return double(black) / double(pixels.size());
}

void close_window(ProgramDriver &run) {
    run.add("close the window", [] { return platform_inject_quit(); });
}

std::vector<std::vector<std::string>> parse_table(const std::string &text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ';');)
            fields.push_back(cell);
        rows.push_back(fields);
    }
    return rows;
}

TEST(FrameProfilerProgram, ProfilingOnWritesTheCountersAndCtrlAltWDrawsWireframe) {
    ProgramDriver run("profiler", ProfilerShots);
    std::string config = TempDir::read(std::string(VANTAS_CONTENT_BIN) + "/Config.lcfg");
    const std::string off = "profiling_enabled:b = false";
    const size_t at = config.find(off);
    ASSERT_NE(std::string::npos, at) << config;
    config.replace(at, off.size(), "profiling_enabled:b = true");
    run.temp.write("xdg/vantas_pc/Config.lcfg", config);

    double solid = -1.0, wireframe = -1.0;
    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("MainMenuStage");
    run.wait_ticks(5);
    run.shot("01-main-menu-solid");
    run.check("solid", [&solid] {
        EXPECT_EQ(DWORD(D3DFILL_SOLID), d3d9_test_render_state(device(), D3DRS_FILLMODE));
        solid = black_share();
    });
    ctrl_alt_w(run);
    run.shot("02-main-menu-wireframe");
    run.check("wireframe", [&wireframe] {
        EXPECT_EQ(DWORD(D3DFILL_WIREFRAME), d3d9_test_render_state(device(), D3DRS_FILLMODE));
        wireframe = black_share();
    });
    ctrl_alt_w(run);
    run.shot("03-main-menu-solid-again");
    run.check("solid again", [&solid] {
        EXPECT_EQ(DWORD(D3DFILL_SOLID), d3d9_test_render_state(device(), D3DRS_FILLMODE));
        EXPECT_NEAR(solid, black_share(), 0.02);
    });
    close_window(run);
    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;

    // The menu's pictures become outlines: most of the window shows the clear colour.
    EXPECT_LT(solid, 0.2);
    EXPECT_GT(wireframe, 0.8);

    const std::string log = run.log();
    EXPECT_NE(std::string::npos, log.find("FrameProfiler   > counters written to \"profiler.csv\"")) << log;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(0u, line.compare(0, 3, "[E]")) << line;

    // The table: every counter, and a row a second from the start on.
    std::vector<std::vector<std::string>> table = parse_table(run.user_file("profiler.csv"));
    ASSERT_GE(table.size(), 4u);
    // One field per value: the time, the counters, each system's share (its name
    // read as printed, "(%)").
    const std::vector<std::string> header = {"time",          "FPS",          "PPF",
                                             "DIP",           "DP",           "STTX",
                                             "Updatable (%)", "InputSystem (%)", "VideoSystem (%)",
                                             "AudioSystem (%)", "World2D (%)", "InternetSystem (%)"};
    EXPECT_EQ(header, table[0]);
    double seconds = 0.0, most_triangles = 0.0, most_fps = 0.0, most_drawing = 0.0;
    for (size_t r = 1; r < table.size(); ++r) {
        ASSERT_EQ(header.size(), table[r].size()) << "row " << r;
        for (const std::string &field : table[r])
            EXPECT_FALSE(field.empty()) << "row " << r;
        const double t = atof(table[r][0].c_str());
        EXPECT_GE(t, seconds) << "rows in time order";
        seconds = t;
        most_fps = std::max(most_fps, atof(table[r][1].c_str()));
        most_triangles = std::max(most_triangles, atof(table[r][2].c_str()));
        most_drawing = std::max(most_drawing, atof(table[r][8].c_str()));
        double shares = 0.0;
        for (size_t c = 6; c < header.size(); ++c)
            shares += atof(table[r][c].c_str());
        EXPECT_LE(shares, 100.001) << "row " << r;
    }
    // The video system works while the window is drawn, not in its tick.
    EXPECT_GT(most_drawing, 1.0);
    EXPECT_GT(seconds, 2.0) << "the intro alone lasts longer";
    EXPECT_GT(most_fps, 0.0);
    EXPECT_GE(most_triangles, 2.0) << "the menu's pictures are drawn";
    EXPECT_FALSE(std::filesystem::exists(run.cwd + "/profiler.csv"));
}

TEST(FrameProfilerProgram, ProfilingOffLeavesTheKeysAloneAndWritesNothing) {
    ProgramDriver run("no-profiler", ProfilerShots);
    run.add("focus", [] { return platform_inject_window_event(ProgramDriver::window(), SDL_WINDOWEVENT_FOCUS_GAINED); });
    run.wait_for_stage("MainMenuStage");
    ctrl_alt_w(run);
    run.check("still solid",
              [] { EXPECT_EQ(DWORD(D3DFILL_SOLID), d3d9_test_render_state(device(), D3DRS_FILLMODE)); });
    close_window(run);
    ASSERT_EQ(0, run.run());
    EXPECT_TRUE(run.steps_done()) << run.failure;
    EXPECT_FALSE(std::filesystem::exists(run.user + "/profiler.csv"));
    EXPECT_FALSE(std::filesystem::exists(run.cwd + "/profiler.csv"));
    EXPECT_EQ(std::string::npos, run.log().find("FrameProfiler"));
}

} // namespace
} // namespace program_test
