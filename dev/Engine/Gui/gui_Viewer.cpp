// Viewer: building the page from the children, drawing it off screen, scrolling it.
#include "Engine/Gui/gui_Viewer.h"

#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/Runtime/Core.h"
#include "Core/Text/Hash.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/Texture.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Gui/gui_DescKeys.h"
#include "Engine/Gui/gui_Slider.h"

#include <cmath>

namespace {

const char *const Category = "Viewer";
const u32 TypePlain = 1;   // a two-dimensional texture
const u32 FormatArgb = 21; // A8R8G8B8
const u32 ZLessEqual = 4;

Render *current_render() { return VideoSystem::Instance()->render(); }

// Expects low <= high; the low limit is tested first.
i32 clamped(i32 v, i32 low, i32 high) { return v < low ? low : v > high ? high : v; }

// The lowest point of the frames of `item` and its subtree, in the space that
// `outer` maps the item's parent space to.
void lowest_point(ScreenItem *item, const Matrix2D<float> &outer, f32 *bottom) {
    // Parent space on the left: each level multiplies its own transform on, so at the leaves m
    // maps an item's frame to the space of the first `outer`. All four corners are tried because a
    // rotation or a mirroring can make any of them the lowest.
    const Matrix2D<float> m = outer * item->transform;
    const Vector2<float> size = item->get_frame_size();
    const f32 corners[4][2] = {{0.0f, 0.0f}, {0.0f, size.y}, {size.x, size.y}, {size.x, 0.0f}};
    for (const auto &c : corners) {
        f32 x, y;
        m.transform(c[0], c[1], &x, &y);
        if (y > *bottom)
            *bottom = y;
    }
    for (u32 i = 0; i < item->child_count(); ++i)
        lowest_point(item->child_item(i), m, bottom);
}

} // namespace

u32 Viewer::ClassId() {
    static const u32 id = hash_string("Viewer");
    return id;
}

ScreenItem *Viewer::create() { return new Viewer; }

Viewer::Viewer()
    : _slider(nullptr), _y(0), _x(0), _right(0), _bottom(0), _scroll_range(0), _base(mem_tmp()),
      _frame{nullptr, 0.0f, 0.0f, 0.0f, 0.0f}, _texture(nullptr) {
    if (Render *render = current_render())
        render->add_reset_handler(this);
}

Viewer::~Viewer() {
    // Pairs with the constructor, so that the renderer keeps no pointer to a dead viewer. The
    // slider is a child and goes with the children in the base destructor.
    if (Render *render = current_render())
        render->remove_reset_handler(this);
    delete _texture;
    _texture = nullptr;
}

// Without a slider the pointer is null and every child counts as content.
bool Viewer::_is_content(u32 child) const { return child_item(child) != static_cast<ScreenItem *>(_slider); }

void Viewer::process_desc(const DataNode *desc) {
    _slider = nullptr;
    _base.clear();
    ScreenItem::process_desc(desc);
    if (!desc)
        return;

    const DataNode *rect = desc->find_child("Rect");
    _x = DescKeys::integer(rect, "x", 0, Category);
    _y = DescKeys::integer(rect, "y", 0, Category);
    // The keys named width and height are read as the right and bottom edges: x 100 with width 500
    // shows a strip 400 pixels wide.
    _right = DescKeys::integer(rect, "width", 0, Category);
    _bottom = DescKeys::integer(rect, "height", 0, Category);
    // The rectangle has to lie on the page, its edges in order.
    const i32 x = clamped(_x, 0, PageWidth), y = clamped(_y, 0, PageHeight);
    // The clamped x and y are the lower limits here, so an edge left of x or above y collapses to
    // an empty rectangle, never a negative size.
    const i32 right = clamped(_right, x, PageWidth), bottom = clamped(_bottom, y, PageHeight);
    if (x != _x || y != _y || right != _right || bottom != _bottom) {
        Log::warning(Category, "\"%s\": Rect %i, %i to %i, %i does not lie on the %ix%i page; %i, %i to %i, %i shown\n",
                     _id.text(), _x, _y, _right, _bottom, PageWidth, PageHeight, x, y, right, bottom);
        _x = x, _y = y, _right = right, _bottom = bottom;
    }
    _frame.u1 = f32(_x) / f32(PageWidth);
    _frame.v1 = f32(_y) / f32(PageHeight);
    _frame.u2 = f32(_right) / f32(PageWidth);
    _frame.v2 = f32(_bottom) / f32(PageHeight);

    const Matrix2D<float> to_page = Matrix2D<float>::Translation(-f32(_x), -f32(_y));
    for (u32 i = 0; i < child_count(); ++i) {
        ScreenItem *child = child_item(i);
        // Appended for the slider too, so that _base[i] always belongs to child i. The slider
        // keeps its own transform and stays visible; the content is moved so that (_x, _y) lands
        // on the page's origin.
        _base.append(child->transform);
        if (!_slider && child->class_id == Slider::ClassId()) {
            _slider = static_cast<Slider *>(child);
            continue;
        }
        _base[i] = to_page * child->transform;
        child->transform = _base[i];
        child->invalidate();
        // Out of the GUI scene, the child is drawn by redraw() into the texture and not a second
        // time on the screen.
        child->set_visible(false);
    }

    // Needs the loop's results: the content already in page space, and _slider known so that it is
    // left out.
    _scroll_range = _content_overflow();

    set_region_rect(&_page, f32(_right - _x), f32(_bottom - _y));

    request_redraw();
}

