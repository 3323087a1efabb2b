// The play stage: entering and leaving with the game, its three screens, pausing,
// the end of a game and its record, the volume and the typed code word.
#include "App/Game/LevelPlayStage.h"

#include "App/Game/CardLayout.h"
#include "App/Game/QuorvexApp.h"
#include "App/Game/TypedCodeWord.h"
#include "App/Game/Vantas.h"
#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_MenuSound.h"
#include "App/GameEngine/qa_Messanger.h"
#include "App/GameEngine/qa_SavedRound.h"
#include "App/GameEngine/qa_Tournament.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Runtime/Updatable.h"
#include "Core/Text/Hash.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Input/Keyboard.h"
#include "Engine/Gui/gui_CheckBox.h"
#include "Engine/Gui/gui_EditBoxBase.h"
#include "Engine/Gui/gui_GuiEvent.h"
#include "Engine/Gui/gui_Label.h"
#include "Engine/Gui/gui_Slider.h"
#include "Engine/Gui/gui_WinEditBox.h"
#include "Engine/Scene/NumberVisual.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/OggPlayer.h"
#include "Win32/Input.h"

#include <cstring>
#include <ctime>
#include <new>

namespace {
const char *const Category = "LevelPlayStage";
const char *const MenuPackage = "MainMenu";
const char *const GamePackage = "Game";
const char *const NoScoreLog = "SCORE LOG N/A";
// The name of a result kept when the game is left before a name was given.
const char *const AnyPlayer = "Player";
const char *const RoundNotStored = "The round could not be stored";
const char *const ResultNotStored = "The result could not be stored";

const u32 LeftButton = 0;
const u32 NoSwitch = 0xFFFFFFFFu;

const u32 MainMenuId = stage_id("MainMenuStage");
const u32 HallOfFameId = stage_id("HallOfFameStage");

const u32 PauseMenuId = hash_string("PUSH_BUTTON_PAUSE_MENU");
const u32 ResumeGameId = hash_string("PUSH_BUTTON_RESUME_GAME");
const u32 MainMenuButtonId = hash_string("PUSH_BUTTON_MAIN_MENU");
const u32 QuitId = hash_string("PUSH_BUTTON_QUIT");
const u32 OkId = hash_string("PUSH_BUTTON_OK");
const u32 NameBoxId = hash_string("EDIT_BOX_PLAYER_NAME");
const u32 CancelId = hash_string("PUSH_BUTTON_CANCEL");
const u32 VolumeId = hash_string("SLIDER_VOLUME");
const u32 MuteId = hash_string("CHECK_BOX_MUTE");

Keyboard *keyboard() { return InputSystem::instance()->keyboard(); }
} // namespace

const char *const LevelPlayStage::InGameMenuFile = "GUI/menu-InGameMenu.lcfg";
const char *const LevelPlayStage::PauseMenuFile = "GUI/menu-PauseMenu.lcfg";
const char *const LevelPlayStage::RecordDialogFile = "GUI/menu-SaveRecordDialog.lcfg";

CasualGameStage *LevelPlayStage::create() { return new (std::nothrow) LevelPlayStage; }

LevelPlayStage::LevelPlayStage()
    : _game(nullptr), _name_box(nullptr), _volume_slider(nullptr), _mute_box(nullptr), _result_label(nullptr),
      _pause_requested(false), _paused(false), _deactivated(false), _table_read(false), _result_settled(false),
      _switch_to(NoSwitch), _result_not_stored(false) {}

LevelPlayStage::~LevelPlayStage() {
    if (Keyboard *keys = keyboard())
        keys->remove_handler(this);
    delete _game;
}

Vantas *LevelPlayStage::_make_game() { return new (std::nothrow) Vantas; }

void LevelPlayStage::on__enter() {
    _switch_to = NoSwitch;
    ResourceCache *cache = ResourceCache::Instance();
    cache->unload_package(MenuPackage);
    cache->load_package(GamePackage);

    _pause_requested = false;
    _paused = false;
    _deactivated = false;
    _result_settled = false;

    GameProfile *profile = GameProfile::instance();
    _start_game(SavedRound::take_resume_request());

    AudioPlayer *effects = AudioPlayer::Instance();
    if (effects->is_stopped())
        effects->resume_all();
    OggPlayer::Instance()->stop();
    _typing_timer.start(1);
    const QuorvexApp *program = QuorvexApp::instance();
    _code_word = TypedCodeWord(program ? program->config().code_word.text() : "");
    _code_word.start(0);
    if (Keyboard *keys = keyboard())
        keys->add_handler(this);

    _build_screen(_in_game_menu, InGameMenuFile);
    _build_screen(_pause_menu, PauseMenuFile);
    _build_screen(_record_dialog, RecordDialogFile);
    setup_cursor();
    _pause_menu.set_visible(false);
    _record_dialog.set_visible(false);
    show_screen(_in_game_menu, true);

    _name_box = find<WinEditBox>(_record_dialog, "EDIT_BOX_PLAYER_NAME", RecordDialogFile);
    if (_name_box)
        _name_box->set_text(_player_name);
    _volume_slider = find<Slider>(_pause_menu, "SLIDER_VOLUME", PauseMenuFile);
    if (_volume_slider)
        _volume_slider->value = Slider::clamp(profile->data.audio_settings.volume);
    _mute_box = find<CheckBox>(_in_game_menu, "CHECK_BOX_MUTE", InGameMenuFile);
    // The dialog's line about the result is the screen's choice.
    ScreenItem *result = _record_dialog.find_child(hash_string("LABEL_RESULT"));
    _result_label = result && result->class_id == Label::ClassId() ? static_cast<Label *>(result) : nullptr;
}

