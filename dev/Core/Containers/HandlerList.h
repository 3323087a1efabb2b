// The handlers a source (an input device, a connection, a timer) delivers its
// events to. Handlers may add and remove themselves or others while an event is
// being delivered: additions wait until the delivery ends, removals leave a gap
// that is skipped and closed afterwards.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Base/Types.h"

template <class H> class HandlerList {
public:
    HandlerList() : _emptied(0), _depth(0) {}
    virtual ~HandlerList() {}

    // A handler is never listed twice; a null one is ignored.
    void add_handler(H *handler) {
        if (!handler)
            return;
        if (_depth) {
            if (_active.index_of(handler) < 0 && _pending.index_of(handler) < 0)
                _pending.append(handler);
        } else if (_active.index_of(handler) < 0) {
            _active.append(handler);
        }
    }

    void remove_handler(H *handler) {
        if (!handler)
            return;
        i32 at = _active.index_of(handler);
        if (at >= 0) {
            if (_depth) {
                _active[u32(at)] = nullptr;
                ++_emptied;
            } else {
                _active.erase(u32(at));
            }
            return;
        }
        at = _pending.index_of(handler);
        if (at >= 0)
            _pending.erase(u32(at));
    }

    // Listed handlers in delivery order (outside a delivery there are no gaps).
    u32 handler_count() const { return _active.count(); }
    H *handler(u32 i) const { return _active[i]; }
    bool is_dispatching() const { return _depth != 0; }

protected:
    // Calls `op` with `args` on every handler listed when the delivery starts, first
    // to last. A delivery started from inside a handler runs over the same list;
    // the list is tidied only when the outermost one ends.
    template <class... P, class... A> void dispatch(void (H::*op)(P...), const A &...args) {
        ++_depth;
        u32 count = _active.count();
        for (u32 i = 0; i < count; ++i) {
            H *handler = _active[i];
            if (handler)
                (handler->*op)(args...);
        }
        if (--_depth)
            return;
        for (H *added : _pending)
            _active.append(added);
        _pending.clear();
        if (_emptied) {
            u32 kept = 0;
            for (u32 i = 0; i < _active.count(); ++i)
                if (_active[i])
                    _active[kept++] = _active[i];
            _active.resize(kept);
            _emptied = 0;
        }
    }

private:
    HandlerList(const HandlerList &) = delete;
    HandlerList &operator=(const HandlerList &) = delete;

    Array<H *> _active;
    Array<H *> _pending;
    u32 _emptied; // gaps made during the current delivery
    u32 _depth;   // deliveries running (nested ones included)
};
