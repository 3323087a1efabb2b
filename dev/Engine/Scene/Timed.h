// Things that run for a while and then end: the listener interface, the handler
// lists with their deferred joins, and the timed base with its flags, event id,
// elapsed time and duration in whole milliseconds.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/Array.h"

class VisualObject;
class VisualObjectRef;

// Told of a timed object's start, finish, pause and resume with its event id and the
// visual object it drives (null when it drives none). Never owned by what tells it.
class TimedEventHandler {
public:
    virtual ~TimedEventHandler() {}
    virtual void on_timed_start(u32 event_id, VisualObject *object) {
        (void)event_id;
        (void)object;
    }
    virtual void on_timed_finish(u32 event_id, VisualObject *object) {
        (void)event_id;
        (void)object;
    }
    virtual void on_timed_pause(u32 event_id, VisualObject *object) {
        (void)event_id;
        (void)object;
    }
    virtual void on_timed_resume(u32 event_id, VisualObject *object) {
        (void)event_id;
        (void)object;
    }
};

// The handler lists: handlers that join while a notification runs wait until it ends.
class TimedEventSource {
public:
    enum Event : u32 { EventStart, EventFinish, EventPause, EventResume };

    TimedEventSource();
    virtual ~TimedEventSource();
    TimedEventSource(const TimedEventSource &) = delete;
    TimedEventSource &operator=(const TimedEventSource &) = delete;

    // Listed once; a handler added during a notification hears the next one. There
    // is no removal: a handler outlives every timed object that lists it.
    void add_handler(TimedEventHandler *handler);
    u32 handler_count() const { return _handlers.count(); }

protected:
    // Tells every listed handler, first to last. The object is read again for each
    // handler, so that one deleted by an earlier handler reaches the later ones as null.
    void notify(Event event, u32 event_id, const VisualObjectRef *object);

private:
    Array<TimedEventHandler *> _handlers;
    Array<TimedEventHandler *> _pending;
    u32 _notifying; // depth: a handler may finish the object again from inside
};

class Timed : public TimedEventSource {
public:
    enum : u32 { DefaultDuration = 1000 };

    Timed();
    explicit Timed(u32 duration_ms);
    ~Timed() override {}

    // Running, not finished, elapsed 0; the paused flag stays; nobody is told.
    virtual void start();
    // Finished (running stays set); the handlers hear of it with no object.
    virtual void finish();
    virtual void pause() { _paused = true; }
    virtual void resume() { _paused = false; }
    virtual void update(u32 dt_ms) = 0;
    virtual void set_duration(u32 ms) { _duration = ms; }

    void set_event_id(u32 id) { _event_id = id; }
    u32 get_event_id() const { return _event_id; }
    bool is_running() const { return _running; }
    bool is_finished() const { return _finished; }
    bool is_paused() const { return _paused; }
    u32 duration() const { return _duration; }
    u32 elapsed() const { return _elapsed; }
    // A saved round puts its timer back where it stood.
    void set_elapsed(u32 ms) { _elapsed = ms; }

protected:
    bool _running;
    bool _finished;
    bool _paused;
    u32 _event_id;
    u32 _elapsed;
    u32 _duration;
};
