// The real program, started headless from an empty folder and stopped by a signal.
#include "Core/Memory/Memory.h"
#include "Core/Text/Hash.h"
#include "LyingZip.h"
#include "PlainUser.h"
#include "ProgramFolder.h"
#include "SettingsShapes.h"
#include "SpawnProgram.h"
#include "TempDir.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// How often `part` occurs in `text`.
size_t count_in(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The one "*.log" file of a folder, "" when there is none.
std::string log_file_in(const std::string &dir) {
    std::string found;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
                found = dir + "/" + name;
        }
        closedir(d);
    }
    return found;
}

// The dynamic loader that the programs of this build name (this test's own).
std::string loader_file() {
    const char *found = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *out) {
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_INTERP)
                    *static_cast<const char **>(out) =
                        reinterpret_cast<const char *>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            return 1; // the program comes first
        },
        &found);
    return found ? found : "";
}

// How a run is set up: the per-user configuration (none: the one shipped beside
// the program is read) and the lines its log must hold, in this order.
struct ProgramRun {
    const char *name;
    const char *user_config;
    std::vector<const char *> lines;
    const char *audio_backends = "null"; // what OpenAL Soft may open
    const char *library_log_level = nullptr; // ALSOFT_LOGLEVEL, unset when null
};

const std::vector<const char *> NoSoundLines = {
    "[E] AudioDeviceAL   > Sound devices not found\n", "[E] AudioSystem     > couldn`t initialize audio device\n",
    "[E] AudioSystem     > initialization FAILED\n", "[W] QuorvexApp      > no sound device: the game plays silently\n",
    "WinMain         > entering main loop\n", "[W] AudioSystem     > not initialized, ignoring uninitialize()\n",
    "Log             > closed at "};

const ProgramRun Runs[] = {
    {"Shipped",
     nullptr,
     {"main            > starting up...\n", "Core            > initialized\n",
      "Core            > \"InputSystem\" component registered\n",
      "Core            > \"VideoSystem\" component registered\n",
      "Core            > \"AudioSystem\" component registered\n", "InputSystem     > initializing...\n",
      "InputSystem     > created \"MouseWin32\" mouse\n", "InputSystem     > initialized in ",
      "VideoSystem     > initializing...\n", "VideoSystem     > initialized in ",
      "AudioSystem     > created \"AudioDeviceAL\" AudioDevice\n", "    max voices         = 16\n",
      "AudioSystem     > initialized in ", "[i] AudioPlayer initialized\n", "WinMain         > app initialized\n",
      "WinMain         > entering main loop\n", "[i] AudioPlayer uninitialized\n",
      "WinMain         > app un-initialized\n",
      "WinMain         > app deleted\n", "InputSystem     > un-initialized\n", "VideoSystem     > un-initialized\n",
      "AudioSystem     > un-initialized\n",
      "Core            > uninitialized\n", "ResourceCache   > un-initialized\n", "DebugManager    > uninitialized\n",
      "TOTAL", "Log             > closed at "}},
    // The per-user copy wins over the shipped one: its mouse is the other class. The
    // folder it lies in is left as it is, but for the local table; the profile it
    // lacks is read from beside the program and written there at exit.
    {"PerUser",
     "config { app { log_enabled:b = true }\n"
     "  component { InputSystem { mouse { class:s = \"MouseDX7\" } } } }\n",
     {"main            > starting up...\n", "InputSystem     > created \"MouseDX7\" mouse\n",
      "VideoSystem     > initialized in ", "is missing: an empty local table takes its place\n",
      "WinMain         > entering main loop\n", "Log             > closed at "}},
    // Without any output device the program runs on, silent: the audio system says
    // why, the game once what it means, and the sound library keeps quiet.
    {"NoSoundDevice", nullptr, NoSoundLines, "no-such-backend"},
    // ALSA that finds no sound card (its configuration names none).
    {"NoSoundCard", nullptr, NoSoundLines, "alsa"},
    // The sound library's own lines when asked for, on standard error.
    {"NoSoundCardLibraryLog", nullptr, NoSoundLines, "alsa", "2"},
};

void PrintTo(const ProgramRun &run, std::ostream *out) { *out << run.name; }

class ProgramTest : public ::testing::TestWithParam<std::tuple<ProgramRun, int>> {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        root = temp.path;
        cwd = temp.make_dir("cwd");
        temp.make_dir("xdg");
        temp.write("alsa.conf", "");
        if (const char *config = std::get<0>(GetParam()).user_config)
            temp.write("xdg/vantas_pc/Config.lcfg", config);
    }

    pid_t start() {
        const ProgramRun &run = std::get<0>(GetParam());
        const char *level = run.library_log_level;
        return spawn_program(VANTAS_PROGRAM,
                             environment_with({"HOME=" + root, "XDG_DATA_HOME=" + root + "/xdg", "SDL_VIDEODRIVER=dummy",
                                               std::string("ALSOFT_DRIVERS=") + run.audio_backends,
                                               "ALSA_CONFIG_PATH=" + root + "/alsa.conf",
                                               level ? std::string("ALSOFT_LOGLEVEL=") + level : "ALSOFT_LOGLEVEL",
                                               "VANTAS_DEBUG_OUTPUT"}),
                             cwd, root + "/stderr.txt");
    }

    TempDir temp{"program"};
    std::string root, cwd;
};

TEST_P(ProgramTest, RunsUntilTheSignalThenShutsDownInOrder) {
    const ProgramRun &run = std::get<0>(GetParam());
    pid_t pid = start();
    ASSERT_GT(pid, 0);
    // Wait for the loop to be entered; the bound only keeps a broken build from
    // hanging the test run.
    std::string log;
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 3000 && log.find("entering main loop") == std::string::npos; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        usleep(10000);
        std::string file = log_file_in(cwd);
        if (!file.empty())
            log = read_file(file);
    }
    if (!exited && log.find("entering main loop") == std::string::npos) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program never entered its main loop:\n" << log;
    }
    ASSERT_FALSE(exited) << "the program ended by itself, status " << status << ":\n" << log;

    ASSERT_EQ(0, kill(pid, std::get<1>(GetParam())));
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(0, WEXITSTATUS(status));

    std::string file = log_file_in(cwd);
    ASSERT_FALSE(file.empty());
    log = read_file(file);
    size_t at = 0;
    for (const char *line : run.lines) {
        size_t found = log.find(line, at);
        ASSERT_NE(std::string::npos, found) << "missing or out of order: " << line << "\n" << log;
        at = found;
    }
    // The debugger channel stays silent unless asked for, as without a debugger, and
    // so does the sound library.
    std::string errors = read_file(root + "/stderr.txt");
    EXPECT_EQ(std::string::npos, errors.find("MORECORE")) << errors;
    EXPECT_EQ(std::string::npos, errors.find("starting up")) << errors;
    if (run.library_log_level) {
        EXPECT_NE(std::string::npos, errors.find("AL lib: ")) << errors;
        EXPECT_NE(std::string::npos, errors.find("ALSA lib ")) << errors;
    } else {
        EXPECT_EQ(std::string::npos, errors.find("AL lib: ")) << errors;
        EXPECT_EQ(std::string::npos, errors.find("ALSA lib ")) << errors;
    }

    // Every record on a line of its own: no record's level mark after a line's start.
    {
        std::istringstream records(log);
        for (std::string line; std::getline(records, line);)
            for (const char *mark : {"[i] ", "[W] ", "[E] ", "[F] "})
                EXPECT_EQ(std::string::npos, line.find(mark, 1)) << line;
    }

    // A full configuration gives no errors and no warnings but those the run
    // expects; a short one only the lookups of the nodes it lacks.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 3, "[E]") == 0 || line.compare(0, 3, "[W]") == 0) {
            bool expected = false;
            for (const char *wanted : run.lines)
                expected = expected || line.find(std::string(wanted).substr(0, strcspn(wanted, "\n"))) != std::string::npos;
            EXPECT_TRUE(expected || (run.user_config && line.find("has no childs named") != std::string::npos)) << line;
        }
}

