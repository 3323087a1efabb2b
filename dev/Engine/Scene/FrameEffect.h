// Steps its target's frame index from a start frame down to 0 over the duration,
// each frame shown for about duration / (start frame + 1).
#pragma once

#include "Engine/Scene/VOEffect.h"

class FrameEffect : public VOEffect {
public:
    FrameEffect() : start_frame(0) {}

    // The target shows the start frame; nobody is told.
    void start() override;
    // A duration of 0 ends at the first step, on frame 0.
    void update(u32 dt_ms) override;

    u32 start_frame;
};
