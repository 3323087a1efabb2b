// The replay harness: the case's checks, the table file it plays on, the headless
// program around the game, the passes and the lines that tell what happened.
#include "Replay.h"

#include "GameHost.h"
#include "App/Game/CardLayout.h"
#include "App/Game/CardVisual.h"
#include "App/Game/QuorvexApp.h"
#include "App/Game/TypedCodeWord.h"
#include "App/Game/Vantas.h"
#include "App/GameEngine/qa_CasualGameStage.h"
#include "App/GameEngine/qa_HOF.h"
#include "App/GameEngine/qa_Messanger.h"
#include "App/GameEngine/qa_Tournament.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/Debug/LogOutput.h"
#include "Core/Entry/Win32EventHandler.h"
#include "Core/IO/FileSystem.h"
#include "Core/Resource/InputDataFile.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Runtime/Core.h"
#include "Core/Text/Hash.h"
#include "D3D9/D3D9Test.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Input/Keyboard.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Scene/NumberVisual.h"
#include "Engine/Scene/VOEffectManager.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/OggPlayer.h"
#include "Win32/InputInject.h"
#include "Win32/Messages.h"
#include "Win32/Window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace replay {

using nlohmann::json;
using Line = nlohmann::ordered_json;

namespace {

// Plays a scripted case against the real game and writes what happened as one JSON object per
// line. run validates the case first, and the later steps read it without checking again.
// Harness::open sets up the environment and the case's table file; then play feeds the passes tick
// by tick, or deals lists the dealt cards. While playing, the game reports its events to Printer,
// whose tick and time play advances and whose time Typist reads through a pointer. The Harness
// destructor tears everything down, also after an open that failed halfway.
const int ScreenW = 800, ScreenH = 600;
// Relative on purpose: the shipped table is read from this path under the content folder, and the
// case's table is saved to the same path after its GUI folder was made under the working folder.
const char *const TableFile = "GUI/game.lcfg";

// --- The case ---

struct Action {
    // None is the default, so a pass without an action, or with null, runs its ticks without
    // input. Place goes with the place field and Text with the text field; the other types need
    // neither.
    enum Type { None, Place, Stock, Open, Right, Text } type = None;
    int place = 0;
    std::string text;
};

// One entry of the case's list. [16, "stock", 100] becomes 100 ticks of 16 ms, 1600 ms in all,
// with a single click on the stock before the first tick.
struct Pass {
    int ms = 0;
    Action action;
    long count = 1; // the pass repeated; the action comes with the first only
};

// Callers use this before they narrow a value with get, which throws on a wrong type and does not
// check the range. Fractions are refused, even 1.0, since JSON numbers written that way are not
// integers here. The long long limit leaves room for the full range of unsigned.
bool is_count(const json &v, long long max) {
    return v.is_number_integer() && v.get<long long>() >= 0 && v.get<long long>() <= max;
}

// Returns an empty string on success and the reason otherwise, the convention of the parsing and
// checking functions here. Null leaves the action at None.
std::string parse_action(const json &v, Action *out) {
    if (v.is_null())
        return "";
    if (v.is_string()) {
        const std::string name = v.get<std::string>();
        if (name == "stock")
            out->type = Action::Stock;
        else if (name == "open")
            out->type = Action::Open;
        else if (name == "right")
            out->type = Action::Right;
        else
            return "unknown action \"" + name + "\"";
        return "";
    }
    if (v.is_object() && v.size() == 1 && v.contains("place")) {
        // Place 0 is refused, in step with deals, which lists places from node 1. The upper bound
        // only keeps the number within int; whether the layout has such a place is found out in
        // _deliver, when a layout exists.
        if (!is_count(v["place"], 100000) || v["place"].get<int>() < 1)
            return "a place is a number from 1";
        out->type = Action::Place;
        out->place = v["place"].get<int>();
        return "";
    }
    if (v.is_object() && v.size() == 1 && v.contains("type")) {
        if (!v["type"].is_string() || v["type"].get<std::string>().empty())
            return "typed text is a non-empty string";
        out->type = Action::Text;
        out->text = v["type"].get<std::string>();
        return "";
    }
    return "an action is null, \"stock\", \"open\", \"right\", {\"place\": n} or {\"type\": \"text\"}";
}

// Runs twice for a played case: check_case wants the message and drops the list, play wants the
// list. Passes are appended as they are read, so after an error the list holds those before the
// bad one. The message counts from 0, so "pass 2" is the third entry.
std::string parse_passes(const json &passes, std::vector<Pass> *out) {
    if (!passes.is_array())
        return "\"passes\" is a list";
    for (size_t i = 0; i < passes.size(); ++i) {
        const json &p = passes[i];
        const std::string at = "pass " + std::to_string(i) + ": ";
        if (!p.is_array() || p.empty() || p.size() > 3)
            return at + "a pass is [ms], [ms, action] or [ms, action, count]";
        Pass pass;
        if (!is_count(p[0], 1000000))
            return at + "milliseconds are a whole number from 0";
        pass.ms = p[0].get<int>();
        if (p.size() > 1) {
            std::string why = parse_action(p[1], &pass.action);
            if (!why.empty())
                return at + why;
        }
        if (p.size() > 2) {
            // The type and upper limit are tested first, because get on a text would throw. A
            // count of 0 is refused too, as its action would never be delivered.
            if (!is_count(p[2], 10000000) || p[2].get<long>() < 1)
                return at + "the count is a whole number from 1";
            pass.count = p[2].get<long>();
        }
        out->push_back(pass);
    }
    return "";
}

// A value the table file can hold: a number, a flag or a text, or nodes of them.
std::string check_content(const json &v, const std::string &at) {
    // The path grows with the depth, so the message points at the culprit: for {"a": {"b": null}}
    // the calls see "content", "content/a" and "content/a/b", and the last one is reported.
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it.key().empty())
                return at + ": an empty key";
            std::string why = check_content(it.value(), at + "/" + it.key());
            if (!why.empty())
                return why;
        }
        return "";
    }
    if (v.is_array()) {
        // merge writes each list item as a node of its own and reads its keys, so a list of plain
        // values has no form in the table. All items are tested for this before any of them is
        // entered.
        for (const json &item : v)
            if (!item.is_object())
                return at + ": a list holds nodes (objects)";
        for (const json &item : v) {
            std::string why = check_content(item, at + "[]");
            if (!why.empty())
                return why;
        }
        return "";
    }
    if (v.is_number() || v.is_boolean() || v.is_string())
        return "";
    return at + ": a value is a number, true/false or a text";
}

