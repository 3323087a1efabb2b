// The card manager: configuration, the table, the deal, the round timer, the end
// tests the rules build on, pausing and the effects it hands out.
#include "App/Game/CardManager.h"

#include "App/Game/CardLayout.h"
#include "App/Game/CardVisual.h"
#include "App/GameEngine/qa_Messanger.h"
#include "Core/Config/DataParser.h"
#include "Core/Debug/Log.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Runtime/Clock.h"
#include "Engine/Scene/Description.h"
#include "Engine/Scene/NumberVisual.h"
#include "Engine/Scene/Scene2D.h"
#include "Engine/Scene/Sprite2D.h"
#include "Engine/Scene/TimerVisual.h"
#include "Engine/Scene/VOEffectManager.h"
#include "Engine/Scene/World2D.h"

namespace {

// Runs one table of the card game from its configuration to the end of a round. The constructor
// reads and checks the table, load configures the visuals and the timer, new_game builds the
// layout, the deck and the piles, and next_round deals and starts the clock. Cards pass from
// _cards, which holds the loose ones, to the layout or a pile, and whichever holds a card deletes
// it. During a round the score lives in the number visuals; _score and _hi_score are copies taken
// at its end or before a device reset.
const char *const Category = "CardManager";

// A null node gives null, so lookups can be chained and only the final result needs a test.
DataNode *child_of(const DataNode *node, const char *name) { return node ? node->find_child(name) : nullptr; }

} // namespace

const char *const CardManager::ConfigFile = "./GUI/game.lcfg";
const char *const CardManager::CardFile = "./GUI/cards.lcfg";

CardManager::CardManager()
    : _score(0), _hi_score(0), _round_time(0), _round(0), _desc(nullptr), _timer_number(nullptr), _clock(nullptr),
      _finished(false), _round_over(false), _round_running(false), _scene(nullptr), _background(nullptr),
      _score_visual(nullptr), _hi_score_visual(nullptr), _lists(mem_tmp()), _layout(nullptr), _cards(mem_tmp()),
      _setup_error(nullptr), _seed_fixed(false), _next_seed(0), _last_seed(0) {
    _background = new Sprite2D;
    _score_visual = new NumberVisual;
    _hi_score_visual = new NumberVisual;
    _timer_number = new NumberVisual;
    _clock = new TimerVisual;
    _scene = World2D::Instance()->create_scene();
    // When the file or either node is absent, _desc stays null and _check_table turns that into
    // the setup error.
    if (LoadConfig(ConfigFile, &_config))
        _desc = child_of(child_of(_config.root(), "game"), "card_manager");
    _check_table();
    pausable = 1;
}

CardManager::~CardManager() {
    // Effects go first, while this manager, which add_effect may have made their handler, is still
    // whole.
    VOEffectManager::Instance()->clear();
    _config.clear();
    // It pointed into the tree just cleared.
    _desc = nullptr;
    if (_scene)
        _scene->clear();
    // The owner closes the game first; whatever it left still goes.
    close_game();
    delete _timer_number;
    delete _clock;
    delete _background;
    delete _score_visual;
    delete _hi_score_visual;
    // The scene goes last because close_game still removes loose cards from it.
    World2D::Instance()->destroy_scene(_scene);
    _scene = nullptr;
}

bool CardManager::_check_table() {
    if (!_desc) {
        _refuse("The game's table (GUI/game.lcfg) is missing.");
        return false;
    }
    Array<DataNode *> found(mem_tmp());
    const DataNode *layout = _desc->find_child("card_layout");
    if (!layout || layout->find_children("node", found) == 0) {
        _refuse("The game's table (GUI/game.lcfg) has no card places.");
        return false;
    }
    // The deal and the end tests index _lists by Stock (0) and OpenPile (1), hence the minimum of
    // two.
    if (_desc->find_children("card_list", found) < 2) {
        _refuse("The game's table (GUI/game.lcfg) needs a stock and an open pile.");
        return false;
    }
    return true;
}

void CardManager::_refuse(const char *why) {
    // The first reason is kept; later ones are neither stored nor logged.
    if (!_setup_error) {
        _setup_error = why;
        Log::error(Category, "%s\n", why);
    }
}

void CardManager::update(int ms) {
    // A tick of exactly 200 ms still counts; one of 250 ms, say after a stall, takes nothing off
    // the round.
    if (ms < 0 || ms > i32(MaxTickMs))
        return;
    // Tested before the timer is stepped, so the end is reported on the tick after the one that
    // used up the time, and again on later ticks while the timer stays finished. _round_over is
    // set first so that the handler already sees it.
    if (_timer.is_finished()) {
        _round_over = true;
        on_timed_finish(_timer.get_event_id(), nullptr);
        return;
    }
    _timer.update(u32(ms));
}

