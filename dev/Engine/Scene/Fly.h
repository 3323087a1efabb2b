// Moves its target from one point to another with a quadratic ease-out, scaling it
// from a start scale to an end scale on the way.
#pragma once

#include "Engine/Scene/VOEffect.h"

class DataNode;

class Fly : public VOEffect {
public:
    // From (0, 0) to (0, 0) in 1000 ms, scales 1.
    Fly();
    Fly(f32 x1, f32 y1, f32 x2, f32 y2, u32 duration_ms);

    void set_from(f32 x, f32 y) {
        from_x = x;
        from_y = y;
    }
    void set_to(f32 x, f32 y) {
        to_x = x;
        to_y = y;
    }
    // Reads the node "Fly" of a configuration file; false (logged, nothing changed)
    // when the file cannot be read or has no such node.
    virtual bool construct(const char *file);
    // "full_time" (10000 by default), "x1", "y1", "x2", "y2"; the scales are not read.
    virtual bool process_desc(DataNode *desc);

    // Puts the target at the start point, then tells the handlers.
    void start() override;
    // The target is drawn one step behind the clock: the first step shows the start,
    // the finishing step the end. A duration of 0 ends at the first step.
    void update(u32 dt_ms) override;

    f32 from_x, from_y, to_x, to_y;
    f32 start_scale_x, start_scale_y, end_scale_x, end_scale_y;
};