void LevelPlayStage::_read_table(u32 tournament) {
    // The table before the game: a new or resumed round takes its best score as the
    // hi-score to beat. A table that cannot be read leaves the one read before in its
    // place: a result recorded into that would be written over the unreadable file.
    _table_read = Tournament::load_by_id(tournament);
    if (!_table_read)
        Log::error(Category, "the table of tournament %u can't be read: this game's result won't be recorded\n",
                   tournament);
}

void LevelPlayStage::_start_game(bool resume) {
    u32 &tournament = GameProfile::instance()->data.game_settings.tournament;
    _game = _make_game();
    if (!_game) {
        Log::error(Category, "out of memory making the game\n");
        _read_table(tournament);
        _switch_to = MainMenuId;
        return;
    }
    if (const char *why = _game->setup_error()) {
        // Nothing to play: the reason stays on the panel over the main menu.
        Log::error(Category, "%s\n", why);
        Messanger *panel = Messanger::instance();
        panel->construct("GUI/Messanger.lcfg");
        panel->set_message("The game cannot start");
        panel->set_reason(why);
        panel->show();
        delete _game;
        _game = nullptr;
        _read_table(tournament);
        _switch_to = MainMenuId;
        return;
    }
    if (const QuorvexApp *app = QuorvexApp::instance())
        _game->set_round_key(app->config().round_key.text());
    AString saved;
    SavedRound::path(&saved);
    QuorvexApp::set_aside_folder(saved.text(), "a new game is dealt");

    // The saved round is finished only for the table it was dealt for: Resume plays
    // for that table, Play leaves a round of another table (or of none named, as an
    // earlier version kept it) for Resume and deals anew.
    DataTree round;
    u32 play_for = tournament;
    bool take_up = false;
    if (SavedRound::exists()) {
        u32 dealt_for = 0;
        if (!_game->read_round(&round)) {
            // A file that does not read is not tried again: it goes aside whole as
            // the player's other damaged files do.
            QuorvexApp::set_aside_damaged(saved.text(), _game->round_refused(), "a new game is dealt");
        } else if (!Vantas::round_table(round, &dealt_for)) {
            take_up = resume;
            if (!take_up)
                Log::info(Category, "the saved round names no table: it stays for Resume in the main menu, and a "
                                    "new game is dealt\n");
        } else if (resume || dealt_for == tournament) {
            take_up = true;
            play_for = dealt_for;
        } else {
            Log::info(Category, "the saved round was dealt for tournament %u, not %u: it stays for Resume in the "
                                "main menu, and a new game is dealt\n",
                      dealt_for, tournament);
        }
    }
    bool resumed = false;
    if (take_up) {
        _read_table(play_for);
        resumed = _game->resume_round(round);
        // Resumed once. A file that could not be read is not tried again either, and
        // goes aside whole as the player's other damaged files do.
        if (resumed) {
            SavedRound::remove();
            if (play_for != tournament)
                Log::info(Category, "the saved round goes on for tournament %u, the table it was dealt for\n",
                          play_for);
            tournament = play_for;
        } else if (*_game->round_refused()) {
            QuorvexApp::set_aside_damaged(saved.text(), _game->round_refused(), "a new game is dealt");
        } else {
            Log::warning(Category, "the saved round could not be resumed: a new game starts\n");
        }
    }
    if (!resumed) {
        // A new game is for the table that was current, whatever the round named.
        if (!take_up || play_for != tournament)
            _read_table(tournament);
        _game->new_game();
    }
    _game->set_table(tournament);
    _game->active = 1;
}