void CardManager::load(const char *package) {
    ResourceCache::Instance()->load_package(package);
    if (!_desc)
        return;
    if (description::has_text(_desc, "background", Category)) {
        _background->set_image(description::read_text(_desc, "background", "", Category));
        _background->z = f32(BackgroundDepth);
    }
    DataNode *timer = _desc->find_child("timer");
    if (DataNode *number = child_of(timer, "number_visual"))
        _timer_number->process_desc(number);
    if (DataNode *animation = child_of(timer, "animation"))
        _clock->process_desc(animation);
    if (timer)
        _timer.process_desc(timer);
    _timer.set_number_visual(_timer_number);
    _timer.set_clock_visual(_clock);
    _timer.restart();
    if (DataNode *score = _desc->find_child("score"))
        _score_visual->process_desc(score);
    if (DataNode *hi_score = _desc->find_child("hi_score"))
        _hi_score_visual->process_desc(hi_score);
}

void CardManager::unload(const char *package) { ResourceCache::Instance()->unload_package(package); }

void CardManager::new_game() {
    _round = 0;
    _score = 0;
    _hi_score = 0;
    add_to_scene(_score_visual);
    add_to_scene(_hi_score_visual);
    add_to_scene(_timer_number);
    add_to_scene(_clock);
    add_to_scene(_background);
    _round_time = DefaultRoundTime;
    // The displays are in the scene even for a refused game. Past this test _desc is not null,
    // since _check_table refuses a missing one.
    if (_setup_error)
        return;
    // A game started again builds a fresh table.
    close_game();
    // Must follow close_game, which sets the flag to true.
    _finished = false;
    _layout = new CardLayout(this);
    _layout->load(_desc->find_child("card_layout"));
    for (u32 i = 0; i < CardVisual::CardCount; ++i)
        _cards.append(new CardVisual);
    Array<DataNode *> piles(mem_tmp());
    _desc->find_children("card_list", piles);
    for (const DataNode *node : piles) {
        CardList *pile = new CardList(this);
        // The count is read before the append, so the pile at index 0 gets id 2 and the one at
        // index 1 gets id 3, matching StockId and OpenPileId.
        pile->id = StockId + _lists.count();
        pile->load(node);
        _lists.append(pile);
    }
}

void CardManager::close_game() {
    _round = 0;
    // The layout and the piles delete the cards they hold. A dealt card has already left _cards,
    // so the loop below does not delete it a second time.
    delete _layout;
    _layout = nullptr;
    for (CardList *pile : _lists)
        delete pile;
    _lists.clear();
    for (CardVisual *card : _cards) {
        remove_from_scene(card);
        delete card;
    }
    _cards.clear();
    _finished = true;
}

void CardManager::next_round() {
    // Has to precede the deal, whose piles take their card depths from here.
    CardList::pile_depth = f32(CardList::BaseDepth);
    _round_running = true;
    _round_over = false;
    _deal();
    _score_visual->set_value(i32(_score));
    _hi_score_visual->set_value(i32(_hi_score));
    if (i32(_round) >= 2 && i32(_round) <= 5) {
        // 195000 gives 180000, while 35000 or less gives 20000. Comparing against the sum keeps
        // the unsigned subtraction from wrapping. _round_time itself is not changed here.
        const u32 shortened = _round_time > MinRoundTime + RoundTimeStep ? _round_time - RoundTimeStep : MinRoundTime;
        _timer.set_duration(shortened);
    }
    // end_round leaves the timer paused, so restarting goes together with resuming.
    _timer.resume();
    _timer.restart();
}

void CardManager::set_deal_seed(u32 seed) {
    _seed_fixed = true;
    _next_seed = seed;
}