i32 Viewer::_content_overflow() {
    f32 bottom = 0.0f;
    const Matrix2D<float> identity;
    for (u32 i = 0; i < child_count(); ++i)
        if (_is_content(i))
            lowest_point(child_item(i), identity, &bottom);
    // The distance the page can scroll. Content reaching down to 1000 in a view 400 high gives
    // 600; content ending at 300 gives 0 and never moves.
    const i32 overflow = i32(bottom) - (_bottom - _y);
    return overflow > 0 ? overflow : 0;
}

void Viewer::visualize(Render2D *render) {
    // No texture is set until a redraw() has succeeded, and nothing is drawn before that.
    if (!render || !_frame.texture)
        return;
    render->Image(_frame, 0.0f, 0.0f, z, _color, int(_blending), *world_transform());
}

void Viewer::update(int) {
    redraw();
}

void Viewer::redraw() {
    VideoSystem *video = VideoSystem::Instance();
    Render *render = video->render();
    Render2D *r2d = video->render2d();
    if (!render || !r2d)
        return;
    // Inside a pass the batcher's queue belongs to someone else: wait for the next tick.
    if (r2d->is_begun())
        return;

    if (!_texture) {
        _texture = render->create_texture("Texture:empty");
        if (!_texture || !_texture->construct_render_target(TypePlain, FormatArgb, PageWidth, PageHeight)) {
            delete _texture;
            _texture = nullptr;
            active = 0;
            return;
        }
    }

    Core *core = Core::Instance();
    const i32 saved_w = core->width(), saved_h = core->height();
    // The core takes the page's size while the page is drawn; it is restored below even when the
    // render target cannot be set.
    core->set_size(PageWidth, PageHeight);
    Texture *saved_target = render->get_render_target();

    if (render->set_render_target(_texture)) {
        render->clear(0x00000000u, 1.0f);
        render->begin();
        render->set_z_enable(true);
        render->set_z_write(true);
        render->set_z_func(ZLessEqual);
        render->set_mip_bias(0, -0.5f);
        render->set_lighting(false);

        // The children draw under the viewer's world transform; taking it back out puts
        // the page in the viewer's own pixels, and the sprite puts it back once.
        const Matrix2D<float> saved_screen = r2d->screen_transform;
        const bool saved_flag = r2d->apply_screen_transform;
        const Matrix2D<float> &world = *world_transform();
        // With the viewer at (200, 50), a child at (10, 20) on the page would draw at (210, 70);
        // the inverse brings it back to (10, 20). A nearly singular matrix has no usable inverse,
        // so a default one stands in.
        r2d->screen_transform = std::fabs(world.determinant()) > 1e-6f ? world.inverse() : Matrix2D<float>();
        r2d->apply_screen_transform = true;
        r2d->begin();
        for (u32 i = 0; i < child_count(); ++i) {
            if (!_is_content(i))
                continue;
            ScreenItem *child = child_item(i);
            child->set_blending(Render2D::BlendAdditive);
            child->visualize(r2d);
            // The child is left with alpha blending, whatever it had before.
            child->set_blending(Render2D::BlendAlpha);
        }
        r2d->end();
        r2d->screen_transform = saved_screen;
        r2d->apply_screen_transform = saved_flag;
        render->end();

        _frame.texture = _texture;
        _frame.u1 = 0.0f;
        _frame.v1 = 0.0f;
        // The content was moved to the texture's origin, so the shown part starts at 0. Dividing
        // by the texture's actual size keeps the pixels one to one: 400 of 1024 gives 0.390625.
        _frame.u2 = f32(_right - _x) / f32(_texture->width);
        _frame.v2 = f32(_bottom - _y) / f32(_texture->height);
        if (saved_target)
            render->set_render_target(saved_target);
    }
    core->set_size(saved_w, saved_h);
    // Cleared once a drawing was tried; the early returns for a missing renderer or a busy batcher
    // leave it as it was.
    active = 0;
}

void Viewer::on_gui_event(GuiEvent &e) {
    ScreenItem *sender = find_child_by_name(e.sender_id.text());
    // Only a slider's events leave the viewer; the content is only looked at.
    if (!sender || sender->class_id != Slider::ClassId())
        return;
    if (_slider) {
        // With a range of 600 and the slider at 0.5 the content moves up by 300.
        const f32 offset = -f32(_scroll_range) * Slider::clamp(_slider->value);
        const Matrix2D<float> shift = Matrix2D<float>::Translation(0.0f, offset);
        for (u32 i = 0; i < child_count() && i < _base.count(); ++i) {
            if (child_item(i)->class_id == Slider::ClassId())
                continue;
            // Starts from _base and not from the current transform, so repeated events do not add
            // up. Children beyond the end of _base have no stored place and stay where they are.
            child_item(i)->transform = shift * _base[i];
            child_item(i)->invalidate();
        }
        // The screen shows the texture, so moved children appear only after it is drawn again.
        request_redraw();
    }
    send_event(e);
}

void Viewer::on_wheel(float delta, int dt) {
    if (!_active)
        return;
    // The slider changes its value and raises an event, which reaches on_gui_event() and scrolls
    // the content there.
    if (_slider)
        _slider->on_wheel(delta, dt);
    else
        ScreenItem::on_wheel(delta, dt);
}