// --- The table file: the shipped one with the case's layout and values ---

void copy_attribute(DataTree *tree, i32 node, const DataAttribute *a) {
    DataAttribute *copy = tree->add_attribute(node, a->name());
    if (!copy)
        return;
    // The value is set through the setter of its own type, so a number stays a number and a text
    // stays a text in the written table.
    if (a->is_number())
        copy->set_number(float(*a));
    else if (a->is_bool())
        copy->set_bool(bool(*a));
    else if (a->is_string())
        copy->set_string(static_cast<const char *>(*a));
}

void put_value(DataTree *tree, i32 node, const std::string &name, const json &v) {
    DataAttribute *a = tree->add_attribute(node, name.c_str());
    if (!a)
        return;
    // The last branch relies on check_content having refused null and on merge passing no objects
    // or lists, which leaves texts. Numbers go through float, so whole numbers above 16777216 may
    // be rounded.
    if (v.is_boolean())
        a->set_bool(v.get<bool>());
    else if (v.is_number())
        a->set_number(v.get<float>());
    else
        a->set_string(v.get<std::string>().c_str());
}

// The node `name` under `parent`: the source node's attributes and children with the
// case's values over them (a list replaces every child of its name).
void merge(DataTree *tree, i32 parent, const std::string &name, const DataNode *source, const json &values) {
    const i32 node = tree->add_node(parent, name.c_str());
    if (node < 0)
        return;
    // A shipped attribute is skipped when the case gives a plain value of that name, which is
    // written below instead. An object or list of the same name describes child nodes, so the
    // attribute stays. There is no source for nodes that come from the case alone.
    if (source)
        for (const DataAttribute *a : source->attributes())
            if (!values.contains(a->name()) || values[a->name()].is_object() || values[a->name()].is_array())
                copy_attribute(tree, node, a);
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!it.value().is_object() && !it.value().is_array())
            put_value(tree, node, it.key(), it.value());
    // Names of children already written from the case. The last loop skips them, so it adds just
    // what the shipped node did not have.
    std::vector<std::string> done;
    auto write_list = [&](const std::string &key) {
        // Items are written without a source, so they inherit nothing from the shipped children
        // they replace. Three shipped children and a list of two leave exactly two; an empty list
        // leaves none.
        for (const json &item : values[key])
            merge(tree, node, key, nullptr, item);
        done.push_back(key);
    };
    if (source) {
        for (const DataNode *child : source->children()) {
            const std::string key = child->name();
            const bool listed = values.contains(key) && values[key].is_array();
            // The list is written where the first shipped child of that name stood, and further
            // children of the name are dropped, which keeps the order among the other children.
            if (listed) {
                if (std::find(done.begin(), done.end(), key) == done.end())
                    write_list(key);
                continue;
            }
            // An object is laid over each shipped child of its name, so if two children share the
            // name, both receive the values.
            if (values.contains(key) && values[key].is_object()) {
                merge(tree, node, key, child, values[key]);
                done.push_back(key);
                continue;
            }
            tree->copy_subtree(node, child, true);
        }
    }
    // What remains are children that the shipped node lacks; plain values were already written as
    // attributes above.
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (std::find(done.begin(), done.end(), it.key()) != done.end())
            continue;
        if (it.value().is_array())
            write_list(it.key());
        else if (it.value().is_object())
            merge(tree, node, it.key(), nullptr, it.value());
    }
}

