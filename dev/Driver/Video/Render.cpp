// The device-independent part of Render: the reserved selectors, the list of reset
// handlers with its delivery rules, and the frame counters added up over the run.
#include "Driver/Video/Render.h"

#include "Core/Runtime/Timer.h"

#include <cstdint>

// Lets handlers follow a device reset and accumulates frame counters and working time. Both reset
// notices run through _deliver, which raises _delivering while it walks _handlers. Under that
// flag, adding parks a newcomer in a second list and removing only nulls the slot; _deliver
// settles both after the walk.
VertexDecl *const Render::DefaultVertexDecl = reinterpret_cast<VertexDecl *>(uintptr_t(1));
VertexProg *const Render::DefaultVertexProg = reinterpret_cast<VertexProg *>(uintptr_t(2));
FragmentShader *const Render::DefaultFragmentShader = reinterpret_cast<FragmentShader *>(uintptr_t(3));

Render::Render() : _class_id(0), _handlers(mem_tmp()), _added_during_delivery(mem_tmp()), _nulled_count(0),
                   _delivering(0), _totals(), _frames_counted(0), _work_ms(0.0), _work_since(0), _work_depth(0) {}

Render::~Render() {}

void Render::add_reset_handler(VideoRenderEventHandler *handler) {
    if (!handler)
        return;
    // Listed already (and not removed in this delivery): never twice.
    if (_handlers.index_of(handler) >= 0)
        return;
    if (_delivering) {
        if (_added_during_delivery.index_of(handler) < 0)
            _added_during_delivery.append(handler);
        return;
    }
    _handlers.append(handler);
}

void Render::remove_reset_handler(VideoRenderEventHandler *handler) {
    // A null argument must stop here: during a delivery it would match a slot already nulled and
    // be counted again.
    if (!handler)
        return;
    i32 at = _handlers.index_of(handler);
    if (at >= 0) {
        if (_delivering) {
            // Erasing now would disturb the positions _deliver is stepping through. A handler
            // removed and added again in the same delivery is no longer found here, so it waits
            // aside and rejoins at the end.
            _handlers[u32(at)] = nullptr;
            ++_nulled_count;
        } else {
            _handlers.erase(u32(at));
        }
        return;
    }
    at = _added_during_delivery.index_of(handler);
    if (at >= 0)
        _added_during_delivery.erase(u32(at));
}

u32 Render::reset_handler_count() const {
    u32 n = 0;
    for (VideoRenderEventHandler *h : _handlers)
        if (h)
            ++n;
    // Nulled slots are left out and waiting newcomers included, so the count is right even when
    // asked from inside a notice.
    return n + _added_during_delivery.count();
}

void Render::_add_frame_statistics(const Statistics &frame) {
    _totals.draw_calls += frame.draw_calls;
    _totals.indexed_buffer_draws += frame.indexed_buffer_draws;
    _totals.buffer_draws += frame.buffer_draws;
    _totals.user_memory_draws += frame.user_memory_draws;
    _totals.triangles += frame.triangles;
    _totals.texture_selections += frame.texture_selections;
    ++_frames_counted;
}

void Render::_work_begins() {
    if (_work_depth++ == 0)
        _work_since = Timer::now();
}

void Render::_work_ends() {
    // An unmatched end returns before the decrement, which would wrap the unsigned depth. For
    // begin, begin, end, end the depth runs 1, 2, 1, 0, and only the last end adds time.
    if (_work_depth == 0 || --_work_depth != 0)
        return;
    // Working in f64 keeps fractions: 5000 ticks at 10000000 per second add 0.5 ms.
    _work_ms += f64(Timer::now() - _work_since) * 1000.0 / f64(Timer::frequency());
}

void Render::_deliver_before_reset() { _deliver(&VideoRenderEventHandler::before_reset); }
void Render::_deliver_after_reset() { _deliver(&VideoRenderEventHandler::after_reset); }

void Render::_deliver(void (VideoRenderEventHandler::*notice)()) {
    _delivering = 1;
    // The list does not grow while delivering (newcomers wait aside), but entries may
    // turn null: read each one afresh.
    for (u32 i = 0; i < _handlers.count(); ++i) {
        VideoRenderEventHandler *h = _handlers[i];
        if (h)
            (h->*notice)();
    }
    _delivering = 0;
    for (VideoRenderEventHandler *h : _added_during_delivery)
        _handlers.append(h);
    _added_during_delivery.clear();
    // One null is erased per removal counted, so a delivery without removals skips the search.
    for (; _nulled_count > 0; --_nulled_count) {
        i32 at = _handlers.index_of(nullptr);
        if (at < 0)
            break;
        _handlers.erase(u32(at));
    }
    _nulled_count = 0;
}
