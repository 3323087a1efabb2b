// The program around the card game brought up headless, as the program brings it up:
// the shipped settings and the program's components, the engine's players and the
// shipped packages, a stage that hosts the game, and clicks through the mouse
// device. The replay plays its cases on it, the fuzz targets of the game's files
// read their inputs on it.
#pragma once

#include "App/GameEngine/qa_CasualGameStage.h"
#include "Win32/Window.h"

#include <string>

class DataTree;
class QuorvexApp;

namespace game_host {

// The stage that hosts the game, as the play stage does: the cursor, the frame.
struct HostStage : CasualGameStage {
    void on__enter() override { setup_cursor(); }
    void on_gui_event(GuiEvent &) override {}
};

// Reads the settings beside the program (content_dir/Config.lcfg) into `settings`,
// hands them to the batcher, and makes and starts the program's components on them
// (the video system on the Core's window). Null, with the reason, when the settings
// cannot be read.
QuorvexApp *start_app(const std::string &content_dir, DataTree *settings, std::string *error);

// The effect manager and the players in the program's order (the effect manager
// joins the per-tick list before any game), the shipped packages and the local
// table. False, naming the first package that did not load, once all were tried.
bool load_shipped_content(std::string *error);

// Adds the stage under `name`, switches to it and gives the window the focus, as
// the program's window has it when a player starts.
void host_stage(QuorvexApp *app, CasualGameStage *stage, const char *name, HWND window);

// A press and release of the left (or right) button at a point of the logical
// screen, through the mouse device.
void click(HWND window, int x, int y, bool right);

} // namespace game_host
