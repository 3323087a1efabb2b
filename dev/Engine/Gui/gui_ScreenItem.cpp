// ScreenItem: screen files, the widget factory, visibility, input registration,
// look-ups, bounds, focus and the routing of keys, mouse actions and GUI events.
#include "Engine/Gui/gui_ScreenItem.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/Text/Hash.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Input/Keyboard.h"
#include "Driver/Input/Mouse.h"
#include "Driver/Video/Render2D.h"
#include "Engine/Gui/gui_Cursor.h"
#include "Engine/Gui/gui_DescKeys.h"
#include "Engine/Gui/gui_GuiScene.h"
#include "Engine/Scene/Scene2D.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Builds a tree of items from a screen file and routes input through it. A root registers with the
// keyboard and mouse; keys go down the path of focused children, and mouse actions go to the child
// hit or captured. Events travel the other way: each child made from a description has its parent
// as a handler, and on_gui_event() either turns an arrow into a focus move or passes the event up.
// _mouse_capture is an index into the children, so code that removes children must reset it.
const char *const Category = "ScreenItem";
const f32 Epsilon = 1e-6f;
const f32 NoZ = 10000.0f; // front_z of a subtree with nothing under the cursor
const f32 DefaultZ = 50.0f;

// Default ids number the items in the order they read their descriptions, so two
// items never share one (an address cut to 32 bits could).
u32 next_default_id = 0;

// Pre-order search below `item` (the item itself excluded).
template <class Match> ScreenItem *search(ScreenItem *item, const Match &match) {
    // A child is tested before its own children and the first match ends the search. A matcher
    // that returns false each time walks the whole subtree, which get_bounds() uses.
    for (u32 i = 0; i < item->child_count(); ++i) {
        ScreenItem *child = item->child_item(i);
        if (match(child))
            return child;
        if (ScreenItem *found = search(child, match))
            return found;
    }
    return nullptr;
}

} // namespace

// An item starts hidden and out of the scene; process_desc() shows it when it is complete.
ScreenItem::ScreenItem()
    : _shift_x(0.0f), _shift_y(0.0f), _active(true), _focused(false), _hover_focus(true), _id_hash(hash_string("")),
      _handlers(mem_tmp()), _mouse_capture(-1), _visible(false) {}

ScreenItem::~ScreenItem() {
    // The item leaves the input devices and the scene while its children still exist, since
    // set_visible() walks them to take them out as well.
    _register_input(false);
    set_visible(false);
    _destroy_children();
}

void ScreenItem::_destroy_children() {
    // The index would point at a child about to be deleted.
    _mouse_capture = -1;
    // Each child leaves the list as it goes.
    while (children.count())
        delete child_item(children.count() - 1);
}

// --- screen files and the factory -------------------------------------------------

HashTab<ScreenItem::Creator> &ScreenItem::widget_factory() {
    // Made at the first call, so a widget can be registered before anything else here has run.
    static HashTab<Creator> table(mem_tmp());
    return table;
}

void ScreenItem::register_widget(const char *class_name, Creator creator) {
    widget_factory().insert(hash_string(class_name), creator);
}

bool ScreenItem::construct_from_cfg(const char *file) {
    DataTree tree;
    DataParser parser;
    if (!file || !parser.parse(file, &tree) || !tree.root()) {
        Log::error(Category, "can't read screen file \"%s\"\n", file ? file : "");
        return false;
    }
    // The tree lasts only as long as this call, so an item must copy what it needs and keep no
    // pointer to a node.
    process_desc(tree.get_node(tree.root_id()));
    return true;
}

