// The small base that carries a widget's class id: the hash of the class name the
// widget factory made it by, 0 for items made another way.
#pragma once

#include "Core/Base/Types.h"

class WidgetClass {
public:
    WidgetClass() : class_id(0) {}
    virtual ~WidgetClass() {}

    u32 class_id;
};
