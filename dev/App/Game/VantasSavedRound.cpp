// The unfinished round kept between sessions: written scrambled to "pause.lcfg" when
// the play stage is left, with the table it was dealt for, and rebuilt from it when
// the play stage takes it up. A file is checked whole before anything of the game
// changes: a damaged or foreign one is refused with the reason, and the play stage
// then sets it aside and deals a new game.
#include "App/Game/Vantas.h"

#include "App/Game/CardLayout.h"
#include "App/Game/CardVisual.h"
#include "App/Game/QuorvexApp.h"
#include "App/GameEngine/qa_Messanger.h"
#include "App/GameEngine/qa_SavedRound.h"
#include "Core/Base/Convert.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Config/NumberKeys.h"
#include "Core/Config/Settings.h"
#include "Core/Debug/Log.h"
#include "Core/IO/ScrambledFile.h"
#include "Engine/Scene/NumberVisual.h"
#include "Engine/Scene/VOEffectManager.h"
#include "Engine/Sound/AudioPlayer.h"

#include <cmath>

namespace {

const char *const Category = "SavedRound";
const char *const GameNode = "game";
const char *const PileNode = "card_list";
const char *const LayoutNode = "card_layout";
const char *const CardNode = "card";
const char *const NumberNode = "number_visual";
const char *const CodeWordKey = "code_word";
const char *const TableKey = "tournament";
const char *const NumberFont = "./GUI/message_font.lcfg";

// Upper limits of a round that this game can have reached; anything above is damage.
const f32 MaxLevel = f32(Vantas::HighestRound);
const f32 MaxRoundTime = 3600000.0f;
const f32 MaxRun = f32(Vantas::MaxRun);
// Points, goals and what a display shows are signed 32-bit numbers in the game. The
// largest of them is written as the float nearest to it, 2^31, and read back as it.
const f32 MaxPoints = 2147483648.0f;
const f32 MaxCoordinate = 100000.0f;
// The largest float below 2^32: any table id the file holds fits 32 bits.
const f32 MaxTable = 4294967040.0f;

// A number the file holds as 2^31 is the largest the game holds.
u32 at_most_largest(u32 value) { return value < 2147483647u ? value : 2147483647u; }

// The table a round was dealt for: `*named` false when it names none (a round an
// earlier version kept); false with the reason when what it names is no table id.
bool named_table(const DataNode *game, bool *named, u32 *id, AString *why) {
    *named = false;
    if (!game->find_attribute(TableKey))
        return true;
    f32 v = 0.0f;
    if (!NumberKeys::whole(game, TableKey, 0.0f, MaxTable, &v, why))
        return false;
    *named = true;
    *id = u32(v);
    return true;
}

bool coordinate(const DataNode *node, const char *key, f32 *out, AString *why) {
    const DataAttribute *a = node->find_attribute(key);
    if (!a || !a->is_number()) {
        why->format("\"%s\" of \"%s\" is %s", key, node->name(), a ? "not a number" : "missing");
        return false;
    }
    const f32 v = f32(*a);
    if (!std::isfinite(v) || std::fabs(v) > MaxCoordinate) {
        why->format("\"%s\" of \"%s\" is out of the screen's reach", key, node->name());
        return false;
    }
    *out = v;
    return true;
}

// The card values of a pile or of the layout, each a card no other place holds.
bool card_values(const DataNode *node, bool layout, bool seen[CardVisual::CardCount], Array<i32> *values,
                 AString *why) {
    for (const DataNode *child : node->children()) {
        if (strcmp(child->name(), CardNode) != 0)
            continue;
        f32 v = 0.0f;
        if (!NumberKeys::whole(child, "value", layout ? -1.0f : 0.0f, f32(CardVisual::CardCount - 1), &v, why))
            return false;
        const i32 value = i32(v);
        if (value >= 0) {
            if (seen[value]) {
                why->format("card %d lies on the table twice", value);
                return false;
            }
            seen[value] = true;
        }
        values->append(value);
    }
    return true;
}

} // namespace

void Vantas::set_round_key(const char *key) { _round_key.set(key ? key : ""); }

void Vantas::set_table(u32 id) {
    _table = id;
    _table_named = true;
}

