// The game-side picture: a sprite placed by an anchor point, an alignment and a
// scale, described by a configuration node, showing one chosen frame of its image.
// Effects drive it through its virtual setters; the number, string and clock visuals
// and the card visual replace its drawing and layout.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/Array.h"
#include "Engine/Scene/Sprite2D.h"

class DataNode;
class NumberVisual;
class VisualObject;

// A link to a visual object that its owner may delete at any time: the object's
// destructor clears every link to it, so whoever holds one (an effect, the round
// timer) sees null instead of a freed object.
class VisualObjectRef {
public:
    VisualObjectRef() : _object(nullptr) {}
    explicit VisualObjectRef(VisualObject *object) : _object(nullptr) { set(object); }
    ~VisualObjectRef() { set(nullptr); }
    VisualObjectRef(const VisualObjectRef &) = delete;
    VisualObjectRef &operator=(const VisualObjectRef &) = delete;

    void set(VisualObject *object);
    VisualObject *get() const { return _object; }

private:
    friend class VisualObject;
    VisualObject *_object;
};

class VisualObject : public Sprite2D {
public:
    // Alignment codes: 1 left / top, 2 centre, 3 right / bottom.
    enum : u32 { AlignNear = 1, AlignCentre = 2, AlignFar = 3 };
    enum : i32 { DefaultDepth = 25 };

    // The source rectangle, in pixels from the frame's top-left corner.
    struct Rect {
        i32 top, left, right, bottom;
    };

    // With inset, only the source rectangle of the frame is drawn. No layout yet.
    explicit VisualObject(bool inset);
    // Bound to the image; with inset the source rectangle is frame 0 less a one-pixel
    // border. No layout yet.
    VisualObject(const char *image, bool inset);
    // Every link to the object becomes null.
    ~VisualObject() override;

    // Queues the frame at the drawn corner under the local transform.
    void visualize(Render2D *r) override;

    virtual void set_align(u32 hor, u32 ver);
    virtual void set_x(f32 x);
    virtual void set_y(f32 y);
    virtual u32 get_hor_align() const { return _hor_align; }
    virtual u32 get_ver_align() const { return _ver_align; }
    virtual f32 get_left() const { return _left; }
    virtual f32 get_top() const { return _top; }
    virtual f32 get_x() const { return _x; }
    virtual f32 get_y() const { return _y; }
    virtual f32 get_z() const { return z; }
    virtual u32 get_frame() const { return _frame; }
    // The frame drawn from now on; the drawn box waits for the next setter.
    virtual void set_frame(u32 frame) { _frame = frame; }
    virtual void set_scale(f32 sx, f32 sy);
    // Reads the node "VisualObject" of a configuration file; false when the file
    // could not be read.
    virtual bool construct(const char *file);
    // Applies the keys of a description node; a null node is logged and changes nothing.
    virtual void process_desc(DataNode *desc);
    // Recomputes the drawn box and the local transform.
    virtual void update_layout();
    // The number visual behind this object, or null: effects that count need one.
    virtual NumberVisual *as_number_visual() { return nullptr; }

    // Both coordinates, then one layout.
    void set_position(f32 x, f32 y);

    f32 get_scale_x() const { return _scale_x; }
    f32 get_scale_y() const { return _scale_y; }
    bool is_inset() const { return _inset; }
    const Rect &source_rect() const { return _source; }
    void set_source_rect(i32 top, i32 left, i32 right, i32 bottom) { _source = {top, left, right, bottom}; }

    // Truncation toward zero that a value out of the integer range, or not a number,
    // cannot turn into undefined behaviour (it is clamped; NaN gives 0).
    static i32 trunc_i32(f32 v);

    // The packed colour as red, green, blue and alpha in 0..1, as the font takes it.
    void colour_rgba(f32 out[4]) const { unpack_color(_color, out); }

protected:
    // Reads the configuration file and hands its root's child of that name (null
    // when absent) to process_desc; false when the file could not be read.
    bool _construct_from(const char *file, const char *node_name);
    // The source rectangle := frame 0 less a one-pixel border.
    void _inset_from_frame0();
    // left and top for a drawn size of W x H (the shared rule of every kind's layout).
    void _align_box(i32 width, i32 height, bool truncate_centre);

    f32 _x;
    f32 _y;
    u32 _frame;
    f32 _left;
    f32 _top;
    f32 _scale_x;
    f32 _scale_y;
    u32 _hor_align;
    u32 _ver_align;
    bool _inset;
    Rect _source;

private:
    friend class VisualObjectRef;
    Array<VisualObjectRef *> _refs; // links that must hear of the deletion
};
