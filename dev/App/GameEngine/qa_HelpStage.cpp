// The help stage: PLAY starts a game, MENU and Escape go back.
#include "App/GameEngine/qa_HelpStage.h"

#include "Core/Text/Hash.h"
#include "Engine/Gui/gui_GuiEvent.h"
#include "Engine/Gui/gui_Slider.h"

#include <new>

namespace {
const u32 PlayStageId = stage_id("LevelPlayStage");
const u32 PlayId = hash_string("PUSH_BUTTON_PLAY");
const u32 MenuId = hash_string("PUSH_BUTTON_MENU");
const u32 ScrollId = hash_string("HELP_SCROLL");
} // namespace

const char *const HelpStage::ScreenFile = "./GUI/menu-Help.lcfg";

CasualGameStage *HelpStage::create() { return new (std::nothrow) HelpStage; }

void HelpStage::on__enter() {
    _build_screen(root, ScreenFile);
    setup_cursor();
    show_screen(root, true);
    // The text's scroll bar shows where the text is, not how much of it is read.
    ScreenItem *scroll = root.find_child(ScrollId);
    if (scroll && scroll->class_id == Slider::ClassId())
        static_cast<Slider *>(scroll)->fill_shown = 0;
}

void HelpStage::on__leave() { show_screen(root, false); }

void HelpStage::on_gui_event(GuiEvent &e) {
    if (is_escape(e)) {
        app->switch_to_previous();
        return;
    }
    if (!is_activation(e))
        return;
    const u32 sender = hash_string(e.sender_id.text());
    if (sender == PlayId)
        app->switch_to(PlayStageId);
    else if (sender == MenuId)
        app->switch_to_previous();
}
