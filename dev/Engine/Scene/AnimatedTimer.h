// The round timer: a countdown that shows the remaining time in tenths of a second
// on a number visual and as a clock whose frames run from full to empty. Its owner
// steps it; it is not handed to the effect manager.
#pragma once

#include "Engine/Scene/VOEffect.h"

class DataNode;
class NumberVisual;
class TimerVisual;

class AnimatedTimer : public VOEffect {
public:
    AnimatedTimer() {}

    // "full_time" (ms) becomes the duration; a null node is logged and changes nothing.
    void process_desc(DataNode *node);
    // The two displays (not owned; deleting one makes the timer leave it alone).
    void set_number_visual(NumberVisual *number);
    void set_clock_visual(TimerVisual *clock);
    NumberVisual *number_visual() const;
    TimerVisual *clock_visual() const;

    // Elapsed 0, clock on its first frame, number on the whole time; nobody is told.
    void start() override;
    // The game's name for a start at each deal.
    void restart() { start(); }
    // Counts down and moves both displays; at the end shows 0 and the empty clock and
    // tells the handlers. A duration of 0 ends at the first step.
    void update(u32 dt_ms) override;

    // What the displays show for an elapsed time.
    u32 clock_frame(u32 elapsed_ms) const;
    u32 remaining_tenths(u32 elapsed_ms) const;

private:
    VisualObjectRef _number; // only ever a NumberVisual
    VisualObjectRef _clock;  // only ever a TimerVisual
};
