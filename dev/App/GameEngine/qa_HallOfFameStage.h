// The hall of fame of the current tournament: the local table (reached from the
// main menu) or a downloaded tournament's (reached from the tournament list), with
// places, players, scores and dates, the result added last highlighted once. The
// local table can be emptied; SYNCHRONIZE goes to the login for the shown table.
#pragma once

#include "App/GameEngine/qa_HOF.h"
#include "App/GameEngine/qa_MenuStage.h"
#include "Core/Text/AString.h"

class ListBox;

class HallOfFameStage : public MenuStage {
public:
    static CasualGameStage *create();

    HallOfFameStage();

    void on__enter() override;
    void on__leave() override;
    void on_gui_event(GuiEvent &e) override;

    // "month/day/year hours:minutes" in local time of the moment a result was added
    // (`synch_date` seconds + (`start` + `record_date`) days after 1970); a fixed
    // placeholder for a record without a date and for a moment before 1970 or past
    // what the clock can tell.
    static void date_text(u32 synch_date, f32 start, f32 record_date, AString *out);
    static const char *const NoDate;

    bool shows_local_table() const { return _local; }

    static const char *const ScreenFile;

private:
    void _fill_list(const HOF &table);
    void _leave();
    void _clear();
    // The run SYNCHRONIZE starts: the shown tournament alone.
    void _prepare_synchronizer();

    bool _local;       // the shown table is the local one
    bool _loaded;      // the shown tournament's file was read
    u32 _synch_date;   // the shown tournament's last synchronisation, seconds
    f32 _start;        // the shown tournament's start, days from _synch_date
};
