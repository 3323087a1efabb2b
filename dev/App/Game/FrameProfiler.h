// The frame profiler: counters of the frame rate, the renderer's work per frame and
// each engine system's share of the frame, sampled once a second while profiling is
// on and written as "profiler.csv" at the end; and Ctrl+Alt+W, which switches the
// renderer between wireframe and solid filling.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/Array.h"
#include "Core/Runtime/Updatable.h"
#include "Driver/Input/EventHandlers.h"
#include "Driver/Video/Render.h"

class FrameProfiler {
public:
    // The renderer's per-frame counters, in the order their columns are made.
    enum CounterIndex { CounterFps, CounterPpf, CounterDip, CounterDp, CounterSttx, CounterCount };
    enum : u32 { NoCounter = 0xFFFFFFFFu, SamplePeriodMs = 1000 };
    static const char *const CounterNames[CounterCount];
    static const char *const UpdatableCounterName;
    static const char *const FileName;

    // Key releases, ticks and device resets reach the profiler through this.
    class Listener : public KeyboardEventHandler, public Updatable, public VideoRenderEventHandler {
    public:
        explicit Listener(FrameProfiler *profiler) : _profiler(profiler) {}
        void on_key_up(int vk) override;
        void update(int dt_ms) override;
        void after_reset() override;

    private:
        FrameProfiler *_profiler;
    };

    FrameProfiler();
    virtual ~FrameProfiler();
    FrameProfiler(const FrameProfiler &) = delete;
    FrameProfiler &operator=(const FrameProfiler &) = delete;

    // Registers the counters with the program's counter set and starts listening.
    void start();
    // Stops listening and writes every counter into "profiler.csv" in the working
    // folder; false when the file could not be written.
    bool stop();

    bool is_started() const { return _started != 0; }
    bool wireframe() const { return _wireframe != 0; }
    u32 counter_id(CounterIndex index) const { return _counter_ids[index]; }
    u32 updatable_id() const { return _updatable_id; }
    const Array<unsigned int> &component_ids() const { return _component_ids; }

private:
    void _on_key_up(int vk);
    void _on_tick(int dt_ms);
    void _add_frame();
    void _take_sample();
    void _reset_sums();
    void _apply_fill_mode();

    Listener _listener;
    u8 _wireframe;
    u32 _frames;
    Array<float> _component_ms;
    u32 _period;
    u32 _elapsed;
    u32 _counter_ids[CounterCount];
    u32 _updatable_id;
    Array<unsigned int> _component_ids;

    // The sums behind the shares, over the frames counted since the last sample.
    f64 _frame_ms;
    f64 _updatable_ms;
    // The renderer's run totals at the last sample: the sample takes the difference.
    Render::Statistics _render_mark;
    u32 _render_frames_mark;
    // The video system's work is its drawing, outside its tick: the renderer's work
    // time at the last tick, and the video system's place among the components.
    f64 _render_work_mark;
    u32 _video_index;
    u8 _started;
};
