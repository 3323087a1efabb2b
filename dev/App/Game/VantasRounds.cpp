// How a game runs from round to round: the per-tick step, the end check and the
// time-out, the round's end with its bonuses or game over, the chain of effect
// events that drives them, pausing, skipping a round and the bonus panel.
#include "App/Game/Vantas.h"

#include "App/Game/CardLayout.h"
#include "App/Game/CardVisual.h"
#include "App/GameEngine/qa_Messanger.h"
#include "Core/Base/Convert.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Engine/Scene/Fly.h"
#include "Engine/Scene/FrameEffect.h"
#include "Engine/Scene/NumberVisual.h"
#include "Engine/Scene/PathEffect.h"
#include "Engine/Scene/StringVisual.h"
#include "Engine/Scene/TimedGroup.h"
#include "Engine/Scene/TransparencyEffect.h"
#include "Engine/Scene/VOEffectManager.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/OggPlayer.h"

// Drives a round from its last move to the next round or the end of the game, mostly through
// finish events handled in on_timed_finish. Ending has two stages: first _round_over is set, then
// end_round runs on a tick when no effects are left, so points still in flight have landed. A won
// round goes through show_bonuses, _show_bonus_rows, _fly_bonus_total and
// _next_round_after_bonuses, each started by the event of the effect the previous one added. A
// lost round goes to game_over, and the game is reported finished on a later idle tick.
const char *const Vantas::BonusFile = "./GUI/bonuses.lcfg";
// Indexed by BonusPart, so the order here must match that enum; otherwise parts would be built
// from each other's descriptions.
const char *const Vantas::BonusNodes[BonusPartCount] = {
    "bg",      "panel",   "title",   "timer",   "deck",    "longest_run", "total",       "t_value",   "d_value",
    "l_value", "t_mul",   "d_mul",   "l_mul",   "t_equal", "d_equal",     "l_equal",     "timer_equal", "deck_equal",
    "long_equal", "total_equal",
};

namespace {

const char *const Category = "Vantas";

enum : u32 {
    CloseRunMs = 500,
    WonCloseRunMs = 100,
    RowFlightMs = 600,
    RowFadeMs = 1500,
    TotalFadeInMs = 2000,
    TotalFlightMs = 2400,
    // Longer than the total's flight of 2400 ms plus the 500 ms a high score flight may add, so
    // both displays are final at 2900 ms, before the next round copies them.
    NextRoundDelayMs = 3000,
    GameOverMessageMs = 2000,
    ShatterMs = 3500
};
enum : u32 { ShatterColumns = 3, ShatterRows = 3 };
enum : i32 { ShatterRadius = 100 };
// The total ends its flight at this offset from the score display's position.
const f32 TotalLandingDx = -50.0f, TotalLandingDy = -4.0f;
// Transparency runs from 100 down to 0, so the object appears; FadeOut is the reverse.
const f32 FadeIn[2] = {100.0f, 0.0f};
const f32 FadeOut[2] = {0.0f, 100.0f};

// Relies on the deck's parts lying between the timer's and the long run's in BonusPart.
// _create_bonuses chooses the class of each part by this test, and bonus_number refuses any part
// that fails it.
bool is_number_part(u32 part) {
    return (part >= Vantas::BonusTimeValue && part <= Vantas::BonusLongValue) ||
           (part >= Vantas::BonusTimeEqual && part <= Vantas::BonusLongEqual) || part == Vantas::BonusTotalEqual;
}

bool is_text_part(u32 part) { return part != Vantas::BonusBg && part != Vantas::BonusPanel && !is_number_part(part); }

} // namespace

// --- The per-tick step and the events ---

void Vantas::update(int ms) {
    CardManager::update(ms);
    // Nothing moves any more: a round that is over can end.
    if (VOEffectManager::Instance()->count() == 0)
        on_timed_finish(IdleEventId, nullptr);
    // The guard keeps a negative step from turning into a huge unsigned one.
    if (_round_running && ms > 0)
        quick_bonus.update(u32(ms));
}

