// The program entry run in-process: where the configuration comes from, what it
// sets, the start-up failures and the fixed order of start-up and shutdown.
#include "Core/Console/ConsolePane.h"
#include "Core/Console/ConsoleWindow.h"
#include "Core/Runtime/Core.h"
#include "Core/Debug/DebugManager.h"
#include "Core/IO/FileSystem.h"
#include "Core/Entry/MainWindow.h"
#include "Core/Script/ScriptEnv.h"
#include "Core/Entry/WinMain.h"

#include "LogCapture.h"
#include "Core/WindowTestUtil.h"
#include "Win32/FileOps.h"
#include "Win32/Module.h"
#include "Win32/Process.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The folder is what stands before the last separator of either kind, so "bin/sub\vantas" gives
// "bin/sub". A separator in the first place does not count, and without a usable one the answer is
// ".".
TEST(ProgramLocation, FolderOfTheFirstArgument) {
    struct Case {
        const char *arg, *expected;
    } cases[] = {
        {"/usr/games/vantas", "/usr/games"},
        {"vantas", "."},
        {nullptr, "."},
        {"", "."},
        {"C:\\Games\\Vantas\\vantas.exe", "C:\\Games\\Vantas"},
        {"bin/sub\\vantas", "bin/sub"},
        {"/vantas", "."}, // no separator after the first character
        {"./vantas", "."},
        {"a/", "a"},
    };
    for (const Case &c : cases) {
        char out[1024];
        program_location(c.arg, out, sizeof(out));
        // A null char pointer must not be streamed, hence the substitute text for that case.
        EXPECT_STREQ(c.expected, out) << (c.arg ? c.arg : "(null)");
    }
}

TEST(ProgramLocation, OverlongArgumentIsCutAndSmallBuffersGetTheDot) {
    // The only separator stands at index 2000, while the buffer of 1024 keeps the bytes 0 to 1022.
    std::string arg = std::string(2000, 'a') + "/vantas";
    char out[1024];
    program_location(arg.c_str(), out, sizeof(out));
    EXPECT_STREQ(".", out); // its separator lies past the 1023 bytes kept
    // The second separator stands at index 1501, again past the bytes kept. The one at index 0 is
    // kept but gives no folder.
    arg = "/" + std::string(1500, 'b') + "/" + std::string(10, 'c') + "/x";
    program_location(arg.c_str(), out, sizeof(out));
    EXPECT_STREQ(".", out); // only the leading separator lies within the bytes kept
    char small[4];
    // "/abc/def" needs nine bytes with its terminator; four bytes give the dot instead of a folder
    // cut in the middle.
    program_location("/abc/def/vantas", small, sizeof(small));
    EXPECT_STREQ(".", small);
}

// --- the whole entry, in-process ---------------------------------------------------

std::vector<std::string> journal;

// Writes each life-cycle call into the global journal, from construction to deletion, so a test
// can compare the whole sequence at once.
struct EntryApp : Application {
    EntryApp() { journal.push_back("made"); }
    ~EntryApp() override { journal.push_back("deleted"); }
    void register_components() override { journal.push_back("register_components"); }
    // The word "active" is added only if the application is already active at this point. The
    // start-up test expects the plain "initialize", so activation has to come later.
    void initialize() override { journal.push_back(is_active() ? "initialize active" : "initialize"); }
    void uninitialize() override { journal.push_back("uninitialize"); }
    void visualize() override {
        journal.push_back("visualize");
        // Ends the main loop from its first frame; without it run() would not come back.
        quit();
    }
};

Application *make_entry_app() { return new EntryApp; }
// A factory that fails, for the start-up failure test.
Application *make_nothing() { return nullptr; }