void LevelPlayStage::on__leave() {
    if (_name_box)
        _player_name.set(_name_box->text());
    show_screen(_in_game_menu, false);
    show_screen(_pause_menu, false);
    show_screen(_record_dialog, false);
    if (Keyboard *keys = keyboard())
        keys->remove_handler(this);
    if (_paused || _deactivated) {
        // Whatever play left paused goes on in the menus.
        Updatable::pause_all(false);
        OggPlayer::Instance()->resume();
        _paused = false;
        _deactivated = false;
    }
    _close_game();
    _name_box = nullptr;
    _volume_slider = nullptr;
    _mute_box = nullptr;
    _result_label = nullptr;
    ResourceCache *cache = ResourceCache::Instance();
    cache->unload_package(GamePackage);
    cache->load_package(MenuPackage);
}

void LevelPlayStage::_close_game() {
    if (!_game)
        return;
    _keep_open_result();
    _game->save_round();
    const bool lost = _game->round_not_stored();
    _game->close_game();
    delete _game;
    _game = nullptr;
    // Told over the screen that comes next; the reason is in the log.
    if (lost)
        Messanger::instance()->warn(RoundNotStored);
    if (_result_not_stored)
        Messanger::instance()->warn(ResultNotStored);
    _result_not_stored = false;
}

void LevelPlayStage::update(int ms) {
    (void)ms;
    if (_switch_to != NoSwitch) {
        const u32 to = _switch_to;
        _switch_to = NoSwitch;
        app->switch_to(to);
        return;
    }
    if (_paused || !_game || _record_dialog.is_visible())
        return;
    if (_pause_requested) {
        _pause_play();
        return;
    }
    if (_game->_finished)
        _game_over();
}

void LevelPlayStage::_game_over() {
    _game->active = 0;
    bool ask_name = false;
    if (!_make_result(&ask_name)) {
        _result_settled = true;
        app->switch_to(MainMenuId);
        return;
    }
    if (ask_name) {
        _open_record_dialog();
        return;
    }
    _result_settled = true;
    if (Tournament::instance()->hof.add_record(_record)) {
        _save_table();
        app->switch_to(HallOfFameId);
    } else {
        app->switch_to(MainMenuId);
    }
}

bool LevelPlayStage::_make_result(bool *ask_name) {
    *ask_name = false;
    const u32 score = _game->_score_visual ? u32(_game->_score_visual->get_value()) : 0;
    // Nothing scored, or no table to put it in.
    if (score == 0 || !_table_read)
        return false;
    Tournament *tournament = Tournament::instance();
    _record.player.set("");
    _record.score = score;
    _record.score_log.set(NoScoreLog);
    _record.date = tournament->data.days_since_start(u32(time(nullptr)));
    _record.synch = false;
    const HOF &table = tournament->hof;
    if (table.local) {
        *ask_name = true;
        return table.get_place(_record) != -1;
    }
    if (_game->code_word_used) {
        // A round ended by the code word is practice: it never reaches a tournament.
        Log::warning(Category, "a round of this game was ended by the code word: no tournament result\n");
        return false;
    }
    _record.player.set(GameProfile::instance()->data.tournament_owner_alias.text());
    _record.score_log.set("");
    return true;
}

void LevelPlayStage::_keep_open_result() {
    // Only a game that is over and whose result was neither stored nor turned down
    // (the program closed or ended at "Game Over" or in the name dialog).
    if (!_game || !_game->game_over_shown || _result_settled)
        return;
    _result_settled = true;
    bool ask_name = false;
    if (!_make_result(&ask_name))
        return;
    if (ask_name) {
        // The name last typed in the dialog, else the player's alias, else any player's.
        const char *typed = _name_box ? _name_box->text() : _player_name.text();
        const char *alias = GameProfile::instance()->data.tournament_owner_alias.text();
        _record.player.set(*typed ? typed : *alias ? alias : AnyPlayer);
    }
    if (!Tournament::instance()->hof.add_record(_record)) {
        Log::warning(Category, "the game was left at its end: %u points of \"%s\" lose to a better result\n",
                     _record.score, _record.player.text());
        return;
    }
    if (_save_table())
        Log::info(Category, "the game was left at its end: %u points recorded under \"%s\"\n", _record.score,
                  _record.player.text());
}

void LevelPlayStage::_listen(bool keys, bool table) {
    if (Keyboard *device = keyboard()) {
        if (keys)
            device->add_handler(this);
        else
            device->remove_handler(this);
    }
    if (!_game)
        return;
    if (_game->_layout)
        listen_to_mouse(_game->_layout, table);
    for (CardList *pile : _game->_lists)
        listen_to_mouse(pile, table);
}

void LevelPlayStage::_pause_play() {
    _listen(false, false);
    if (_game)
        _game->pause();
    OggPlayer::Instance()->pause();
    Updatable::pause_all(true);
    _paused = true;
    _pause_requested = false;
    _in_game_menu.set_active(false);
}

void LevelPlayStage::_resume_play() {
    _listen(true, true);
    if (_game)
        _game->resume();
    OggPlayer::Instance()->resume();
    _paused = false;
    // A pause asked for in the same tick is answered by this resume.
    _pause_requested = false;
    Updatable::pause_all(false);
    _in_game_menu.set_active(true);
}