void Vantas::on_timed_finish(u32 event_id, VisualObject *object) {
    switch (event_id) {
    case ScoreFlightEventId:
        _land_on_score(object);
        break;
    case HiScoreFlightEventId:
        _land_on_hi_score(object);
        break;
    case TimerEventId:
        _time_out();
        return;
    case GameOverEventId:
        game_over_done = true;
        break;
    case NextRoundEventId:
        _next_round_after_bonuses();
        break;
    case IdleEventId:
        if (game_over_done) {
            // Idle events keep coming after the game has ended; _finished lets the Finished event
            // out only once.
            if (!_finished)
                _emit(RulesEvent::Finished, 0);
            _finished = true;
            return;
        }
        if (_round_over) {
            end_round();
            _round_running = false;
        }
        break;
    // One of the two effects on the bonus total. The number is deleted here or in _land_on_score,
    // whichever comes second.
    case TotalFadeEventId:
        if (object) {
            remove_from_scene(object);
            _flight_done(object);
        }
        break;
    case BonusRowsEventId:
        _show_bonus_rows();
        break;
    case BonusTotalEventId:
        _fly_bonus_total();
        break;
    case OrdenEventId:
        for (u32 i = 0; i < ordens.count(); ++i) {
            if (!ordens[i].effect || ordens[i].effect->target() != object)
                continue;
            // The orden ran out unclaimed. Its finished effect is only forgotten here, while the
            // orden object itself is deleted below. With taken set and the effect cleared, a later
            // play on this node pays nothing.
            ordens[i].taken = 1;
            ordens[i].effect = nullptr;
            _emit(RulesEvent::OrdenExpired, 0, i32(i));
            break;
        }
        if (object) {
            remove_from_scene(object);
            delete object;
        }
        break;
    case Messanger::ShownEventId:
        // The round's message has gone: the music starts with play. After "Game
        // Over" of a round that no click ended, the game-over sequence is done; a
        // round's own message may outlast its round (a resumed round whose time was
        // up), and its end is not the game's.
        if (_round_running)
            OggPlayer::Instance()->play();
        else if (!ended_by_check && game_over_shown)
            game_over_done = true;
        Messanger::instance()->clear();
        break;
    default:
        break;
    }
    _end_check();
}

// Marks the round as over but leaves end_round to the idle event. The order of the tests matters:
// is_round_over can close the run and set the reason, so it is asked only while a round is
// running.
void Vantas::_end_check() {
    if (_keeping_round || _round_over || !_round_running || !is_round_over())
        return;
    _round_running = false;
    // Keeps the message's finish event from treating this end as the end of the game.
    ended_by_check = true;
    _round_over = true;
    _clear_vanta_numbers();
    clear_ordens();
    _emit(RulesEvent::RoundOver, game_over_reason, RulesEvent::CauseCheck);
}

void Vantas::_time_out() {
    if (!_round_over && _round_running)
        return;
    const bool ends_round = _round_running;
    close_run(CloseRunMs);
    _round_over = true;
    _round_running = false;
    clear_ordens();
    if (ends_round) {
        game_over_reason = ReasonTimeOut;
        _emit(RulesEvent::RoundOver, game_over_reason, RulesEvent::CauseTimeOut);
    }
}

// More than a query: unless it returns early, it closes the run and sets game_over_reason. A round
// with a fitting card and time left goes on, and so does one without a fitting card while the
// stock can still be drawn from. An empty layout ends it.
bool Vantas::is_round_over() {
    if (_round_over)
        return true;
    const bool move = has_move();
    if (move && !_timer.is_finished())
        return false;
    const bool layout_cards = _layout && !_layout->is_empty();
    const bool stock_cards = _lists.count() > Stock && _lists[Stock]->count() > 0;
    if (layout_cards && stock_cards) {
        if (!_timer.is_finished())
            return false; // the player must draw
        // The time-out event ends the round.
        close_run(CloseRunMs);
        game_over_reason = ReasonTimeOut;
        return false;
    }
    close_run(CloseRunMs);
    // A card that still fits when the time is over: it was the time, not a lack of
    // combinations, that ended the round.
    game_over_reason = move && layout_cards ? ReasonTimeOut : ReasonNoCombinations;
    return true;
}

