// The frame countdown step.
#include "Engine/Scene/FrameEffect.h"

void FrameEffect::start() {
    Timed::start();
    if (VisualObject *t = target())
        t->set_frame(start_frame);
}

void FrameEffect::update(u32 dt_ms) {
    if (!_running || _paused || _finished)
        return;
    _elapsed += dt_ms;
    if (_elapsed >= _duration) {
        if (VisualObject *t = target())
            t->set_frame(0);
        finish();
        return;
    }
    // elapsed < duration here, so the frames passed stay below start frame + 1; the
    // product is taken in 64 bits so that a long countdown cannot wrap it.
    u64 passed = (u64(start_frame) + 1) * _elapsed / _duration;
    if (VisualObject *t = target())
        t->set_frame(start_frame - u32(passed));
}
