// Flights: description keys, the start point and the eased step.
#include "Engine/Scene/Fly.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Engine/Scene/Description.h"

namespace {
const char *const Category = "Fly";
}

Fly::Fly() : Fly(0.0f, 0.0f, 0.0f, 0.0f, DefaultDuration) {}

Fly::Fly(f32 x1, f32 y1, f32 x2, f32 y2, u32 duration_ms)
    : VOEffect(duration_ms), from_x(x1), from_y(y1), to_x(x2), to_y(y2), start_scale_x(1.0f), start_scale_y(1.0f),
      end_scale_x(1.0f), end_scale_y(1.0f) {}

bool Fly::construct(const char *file) {
    DataTree tree;
    if (!LoadConfig(file, &tree)) {
        Log::error(Category, "cannot read \"%s\", the flight stays as it is\n", file ? file : "");
        return false;
    }
    DataNode *root = tree.root();
    // A missing root or "Fly" node goes on as null, so process_desc logs it and answers false. It
    // copies plain numbers, so nothing refers to the local tree after the return.
    return process_desc(root ? root->find_child("Fly") : nullptr);
}

bool Fly::process_desc(DataNode *desc) {
    if (!desc) {
        Log::error(Category, "no description node, the flight stays as it is\n");
        return false;
    }
    using namespace description;
    i32 full_time = read_int(desc, "full_time", 10000, Category);
    // A time of 0 or less becomes 0, and the flight then ends at its first step.
    _duration = full_time > 0 ? u32(full_time) : 0;
    // An absent coordinate is set to 0 and does not keep its earlier value.
    from_x = read_float(desc, "x1", 0.0f, Category);
    from_y = read_float(desc, "y1", 0.0f, Category);
    to_x = read_float(desc, "x2", 0.0f, Category);
    to_y = read_float(desc, "y2", 0.0f, Category);
    return true;
}

void Fly::start() {
    // Placed before the base start, so that handlers told of the start find the target already
    // there.
    if (VisualObject *t = target())
        t->set_position(from_x, from_y);
    VOEffect::start();
}

void Fly::update(u32 dt_ms) {
    if (!_running || _paused || _finished)
        return;
    // The share of the way still ahead, squared: 1 at the start, 0 at the end.
    f32 f = 0.0f;
    // With a duration of 0 the share stays 0, which gives the end point without a division by
    // zero.
    if (_duration) {
        f32 t = f32(_duration), e = f32(_elapsed);
        // Halfway through 1000 ms this is 500 * 500 / 1000000 = 0.25, so a flight from 0 to 100
        // already stands at 75.
        f = (e - t) * (e - t) / (t * t);
    }
    f32 x = to_x - (to_x - from_x) * f, y = to_y - (to_y - from_y) * f;
    f32 sx = end_scale_x - (end_scale_x - start_scale_x) * f, sy = end_scale_y - (end_scale_y - start_scale_y) * f;
    // Advanced only after the position is worked out, so the first step still draws the start
    // point.
    _elapsed += dt_ms;
    if (VisualObject *t = target()) {
        t->set_position(x, y);
        t->set_scale(sx, sy);
    }
    if (_elapsed >= _duration) {
        // The position drawn above belongs to the time before this step. With 400 ms steps over
        // 1000 ms, the third is worked out at 800 ms, 96 of 100, so the target is put on the exact
        // end before the finish is told.
        if (VisualObject *t = target())
            t->set_position(to_x, to_y);
        finish();
    }
}
