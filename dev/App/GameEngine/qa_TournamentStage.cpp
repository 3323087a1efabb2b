// The tournament list: the stored tournament files, the choice kept in the profile.
#include "App/GameEngine/qa_TournamentStage.h"

#include "App/GameEngine/Internet/internet_TournamentSynchronizer.h"
#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_Tournament.h"
#include "Core/Debug/Log.h"
#include "Core/Text/Hash.h"
#include "Engine/Gui/gui_GuiEvent.h"
#include "Engine/Gui/gui_ListBox.h"

#include <new>

namespace {
const char *const Category = "TournamentStage";

const u32 PlayStageId = stage_id("LevelPlayStage");
const u32 MainMenuStageId = stage_id("MainMenuStage");
const u32 HofStageId = stage_id("HallOfFameStage");
const u32 LoginStageId = stage_id("LoginStage");

const u32 PlayId = hash_string("PUSH_BUTTON_PLAY");
const u32 MenuId = hash_string("PUSH_BUTTON_MENU");
const u32 HofId = hash_string("PUSH_BUTTON_HOF");
const u32 SynchronizeId = hash_string("PUSH_BUTTON_SYNCHRONIZE");
} // namespace

const char *const TournamentStage::ScreenFile = "./GUI/menu-Tournament.lcfg";

CasualGameStage *TournamentStage::create() { return new (std::nothrow) TournamentStage; }

TournamentStage::TournamentStage() : _list_box(nullptr), _row_ids(mem_std()) {}

void TournamentStage::on__enter() {
    _build_screen(root, ScreenFile);
    setup_cursor();
    show_screen(root, true);
    _list_box = find<ListBox>(root, "LIST_BOX_1", ScreenFile);
    // Row i of the list box belongs to _row_ids[i]. Ids left from an earlier entry would shift
    // that pairing and make on__leave() pick the wrong tournament.
    _row_ids.clear();

    DynArray<Tournament::TournamentLoadInfo> list;
    Tournament::load_list(&list);
    const u32 current = GameProfile::instance()->data.game_settings.tournament;
    // Without a list box no row and no id is added, and on__leave() then leaves the profile's
    // choice alone. Both lists grow together in this loop, which keeps their indexes equal.
    for (u32 i = 0; _list_box && i < list.count(); ++i) {
        const char *title = list[i].title.text();
        _list_box->add_row(&title, 1);
        _row_ids.append(list[i].id);
        // When the profile's tournament is not among the listed files, nothing is selected here.
        if (list[i].id == current)
            _list_box->set_selection(i32(i));
    }
}

// The selection is read on leaving rather than when a button is pressed, so Escape and Menu keep
// the choice just as Play does. Only the profile in memory changes here; it is not written to
// disk.
void TournamentStage::on__leave() {
    const i32 row = _list_box ? _list_box->selected() : -1;
    if (row >= 0 && u32(row) < _row_ids.count()) {
        // The files may have changed while the list was shown: the chosen row counts
        // only while its tournament is still stored; otherwise the previous choice stays.
        const u32 chosen = _row_ids[u32(row)];
        // With rows for ids 5 and 9 and the second one selected, chosen is 9. If a fresh scan
        // finds only 5, stored stays false and the profile keeps its old value.
        DynArray<Tournament::TournamentLoadInfo> list;
        Tournament::load_list(&list);
        bool stored = false;
        for (u32 i = 0; i < list.count() && !stored; ++i)
            stored = list[i].id == chosen;
        if (stored)
            GameProfile::instance()->data.game_settings.tournament = chosen;
        else
            Log::warning(Category, "tournament %u is no longer stored: the current tournament stays\n", chosen);
    }
    show_screen(root, false);
}

void TournamentStage::on_gui_event(GuiEvent &e) {
    if (is_escape(e)) {
        app->switch_to(MainMenuStageId);
        return;
    }
    if (!is_activation(e))
        return;
    const u32 sender = hash_string(e.sender_id.text());
    if (sender == PlayId)
        app->switch_to(PlayStageId);
    else if (sender == MenuId)
        app->switch_to(MainMenuStageId);
    else if (sender == HofId)
        app->switch_to(HofStageId);
    else if (sender == SynchronizeId) {
        // The request is filled in before the login stage is asked for, so it is complete by the
        // time that stage runs.
        _prepare_synchronizer();
        app->switch_to(LoginStageId);
    }
}

void TournamentStage::_prepare_synchronizer() {
    // Every stored tournament posts its unsent result, and the whole list is asked
    // for, so tournaments not stored yet come too.
    DynArray<Tournament::TournamentLoadInfo> list;
    Tournament::load_list(&list);
    TournamentSynchronizer *synchronizer = TournamentSynchronizer::instance();
    // The synchronizer is shared and keeps its ids between uses. Without clearing, a second press
    // with 5 and 9 stored would leave 5, 9, 5, 9.
    synchronizer->ids().clear();
    for (const Tournament::TournamentLoadInfo &entry : list)
        synchronizer->ids().append(entry.id);
    // Both flags are set even when no tournament is stored: the id list is then empty, and the
    // full list is still requested.
    synchronizer->set_receive_after_send(true);
    synchronizer->set_full_list(true);
}
