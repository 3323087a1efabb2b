// Timed objects: handler lists, notifications and the base flags.
#include "Engine/Scene/Timed.h"

#include "Engine/Scene/VisualObject.h"

// Keeps the handler lists and the base flags of everything that runs for a time. Handlers go
// straight into the main list, or into a waiting list while a notification is on its way, and the
// outermost notification merges the two at its end. Starting only resets state, whereas finishing
// also notifies.
TimedEventSource::TimedEventSource() : _handlers(mem_tmp()), _pending(mem_tmp()), _notifying(0) {}

TimedEventSource::~TimedEventSource() {}

void TimedEventSource::add_handler(TimedEventHandler *handler) {
    if (!handler)
        return;
    // Appending to the list being walked would let a newcomer hear the current event, hence the
    // second list. Duplicates are checked only within the chosen list; the merge in notify checks
    // the other.
    Array<TimedEventHandler *> &list = _notifying ? _pending : _handlers;
    if (list.index_of(handler) < 0)
        list.append(handler);
}

void TimedEventSource::notify(Event event, u32 event_id, const VisualObjectRef *object) {
    ++_notifying;
    // Handlers that join meanwhile wait in the pending list, so the count holds.
    for (u32 i = 0; i < _handlers.count(); ++i) {
        TimedEventHandler *h = _handlers[i];
        if (!h)
            continue;
        VisualObject *target = object ? object->get() : nullptr;
        switch (event) {
        case EventStart:
            h->on_timed_start(event_id, target);
            break;
        case EventFinish:
            h->on_timed_finish(event_id, target);
            break;
        case EventPause:
            h->on_timed_pause(event_id, target);
            break;
        case EventResume:
            h->on_timed_resume(event_id, target);
            break;
        }
    }
    // A nested call leaves the merge to the outermost one, whose loop still walks _handlers.
    if (--_notifying)
        return;
    for (u32 i = 0; i < _pending.count(); ++i)
        if (_handlers.index_of(_pending[i]) < 0)
            _handlers.append(_pending[i]);
    _pending.clear();
}

Timed::Timed() : Timed(DefaultDuration) {}

Timed::Timed(u32 duration_ms)
    : _running(false), _finished(false), _paused(false), _event_id(0), _elapsed(0), _duration(duration_ms) {}

void Timed::start() {
    _running = true;
    _finished = false;
    _elapsed = 0;
}

void Timed::finish() {
    // Set before notifying, so a handler that asks already sees the object as finished.
    _finished = true;
    notify(EventFinish, _event_id, nullptr);
}