void write_file(const std::string &path, const std::string &text) {
    // Binary mode keeps the bytes as given, which the damaged-file cases compare one by one.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each run its own tree of folders: a per-user one, one beside the program and a current
// one. Much of what a run touches is global, so SetUp() and TearDown() must undo one another well
// enough for a test to call both again in its middle.
class EntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh folder each time: some tests start over within themselves.
        temp.reset(new TempDir("entry"));
        ASSERT_TRUE(temp->ok());
        root = temp->path;
        xdg = root + "/xdg";
        // The last part has to match the folder name that run() declares; otherwise the program
        // would not find the settings the tests write here.
        user = xdg + "/vantas_pc";
        bin = root + "/bin";
        cwd = root + "/cwd";
        // CreateDirectoryA makes one level at a time, so xdg has to come before user, which lies
        // in it.
        for (const std::string &dir : {xdg, user, bin, cwd})
            ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
        // The per-user folder is derived from this variable, so it must be set before the program
        // runs.
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        SetCurrentDirectoryA(cwd.c_str());
        program = bin + "/vantas";
        // The argument points into the member program, whose text outlives this call. The program
        // takes its own folder, bin, from it.
        char *argv[] = {&program[0], nullptr};
        platform_set_command_line(1, argv);
        // The journal and the console pane are global and would still hold the lines of the run
        // before. Tests that start over depend on this: the third full-screen case expects no
        // warning although the second one caused it.
        journal.clear();
        console_pane_clear();
        CaptureLogOutput::install();
    }

    void TearDown() override {
        // The window goes before its class, since Windows does not unregister a class that still
        // has windows. A class left behind would make the next run fail with 13.
        if (IsWindow(entry::main_window))
            DestroyWindow(entry::main_window);
        UnregisterClassA(MainWindowClass, nullptr);
        console_destroy_for_tests();
        // A run that reached its end has uninitialized the manager itself; a start that failed may
        // have left that undone.
        if (DebugManager::Instance().is_initialized())
            DebugManager::Instance().uninitialize();
        // The core is one object for the whole process and would otherwise keep the window
        // destroyed above.
        Core::Instance()->set_window(nullptr, false, nullptr);
        ScriptEnv::instance()->set_flags(0);
        // The log file lies in the temporary folder, so it is closed before temp.reset() takes
        // that folder away.
        Log::close();
        entry::reset();
        pump_messages();
        platform_set_command_line(0, nullptr);
        temp.reset();
    }

    // Runs the real entry with a declaration that matches the folders of SetUp(), and returns the
    // exit code: 0 for a full run, 13 for the failures tested below.
    int run(Application *(*factory)() = &make_entry_app) {
        AppDeclaration d = {"vantas_pc", factory, "Config.lcfg", "vantas_pc"};
        return run_program(GetModuleHandleA(nullptr), d);
    }

    // Lines of the run in order, as "<category>|<text>".
    std::vector<std::string> log_lines() const {
        std::vector<std::string> out;
        for (const CapturedLine &l : CaptureLogOutput::lines())
            out.push_back(l.category + "|" + l.text);
        return out;
    }
    // Gives the index of the first line that starts with the text, or npos. Comparing the start
    // alone leaves room for endings that vary: "main" with "started up in " compares 4 + 1 + 14
    // characters and ignores the time that follows.
    size_t find_line(const std::string &category, const std::string &start) const {
        std::vector<std::string> lines = log_lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].compare(0, category.size() + 1 + start.size(), category + "|" + start) == 0)
                return i;
        return std::string::npos;
    }

    std::unique_ptr<TempDir> temp;
    std::string root, xdg, user, bin, cwd, program;
};

// The fraction in 320.9 is deliberate: the test below expects a width of 320, so it is dropped and
// not rounded.
const char *const UserConfig = "config\n{\n  app\n  {\n    log_enabled:b = true\n  }\n"
                               "  wnd\n  {\n    caption:s = \"Test Game\"\n  }\n"
                               "  video\n  {\n    fullscreen:b = false\n    max_fps:n = 60\n"
                               "    window\n    {\n      width:n = 320.9\n      height:n = 200\n    }\n  }\n}\n";

