// The main menu, the hub of the menus: a new game (asking first, in a small dialog,
// before it replaces a saved round), resuming the saved round, the options, the
// hall of fame, the tournaments, the help and the way out. Entering it makes the
// local hall-of-fame table the current one.
#pragma once

#include "App/GameEngine/qa_MenuStage.h"
#include "Core/Text/AString.h"

class CheckBox;

class MainMenuStage : public MenuStage {
public:
    static CasualGameStage *create();

    MainMenuStage();
    ~MainMenuStage() override;

    void on__enter() override;
    void on__leave() override;
    void on_gui_event(GuiEvent &e) override;

    // Discards the saved round and starts a new game in the play stage.
    virtual void _new_game();
    static bool _saved_game_exists();
    // "v.<major>.<minor>.<build>".
    static void version_text(AString *out);

    ScreenItem &confirm_dialog() { return _confirm; }
    bool dialog_open() const { return _confirm.is_visible(); }
    // Asking before a new game replaces a saved round; the dialog's check box.
    bool asks_before_new_game() const;

    static const char *const ScreenFile;
    static const char *const ConfirmFile;

private:
    void _open_dialog();
    void _close_dialog();

    ScreenItem _confirm;
    CheckBox *_confirm_check_box;
    bool _ask; // the stored setting, for a dialog without its check box
};
