// The countdown timer's step: count down, then fire once and stop.
#include "Engine/Internet/CountdownTimer.h"

CountdownTimer::CountdownTimer() : _period(0), _remaining(0) { pausable = 1; }

CountdownTimer::~CountdownTimer() {}

void CountdownTimer::start() {
    _remaining = _period;
    active = 1;
}

void CountdownTimer::update(int dt_ms) {
    if (_remaining > 0) {
        _remaining -= dt_ms;
        return;
    }
    // Stopped before anyone is told, so that a handler may start it again.
    _remaining = 0;
    active = 0;
    dispatch(&CountdownTimerEventHandler::on_countdown);
}