// Runs of the program as a player makes them: from a folder of their own, with an
// application-data folder the program keeps the player's files in.
class PlayerRuns : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        cwd = temp.make_dir("cwd");
        user = temp.make_dir("xdg") + "/vantas_pc";
    }
    // How a player's shell may start the program.
    enum Start { ByItsPath, ThroughPath, ThroughALink, UnderAnotherName, ThroughTheLoader };

    // Starts the program in the player's folder, its error output into `errors`;
    // `over` changes its environment further (a bare name removes the variable).
    pid_t spawn(const std::string &errors, Start start = ByItsPath, const std::vector<std::string> &over = {}) {
        const std::string program = VANTAS_PROGRAM;
        std::string file = program_file;
        std::vector<std::string> args, changes = {"HOME=" + temp.path, "XDG_DATA_HOME=" + temp.path + "/xdg",
                                                  "SDL_VIDEODRIVER=dummy", "ALSOFT_DRIVERS=null"};
        for (const std::string &change : over) {
            auto name = [](const std::string &c) { return c.substr(0, c.find('=')); };
            auto same = std::find_if(changes.begin(), changes.end(),
                                     [&](const std::string &c) { return name(c) == name(change); });
            if (same != changes.end())
                *same = change;
            else
                changes.push_back(change);
        }
        switch (start) {
        case ThroughPath: // as the shell finds it there
            changes.push_back("PATH=" + program.substr(0, program.rfind('/')));
            file = program.substr(0, program.rfind('/')) + "/vantas";
            args = {"vantas"};
            break;
        case ThroughALink:
            EXPECT_EQ(0, symlink(VANTAS_PROGRAM, (cwd + "/play").c_str()));
            file = "./play";
            break;
        case UnderAnotherName:
            file = program;
            args = {"/opt/elsewhere/vantas"};
            break;
        case ByItsPath:
            break;
        case ThroughTheLoader: {
            // Run so, the loader's own blocks of the libraries it opens look lost to
            // the leak checker: not the program's to report.
            const std::vector<std::string> sanitizer = sanitizer_environment("detect_leaks=0");
            changes.insert(changes.end(), sanitizer.begin(), sanitizer.end());
            file = loader_file();
            args = {file, program};
            break;
        }
        }
        if (!runner.empty()) {
            if (args.empty())
                args = {file};
            args.insert(args.begin(), runner.begin(), runner.end());
            file = runner.front();
        }
        pid_t pid = spawn_program(file, environment_with(changes), cwd, errors, args);
        EXPECT_GT(pid, 0);
        return pid;
    }
    // Waits for a copy that ends by itself at once; the bound only keeps one that runs
    // on from hanging the test. False, with the copy killed, when it ran on.
    bool ends(pid_t pid, int *status) {
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(pid, status, WNOHANG) == pid)
                return true;
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, status, 0);
        return false;
    }
    // Waits until the log holds `line` (`times` times); false (with a failure) when the
    // program ended first or never wrote it. `log` gets what the log held. The bound,
    // in hundredths of a second, only keeps a broken build from hanging the test.
    bool wait_for(pid_t pid, const char *line, std::string *log, size_t times = 1, int bound = 3000) {
        if (pid <= 0)
            return false; // never started: nothing to wait for, nor to signal
        auto holds = [&] { return count_in(*log, line) >= times; };
        int status = 0;
        for (int i = 0; i < bound && !holds(); ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ADD_FAILURE() << "the program ended by itself:\n" << *log;
                return false;
            }
            usleep(10000);
            std::string file = log_file_in(cwd);
            if (!file.empty())
                *log = read_file(file);
        }
        EXPECT_TRUE(holds()) << "waited for " << times << " x " << line << *log;
        return holds();
    }
    // Stops it as the system does at log-out; its exit status.
    int stop(pid_t pid) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    // Starts the program, waits until its log holds `line` (at most `bound`, as
    // wait_for), stops it with SIGTERM; the log of the run.
    std::string run_until(const char *line, Start start = ByItsPath, int bound = 3000) {
        std::remove(log_file_in(cwd).c_str());
        pid_t pid = spawn(temp.path + "/stderr.txt", start);
        std::string log;
        if (!wait_for(pid, line, &log, 1, bound)) {
            if (pid > 0) { // not left running after the test
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            return log;
        }
        int status = stop(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return read_file(log_file_in(cwd));
    }
    std::string user_file(const std::string &relative) const { return read_file(user + "/" + relative); }
    // From here on the game runs as `player`, and the folders `kept` are kept from it:
    // left the test's own (root's) while it runs as another user, else without the
    // right to write. The start folder is the player's unless kept. Another user
    // starts a copy of the program's folder in the test's, for the folders above the
    // build may be closed to that user. Why the game cannot run so; empty when it can.
    [[nodiscard]] std::string run_as(const PlainUser &player, const std::vector<std::string> &kept) {
        chmod(temp.path.c_str(), 0711);
        if (player.other) {
            program_file = program_folder::copy_whole(VANTAS_PROGRAM, temp.make_dir("program"));
            const std::string why = player.cannot_start(program_file);
            if (!why.empty())
                return why;
        }
        runner = player.runner();
        if (std::find(kept.begin(), kept.end(), cwd) == kept.end())
            player.own(cwd);
        if (!player.other)
            for (const std::string &folder : kept)
                chmod(folder.c_str(), 0555);
        this->kept = kept;
        return "";
    }
    void TearDown() override {
        for (const std::string &folder : kept)
            chmod(folder.c_str(), 0755); // to be removed with the rest
    }

    TempDir temp{"player"};
    std::string cwd, user;
    std::string program_file = VANTAS_PROGRAM; // the one started by its path
    std::vector<std::string> runner;           // what the command line begins with
    std::vector<std::string> kept;             // folders the game may not write
};

// The first run provides the per-user folder and enters the intro, its logos found
// beside the program; later runs leave the folder alone and save the profile at exit.
TEST_F(PlayerRuns, TheFirstRunProvidesThePlayersFolderAndLaterRunsKeepIt) {
    const char *intro = "ResourceCache   > \"logo\" package loaded\n";
    std::string log = run_until(intro);
    std::istringstream lines(log);
    for (std::string l; std::getline(lines, l);)
        EXPECT_TRUE(l.compare(0, 3, "[E]") != 0 && l.compare(0, 3, "[W]") != 0) << l;
    EXPECT_NE(log.find("\"cursor\" package loaded"), std::string::npos);
    EXPECT_NE(user_file("tournaments/local_tournament.xml").find("<HOF local=\"true\"/>"), std::string::npos);
    EXPECT_NE(user_file("GameSettings/game-profile.lcfg").find("product:s=\"vantas_pc\"\n"), std::string::npos);

    const std::string profile = "game-profile\n{\ntournament_owner_alias:s=\"OK\"\nproduct:s=\"vantas_pc\"\n"
                                "audio-settings\n{\nvolume:n=0.500000\nmusic:b=false\neffects:b=true\n}\n"
                                "game-settings\n{\ntournament:n=0\nboss_key:n=113\n}\n}\n";
    const std::string table = user_file("tournaments/local_tournament.xml") + "<!-- the player's -->\n";
    temp.write("xdg/vantas_pc/GameSettings/game-profile.lcfg", profile);
    temp.write("xdg/vantas_pc/tournaments/local_tournament.xml", table);
    std::filesystem::remove(user + "/GameSettings/game-profile.lcfg.tmp");
    log = run_until(intro);
    EXPECT_EQ(log.find("[E]"), std::string::npos) << log;
    EXPECT_EQ(user_file("GameSettings/game-profile.lcfg"), profile);
    EXPECT_EQ(user_file("tournaments/local_tournament.xml"), table);
    EXPECT_FALSE(std::filesystem::exists(user + "/GameSettings/game-profile.lcfg.tmp"));
}

// The per-user folder's files, each with its bytes.
std::map<std::string, std::string> files_below(const std::string &folder) {
    std::map<std::string, std::string> found;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        if (entry.is_regular_file())
            found[entry.path().string()] = read_file(entry.path().string());
    return found;
}

// A stop sent twice at once, as `timeout` sends it (to the program, then to its
// process group), ends the game once and cleanly: its log closed, exit code 0. The
// program is held while both come, so that they reach it together (the same signal
// twice would merge into one while it is held).
TEST_F(PlayerRuns, AStopSentTwiceAtOnceEndsItCleanly) {
    const int pairs[][2] = {{SIGTERM, SIGINT}, {SIGINT, SIGTERM}};
    for (const auto &pair : pairs) {
        std::remove(log_file_in(cwd).c_str());
        const pid_t pid = spawn(temp.path + "/stderr.txt");
        std::string log;
        ASSERT_TRUE(wait_for(pid, "WinMain         > entering main loop\n", &log));
        kill(pid, SIGSTOP);
        kill(pid, pair[0]);
        kill(pid, pair[1]);
        kill(pid, SIGCONT);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << pair[0] << ": " << status;
        EXPECT_NE(read_file(log_file_in(cwd)).find("Log             > closed at "), std::string::npos) << pair[0];
    }
}

// The program starts whatever locks the test's threads hold. The heap's lock, held
// here while it starts, is to a forked copy of the test (whose one thread is not
// this one) a lock held by a thread it lacks, as when a library's thread is amid an
// allocation: a copy that allocated before the program took its place would wait
// for it forever.
TEST_F(PlayerRuns, StartsWhileTheTestHoldsTheHeapsLock) {
    std::thread([] {}).join(); // from its second thread on, a process's allocations take the lock
    mem_heap_section().enter();
    const pid_t pid = spawn(temp.path + "/stderr.txt");
    mem_heap_section().leave();
    std::string log;
    if (!wait_for(pid, "WinMain         > entering main loop\n", &log)) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return;
    }
    const int status = stop(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// One copy of the game per per-user folder: a second one says so and ends before it
// touches any file, the first one's log included; a copy that was killed leaves the
// folder free for the next.
TEST_F(PlayerRuns, ASecondCopyOnTheSameFolderEndsAndTouchesNothing) {
    const pid_t first = spawn(temp.path + "/stderr.txt");
    std::string log;
    ASSERT_TRUE(wait_for(first, "WinMain         > entering main loop\n", &log));
    const auto before = files_below(user);
    ASSERT_FALSE(before.empty());
    const std::string log_before = read_file(log_file_in(cwd));

    const std::string said = temp.path + "/second.txt";
    const pid_t second = spawn(said);
    int status = 0;
    if (!ends(second, &status)) {
        stop(first);
        FAIL() << "the second copy ran on";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(13, WEXITSTATUS(status));
    EXPECT_EQ("vantas_pc: The game is already running.\n", read_file(said));
    EXPECT_EQ(before, files_below(user));
    const std::string log_after = read_file(log_file_in(cwd));
    EXPECT_EQ(0u, log_after.compare(0, log_before.size(), log_before)) << "the first copy's log was rewritten";

    status = stop(first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    log = read_file(log_file_in(cwd));
    EXPECT_EQ(log.find("starting up..."), log.rfind("starting up...")) << log;

    // Killed holding the folder: the next copy starts all the same.
    const pid_t killed = spawn(temp.path + "/stderr.txt");
    log.clear();
    ASSERT_TRUE(wait_for(killed, "WinMain         > entering main loop\n", &log));
    kill(killed, SIGKILL);
    waitpid(killed, &status, 0);
    std::remove(log_file_in(cwd).c_str());
    log = run_until("WinMain         > entering main loop\n");
    EXPECT_NE(log.find("entering main loop"), std::string::npos);
}

// An X display that no server answers here: neither its socket nor a server's lock
// file is there.
std::string unanswered_display() {
    for (int n = 4000;; ++n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
            !std::filesystem::exists("/tmp/.X" + number + "-lock"))
            return ":" + number;
    }
}

// Started where no display can be used and no video driver is named, the game has
// no window to show: it ends at once with one line that names the display it tried
// and how to run without a window, and leaves the per-user folder to the next start.
TEST_F(PlayerRuns, WithoutADisplayItEndsWithOneLineAndLeavesTheFolderFree) {
    const std::string display = unanswered_display();
    const struct {
        const char *what;
        std::vector<std::string> environment;
        std::string tried; // how the line names it
        bool then_drivers = false; // followed by the drivers SDL has, as its build lists them
    } cases[] = {
        {"neither display named", {"DISPLAY", "WAYLAND_DISPLAY"}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"an X display no server answers",
         {"DISPLAY=" + display, "WAYLAND_DISPLAY"},
         "no X server answers at DISPLAY=\"" + display + "\""},
        {"a Wayland display no compositor answers",
         {"DISPLAY", "WAYLAND_DISPLAY=vantas-nowhere", "XDG_RUNTIME_DIR=" + temp.path},
         "no Wayland compositor answers at WAYLAND_DISPLAY=\"vantas-nowhere\""},
        // A driver named is used as it is, and says so when it does not start.
        {"the Wayland driver named, no compositor there",
         {"SDL_VIDEODRIVER=wayland", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR=" + temp.path},
         "the video driver \"wayland\" that SDL_VIDEODRIVER names does not start here"},
        {"the X driver named, no server there",
         {"SDL_VIDEODRIVER=x11", "DISPLAY=" + display, "WAYLAND_DISPLAY"},
         "the video driver \"x11\" that SDL_VIDEODRIVER names does not start here"},
        {"both drivers named, neither display there",
         {"SDL_VIDEODRIVER=x11,wayland", "DISPLAY=" + display, "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR=" + temp.path},
         "none of the video drivers \"x11,wayland\" that SDL_VIDEODRIVER names starts here"},
        {"a driver SDL does not have",
         {"SDL_VIDEODRIVER=vantas-nowhere", "DISPLAY", "WAYLAND_DISPLAY"},
         "SDL_VIDEODRIVER names \"vantas-nowhere\", which is none of SDL's video drivers: ", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> environment = {"SDL_VIDEODRIVER"};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        const std::string said = temp.path + "/no-display.txt";
        int status = 0;
        if (!ends(spawn(said, ByItsPath, environment), &status)) {
            ADD_FAILURE() << "it ran on without a window:\n" << read_file(said);
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 243) << status;
        const std::string begins = "vantas_pc: the game's window cannot be made: " + c.tried,
                          ends = " (SDL_VIDEODRIVER=dummy runs the game without a window)\n";
        std::string line = read_file(said);
        const size_t end = line.find(ends);
        if (c.then_drivers && line.compare(0, begins.size(), begins) == 0 && end != std::string::npos) {
            const std::string drivers = line.substr(begins.size(), end - begins.size());
            EXPECT_NE(std::string::npos, drivers.find("dummy")) << drivers;
            line.erase(begins.size(), drivers.size());
        }
        EXPECT_EQ(begins + ends, line);
        // The folder is free: a start with a driver named takes it and plays.
        EXPECT_NE(run_until("WinMain         > entering main loop\n").find("entering main loop"), std::string::npos);
    }
}

// Full screen in a size the display does not offer (the dummy driver's stand-in list
// has none of these) plays in a window of the window's size, and says so in one
// line: the log's, and the error output's.
TEST_F(PlayerRuns, FullScreenInASizeTheDisplayLacksPlaysInAWindow) {
    const struct {
        const char *what;
        const char *screen; // over the shipped 800x600
        const char *size;   // as the line names it
    } cases[] = {
        {"one pixel high", "yres = 1", "800x1"},
        {"a size the display lacks", "xres = 1000 yres = 700", "1000x700"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        temp.write("xdg/vantas_pc/Config.lcfg",
                   std::string("config { video { fullscreen:b = true screen { ") + c.screen + " } } }\n");
        const std::string log = run_until("WinMain         > entering main loop\n");
        const std::string line = std::string("the display offers no full-screen mode of ") + c.size +
                                 ": the game plays in a window of 800x600\n";
        EXPECT_EQ("vantas_pc: " + line, read_file(temp.path + "/stderr.txt"));
        EXPECT_NE(std::string::npos, log.find("[W] WinMain         > " + line)) << log;
        EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    }
}

// A per-user folder that the game may not write (another user's, or read-only): the
// profile it cannot store at exit is logged with the system's reason.
TEST_F(PlayerRuns, AStoreThatFailsIsLoggedWithItsReason) {
    const PlainUser player;
    if (!player.unavailable().empty())
        GTEST_SKIP() << player.unavailable();
    run_until("WinMain         > entering main loop\n"); // the folder made, by the test's user
    const std::string why = run_as(player, {user, user + "/GameSettings", user + "/tournaments"});
    if (!why.empty())
        GTEST_SKIP() << why;
    const std::string log = run_until("WinMain         > entering main loop\n");
    EXPECT_NE(log.find("[E] OutputDiskFile  > FAILED to open \"" + user +
                       "/GameSettings/game-profile.lcfg.tmp\" for writing (Permission denied)\n"),
              std::string::npos)
        << log;
}

// xdotool on `display`, as a person's clicks and keys reach the server (XTEST), after
// it has found the shown window of the program `pid` ("%1" in `actions`). Its exit status.
int xdotool_on_window_of(pid_t pid, const std::string &display, const std::vector<std::string> &actions) {
    std::vector<std::string> command = {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid),
                                        "--name", ""};
    command.insert(command.end(), actions.begin(), actions.end());
    const pid_t tool = spawn_program("/usr/bin/xdotool", environment_with({"DISPLAY=" + display}), "", "/dev/null",
                                     command);
    int status = -1;
    if (tool > 0)
        waitpid(tool, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a per-user folder the game may not write (another user's, or read-only), a round
// that Resume took up stays there, and the lock cannot be taken: the log gives the
// system's reason for both, and Resume is not offered again, so that New Game deals.
// Played on an X server of its own with a person's clicks: the round is kept by a
// first run of the test's own user, the second runs as a user the folder is kept from.
TEST_F(PlayerRuns, InAFolderItMayNotWriteARoundResumedIsNotOfferedAgain) {
    const PlainUser player;
    if (!player.unavailable().empty())
        GTEST_SKIP() << player.unavailable();
    VirtualDisplay display;
    ASSERT_TRUE(display.start()) << display.error();
    std::vector<std::string> on_x = {"SDL_VIDEODRIVER=x11", "DISPLAY=" + display.name()};
    // The X client libraries keep what they allocate until exit: not the game's leaks.
    const std::vector<std::string> sanitizer = sanitizer_environment("detect_leaks=0");
    on_x.insert(on_x.end(), sanitizer.begin(), sanitizer.end());
    // The main menu's New Game and Resume, the pause menu's Main Menu (window pixels).
    auto click = [&](pid_t pid, int x, int y) {
        return xdotool_on_window_of(pid, display.name(),
                                    {"mousemove", "--window", "%1", std::to_string(x), std::to_string(y), "click", "1"});
    };
    const int new_game[2] = {400, 192}, resume[2] = {400, 246}, main_menu[2] = {400, 290};
    // The main menu is shown once the intro's logos go, and again when play gives its
    // package back.
    const char *const intro_over = "\"logo\" package unloaded", *const menu = "\"MainMenu\" package loaded",
                      *const dealt = "dealt with seed";
    const int bound = 12000; // the intro, in an ASan build on a loaded machine

    pid_t pid = spawn(temp.path + "/stderr.txt", ByItsPath, on_x);
    std::string log;
    ASSERT_TRUE(wait_for(pid, intro_over, &log, 1, bound));
    EXPECT_EQ(0, click(pid, new_game[0], new_game[1]));
    const bool kept = wait_for(pid, dealt, &log, 1, bound);
    EXPECT_TRUE(WIFEXITED(stop(pid))); // the window closed: the round is kept
    ASSERT_TRUE(kept);
    ASSERT_FALSE(user_file("pause.lcfg").empty());

    const std::string why = run_as(player, {user, user + "/GameSettings", user + "/tournaments"});
    if (!why.empty())
        GTEST_SKIP() << why;
    // The lock file the first run made, which this user may not open to write.
    chmod((user + "/instance.lock").c_str(), 0444);
    std::remove(log_file_in(cwd).c_str());
    pid = spawn(temp.path + "/stderr.txt", ByItsPath, on_x);
    log.clear();
    bool played = wait_for(pid, intro_over, &log, 1, bound) && click(pid, resume[0], resume[1]) == 0 &&
                  wait_for(pid, "can't delete the saved round", &log, 1, bound) &&
                  xdotool_on_window_of(pid, display.name(), {"mousemove", "--window", "%1", "400", "300", "key",
                                                             "Escape"}) == 0;
    // Back in the main menu, Resume offers nothing; New Game deals a round.
    played = played && click(pid, main_menu[0], main_menu[1]) == 0 && wait_for(pid, menu, &log, 2, bound) &&
             click(pid, resume[0], resume[1]) == 0 && click(pid, new_game[0], new_game[1]) == 0 &&
             wait_for(pid, dealt, &log, 1, bound); // a resumed round is not dealt
    const int status = stop(pid);
    log = read_file(log_file_in(cwd));
    EXPECT_TRUE(played) << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(log.find("[W] main            > no lock on \"" + user +
                       "/instance.lock\" (Permission denied): a second copy of the program would not be stopped\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(1u, count_in(log, "[i] SavedRound      > round 1 resumed\n")) << "taken up once\n" << log;
    const std::string stays = "[E] SavedRound      > can't delete the saved round \"" + user + "/pause.lcfg\" (";
    EXPECT_EQ(1u, count_in(log, stays)) << log;
    EXPECT_NE(log.find(stays + "Permission denied)\n"), std::string::npos) << log;
}

// A start folder that the game may not write: the log cannot be made there, and the
// error output says where and why as the game ends.
TEST_F(PlayerRuns, ALogThatCannotBeMadeNamesItsFolderAndReason) {
    const PlainUser player;
    if (!player.unavailable().empty())
        GTEST_SKIP() << player.unavailable();
    const std::string why = run_as(player, {cwd});
    if (!why.empty())
        GTEST_SKIP() << why;
    const std::string errors = temp.path + "/stderr.txt";
    int status = 0;
    ASSERT_TRUE(ends(spawn(errors), &status)) << read_file(errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 13) << status;
    const std::string said = read_file(errors);
    const size_t at = said.find("[Fatal Error] failed to create log file: [");
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_NE(said.find("].log in \"" + cwd + "\" (Permission denied)\n", at), std::string::npos) << said;
}

// A damaged file of the player's goes aside at start, and the error output names it
// in one line; every line the program says there begins alike.
TEST_F(PlayerRuns, EachFileSetAsideIsNamedInOneLineOnTheErrorOutput) {
    const struct {
        const char *file; // in the per-user folder
        const char *bytes;
        const char *instead;
    } cases[] = {
        {"Config.lcfg", "config { app { log_enabled:b = true", "the shipped settings are used"},
        {"GameSettings/game-profile.lcfg", "game-profile\n{\naudio-settings\n{\nvolume:n=0.2",
         "the shipped profile is used"},
        {"tournaments/local_tournament.xml", "<tournament id=", "an empty local table takes its place"},
        {"tournaments/tournament7.xml", "<?xml version=\"1.0\" ?>\n<tournament id=\"7\"/>\n",
         "the tournament comes again with the next synchronization"},
    };
    for (const auto &c : cases)
        temp.write(std::string("xdg/vantas_pc/") + c.file, c.bytes);
    run_until("WinMain         > entering main loop\n");
    const std::string said = read_file(temp.path + "/stderr.txt");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = user + "/" + c.file;
        const std::string named = "\"" + path + "\" is damaged (";
        const size_t at = said.find(named);
        ASSERT_NE(at, std::string::npos) << said;
        EXPECT_EQ(at, said.rfind(named)) << "named once:\n" << said;
        const size_t begins = said.rfind('\n', at) == std::string::npos ? 0 : said.rfind('\n', at) + 1;
        const std::string line = said.substr(begins, said.find('\n', at) + 1 - begins);
        EXPECT_EQ(0u, line.find("vantas_pc: " + named)) << line;
        const std::string aside = "): set aside as \"" + path + ".damaged\", " + c.instead + "\n";
        EXPECT_NE(line.find(aside), std::string::npos) << line;
        EXPECT_EQ(c.bytes, read_file(path + ".damaged"));
    }
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(0u, line.rfind("vantas_pc: ", 0)) << line;
}

// A player's file larger than the heap in place of a table or the profile: its size
// is seen before a byte of it is read, it goes aside whole in one line, and the game
// reaches its main loop and ends cleanly. The files are sparse: cheap to make.
TEST_F(PlayerRuns, AFileLargerThanTheHeapIsSetAsideUnread) {
    const u64 size = 300000000;
    const struct {
        const char *file; // in the per-user folder
        const char *begins;
        const char *why;
    } cases[] = {
        {"tournaments/local_tournament.xml", "<?xml version=\"1.0\" ?>\n<tournament id=\"0\">\n",
         "it is larger than 4 MiB"},
        {"tournaments/tournament3.xml", "<?xml version=\"1.0\" ?>\n<tournament id=\"3\">\n",
         "it is larger than 4 MiB"},
        {"GameSettings/game-profile.lcfg", "game-profile\n{\n", "it is larger than 1 MiB"},
    };
    for (const auto &c : cases) {
        temp.write(std::string("xdg/vantas_pc/") + c.file, c.begins);
        std::filesystem::resize_file(user + "/" + c.file, size);
    }
    const std::string log = run_until("WinMain         > entering main loop\n");
    const std::string said = read_file(temp.path + "/stderr.txt");
    EXPECT_EQ(std::string::npos, said.find("MORECORE")) << said;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = user + "/" + c.file;
        const std::string line = "\"" + path + "\" is damaged (" + c.why + "): set aside as \"" + path + ".damaged\"";
        EXPECT_NE(said.find("vantas_pc: " + line), std::string::npos) << said;
        EXPECT_EQ(said.find(line), said.rfind(line)) << said;
        std::error_code error;
        EXPECT_EQ(size, std::filesystem::file_size(path + ".damaged", error)) << "kept whole";
    }
}

// A 193-byte archive in place of the sounds package: its zip directory claims a
// stored entry of 4 GB, holding a package whose data file claims 2.5 GB.
std::string lying_sound_package() {
    auto word = [](std::string *out, u32 v, int bytes = 4) {
        for (int i = 0; i < bytes; ++i)
            out->push_back(char(v >> (8 * i)));
    };
    const std::string name = "GameSounds.pak";
    std::string package = "LPK2" + std::string(8, '\0');
    word(&package, 0); // no dependencies
    word(&package, 0); // no index
    const std::string record_name("GameSounds:A.TXT\0\0\0\0", 20);
    word(&package, u32(record_name.size()));
    package += record_name;
    word(&package, 16 + 3); // the record table
    word(&package, 0xA000000Cu); // 2.5 GB of data file after the head's 12 bytes
    word(&package, hash_string("InputDataFile"));
    word(&package, 0);
    word(&package, 0);
    package += "hi\n";
    lying_zip::Bytes zip = lying_zip::stored(name, lying_zip::Bytes(package.begin(), package.end()));
    lying_zip::claim_sizes(&zip, 0xFFFFFF00u, 0xFFFFFF00u);
    return std::string(zip.begin(), zip.end());
}

// A damaged package beside the program is refused with a line naming it, and the
// game goes on without it, as it does when the package is missing: no block of the
// size it claims is taken, so the heap never runs out over it.
TEST_F(PlayerRuns, ADamagedSoundPackageIsRefusedAndTheGameGoesOn) {
    // The program's folder again, the sounds package replaced.
    const std::string folder = temp.make_dir("game");
    program_file = program_folder::copy(VANTAS_PROGRAM, folder, {"GameSounds.pak"});
    const std::string archive = lying_sound_package();
    ASSERT_EQ(193u, archive.size());
    temp.write("game/GameSounds.pak", archive);

    const std::string log = run_until("WinMain         > entering main loop\n");
    const std::string said = read_file(temp.path + "/stderr.txt");
    EXPECT_EQ(std::string::npos, said.find("MORECORE")) << said;
    EXPECT_EQ(std::string::npos, log.find("MORECORE")) << log;
    const std::string refused =
        "ResourceCache   > can't open zip storage \"" + folder + "/./GameSounds.pak\" content\n";
    EXPECT_NE(std::string::npos, log.find(refused)) << log;
    EXPECT_EQ(log.find(refused), log.rfind(refused)) << log;
    // The only errors are about that archive: the other packages load.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 3, "[E]") == 0) {
            EXPECT_NE(std::string::npos, line.find("GameSounds.pak")) << line;
        }
    EXPECT_NE(std::string::npos, log.find("\"Common\" package loaded")) << log;
}

// Player's settings of any shape: the game reaches its main loop and a stop ends it
// cleanly. Thousands of blocks side by side are read, each over the shipped settings
// by name; blocks nested far deeper than any settings, a file far larger than
// settings are (it would take the memory the game needs), one that the menus' rewrite
// would make so, or one that names other files to read (40 times the file beside it,
// or a file anywhere), go aside as damaged.
TEST_F(PlayerRuns, SettingsOfAnyShapeLetTheGameStartAndEnd) {
    temp.write("xdg/vantas_pc/wide.lcfg", "config{n0{b=1}}\n");
    temp.write("elsewhere.lcfg", "config{video{fullscreen:b = true}}\n");
    std::string includes, elsewhere = "#include \"" + temp.path + "/elsewhere.lcfg\"\n";
    for (int i = 0; i < 40; ++i)
        includes += "#include \"wide.lcfg\"\n";
    const char *const included = "it names another file to include, which a player's file may not";
    std::string deep = "config{";
    for (int i = 0; i < 50000; ++i)
        deep += "a{";
    deep += std::string(50000, '}') + "}\n";
    const std::string wide = settings_shapes::side_by_side(40000, "video{max_fps=50}\n");
    const std::string large = settings_shapes::side_by_side(600000);
    // 5,455 chains of blocks 62 deep: 1 MB, which the menus' indented rewrite would
    // make 132 MB; 20,000 blocks side by side, whose rewrite is 0.8 MB.
    const std::string chains = settings_shapes::chains(5455, 62), fitting = settings_shapes::side_by_side(20000);
    const char *const grows = "rewritten as the menus store it, it would be larger than 1 MiB";
    const struct {
        const char *what;
        const std::string &text;
        const char *why; // why it is set aside; null when it is read
    } cases[] = {
        {"blocks 50,000 deep", deep, "its blocks nest deeper than 64 levels"},
        {"20,000 blocks side by side", fitting, nullptr},
        {"40,000 blocks side by side", wide, grows},
        {"1 MB of chains 62 blocks deep", chains, grows},
        {"7.7 MB of blocks side by side", large, "it is larger than 1 MiB"},
        {"40 includes of the file beside it", includes, included},
        {"an include of a file elsewhere", elsewhere, included},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(user + "/Config.lcfg.damaged");
        temp.write("xdg/vantas_pc/Config.lcfg", c.text);
        run_until("WinMain         > entering main loop\n");
        const std::string said = read_file(temp.path + "/stderr.txt");
        if (c.why) {
            EXPECT_NE(said.find("Config.lcfg\" is damaged (" + std::string(c.why) + "): set aside as \""),
                      std::string::npos)
                << said;
        } else {
            EXPECT_EQ(said.find("Config.lcfg"), std::string::npos) << said;
        }
        // Compared whole, shown by size: the files are large.
        const std::string aside = read_file(user + "/Config.lcfg.damaged"), kept = read_file(user + "/Config.lcfg");
        EXPECT_TRUE(aside == (c.why ? c.text : "")) << aside.size() << " bytes set aside";
        EXPECT_TRUE(kept == (c.why ? "" : c.text)) << kept.size() << " bytes kept";
    }
}

// A player's file is bounded by what it becomes as it is read, not only by its bytes.
// One define of 255 characters and 32,748 references to it (128 KiB that would come to
// 8 MB and fill the heap with blocks) in place of the settings or the profile goes
// aside in one line, and the game starts. 20,000 defines and 18,000 evaluations in
// 0.8 MB, each evaluation looking up only the defines it names, and references that
// bring a file's text to just the 1 MiB the game reads, are taken.
TEST_F(PlayerRuns, AFileIsBoundedByWhatItsReferencesMakeOfIt) {
    const std::string grows = settings_shapes::references(settings_shapes::blocks_define(), 32748);
    ASSERT_EQ(131258u, grows.size());
    const std::string evaluations = settings_shapes::evaluations(20000, 18000, 2);
    // A setting whose value holds references to a define of 255 characters; the text
    // they make is padded with blank lines to exactly 1 MiB.
    const std::string define(255, 'x'), before = "config{\nnote:s = \"", after = "\"\n}\n";
    const int count = 4047;
    const size_t made = settings_shapes::references(define, count, before, after).size() + 255 * size_t(count);
    ASSERT_LE(made, size_t(1) << 20);
    const std::string within =
        settings_shapes::references(define, count, std::string((size_t(1) << 20) - made, '\n') + before, after);
    const char *const past = "its references replaced by what they stand for, it would be larger than 1 MiB";
    const struct {
        const char *what;
        const char *file; // in the per-user folder
        const std::string &text;
        const char *why; // why it is set aside; null when it is read
        const char *instead;
    } cases[] = {
        {"settings of 32,748 references", "Config.lcfg", grows, past, "the shipped settings are used"},
        {"a profile of 32,748 references", "GameSettings/game-profile.lcfg", grows, past,
         "the shipped profile is used"},
        {"settings of 20,000 defines and 18,000 evaluations", "Config.lcfg", evaluations, nullptr, nullptr},
        {"settings of references that make 1 MiB", "Config.lcfg", within, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = user + "/" + c.file;
        std::filesystem::remove_all(user);
        temp.write(std::string("xdg/vantas_pc/") + c.file, c.text);
        const std::string log = run_until("WinMain         > entering main loop\n");
        const std::string said = read_file(temp.path + "/stderr.txt");
        EXPECT_EQ(std::string::npos, said.find("MORECORE")) << said;
        if (c.why) {
            const std::string line = "vantas_pc: \"" + path + "\" is damaged (" + c.why + "): set aside as \"" + path +
                                     ".damaged\", " + c.instead + "\n";
            EXPECT_NE(std::string::npos, said.find(line)) << said;
            EXPECT_EQ(said.find(line), said.rfind(line)) << said;
            EXPECT_NE(std::string::npos, log.find(line.substr(strlen("vantas_pc: ")))) << log;
        } else {
            EXPECT_EQ(std::string::npos, said.find(c.file)) << said;
            EXPECT_EQ(std::string::npos, log.find("[E] DataParser")) << log;
        }
        // Compared whole, shown by size.
        const std::string aside = read_file(path + ".damaged"), kept = read_file(path);
        EXPECT_TRUE(aside == (c.why ? c.text : "")) << aside.size() << " bytes set aside";
        if (!c.why) {
            EXPECT_TRUE(kept == c.text) << kept.size() << " bytes kept";
        }
    }
}

// How many times `part` stands in `text`.
size_t times_in(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// A table of 4 MiB of short defines, nothing referenced, is a table as any other:
// each name is a define of its own, none taken for another (among them "ZDA" and
// "tun", of one 32-bit hash), and the game reaches its main loop with the table
// read. How long that takes is the start-up benchmark's (startup_defined_table).
TEST_F(PlayerRuns, ATableOfDefinesKeepsEveryNameApart) {
    const std::string table = settings_shapes::defined_table(size_t(4) << 20, settings_shapes::seven_table());
    ASSERT_NE(std::string::npos, table.find("#define ZDA 1\n"));
    ASSERT_NE(std::string::npos, table.find("#define tun 1\n"));
    ASSERT_EQ(hash_string("ZDA"), hash_string("tun"));
    temp.write("xdg/vantas_pc/tournaments/tournament7.xml", table);
    const std::string log = run_until("WinMain         > entering main loop\n");
    EXPECT_EQ(std::string::npos, log.find("redifinition")) << log.substr(0, 4000);
    EXPECT_EQ(std::string::npos, log.find("tournament7.xml\" is damaged")) << log.substr(0, 4000);
    EXPECT_TRUE(user_file("tournaments/tournament7.xml") == table) << "the table stays where it is";
}

// Defines of names that a file chose so that lookup2, the names' hash on every machine,
// would put them all in one run of the define table's slots: 1 MiB of them in the
// settings, and a tournament table of 4 MiB of them, which took the game 145 s and
// more to read while the table placed names by that hash. The game reaches its main
// loop with each read. The wait's bound, a minute, is only there to end the test
// short of those minutes: the table of as many ordinary names is read within half
// of it (ATableOfDefinesKeepsEveryNameApart). How long they take is the start-up
// benchmark's (startup_alike_defines).
TEST_F(PlayerRuns, DefinesOfNamesChosenToCrowdTheirTableAreReadAsAnyOthers) {
    const struct {
        const char *what;
        const char *file; // in the per-user folder
        std::string text;
    } cases[] = {
        {"settings of 1 MiB of defines", "Config.lcfg", settings_shapes::alike_defines(size_t(1) << 20)},
        {"a table of 4 MiB of defines", "tournaments/tournament7.xml",
         settings_shapes::alike_defines(size_t(4) << 20, settings_shapes::seven_table())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(user);
        temp.write(std::string("xdg/vantas_pc/") + c.file, c.text);
        const std::string log = run_until("WinMain         > entering main loop\n", ByItsPath, 6000);
        EXPECT_EQ(std::string::npos, log.find("redifinition")) << log.substr(0, 4000);
        EXPECT_EQ(std::string::npos, log.find("is damaged")) << log.substr(0, 4000);
        EXPECT_TRUE(user_file(c.file) == c.text) << "the file stays where it is";
    }
}

// A player's file that warns once per item tells it in one line per kind of warning
// each time it is read, naming the count and the first item, as the records left
// out of a table are: a table of one define repeated, a table whose records have
// words for their date and synch, a table of values longer than the game keeps,
// settings that give one setting another type thousands of times, and settings
// whose values are cut until their references make them too large (the one line
// before the one that sets them aside). Every line of the log with the warning's
// words is that one line.
TEST_F(PlayerRuns, APlayersFileWarnsInOneLineAKind) {
    const std::string table7 = user + "/tournaments/tournament7.xml", config = user + "/Config.lcfg";
    // 100,000 of them: a line each, its two reads at start would write 22 MB of log.
    std::string redefined_table;
    for (int i = 0; i <= 100000; ++i)
        redefined_table += "#define R 1\n";
    redefined_table += settings_shapes::seven_table();
    std::string words = "<?xml version=\"1.0\" ?>\n<tournament id=\"7\" title=\"Seven\">\n<HOF local=\"false\">\n";
    for (int i = 0; i < 57758; ++i)
        words += "<record player=\"p\" score=\"5\" date=\"soon\" synch=\"maybe\"/>\n";
    words += "</HOF>\n</tournament>\n";
    std::string long_logs = "<?xml version=\"1.0\" ?>\n<tournament id=\"7\" title=\"Seven\">\n<HOF local=\"false\">\n";
    for (int i = 0; i < 6000; ++i)
        long_logs += "<record player=\"p\" score=\"5\" score_log=\"" + std::string(600, 'x') + "\"/>\n";
    long_logs += "</HOF>\n</tournament>\n";
    std::string mistyped = "config{\n";
    for (int i = 0; i < 10000; ++i)
        mistyped += "app{bypass_menu:s=\"on\"}\n";
    mistyped += "}\n";
    // Four references to a define of 255 characters in each value: each value is cut,
    // until the references have brought the text past 1 MiB.
    std::string cut = "#define A " + std::string(255, 'a') + "\nconfig{\n";
    for (int i = 0; i < 1100; ++i)
        cut += "k" + std::to_string(i) + ":s = \"$(A)$(A)$(A)$(A)\"\n";
    cut += "}\n";
    const size_t values_cut = ((size_t(1) << 20) - cut.size()) / 255 / 4;
    ASSERT_LT(values_cut, 1100u);
    const std::string aside = "\"" + config + "\" is damaged (its references replaced by what they stand for, it would "
                              "be larger than 1 MiB): set aside as";

    const struct {
        const char *what;
        const char *file; // in the per-user folder
        const std::string &text;
        std::vector<std::pair<std::string, std::string>> told; // a warning's words, and its one line
    } cases[] = {
        {"a table of one define repeated", "tournaments/tournament7.xml", redefined_table,
         {{"redifinition", table7 + "(2:1): warning: R redifinition (the first of 100000 such warnings in the file)\n"}}},
        {"a table of records with words for date and synch", "tournaments/tournament7.xml", words,
         {{"\"date\" of ", "\"" + table7 + "\": \"date\" of 57758 of the table's 57758 records is not a number "
                                           "(the first, record 1, is a string): kept as it was\n"},
          {"\"synch\" of ", "\"" + table7 + "\": \"synch\" of 57758 of the table's 57758 records is not a bool "
                                            "(the first, record 1, is a string): kept as it was\n"}}},
        {"a table of values longer than the game keeps", "tournaments/tournament7.xml", long_logs,
         {{"than 511 characters, cut", table7 + ":4  value of \"score_log\" is longer than 511 characters, cut (the first of "
                                      "6000 such warnings in the file)\n"}}},
        {"settings of another type", "Config.lcfg", mistyped,
         {{"the shipped value stands", "\"bypass_menu\" of \"/config/app\" in \"" + config +
                                           "\" is a string, not a bool: the shipped value stands (the first of 10000 "
                                           "such warnings in the file)\n"}}},
        {"settings of values cut", "Config.lcfg", cut,
         {{"than 127 characters, cut", config + "(3:25): warning: value of k0:s is longer than 127 characters, cut (the first of " +
                                 std::to_string(values_cut) + " such warnings in the file)\n"},
          {"is damaged", aside}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(user);
        temp.write(std::string("xdg/vantas_pc/") + c.file, c.text);
        const std::string log = run_until("WinMain         > entering main loop\n");
        // Shown cut: told a line each, the warnings would be megabytes.
        for (const auto &warning : c.told) {
            EXPECT_LE(1u, times_in(log, warning.second)) << warning.second << "\nin\n" << log.substr(0, 4000);
            EXPECT_EQ(times_in(log, warning.first), times_in(log, warning.second)) << log.substr(0, 4000);
        }
        // One line, then the line that sets the file aside.
        if (c.told.size() > 1 && c.told[1].first == "is damaged") {
            EXPECT_LT(log.find(c.told[0].second), log.find(aside)) << log.substr(0, 4000);
        }
    }
}

// The settings are read once at start, the player's over the shipped ones: a setting
// of the wrong type is warned about once.
TEST_F(PlayerRuns, TheSettingsAreReadOnceAtStart) {
    temp.write("xdg/vantas_pc/Config.lcfg", "config { app { bypass_menu:s = \"on\" } }\n");
    const std::string log = run_until("WinMain         > entering main loop\n");
    const std::string warning = "[W] Settings        > \"bypass_menu\" of \"/config/app\" in \"" + user +
                                "/Config.lcfg\" is a string, not a bool: the shipped value stands\n";
    const size_t at = log.find(warning);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(at, log.rfind(warning)) << log;
}

// However the shell names it (found through PATH, a link in the player's folder, a
// first argument naming another place, the dynamic loader's argument), the program
// finds its settings and content in its own folder: the log is there and the
// packages load.
TEST_F(PlayerRuns, HoweverItIsStartedItFindsWhatLiesBesideIt) {
    const struct {
        const char *what;
        Start start;
    } cases[] = {
        {"by its name through PATH", ThroughPath},
        {"through a symbolic link", ThroughALink},
        {"with a first argument naming another folder", UnderAnotherName},
        {"as the argument of the dynamic loader", ThroughTheLoader},
    };
    const std::string folder = std::filesystem::canonical(VANTAS_PROGRAM).parent_path().string();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(cwd + "/play");
        std::string log = run_until("ResourceCache   > \"logo\" package loaded\n", c.start);
        EXPECT_EQ(log.find("[E]"), std::string::npos) << log;
        EXPECT_NE(log.find("app location : \"" + folder + "\""), std::string::npos) << log;
    }
}

// The program a player starts is the game, one process that runs as it was started:
// its own file, with the environment the player gave it. All it adds is a quiet log
// level for the sound library, and only where the player set none. What it has is
// read as it ends, from within: /proc/PID/environ shows only what it was started with.
TEST_F(PlayerRuns, RunsAsStartedInOneProcess) {
    const struct {
        const char *what;
        std::vector<std::string> given, added;
    } cases[] = {
        {"no level for the sound library", {}, {"ALSOFT_LOGLEVEL=0"}},
        {"the player's level for the sound library", {"ALSOFT_LOGLEVEL=2"}, {}},
    };
    const std::string environment_file = temp.path + "/environment";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> given = {"HOME=" + temp.path,
                                          "XDG_DATA_HOME=" + temp.path + "/xdg",
                                          "SDL_VIDEODRIVER=dummy",
                                          "ALSOFT_DRIVERS=null",
                                          std::string("LD_PRELOAD=") + VANTAS_ENVIRONMENT_AT_EXIT,
                                          "VANTAS_TEST_ENVIRONMENT_FILE=" + environment_file};
        given.insert(given.end(), c.given.begin(), c.given.end());
        // The sanitizers' settings, in the build that has them; their run-time comes after
        // the preloaded library there.
#if defined(__SANITIZE_ADDRESS__)
        const std::vector<std::string> sanitizer = sanitizer_environment("verify_asan_link_order=0");
#else
        const std::vector<std::string> sanitizer = sanitizer_environment();
#endif
        given.insert(given.end(), sanitizer.begin(), sanitizer.end());
        std::remove(log_file_in(cwd).c_str()); // the last run's
        pid_t pid = spawn_program(VANTAS_PROGRAM, given, cwd, temp.path + "/stderr.txt");
        ASSERT_GT(pid, 0);
        std::string log;
        bool running = wait_for(pid, "WinMain         > entering main loop\n", &log);
        std::error_code error;
        const std::string file = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        int status = stop(pid);
        ASSERT_TRUE(running);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(file, std::filesystem::canonical(VANTAS_PROGRAM).string());
        std::vector<std::string> environment;
        std::istringstream variables(read_file(environment_file));
        for (std::string variable; std::getline(variables, variable, '\0');)
            environment.push_back(variable);
        std::vector<std::string> expected = given;
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        std::sort(environment.begin(), environment.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(environment, expected);
        std::filesystem::remove(environment_file);
    }
}

// A copy of the program with nothing beside it has no settings and so no log: it
// says so on its error output and runs on with the defaults.
TEST_F(PlayerRuns, WithoutSettingsItSaysSoOnItsErrorOutput) {
    const std::string lone = temp.make_dir("lone") + "/vantas";
    std::filesystem::copy_file(VANTAS_PROGRAM, lone);
    const std::string errors = temp.path + "/stderr.txt";
    pid_t pid = spawn_program(
        lone, environment_with({"XDG_DATA_HOME=" + temp.path + "/xdg", "SDL_VIDEODRIVER=dummy", "ALSOFT_DRIVERS=null"}),
        cwd, errors);
    ASSERT_GT(pid, 0);
    const std::string expected = "vantas_pc: no settings at \"" +
                                 std::filesystem::canonical(lone).parent_path().string() +
                                 "/Config.lcfg\": running with the defaults, without a log\n";
    std::string said;
    for (int i = 0; i < 3000 && said.find(expected) == std::string::npos; ++i) {
        usleep(10000);
        said = read_file(errors);
    }
    // The line comes before the signal handlers are in place: the signal may end it
    // either way.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_NE(said.find(expected), std::string::npos) << said;
    EXPECT_EQ(log_file_in(cwd), "");
}

INSTANTIATE_TEST_SUITE_P(Configs, ProgramTest,
                         ::testing::Combine(::testing::ValuesIn(Runs), ::testing::Values(SIGINT, SIGTERM)),
                         [](const ::testing::TestParamInfo<std::tuple<ProgramRun, int>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == SIGINT ? "_SIGINT" : "_SIGTERM");
                         });

} // namespace
