// The frame profiler: the counters it keeps in the program's counter set, the
// per-frame sums behind them, and the wireframe switch.
#include "App/Game/FrameProfiler.h"

#include "Core/Runtime/DebugCounterSet.h"
#include "Core/Debug/Log.h"
#include "Core/Runtime/Core.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Input/Keyboard.h"
#include "Driver/Video/VideoSystem.h"
#include "Win32/Input.h"

#include <cstdio>

namespace {
const char *const Category = "FrameProfiler";

// The renderer's fill modes.
enum : u32 { FillWireframe = 2, FillSolid = 3 };

Keyboard *keyboard() { return InputSystem::instance()->keyboard(); }
} // namespace

const char *const FrameProfiler::CounterNames[CounterCount] = {"FPS", "PPF", "DIP", "DP", "STTX"};
// As the components' names below read once formatted: "(%)".
const char *const FrameProfiler::UpdatableCounterName = "Updatable (%)";
const char *const FrameProfiler::FileName = "profiler.csv";

void FrameProfiler::Listener::on_key_up(int vk) { _profiler->_on_key_up(vk); }
void FrameProfiler::Listener::update(int dt_ms) { _profiler->_on_tick(dt_ms); }
// A reset puts the device's default states back: wireframe stays as the player set it.
void FrameProfiler::Listener::after_reset() { _profiler->_apply_fill_mode(); }

FrameProfiler::FrameProfiler()
    : _listener(this), _wireframe(0), _frames(0), _component_ms(mem_std()), _period(0), _elapsed(0),
      _updatable_id(NoCounter), _component_ids(mem_std()), _frame_ms(0.0), _updatable_ms(0.0), _render_mark(),
      _render_frames_mark(0), _render_work_mark(0.0), _video_index(NoCounter), _started(0) {
    for (u32 &id : _counter_ids)
        id = NoCounter;
}

FrameProfiler::~FrameProfiler() {
    // A profiler never stopped must not stay on the keyboard's or the renderer's lists.
    if (!_started)
        return;
    if (Keyboard *keys = keyboard())
        keys->remove_handler(&_listener);
    if (Render *render = VideoSystem::Instance()->render())
        render->remove_reset_handler(&_listener);
}

void FrameProfiler::start() {
    if (Keyboard *keys = keyboard())
        keys->add_handler(&_listener);
    else
        Log::warning(Category, "no keyboard: Ctrl+Alt+W does nothing\n");
    Render *render = VideoSystem::Instance()->render();
    if (render)
        render->add_reset_handler(&_listener);

    DebugCounterSet *set = DebugCounterSet::Instance();
    if (!set) {
        Log::error(Category, "no memory for the counters: nothing is recorded\n");
    } else if (_counter_ids[CounterFps] == NoCounter) { // once, however often started
        for (u32 i = 0; i < CounterCount; ++i)
            _counter_ids[i] = u32(set->add_counter(CounterNames[i], 0.0f));
        _updatable_id = u32(set->add_counter(UpdatableCounterName, 0.0f));
        Core *core = Core::Instance();
        for (u32 i = 0; i < core->component_count(); ++i) {
            if (core->component(i) == VideoSystem::Instance())
                _video_index = i;
            char name[128];
            snprintf(name, sizeof(name), "%s (%%)", core->component_name(i));
            _component_ids.append(u32(set->add_counter(name, 0.0f)));
        }
        _component_ms.resize(core->component_count());
    }

    _elapsed = 0;
    _period = SamplePeriodMs;
    _reset_sums();
    if (render) {
        _render_mark = render->statistics_total();
        _render_frames_mark = render->frames_counted();
        _render_work_mark = render->work_ms_total();
    }
    _started = 1;
    _listener.active = 1;
}

bool FrameProfiler::stop() {
    _listener.active = 0;
    if (Keyboard *keys = keyboard())
        keys->remove_handler(&_listener);
    if (Render *render = VideoSystem::Instance()->render())
        render->remove_reset_handler(&_listener);
    _started = 0;
    DebugCounterSet *set = DebugCounterSet::Instance();
    if (!set || !set->save("*", FileName)) {
        Log::error(Category, "can't write \"%s\"\n", FileName);
        return false;
    }
    Log::info(Category, "counters written to \"%s\"\n", FileName);
    return true;
}

