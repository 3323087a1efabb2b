// The base of every stage of the game: its root screen, the frame every stage
// draws the same way, the mouse cursor's set-up and the showing and hiding of a
// screen; and the registry of stage factories by id.
#pragma once

#include "App/GameEngine/qa_MultiStageApp.h"
#include "Core/Base/Types.h"
#include "Core/Containers/HashTab.h"
#include "Engine/Gui/gui_GuiEventHandler.h"
#include "Engine/Gui/gui_ScreenItem.h"

class CasualGameStage : public MultiStageApp::Stage, public GuiEventHandler {
public:
    CasualGameStage() {}
    ~CasualGameStage() override {}

    // Clears to opaque black, draws the scenes of layer 1, then the cursor over
    // them in a pass of its own, and presents. Nothing without a render device.
    void render() override;
    // Reads the cursor's description from "GUI/cursor.lcfg" (node manager/cursor);
    // without the file or the node the cursor stays as it was.
    virtual void setup_cursor();

    ScreenItem &root_item() { return root; }

    // Shows (and focuses and activates, so it takes keys and clicks) or hides a screen.
    static void show_screen(ScreenItem &screen, bool show);

    // The stages' own screen file of the cursor.
    static const char *const CursorFile;

protected:
    ScreenItem root;
};

typedef CasualGameStage *(*StageFactory)();

// The stage factories by id (hash_string of the class name), sorted by id.
class StageRegistry {
public:
    // An id already present gets the new factory.
    static void add(u32 id, StageFactory factory);
    static void clear();
    static u32 count();
    static u32 id(u32 i);
    static StageFactory factory(u32 i);

private:
    static HashTab<StageFactory> &table();
};

// The id of a stage: hash_string of its class name.
u32 stage_id(const char *class_name);
