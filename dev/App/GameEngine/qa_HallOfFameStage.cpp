// The hall-of-fame stage: the table of the profile's tournament in its list box.
#include "App/GameEngine/qa_HallOfFameStage.h"

#include "App/GameEngine/Internet/internet_TournamentSynchronizer.h"
#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_MenuSound.h"
#include "App/GameEngine/qa_Messanger.h"
#include "App/GameEngine/qa_Tournament.h"
#include "Core/Debug/Log.h"
#include "Core/Runtime/Clock.h"
#include "Core/Text/Hash.h"
#include "Engine/Gui/gui_GuiEvent.h"
#include "Engine/Gui/gui_ListBox.h"
#include "Engine/Gui/gui_PushButton.h"

#include <cmath>
#include <new>

namespace {
const char *const Category = "HallOfFameStage";

const u32 PlayStageId = stage_id("LevelPlayStage");
const u32 MainMenuStageId = stage_id("MainMenuStage");
const u32 TournamentStageId = stage_id("TournamentStage");
const u32 LoginStageId = stage_id("LoginStage");

// These hashes are compared with the hash of an event's sender id in on_gui_event, so each text
// must match the item's name in the screen file exactly.
const u32 PlayId = hash_string("PUSH_BUTTON_PLAY");
const u32 MenuId = hash_string("PUSH_BUTTON_MENU");
const u32 SynchronizeId = hash_string("PUSH_BUTTON_SYNCHRONIZE");
const u32 ClearId = hash_string("PUSH_BUTTON_CLEAR");
const u32 LabelId = hash_string("TOURNAMENT_LABEL");

const f64 SecondsPerDay = 86400.0;
const f64 LastSecond = 4294967295.0; // the clock's seconds are 32 bits

// "%i", with a leading zero below 10.
void append_two(AString *out, u32 n) {
    AString part;
    part.format(n >= 10 ? "%u" : "0%u", n);
    out->append(part.text());
}
} // namespace

const char *const HallOfFameStage::ScreenFile = "./GUI/menu-HOF.lcfg";
const char *const HallOfFameStage::NoDate = "--/--/---- --:--";

// Matches the StageFactory signature; the non-throwing new makes the result null when memory runs
// out.
CasualGameStage *HallOfFameStage::create() { return new (std::nothrow) HallOfFameStage; }

HallOfFameStage::HallOfFameStage() : _local(true), _loaded(false), _synch_date(0), _start(0.0f) {}

// Writes the placeholder first, so every early return leaves a complete text in `out`.
void HallOfFameStage::date_text(u32 synch_date, f32 start, f32 record_date, AString *out) {
    out->set(NoDate);
    // A record stored without a date reads as -1; none can lie before its
    // tournament's start.
    if (!(record_date >= 0.0f))
        return;
    // Days become seconds on top of synch_date: with 1000000, a start of 1.5 and a record date of
    // 0.25, 1.75 days are 151200 seconds, giving 1151200. The sum is made in f64 because an f32
    // cannot hold every whole second beyond 2^24.
    const f64 seconds = std::trunc(f64(synch_date) + (f64(start) + f64(record_date)) * SecondsPerDay);
    // Keeps the conversion to u32 below within its range; the negated form turns away a NaN as
    // well.
    if (!(seconds >= 0.0 && seconds <= LastSecond))
        return;
    LocalDate date = {};
    get_local_date(u32(seconds), &date);
    if (date.month == 0)
        return; // the platform could not tell
    // The placeholder has to go here, as the parts below are appended.
    out->set("");
    append_two(out, date.month);
    out->append("/");
    append_two(out, date.day);
    out->append("/");
    // Only numbers below 10 are padded, so a year such as 2024 comes out unchanged.
    append_two(out, date.year);
    out->append(" ");
    append_two(out, date.hour);
    out->append(":");
    append_two(out, date.minute);
}

