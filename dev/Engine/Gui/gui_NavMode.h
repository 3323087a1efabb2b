// How the arrow keys move the focus among an item's children.
#pragma once

#include "Core/Base/Types.h"

class DataNode;

class NavMode {
public:
    enum : u32 { navHorisontal = 0, navVertical = 1, navNone = 2 };

    NavMode() : value(navNone) {}

    // From the item's "nav_mode" text; anything but the two names means none.
    void set(const DataNode *desc);
    // -1 or +1 for an arrow of this mode, else 0.
    i32 step(u32 key) const;

    u32 value;
};