// --- Log lines: errors and warnings counted, errors shown ---

class CountingLog : public LogOutput {
public:
    static u32 id() { return hash_string("ReplayLogOutput"); }
    // The log is given the shared instance and not a new object, so the counts read by the harness
    // are those of the lines the log delivered.
    static LogOutput *create() { return instance(); }
    static CountingLog *instance() {
        // Made once and never deleted, so the counts run on for the life of the process, across
        // several harnesses.
        static CountingLog *log = new CountingLog;
        return log;
    }
    bool open() override { return true; }
    // Clearing _file lets close be called again, as open_file does first, without closing the same
    // file twice.
    bool close() override {
        if (_file)
            fclose(_file);
        _file = nullptr;
        return true;
    }
    // Starts the file afresh, dropping earlier content. Without a call to this, lines are still
    // counted and errors still shown, but nothing is stored.
    bool open_file(const std::string &path) {
        close();
        _file = fopen(path.c_str(), "w");
        return _file != nullptr;
    }
    void raw(const char *text) override { write("", "", text); }
    void info(const char *category, const char *text) override { write("[I] ", category, text); }
    void warning(const char *category, const char *text) override {
        ++warnings;
        write("[W] ", category, text);
    }
    void error(const char *category, const char *text) override {
        ++errors;
        write("[E] ", category, text);
        // The stream is set between Harness::open and Harness::close and null otherwise. No line
        // break is added here or in write; the text goes out as it came.
        if (err)
            *err << "[E] " << (category ? category : "") << "> " << text;
    }
    // Counts as an error, so it shows in the total of the "end" line.
    void fatal(const char *category, const char *text) override { error(category, text); }

    unsigned errors = 0;
    unsigned warnings = 0;
    std::ostream *err = nullptr;

private:
    void write(const char *level, const char *category, const char *text) {
        // Null and empty categories lose their separator as well: a warning of category "Sound"
        // starts "[W] Sound> ", one without a category just "[W] ".
        if (_file)
            fprintf(_file, "%s%s%s%s", level, category && *category ? category : "", category && *category ? "> " : "",
                    text ? text : "");
    }
    FILE *_file = nullptr;
};

// --- The game as the replay plays it ---

class Printer;

// The game with the deal of each round taken from the case.
class ReplayGame : public Vantas {
public:
    // The list must not be empty, because next_round takes its last index as size minus one.
    // seeds_of sees to that by falling back to seed 1.
    explicit ReplayGame(std::vector<unsigned> seeds) : _seeds(std::move(seeds)) {}
    void next_round() override {
        // Rounds past the list are dealt with its last seed.
        const size_t i = std::min<size_t>(_round, _seeds.size() - 1);
        // Set before the base call, which starts the round. With the list [7, 9], a _round of 0
        // picks 7, and 1 or more picks 9.
        set_deal_seed(_seeds[i]);
        Vantas::next_round();
    }

private:
    std::vector<unsigned> _seeds;
};

// Writes one line per event with the time, the round and the score after it.
class Printer : public Vantas::RulesListener {
public:
    // Keeps the stream by reference and the game by pointer, so both must outlive it. play
    // detaches the listener before the printer goes out of scope.
    Printer(std::ostream &out, Vantas *game) : _out(out), _game(game) {}

