// Transparency key frames: the segment arithmetic of the fade.
#include "Engine/Scene/TransparencyEffect.h"

TransparencyEffect::TransparencyEffect(const Array<float> &keys, u32 duration_ms)
    : VOEffect(duration_ms), _keys(keys) {}

TransparencyEffect::TransparencyEffect(const float *keys, u32 key_count, u32 duration_ms)
    : VOEffect(duration_ms), _keys(mem_tmp()) {
    if (keys && key_count)
        _keys.insert(0, keys, key_count);
}

TransparencyEffect::~TransparencyEffect() {}

void TransparencyEffect::start() {
    f32 first = _keys[0];
    if (VisualObject *t = target())
        t->set_transparency(first);
    VOEffect::start();
}

void TransparencyEffect::update(u32 dt_ms) {
    if (!_running || _paused || _finished)
        return;
    u32 e = _elapsed, total = _duration;
    if (e >= total) {
        finish();
        return;
    }
    u32 segments = _keys.count() ? _keys.count() - 1 : 0;
    f32 value = _keys.count() ? _keys[0] : 0.0f;
    if (segments) {
        // e < total here, so k stays below the number of segments; the product is
        // taken in 64 bits so that a long fade cannot wrap it.
        u32 k = u32(u64(e) * segments / total);
        u32 span = total / segments;
        u32 into = e - k * span;
        f32 a = _keys[k], b = _keys[k + 1];
        // A duration shorter than the segment count leaves segments of no length; a
        // duration that does not divide evenly must not carry the last segment past
        // its key.
        if (span == 0 || into >= span)
            value = span == 0 ? a : b;
        else
            value = a + f32(i32(into)) * (b - a) / f32(i32(span));
    }
    if (VisualObject *t = target())
        t->set_transparency(value);
    _elapsed += dt_ms;
}
