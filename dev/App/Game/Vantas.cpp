// The game class: construction and destruction, the themes and their rotation, the
// theme's displays, sounds and playlist, and the start of every round. The moves
// are in VantasMoves.cpp, the rounds' end, bonuses and game over in VantasRounds.cpp.
#include "App/Game/Vantas.h"

#include "App/Game/CardLayout.h"
#include "App/Game/CardVisual.h"
#include "App/GameEngine/qa_Messanger.h"
#include "App/GameEngine/qa_Tournament.h"
#include "Core/Base/Convert.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/IO/FileSystem.h"
#include "Core/Text/StringUtil.h"
#include "Engine/Scene/Description.h"
#include "Engine/Scene/NumberVisual.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/OggPlayer.h"

#include <cstring>

namespace {

const char *const Category = "Vantas";

} // namespace

const char *const Vantas::SoundKeys[SoundCount] = {
    "card_move", "calc_bonus", "fly_to_score", "card_shift", "lose_step", "no_steps", "vanta",  "wow",
    "bonus",     "orden",      "start",        "start2",     "game_over", "onoff",    "button",
};
const char *const Vantas::ThemeWildcard = "Themes/theme*";
const char *const Vantas::ThemePackage = "theme";
const char *const Vantas::MessageFile = "GUI/GameMessanger.lcfg";

void Vantas::VantasInfo::describe(Descriptor &d) {
    d.name = "Vantas::VantasInfo";
    d.add("level", &VantasInfo::level);
    d.add("vantas", &VantasInfo::vantas);
    d.add("full_time", &VantasInfo::full_time);
    d.add("curr_time", &VantasInfo::curr_time);
    d.add("curr_run", &VantasInfo::curr_run);
    d.add("long_run", &VantasInfo::long_run);
    d.add("quick_run", &VantasInfo::quick_run);
    d.add("score", &VantasInfo::score);
    d.add("hi_score", &VantasInfo::hi_score);
    d.add("next_level", &VantasInfo::next_level);
}

Vantas::Vantas()
    : ordens(mem_tmp()), long_run(0), curr_run(0), next_level(0), vantas(0), game_over_reason(0), game_over_done(false),
      game_over_shown(false), round_skipped(false), ended_by_check(false), code_word_used(false),
      next_level_visual(new NumberVisual), curr_run_visual(new NumberVisual),
      long_run_visual(new NumberVisual), q_bonus_visual(new NumberVisual), wow_sound(nullptr),
      vanta_numbers(mem_tmp()), bonus_sprites(mem_tmp()), _themes(mem_tmp()), _themes_wc(ThemeWildcard),
      _theme(NoTheme), _loaded(false), _player(nullptr), _flights(mem_tmp()), _rules_listener(nullptr) {
    set_rule_constants();
    _find_themes();
    Messanger::instance()->set_listener(this);
    _player = AudioPlayer::Instance()->create_player();
}

Vantas::~Vantas() {
    // Whatever still runs for the game goes with it: the ordens and their countdowns,
    // the numbers in flight and the bonus panel (the effects that drive them let go
    // of deleted objects by themselves).
    clear_ordens();
    for (Flight &flight : _flights) {
        remove_from_scene(flight.number);
        delete flight.number;
    }
    _flights.clear();
    delete_bonus_panel();
    delete long_run_visual;
    delete curr_run_visual;
    delete q_bonus_visual;
    delete next_level_visual;
    Messanger::instance()->remove_listener(this);
    AudioPlayer::Instance()->destroy_player(_player);
    _player = nullptr;
    _clear_vanta_numbers();
}

void Vantas::_find_themes() {
    // The themes ship beside the program, wherever it was started from; their
    // packages are looked for there too.
    FileSystem *files = FileSystem::Instance();
    AString wildcard;
    files->content_path(_themes_wc.text(), &wildcard);
    DynArray<AString> found(mem_tmp());
    files->enum_dirs(wildcard.text(), &found);
    // Sorted by name, so that the index a saved round keeps names the same theme on
    // every machine.
    AString folder, pattern, ignored, name;
    StringUtil::split_path(_themes_wc.text(), &folder, &pattern);
    for (const AString &dir : found) {
        StringUtil::split_path(dir.text(), &ignored, &name);
        AString theme(folder);
        if (!theme.is_empty())
            theme += "/";
        theme += name;
        u32 at = 0;
        while (at < _themes.count() && strcmp(_themes[at].text(), theme.text()) < 0)
            ++at;
        _themes.insert(at, theme);
    }
    if (_themes.count() == 0) {
        _refuse("No themes were found (Themes/theme*): the game cannot be played.");
        return;
    }
    for (const AString &theme : _themes)
        Log::info(Category, "theme \"%s\"\n", theme.text());
}

void Vantas::theme_path(u32 index, const char *file, AString *out) const {
    out->set("");
    if (index >= _themes.count())
        return;
    out->set(_themes[index].text());
    out->append("/");
    out->append(file);
}

u32 Vantas::theme_of_round(u32 round) const {
    if (_themes.count() == 0)
        return NoTheme;
    const i32 pair = i32(round - 1) / 2;
    return u32(pair) % _themes.count();
}