bool Vantas::check_saved_round(const DataNode *game, u32 places, u32 piles, AString *why) {
    if (!game) {
        why->set("there is no \"game\"");
        return false;
    }
    struct Limit {
        const char *key;
        f32 lo, hi;
    };
    const Limit limits[] = {
        {"level", 1.0f, MaxLevel},          {"vantas", 0.0f, MaxRun},         {"full_time", 1.0f, MaxRoundTime},
        {"curr_time", 0.0f, MaxRoundTime},  {"curr_run", 0.0f, MaxRun},       {"long_run", 0.0f, MaxRun},
        {"quick_run", 0.0f, MaxPoints},   {"score", 0.0f, MaxPoints},     {"hi_score", 0.0f, MaxPoints},
        {"next_level", 0.0f, MaxPoints},
    };
    const u32 count = sizeof(limits) / sizeof(limits[0]);
    f32 got[count] = {};
    for (u32 i = 0; i < count; ++i)
        if (!NumberKeys::whole(game, limits[i].key, limits[i].lo, limits[i].hi, &got[i], why))
            return false;
    auto value_of = [&](const char *key) {
        for (u32 i = 0; i < count; ++i)
            if (strcmp(limits[i].key, key) == 0)
                return u32(got[i]);
        return 0u;
    };
    // The step of the clock that ends the round may pass the end by less than a tick;
    // the resume takes that as the end.
    if (value_of("curr_time") >= value_of("full_time") + u32(CardManager::MaxTickMs)) {
        why->set("more of the round has passed than it lasts");
        return false;
    }
    if (const DataAttribute *word = game->find_attribute(CodeWordKey)) {
        if (!word->is_bool()) {
            why->set("\"code_word\" is not true or false");
            return false;
        }
    }
    bool named = false;
    u32 table = 0;
    if (!named_table(game, &named, &table, why))
        return false;

    bool seen[CardVisual::CardCount] = {};
    u32 on_table = 0, pile_nodes = 0, layout_nodes = 0, numbers = 0, on_layout = 0, tops_held = 0;
    Array<i32> values(mem_tmp());
    for (const DataNode *child : game->children()) {
        const char *name = child->name();
        values.clear();
        if (strcmp(name, PileNode) == 0) {
            if (++pile_nodes > piles)
                continue; // piles the table does not have are not read
            if (!card_values(child, false, seen, &values, why))
                return false;
            on_table += values.count();
        } else if (strcmp(name, LayoutNode) == 0) {
            if (++layout_nodes > 1)
                continue; // only the first is read
            if (!card_values(child, true, seen, &values, why))
                return false;
            if (values.count() != places) {
                why->format("the layout holds %u places, the table has %u", values.count(), places);
                return false;
            }
            if (values[0] != -1) {
                why->set("a card lies on place 0, which is no place");
                return false;
            }
            for (i32 v : values)
                on_layout += v >= 0 ? 1 : 0;
            on_table += on_layout;
            const u32 tops[3] = {CardLayout::VantaTop1, CardLayout::VantaTop2, CardLayout::VantaTop3};
            for (u32 top : tops)
                tops_held += top < values.count() && values[top] >= 0 ? 1 : 0;
        } else if (strcmp(name, NumberNode) == 0) {
            if (++numbers > places) {
                why->set("more vanta numbers than places");
                return false;
            }
            f32 v = 0.0f;
            if (!NumberKeys::whole(child, "value", -MaxPoints, MaxPoints, &v, why) || !coordinate(child, "x", &v, why) ||
                !coordinate(child, "y", &v, why))
                return false;
        }
    }
    if (pile_nodes < 2 || piles < 2) {
        why->format(pile_nodes == 1 ? "%u pile was kept, the game needs the stock and the open pile"
                                    : "%u piles were kept, the game needs the stock and the open pile",
                    pile_nodes);
        return false;
    }
    if (layout_nodes == 0) {
        why->set("there is no layout");
        return false;
    }
    if (on_table != CardVisual::CardCount) {
        why->format("%u cards lie on the table, not the %u of a deck", on_table, u32(CardVisual::CardCount));
        return false;
    }
    // Play adds one to the run for each card of the layout, and a vanta with its
    // number for each vanta top that still holds a card: a kept round leaves them
    // room below their limits, so that whatever is played from it can be kept again.
    if (value_of("curr_run") + on_layout > Vantas::MaxRun) {
        why->format("a run of %u with %u cards on the layout could grow past %u", value_of("curr_run"), on_layout,
                    u32(Vantas::MaxRun));
        return false;
    }
    if (value_of("vantas") + tops_held > Vantas::MaxRun) {
        why->format("%u vantas with %u vanta tops held could grow past %u", value_of("vantas"), tops_held,
                    u32(Vantas::MaxRun));
        return false;
    }
    if (numbers + tops_held > places) {
        why->format("%u vanta numbers with %u vanta tops held could outnumber the %u places", numbers, tops_held,
                    places);
        return false;
    }
    return true;
}