// Reads the item's own keys, then makes its children. The order matters: the transform comes
// before the region that is moved by it, and showing comes last.
void ScreenItem::process_desc(const DataNode *desc) {
    ASSERT(desc);
    _type_name = desc->name();

    if (const char *images = DescKeys::string(desc, "images", nullptr, Category))
        if (!set_image(images))
            Log::error(Category, "can't construct images: %s\n", images);

    // The default is the current value, so what a constructor chose, such as a panel's false,
    // holds unless the key is given.
    _active = DescKeys::boolean(desc, "active", _active, Category);
    const f32 x = DescKeys::number(desc, "x", 0.0f, Category);
    const f32 y = DescKeys::number(desc, "y", 0.0f, Category);
    f32 depth = z;
    // A z that is not given keeps the value set before the call, and becomes 50 if that is about
    // zero. A z of 0 written in the description stays 0.
    if (!DescKeys::has_number(desc, "z", &depth, Category) && std::fabs(depth) < Epsilon)
        depth = DefaultZ;
    _shift_x = DescKeys::number(desc, "shift_x", 0.0f, Category);
    _shift_y = DescKeys::number(desc, "shift_y", 0.0f, Category);
    const f32 angle = DescKeys::number(desc, "angle", 0.0f, Category);
    f32 scale_x = DescKeys::number(desc, "scale_x", 1.0f, Category);
    f32 scale_y = DescKeys::number(desc, "scale_y", 1.0f, Category);
    // A common scale wins over scale_x and scale_y.
    if (DescKeys::has_number(desc, "scale", &scale_x, Category))
        scale_y = scale_x;
    set_transform(x, y, depth, angle, scale_x, scale_y);

    if (const char *id = DescKeys::string(desc, "id", nullptr, Category)) {
        _id = id;
    } else {
        char text[50];
        // The mask keeps the number from turning negative. The seventh item without an id, if it
        // is a Label, becomes "Label_7".
        snprintf(text, sizeof(text), "%s_%i", _type_name.text(), i32(++next_default_id & 0x7FFFFFFFu));
        _id = text;
    }
    // find_child() compares only the hash, so it has to change together with the id.
    _id_hash = hash_string(_id.text());

    // The region is read in the item's own coordinates and then moved to the world, where the
    // cursor is tested. A class that has marked its region as defined beforehand keeps it as it
    // is.
    if (!_hot_spot.defined) {
        if (const DataNode *node = desc->find_child("hot_spot"))
            _hot_spot.process_desc(node);
        if (!_hot_spot.defined && _image.frame_count() > 0)
            _hot_spot.build_from_image(_image.get_frame(0));
        _hot_spot.transform(world_transform()->m);
    }

    _nav_mode.set(desc);

    _destroy_children();
    for (const DataNode *node : desc->children()) {
        const u32 class_hash = hash_string(node->name());
        const Creator *creator = widget_factory().find(class_hash);
        // Nodes that name no registered widget, such as hot_spot, are data for the item itself and
        // are passed over.
        if (!creator)
            continue;
        ScreenItem *child = (*creator)();
        if (!child)
            continue;
        child->class_id = class_hash;
        // The child gets its parent before it reads its description, since its region needs the
        // world transform of the whole chain.
        add_child(child);
        child->process_desc(node);
        // From here on what the child raises arrives in this item's on_gui_event().
        child->add_event_handler(this);
    }

    set_visible(true);
}

// --- visibility, activity, input ---------------------------------------------------

void ScreenItem::set_visible(bool visible) {
    _visible = visible;
    Scene2D *scene = GuiScene::Instance()->scene();
    if (is_visible())
        scene->add(this);
    else
        scene->remove(this);
    for (u32 i = 0; i < child_count(); ++i)
        child_item(i)->set_visible(child_item(i)->_visible);
}

// One hidden ancestor is enough to hide the item.
bool ScreenItem::is_visible() const { return _visible && (!parent || parent_item()->is_visible()); }

// Dropping the capture means a release after this no longer reaches the pressed child. Only a root
// registers for input; the others get theirs from their parent.
void ScreenItem::set_active(bool active) {
    _active = active;
    if (!active)
        _mouse_capture = -1;
    else if (!parent)
        _register_input(true);
}

