// The settings ("Config.lcfg") from any text, read as the program reads them: the
// whole program runs in this process with the text as the player's copy, the play
// stage is entered, the code word typed and the program ended, which keeps the round
// under the round key; that round must then read back with the key the settings gave
// the run (the shipped one when the player's file was set aside). Then the
// menus' rewrite: a bool set and the file written must keep every other setting.
// Input: the file's text.
#include "FuzzSupport.h"
#include "ProgramRun.h"

#include "App/Game/QuorvexApp.h"
#include "App/GameEngine/qa_CasualGameStage.h"
#include "App/GameEngine/qa_ConfigFile.h"
#include "App/GameEngine/qa_SavedRound.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Config/Settings.h"
#include "Core/Entry/MainWindow.h"
#include "Core/IO/FileSystem.h"
#include "Core/IO/ScrambledFile.h"
#include "Core/Runtime/Updatable.h"
#include "DbgHelp/dbghelp.h"
#include "Win32/InputInject.h"
#include "Win32/SysTime.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Program time that moves by a fixed step at every reading.
struct SteppingClock : PlatformClockSource {
    int64_t ns = int64_t(1000) * 1000000000;
    int64_t now_ns() override { return ns += 4000000; }
    void sleep_ns(int64_t span) override { ns += span; }
};

// Steps the run from inside the main loop: the play stage, the code word, the end.
struct Driver : Updatable {
    Driver() { active = 1; }
    void update(int) override {
        QuorvexApp *app = QuorvexApp::instance();
        if (!app || entry::application != app)
            return;
        ++ticks;
        if (ticks == 2) {
            app->switch_to(stage_id("LevelPlayStage"));
        } else if (ticks == 6) {
            const char *word = app->config().code_word.text();
            if (*word && entry::main_window)
                platform_inject_text(entry::main_window, word);
        } else if (ticks >= 12) {
            app->quit();
        }
    }
    int ticks = 0;
};

