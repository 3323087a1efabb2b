// The game's moves and points: clicks on the layout and the stock, runs and the
// quick bonus, vantas, ordens, and the numbers that carry every point to the score.
#include "App/Game/Vantas.h"

#include "App/Game/CardLayout.h"
#include "App/Game/CardVisual.h"
#include "Core/Base/Convert.h"
#include "Engine/Scene/Fly.h"
#include "Engine/Scene/FrameEffect.h"
#include "Engine/Scene/NumberVisual.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/PCMSound.h"

// Clicks become card moves, and moves become points that change the score only when a flying
// number lands on it. A fitting layout card extends the run, may pay for a vanta or an orden, and
// may free nodes where new ordens appear; a draw from the stock closes the run. Payments here go
// through _fly_number, which records the number in _flights. The finish event of its effect then
// calls _land_on_score, which sends a second number on to _land_on_hi_score when the best score is
// beaten. Ordens are kept in an array indexed by layout node.
const char *const Vantas::FlyToScoreFile = "./GUI/fly_number_to_score.lcfg";
const char *const Vantas::FlyToHiScoreFile = "./GUI/fly_number_to_hi_score.lcfg";
const char *const Vantas::VantaFile = "GUI/vantas.lcfg";
const char *const Vantas::OrdenFile = "GUI/orden.lcfg";

namespace {

enum : u32 { FlightMs = 500, HiScoreFlightMs = 500, CardFlightMs = 500, OrdenWorth = 1000 };
// OrdenRanks is the lowest rank that brings an orden, not a count: place_ordens accepts ranks 9 to
// 11.
enum : i32 { VantaShown = 10000, QuickBonusRun = 4, WowRun = 5, OrdenRanks = 9, LastOrdenRank = 11 };
enum : u32 { OrdenRows = 4, OrdenFirstFrame = 3, OrdenMs = 8000, OrdenRowStepMs = 2000 };

const f32 ScoreColour[4] = {1.0f, 0.7f, 0.7f, 0.7f};
const f32 HiScoreColour[4] = {1.0f, 0.5f, 0.5f, 0.5f};
const f32 FlightDepth = 800.0f;
const f32 OrdenTakenOffset = 20.0f;

} // namespace

void Vantas::_emit(RulesEvent::Kind kind, i32 points, i32 detail) {
    if (_rules_listener)
        _rules_listener->on_rules_event(RulesEvent{kind, points, detail});
}

// The number belongs to _flights from here on, and effects says how many finish events must arrive
// before _flight_done deletes it. One file configures both the number and its flight; only the
// start point and the duration are set in code.
NumberVisual *Vantas::_fly_number(const char *file, f32 x, f32 y, i32 value, const f32 rgba[4], u32 duration_ms,
                                  u32 event_id, u32 effects) {
    NumberVisual *number = new NumberVisual;
    number->construct(file);
    number->set_value(value);
    number->set_color(rgba);
    number->z = FlightDepth;
    number->set_align(VisualObject::AlignFar, VisualObject::AlignNear);
    Fly *fly = new Fly;
    fly->construct(file);
    fly->set_from(x, y);
    fly->set_duration(duration_ms);
    fly->set_target(number);
    fly->start();
    add_to_scene(number);
    add_effect(fly, event_id);
    _flights.append(Flight{number, effects});
    return number;
}

void Vantas::fly_to_score(f32 x, f32 y, i32 value, u32 duration_ms) {
    _fly_number(FlyToScoreFile, x, y, value, ScoreColour, duration_ms, ScoreFlightEventId, 1);
}

// Counts down the effects still using the number and deletes it at zero, so a number that flies
// and fades survives whichever effect ends first. An object that is not in _flights is ignored.
void Vantas::_flight_done(VisualObject *object) {
    for (u32 i = 0; i < _flights.count(); ++i) {
        if (_flights[i].number != object)
            continue;
        if (--_flights[i].effects > 0)
            return;
        NumberVisual *number = _flights[i].number;
        _flights.erase(i);
        remove_from_scene(number);
        delete number;
        return;
    }
}

// The sum is made in 64 bits and saturated, so a huge score stays at the i32 limit instead of
// wrapping.
void Vantas::_land_on_score(VisualObject *object) {
    NumberVisual *number = object ? object->as_number_visual() : nullptr;
    if (!number)
        return;
    remove_from_scene(number);
    const i32 points = number->get_value();
    const i32 score = saturate_i32(i64(_score_visual->get_value()) + points);
    _score_visual->set_value(score);
    _emit(RulesEvent::Land, points);
    if (_hi_score_visual->get_value() < score)
        _fly_number(FlyToHiScoreFile, _score_visual->get_x(), _score_visual->get_y(), score, HiScoreColour,
                    HiScoreFlightMs, HiScoreFlightEventId, 1);
    // This comes last because it may delete the number, whose value was read above.
    _flight_done(number);
}

