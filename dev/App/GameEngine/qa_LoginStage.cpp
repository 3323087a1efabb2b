// The login stage: its two screens, the start of a run and the panel texts of its
// progress and outcome.
#include "App/GameEngine/qa_LoginStage.h"

#include "App/GameEngine/Internet/internet_TournamentSynchronizer.h"
#include "App/GameEngine/qa_Messanger.h"
#include "Core/Debug/Log.h"
#include "Core/Text/Hash.h"
#include "Engine/Gui/gui_GuiEvent.h"
#include "Engine/Gui/gui_WinEditBox.h"
#include "Engine/Internet/InternetSystem.h"
#include "Engine/Scene/TransparencyEffect.h"

#include <new>

namespace {
const char *const Category = "LoginStage";

const u32 SynchronizeId = hash_string("PUSH_BUTTON_SYNCHRONIZE");
const u32 CancelId = hash_string("PUSH_BUTTON_CANCEL");
// Kept as text, unlike the button ids above, because _box() looks the boxes up by name while
// buttons are matched by the hash of the sender's id.
const char *const LoginBox = "EDIT_BOX_LOGIN";
const char *const PasswordBox = "EDIT_BOX_PASSWORD";

const char *const TextSynchronization = "Synchronization:";
const char *const TextSucceeded = "Succeeded";
const char *const TextError = "Error:";
} // namespace

const char *const LoginStage::ScreenFile = "./GUI/menu-Login.lcfg";
const char *const LoginStage::SynchronizationFile = "./GUI/menu-Synchronization.lcfg";
const char *const LoginStage::PanelFile = "GUI/Messanger.lcfg";

CasualGameStage *LoginStage::create() { return new (std::nothrow) LoginStage; }

LoginStage::LoginStage() : _synchronizing(false), _showing_outcome(false) {}

// The synchronizer and the message panel are reached through shared instances, so neither may keep
// a pointer to this stage. The synchronizer's listener is cleared only when it is still this
// stage, which leaves one set by somebody else in place.
LoginStage::~LoginStage() {
    TournamentSynchronizer *synchronizer = TournamentSynchronizer::instance();
    if (synchronizer->listener() == this)
        synchronizer->set_listener(nullptr);
    Messanger::instance()->remove_listener(this);
    _password.wipe();
}

// Searches the login screen only. Callers test the result for null, so a screen without the box
// still works, with an empty text in its place.
EditBoxBase *LoginStage::_box(const char *id) { return find<WinEditBox>(root, id, ScreenFile); }

void LoginStage::on__enter() {
    Messanger::instance()->construct(PanelFile);
    _build_screen(root, ScreenFile);
    _build_screen(_synchronization, SynchronizationFile);
    setup_cursor();
    _synchronization.set_visible(false);
    show_screen(root, true);
    // Puts back the name held from an earlier visit or run; the password box gets nothing back.
    if (EditBoxBase *login = _box(LoginBox))
        login->set_text(_login);
    _synchronizing = false;
    _showing_outcome = false;
    TournamentSynchronizer::instance()->set_listener(this);
}

// Undoes on__enter and ends whatever the visit started. A run still going is stopped while this
// stage is its listener, and only then is the listener removed.
void LoginStage::on__leave() {
    show_screen(root, false);
    show_screen(_synchronization, false);
    TournamentSynchronizer *synchronizer = TournamentSynchronizer::instance();
    if (synchronizer->listener() == this) {
        if (synchronizer->is_running()) {
            Log::info(Category, "the synchronization was left before it ended: stopped\n");
            synchronizer->stop();
        }
        synchronizer->set_listener(nullptr);
    }
    // The panel goes with the screen, its texts kept. A fade still running ends
    // unheard (event 0): it must not end a later visit's outcome early.
    Messanger *panel = Messanger::instance();
    panel->remove_listener(this);
    if (TransparencyEffect *fade = panel->message_effect())
        fade->set_event_id(0);
    panel->hide();
    _synchronizing = false;
    _showing_outcome = false;
    // Only an empty name is filled from the box: one taken by a run or on an earlier visit stays
    // as it is.
    if (_login.is_empty())
        if (EditBoxBase *login = _box(LoginBox))
            _login = login->text();
    // Covers a password typed but never submitted, as when the player leaves with Escape.
    if (EditBoxBase *password = _box(PasswordBox))
        password->wipe_text();
}

