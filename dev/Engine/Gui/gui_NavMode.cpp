// NavMode: reading the mode and turning arrow keys into steps.
#include "Engine/Gui/gui_NavMode.h"

#include "Engine/Gui/gui_DescKeys.h"
#include "Win32/Input.h"

#include <cstring>

// Turns a description's text into a mode, and an arrow key into a step along that mode's axis. The
// names must match exactly, case included.
void NavMode::set(const DataNode *desc) {
    const char *text = DescKeys::string(desc, "nav_mode", "", "ScreenItem");
    if (strcmp(text, "navHorisontal") == 0)
        value = navHorisontal;
    else if (strcmp(text, "navVertical") == 0)
        value = navVertical;
    else
        value = navNone;
}

// An arrow of the other axis gives 0, so ScreenItem::on_gui_event() passes it up.
i32 NavMode::step(u32 key) const {
    if (value == navHorisontal)
        return key == VK_LEFT ? -1 : key == VK_RIGHT ? 1 : 0;
    if (value == navVertical)
        return key == VK_UP ? -1 : key == VK_DOWN ? 1 : 0;
    return 0;
}