// The number carries the whole new score rather than a difference, so it replaces the shown value.
void Vantas::_land_on_hi_score(VisualObject *object) {
    NumberVisual *number = object ? object->as_number_visual() : nullptr;
    if (!number)
        return;
    remove_from_scene(number);
    _hi_score_visual->set_value(number->get_value());
    _emit(RulesEvent::HiScore, number->get_value());
    _flight_done(number);
}

// Must run before the card is added to the pile: the target is the slot that is next while the
// card is not yet there.
void Vantas::fly_card_to_pile(CardVisual *card) {
    if (!card || _lists.count() <= OpenPile)
        return;
    i32 x = 0, y = 0;
    _lists[OpenPile]->next_slot(&x, &y);
    Fly *fly = new Fly(card->get_x(), card->get_y(), f32(x), f32(y), CardFlightMs);
    fly->set_target(card);
    fly->start();
    add_effect(fly, CardFlightEventId);
}

// Pays only when the run beats the longest one so far: after a longest run of 4, a run of 6 pays 6
// * long_run_points, and another run of 6 pays nothing. Since curr_run drops to zero, the
// end-of-round code can call this repeatedly without paying twice.
void Vantas::close_run(u32 flight_ms) {
    if (curr_run > long_run) {
        long_run = curr_run;
        long_run_visual->set_value(long_run);
        const i32 points = long_run * long_run_points;
        fly_to_score(long_run_visual->get_left(), long_run_visual->get_top(), points, flight_ms);
        _emit(RulesEvent::LongRun, points, long_run);
    }
    curr_run = 0;
    curr_run_visual->set_value(0);
}

void Vantas::on_card_clicked(CardVisual *card, u32 source) {
    if (!_round_running || _round_over)
        return;
    if (source == LayoutId && card)
        _play_card(card);
    else if (source == StockId)
        _draw_from_stock();
    // Runs after misses and empty clicks too, since the time may have run out in the meantime.
    _end_check();
}

void Vantas::_play_card(CardVisual *card) {
    if (!_layout || _lists.count() <= OpenPile)
        return;
    if (!fits(card)) {
        play(SoundNoSteps);
        _emit(RulesEvent::Miss, 0, i32(card->get_value()));
        return;
    }
    // The node is read before the card leaves the layout, because _take_orden needs it afterwards.
    const u32 node = _layout->clicked_node;
    play(SoundCardMove);
    // This test also has to come before remove(), while the card still has its place in the
    // layout.
    if (_layout->node_count() > CardLayout::VantaTop3 && _layout->is_vanta_card(card)) {
        ++vantas;
        NumberVisual *shown = new NumberVisual;
        shown->construct(VantaFile);
        shown->set_position(card->get_x(), card->get_y());
        // The displayed figure and the payment are computed separately: the second vanta shows
        // 20000 but pays 2 * vanta_points.
        shown->set_value(VantaShown * vantas);
        add_to_scene(shown);
        vanta_numbers.append(shown);
        play(SoundVanta);
        const i32 points = vanta_points * vantas;
        fly_to_score(card->get_x(), card->get_y(), points, FlightMs);
        _emit(RulesEvent::Vanta, points, vantas);
    }
    _layout->remove(card);
    fly_card_to_pile(card);
    _lists[OpenPile]->add(card);
    _take_orden(node);
    place_ordens();

    ++curr_run;
    curr_run_visual->set_value(curr_run);
    // From the fifth card on, a run that sets a new record plays the sound; the previous one is
    // stopped first so that they do not overlap.
    if (curr_run >= WowRun && curr_run > long_run) {
        if (wow_sound && AudioPlayer::Instance()->has_sound(wow_sound))
            wow_sound->stop();
        wow_sound = play(SoundWow);
    }
    // Every card pays for the whole run so far: the third pays 3 * run_points, the fourth 4 *
    // run_points plus the quick bonus shown at that moment.
    i64 run_total = i64(curr_run) * run_points;
    if (curr_run >= QuickBonusRun)
        run_total += q_bonus_visual->get_value();
    const i32 points = saturate_i32(run_total);
    fly_to_score(curr_run_visual->get_x(), curr_run_visual->get_y(), points, FlightMs);
    _emit(RulesEvent::Move, points, i32(card->get_value()));
}