TEST_F(EntryTest, StartsUpRunsAndShutsDownInTheFixedOrder) {
    write_file(user + "/Config.lcfg", UserConfig);
    ASSERT_EQ(0, run());
    // One "visualize" shows that quit() ended the loop after a single frame, and "deleted" comes
    // last, after "uninitialize".
    EXPECT_EQ((std::vector<std::string>{"made", "register_components", "initialize", "visualize", "uninitialize",
                                        "deleted"}),
              journal);
    struct Step {
        const char *category, *text;
    } steps[] = {
        {"main", "starting up...\n"},
        {"Core", "initialized\n"},
        {"main", "started up in "},
        {"main", ("app location : \"" + bin + "\"\n").c_str()},
        {"main", "app working-dir : \""},
        {"main", "App initialized in "},
        {"WinMain", "app initialized\n"},
        {"WinMain", "entering main loop\n"},
        {"WinMain", "app un-initialized\n"},
        {"WinMain", "app deleted\n"},
        {"Core", "uninitialized\n"},
        {"ResourceCache", "un-initialized\n"},
        {"DebugManager", "uninitialized\n"},
        {"Log", "closed at "},
    };
    // The text built inside the table is gone once the declaration ends, so entry 3 gets a string
    // that lives as long as the loop. The index has to follow if rows are added before it.
    std::string location_line = "app location : \"" + bin + "\"\n";
    steps[3].text = location_line.c_str();
    size_t previous = 0;
    for (const Step &s : steps) {
        size_t at = find_line(s.category, s.text);
        ASSERT_NE(std::string::npos, at) << s.category << " " << s.text;
        // The first step may stand at index 0, where previous starts, hence "at least" and not
        // "greater".
        EXPECT_GE(at, previous) << s.text;
        previous = at;
    }
    EXPECT_NE(std::string::npos, find_line("main", "app working-dir : \"" + cwd + "\"\n"));
    // The core keeps the values of the run until TearDown() clears them, so they can be read after
    // the program has ended.
    Core *core = Core::Instance();
    EXPECT_EQ(320, core->width());
    EXPECT_EQ(200, core->height());
    EXPECT_STREQ("Test Game", core->caption());
    EXPECT_FALSE(core->is_fullscreen());
    RECT client;
    ASSERT_TRUE(GetClientRect(core->hwnd(), &client));
    // The configured size is that of the client area, without frame and caption.
    EXPECT_EQ(320, client.right);
    EXPECT_EQ(200, client.bottom);
    EXPECT_EQ(user, FileSystem::Instance()->working_dir());

    // The log file is named after the computer and written in the current folder.
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    // On input this is the room including the terminator, on return the length of the name.
    DWORD size = sizeof(name);
    ASSERT_TRUE(GetComputerNameA(name, &size));
    std::string log = read_file(cwd + "/[" + std::string(name) + "].log");
    EXPECT_NE(std::string::npos, log.find("starting up...")) << log;
    // The closing line must reach the file too, not only the captured output.
    EXPECT_NE(std::string::npos, log.find("closed at"));
}

TEST_F(EntryTest, ThePlayersSettingsAreReadOverTheShippedOnesKeyByKey) {
    // The sizes carry no type suffix here and are still read as numbers.
    const char *beside = "config\n{\n  wnd\n  {\n    caption:s = \"Beside\"\n  }\n"
                         "  video\n  {\n    window\n    {\n      width = 640\n      height = 480\n    }\n  }\n}\n";
    // Names the caption alone, so the size can only come from the shipped file.
    const char *per_user = "config\n{\n  wnd\n  {\n    caption:s = \"PerUser\"\n  }\n}\n";
    write_file(bin + "/Config.lcfg", beside);
    write_file(user + "/Config.lcfg", per_user);
    ASSERT_EQ(0, run());
    EXPECT_STREQ("PerUser", Core::Instance()->caption());
    EXPECT_EQ(640, Core::Instance()->width()) << "the shipped size stands";
    EXPECT_EQ(480, Core::Instance()->height());
    // Starts over in a new folder without a per-user file, where the shipped caption is no longer
    // covered.
    TearDown();
    SetUp();
    write_file(bin + "/Config.lcfg", beside);
    ASSERT_EQ(0, run());
    EXPECT_STREQ("Beside", Core::Instance()->caption());
    EXPECT_EQ(640, Core::Instance()->width());
}