// The program's crash reporter takes the fault signals when a run opens its log and
// keeps them, so the fuzzer's own handlers would never hear of a fault (nor of a
// failed check after the run) and the input would be lost. The reporter hands a fault
// it has reported on to the filter that was there before it: this one, which gives
// the signals back to the fuzzer's handlers and has the fault come again there. An
// abort or a signal sent is raised again, held until the reporter's handler returns;
// a faulting instruction faults again when it runs again.
LONG hand_on_to_the_fuzzer(EXCEPTION_POINTERS *exception) {
    SetUnhandledExceptionFilter(nullptr);
    const DWORD code = exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode : 0;
    if (code == STATUS_FATAL_APP_EXIT)
        raise(SIGABRT);
    else if (code > EXCEPTION_SIGNAL_SENT && code < EXCEPTION_SIGNAL_SENT + NSIG)
        raise(int(code - EXCEPTION_SIGNAL_SENT));
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Before the first run: the fuzzer's handlers are in place by then.
void faults_reach_the_fuzzer() {
    static bool done = false;
    if (!done)
        SetUnhandledExceptionFilter(&hand_on_to_the_fuzzer);
    done = true;
}

struct Folders {
    std::string xdg, user, cwd, program;
};

const Folders &folders() {
    static Folders f;
    if (f.xdg.empty()) {
        f.xdg = fuzz::scratch_dir() + "xdg";
        f.user = f.xdg + "/" + app_id;
        f.cwd = fuzz::scratch_dir() + "cwd";
        f.program = std::string(VANTAS_FUZZ_CONTENT) + "/vantas";
    }
    return f;
}

// A fresh per-user folder with the settings in it, and an empty current folder.
void prepare(const uint8_t *data, size_t size) {
    const Folders &f = folders();
    std::error_code ignored;
    std::filesystem::remove_all(f.xdg, ignored);
    std::filesystem::remove_all(f.cwd, ignored);
    std::filesystem::create_directories(f.user);
    std::filesystem::create_directories(f.cwd);
    const std::string config = f.user + "/Config.lcfg";
    FILE *out = fopen(config.c_str(), "wb");
    fuzz::check(out && fwrite(data, 1, size, out) == size && fclose(out) == 0, "settings written", config);
}

// The program's whole life, as WinMain runs it, in this process.
void run_program_once() {
    const Folders &f = folders();
    setenv("XDG_DATA_HOME", f.xdg.c_str(), 1);
    char here[4096];
    fuzz::check(getcwd(here, sizeof(here)) != nullptr, "current folder known");
    fuzz::check(chdir(f.cwd.c_str()) == 0, "current folder entered", f.cwd);
    SteppingClock clock;
    Driver driver;
    run_program_in_process(f.program, &clock);
    fuzz::check(chdir(here) == 0, "current folder left");
}

// The round key the run used: "/config/app" "round_key" of the settings as the
// program read them (a damaged player's file has been set aside by then).
bool round_key(std::string *key) {
    DataTree tree;
    if (!settings::load("Config.lcfg", &tree))
        return false;
    const DataNode *app = tree.get_node_by_path("/config/app");
    const DataAttribute *a = app ? app->find_attribute("round_key") : nullptr;
    if (!a || !a->is_string())
        return false;
    *key = static_cast<const char *>(*a);
    return true;
}

void saved_round_reads_back() {
    const std::string pause = folders().user + "/" + SavedRound::FileName;
    std::string key;
    if (!std::filesystem::exists(pause) || !round_key(&key))
        return;
    ScrambledInputDiskFile in;
    in.set_key(key.c_str());
    fuzz::check(in.open(pause.c_str()), "the kept round opens", key);
    DataTree tree;
    DataParser parser;
    fuzz::check(parser.parse_stream(&in, &tree) && tree.get_node_by_path("/game") != nullptr,
                "the kept round reads back with its key", key);
}

// One attribute as the tree dump writes it, through `one`, a tree kept for it.
std::string attribute_text(DataTree &one, const DataAttribute *a) {
    one.clear();
    one.add_root();
    DataAttribute *copy = one.add_attribute(one.root_id(), a->name());
    if (copy && a->is_number())
        copy->set_number(f32(*a));
    else if (copy && a->is_bool())
        copy->set_bool(bool(*a));
    else if (copy && a->is_string())
        copy->set_string(static_cast<const char *>(*a));
    return fuzz::dump(one);
}

// A node's attributes as texts, but for the main menu's "confirm" when `skip_confirm`.
std::vector<std::string> attribute_texts(DataTree &one, const DataNode *node, bool skip_confirm) {
    std::vector<std::string> texts;
    for (const DataAttribute *a : node->attributes())
        if (!skip_confirm || strcmp(a->name(), "confirm") != 0)
            texts.push_back(attribute_text(one, a));
    return texts;
}

// The nodes that hold a setting, themselves or below: the others set nothing, and the
// menus' rewrite leaves them out.
std::unordered_set<const DataNode *> holding_settings(const DataNode *root) {
    std::unordered_set<const DataNode *> holding;
    std::vector<std::pair<const DataNode *, u32>> walk = {{root, 0}};
    while (!walk.empty()) {
        const DataNode *node = walk.back().first;
        const u32 next = walk.back().second++;
        if (next < node->child_count()) {
            walk.push_back({node->child(next), 0});
            continue;
        }
        walk.pop_back();
        if (node->attribute_count() || holding.count(node)) {
            holding.insert(node);
            if (!walk.empty())
                holding.insert(walk.back().first);
        }
    }
    return holding;
}

// The first place where two settings trees differ, but for "confirm" under the first
// "config" and nodes that hold no setting; "" when they agree. The walk keeps its own
// list and builds a path only for the difference it reports: a file may nest blocks
// thousands deep, where recursion runs out of stack and a path for every node grows
// with the square of the depth.
std::string first_difference(const DataNode *before, const DataNode *after) {
    struct Pair {
        const DataNode *before, *after;
        size_t parent;
        bool first_config;
    };
    const std::unordered_set<const DataNode *> held_before = holding_settings(before);
    const std::unordered_set<const DataNode *> held_after = holding_settings(after);
    auto holding = [](const std::unordered_set<const DataNode *> &held, const DataNode *node) {
        std::vector<const DataNode *> children;
        for (const DataNode *child : node->children())
            if (held.count(child))
                children.push_back(child);
        return children;
    };
    std::vector<Pair> pairs = {{before, after, 0, false}};
    std::vector<size_t> open = {0};
    DataTree one;
    auto path_of = [&pairs](size_t at) {
        std::string path;
        for (; at != 0; at = pairs[at].parent)
            path = "/" + std::string(pairs[at].before->name()) + path;
        return path.empty() ? std::string("/") : path;
    };
    while (!open.empty()) {
        const size_t at = open.back();
        open.pop_back();
        const Pair pair = pairs[at];
        const std::vector<std::string> a = attribute_texts(one, pair.before, pair.first_config);
        const std::vector<std::string> b = attribute_texts(one, pair.after, pair.first_config);
        if (a != b) {
            std::string detail = path_of(at) + ": attributes differ\n";
            for (const std::string &text : a)
                detail += "  before " + text + "\n";
            for (const std::string &text : b)
                detail += "  after " + text + "\n";
            return detail;
        }
        const std::vector<const DataNode *> x = holding(held_before, pair.before);
        const std::vector<const DataNode *> y = holding(held_after, pair.after);
        if (x.size() != y.size())
            return path_of(at) + ": " + std::to_string(x.size()) + " children before, " + std::to_string(y.size()) +
                   " after";
        bool config_seen = false;
        for (size_t i = 0; i < x.size(); ++i) {
            if (strcmp(x[i]->name(), y[i]->name()) != 0)
                return path_of(at) + ": child " + std::to_string(i) + " is " + x[i]->name() + " before, " +
                       y[i]->name() + " after";
            const bool config = at == 0 && !config_seen && strcmp(x[i]->name(), "config") == 0;
            config_seen = config_seen || config;
            open.push_back(pairs.size());
            pairs.push_back({x[i], y[i], at, config});
        }
    }
    return "";
}

// The menus' rewrite of one bool (the main menu's "confirm"): every other setting,
// as the program sees them (the shipped ones with the player's over them), stays as
// it was, and the bool reads back as set.
void rewrite_keeps_the_rest() {
    ConfigFile before, file;
    if (!before.load() || !file.load())
        return;
    const bool confirm = !file.get_bool("/config", "confirm", false);
    if (!file.set_bool("/config", "confirm", confirm, false) || !file.save())
        return;
    ConfigFile again;
    fuzz::check(again.load(), "rewritten settings read back");
    fuzz::check(again.get_bool("/config", "confirm", !confirm) == confirm, "the rewritten bool reads back");
    const DataNode *was = before.tree().root(), *is = again.tree().root();
    const std::string difference = was && is ? first_difference(was, is) : was == is ? "" : "one tree has no root";
    fuzz::check(difference.empty(), "the menus' rewrite keeps every other setting", difference);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::start_core();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Any file the game itself takes: the largest is where the rewrite is at its
    // tightest.
    if (size > settings::LargestFile)
        return 0;
    faults_reach_the_fuzzer();
    prepare(data, size);
    run_program_once();
    FileSystem::Instance()->set_working_dir(folders().user.c_str());
    saved_round_reads_back();
    rewrite_keeps_the_rest();
    return 0;
}
