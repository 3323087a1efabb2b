// The timed object that drives one visual object: it tells its handlers of its start,
// finish, pause and resume with that object. A plain one, without a target, is a delay.
#pragma once

#include "Engine/Scene/Timed.h"
#include "Engine/Scene/VisualObject.h"

class VOEffect : public Timed {
public:
    VOEffect() {}
    explicit VOEffect(u32 duration_ms) : Timed(duration_ms) {}
    ~VOEffect() override {}

    // Not owned. Deleting the object while the effect runs clears the target: the
    // effect then runs on without touching it and reports null.
    void set_target(VisualObject *object) { _target.set(object); }
    VisualObject *target() const { return _target.get(); }

    void start() override;
    void finish() override;
    void pause() override;
    void resume() override;
    // Counts the time and finishes once the duration has passed; tests none of the
    // flags (whoever steps it stops once it has finished).
    void update(u32 dt_ms) override;

protected:
    VisualObjectRef _target;
};
