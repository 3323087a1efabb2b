// The round timer's clock picture: a visual object whose frames run from the full
// clock to the empty one.
#pragma once

#include "Engine/Scene/VisualObject.h"

class TimerVisual : public VisualObject {
public:
    TimerVisual() : VisualObject(false), _frame_count(1) {}

    // Reads the node "timer" of a configuration file; false when the file could not
    // be read.
    bool construct(const char *file) override;
    // The keys of a visual object; the frame count becomes that of the bound image.
    // A null node changes nothing.
    void process_desc(DataNode *desc) override;

    u32 get_frame_count() const { return _frame_count; }

private:
    u32 _frame_count;
};
