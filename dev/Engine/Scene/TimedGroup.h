// Several timed objects run as one: together, or one after another. The group owns
// its items and deletes each in the first step that finds it finished.
#pragma once

#include "Engine/Scene/Timed.h"

class TimedGroup : public Timed {
public:
    // sequential: one item at a time, in order; otherwise all together.
    explicit TimedGroup(bool sequential);
    // Deletes the items still held.
    ~TimedGroup() override;

    // The group owns the item from now on. With a non-zero id and a handler, the item
    // takes the id and the handler; otherwise it keeps its own. A running group that
    // runs its items together starts the new one at once.
    void add(Timed *item, u32 event_id = 0, TimedEventHandler *handler = nullptr);

    // Starts the first item (sequential) or every item.
    void start() override;
    // Tells the group's handlers, then finishes every item still held.
    void finish() override;
    // Steps the items, deletes the finished ones, starts the next one, and finishes
    // the group once none is left. Does nothing while paused.
    void update(u32 dt_ms) override;

    bool is_sequential() const { return _sequential; }
    u32 item_count() const { return _items.count(); }
    Timed *item(u32 index) const { return _items[index]; }

private:
    Array<Timed *> _items;
    bool _sequential;
};
