// The login for the web service: asks for the player's login and password, starts
// the run the hall of fame or the tournament list has prepared, shows its progress
// and outcome on the message panel and goes back where it came from once the
// outcome has been shown. The login is remembered for the rest of the program's
// run; the password is kept nowhere once the logon has been built from it.
#pragma once

#include "App/GameEngine/Internet/internet_DataSynchronizer.h"
#include "App/GameEngine/qa_MenuStage.h"
#include "Core/Text/AString.h"
#include "Engine/Gui/gui_ScreenItem.h"
#include "Engine/Scene/Timed.h"

class EditBoxBase;

class LoginStage : public MenuStage, public SynchronizerEventHandler, public TimedEventHandler {
public:
    static CasualGameStage *create();

    LoginStage();
    ~LoginStage() override;

    void on__enter() override;
    // Leaving stops a run still going: its outcome belongs to this screen alone.
    void on__leave() override;
    void on_gui_event(GuiEvent &e) override;

    void on__progress(const char *text) override;
    void on__success() override;
    void on__error(const char *text) override;
    // The panel's outcome has run its course.
    void on_timed_finish(u32 event_id, VisualObject *object) override;

    ScreenItem &synchronization_item() { return _synchronization; }
    bool is_showing_outcome() const { return _showing_outcome; }

    static const char *const ScreenFile;
    static const char *const SynchronizationFile;
    static const char *const PanelFile;
    enum : u32 { OutcomeDisplayMs = 4000 };

private:
    void _start_synchronization();
    void _show_result(const char *message, const char *reason);
    void _back();
    EditBoxBase *_box(const char *id);

    ScreenItem _synchronization; // shown while a run goes on
    AString _login;              // the last login, for this run of the program
    AString _password;           // only between SYNCHRONIZE and the start of the run
    bool _synchronizing;         // a run of this visit goes on
    bool _showing_outcome;       // the panel shows how it ended
};