void LevelPlayStage::_open_record_dialog() {
    _in_game_menu.set_active(false);
    if (Keyboard *keys = keyboard())
        keys->remove_handler(this);
    if (_game && _game->_layout)
        listen_to_mouse(_game->_layout, false);
    if (_result_label) {
        AString text;
        text.format("Place %i with %u points", Tournament::instance()->hof.get_place(_record), _record.score);
        _result_label->set_text(text.text());
    }
    show_screen(_record_dialog, true);
}

void LevelPlayStage::_store_record() {
    if (!_name_box)
        return;
    _record.player.set(_name_box->text());
    if (_record.player.is_empty())
        return;
    _result_settled = true;
    Tournament::instance()->hof.add_record(_record);
    _save_table();
    app->switch_to(HallOfFameId);
}

bool LevelPlayStage::_save_table() {
    if (Tournament::save_by_id(GameProfile::instance()->data.game_settings.tournament))
        return true;
    _result_not_stored = true;
    return false;
}

void LevelPlayStage::_to_main_menu() {
    Updatable::pause_all(false);
    app->switch_to(MainMenuId);
}

void LevelPlayStage::_quit() {
    _close_game();
    app->quit();
}

void LevelPlayStage::on__deactivate() {
    if (_paused || _deactivated || !_game || _record_dialog.is_visible())
        return;
    _pause_play();
    _paused = false;
    _deactivated = true;
}

void LevelPlayStage::on__activate() {
    if (_paused || !_deactivated)
        return;
    _deactivated = false;
    _resume_play();
}

void LevelPlayStage::apply_volume(f32 v) {
    const GameProfile::AudioSettings &audio = GameProfile::instance()->data.audio_settings;
    const bool muted = _mute_box && _mute_box->checked;
    MenuSound::set_effects_volume(audio.effects && !muted ? v : 0.0f);
    MenuSound::set_music_gain(audio.music && !muted ? v : 0.0f);
}

void LevelPlayStage::on_gui_event(GuiEvent &e) {
    const u32 sender = hash_string(e.sender_id.text());
    if (sender == NameBoxId && _name_box) {
        const char first = _name_box->text()[0];
        if (first >= '0' && first <= '9')
            _name_box->set_text(AString(""));
    }
    if (is_escape(e)) {
        if (_pause_menu.is_visible()) {
            show_screen(_pause_menu, false);
            _resume_play();
        } else if (_record_dialog.is_visible()) {
            _result_settled = true; // the player turned the result down
            _to_main_menu();
        } else if (_in_game_menu.is_visible()) {
            show_screen(_pause_menu, true);
            _pause_requested = true;
        }
        return;
    }
    if (e.device == GuiEvent::DeviceKeyboard && e.code != VK_RETURN)
        return;
    if (e.device == GuiEvent::DeviceMouse && e.code != LeftButton)
        return;

    if (sender == PauseMenuId) {
        show_screen(_pause_menu, true);
        _pause_requested = true;
    } else if (sender == ResumeGameId) {
        show_screen(_pause_menu, false);
        _resume_play();
    } else if (sender == MainMenuButtonId) {
        _to_main_menu();
    } else if (sender == QuitId) {
        _quit();
    } else if (sender == OkId) {
        _store_record();
    } else if (sender == NameBoxId) {
        // Enter in the box, not a click into it (that only places the caret).
        if (e.device == GuiEvent::DeviceKeyboard && e.extra == 0)
            _store_record();
    } else if (sender == CancelId) {
        _result_settled = true; // the player turned the result down
        app->switch_to(MainMenuId);
    } else if (sender == VolumeId) {
        if (_volume_slider) {
            apply_volume(_volume_slider->value);
            GameProfile::instance()->data.audio_settings.volume = _volume_slider->value;
        }
    } else if (sender == MuteId) {
        apply_volume(GameProfile::instance()->data.audio_settings.volume);
    }
}

const char *LevelPlayStage::active_code_word() const {
    const QuorvexApp *app = QuorvexApp::instance();
    if (!app || !app->config().debug_enabled || app->config().code_word.is_empty())
        return nullptr;
    // Never for a result that goes to a tournament's table.
    if (!Tournament::instance()->hof.local)
        return nullptr;
    return app->config().code_word.text();
}

void LevelPlayStage::on_key_down(int vk) {
    if (u32(vk) == VK_BACK)
        _code_word.on_backspace();
}

void LevelPlayStage::on_char(int ch) {
    _typing_timer.update();
    if (!_code_word.on_char(ch, u32(_typing_timer.start_span())) || !active_code_word() || !_game)
        return;
    Log::info(Category, "code word typed: the round ends\n");
    _game->code_word_used = true;
    _game->skip_round();
}
