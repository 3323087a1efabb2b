// The stage the card game is played on: it swaps the menus' package for the game's,
// makes the game and resumes the saved round or deals a new one, shows the in-game
// menu (pause, mute), the pause menu (resume, main menu, quit, volume) and the name
// dialog of a result that enters the local hall of fame. It pauses play for its
// pause menu and while the window is inactive, and saves the running round whenever
// it is left, the program's end included.
#pragma once

#include "App/Game/TypedCodeWord.h"
#include "App/GameEngine/qa_HOF.h"
#include "App/GameEngine/qa_MenuStage.h"
#include "Core/Runtime/Timer.h"
#include "Core/Text/AString.h"
#include "Driver/Input/EventHandlers.h"

class CheckBox;
class EditBoxBase;
class Label;
class Slider;
class Vantas;

class LevelPlayStage : public MenuStage, public KeyboardEventHandler {
public:
    static CasualGameStage *create();

    LevelPlayStage();
    ~LevelPlayStage() override;

    void on__enter() override;
    void on__leave() override;
    void update(int ms) override;
    void on__deactivate() override;
    void on__activate() override;
    void on_gui_event(GuiEvent &e) override;

    // Backspace takes back the last typed character.
    void on_key_down(int vk) override;
    // Gathers typed characters for the code word (a pause of more than two seconds
    // starts them afresh).
    void on_char(int ch) override;

    Vantas *game() const { return _game; }
    ScreenItem &in_game_menu() { return _in_game_menu; }
    ScreenItem &pause_menu() { return _pause_menu; }
    ScreenItem &record_dialog() { return _record_dialog; }
    bool is_paused() const { return _paused; }
    bool pause_requested() const { return _pause_requested; }
    const HOF::Record &record() const { return _record; }
    const char *typed() const { return _code_word.typed(); }
    // The code word when it may end a round now (debug_enabled, a local table);
    // otherwise null.
    const char *active_code_word() const;

    // The volume rule: effects and music at `v` where the profile has them on and
    // the mute box is not ticked, else 0.
    void apply_volume(f32 v);

    static const char *const InGameMenuFile;
    static const char *const PauseMenuFile;
    static const char *const RecordDialogFile;

protected:
    // The game object; a test may hand in one of its own.
    virtual Vantas *_make_game();

private:
    // A new game for the profile's tournament, or the saved round taken up: by
    // Resume (`resume`) for the table it was dealt for, by Play only for its own.
    void _start_game(bool resume);
    // The table the game is played for, into the shared tournament.
    void _read_table(u32 tournament);
    // Saves the running round (unless the game is over), closes and deletes the game;
    // a result still open is kept first.
    void _close_game();
    void _game_over();
    // Fills `_record` with the game's result for the current table; false when it
    // has none to enter. `ask_name`: a local table, whose results the player names.
    bool _make_result(bool *ask_name);
    // A game left at its end keeps its result, under the name typed in the dialog,
    // the player's alias or "Player".
    void _keep_open_result();
    void _pause_play();
    void _resume_play();
    void _open_record_dialog();
    void _store_record();
    // Writes the current tournament's table; the player is told when it fails, over
    // the screen that comes next.
    bool _save_table();
    void _to_main_menu();
    void _quit();
    void _listen(bool keys, bool table);

    ScreenItem _in_game_menu;
    ScreenItem _pause_menu;
    ScreenItem _record_dialog;
    Vantas *_game;
    EditBoxBase *_name_box;
    Slider *_volume_slider;
    CheckBox *_mute_box;
    Label *_result_label;
    HOF::Record _record;
    AString _player_name;
    TypedCodeWord _code_word;
    Timer _typing_timer; // the characters' time, from the stage's entry
    bool _pause_requested;
    bool _paused;
    // Play paused because the window lost activation (the player asked for nothing).
    bool _deactivated;
    // The current tournament's table was read: results may go into it.
    bool _table_read;
    // The game's result was stored, turned down or has no place: nothing to keep.
    bool _result_settled;
    // A stage to switch to at the next tick (a game that cannot be played).
    u32 _switch_to;
    // The result could not be stored: told once the game has closed, as closing it
    // clears the message panel.
    bool _result_not_stored;
};
