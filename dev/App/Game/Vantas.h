// The game class: the card manager turned into this card game. It finds the theme
// folders, loads a theme per pair of rounds (its package, its playlist) with the
// game's own displays, sound names and message panel, and starts every round; it
// plays the rules: moves, runs and their points, vantas, ordens, the numbers that
// carry points to the score, the end of a round, its bonuses and the end of the game.
#pragma once

#include "App/Game/CardManager.h"
#include "App/GameEngine/qa_Layout.h"
#include "Core/Containers/DynArray.h"
#include "Core/Text/AString.h"
#include "Engine/Scene/CounterEffect.h"

class DataTree;
class FrameEffect;
class Player;
class PCMSound;
class Sprite2D;
class StringVisual;
class VisualObject;

class Vantas : public CardManager {
public:
    // The sound table's keys, in the order the "sounds" node is read.
    enum Sound : u32 {
        SoundCardMove,
        SoundCalcBonus,
        SoundFlyToScore,
        SoundCardShift,
        SoundLoseStep,
        SoundNoSteps,
        SoundVanta,
        SoundWow,
        SoundBonus,
        SoundOrden,
        SoundStart,
        SoundStart2,
        SoundGameOver,
        SoundOnOff,
        SoundButton,
        SoundCount
    };
    static const char *const SoundKeys[SoundCount];

    // Event ids of the effects the game hands out, and of the per-tick notice that
    // no effect runs any more.
    enum : u32 {
        ScoreFlightEventId = 10,
        HiScoreFlightEventId = 11,
        TimerEventId = 12,
        GameOverEventId = 13,
        CardFlightEventId = 14,
        NextRoundEventId = 15,
        IdleEventId = 16,
        TotalFadeEventId = 17,
        BonusRowsEventId = 18,
        BonusTotalEventId = 19,
        OrdenEventId = 21
    };
    // The highest round a kept round may hold: the rounds after it are played as it.
    // A run, or the vantas of a round, never counts more than a deck.
    enum : u32 { HighestRound = 100000, MaxRun = 52 };
    // Why a lost round ends the game.
    enum : i32 { ReasonNone = 0, ReasonTimeOut = 1, ReasonNoCombinations = 2 };
    // The line "Game Over" shows for the reason; empty for none.
    static const char *reason_text(i32 reason);

    static const char *const FlyToScoreFile;   // "./GUI/fly_number_to_score.lcfg"
    static const char *const FlyToHiScoreFile; // "./GUI/fly_number_to_hi_score.lcfg"
    static const char *const VantaFile;        // "GUI/vantas.lcfg"
    static const char *const OrdenFile;        // "GUI/orden.lcfg"
    static const char *const BonusFile;        // "./GUI/bonuses.lcfg"

    // The snapshot of a saved round: ten unsigned fields.
    struct VantasInfo : LayoutImpl<VantasInfo> {
        static void describe(Descriptor &d);
        void reset() override {}

        u32 level = 0;
        u32 vantas = 0;
        u32 curr_time = 0;
        u32 full_time = 0;
        u32 long_run = 0;
        u32 curr_run = 0;
        u32 quick_run = 0;
        u32 score = 0;
        u32 hi_score = 0;
        u32 next_level = 0;
    };

    // What the rules did, for whoever follows a game step by step (the replay tool,
    // tests). `points` and `detail` per kind are listed beside it.
    struct RulesEvent {
        enum Kind : u32 {
            RoundStart,   // points: the round's goal
            Move,         // a card played: points of its run position; detail: the card
            Miss,         // a card that does not fit; detail: the card
            Draw,         // a stock click; detail: the card drawn, -1 for none
            Vanta,        // a vanta top played: points; detail: vantas of the round
            OrdenPlaced,  // points: its first worth; detail: the place
            OrdenTaken,   // points; detail: the place
            OrdenExpired, // detail: the place
            LongRun,      // a run became the longest: points; detail: its length
            Land,         // points reached the score
            HiScore,      // the hi-score took points: the new hi-score
            RoundOver,    // detail: the cause (CauseCheck, CauseTimeOut, CauseSkip)
            Skip,         // the round is skipped
            RoundEnd,     // detail: 1 won, 0 lost
            Bonus,        // points: the round-end total on its way to the score
            GameOver,     // detail: the reason
            Finished
        };
        enum : i32 { CauseCheck = 1, CauseTimeOut = 2, CauseSkip = 3 };
        Kind kind;
        i32 points;
        i32 detail;
    };
    class RulesListener {
    public:
        virtual ~RulesListener() {}
        virtual void on_rules_event(const RulesEvent &event) = 0;
    };

    // An orden on a layout place: put there this round, collected or expired.
    struct OrdenNode {
        u8 placed;
        u8 taken;
        FrameEffect *effect; // held by the effect manager while it runs
    };

