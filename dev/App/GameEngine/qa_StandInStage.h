// A stage whose screens are not there yet: it draws the frame with the cursor, and
// Escape leaves it (the main menu's quits the program, as the main menu does).
#pragma once

#include "App/GameEngine/qa_CasualGameStage.h"
#include "Driver/Input/EventHandlers.h"

class StandInStage : public CasualGameStage, public KeyboardEventHandler {
public:
    static CasualGameStage *create();

    ~StandInStage() override;

    void on__enter() override;
    void on__leave() override;
    void on_gui_event(GuiEvent &) override {}
    void on_key_down(int vk) override;

private:
    void _listen(bool on);
};
