// Cursor: its description, following the mouse in either mode, and drawing.
#include "Engine/Gui/gui_Cursor.h"

#include "Core/Config/DataTree.h"
#include "Core/Config/NumberKeys.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Input/Mouse.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Gui/gui_DescKeys.h"

namespace {

const char *const Category = "Cursor";
const f32 Depth = 25.0f;
// Logical screen pixels a description may name: far beyond any screen, and small
// enough that the clip area's edges and the hot point's sums stay within 32 bits.
const i32 MaxReach = 1 << 20;
// A motion is scaled by at most this much either way.
const f32 MaxSensitivity = 1000.0f;

} // namespace

Cursor *Cursor::Instance() {
    static Cursor *instance = new Cursor;
    return instance;
}

Cursor::Cursor()
    : x_sensitivity(1.0f), y_sensitivity(1.0f), position{0.0f, 0.0f, 0.0f}, hot_point{0, 0}, clip_area{0, 0, 0, 0},
      win_mouse_mode(false), visible(false) {
    set_color(0xFFFFFFFFu);
    set_blending(BlendAlpha);
    // Without a batcher yet there is no screen scale to undo.
    if (Render2D *r2d = VideoSystem::Instance()->render2d())
        inverse_screen_transform = r2d->screen_transform.inverse();
}

Cursor::~Cursor() {
    if (Mouse *mouse = InputSystem::instance()->mouse())
        mouse->remove_handler(this);
}

bool Cursor::process_desc(const DataNode *desc) {
    const char *images = DescKeys::string(desc, "images", nullptr, Category);
    if (!images || !set_image(images))
        return false;
    clip_area.left = NumberKeys::integer(desc, "clip_area_x", 0, -MaxReach, MaxReach, Category);
    clip_area.top = NumberKeys::integer(desc, "clip_area_y", 0, -MaxReach, MaxReach, Category);
    clip_area.right = clip_area.left + NumberKeys::integer(desc, "clip_area_width", 0, 0, MaxReach, Category);
    clip_area.bottom = clip_area.top + NumberKeys::integer(desc, "clip_area_height", 0, 0, MaxReach, Category);
    x_sensitivity = NumberKeys::number(desc, "x_sensitivity", 1.0f, -MaxSensitivity, MaxSensitivity, Category);
    y_sensitivity = NumberKeys::number(desc, "y_sensitivity", 1.0f, -MaxSensitivity, MaxSensitivity, Category);
    hot_point.x = NumberKeys::integer(desc, "hot_point_x", 0, -MaxReach, MaxReach, Category);
    hot_point.y = NumberKeys::integer(desc, "hot_point_y", 0, -MaxReach, MaxReach, Category);
    win_mouse_mode = DescKeys::boolean(desc, "win_mouse_mode", false, Category);

    _place_at_pointer();
    position.z = Depth;
    if (Mouse *mouse = InputSystem::instance()->mouse())
        mouse->add_handler(this);
    visible = true;
    return true;
}

void Cursor::_place_at_pointer() {
    Mouse *mouse = InputSystem::instance()->mouse();
    if (!mouse)
        return;
    inverse_screen_transform.transform(f32(mouse->_x), f32(mouse->_y), &position.x, &position.y);
}

// One axis of a relative move: the active point stays within [low, high].
static f32 clamped_axis(f32 at, i32 hot, f32 delta, i32 low, i32 high) {
    const f32 c = f32(hot) + at + delta;
    if (c > f32(high))
        return f32(high - hot);
    if (c < f32(low))
        return f32(low - hot);
    return at + delta;
}

void Cursor::on_move(float dx, float dy, int) {
    visible = true;
    if (win_mouse_mode) {
        _place_at_pointer();
        return;
    }
    position.x = clamped_axis(position.x, hot_point.x, dx * x_sensitivity, clip_area.left, clip_area.right);
    position.y = clamped_axis(position.y, hot_point.y, dy * y_sensitivity, clip_area.top, clip_area.bottom);
}

void Cursor::visualize(Render2D *render) {
    if (!visible || !render)
        return;
    const TextureImage::Frame &frame = _image.get_frame(frame_index());
    if (frame.texture)
        render->Image(frame, position.x, position.y, position.z, color(), Render2D::BlendAlpha, *world_transform());
}