bool Vantas::save_round() {
    // Whatever is under way ends now, its points on the score; the message's end
    // must not be taken for the end of the game. The round is kept as it stands:
    // the end check of an ended effect (which closes the run of a round whose time
    // is up) comes with the next tick of the resumed round, as it would have here.
    ended_by_check = true;
    _keeping_round = true;
    VOEffectManager::Instance()->clear();
    _keeping_round = false;
    _round_not_stored = false;
    if (game_over_done)
        return false;
    bool written = false;
    if (_layout && _lists.count() >= 2 && !setup_error()) {
        info.level = _round;
        info.vantas = u32(vantas);
        info.curr_run = u32(curr_run_visual->get_value());
        info.long_run = u32(long_run_visual->get_value());
        info.quick_run = u32(q_bonus_visual->get_value());
        info.score = u32(_score_visual->get_value());
        info.hi_score = u32(_hi_score_visual->get_value());
        info.next_level = u32(next_level_visual->get_value());
        // The step that ran the clock out may have passed the end: kept as the end.
        info.curr_time = _timer.elapsed() < _timer.duration() ? _timer.elapsed() : _timer.duration();
        info.full_time = _timer.duration();
        written = _write_round();
        _round_not_stored = !written;
    }
    _finished = true;
    if (_player)
        _player->pause_all();
    return written;
}

bool Vantas::_write_round() {
    DataTree tree;
    tree.add_root();
    const i32 game_id = tree.add_node(tree.root_id(), GameNode);
    DataNode *game = tree.get_node(game_id);
    if (!game)
        return false;
    _lists[Stock]->save(game, &tree);
    _lists[OpenPile]->save(game, &tree);
    _layout->save(game, &tree);
    if (!info.to_tree(game, &tree))
        return false;
    if (code_word_used) {
        if (DataAttribute *word = tree.add_attribute(game_id, CodeWordKey))
            word->set_bool(true);
    }
    if (_table_named) {
        DataAttribute *table = tree.add_attribute(game_id, TableKey);
        if (!table)
            return false;
        table->set_number(f32(_table));
    }
    for (NumberVisual *number : vanta_numbers) {
        const i32 id = tree.add_node(game_id, NumberNode);
        if (id < 0)
            continue;
        const f32 numbers[4] = {f32(number->get_value()), number->get_x(), number->get_y(), number->z};
        const char *const keys[4] = {"value", "x", "y", "z"};
        for (u32 i = 0; i < 4; ++i)
            if (DataAttribute *a = tree.add_attribute(id, keys[i]))
                a->set_number(numbers[i]);
        if (DataAttribute *font = tree.add_attribute(id, "font"))
            font->set_string(NumberFont);
    }

    AString path;
    SavedRound::path(&path);
    // A folder in its place (made there while the round ran) would refuse every round.
    QuorvexApp::set_aside_folder(path.text(), "the round is stored in its place");
    // Written beside the old file and put in its place only when whole.
    ScrambledOutputDiskFile file;
    file.set_key(_round_key.text());
    if (!file.open_replacing(path.text()))
        return false;
    // A file at the path proves nothing: it may be a kept round of another table.
    const bool written = tree.write_lcfg(&file);
    const bool ok = file.close() && written;
    if (ok)
        SavedRound::stored();
    if (!ok || !SavedRound::exists()) {
        Log::error(Category, "the round could not be written to \"%s\"\n", path.text());
        return false;
    }
    Log::info(Category, "round %u saved\n", info.level);
    return true;
}

bool Vantas::resume_round() {
    DataTree tree;
    return read_round(&tree) && resume_round(tree);
}

