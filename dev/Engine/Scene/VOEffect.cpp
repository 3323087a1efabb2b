// The plain visual-object effect: notifications with the target, and the delay step.
#include "Engine/Scene/VOEffect.h"

void VOEffect::start() {
    Timed::start();
    notify(EventStart, _event_id, &_target);
}

void VOEffect::finish() {
    _finished = true;
    notify(EventFinish, _event_id, &_target);
}

void VOEffect::pause() {
    Timed::pause();
    notify(EventPause, _event_id, &_target);
}

void VOEffect::resume() {
    Timed::resume();
    notify(EventResume, _event_id, &_target);
}

void VOEffect::update(u32 dt_ms) {
    _elapsed += dt_ms;
    if (_elapsed >= _duration)
        finish();
}