void Vantas::_draw_from_stock() {
    if (_lists.count() <= OpenPile)
        return;
    // Whether a fitting card was passed over is decided before anything moves.
    const bool had_move = has_move();
    // The top card is noted before the move, for the event only; if the move fails, the event
    // reports -1.
    CardVisual *drawn = _lists[Stock]->count() ? _lists[Stock]->card(_lists[Stock]->count() - 1) : nullptr;
    if (move_top_card(Stock, OpenPile))
        play(had_move ? SoundLoseStep : SoundCardShift);
    else
        drawn = nullptr;
    _emit(RulesEvent::Draw, 0, drawn ? i32(drawn->get_value()) : -1);
    // The run closes, also when nothing was drawn; a run of four or more starts the
    // quick bonus again.
    const bool quick_run = curr_run >= QuickBonusRun;
    // close_run zeroes curr_run, which is why quick_run is worked out beforehand.
    close_run(FlightMs);
    if (quick_run)
        quick_bonus.start();
}

// Pays by the frame the orden has reached: 4000 on frame 3, 1000 on frame 0. The entry stays
// marked as placed, so this node gets no second orden until clear_ordens resets it.
void Vantas::_take_orden(u32 node) {
    if (node >= ordens.count())
        return;
    OrdenNode &entry = ordens[node];
    if (!entry.placed || entry.taken)
        return;
    FrameEffect *effect = entry.effect;
    // The target is fetched while the effect still exists; both are deleted below.
    VisualObject *orden = effect ? effect->target() : nullptr;
    i32 points = 0;
    if (orden) {
        points = i32(OrdenWorth * (orden->get_frame() + 1));
        fly_to_score(orden->get_x() + OrdenTakenOffset, orden->get_y(), points, FlightMs);
        remove_from_scene(orden);
        delete orden;
    }
    if (effect) {
        remove_effect(effect);
        delete effect;
    }
    entry.effect = nullptr;
    entry.taken = 1;
    play(SoundOrden);
    _emit(RulesEvent::OrdenTaken, points, i32(node));
}

// Expects the layout to have just removed a card, so that newly_freed() lists the nodes this
// uncovered.
void Vantas::place_ordens() {
    if (!_layout)
        return;
    const Array<int> &freed = _layout->newly_freed();
    for (int n : freed) {
        if (n < 0 || u32(n) >= ordens.count())
            continue;
        const CardVisual *card = _layout->card_at(u32(n));
        if (!card)
            continue;
        const i32 rank = i32(card->rank());
        if (rank < OrdenRanks || rank > LastOrdenRank)
            continue;
        const u32 row = CardLayout::node_row(n);
        OrdenNode &entry = ordens[u32(n)];
        // The row limit also protects the unsigned subtractions below, which would wrap for a row
        // above 3.
        if (entry.placed || row >= OrdenRows)
            continue;
        VisualObject *orden = new VisualObject(false);
        orden->construct(OrdenFile);
        orden->set_position(card->get_left() + 1.0f, card->get_y());
        add_to_scene(orden);
        // Worth one thousand per frame left: one frame every 2000 ms down to frame 0.
        FrameEffect *effect = new FrameEffect;
        // Row 0 starts on frame 3 and lasts 8000 ms, worth 4000 at first; row 3 starts on frame 0
        // and lasts 2000 ms, worth 1000.
        effect->start_frame = OrdenFirstFrame - row;
        effect->set_duration(OrdenMs - OrdenRowStepMs * row);
        effect->set_target(orden);
        effect->start();
        add_effect(effect, OrdenEventId);
        entry.placed = 1;
        entry.taken = 0;
        entry.effect = effect;
        _emit(RulesEvent::OrdenPlaced, i32(OrdenWorth * (effect->start_frame + 1)), n);
    }
}

// Frees ordens still on show without paying for them. Unlike taking or expiry, it also resets
// placed, so every node can bring an orden again.
void Vantas::clear_ordens() {
    for (OrdenNode &entry : ordens) {
        if (entry.effect) {
            if (VisualObject *orden = entry.effect->target()) {
                remove_from_scene(orden);
                delete orden;
            }
            remove_effect(entry.effect);
            delete entry.effect;
            entry.effect = nullptr;
        }
        entry.taken = 0;
        entry.placed = 0;
    }
}

// Only the display and the countdown stop; the entries keep their objects, and show_ordens
// continues from the same frame.
void Vantas::hide_ordens() {
    for (OrdenNode &entry : ordens) {
        if (!entry.effect)
            continue;
        if (VisualObject *orden = entry.effect->target())
            remove_from_scene(orden);
        entry.effect->pause();
    }
}

void Vantas::show_ordens() {
    for (OrdenNode &entry : ordens) {
        if (!entry.effect)
            continue;
        if (VisualObject *orden = entry.effect->target())
            add_to_scene(orden);
        entry.effect->resume();
    }
}
