// The game class: the card manager turned into this card game. It finds the theme
// folders, loads a theme per pair of rounds (its package, its playlist) with the
// game's own displays, sound names and message panel, and starts every round. The
// rules of play build on the members and operations here.
#pragma once

#include "App/Game/CardManager.h"
#include "Core/Containers/DynArray.h"
#include "Core/Text/AString.h"
#include "Engine/Scene/CounterEffect.h"

class FrameEffect;
class Player;
class PCMSound;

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

    // Event ids of the effects the game hands out.
    enum : u32 { TimerEventId = 12 };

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
    void on_card_clicked(CardVisual *card, u32 source) override;
    void pause() override;
    void resume() override;
    void on_timed_finish(u32 event_id, VisualObject *object) override;
    void before_reset() override;
    void after_reset() override;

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
    bool round_skipped;
    bool ended_by_check;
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

protected:
    // The round-end bonus panel comes with the round-end rules.
    virtual void _create_bonuses() {}
    virtual void delete_bonus_panel() {}
    // Takes the displays' values into the rules' state.
    void _keep_display_values();
    void _clear_vanta_numbers();

    AString _sound_names[SoundCount];
    DynArray<AString> _themes;
    AString _themes_wc;
    u32 _theme;
    bool _loaded;
    Player *_player;

private:
    void _find_themes();
};
