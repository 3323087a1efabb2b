// The help screen: how the game is played. From it the player starts a game or
// goes back to where they came from.
#pragma once

#include "App/GameEngine/qa_MenuStage.h"

class HelpStage : public MenuStage {
public:
    static CasualGameStage *create();

    void on__enter() override;
    void on__leave() override;
    void on_gui_event(GuiEvent &e) override;

    static const char *const ScreenFile;
};