    static const char *const ThemeWildcard;    // "Themes/theme*"
    static const char *const ThemePackage;     // "theme": every theme package's name
    static const char *const MessageFile;      // "GUI/GameMessanger.lcfg"
    enum : u32 { MessageDisplayMs = 3000, NoTheme = 0xFFFFFFFFu };

    // The card manager, the displays and the game's sound player; the theme folders
    // in sorted order. Without any, the game is refused (setup_error says why).
    Vantas();
    ~Vantas() override;

    void update(int ms) override;
    // A theme's package, then the displays, sounds, playlist and message panel;
    // nothing while a theme is loaded.
    void load(const char *path) override;
    // Keeps the displays' values and unloads the package; nothing without a theme.
    void unload(const char *package) override;
    void new_game() override;
    void close_game() override;
    // Theme rotation, the "Round %i" message, the goal and the deal.
    void next_round() override;
    // Ends the round that is over: its cards back to the pool, then the bonuses or
    // game over.
    void end_round() override;
    // A free layout card (LayoutId) is played or refused; the stock (StockId) draws
    // and closes the run; every click ends with the end check. Nothing unless the
    // round runs.
    void on_card_clicked(CardVisual *card, u32 source) override;
    // The cards, the vanta numbers and the ordens leave the scene, their effects and
    // the game's sounds pause; resume is the exact reverse.
    void pause() override;
    void resume() override;
    // Closes the run, then: the layout is cleared, the goal is reached or the round
    // was skipped.
    bool is_round_won() override;
    // The end check: play on while a card fits or the stock can be drawn in time.
    bool is_round_over() override;
    // The table's cards shatter and "Game Over" is shown with its reason.
    void game_over() override;
    // The bonus panel: its three rows fly in, are counted, and their total flies to
    // the score; the next round follows.
    void show_bonuses() override;
    // Every effect's end, the time-out and the per-tick idle notice.
    void on_timed_finish(u32 event_id, VisualObject *object) override;
    void before_reset() override;
    void after_reset() override;

    // The round counts as won and ends once nothing moves any more.
    void skip_round();

    // A number worth `value` flies from (x, y) to the score in `duration_ms`; its
    // points count when it arrives.
    void fly_to_score(f32 x, f32 y, i32 value, u32 duration_ms);
    // The played card's flight to the open pile's next place.
    void fly_card_to_pile(CardVisual *card);
    // An orden on every place just freed whose card is a 10, Jack or Queen, below
    // the bottom row, once per place and round.
    void place_ordens();
    // Every orden leaves, and every place may take one again.
    void clear_ordens();
    void hide_ordens();
    void show_ordens();
    // The longest-run bonus flies when the run beat it; the run starts again.
    void close_run(u32 flight_ms);

    void show_bonus_panel();
    void hide_bonus_panel();
    void delete_bonus_panel();

    void set_rules_listener(RulesListener *listener) { _rules_listener = listener; }

    // Numbers in flight to the score or hi-score (the bonus total among them).
    u32 flying_count() const { return _flights.count(); }
    NumberVisual *flying_number(u32 index) const { return _flights[index].number; }

    // The unfinished round, kept in the per-user folder's "pause.lcfg" scrambled
    // with the round key. The save ends every running effect and writes the table
    // (nothing once the game is over); true when the file was written. The resume
    // rebuilds the round from the file; false for a file that cannot be read, is
    // damaged or was saved under another key, and the game is then started anew.
    bool save_round();
    // True when the last save_round had a round to keep and could not write it.
    bool round_not_stored() const { return _round_not_stored; }
    // read_round, then the resume of what it read.
    bool resume_round();
    // The kept round's file read whole into `tree`, nothing of the game changed:
    // false for a file that does not read as a round (round_refused says why).
    bool read_round(DataTree *tree);
    // Rebuilds the round read_round read into `tree`.
    bool resume_round(const DataTree &tree);
    // The table a round read by read_round was dealt for (a tournament's id, 0 the
    // local table); false for a round that names none, as an earlier version kept it.
    static bool round_table(const DataTree &tree, u32 *id);
    // The table this game is played for, kept with its round. A resumed round that
    // names its table is played for that one until told otherwise.
    void set_table(u32 id);
    // What the last read or resume found wrong with the file it refused; empty after
    // a resume, or when the table itself could not be set up. Nothing is logged: the
    // caller says what became of the file.
    const char *round_refused() const { return _round_refused.text(); }
    void set_round_key(const char *key);
    // A kept round's "game" node fits a table of `places` layout places and
    // `piles` piles and holds a whole deck; otherwise false with the reason.
    static bool check_saved_round(const DataNode *game, u32 places, u32 piles, AString *why);

