// The base of the card game: the 52 cards, the layout of places and the piles, the
// round timer with its number and clock, the score displays and the background, all
// drawn through one scene of its own. It reads "./GUI/game.lcfg", deals, runs the
// round timer and hands timed effects to the effect manager; the game class adds
// the rules through the virtual operations.
#pragma once

#include "App/Game/DealRandom.h"
#include "Core/Base/Types.h"
#include "Core/Config/DataTree.h"
#include "Core/Containers/Array.h"
#include "Core/Runtime/Updatable.h"
#include "Driver/Video/Render.h"
#include "Engine/Scene/AnimatedTimer.h"
#include "Engine/Scene/Timed.h"

class CardLayout;
class CardList;
class CardVisual;
class Node2D;
class NumberVisual;
class Scene2D;
class Sprite2D;
class TimerVisual;

class CardManager : public Updatable, public TimedEventHandler, public VideoRenderEventHandler {
public:
    // Where a click comes from: the layout, or the pile of that id.
    enum : u32 { LayoutId = 1, StockId = 2, OpenPileId = 3 };
    enum : u32 { Stock = 0, OpenPile = 1 };
    enum : u32 { DefaultRoundTime = 195000, RoundTimeStep = 15000, MinRoundTime = 20000, MaxTickMs = 200 };
    enum : i32 { BackgroundDepth = 999 };

    static const char *const ConfigFile; // "./GUI/game.lcfg"
    static const char *const CardFile;   // "./GUI/cards.lcfg"

    // Reads the configuration; nothing is drawn yet. Pausable, inactive until its
    // owner starts play.
    CardManager();
    // Finishes every running effect, then deletes the visuals, the scene and
    // whatever close_game left.
    ~CardManager() override;

    // Steps the round timer; a tick longer than MaxTickMs is ignored.
    void update(int ms) override;
    // Loads the resource package (a name or a path) and configures the background,
    // the round timer and the score displays.
    virtual void load(const char *package);
    virtual void unload(const char *package);
    // Counters to 0, the visuals into the scene, the layout, the 52 cards and the piles.
    virtual void new_game();
    // Deletes the layout, the piles and the loose cards; the game is finished.
    virtual void close_game();
    // Deals and starts the round timer.
    virtual void next_round();
    virtual void end_round();
    // A press on a free layout card (card, LayoutId) or on a pile (null, its id).
    virtual void on_card_clicked(CardVisual *card, u32 source) = 0;
    // The cards of the layout and of the first two piles leave the scene / come back.
    virtual void pause();
    virtual void resume();
    virtual bool is_round_won();
    virtual bool is_round_over();
    // A free layout card fits the open pile (the stock is not considered).
    virtual bool has_move();
    virtual void game_over() {}
    virtual void show_bonuses() { pause(); }

    // The score values are kept across a device reset.
    void before_reset() override;
    void after_reset() override;

    void add_to_scene(Node2D *node);
    void remove_from_scene(Node2D *node);
    // Hands the effect to the effect manager under the id; a non-zero id reports its
    // end to this manager.
    void add_effect(Timed *effect, u32 event_id);
    void remove_effect(Timed *effect);
    // The card's rank differs from the open pile's top card's by one (King and Ace
    // are neighbours).
    bool fits(const CardVisual *card) const;
    // The top card of pile `from` onto pile `to`; false when `from` is empty.
    bool move_top_card(u32 from, u32 to);

    // Why the game cannot be played with what was found (a text for the player), or
    // null when it can.
    const char *setup_error() const { return _setup_error; }
    // The next deal shuffles with this seed instead of the clock's (once).
    void set_deal_seed(u32 seed);
    u32 last_deal_seed() const { return _last_seed; }

    // State the game class and the play stage read and change.
    u32 _score;
    u32 _hi_score;
    u32 _round_time;
    u32 _round;
    DataTree _config;
    DataNode *_desc; // game/card_manager of _config; null when the file was unreadable
    AnimatedTimer _timer;
    NumberVisual *_timer_number;
    TimerVisual *_clock;
    bool _finished;
    bool _round_over;
    bool _round_running;
    Scene2D *_scene;
    Sprite2D *_background;
    NumberVisual *_score_visual;
    NumberVisual *_hi_score_visual;
    Array<CardList *> _lists;
    CardLayout *_layout;
    Array<CardVisual *> _cards;

protected:
    // Refuses the game: new_game and the deal do nothing from then on.
    void _refuse(const char *why);

private:
    bool _check_table();
    void _deal();

    const char *_setup_error;
    DealRandom _random;
    bool _seed_fixed;
    u32 _next_seed;
    u32 _last_seed;
};