void CardManager::_deal() {
    if (_setup_error || !_layout || _lists.count() < 2)
        return;
    // The whole deck must be loose again before a deal; cards still on the layout or a pile from
    // the round before make it stop here.
    if (_cards.count() != CardVisual::CardCount) {
        Log::error(Category, "%u cards to deal instead of %u, no deal\n", _cards.count(), u32(CardVisual::CardCount));
        return;
    }
    const u32 n = _cards.count();
    // One reading of the description serves the whole deck.
    DataTree description;
    const bool read = LoadConfig(CardFile, &description);
    for (u32 i = 0; i < n; ++i) {
        _cards[i]->describe(read ? &description : nullptr, CardFile);
        // Back to sorted order, so the result depends on the seed alone and not on how the
        // previous round left the cards.
        _cards[i]->set_value(i);
    }
    _last_seed = _seed_fixed ? _next_seed : get_time_seconds();
    // A fixed seed serves one deal; the next falls back to the clock unless set_deal_seed is
    // called again.
    _seed_fixed = false;
    Log::info(Category, "round %u dealt with seed %u\n", _round, _last_seed);
    _random.seed(_last_seed);
    // Swaps values, not pointers, with a partner drawn from the whole deck at each step. Changing
    // the range or the number of draws would change the deal that a given seed produces.
    for (u32 i = 0; i < n; ++i) {
        const u32 r = _random.next() % n;
        const u32 value = _cards[i]->get_value();
        _cards[i]->set_value(_cards[r]->get_value());
        _cards[r]->set_value(value);
    }
    // Cards are taken from the end of the deck: the first opens the open pile, the next fill the
    // layout's places from 1 on, and the rest go to the stock. With 30 places to fill that makes
    // 1, 30 and 21. Each card is erased from _cards before it is handed over, so it has one owner
    // at a time.
    CardVisual *open = _cards.last();
    _cards.erase(_cards.count() - 1);
    _lists[OpenPile]->add(open);
    while (_cards.count()) {
        CardVisual *card = _cards.last();
        _cards.erase(_cards.count() - 1);
        if (!_layout->place(card))
            _lists[Stock]->add(card);
    }
}

void CardManager::end_round() {
    _round_over = true;
    _round_running = false;
    _score = u32(_score_visual->get_value());
    _hi_score = u32(_hi_score_visual->get_value());
    _timer.pause();
}

// Without a layout, as after close_game, the round counts as won.
bool CardManager::is_round_won() { return !_layout || _layout->is_empty(); }

// A fitting card with time left keeps the round going. Without one, it is over when the layout or
// the stock is empty or the time is up; with stock left and time running the player can still
// draw.
bool CardManager::is_round_over() {
    if (has_move() && !_timer.is_finished())
        return false;
    if (!_layout || _layout->is_empty())
        return true;
    if (_lists.count() <= Stock || _lists[Stock]->count() == 0)
        return true;
    return _timer.is_finished();
}

bool CardManager::has_move() {
    if (!_layout)
        return false;
    for (CardVisual *card : _layout->free_cards())
        if (fits(card))
            return true;
    return false;
}

bool CardManager::fits(const CardVisual *card) const {
    if (!card || _lists.count() <= OpenPile)
        return false;
    const CardVisual *top = _lists[OpenPile]->top();
    if (!top)
        return false;
    // Signed, so that the differences can go below zero. Suits play no part: values 12 and 13 are
    // a King and an Ace (ranks 12 and 0) and fit, while equal ranks do not.
    const i32 a = i32(card->rank()), b = i32(top->rank());
    const i32 last = CardVisual::RankCount - 1;
    return a - b == 1 || b - a == 1 || (a == last && b == 0) || (a == 0 && b == last);
}

bool CardManager::move_top_card(u32 from, u32 to) {
    if (from >= _lists.count() || to >= _lists.count())
        return false;
    // Tested before popping, because pop gives null for an empty pile and add must not receive
    // that.
    if (!_lists[from]->top())
        return false;
    _lists[to]->add(_lists[from]->pop());
    return true;
}

void CardManager::pause() {
    if (_layout)
        _layout->hide();
    // Piles beyond the open pile stay visible, and the round timer is not touched here; resume
    // mirrors both.
    for (u32 i = 0; i < _lists.count() && i <= OpenPile; ++i)
        _lists[i]->hide();
    Messanger::instance()->pause();
}

void CardManager::resume() {
    if (_layout)
        _layout->show();
    for (u32 i = 0; i < _lists.count() && i <= OpenPile; ++i)
        _lists[i]->show();
    Messanger::instance()->resume();
}

void CardManager::before_reset() {
    // Taken from the displays, which may have moved on since _score was last written; after_reset
    // puts the values back.
    _score = u32(_score_visual->get_value());
    _hi_score = u32(_hi_score_visual->get_value());
}

void CardManager::after_reset() {
    _score_visual->set_value(i32(_score));
    _hi_score_visual->set_value(i32(_hi_score));
}

void CardManager::add_to_scene(Node2D *node) {
    if (_scene)
        _scene->add(node);
}

void CardManager::remove_from_scene(Node2D *node) {
    if (_scene)
        _scene->remove(node);
}

void CardManager::add_effect(Timed *effect, u32 event_id) {
    if (!effect)
        return;
    VOEffectManager::Instance()->add(effect, event_id);
    // An effect with id 0 runs without telling this manager when it ends.
    if (event_id != 0)
        effect->add_handler(this);
}

void CardManager::remove_effect(Timed *effect) { VOEffectManager::Instance()->remove(effect); }