void ScreenItem::_register_input(bool on) {
    InputSystem *input = InputSystem::instance();
    Keyboard *keyboard = input->keyboard();
    Mouse *mouse = input->mouse();
    // Removed before it is added, so that repeated calls don't register the item twice.
    if (keyboard)
        keyboard->remove_handler(this);
    if (mouse)
        mouse->remove_handler(this);
    if (!on)
        return;
    if (keyboard)
        keyboard->add_handler(this);
    if (mouse)
        mouse->add_handler(this);
    // A move of zero length lets the item react to where the cursor already is.
    on_move(0.0f, 0.0f, 0);
}

void ScreenItem::attach_child(ScreenItem *child) {
    add_child(child);
    // With a parent in place, whether the item is seen may have changed, so its own flag is
    // applied again. A child still attached when this item goes is deleted with it; one owned
    // elsewhere must be detached first.
    child->set_visible(child->_visible);
}

void ScreenItem::detach_child(ScreenItem *child) {
    // Out of the scene first: the item is in it only through this subtree.
    const bool flag = child->_visible;
    child->set_visible(false);
    child->_visible = flag;
    // The capture is an index: the children after this one move up.
    _mouse_capture = -1;
    remove_child(child);
}

void ScreenItem::set_hot_spot_rect(f32 w, f32 h) { set_region_rect(&_hot_spot, w, h); }

void ScreenItem::set_region_rect(HotSpot *region, f32 w, f32 h) {
    // The corners go round the rectangle in the item's own coordinates, starting at its origin;
    // the transform then turns and scales them with the item.
    Array<Vector2<float>> corners(mem_tmp());
    corners.append(Vector2<float>(0.0f, 0.0f));
    corners.append(Vector2<float>(w, 0.0f));
    corners.append(Vector2<float>(w, h));
    corners.append(Vector2<float>(0.0f, h));
    region->set_polygon(corners);
    region->transform(world_transform()->m);
}

void ScreenItem::check_images(const char *category, const char *consequence) {
    if (!_image.construct_wc().length())
        Log::error(category, "\"%s\" has no images: %s\n", _id.text(), consequence);
}

// Copies the state but not the children. The parent pointer comes along without an entry in the
// parent's list, and the visible flag without an entry in the scene: the copy needs attach_child()
// for both. The handlers are copied too, so it reports to the same ones.
void ScreenItem::copy_item_state(const ScreenItem &other) {
    transform = other.transform;
    z = other.z;
    parent = other.parent;
    invalidate();
    _image.assign(other._image);
    _color = other._color;
    _blending = other._blending;
    frame_speed = other.frame_speed;
    frame_position = other.frame_position;
    class_id = other.class_id;
    _hot_spot = other._hot_spot;
    _shift_x = other._shift_x;
    _shift_y = other._shift_y;
    _active = other._active;
    _focused = other._focused;
    _hover_focus = other._hover_focus;
    _id = other._id;
    _id_hash = other._id_hash;
    _type_name = other._type_name;
    _nav_mode = other._nav_mode;
    _handlers = other._handlers;
    _mouse_capture = other._mouse_capture;
    _visible = other._visible;
}

// --- look-ups, drawing, bounds -------------------------------------------------------

ScreenItem *ScreenItem::find_child(u32 id_hash) {
    return search(this, [id_hash](ScreenItem *item) { return item->_id_hash == id_hash; });
}

ScreenItem *ScreenItem::find_child_by_name(const char *id) {
    // A null id is searched for as an empty one.
    const char *wanted = id ? id : "";
    return search(this, [wanted](ScreenItem *item) { return strcmp(item->_id.text(), wanted) == 0; });
}

void ScreenItem::visualize(Render2D *render) { _hot_spot.render(render); }

void ScreenItem::draw_frame(Render2D *render, u32 index, bool shifted, int blending) {
    const TextureImage::Frame &frame = _image.get_frame(index);
    const Matrix2D<float> &world = *world_transform();
    if (frame.texture && render)
        render->Image(frame, shifted ? _shift_x : 0.0f, shifted ? _shift_y : 0.0f, z, color(), blending, world);
}

