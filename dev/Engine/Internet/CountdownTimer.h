// A one-shot timer stepped by the per-tick pass: once started it counts its period
// down and then tells its listeners once. A listener that wants another tick starts
// it again from inside the notification.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/HandlerList.h"
#include "Core/Runtime/Updatable.h"

class CountdownTimerEventHandler {
public:
    virtual ~CountdownTimerEventHandler() {}
    virtual void on_countdown() {}
};

class CountdownTimer : public Updatable, public HandlerList<CountdownTimerEventHandler> {
public:
    // Inactive and pausable: a pause of all pausable objects holds it.
    CountdownTimer();
    ~CountdownTimer() override;

    // A running countdown keeps its remaining time.
    void set_period(i32 ms) { _period = ms; }
    i32 period() const { return _period; }
    i32 remaining() const { return _remaining; }

    // From the full period, also when already running.
    void start();

    // A handler added during a notification is first told at the next expiry.
    void add_event_handler(CountdownTimerEventHandler *handler) { add_handler(handler); }
    void remove_event_handler(CountdownTimerEventHandler *handler) { remove_handler(handler); }

    // Fires in the update after the one that used the time up, never in the same one.
    void update(int dt_ms) override;

private:
    i32 _period;
    i32 _remaining; // may fall below 0 before the timer fires
};
