// What every stage shares: the frame, the cursor set-up, showing a screen; and the
// registry of stage factories.
#include "App/GameEngine/qa_CasualGameStage.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Text/Hash.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Gui/gui_Cursor.h"
#include "Engine/Scene/World2D.h"

const char *const CasualGameStage::CursorFile = "GUI/cursor.lcfg";

void CasualGameStage::render() {
    VideoSystem *video = VideoSystem::Instance();
    Render *render = video->render();
    if (!render)
        return;
    render->clear(0xFF000000u, 1.0f);
    if (render->begin()) {
        // The 2D pass's states: depth kept, textures a little sharper, and vertex
        // colours taken as they are (with lighting on and no lights they come out black).
        render->set_z_enable(true);
        render->set_z_write(true);
        render->set_z_func(4); // less-or-equal
        render->set_mip_bias(0, -0.5f);
        render->set_lighting(false);
        if (Render2D *batch = video->render2d()) {
            batch->begin();
            World2D::Instance()->visualize(1);
            batch->end();
            // The cursor's own pass, so that it lies over everything.
            batch->begin();
            Cursor::Instance()->visualize(batch);
            batch->end();
        }
        render->end();
    }
    render->present();
}

void CasualGameStage::setup_cursor() {
    DataTree tree;
    DataParser parser;
    if (!parser.parse(CursorFile, &tree) || !tree.root())
        return;
    const DataNode *manager = tree.root()->find_child("manager");
    const DataNode *cursor = manager ? manager->find_child("cursor") : nullptr;
    if (cursor)
        Cursor::Instance()->process_desc(cursor);
}

void CasualGameStage::show_screen(ScreenItem &screen, bool show) {
    screen.set_visible(show);
    screen.set_focus(show, -1);
    screen.set_active(show);
}

HashTab<StageFactory> &StageRegistry::table() {
    static HashTab<StageFactory> factories(mem_std());
    return factories;
}

void StageRegistry::add(u32 id, StageFactory factory) { table().insert(id, factory); }

void StageRegistry::clear() { table().clear(); }

u32 StageRegistry::count() { return table().count(); }

u32 StageRegistry::id(u32 i) { return table()[i].key; }

StageFactory StageRegistry::factory(u32 i) { return table()[i].value; }

u32 stage_id(const char *class_name) { return hash_string(class_name); }