void ScreenItem::world_position(f32 *x, f32 *y, f32 *z_out) {
    const Matrix2D<float> *w = world_transform();
    *x = w->m[2];
    *y = w->m[5];
    *z_out = z;
}

Vector2<float> ScreenItem::cursor_in_item() {
    const Vector2<float> p = Cursor::Instance()->active_point();
    const Matrix2D<float> &world = *world_transform();
    // A matrix that squeezes the item flat has no inverse, so only the origin is taken off.
    // Otherwise the cursor is mapped back: at a scale of 2 and an origin of x 100, a cursor at 110
    // gives 5.
    if (std::fabs(world.determinant()) <= Epsilon)
        return Vector2<float>(p.x - world.m[2], p.y - world.m[5]);
    Vector2<float> out;
    world.inverse().transform(p.x, p.y, &out.x, &out.y);
    return out;
}

ScreenItem::Bounds *ScreenItem::get_bounds(Bounds *out) {
    f32 top = 0.0f, left = 0.0f, right = 0.0f, bottom = 0.0f;
    bool first = true;
    auto take = [&](ScreenItem *item) {
        const Vector2<float> size = item->get_frame_size();
        // All four corners are taken, as a rotation can make any of them the outermost.
        const f32 corners[4][2] = {{0.0f, 0.0f}, {0.0f, size.y}, {size.x, size.y}, {size.x, 0.0f}};
        for (const auto &c : corners) {
            f32 x, y;
            item->transform.transform(c[0], c[1], &x, &y);
            // The first corner starts the box; starting from zeros would pull the point (0, 0)
            // into it.
            if (first) {
                left = right = x;
                top = bottom = y;
                first = false;
            }
            left = x < left ? x : left;
            right = x > right ? x : right;
            top = y < top ? y : top;
            bottom = y > bottom ? y : bottom;
        }
    };
    take(this);
    search(this, [&take](ScreenItem *item) {
        take(item);
        return false;
    });
    // The cast cuts towards zero: 10.7 becomes 10 and -3.5 becomes -3.
    out->top = i32(top);
    out->left = i32(left);
    out->right = i32(right);
    out->bottom = i32(bottom);
    return out;
}

// --- GUI events and focus ------------------------------------------------------------

void ScreenItem::add_event_handler(GuiEventHandler *handler) {
    // A handler is kept once, so it doesn't hear the same event twice.
    if (handler && _handlers.index_of(handler) < 0)
        _handlers.append(handler);
}

void ScreenItem::send_event(GuiEvent &e) {
    // The count is read again each time: a handler added now hears this event too.
    for (u32 i = 0; i < _handlers.count(); ++i)
        _handlers[i]->on_gui_event(e);
}

void ScreenItem::raise_event(u32 device, u32 code, u32 extra) {
    GuiEvent e(_id.text(), device, code, extra);
    send_event(e);
}

i32 ScreenItem::focused_child_index() const {
    for (u32 i = 0; i < child_count(); ++i)
        if (child_item(i)->_focused)
            return i32(i);
    return -1;
}

// Gives or takes the focus for the item and the path below it. A negative or zero direction starts
// at the first child, a positive one at the last, the reverse of the sign of `step` in
// move_focus(). Nothing happens if the flag already has the wanted value.
void ScreenItem::set_focus(bool focused, i32 direction) {
    if (_focused == focused)
        return;
    _focused = focused;
    if (!focused) {
        // Inactive children lose the focus too.
        for (u32 i = 0; i < child_count(); ++i)
            child_item(i)->set_focus(false, -1);
        return;
    }
    const i32 n = i32(child_count());
    if (direction == 0)
        direction = -1;
    const i32 step = direction < 0 ? 1 : -direction;
    bool given = false;
    for (i32 i = direction < 0 ? 0 : n - 1; i >= 0 && i < n; i += step) {
        ScreenItem *child = child_item(u32(i));
        if (!child->_active)
            continue;
        // The first active child met gets the focus and the other active ones lose it, which keeps
        // a single path.
        child->set_focus(!given, -1);
        given = true;
    }
    on_move(0.0f, 0.0f, 0);
}

