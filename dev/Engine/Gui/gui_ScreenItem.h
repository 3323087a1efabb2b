// The base of every widget and the plain container of a screen: a tree of items read
// from a screen file, the widget factory, visibility in the GUI scene, activation and
// input registration, focus and arrow navigation, and the routing of keys and mouse
// actions down to one widget and of GUI events back up to the stage.
//
// Every child of an item is an item: the Node2D children of a ScreenItem are
// ScreenItems, and an item's parent, when it has one, is a ScreenItem. Items own
// their children.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/HashTab.h"
#include "Core/Text/AString.h"
#include "Driver/Input/EventHandlers.h"
#include "Driver/Video/Render.h"
#include "Engine/Gui/gui_GuiEvent.h"
#include "Engine/Gui/gui_GuiEventHandler.h"
#include "Engine/Gui/gui_HotSpot.h"
#include "Engine/Gui/gui_NavMode.h"
#include "Engine/Gui/gui_WidgetClass.h"
#include "Engine/Scene/Sprite2D.h"

class DataNode;

class ScreenItem : public Sprite2D,
                   public KeyboardEventHandler,
                   public MouseEventHandler,
                   public VideoRenderEventHandler,
                   public WidgetClass,
                   public GuiEventHandler {
public:
    typedef ScreenItem *(*Creator)();

    struct Bounds {
        i32 top, left, right, bottom;
    };

    // Active, not focused, hover focus allowed, not visible, no id, no children.
    ScreenItem();
    // Leaves the input devices and the GUI scene, then destroys the children, the
    // last one first.
    ~ScreenItem() override;

    // Builds the item from a screen file (CFG text or XML). False, with a log line
    // and the item as it was, when the file cannot be read.
    bool construct_from_cfg(const char *file);
    // Reads the common keys of the node and builds the children from the nodes that
    // name widget classes. Widgets read their own keys after calling this.
    virtual void process_desc(const DataNode *desc);
    // The box round the frames of the item and its descendants, each under its own
    // local transform.
    virtual Bounds *get_bounds(Bounds *out);

    // The widget factory, keyed by hash_string of the class name.
    static HashTab<Creator> &widget_factory();
    // Adds (or replaces) one class.
    static void register_widget(const char *class_name, Creator creator);
    // Fills the factory with every widget class the engine ships (listed above the
    // widgets, in gui_WidgetTypes.cpp); once, before any screen is built.
    static void register_widget_types();

    // The item's own flag; it is in the GUI scene while it and every ancestor have it.
    void set_visible(bool visible);
    bool is_visible() const;
    bool visible_flag() const { return _visible; }
    // An inactive item ignores keys and buttons; activating a root registers it with
    // the input devices (at the end of their delivery order).
    void set_active(bool active);
    bool is_active() const { return _active; }
    void _register_input(bool on);

    // The first descendant in pre-order with that id (hash or text); never the item itself.
    ScreenItem *find_child(u32 id_hash);
    ScreenItem *find_child_by_name(const char *id);

    // The base draws the hit region's outline only.
    void visualize(Render2D *render) override;
    // The translation of the world transform, and z.
    void world_position(f32 *x, f32 *y, f32 *z_out);
    // The cursor's active point in the item's own coordinates (through the inverse of
    // its world transform; only the translation is undone when that is singular).
    Vector2<float> cursor_in_item();

    // GUI events: the parent is the first handler of every item it built.
    void add_event_handler(GuiEventHandler *handler);
    void send_event(GuiEvent &e);
    void on_gui_event(GuiEvent &e) override;
    // Gives or takes the focus; direction < 0 gives it to the first active child,
    // > 0 to the last.
    void set_focus(bool focused, i32 direction);
    i32 focused_child_index() const;

    // The mouse hit test of this item as a child of its parent, at the cursor's active point.
    bool hit_test() const;
    f32 front_z() const;
    bool contains_cursor() const;

    void on_key_down(int key) override;
    void on_key_up(int key) override;
    void on_char(int character) override;
    void on_button_down(int button) override;
    void on_button_up(int button) override;
    void on_move(float dx, float dy, int dt) override;
    // Wheel steps go where the moves go: to the captured child, else to the child
    // under the cursor, else to a child that scrolls what lies there (the viewer's
    // page). The focus stays.
    void on_wheel(float delta, int dt) override;

    u32 child_count() const { return children.count(); }
    ScreenItem *child_item(u32 i) const { return static_cast<ScreenItem *>(children[i]); }
    ScreenItem *parent_item() const { return static_cast<ScreenItem *>(parent); }
    // Hangs an item the owner made itself under this one (the owner gives up the child).
    void attach_child(ScreenItem *child);
    // Takes an item the owner keeps itself off the children list, so that neither the
    // scene nor this item's destructor reach it through the tree any more.
    void detach_child(ScreenItem *child);

    const AString &id() const { return _id; }
    u32 id_hash() const { return _id_hash; }
    const AString &type_name() const { return _type_name; }
    bool is_focused() const { return _focused; }
    bool hover_focus() const { return _hover_focus; }
    void set_hover_focus(bool on) { _hover_focus = on; }
    f32 shift_x() const { return _shift_x; }
    f32 shift_y() const { return _shift_y; }
    const NavMode &nav_mode() const { return _nav_mode; }
    i32 mouse_capture() const { return _mouse_capture; }
    HotSpot &hot_spot() { return _hot_spot; }
    const HotSpot &hot_spot() const { return _hot_spot; }
    u32 event_handler_count() const { return _handlers.count(); }

protected:
    // The node, sprite and item state of `other` (transform, depth, parent link,
    // picture, colour, hit region, flags, id, handlers), for widgets that copy a
    // template. Not the children: an item owns its own, and the copy is not added to
    // the parent's list.
    void copy_item_state(const ScreenItem &other);
    // The hit region becomes the rectangle (0, 0)-(w, h) under the world transform.
    void set_hot_spot_rect(f32 w, f32 h);
    // The same for another region of the item.
    void set_region_rect(HotSpot *region, f32 w, f32 h);
    // Widgets that draw their image need one: without, an error line under `category`.
    void check_images(const char *category, const char *consequence);
    // Raises {id, device, code, extra} to the item's handlers.
    void raise_event(u32 device, u32 code, u32 extra = 0);
    // Queues frame `index` of the image under the world transform, at the item's
    // z and colour, moved by (shift_x, shift_y) when `shifted`.
    void draw_frame(Render2D *render, u32 index, bool shifted, int blending);
    // Moves the focus from child `from` (-1: none) to child `to`; the new child's own
    // focus goes to its first active child (step > 0) or its last (step < 0).
    void move_focus(i32 from, i32 to, i32 step);
    // The index of the first child passing the hit test at `point`, or -1.
    i32 child_under(const Vector2<float> &point) const;

    // A region that takes wheel steps without being hit: nothing here.
    virtual bool _scrolls_at(const Vector2<float> &) const { return false; }

    bool _contains(const Vector2<float> &point) const;
    f32 _front_z(const Vector2<float> &point) const;
    bool _hit(const Vector2<float> &point) const;
    void _destroy_children();

    HotSpot _hot_spot;
    f32 _shift_x;
    f32 _shift_y;
    bool _active;
    bool _focused;
    bool _hover_focus;
    AString _id;
    u32 _id_hash;
    AString _type_name;
    NavMode _nav_mode;
    Array<GuiEventHandler *> _handlers;
    i32 _mouse_capture;
    bool _visible;
};