void Vantas::load(const char *path) {
    if (_loaded)
        return;
    CardManager::load(path);
    Messanger *panel = Messanger::instance();
    panel->construct(MessageFile);
    panel->set_display_time(MessageDisplayMs);
    if (_desc) {
        next_level_visual->process_desc(_desc->find_child("next_level"));
        next_level_visual->set_value(next_level);
        curr_run_visual->process_desc(_desc->find_child("curr_run"));
        curr_run_visual->set_value(curr_run);
        long_run_visual->process_desc(_desc->find_child("long_run"));
        long_run_visual->set_value(long_run);
        DataNode *q_bonus = _desc->find_child("q_bonus");
        q_bonus_visual->process_desc(q_bonus);
        quick_bonus.process_desc(q_bonus);
        quick_bonus.set_target(q_bonus_visual);
        read_sounds(_desc->find_child("sounds"));
    }
    _create_bonuses();
    _loaded = true;
}

void Vantas::read_sounds(const DataNode *node) {
    if (!node)
        return;
    for (u32 i = 0; i < SoundCount; ++i)
        _sound_names[i] = description::read_text(node, SoundKeys[i], "", Category);
    AString playlist;
    theme_path(_theme, "playlist.xml", &playlist);
    OggPlayer::Instance()->load_playlist(playlist.text(), false);
}

PCMSound *Vantas::play(Sound sound) {
    if (!_player || sound >= SoundCount || _sound_names[sound].is_empty())
        return nullptr;
    return _player->play_sound(_sound_names[sound].text(), false, true);
}

void Vantas::_keep_display_values() {
    curr_run = curr_run_visual->get_value();
    long_run = long_run_visual->get_value();
    next_level = next_level_visual->get_value();
}

void Vantas::unload(const char *package) {
    if (!_loaded)
        return;
    _keep_display_values();
    delete_bonus_panel();
    _loaded = false;
    CardManager::unload(package);
}

void Vantas::_clear_vanta_numbers() {
    for (NumberVisual *number : vanta_numbers) {
        remove_from_scene(number);
        delete number;
    }
    vanta_numbers.clear();
}

void Vantas::set_rule_constants() {
    long_run_points = 2000;
    run_points = 500;
    time_points = 10;
    vanta_points = 10000;
    level_step = 10000;
    level_base = 70000;
    deck_points = 3000;
    long_run_bonus_points = 3000;
}

void Vantas::new_game() {
    _theme = NoTheme;
    set_rule_constants();
    _round = 0;
    _score = 0;
    next_level = 0;
    curr_run = 0;
    long_run = 0;
    game_over_done = false;
    game_over_shown = false;
    game_over_reason = ReasonNone;
    round_skipped = false;
    ended_by_check = false;
    wow_sound = nullptr;
    clear_ordens();
    code_word_used = false;
    _clear_vanta_numbers();
    CardManager::new_game();
    if (setup_error())
        return;
    _set_up_table();
    // The best result of the table played for is the score to beat.
    _hi_score = _table_best();
    next_round();
}

u32 Vantas::_table_best() {
    // A table file may hold any unsigned score; the displays hold signed 32 bits.
    const HOF &table = Tournament::instance()->hof;
    const u32 best = table.count() ? table.record(0).score : 0;
    return best < 2147483647u ? best : 2147483647u;
}

// What a new game and a resumed round both set up on a freshly dealt table: the
// round timer's event, the game's own displays and one empty orden per place.
void Vantas::_set_up_table() {
    _timer.set_event_id(TimerEventId);
    add_to_scene(curr_run_visual);
    add_to_scene(long_run_visual);
    add_to_scene(q_bonus_visual);
    add_to_scene(next_level_visual);
    ordens.clear();
    for (u32 i = 0; i < _layout->node_count(); ++i)
        ordens.append(OrdenNode{0, 0, nullptr});
}

void Vantas::close_game() {
    clear_ordens();
    unload(ThemePackage);
    CardManager::close_game();
    Messanger::instance()->clear();
    OggPlayer::Instance()->stop();
}

void Vantas::next_round() {
    if (setup_error())
        return;
    ended_by_check = false;
    // The rounds after the highest a kept round may hold are played as that round.
    if (_round < HighestRound)
        ++_round;
    round_skipped = false;
    if (_round % 2 == 1) {
        unload(ThemePackage);
        _theme = (_theme + 1) % _themes.count();
        AString path;
        theme_path(_theme, "theme.data", &path);
        load(path.text());
    }
    curr_run = 0;
    long_run = 0;
    Messanger *panel = Messanger::instance();
    AString text;
    text.format("Round %i", i32(_round));
    text.set(text.text(), 30);
    panel->set_message(text.text());
    panel->set_reason("");
    panel->show();
    quick_bonus.start();
    vantas = 0;
    curr_run_visual->set_value(0);
    long_run_visual->set_value(0);
    // A resumed round brings its goal and score from a file: the next goal stops at
    // the largest the game holds.
    const i64 score = i64(_score), reached = next_level > score ? next_level : score;
    next_level = saturate_i32(reached + (i64(_round) / 2 + 1) * level_step + level_base);
    next_level_visual->set_value(next_level);
    CardManager::next_round();
    if (!_finished)
        play(SoundStart);
    _emit(RulesEvent::RoundStart, next_level);
}

void Vantas::before_reset() {
    _keep_display_values();
    CardManager::before_reset();
    unload(ThemePackage);
}

void Vantas::after_reset() {
    AString path;
    theme_path(_theme, "theme.data", &path);
    load(path.text());
    curr_run_visual->set_value(curr_run);
    long_run_visual->set_value(long_run);
    next_level_visual->set_value(next_level);
    CardManager::after_reset();
}