// Closes any open run first. The score compared is the displayed one, so only points that have
// landed count towards the next level. A cleared layout or a skipped round wins whatever the
// score, as does having no layout at all.
bool Vantas::is_round_won() {
    close_run(WonCloseRunMs);
    return !_layout || _layout->is_empty() || _score_visual->get_value() >= next_level_visual->get_value() ||
           round_skipped;
}

// Only flags the round; the idle event later calls end_round, where round_skipped makes it a win.
void Vantas::skip_round() {
    const bool ends_round = _round_running && !_round_over;
    round_skipped = true;
    _round_over = true;
    clear_ordens();
    _emit(RulesEvent::Skip, 0);
    // Sent only if the round was still going, so one that had already been reported over is not
    // reported again.
    if (ends_round)
        _emit(RulesEvent::RoundOver, game_over_reason, RulesEvent::CauseSkip);
}

// --- The round's end ---

void Vantas::end_round() {
    CardManager::end_round();
    next_level = next_level_visual->get_value();
    clear_ordens();
    OggPlayer::Instance()->stop();
    const bool won = is_round_won();
    _emit(RulesEvent::RoundEnd, 0, won ? 1 : 0);
    // Must come before the piles are emptied below, because show_bonuses counts the cards left in
    // the stock.
    if (won)
        show_bonuses();
    else
        game_over();
    // Every card goes back to _cards for the next deal. After game_over the layout is already
    // empty, since that method moves its cards there itself.
    if (_layout)
        for (CardVisual *card : _layout->take_all())
            _cards.append(card);
    _clear_vanta_numbers();
    for (CardList *pile : _lists)
        while (CardVisual *card = pile->pop())
            _cards.append(card);
}

// First link of the bonus chain: fills in the three counts and flies them to their places on the
// panel. At 600 ms each, the rows take 1800 ms before BonusRowsEventId follows.
void Vantas::show_bonuses() {
    show_bonus_panel();
    TimedGroup *flights = new TimedGroup(true);
    // Each row's number flies in from the display it counts, one after another.
    struct Row {
        BonusPart part;
        i32 value;
        f32 from_x, from_y;
    };
    i32 stock_x = 0, stock_y = 0;
    if (_lists.count() > Stock)
        _lists[Stock]->next_slot(&stock_x, &stock_y);
    // The row order must match _bonus_home, which _create_bonuses fills as timer, deck, longest
    // run.
    const Row rows[] = {
        {BonusTimeValue, _timer_number->get_value(), _timer_number->get_x(), _timer_number->get_y()},
        {BonusDeckValue, _lists.count() > Stock ? i32(_lists[Stock]->count()) : 0, f32(stock_x), f32(stock_y)},
        {BonusLongValue, long_run, long_run_visual->get_x(), long_run_visual->get_y()},
    };
    for (u32 i = 0; i < 3; ++i) {
        NumberVisual *number = bonus_number(rows[i].part);
        if (!number)
            continue;
        number->set_value(rows[i].value);
        number->set_position(rows[i].from_x, rows[i].from_y);
        Fly *fly = new Fly(rows[i].from_x, rows[i].from_y, _bonus_home[i][0], _bonus_home[i][1], RowFlightMs);
        fly->set_target(number);
        flights->add(fly);
    }
    // show_bonus_panel has just added these as well; they are taken out until _show_bonus_rows has
    // computed them, so no old results are seen.
    const BonusPart counted[] = {BonusTimeEqual, BonusDeckEqual, BonusLongEqual, BonusTotalEqual};
    for (BonusPart part : counted)
        if (NumberVisual *number = bonus_number(part))
            remove_from_scene(number);
    add_effect(flights, BonusRowsEventId);
    flights->start();
    pause();
    // Started after pause(), which also pauses the player's sounds.
    play(SoundBonus);
}

