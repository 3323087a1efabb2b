// The first stage: the logos of the screen "./GUI/menu-DevLogo.lcfg" shown one after
// another with a fade, then the main menu on its own. Keys and clicks change nothing.
#pragma once

#include "App/GameEngine/qa_CasualGameStage.h"

class IntroStage : public CasualGameStage {
public:
    static CasualGameStage *create();

    IntroStage();

    void on__enter() override;
    void on__leave() override;
    void update(int ms) override;
    void on_gui_event(GuiEvent &e) override;

    i32 elapsed() const { return _elapsed; }
    i32 interval() const { return _interval; }

    static const char *const ScreenFile;
    static const char *const Package;
    enum : i32 { DefaultInterval = 4000, MaxInterval = 600000 };

private:
    i32 _elapsed;  // ms since the intro began
    i32 _interval; // ms each logo is shown
};
