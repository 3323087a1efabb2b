// The shared steps of the menu stages.
#include "App/GameEngine/qa_MenuStage.h"

#include "App/GameEngine/qa_MenuSound.h"
#include "Core/Debug/Log.h"
#include "Core/Text/Hash.h"
#include "Engine/Gui/gui_GuiEvent.h"
#include "Engine/Gui/gui_Label.h"
#include "Engine/Gui/gui_WinEditBox.h"
#include "Win32/Input.h"

namespace {
// Gives the menu stages their common tools for building a screen, classifying its events and
// reaching its controls by id. Control lookups check the widget class before a pointer is cast, so
// a faulty screen file costs a log line and a null pointer instead of a bad cast.
const u32 LeftButton = 0;
} // namespace

bool MenuStage::is_escape(const GuiEvent &e) { return e.device == GuiEvent::DeviceKeyboard && e.code == VK_ESCAPE; }

bool MenuStage::is_activation(const GuiEvent &e) {
    return (e.device == GuiEvent::DeviceKeyboard && e.code == VK_RETURN) ||
           (e.device == GuiEvent::DeviceMouse && e.code == LeftButton);
}

// Callers must expect null. The class ids have to be equal, which is what makes the static_cast in
// find valid.
ScreenItem *MenuStage::find_control(ScreenItem &screen, const char *id, u32 class_id, const char *screen_file) {
    ScreenItem *item = screen.find_child(hash_string(id));
    if (!item) {
        Log::error("MenuStage", "\"%s\" has no control \"%s\": that part of the screen does nothing\n",
                   screen_file, id);
        return nullptr;
    }
    if (item->class_id != class_id) {
        Log::error("MenuStage", "\"%s\": control \"%s\" is a \"%s\", not the kind the screen needs\n", screen_file,
                   item->id().text(), item->type_name().text());
        return nullptr;
    }
    return item;
}

// Tries the label first, then the edit box; any other kind is left untouched, so callers need not
// know which one the screen file uses.
bool MenuStage::set_item_text(ScreenItem *item, const char *text) {
    if (!item)
        return false;
    if (item->class_id == Label::ClassId()) {
        static_cast<Label *>(item)->set_text(text);
        return true;
    }
    if (item->class_id == WinEditBox::ClassId()) {
        static_cast<EditBoxBase *>(item)->set_text(AString(text));
        return true;
    }
    return false;
}

void MenuStage::_build_screen(ScreenItem &screen, const char *file, bool sound) {
    screen.construct_from_cfg(file);
    // The stage is added before the sounds, so it is first in line for an event; passing false for
    // sound leaves the screen without the click.
    screen.add_event_handler(this);
    if (sound)
        screen.add_event_handler(MenuSound::instance());
}