bool Vantas::read_round(DataTree *tree) {
    _round_refused.clear();
    tree->clear();
    AString path;
    SavedRound::path(&path);
    // Measured first: the whole file is taken into memory to be unscrambled.
    if (settings::larger_than(path.text(), settings::LargestFile, &_round_refused))
        return false;
    ScrambledInputDiskFile file;
    file.set_key(_round_key.text());
    if (!file.open(path.text())) {
        _round_refused.set("it cannot be read, or is empty");
        return false;
    }
    DataParser parser;
    settings::bound_players_file(&parser, settings::LargestFile);
    // A scrambled file read with another key is as unreadable as a damaged one.
    if (!parser.parse_stream(&file, tree) || !tree->root()) {
        if (!settings::refused_players_file(parser, settings::LargestFile, &_round_refused))
            _round_refused.set("it does not read as a round: cut short, damaged, or saved under another key");
        return false;
    }
    // Which table it was dealt for decides who takes it up: that much is checked now.
    const DataNode *game = tree->root()->find_child(GameNode);
    if (!game) {
        _round_refused.set("there is no \"game\"");
        return false;
    }
    bool named = false;
    u32 table = 0;
    return named_table(game, &named, &table, &_round_refused);
}

bool Vantas::round_table(const DataTree &tree, u32 *id) {
    const DataNode *game = tree.root() ? tree.root()->find_child(GameNode) : nullptr;
    bool named = false;
    AString why;
    return game && named_table(game, &named, id, &why) && named;
}

bool Vantas::resume_round(const DataTree &tree) {
    _round_refused.clear();
    const DataNode *game = tree.root() ? tree.root()->find_child(GameNode) : nullptr;

    set_rule_constants();
    CardManager::new_game();
    if (setup_error() || !_layout)
        return false;
    if (!check_saved_round(game, _layout->node_count(), _lists.count(), &_round_refused))
        return false;

    _set_up_table();
    _clear_vanta_numbers();

    info.from_tree(game);
    u32 *const points[4] = {&info.quick_run, &info.score, &info.hi_score, &info.next_level};
    for (u32 *value : points)
        *value = at_most_largest(*value);
    if (info.curr_time > info.full_time)
        info.curr_time = info.full_time;
    code_word_used = false;
    if (const DataAttribute *word = game->find_attribute(CodeWordKey))
        code_word_used = bool(*word);
    u32 table = 0;
    if (round_table(tree, &table))
        set_table(table);
    _round = info.level;
    _theme = theme_of_round(_round);
    AString theme;
    theme_path(_theme, "theme.data", &theme);
    load(theme.text());

    // Every card of the deck is on the table now; the pool keeps none.
    for (CardVisual *card : _cards)
        delete card;
    _cards.clear();
    u32 pile = 0;
    for (const DataNode *child : game->children()) {
        if (strcmp(child->name(), PileNode) == 0 && pile < _lists.count())
            _lists[pile++]->resume(child);
    }
    _layout->resume(game->find_child(LayoutNode));

    for (const DataNode *child : game->children()) {
        if (strcmp(child->name(), NumberNode) != 0)
            continue;
        // Made as a cleared vanta makes it (font, centring, depth), then placed and
        // valued as kept: a file names no other file to load.
        NumberVisual *number = new NumberVisual;
        number->construct(VantaFile);
        number->set_value(clamp_to_i32(f32(*child->find_attribute("value"))));
        number->set_position(f32(*child->find_attribute("x")), f32(*child->find_attribute("y")));
        number->set_transparency(20.0f);
        add_to_scene(number);
        vanta_numbers.append(number);
    }

    vantas = i32(info.vantas);
    quick_bonus.start();
    quick_bonus.set_current(i32(info.quick_run));
    long_run = i32(info.long_run);
    long_run_visual->set_value(long_run);
    curr_run = i32(info.curr_run);
    curr_run_visual->set_value(curr_run);
    q_bonus_visual->set_value(i32(info.quick_run));
    _score_visual->set_value(i32(info.score));
    next_level = i32(info.next_level);
    next_level_visual->set_value(next_level);
    _timer.set_duration(info.full_time);
    _timer.restart();
    _timer.set_elapsed(info.curr_time);
    _timer.update(0);

    Messanger *panel = Messanger::instance();
    AString text;
    text.format("Resume round %i", i32(_round));
    text.set(text.text(), 30);
    panel->set_message(text.text());
    panel->set_reason("");
    panel->show();
    play(SoundStart);
    _round_running = true;
    _round_over = false;
    _finished = false;
    game_over_done = false;
    game_over_shown = false;

    // The table's best, or the score this game has reached if that is higher.
    u32 best = _table_best();
    if (info.score > best)
        best = info.score;
    _hi_score = best;
    _hi_score_visual->set_value(i32(best));
    if (_player)
        _player->resume_all();
    Log::info(Category, "round %u resumed\n", _round);
    return true;
}