// Moves the focus between two children; `from` may be -1 for none, but `to` must be a valid index.
// The old child's flag is cleared first, so when both are the same child it gets the focus afresh
// and its inner focus starts again.
void ScreenItem::move_focus(i32 from, i32 to, i32 step) {
    if (from >= 0 && from < i32(child_count())) {
        ScreenItem *old = child_item(u32(from));
        if (old->_focused) {
            old->_focused = false;
            for (u32 i = 0; i < old->child_count(); ++i)
                old->child_item(i)->set_focus(false, -1);
        }
    }
    ScreenItem *target = child_item(u32(to));
    if (target->_focused)
        return;
    target->_focused = true;
    const i32 n = i32(target->child_count());
    bool given = false;
    // The focus enters from the side it comes from: a step of -1 into a group lands on its last
    // active child.
    for (i32 i = step > 0 ? 0 : n - 1; i >= 0 && i < n; i += step > 0 ? 1 : -1) {
        ScreenItem *child = target->child_item(u32(i));
        if (!child->_active)
            continue;
        child->set_focus(!given, -1);
        given = true;
    }
    target->on_move(0.0f, 0.0f, 0);
}

void ScreenItem::on_gui_event(GuiEvent &e) {
    const i32 step = _nav_mode.step(e.code);
    const i32 n = i32(child_count());
    // Mouse events, other keys and items without children are not for navigation. They go up
    // unchanged, still under the id of the item that raised them.
    if (e.device != GuiEvent::DeviceKeyboard || step == 0 || n == 0) {
        if (_active)
            send_event(e);
        return;
    }
    const i32 focused = focused_child_index();
    // With nothing focused the walk starts just outside the end it moves away from.
    const i32 from = focused >= 0 ? focused : (step > 0 ? -1 : n);
    i32 to = -1;
    if (!parent) {
        // A root wraps round its ends; it looks at each child at most once.
        for (i32 tries = 0, i = from; tries < n; ++tries) {
            // Adding n again keeps the index from going negative: from child 0 of 4 a step of -1
            // gives -1, then 3. The last try comes back to the starting child, so a sole active
            // child is given the focus again.
            i = ((i + step) % n + n) % n;
            if (child_item(u32(i))->_active) {
                to = i;
                break;
            }
        }
    } else {
        // Below the root the walk stops at the ends, which lets the focus leave this group for the
        // next one in the level above.
        for (i32 i = from + step; i >= 0 && i < n; i += step)
            if (child_item(u32(i))->_active) {
                to = i;
                break;
            }
    }
    if (to < 0) {
        // Nowhere to go here: the level above may move past this item.
        if (_active)
            send_event(e);
        return;
    }
    // The event ends here; the handlers of this item don't see an arrow that moved the focus.
    move_focus(focused, to, step);
}

// --- keys -----------------------------------------------------------------------------

void ScreenItem::on_key_down(int key) {
    if (!_active)
        return;
    const i32 f = focused_child_index();
    if (f >= 0)
        child_item(u32(f))->on_key_down(key);
}

void ScreenItem::on_key_up(int key) {
    if (!_active)
        return;
    const i32 f = focused_child_index();
    if (f >= 0)
        child_item(u32(f))->on_key_up(key);
}

void ScreenItem::on_char(int character) {
    // Characters follow the focus path whether or not its items are active.
    const i32 f = focused_child_index();
    if (f >= 0)
        child_item(u32(f))->on_char(character);
}

// --- mouse ------------------------------------------------------------------------------

bool ScreenItem::_contains(const Vector2<float> &point) const {
    // An item with no region of its own still contains a point that one of its descendants
    // contains.
    if (_hot_spot.contains(point))
        return true;
    for (u32 i = 0; i < child_count(); ++i)
        if (child_item(i)->_contains(point))
            return true;
    return false;
}

