// What the menu stages share: building a screen so that its events reach the stage
// and then the menu sounds, telling "back" and an activation from other events,
// and finding a control of the kind the stage needs.
#pragma once

#include "App/GameEngine/qa_CasualGameStage.h"

class GuiEvent;

class MenuStage : public CasualGameStage {
public:
    // Escape, from the keyboard.
    static bool is_escape(const GuiEvent &e);
    // Enter from the keyboard or the left mouse button: what presses a push button.
    static bool is_activation(const GuiEvent &e);

    // The control `id` of `screen` when it is of the widget class `class_id`; null,
    // with a line naming the screen file, when it is missing or of another kind (a
    // screen file that lacks a control leaves that part of the stage out).
    static ScreenItem *find_control(ScreenItem &screen, const char *id, u32 class_id, const char *screen_file);
    template <class W>
    static W *find(ScreenItem &screen, const char *id, const char *screen_file) {
        return static_cast<W *>(find_control(screen, id, W::ClassId(), screen_file));
    }
    // The text of a label or of an edit box; false for an item of another kind (or none).
    static bool set_item_text(ScreenItem *item, const char *text);

protected:
    // Builds `screen` from its file and adds the stage, then (with `sound`) the menu
    // sounds, to its listeners.
    void _build_screen(ScreenItem &screen, const char *file, bool sound = true);
};
