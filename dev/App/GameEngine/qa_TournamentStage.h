// The tournaments stored on this computer, one row each; the row chosen when the
// stage is left becomes the profile's current tournament, whose table the hall of
// fame shows and the play stage records into.
#pragma once

#include "App/GameEngine/qa_MenuStage.h"
#include "Core/Containers/Array.h"

class ListBox;

class TournamentStage : public MenuStage {
public:
    static CasualGameStage *create();

    TournamentStage();

    void on__enter() override;
    void on__leave() override;
    void on_gui_event(GuiEvent &e) override;

    // The tournament ids of the rows, as listed on entering.
    const Array<u32> &row_ids() const { return _row_ids; }

    static const char *const ScreenFile;

private:
    // The run SYNCHRONIZE starts: every stored tournament, then the whole list.
    void _prepare_synchronizer();

    ListBox *_list_box;
    Array<u32> _row_ids;
};