// The smallest z in the subtree under the point, since a smaller z lies in front. An item at 50
// with an active, visible child at 40 there gives 40; with nothing there it gives 10000, so it
// loses to any nearer item.
f32 ScreenItem::_front_z(const Vector2<float> &point) const {
    f32 front = _contains(point) ? z : NoZ;
    for (u32 i = 0; i < child_count(); ++i) {
        const ScreenItem *child = child_item(i);
        if (child->is_visible() && child->_active && child->_contains(point)) {
            const f32 child_z = child->_front_z(point);
            front = child_z < front ? child_z : front;
        }
    }
    return front;
}

bool ScreenItem::_hit(const Vector2<float> &point) const {
    if (!is_visible() || !_active || !_contains(point))
        return false;
    // The parent's value already covers the parent and all its children, so the test holds only
    // when nothing among them lies in front of this item. If the parent itself is at 30 and the
    // child at 50, the child is not hit.
    return !parent || _front_z(point) <= parent_item()->_front_z(point);
}

bool ScreenItem::contains_cursor() const { return _contains(Cursor::Instance()->active_point()); }

f32 ScreenItem::front_z() const { return _front_z(Cursor::Instance()->active_point()); }

bool ScreenItem::hit_test() const { return _hit(Cursor::Instance()->active_point()); }

i32 ScreenItem::child_under(const Vector2<float> &point) const {
    // Children at the same depth can both be hit; the one earlier in the list is taken.
    for (u32 i = 0; i < child_count(); ++i)
        if (child_item(i)->_hit(point))
            return i32(i);
    return -1;
}

void ScreenItem::on_button_down(int button) {
    if (!_active)
        return;
    const i32 i = child_under(Cursor::Instance()->active_point());
    if (i < 0)
        return;
    ScreenItem *child = child_item(u32(i));
    if (!child->_focused)
        move_focus(focused_child_index(), i, 1);
    // Captured before the press is passed on, so if the child's handler detaches one of this
    // item's children, the reset made there holds.
    _mouse_capture = i;
    child->on_button_down(button);
}

void ScreenItem::on_button_up(int button) {
    if (!_active || _mouse_capture < 0)
        return;
    // The release goes to the pressed child wherever the cursor is now.
    if (_mouse_capture < i32(child_count()))
        child_item(u32(_mouse_capture))->on_button_up(button);
    _mouse_capture = -1;
}

void ScreenItem::on_move(float dx, float dy, int dt) {
    if (!_active)
        return;
    // While a button is held the pressed child gets the moves even with the cursor outside it, and
    // the focus doesn't follow the cursor.
    if (_mouse_capture >= 0 && _mouse_capture < i32(child_count())) {
        child_item(u32(_mouse_capture))->on_move(dx, dy, dt);
        return;
    }
    const i32 i = child_under(Cursor::Instance()->active_point());
    if (i < 0)
        return;
    ScreenItem *child = child_item(u32(i));
    const i32 f = focused_child_index();
    // Given again even when it is the focused one: its inner focus restarts at its
    // first active child, and the zero move hands it on to the one under the cursor.
    if (f >= 0 && child_item(u32(f))->_hover_focus && child->_hover_focus)
        move_focus(f, i, 1);
    // The real movement comes after any zero move sent by move_focus(), so the child already has
    // its focus when it arrives.
    child->on_move(dx, dy, dt);
}

void ScreenItem::on_wheel(float delta, int dt) {
    if (!_active)
        return;
    const Vector2<float> point = Cursor::Instance()->active_point();
    // The wheel goes to the captured child, else to the one hit. If neither exists, it goes to the
    // first visible, active child that says it scrolls at that point.
    i32 i = _mouse_capture;
    if (i < 0 || i >= i32(child_count()))
        i = child_under(point);
    for (u32 c = 0; i < 0 && c < child_count(); ++c) {
        const ScreenItem *child = child_item(c);
        if (child->is_visible() && child->_active && child->_scrolls_at(point))
            i = i32(c);
    }
    if (i >= 0)
        child_item(u32(i))->on_wheel(delta, dt);
}