// Multiplies each count by its factor: 30 left on the timer with a time_points of 10 would give
// 300. The results fade in together, and the end of the longest fade, 2000 ms, brings
// BonusTotalEventId.
void Vantas::_show_bonus_rows() {
    TimedGroup *fades = new TimedGroup(false);
    struct Row {
        BonusPart value, equal;
        i32 factor;
    };
    const Row rows[] = {{BonusTimeValue, BonusTimeEqual, time_points},
                        {BonusDeckValue, BonusDeckEqual, deck_points},
                        {BonusLongValue, BonusLongEqual, long_run_bonus_points}};
    i64 total = 0;
    for (const Row &row : rows) {
        NumberVisual *value = bonus_number(row.value), *equal = bonus_number(row.equal);
        if (!equal)
            continue;
        add_to_scene(equal);
        equal->set_value(saturate_i32(i64(value ? value->get_value() : 0) * row.factor));
        // Adds the saturated value, so the total matches the rows as shown; the 64-bit sum is
        // saturated again before display.
        total += equal->get_value();
        TransparencyEffect *fade = new TransparencyEffect(FadeIn, 2, RowFadeMs);
        fade->set_target(equal);
        fades->add(fade);
    }
    if (NumberVisual *sum = bonus_number(BonusTotalEqual)) {
        add_to_scene(sum);
        sum->set_value(saturate_i32(total));
        TransparencyEffect *fade = new TransparencyEffect(FadeIn, 2, TotalFadeInMs);
        fade->set_target(sum);
        fades->add(fade);
    }
    add_effect(fades, BonusTotalEventId);
    fades->start();
    if (!_finished)
        play(SoundCalcBonus);
}

// A copy of the total flies to the score while the panel's own number stays in place. The copy
// carries ScoreFlightEventId, so it is added by _land_on_score like any other points.
void Vantas::_fly_bonus_total() {
    NumberVisual *sum = bonus_number(BonusTotalEqual);
    if (!sum)
        return;
    const i32 total = sum->get_value();
    // The total keeps the panel's look for its flight (the file is read again: the
    // panel may have been built from another theme's images).
    NumberVisual *number = new NumberVisual;
    DataTree tree;
    DataNode *desc = nullptr;
    if (LoadConfig(BonusFile, &tree) && tree.root())
        if (DataNode *bonuses = tree.root()->find_child("bonuses"))
            desc = bonuses->find_child(BonusNodes[BonusTotalEqual]);
    // Without a description the number lacks the panel's look, but its points still count.
    if (desc)
        number->process_desc(desc);
    number->set_value(total);
    add_to_scene(number);
    // It flies and fades at once: it is freed once both have ended.
    _flights.append(Flight{number, 2});
    Fly *fly = new Fly(sum->get_x(), sum->get_y(), _score_visual->get_x() + TotalLandingDx,
                       _score_visual->get_y() + TotalLandingDy, TotalFlightMs);
    fly->set_target(number);
    fly->start();
    add_effect(fly, ScoreFlightEventId);
    TransparencyEffect *fade = new TransparencyEffect(FadeOut, 2, TotalFlightMs);
    fade->set_target(number);
    fade->start();
    add_effect(fade, TotalFadeEventId);
    // A bare delay with no target; its only purpose is the event that starts the next round.
    VOEffect *delay = new VOEffect(NextRoundDelayMs);
    delay->start();
    add_effect(delay, NextRoundEventId);
    if (!_finished)
        play(SoundFlyToScore);
    _emit(RulesEvent::Bonus, total);
}

// Copies the displayed values into the game's state, which is correct only once all flights have
// landed; NextRoundDelayMs allows for that.
void Vantas::_next_round_after_bonuses() {
    hide_bonus_panel();
    // The shortened round time carries over to the next round.
    _round_time = _timer.duration();
    _score = u32(_score_visual->get_value());
    next_level = next_level_visual->get_value();
    _hi_score = u32(_hi_score_visual->get_value());
    next_round();
}

const char *Vantas::reason_text(i32 reason) {
    return reason == ReasonTimeOut ? "Timer is finished!" : reason == ReasonNoCombinations ? "No combinations!" : "";
}

