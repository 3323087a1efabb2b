// Sprite2D: colour packing, drawing the current frame and the frame animation.
#include "Engine/Scene/Sprite2D.h"

#include "Driver/Video/Render2D.h"

#include <cmath>

namespace {

const f32 Epsilon = 1e-6f;

u32 pack(f32 r, f32 g, f32 b, f32 a) {
    return u32(a * 255.0f) << 24 | u32(r * 255.0f) << 16 | u32(g * 255.0f) << 8 | u32(b * 255.0f);
}

} // namespace

f32 Sprite2D::snap_unit(f32 v) {
    if (v < Epsilon)
        return 0.0f;
    if (v > 1.0f - Epsilon)
        return 1.0f;
    return v;
}

Sprite2D::Sprite2D() : frame_speed(0.0f), frame_position(0.0f), _color(0xFFFFFFFFu), _blending(BlendAlpha) {}

Sprite2D::~Sprite2D() {}

bool Sprite2D::set_image(const char *name) { return _image.construct(name) > 0; }

void Sprite2D::set_transparency(f32 percent) {
    f32 c[4];
    unpack_color(_color, c);
    f32 a = 1.0f - percent / 100.0f;
    _color = pack(snap_unit(c[0]), snap_unit(c[1]), snap_unit(c[2]), snap_unit(a));
}

void Sprite2D::set_color(const f32 rgba[4]) { _color = pack(rgba[0], rgba[1], rgba[2], rgba[3]); }

void Sprite2D::unpack_color(u32 argb, f32 rgba[4]) {
    rgba[0] = f32(argb >> 16 & 0xFF) / 255.0f;
    rgba[1] = f32(argb >> 8 & 0xFF) / 255.0f;
    rgba[2] = f32(argb & 0xFF) / 255.0f;
    rgba[3] = f32(argb >> 24 & 0xFF) / 255.0f;
}

u32 Sprite2D::frame_index() const {
    // A position a hair below 0 (the wrap of a backward animation stops at -epsilon)
    // still shows the first frame; anything at -1 or below, or not a number, is no
    // frame at all.
    f32 p = frame_position;
    if (!(p > -1.0f) || p >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return u32(p);
}

void Sprite2D::visualize(Render2D *r) {
    const TextureImage::Frame &frame = _image.get_frame(frame_index());
    if (!frame.texture || !r)
        return;
    r->Image(frame, 0.0f, 0.0f, z, _color, int(_blending), transform);
}

Vector2<float> Sprite2D::get_frame_size() {
    if (_image.frame_count() == 0)
        return Vector2<float>(0.0f, 0.0f);
    return _image.get_frame(frame_index()).size();
}

void Sprite2D::update(int dt_ms) {
    u32 count = _image.frame_count();
    // Without frames there is nothing to step through, and no period to wrap by.
    if (count == 0)
        return;
    const double eps = double(Epsilon);
    double period = double(count) - eps;
    double p = double(frame_position) + double(u32(dt_ms)) * double(frame_speed);
    if (!std::isfinite(p))
        return;
    // Whole periods at once (a long tick or a fast animation), then the exact steps.
    if (p - period >= eps)
        p -= std::floor((p - eps) / period) * period;
    else if (p <= -eps)
        p += (std::floor((-eps - p) / period) + 1.0) * period;
    while (p - period >= eps)
        p -= period;
    while (p <= -eps)
        p += period;
    frame_position = f32(p);
}
