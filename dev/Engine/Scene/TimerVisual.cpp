// The clock picture's description.
#include "Engine/Scene/TimerVisual.h"


// Loads the clock's description and counts its frames after the base has bound the image.
bool TimerVisual::construct(const char *file) { return _construct_from(file, "timer"); }

void TimerVisual::process_desc(DataNode *desc) {
    if (!desc)
        return;
    VisualObject::process_desc(desc);
    _frame_count = _image.frame_count();
}