    void on_rules_event(const Vantas::RulesEvent &e) override {
        typedef Vantas::RulesEvent E;
        // The ordered JSON type keeps keys in the order they are added, so lines of one kind have
        // the same layout and can be compared as text.
        Line extra = Line::object();
        const char *kind = "";
        switch (e.kind) {
        case E::RoundStart:
            kind = "round_start";
            extra["seed"] = _game->last_deal_seed();
            extra["theme"] = _game->current_theme();
            break;
        case E::Move:
            kind = "move";
            extra["card"] = e.detail;
            // The rank is the card number modulo 13: card 27 gives 1, card 13 gives 0.
            extra["rank"] = e.detail % 13;
            extra["run"] = _game->curr_run;
            // Without a layout the node is reported as 0, a number that no place in a case can
            // have.
            extra["node"] = _game->_layout ? _game->_layout->clicked_node : 0;
            break;
        case E::Miss:
            kind = "miss";
            extra["card"] = e.detail;
            break;
        case E::Draw:
            kind = "draw";
            extra["card"] = e.detail;
            break;
        case E::Vanta:
            kind = "vanta";
            extra["vantas"] = e.detail;
            break;
        case E::OrdenPlaced:
            kind = "orden_placed";
            extra["node"] = e.detail;
            break;
        case E::OrdenTaken:
            kind = "orden";
            extra["node"] = e.detail;
            break;
        case E::OrdenExpired:
            kind = "orden_expired";
            extra["node"] = e.detail;
            break;
        case E::LongRun:
            kind = "long_run";
            extra["length"] = e.detail;
            break;
        case E::Land:
            kind = "land";
            break;
        case E::HiScore:
            kind = "hi_score";
            break;
        case E::RoundOver:
            kind = "round_over";
            // For this event detail holds the cause and points holds the reason, not a score. Any
            // cause other than the check and the time-out is printed as "skip".
            extra["cause"] = e.detail == E::CauseCheck     ? "check"
                             : e.detail == E::CauseTimeOut ? "timeout"
                                                           : "skip";
            extra["reason"] = e.points;
            break;
        case E::Skip:
            kind = "skip";
            break;
        case E::RoundEnd:
            kind = "round_end";
            extra["won"] = e.detail != 0;
            extra["goal"] = _game->next_level;
            break;
        case E::Bonus: {
            kind = "bonus";
            // Rows and names are paired by index, so they must be changed together. A row that has
            // no number visual is left out of the line instead of being shown as 0.
            const Vantas::BonusPart rows[3] = {Vantas::BonusTimeValue, Vantas::BonusDeckValue,
                                               Vantas::BonusLongValue};
            const char *names[3] = {"time", "deck", "long"};
            for (int i = 0; i < 3; ++i)
                if (NumberVisual *n = _game->bonus_number(rows[i]))
                    extra[names[i]] = n->get_value();
            break;
        }
        case E::GameOver:
            kind = "game_over";
            extra["reason"] = Vantas::reason_text(e.detail);
            break;
        case E::Finished:
            kind = "finished";
            // This just raises a flag. play looks at it after the updates and screenshots, so the
            // tick in which the game finishes is completed.
            finished = true;
            break;
        }
        // Points that are no part of the event are left out of "points".
        i32 points = e.points;
        // For a round_over event whose points field is 3, the line says "reason": 3 and "points":
        // 0, so that summing the points does not pick up a reason code. A new event kind whose
        // points are not a score belongs in this list.
        if (e.kind == E::RoundOver || e.kind == E::Miss || e.kind == E::Draw || e.kind == E::OrdenExpired ||
            e.kind == E::Skip || e.kind == E::RoundEnd || e.kind == E::GameOver || e.kind == E::Finished)
            points = 0;
        line(kind, points, extra);
    }

    void line(const char *kind, i32 points, const Line &extra) {
        Line l;
        l["tick"] = tick;
        l["t"] = now;
        l["round"] = _game->_round;
        l["kind"] = kind;
        l["points"] = points;
        l["score"] = _game->_score_visual->get_value();
        // The extras follow the common fields. An extra with the name of a common field would
        // overwrite its value, so the names must differ.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            l[it.key()] = it.value();
        _out << l.dump() << "\n";
    }

    // Public because play advances them: tick counts updates from 1, now is the sum of the passes'
    // milliseconds.
    long tick = 0;
    unsigned long now = 0;
    bool finished = false;

private:
    std::ostream &_out;
    Vantas *_game;
};

// The play stage's keyboard face while the case types: the code word skips the round.
class Typist : public KeyboardEventHandler {
public:
    // Takes the address of the printer's clock, so it sees the current time without being told.
    // The printer must therefore outlive it; play declares the printer first, which makes it go
    // last.
    Typist(const char *word, Vantas *game, const unsigned long *now) : _word(word), _game(game), _now(now) {
        _word.start(0);
    }
    void on_key_down(int vk) override {
        // 8 is the Windows virtual key code of backspace.
        if (vk == 8)
            _word.on_backspace();
    }
    void on_char(int ch) override {
        // The time is the replay's own, built from the passes and not from the wall clock, so
        // typing does not depend on how fast the machine runs.
        if (_word.on_char(ch, u32(*_now)))
            _game->skip_round();
    }

private:
    TypedCodeWord _word;
    Vantas *_game;
    const unsigned long *_now;
};