// The screen is built before anything is looked up in it, and the tournament is loaded before the
// label, the buttons and the list are set from it. A failed load still gives a usable screen:
// _loaded steers each later step away from the shared tournament's contents.
void HallOfFameStage::on__enter() {
    MenuSound::instance()->play_music();
    _build_screen(root, ScreenFile);
    setup_cursor();
    show_screen(root, true);

    const u32 id = GameProfile::instance()->data.game_settings.tournament;
    Tournament *tournament = Tournament::instance();
    _loaded = Tournament::load_by_id(id);
    if (!_loaded)
        Log::error(Category, "the table of tournament %u cannot be read: an empty one is shown\n", id);
    // After a failed load the table's own flag cannot be relied on, so the id decides. _local then
    // governs both where _leave goes and whether _clear may act.
    _local = _loaded ? tournament->hof.local : id == Tournament::LocalId;

    ScreenItem *label = root.find_child(LabelId);
    if (id == Tournament::LocalId) {
        if (label)
            label->set_visible(false);
    } else {
        // Hiding the button goes with the test in _clear, which refuses any table that is not
        // local.
        if (PushButton *clear = find<PushButton>(root, "PUSH_BUTTON_CLEAR", ScreenFile)) {
            clear->set_active(false);
            clear->set_visible(false);
        }
        AString text("Tournament: ");
        if (_loaded)
            text.append(tournament->data.title.text());
        if (label && !set_item_text(label, text.text()))
            Log::error(Category, "\"%s\": TOURNAMENT_LABEL shows no text\n", ScreenFile);
    }
    if (label)
        label->set_active(false);
    if (ListBox *list = find<ListBox>(root, "LIST_BOX_HOF", ScreenFile))
        list->set_active(false); // looked at, never chosen from

    // The base from which date_text works out each record's date; kept in members because
    // _fill_list receives just the table.
    _synch_date = _loaded ? tournament->data.synch_date : 0;
    _start = _loaded ? tournament->data.start : 0.0f;
    // Passes a temporary copy, which carries last_place along; the empty HOF has last_place 0, so
    // nothing is highlighted.
    _fill_list(_loaded ? tournament->hof : HOF());
}

// Rows are added in table order without skipping any, so a row's index equals its record's index;
// the selection at the end depends on that.
void HallOfFameStage::_fill_list(const HOF &table) {
    ListBox *list = find<ListBox>(root, "LIST_BOX_HOF", ScreenFile);
    if (!list)
        return;
    list->clear();
    const DynArray<HOF::Record> records = table.records();
    for (u32 i = 0; i < records.count(); ++i) {
        const HOF::Record &record = records[i];
        AString score, date;
        score.format("  %u  ", record.score);
        date_text(_synch_date, _start, record.date, &date);
        // The pointers refer to strings that live for this pass of the loop only.
        const char *cells[] = {record.player.text(), score.text(), date.text()};
        // The cap keeps the count within the three cells; a list of two columns gets the player
        // and the score.
        list->add_row(cells, list->column_count() < 3 ? list->column_count() : 3);
    }
    // last_place is 1-based: 3 selects row 2, and 0 gives -1, which is no row. The cast comes
    // before the subtraction so that 0 does not wrap round as unsigned.
    list->set_selection(i32(table.last_place) - 1);
}

void HallOfFameStage::on__leave() {
    show_screen(root, false);
    // HOF::reset and HOF::clear both leave last_place alone, so it has to be zeroed here; doing so
    // on entry would lose the highlight before it was shown.
    Tournament::instance()->hof.last_place = 0; // the newest result is highlighted once
}

void HallOfFameStage::_leave() { app->switch_to(_local ? MainMenuStageId : TournamentStageId); }

void HallOfFameStage::_clear() {
    if (!_local)
        return; // only the local table is emptied here
    // Loads the table afresh from the profile's id, so that what is emptied and what is saved
    // belong to the same tournament.
    const u32 id = GameProfile::instance()->data.game_settings.tournament;
    // Emptying what another file held would write that table as this one.
    if (!Tournament::load_by_id(id)) {
        Log::error(Category, "the table of tournament %u cannot be read: not cleared\n", id);
        return;
    }
    Tournament::clear_records();
    if (!Tournament::save_by_id(id)) {
        Log::error(Category, "the emptied table of tournament %u could not be stored\n", id);
        Messanger::instance()->warn("The table could not be stored");
    }
    // Reached after a failed save too: the list then shows the table in memory, whatever the file
    // still holds.
    _fill_list(Tournament::instance()->hof);
}

void HallOfFameStage::_prepare_synchronizer() {
    // The shown table: the profile's tournament, also when its file could not be
    // read (the shared tournament then holds another one).
    TournamentSynchronizer *synchronizer = TournamentSynchronizer::instance();
    // The synchronizer is a shared instance, so ids left from an earlier use are dropped and
    // exactly one remains.
    synchronizer->ids().clear();
    synchronizer->ids().append(GameProfile::instance()->data.game_settings.tournament);
    synchronizer->set_full_list(false);
    synchronizer->set_receive_after_send(true);
}

void HallOfFameStage::on_gui_event(GuiEvent &e) {
    // Escape is tested first because the activation test below drops every other kind of event.
    if (is_escape(e)) {
        _leave();
        return;
    }
    if (!is_activation(e))
        return;
    const u32 sender = hash_string(e.sender_id.text());
    if (sender == PlayId) {
        app->switch_to(PlayStageId);
    } else if (sender == MenuId) {
        _leave();
    } else if (sender == SynchronizeId) {
        // The synchronizer must be set up before the switch, while this stage still decides which
        // tournament is meant.
        _prepare_synchronizer();
        app->switch_to(LoginStageId);
    } else if (sender == ClearId) {
        _clear();
    }
}