// Breaks up the cards left in the layout and shows the message at the same time. The game counts
// as done when the pieces have finished, or earlier when the message goes, if the end check did
// not end this round.
void Vantas::game_over() {
    game_over_shown = true;
    TimedGroup *shatter = new TimedGroup(false);
    if (_layout) {
        for (CardVisual *card : _layout->take_all()) {
            PathEffect *pieces = new PathEffect(ShatterColumns, ShatterRows, ShatterRadius, ShatterMs);
            pieces->set_target(card);
            remove_from_scene(card);
            shatter->add(pieces);
            // The cards are kept, not deleted, as the running effects still point to them.
            _cards.append(card);
        }
    }
    shatter->start();
    add_effect(shatter, GameOverEventId);
    Messanger *panel = Messanger::instance();
    panel->set_message("Game Over");
    panel->set_reason(reason_text(game_over_reason));
    panel->set_display_time(GameOverMessageMs);
    panel->show();
    play(SoundGameOver);
    _emit(RulesEvent::GameOver, 0, game_over_reason);
}

// --- Pausing ---

void Vantas::pause() {
    CardManager::pause();
    for (NumberVisual *number : vanta_numbers)
        remove_from_scene(number);
    hide_ordens();
    if (_player)
        _player->pause_all();
}

void Vantas::resume() {
    CardManager::resume();
    for (NumberVisual *number : vanta_numbers)
        add_to_scene(number);
    show_ordens();
    if (_player)
        _player->resume_all();
}

// --- The bonus panel ---

void Vantas::_create_bonuses() {
    delete_bonus_panel();
    DataTree tree;
    const DataNode *bonuses = nullptr;
    if (!LoadConfig(BonusFile, &tree))
        Log::error(Category, "cannot read \"%s\": the round-end bonuses are counted without their panel\n", BonusFile);
    else if (!(bonuses = tree.root() ? tree.root()->find_child("bonuses") : nullptr))
        Log::error(Category, "\"%s\" has no \"bonuses\": the round-end bonuses are counted without their panel\n",
                   BonusFile);
    // Every part is made, described or not, so that the bonuses are counted the
    // same with any panel.
    for (u32 part = 0; part < BonusPartCount; ++part) {
        VisualObject *visual = nullptr;
        if (is_number_part(part))
            visual = new NumberVisual;
        else if (is_text_part(part))
            visual = new StringVisual;
        else
            visual = new VisualObject(true);
        DataNode *desc = bonuses ? bonuses->find_child(BonusNodes[part]) : nullptr;
        if (desc)
            visual->process_desc(desc);
        else if (bonuses)
            Log::warning(Category, "\"%s\" has no \"%s\": that part of the panel is not shown\n", BonusFile,
                         BonusNodes[part]);
        bonus_sprites.append(visual);
    }
    // Where the rows' numbers stand: their flights end there.
    const BonusPart homes[3] = {BonusTimeValue, BonusDeckValue, BonusLongValue};
    // Must be read now, because show_bonuses moves these numbers to the start of their flights.
    for (u32 i = 0; i < 3; ++i) {
        _bonus_home[i][0] = bonus_sprites[homes[i]]->get_x();
        _bonus_home[i][1] = bonus_sprites[homes[i]]->get_y();
    }
}

// Returns null for a part that is not a number and for a panel that has not been built, so callers
// test the result.
NumberVisual *Vantas::bonus_number(BonusPart part) const {
    if (u32(part) >= bonus_sprites.count() || !is_number_part(part))
        return nullptr;
    return bonus_sprites[part]->as_number_visual();
}

void Vantas::show_bonus_panel() {
    for (VisualObject *visual : bonus_sprites)
        add_to_scene(visual);
}

// The visuals stay in bonus_sprites for the next round's bonuses; only delete_bonus_panel frees
// them.
void Vantas::hide_bonus_panel() {
    for (VisualObject *visual : bonus_sprites)
        remove_from_scene(visual);
}

void Vantas::delete_bonus_panel() {
    for (VisualObject *visual : bonus_sprites) {
        remove_from_scene(visual);
        delete visual;
    }
    // Clearing drops the freed pointers, so bonus_number returns null until a new panel is built.
    bonus_sprites.clear();
}