LRESULT window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // The window needs a procedure but handles nothing itself; the replay's input comes from the
    // injected events.
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

class Harness {
public:
    // Options and streams are held by reference and must outlive the harness, up to and including
    // its destructor, which may still log errors.
    Harness(const Options &options, std::ostream &out, std::ostream &err) : _options(options), _out(out), _err(err) {}
    ~Harness() { close(); }

    bool open(const json &game_case);
    int play(const json &game_case);
    int deals(const json &game_case);
    void close();

private:
    bool _write_table(const json &game_case);
    bool _new_game(const std::vector<unsigned> &seeds);
    void _deliver(const Action &action);
    void _shoot(const std::string &file);

    const Options &_options;
    std::ostream &_out;
    std::ostream &_err;
    std::string _user;
    HWND _hwnd = nullptr;
    // A member, so it still exists while close, called from the destructor's body, shuts down the
    // components that were initialized with it.
    DataTree _settings;
    QuorvexApp *_app = nullptr;
    // Hosts the game, as the play stage will: the cursor, the game stepped every tick.
    game_host::HostStage _stage;
    ReplayGame *_game = nullptr;
    // Set once the components run. It tells close whether there are players, caches and components
    // to shut down, as open may fail before that point.
    bool _opened = false;
};

// On any failure this reports the reason, returns false and leaves what was made so far to close,
// which checks each part before releasing it.
bool Harness::open(const json &game_case) {
    // A per-user folder of the run's own, gone afterwards.
    char folder[] = "/tmp/vantas-replay-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array and not a pointer to a literal.
    if (!mkdtemp(folder)) {
        _err << "cannot make a temporary folder\n";
        return false;
    }
    _user = folder;
    // The environment is prepared before the window and the players start, since the libraries
    // read it when they initialize. The last argument decides who wins: 1 forces the folder and
    // the dummy video driver, 0 keeps an audio driver that the caller has already chosen.
    setenv("XDG_DATA_HOME", _user.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("ALSOFT_DRIVERS", "null", 0);

    Log::register_output_type(CountingLog::id(), &CountingLog::create);
    Log::add_output(CountingLog::id());
    Log::enable_output(CountingLog::id(), true);
    CountingLog::instance()->err = &_err;
    // Opened before Log::open, so lines logged from then on reach the file.
    if (!_options.log_file.empty() && !CountingLog::instance()->open_file(_options.log_file)) {
        _err << "cannot write " << _options.log_file << "\n";
        return false;
    }
    Log::open();

    WNDCLASSA wc = {};
    wc.lpfnWndProc = &window_proc;
    wc.lpszClassName = "VantasReplay";
    RegisterClassA(&wc);
    _hwnd = CreateWindowExA(0, "VantasReplay", "replay", WS_POPUP, 0, 0, ScreenW, ScreenH, GetDesktopWindow(),
                            nullptr, nullptr, nullptr);
    if (!_hwnd) {
        _err << "cannot make the window\n";
        return false;
    }
    Core *core = Core::Instance();
    // Size and window are given to the Core before start_app, because the video system starts on
    // that window.
    core->set_size(ScreenW, ScreenH);
    core->set_window(_hwnd, false, "replay");

    // As a new user starts the program: the settings and content beside it, an
    // empty per-user folder.
    FileSystem *files = FileSystem::Instance();
    InputDataFile::register_pool();
    files->set_program_dir(_options.content_dir.c_str());
    AString app_data;
    // XDG_DATA_HOME was pointed at the temporary folder above, so that user data ends up there and
    // not in the account of whoever runs the replay.
    FileSystem::get_app_data_dir(&app_data);
    const std::string working = std::string(app_data.text()) + "/" + app_id;
    files->create_directory(working.c_str());
    files->set_working_dir(working.c_str());
    ResourceCache::Instance()->initialize();
    std::string problem;
    _app = game_host::start_app(_options.content_dir, &_settings, &problem);
    if (!_app) {
        _err << problem << "\n";
        return false;
    }
    // Set before the device check below: if that fails, the components are already initialized and
    // close has to take them down.
    _opened = true;
    if (!VideoSystem::Instance()->render()) {
        _err << "no video device\n";
        return false;
    }
    QuorvexApp::_prepare_user_folder();
    // Written before the content is loaded and the game is made, so that a later reader of the
    // table finds the case's version.
    if (!_write_table(game_case))
        return false;
    // A package that does not load shows in the log's error count.
    game_host::load_shipped_content(&problem);
    // Added after the content, because load_shipped_content loads the local table that receives
    // the record. check_case has already made sure that the number fits.
    if (game_case.contains("best")) {
        HOF::Record best;
        best.player = "replay";
        best.score = game_case["best"].get<unsigned>();
        Tournament::instance()->hof.add_record(best);
    }
    game_host::host_stage(_app, &_stage, "ReplayStage", _hwnd);
    return true;
}

// Builds the values to lay over the shipped card_manager from "content" and "layout". With
// neither, no file is written and the shipped table stays in force.
bool Harness::_write_table(const json &game_case) {
    json card_manager = game_case.value("content", json::object());
    // Comes after the content has been taken over, so a layout wins over a card_layout in the
    // content. The place [100, 50, 2, 3] becomes a node with x 100, y 50, left 2 and right 3. As
    // the nodes form a list, merge drops the shipped ones but keeps the other parts of the shipped
    // card_layout.
    if (game_case.contains("layout")) {
        json places = json::array();
        for (const json &p : game_case["layout"])
            places.push_back({{"x", p[0]}, {"y", p[1]}, {"left", p[2]}, {"right", p[3]}});
        // A layout of the case's own replaces the shipped places whole.
        card_manager["card_layout"] = {{"node", places}};
    }
    if (card_manager.empty())
        return true;
    DataTree shipped;
    DataParser parser;
    const std::string path = _options.content_dir + "/" + TableFile;
    if (!parser.parse(path.c_str(), &shipped)) {
        _err << "cannot read " << path << "\n";
        return false;
    }
    const DataNode *source = shipped.get_node_by_path("/game/card_manager");
    DataTree table;
    table.add_root();
    const i32 game = table.add_node(table.root_id(), "game");
    if (game < 0)
        return false;
    merge(&table, game, "card_manager", source, card_manager);
    // The per-user folder is new, so the GUI folder must be made before the table can be saved
    // into it.
    FileSystem::Instance()->create_directory((std::string(FileSystem::Instance()->working_dir()) + "/GUI").c_str());
    if (!table.save_lcfg(TableFile)) {
        _err << "cannot write the case's table\n";
        return false;
    }
    return true;
}

// The old game is closed and deleted before the next is made, so two never exist side by side. If
// setup fails, the new game stays in _game and is released by the next call or by close.
bool Harness::_new_game(const std::vector<unsigned> &seeds) {
    if (_game) {
        _game->close_game();
        delete _game;
        _game = nullptr;
    }
    _game = new ReplayGame(seeds);
    if (_game->setup_error()) {
        _err << _game->setup_error() << "\n";
        return false;
    }
    return true;
}

// Without "seeds" the case is dealt with seed 1. The result is never empty, which ReplayGame
// relies on.
std::vector<unsigned> seeds_of(const json &game_case) {
    std::vector<unsigned> seeds;
    for (const json &s : game_case.value("seeds", json::array({1})))
        seeds.push_back(s.get<unsigned>());
    if (seeds.empty())
        seeds.push_back(1);
    return seeds;
}

// Each seed gets a new game, so each line shows an opening deal that does not depend on the seeds
// before it. No tick is run and no event is printed.
int Harness::deals(const json &game_case) {
    for (unsigned seed : seeds_of(game_case)) {
        if (!_new_game({seed}))
            return 1;
        _game->new_game();
        Line l;
        l["seed"] = seed;
        l["open"] = _game->_lists[CardManager::OpenPile]->top()->get_value();
        Line places = Line::array();
        // Node 0 is not a place, so the list starts with node 1: place n stands at index n - 1. A
        // place without a card is written as -1 to keep the others at their index.
        for (u32 i = 1; i < _game->_layout->node_count(); ++i) {
            const CardVisual *card = _game->_layout->card_at(i);
            places.push_back(card ? int(card->get_value()) : -1);
        }
        l["places"] = places;
        Line stock = Line::array();
        const CardList *pile = _game->_lists[CardManager::Stock];
        // The test comes before the decrement takes effect, which suits an unsigned index: a pile
        // of 3 gives 2, 1, 0, and an empty pile gives no round at all.
        for (u32 i = pile->count(); i-- > 0;)
            stock.push_back(pile->card(i)->get_value());
        l["stock"] = stock; // top first
        _out << l.dump() << "\n";
    }
    return 0;
}

// Actions go through the injected mouse and keyboard and not by calls into the game, so the game
// itself decides what a click hits and whether it is a valid move.
void Harness::_deliver(const Action &action) {
    switch (action.type) {
    case Action::None:
        return;
    case Action::Place: {
        CardLayout *layout = _game->_layout;
        // A place that the layout lacks is reported and skipped. The replay goes on, and the pass
        // still runs its ticks.
        if (!layout || u32(action.place) >= layout->node_count()) {
            _err << "there is no place " << action.place << "\n";
            return;
        }
        const CardLayout::Node &node = layout->node(u32(action.place));
        game_host::click(_hwnd, node.x, node.y, false);
        return;
    }
    case Action::Stock:
    case Action::Open: {
        const CardList *pile = _game->_lists[action.type == Action::Stock ? CardManager::Stock : CardManager::OpenPile];
        // On the pile's own place, where its top card rests: a card still flying to
        // the pile is drawn over the layout, and a click there would reach the
        // layout's cards. An empty pile's place answers nothing.
        i32 x = 0, y = 0;
        pile->top_slot(&x, &y);
        game_host::click(_hwnd, x, y, false);
        return;
    }
    case Action::Right:
        // At 790, 10, near the upper right corner of the 800 by 600 screen.
        game_host::click(_hwnd, ScreenW - 10, 10, true);
        return;
    case Action::Text:
        // The whole text arrives within one pass and before the clock moves, so its characters all
        // carry the same time. To spread typing over time, a case has to split the text over
        // several passes.
        platform_inject_text(_hwnd, action.text.c_str());
        Win32EventHandler::PumpInput();
        return;
    }
}

void Harness::_shoot(const std::string &file) {
    // The replay loop updates but does not draw, so a frame is drawn here first; the saved picture
    // then shows the current state. The cast below expects the renderer to be RenderDX9.
    _app->visualize();
    IDirect3DDevice9 *device = static_cast<RenderDX9 *>(VideoSystem::Instance()->render())->_device9();
    if (!d3d9_test_save_png(device, file.c_str()))
        _err << "cannot save " << file << "\n";
}

int Harness::play(const json &game_case) {
    std::vector<Pass> passes;
    // The returned message is not needed, as check_case parsed the same list before the harness
    // was opened.
    parse_passes(game_case.value("passes", json::array()), &passes);
    if (!_new_game(seeds_of(game_case)))
        return 1;
    Printer printer(_out, _game);
    // Attached before new_game, so events of the first round are not missed.
    _game->set_rules_listener(&printer);
    const std::string word = game_case.value("code_word", std::string(TypedCodeWord::DefaultWord));
    Typist typist(word.c_str(), _game, &printer.now);
    Keyboard *keyboard = InputSystem::instance()->keyboard();
    // Without a keyboard the typist is not attached, and typed text does not reach the code word
    // through it.
    if (keyboard)
        keyboard->add_handler(&typist);

    _game->new_game();
    _game->active = 1;
    // A copy, because shots are struck off once taken and the options are constant.
    std::vector<std::pair<unsigned, std::string>> shots = _options.shots;
    const bool stop_at_finish = game_case.value("stop_at_finish", true);
    Core *core = Core::Instance();
    for (const Pass &pass : passes) {
        for (long n = 0; n < pass.count; ++n) {
            ++printer.tick;
            // Delivered after the tick number goes up but before the time does. With the passes
            // [16] and [16, "stock"], events raised directly by the click carry tick 2 and time
            // 16, and those of the update that follows carry time 32.
            if (n == 0)
                _deliver(pass.action);
            // The tick as the main loop runs it: the per-tick list, then the stage.
            printer.now += unsigned(pass.ms);
            core->update(pass.ms);
            _app->update(pass.ms);
            for (auto it = shots.begin(); it != shots.end();) {
                // A shot is taken at the first tick that reaches its time, so one asked for at 100
                // with ticks of 16 ms is taken at 112. Several may fall due in one tick. Those
                // later than the last tick are not taken.
                if (printer.now >= it->first) {
                    _shoot(it->second);
                    it = shots.erase(it);
                } else {
                    ++it;
                }
            }
            // Ends the repeats of this pass; the same test after the loop ends the remaining
            // passes. With "stop_at_finish" false, all passes are played to the end.
            if (printer.finished && stop_at_finish)
                break;
        }
        if (printer.finished && stop_at_finish)
            break;
    }
    Line end = Line::object();
    end["finished"] = printer.finished;
    end["hi_score"] = _game->_hi_score_visual->get_value();
    end["goal"] = _game->next_level_visual->get_value();
    end["errors"] = CountingLog::instance()->errors;
    // Written while the game still exists, because line reads the round and the score from it.
    printer.line("end", 0, end);
    // The typist and the printer are locals of this function, while the keyboard and the game live
    // on, so both must be detached before returning.
    if (keyboard)
        keyboard->remove_handler(&typist);
    _game->set_rules_listener(nullptr);
    return 0;
}

// Takes things down in reverse: the game first, while the managers and caches it uses are still
// there, then the engine, the app and the window. Each pointer or flag is reset, so a second call
// finds nothing left to do.
void Harness::close() {
    if (_game) {
        _game->close_game();
        delete _game;
        _game = nullptr;
    }
    if (_opened) {
        Messanger::instance()->clear();
        VOEffectManager::Instance()->clear();
        OggPlayer::Uninitialize();
        AudioPlayer::Uninitialize();
        ResourceCache::Instance()->uninitialize();
        Core::Instance()->uninitialize_components();
        _opened = false;
    }
    delete _app;
    _app = nullptr;
    if (_hwnd) {
        DestroyWindow(_hwnd);
        _hwnd = nullptr;
    }
    // The log object outlives the harness and its stream. This comes after the shutdown steps, so
    // errors raised during them are still shown.
    CountingLog::instance()->err = nullptr;
    if (!_user.empty()) {
        std::error_code ignored;
        // Done last, when the engine no longer needs the folder. The overload with an error code
        // reports failure without throwing, which matters because this also runs from the
        // destructor.
        std::filesystem::remove_all(_user, ignored);
        _user.clear();
    }
}

} // namespace