// A player's file that is not whole goes aside as it is, and the shipped settings
// are used; the log says so in one line naming the file.
TEST_F(EntryTest, ADamagedPlayersFileIsSetAsideWhole) {
    const std::string beside = "config\n{\n  app\n  {\n    log_enabled:b = true\n  }\n"
                               "  wnd\n  {\n    caption:s = \"Beside\"\n  }\n}\n";
    std::string noise;
    // A fixed pattern instead of random bytes, so a failure can be repeated: it begins with 13 and
    // 151 and stays between 0 and 250, which includes zero bytes and control characters.
    for (int i = 0; i < 3000; ++i)
        noise += char((i * 7919 + 13) % 251);
    // The "cut short" and "not this program's" texts hold a caption of their own; were any part of
    // them used, "PerUser" would appear instead of "Beside".
    const struct {
        const char *what;
        std::string text;
        const char *why;
    } cases[] = {
        {"bytes", noise, "(it does not parse)"},
        {"cut short", "config\n{\n  wnd\n  {\n    caption:s = \"PerUser\"\n  }\n  vid", "cut short)"},
        {"not this program's", "wnd { caption:s = \"PerUser\" }\n", "(\"wnd\" stands outside \"config\")"},
        {"empty", "", "(it is empty)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(bin + "/Config.lcfg", beside);
        write_file(user + "/Config.lcfg", c.text);
        // The first name is already taken, so the file has to go to ".damaged.1" and the older one
        // must not be overwritten.
        write_file(user + "/Config.lcfg.damaged", "an older one");
        ASSERT_EQ(0, run());
        EXPECT_STREQ("Beside", Core::Instance()->caption());
        EXPECT_FALSE(std::ifstream(user + "/Config.lcfg").good());
        EXPECT_EQ("an older one", read_file(user + "/Config.lcfg.damaged"));
        // The player's bytes are kept unchanged, even for the empty file.
        EXPECT_EQ(c.text, read_file(user + "/Config.lcfg.damaged.1"));
        const std::string line = "\"" + user + "/Config.lcfg\" is damaged ";
        const size_t at = find_line("main", line);
        ASSERT_NE(std::string::npos, at);
        const std::string text = log_lines()[at];
        EXPECT_NE(std::string::npos, text.find(c.why)) << text;
        EXPECT_NE(std::string::npos,
                  text.find("set aside as \"" + user + "/Config.lcfg.damaged.1\", the shipped settings are used\n"))
            << text;
        TearDown();
        SetUp();
    }
}

TEST_F(EntryTest, NoConfigurationGivesTheDefaults) {
    ASSERT_EQ(0, run());
    Core *core = Core::Instance();
    EXPECT_EQ(200, core->width());
    EXPECT_EQ(100, core->height());
    // Without a "wnd" node the caption is empty; with one that lacks a caption it is "App", as the
    // next test shows.
    EXPECT_STREQ("", core->caption());
    EXPECT_FALSE(core->is_fullscreen());
    char title[64];
    GetWindowTextA(core->hwnd(), title, sizeof(title));
    EXPECT_STREQ("", title);
    EXPECT_EQ(nullptr, console_window());
    // No log outputs: no log file either.
    WIN32_FIND_DATAA found;
    // The current folder is searched because that is where a run with logging on writes its file.
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA((cwd + "/*.log").c_str(), &found));
}

TEST_F(EntryTest, WindowNodeWithoutCaptionGivesApp) {
    write_file(user + "/Config.lcfg", "config\n{\n  wnd\n  {\n    icon:s = \"MAIN\"\n  }\n}\n");
    ASSERT_EQ(0, run());
    EXPECT_STREQ("App", Core::Instance()->caption());
}