void FrameProfiler::_on_key_up(int vk) {
    if (vk != 'W')
        return;
    Keyboard *keys = keyboard();
    if (!keys || !keys->is_key_down(VK_CONTROL) || !keys->is_key_down(VK_MENU))
        return;
    if (!VideoSystem::Instance()->render())
        return;
    _wireframe = !_wireframe;
    _apply_fill_mode();
}

void FrameProfiler::_apply_fill_mode() {
    if (Render *render = VideoSystem::Instance()->render())
        render->set_fill_mode(_wireframe ? FillWireframe : FillSolid);
}

void FrameProfiler::_on_tick(int dt_ms) {
    if (_period == 0) {
        _listener.active = 0;
        return;
    }
    // The first tick after starting comes with 0 ms and follows no frame of ours:
    // what was drawn until now belongs to no frame counted.
    if (dt_ms <= 0) {
        if (Render *render = VideoSystem::Instance()->render())
            _render_work_mark = render->work_ms_total();
        return;
    }
    _add_frame();
    _elapsed += u32(dt_ms);
    if (_elapsed <= _period)
        return;
    _take_sample();
    while (_elapsed > _period)
        _elapsed -= _period;
}

void FrameProfiler::_add_frame() {
    // Core's figures at a tick are those of the frame before it, all of one frame.
    Core *core = Core::Instance();
    ++_frames;
    _frame_ms += core->frame_ms();
    _updatable_ms += core->updatable_update_ms();
    for (u32 i = 0; i < _component_ms.count(); ++i)
        _component_ms[i] += f32(core->component_update_ms(i));
    // The drawing since the last tick: that of the frame Core's figures describe.
    if (Render *render = VideoSystem::Instance()->render()) {
        const f64 work = render->work_ms_total();
        if (_video_index < _component_ms.count())
            _component_ms[_video_index] += f32(work - _render_work_mark);
        _render_work_mark = work;
    }
}

void FrameProfiler::_take_sample() {
    DebugCounterSet *set = DebugCounterSet::Instance();
    if (!set || _frames == 0) {
        _reset_sums();
        return;
    }
    const f64 total = _frame_ms;
    auto share = [total](f64 ms) { return total > 0.0 ? f32(100.0 * ms / total) : 0.0f; };
    for (u32 i = 0; i < _component_ids.count() && i < _component_ms.count(); ++i)
        set->add_sample(_component_ids[i], share(_component_ms[i]));
    set->add_sample(_updatable_id, share(_updatable_ms));
    set->add_sample(_counter_ids[CounterFps], Core::Instance()->fps());

    // The renderer zeroes its counters at every present: its run totals since the
    // last sample, over the frames presented since, give the averages per frame.
    if (Render *render = VideoSystem::Instance()->render()) {
        const Render::Statistics &now = render->statistics_total();
        const u32 frames = render->frames_counted() - _render_frames_mark;
        if (frames > 0) {
            const Render::Statistics &then = _render_mark;
            const u32 indexed = now.indexed_buffer_draws - then.indexed_buffer_draws;
            const u32 all = now.draw_calls - then.draw_calls;
            set->add_sample(_counter_ids[CounterPpf], f32((now.triangles - then.triangles) / frames));
            set->add_sample(_counter_ids[CounterDip], f32(indexed / frames));
            set->add_sample(_counter_ids[CounterDp], f32((all - indexed) / frames));
            set->add_sample(_counter_ids[CounterSttx],
                            f32((now.texture_selections - then.texture_selections) / frames));
        }
        _render_mark = now;
        _render_frames_mark = render->frames_counted();
    }
    _reset_sums();
}

void FrameProfiler::_reset_sums() {
    _frames = 0;
    _frame_ms = 0.0;
    _updatable_ms = 0.0;
    for (float &ms : _component_ms)
        ms = 0.0f;
}
