// Timed groups: adding, starting, stepping and finishing the items.
#include "Engine/Scene/TimedGroup.h"

// Runs a list of owned timed objects either side by side or in order. Each step deletes items
// found finished, updates the others and ends the group when the list is empty, so an empty
// running group finishes on its first step.
TimedGroup::TimedGroup(bool sequential) : _items(mem_tmp()), _sequential(sequential) {}

TimedGroup::~TimedGroup() {
    for (Timed *item : _items)
        delete item;
    _items.clear();
}

void TimedGroup::add(Timed *item, u32 event_id, TimedEventHandler *handler) {
    if (!item)
        return;
    _items.append(item);
    if (event_id && handler) {
        item->set_event_id(event_id);
        item->add_handler(handler);
    }
    if (_running && !_sequential)
        item->start();
}

void TimedGroup::start() {
    Timed::start();
    if (_sequential) {
        if (_items.count())
            _items[0]->start();
        return;
    }
    for (u32 i = 0; i < _items.count(); ++i)
        _items[i]->start();
}

void TimedGroup::finish() {
    Timed::finish();
    for (u32 i = 0; i < _items.count(); ++i)
        _items[i]->finish();
}

void TimedGroup::update(u32 dt_ms) {
    if (!_running || _paused || _finished)
        return;
    // A sequential group visits only its front item.
    u32 n = _sequential ? (_items.count() ? 1 : 0) : _items.count();
    u32 i = 0;
    while (i < n && i < _items.count()) {
        Timed *item = _items[i];
        if (item->is_finished()) {
            _items.erase(i);
            delete item;
            // Erasing moves the next item into slot i, so i stays and the end shrinks. With three
            // items and the second finished, n becomes 2 and slot 1 holds the former third.
            --n;
        } else {
            item->update(dt_ms);
            ++i;
        }
    }
    if (_items.count()) {
        // Starts the successor in a sequential group; its first update comes with the next step.
        if (!_items[0]->is_running())
            _items[0]->start();
        return;
    }
    finish();
}