// The full-screen size as the settings give it; one that the display does not offer
// (the dummy driver's stand-in list has 640x480 and 1024x768, not 200x100) is played
// in a window of the window's size, here 200x100 too, which the log says.
TEST_F(EntryTest, FullScreenSizes) {
    // Half a size is not completed from elsewhere: xres alone gives 640x480 and a warning. Without
    // a "screen" node the window's 200x100 is tried, without a warning, and is then not offered.
    struct Case {
        const char *screen;
        i32 width, height;
        bool warned;
        bool offered;
    } cases[] = {
        {"    screen\n    {\n      xres:n = 1024\n      yres:n = 768\n    }\n", 1024, 768, false, true},
        {"    screen\n    {\n      xres:n = 1024\n    }\n", 640, 480, true, true},
        {"", 200, 100, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        // The console is asked for in each case, so its absence in full-screen mode is the
        // program's choice and not the setting's.
        write_file(user + "/Config.lcfg", std::string("config\n{\n  app\n  {\n    console_enabled:b = true\n  }\n"
                                                      "  video\n  {\n    fullscreen:b = true\n") +
                                              c.screen + "  }\n}\n");
        ASSERT_EQ(0, run());
        EXPECT_EQ(c.offered, Core::Instance()->is_fullscreen());
        EXPECT_EQ(c.width, Core::Instance()->width());
        EXPECT_EQ(c.height, Core::Instance()->height());
        EXPECT_EQ(c.warned, find_line("main", "screen resolution not specified, using 640x480\n") != std::string::npos);
        EXPECT_EQ(!c.offered, find_line("WinMain", "the display offers no full-screen mode of 200x100: the game plays "
                                                   "in a window of 200x100\n") != std::string::npos);
        EXPECT_EQ(c.offered, console_window() == nullptr); // never in full-screen mode
        TearDown();
        SetUp();
    }
}

TEST_F(EntryTest, WindowedConsoleCollectsTheLinesFromItsCreationOn) {
    write_file(user + "/Config.lcfg", "config\n{\n  app\n  {\n    console_enabled:b = true\n  }\n}\n");
    ASSERT_EQ(0, run());
    ASSERT_NE(nullptr, console_window());
    // The console window is made but stays hidden until something shows it.
    EXPECT_FALSE(IsWindowVisible(console_window()));
    std::string pane = console_output_text();
    EXPECT_NE(std::string::npos, pane.find("entering main loop"));
    // This line is logged before the console exists, and earlier lines are not added afterwards.
    EXPECT_EQ(std::string::npos, pane.find("starting up..."));
}

// A value of the wrong type is reported by name and node, then treated as if it were not there.
TEST_F(EntryTest, MistypedValuesAreReportedAndIgnored) {
    write_file(user + "/Config.lcfg", "config\n{\n  app\n  {\n    log_enabled:s = \"yes\"\n  }\n"
                                      "  wnd\n  {\n    caption:n = 5\n  }\n"
                                      "  video\n  {\n    window\n    {\n      width:s = \"wide\"\n"
                                      "      height:n = 300\n    }\n  }\n}\n");
    ASSERT_EQ(0, run());
    EXPECT_NE(std::string::npos, find_line("WinMain", "\"log_enabled\" of \"/config/app\" is not a bool"));
    EXPECT_NE(std::string::npos, find_line("WinMain", "\"width\" of \"/config/video/window\" is not a number"));
    EXPECT_EQ(200, Core::Instance()->width());
    // The height of 300 is valid by itself, yet with the width unusable the pair falls back to
    // 200x100.
    EXPECT_EQ(100, Core::Instance()->height());
    EXPECT_STREQ("App", Core::Instance()->caption());
}

TEST_F(EntryTest, OutOfRangeWindowSizeFallsBack) {
    // One value lies below the range and the other is larger than 32 bits can hold.
    write_file(user + "/Config.lcfg", "config\n{\n  video\n  {\n    window\n    {\n      width:n = -5\n"
                                      "      height:n = 1e12\n    }\n  }\n}\n");
    ASSERT_EQ(0, run());
    EXPECT_EQ(200, Core::Instance()->width());
    EXPECT_EQ(100, Core::Instance()->height());
}

TEST_F(EntryTest, DebugSettingsReachTheScriptEnvironment) {
    write_file(user + "/Config.lcfg", "config\n{\n  debug\n  {\n    dump_all_scripts:b = true\n  }\n}\n");
    ASSERT_EQ(0, run());
    // Of the debug settings only this one is on, and it sets the flag of value 2. TearDown() puts
    // the flags back to 0, as the script environment is shared.
    EXPECT_EQ(2u, ScriptEnv::instance()->flags());
}

TEST_F(EntryTest, StartUpFailures) {
    // The window class is registered before the factory is asked, so this run gets that far and
    // fails on the null application.
    EXPECT_EQ(13, run(&make_nothing));
    EXPECT_NE(std::string::npos, find_line("WinMain", "failed to create application\n"));
    EXPECT_EQ(std::string::npos, find_line("WinMain", "app initialized\n"));
    TearDown();
    SetUp();
    // The class is still there from an earlier start: registering it again fails.
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &DefWindowProcA;
    wc.lpszClassName = MainWindowClass;
    // A class name can be registered once at a time, so taking it here makes the program's own
    // registration fail.
    ASSERT_TRUE(RegisterClassA(&wc));
    EXPECT_EQ(13, run());
    EXPECT_NE(std::string::npos, find_line("WinMain", "failed to register window class\n"));
    // The class comes first in the start-up, so the application was not even constructed.
    EXPECT_TRUE(journal.empty());
}

} // namespace