    // The rules' eight constants, as every new game and resumed round has them.
    void set_rule_constants();
    // The sound names of the "sounds" node and the current theme's playlist.
    void read_sounds(const DataNode *node);
    // Plays the sound of the key once through the game's player; null when nothing
    // plays.
    PCMSound *play(Sound sound);
    const char *sound_name(Sound sound) const { return _sound_names[sound].text(); }

    // "<theme folder>/theme.data" of the theme with that index.
    void theme_path(u32 index, const char *file, AString *out) const;
    // The theme a round is played with: (round - 1) / 2 modulo the theme count.
    u32 theme_of_round(u32 round) const;
    const DynArray<AString> &themes() const { return _themes; }
    u32 current_theme() const { return _theme; }
    bool is_loaded() const { return _loaded; }

    // The rules' state.
    Array<OrdenNode> ordens;
    i32 long_run;
    i32 curr_run;
    i32 next_level;
    i32 long_run_points;
    i32 vanta_points;
    i32 run_points;
    i32 level_base;
    i32 level_step;
    i32 deck_points;
    i32 time_points;
    i32 long_run_bonus_points;
    i32 vantas;
    i32 game_over_reason;
    bool game_over_done;
    // The game is over: "Game Over" has been shown, its result is final.
    bool game_over_shown;
    bool round_skipped;
    bool ended_by_check;
    VantasInfo info; // filled by the save of a round, read by its resume
    // A round of this game was ended by the code word: it is practice only.
    bool code_word_used;
    // Displays of the "card_manager" node's children of these names (owned).
    NumberVisual *next_level_visual;
    NumberVisual *curr_run_visual;
    NumberVisual *long_run_visual;
    NumberVisual *q_bonus_visual;
    // Counts the "q_bonus" display down.
    CounterEffect quick_bonus;
    PCMSound *wow_sound; // not owned
    // The numbers left on cleared vantas (owned).
    Array<NumberVisual *> vanta_numbers;

    // The bonus panel, in the order of "./GUI/bonuses.lcfg" (owned by bonus_sprites).
    enum BonusPart : u32 {
        BonusBg,
        BonusPanel,
        BonusTitle,
        BonusTimer,
        BonusDeck,
        BonusLongestRun,
        BonusTotal,
        BonusTimeValue,
        BonusDeckValue,
        BonusLongValue,
        BonusTimeMul,
        BonusDeckMul,
        BonusLongMul,
        BonusTimeEqual,
        BonusDeckEqual,
        BonusLongEqual,
        BonusTimerEqual,
        BonusDeckEqualText,
        BonusLongEqualText,
        BonusTotalEqual,
        BonusPartCount
    };
    static const char *const BonusNodes[BonusPartCount];
    Array<VisualObject *> bonus_sprites;
    // The number parts of the panel; null while there is no panel.
    NumberVisual *bonus_number(BonusPart part) const;

protected:
    // Builds the bonus panel from "./GUI/bonuses.lcfg".
    void _create_bonuses();
    // Takes the displays' values into the rules' state.
    void _keep_display_values();
    void _clear_vanta_numbers();
    void _emit(RulesEvent::Kind kind, i32 points, i32 detail = 0);

    AString _sound_names[SoundCount];
    DynArray<AString> _themes;
    AString _themes_wc;
    u32 _theme;
    bool _loaded;
    Player *_player;

private:
    // A number flying to the score: it is freed once every effect that drives it
    // has ended (the bonus total flies and fades at once).
    struct Flight {
        NumberVisual *number;
        u32 effects;
    };

    void _find_themes();
    void _play_card(CardVisual *card);
    void _draw_from_stock();
    void _take_orden(u32 node);
    // The end check after a click or an event: the round ends when it is over.
    void _end_check();
    void _time_out();
    void _next_round_after_bonuses();
    void _show_bonus_rows();
    void _fly_bonus_total();
    // The flight's effect has ended: the number goes once nothing drives it.
    void _flight_done(VisualObject *object);
    // A number reached the score (maybe raising the hi-score with a second flight),
    // or the hi-score.
    void _land_on_score(VisualObject *object);
    void _land_on_hi_score(VisualObject *object);
    NumberVisual *_fly_number(const char *file, f32 x, f32 y, i32 value, const f32 rgba[4], u32 duration_ms,
                              u32 event_id, u32 effects);

    Array<Flight> _flights;
    RulesListener *_rules_listener;
    f32 _bonus_home[3][2]; // where the bonus rows' numbers stand
    bool _write_round();
    void _set_up_table();
    // The best score of the table played for, as the hi-score display can show it.
    static u32 _table_best();

    AString _round_key;
    AString _round_refused;
    // The table set_table named; none for a game never told, whose round names none.
    u32 _table = 0;
    bool _table_named = false;
    bool _round_not_stored = false;
    // A save is ending what runs: no end check meanwhile.
    bool _keeping_round = false;
};
