// The main menu and its confirmation dialog; the asking setting lives in
// "Config.lcfg" (node "config", bool "confirm").
#include "App/GameEngine/qa_MainMenuStage.h"

#include "App/GameEngine/qa_ConfigFile.h"
#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_MenuSound.h"
#include "App/GameEngine/qa_Messanger.h"
#include "App/GameEngine/qa_SavedRound.h"
#include "Core/Debug/Log.h"
#include "Core/Runtime/Version.h"
#include "Core/Text/Hash.h"
#include "Engine/Gui/gui_CheckBox.h"
#include "Engine/Gui/gui_GuiEvent.h"
#include "Engine/Gui/gui_Label.h"
#include "Engine/Gui/gui_PushButton.h"

#include <new>

namespace {
// Builds the menu screen and a hidden confirmation dialog on entry, then turns button presses into
// stage switches. Buttons are recognised by the hash of the control's id, so the ids here must
// match those in the screen files. The dialog's check box is filled from the stored setting on
// entry, consulted when a new game is asked for, and written back on leaving. A switch enters the
// next stage inside the call, so whatever that stage depends on has to be settled first.
const char *const Category = "MainMenuStage";
const char *const ConfigNode = "/config";
const char *const ConfirmKey = "confirm";
const char *const SettingsNotStored = "The settings could not be stored";

const u32 PlayStageId = stage_id("LevelPlayStage");
const u32 OptionsStageId = stage_id("OptionsStage");
const u32 HofStageId = stage_id("HallOfFameStage");
const u32 TournamentStageId = stage_id("TournamentStage");
const u32 HelpStageId = stage_id("HelpStage");

const u32 PlayId = hash_string("PUSH_BUTTON_PLAY");
const u32 ResumeId = hash_string("PUSH_BUTTON_RESUME");
const u32 OptionsId = hash_string("PUSH_BUTTON_OPTIONS");
const u32 HofId = hash_string("PUSH_BUTTON_HOF");
const u32 TournamentId = hash_string("PUSH_BUTTON_TOURNAMENT");
const u32 HelpId = hash_string("PUSH_BUTTON_HELP");
const u32 ExitId = hash_string("PUSH_BUTTON_EXIT");
const u32 OkId = hash_string("PUSH_BUTTON_OK");
const u32 CancelId = hash_string("PUSH_BUTTON_CANCEL");
const u32 VersionId = hash_string("VERSION");
} // namespace

const char *const MainMenuStage::ScreenFile = "./GUI/menu-MainMenu.lcfg";
const char *const MainMenuStage::ConfirmFile = "./GUI/menu-Confirm.lcfg";

CasualGameStage *MainMenuStage::create() { return new (std::nothrow) MainMenuStage; }

MainMenuStage::MainMenuStage() : _confirm_check_box(nullptr), _ask(true) {}

MainMenuStage::~MainMenuStage() {}

bool MainMenuStage::_saved_game_exists() { return SavedRound::exists(); }

// Major 1, minor 2 and build 30 give "v.1.2.30".
void MainMenuStage::version_text(AString *out) {
    const ProgramVersion &v = program_version();
    out->format("v.%d.%d.%d", v.major, v.minor, v.build);
}

// The live check box wins over the stored value, so a tick made in the dialog counts at once,
// before on__leave stores it.
bool MainMenuStage::asks_before_new_game() const {
    return _confirm_check_box ? _confirm_check_box->checked != 0 : _ask;
}

void MainMenuStage::on__enter() {
    // Zero stands for no tournament, so a game started from here does not count towards one chosen
    // earlier.
    GameProfile::instance()->data.game_settings.tournament = 0;
    MenuSound *sound = MenuSound::instance();
    // The names have to be read before play_music, which starts nothing while the track name is
    // empty.
    sound->construct(MenuSound::File);
    sound->play_music();

    _build_screen(root, ScreenFile);
    _build_screen(_confirm, ConfirmFile);
    setup_cursor();
    _confirm.set_visible(false);

    ConfigFile config;
    config.load();
    // Asking is the default when the file holds no setting, so a saved round is not replaced
    // unannounced.
    _ask = config.get_bool(ConfigNode, ConfirmKey, true);
    // The pointer belongs to the dialog's screen; it stays null when the file has no such check
    // box, and _ask then decides alone.
    _confirm_check_box = find<CheckBox>(_confirm, "CHECK_BOX_SHOW", ConfirmFile);
    if (_confirm_check_box)
        _confirm_check_box->checked = _ask ? 1 : 0;

    ScreenItem *version = root.find_child(VersionId);
    // The class is checked before the cast. A screen without this label is accepted silently,
    // unlike the controls looked up through find, which log their absence.
    if (version && version->class_id == Label::ClassId()) {
        AString text;
        version_text(&text);
        static_cast<Label *>(version)->set_text(text.text());
    }
    show_screen(root, true);
    // Resume can be pressed only while a saved round exists; this is worked out anew on each
    // entry.
    if (PushButton *resume = find<PushButton>(root, "PUSH_BUTTON_RESUME", ScreenFile))
        resume->set_active(_saved_game_exists());
}

void MainMenuStage::on__leave() {
    show_screen(root, false);
    show_screen(_confirm, false);
    if (!_confirm_check_box)
        return; // nothing was shown to change
    // The file is loaded afresh, not kept from entry, so the save starts from what is stored now.
    ConfigFile config;
    config.load();
    // A failed set skips the save; either failure ends in the same log line and the same notice to
    // the player.
    if (!config.set_bool(ConfigNode, ConfirmKey, _confirm_check_box->checked != 0, true) || !config.save()) {
        Log::error(Category, "the confirmation setting could not be stored\n");
        Messanger::instance()->warn(SettingsNotStored);
    }
}

void MainMenuStage::_open_dialog() {
    show_screen(_confirm, true);
    // The menu underneath is made inactive while the dialog is up; _close_dialog undoes both
    // steps.
    root.set_active(false);
}

void MainMenuStage::_close_dialog() {
    show_screen(_confirm, false);
    root.set_active(true);
}

void MainMenuStage::_new_game() {
    // The saved round must go before the switch, because the play stage is entered during
    // switch_to.
    SavedRound::remove();
    app->switch_to(PlayStageId);
}

void MainMenuStage::on_gui_event(GuiEvent &e) {
    // Escape is handled before the activation test, which would drop it. It backs out one level:
    // the dialog first, then the program.
    if (is_escape(e)) {
        if (dialog_open())
            _close_dialog();
        else
            app->quit();
        return;
    }
    if (!is_activation(e))
        return;
    const u32 sender = hash_string(e.sender_id.text());
    if (sender == PlayId) {
        // The dialog opens only if asking is on and there is a round to lose; otherwise the new
        // game starts straight away.
        if (asks_before_new_game() && _saved_game_exists())
            _open_dialog();
        else
            _new_game();
    } else if (sender == ResumeId) {
        // The request has to be in place before the switch, since the play stage's on__enter runs
        // inside it.
        SavedRound::ask_resume();
        app->switch_to(PlayStageId);
    } else if (sender == OptionsId) {
        app->switch_to(OptionsStageId);
    } else if (sender == HofId) {
        app->switch_to(HofStageId);
    } else if (sender == TournamentId) {
        app->switch_to(TournamentStageId);
    } else if (sender == HelpId) {
        app->switch_to(HelpStageId);
    } else if (sender == ExitId) {
        app->quit();
    } else if (sender == OkId) {
        _new_game();
    } else if (sender == CancelId) {
        _close_dialog();
    }
}