// Escape, CANCEL and the end of an outcome all leave through here; stopping a run is left to
// on__leave.
void LoginStage::_back() { app->switch_to_previous(); }

void LoginStage::on_gui_event(GuiEvent &e) {
    if (is_escape(e)) {
        _back();
        return;
    }
    if (!is_activation(e))
        return;
    const u32 sender = hash_string(e.sender_id.text());
    if (sender == SynchronizeId) {
        // One run per visit: the login screen no longer reacts once it is asked.
        if (_synchronizing || _showing_outcome)
            return;
        EditBoxBase *login = _box(LoginBox);
        EditBoxBase *password = _box(PasswordBox);
        _login = login ? login->text() : "";
        _password = password ? password->text() : "";
        // The text has just been taken into _password, so the box need not hold it during the run.
        if (password)
            password->wipe_text();
        root.set_active(false);
        show_screen(_synchronization, true);
        _start_synchronization();
    } else if (sender == CancelId) {
        _back();
    }
}

// Fills the shared parameters from the members, so _login and _password must be set first. The
// password is handed over once: the previous one is wiped, the new one assigned, then the member
// wiped, and another run needs it typed again.
void LoginStage::_start_synchronization() {
    TournamentSynchronizer *synchronizer = TournamentSynchronizer::instance();
    DataSynch::TourSynchParams &params = synchronizer->params();
    params.host = InternetSystem::instance()->service_host();
    params.logon_path = TournamentSynchronizer::LogonPath;
    params.post_path = TournamentSynchronizer::PostPath;
    params.list_path = TournamentSynchronizer::ListPath;
    params.login = _login;
    params.password.wipe();
    params.password = _password;
    _password.wipe();
    synchronizer->set_listener(this);
    // Set before start(): should the run report its outcome from inside that call, _show_result
    // clears the flag, and setting it afterwards would wrongly turn it on again.
    _synchronizing = true;
    synchronizer->start();
}

void LoginStage::on__progress(const char *text) {
    Messanger *panel = Messanger::instance();
    panel->hide();
    panel->set_message(TextSynchronization);
    panel->set_reason(text);
    panel->show_static();
}

void LoginStage::on__success() { _show_result(TextSynchronization, TextSucceeded); }

void LoginStage::on__error(const char *text) { _show_result(TextError, text); }

// Swaps one flag for the other, so SYNCHRONIZE stays blocked while the outcome is shown. The stage
// begins listening to the panel only after the progress message is hidden, and before show()
// starts the timed display whose end arrives in on_timed_finish.
void LoginStage::_show_result(const char *message, const char *reason) {
    _synchronizing = false;
    _showing_outcome = true;
    Messanger *panel = Messanger::instance();
    panel->hide();
    panel->set_listener(this);
    panel->set_message(message);
    panel->set_reason(reason);
    panel->set_display_time(OutcomeDisplayMs);
    panel->show();
}

void LoginStage::on_timed_finish(u32 event_id, VisualObject *) {
    // Only the end of this visit's outcome leads back; a fade cut short by leaving
    // ends with 0.
    if (event_id != Messanger::ShownEventId || !_showing_outcome || !app || app->current() != this)
        return;
    // Cleared before anything else, so a second finish event fails the test above and cannot go
    // back twice.
    _showing_outcome = false;
    Messanger *panel = Messanger::instance();
    panel->remove_listener(this);
    panel->clear();
    _back();
}
