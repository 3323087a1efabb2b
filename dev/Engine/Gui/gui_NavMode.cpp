// NavMode: reading the mode and turning arrow keys into steps.
#include "Engine/Gui/gui_NavMode.h"

#include "Engine/Gui/gui_DescKeys.h"

#include <cstring>

void NavMode::set(const DataNode *desc) {
    const char *text = DescKeys::string(desc, "nav_mode", "", "ScreenItem");
    if (strcmp(text, "navHorisontal") == 0)
        value = navHorisontal;
    else if (strcmp(text, "navVertical") == 0)
        value = navVertical;
    else
        value = navNone;
}

i32 NavMode::step(u32 key) const {
    if (value == navHorisontal)
        return key == KeyLeft ? -1 : key == KeyRight ? 1 : 0;
    if (value == navVertical)
        return key == KeyUp ? -1 : key == KeyDown ? 1 : 0;
    return 0;
}