// Returns an empty string for a valid case, else the first problem found. Code further on converts
// values without testing them, so a new key needs its check here as well as its name in the list
// below.
std::string check_case(const json &c) {
    if (!c.is_object())
        return "a case is a JSON object";
    for (auto it = c.begin(); it != c.end(); ++it) {
        const std::string &key = it.key();
        // Unknown keys are refused so that a misspelt one does not silently fall back to its
        // default. "name" and "note" are accepted for the case's author and have no effect on the
        // run.
        if (key != "seeds" && key != "layout" && key != "content" && key != "best" && key != "code_word" &&
            key != "passes" && key != "stop_at_finish" && key != "name" && key != "note")
            return "unknown key \"" + key + "\"";
    }
    if (c.contains("seeds")) {
        if (!c["seeds"].is_array() || c["seeds"].empty())
            return "\"seeds\" is a non-empty list";
        for (const json &s : c["seeds"])
            if (!is_count(s, std::numeric_limits<unsigned>::max()))
                return "a seed is a whole number from 0 to 4294967295";
    }
    if (c.contains("layout")) {
        const json &layout = c["layout"];
        if (!layout.is_array() || layout.empty())
            return "\"layout\" is a non-empty list of places [x, y, left, right]";
        for (const json &p : layout) {
            if (!p.is_array() || p.size() != 4)
                return "a place is [x, y, left, right]";
            // Negative numbers pass, as just the type is tested here.
            for (const json &v : p)
                if (!v.is_number_integer())
                    return "a place's x, y, left and right are whole numbers";
        }
    }
    if (c.contains("content")) {
        if (!c["content"].is_object())
            return "\"content\" is an object of the table's keys";
        std::string why = check_content(c["content"], "content");
        if (!why.empty())
            return why;
    }
    if (c.contains("best") && !is_count(c["best"], std::numeric_limits<unsigned>::max()))
        return "\"best\" is a whole number from 0";
    if (c.contains("code_word") && !c["code_word"].is_string())
        return "\"code_word\" is a text";
    if (c.contains("stop_at_finish") && !c["stop_at_finish"].is_boolean())
        return "\"stop_at_finish\" is true or false";
    // Parsed for the message alone; the list is thrown away. A case without passes is valid and
    // plays no tick.
    std::vector<Pass> passes;
    return parse_passes(c.value("passes", json::array()), &passes);
}

// Returns 1 when the case is refused, the setup fails or a game cannot be made, otherwise 0. A
// game that is lost or an error in the log does not change the result; they show in the printed
// lines.
int run(const json &game_case, const Options &options, std::ostream &out, std::ostream &err) {
    const std::string why = check_case(game_case);
    if (!why.empty()) {
        err << "the case is refused: " << why << "\n";
        return 1;
    }
    Harness harness(options, out, err);
    if (!harness.open(game_case))
        return 1;
    // With deal_only the passes are not played, though they had to be valid. The harness is closed
    // after the result is known, as it leaves scope.
    return options.deal_only ? harness.deals(game_case) : harness.play(game_case);
}

} // namespace replay
