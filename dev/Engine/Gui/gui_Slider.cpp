// Slider: the ends of the track from the hit region, the value from keys, drags and
// the wheel, and the drawing of track, fill and thumb.
#include "Engine/Gui/gui_Slider.h"

#include "Core/Debug/Log.h"
#include "Core/Text/Hash.h"
#include "Driver/Video/Render2D.h"
#include "Engine/Gui/gui_Cursor.h"
#include "Engine/Gui/gui_DescKeys.h"
#include "Win32/Input.h"

#include <cmath>

namespace {

const char *const Category = "Slider";
const f32 Epsilon = 1e-6f;
const u32 ThumbFrames = 7;

enum : u32 { FrameTrack = 0, FrameTrackFocused = 1, FrameFill = 3, FrameFillFocused = 4, FrameThumb = 6 };

f32 dot(const Vector2<float> &a, const Vector2<float> &b) { return a.x * b.x + a.y * b.y; }
Vector2<float> sub(const Vector2<float> &a, const Vector2<float> &b) { return Vector2<float>(a.x - b.x, a.y - b.y); }

// c + (p - c) scaled to `length`; p itself when it sits on c (no direction to go in).
Vector2<float> along(const Vector2<float> &c, const Vector2<float> &p, f32 length) {
    const Vector2<float> d = sub(p, c);
    const f32 norm = std::sqrt(dot(d, d));
    if (!(norm > 0.0f))
        return p;
    return Vector2<float>(c.x + d.x / norm * length, c.y + d.y / norm * length);
}

} // namespace

u32 Slider::ClassId() {
    static const u32 id = hash_string("Slider");
    return id;
}

ScreenItem *Slider::create() { return new Slider; }

Slider::Slider() : value(0.0f), stride(0.1f), thumb_shown(0), fill_shown(1), dragging(0) {}

f32 Slider::clamp(f32 v) {
    if (!(v >= Epsilon))
        return 0.0f;
    if (v > 1.0f - Epsilon)
        return 1.0f;
    return v;
}

void Slider::process_desc(const DataNode *desc) {
    ScreenItem::process_desc(desc);
    if (!desc)
        return;
    check_images(Category, "it shows nothing");
    stride = DescKeys::number(desc, "stride", 0.1f, Category);
    offset.x = DescKeys::number(desc, "offset_x", 0.0f, Category);
    offset.y = DescKeys::number(desc, "offset_y", 0.0f, Category);
    _find_ends(desc);
    thumb_shown = _image.frame_count() == ThumbFrames ? 1 : 0;
    dragging = 0;
}

void Slider::_find_ends(const DataNode *desc) {
    const Array<Vector2<float>> &polygon = _hot_spot.polygon();
    if (polygon.count() == 0) {
        // No region to find a track in: both ends at the item's place, so the value
        // stays where keys and the stage put it.
        const Matrix2D<float> &world = *world_transform();
        _begin = _end = Vector2<float>(world.m[2], world.m[5]);
        Log::warning(Category, "\"%s\" has no hit region: its track has no length\n", _id.text());
        return;
    }
    Vector2<float> c;
    for (const Vector2<float> &v : polygon) {
        c.x += v.x;
        c.y += v.y;
    }
    c.x /= f32(polygon.count());
    c.y /= f32(polygon.count());

    // The vertices on the first vertex's side of the centre give one end, the rest the other.
    const Vector2<float> q = sub(polygon[0], c);
    Vector2<float> first, second;
    u32 first_count = 0, second_count = 0;
    for (const Vector2<float> &v : polygon) {
        Vector2<float> &sum = dot(sub(v, c), q) > 0.0f ? first : second;
        u32 &count = &sum == &first ? first_count : second_count;
        sum.x += v.x;
        sum.y += v.y;
        ++count;
    }
    if (!first_count || !second_count) {
        _begin = _end = c;
        Log::warning(Category, "\"%s\": the hit region has no length to slide along\n", _id.text());
        return;
    }
    _begin = Vector2<float>(first.x / f32(first_count), first.y / f32(first_count));
    _end = Vector2<float>(second.x / f32(second_count), second.y / f32(second_count));

    // begin and end measure the track's ends in pixels from the picture's left edge.
    const f32 begin = DescKeys::number(desc, "begin", 1.0f, Category);
    const f32 end = DescKeys::number(desc, "end", -1.0f, Category);
    if (begin < end) {
        const f32 half = _image.get_frame(0).size().x / 2.0f;
        _begin = along(c, _begin, half - begin);
        _end = along(c, _end, end - half);
    }
}

f32 Slider::projection(const Vector2<float> &point) const {
    const Vector2<float> track = sub(_end, _begin);
    const f32 length2 = dot(track, track);
    if (!(length2 > Epsilon * Epsilon))
        return clamp(value);
    return clamp(dot(sub(point, _begin), track) / length2);
}

void Slider::visualize(Render2D *render) {
    ScreenItem::visualize(render);
    if (!render)
        return;
    const Matrix2D<float> &world = *world_transform();
    const f32 v = clamp(value);

    render->Image(_image.get_frame(_focused ? FrameTrackFocused : FrameTrack), 0.0f, 0.0f, z + 2.0f, _color,
                  Render2D::BlendAlpha, world);

    if (fill_shown) {
        const TextureImage::Frame &fill = _image.get_frame(_focused ? FrameFillFocused : FrameFill);
        const Vector2<float> size = fill.size();
        // The fill grows from the picture's left edge, whatever way the track runs.
        render->Image(fill, 0, 0, int(v * size.x), int(size.y), 0.0f, 0.0f, z + 1.0f, _color, Render2D::BlendAlpha,
                      world);
    }

    if (thumb_shown && _active) {
        const TextureImage::Frame &thumb = _image.get_frame(FrameThumb);
        const Vector2<float> size = thumb.size();
        const f32 x = _begin.x * (1.0f - v) + _end.x * v + offset.x - size.x / 2.0f;
        const f32 y = _begin.y * (1.0f - v) + _end.y * v + offset.y - size.y / 2.0f;
        render->Image(thumb, x, y, z, _color, Render2D::BlendAlpha, Matrix2D<float>::Identity());
    }
}

void Slider::on_key_down(int key) {
    if (key == VK_RIGHT)
        value = clamp(value + stride);
    else if (key == VK_LEFT)
        value = clamp(value - stride);
    raise_event(GuiEvent::DeviceKeyboard, u32(key));
}

void Slider::on_button_down(int button) {
    if (button != 0)
        return;
    dragging = 1;
    value = projection(Cursor::Instance()->active_point());
    raise_event(GuiEvent::DeviceMouse, 0, 0);
}

void Slider::on_button_up(int) { dragging = 0; }

void Slider::on_move(float, float, int) {
    if (!dragging)
        return;
    value = projection(Cursor::Instance()->active_point());
    raise_event(GuiEvent::DeviceMouse, 0, 1);
}

void Slider::on_wheel(float delta, int) {
    if (!(delta > 0.0f) && !(delta < 0.0f))
        return;
    const Vector2<float> track = sub(_end, _begin);
    f32 direction = delta > 0.0f ? 1.0f : -1.0f;
    // The wheel turned away from the player moves an upright thumb up, a lying one right.
    if (std::fabs(track.y) > std::fabs(track.x))
        direction = track.y > 0.0f ? -direction : direction;
    else if (track.x < 0.0f)
        direction = -direction;
    value = clamp(value + direction * stride);
    raise_event(GuiEvent::DeviceMouse, 0, 1);
}
