// Visual objects: links that outlive their object, the description keys, the layout
// by anchor, alignment and scale, and drawing the chosen frame.
#include "Engine/Scene/VisualObject.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Driver/Video/Render2D.h"
#include "Engine/Scene/Description.h"

namespace {

// Places and draws one frame of an image around an anchor point. Descriptions and setters change
// the anchor, scale or alignment, and the layout turns these and the frame size into a drawn
// corner and a transform, which drawing then uses. Each object also lists the links pointing at
// it, so that its destructor can null them.
const char *const Category = "VisualObject";

} // namespace

// NaN is the one value unequal to itself. The bound 2147483520 is the largest float below 2^31, so
// the final cast stays in range; -2.7 gives -2.
i32 VisualObject::trunc_i32(f32 v) {
    if (!(v == v))
        return 0;
    if (v >= 2147483520.0f)
        return 2147483520;
    if (v <= -2147483520.0f)
        return -2147483520;
    return i32(v);
}

void VisualObjectRef::set(VisualObject *object) {
    if (object == _object)
        return;
    // Leaves the old object's list first, otherwise its destructor would write to a link that has
    // moved on or is gone.
    if (_object) {
        i32 at = _object->_refs.index_of(this);
        if (at >= 0)
            _object->_refs.erase(u32(at));
    }
    _object = object;
    if (_object)
        _object->_refs.append(this);
}

VisualObject::VisualObject(bool inset)
    : _x(0.0f), _y(0.0f), _frame(0), _left(0.0f), _top(0.0f), _scale_x(1.0f), _scale_y(1.0f),
      _hor_align(AlignNear), _ver_align(AlignNear), _inset(inset), _source{0, 0, 0, 0}, _refs(mem_tmp()) {}

VisualObject::VisualObject(const char *image, bool inset) : VisualObject(inset) {
    set_image(image);
    if (_inset)
        _inset_from_frame0();
}

VisualObject::~VisualObject() {
    // Writes the field directly, because set(nullptr) would erase from the list being walked.
    for (VisualObjectRef *ref : _refs)
        ref->_object = nullptr;
    _refs.clear();
}

void VisualObject::_inset_from_frame0() {
    Vector2<float> size = _image.get_frame(0).size();
    // A 64 by 32 frame gives top 1, left 1, right 63, bottom 31: 62 by 30 pixels, matching the two
    // that update_layout takes off each side length.
    _source = {1, 1, trunc_i32(size.x - 1.0f), trunc_i32(size.y - 1.0f)};
}

void VisualObject::set_align(u32 hor, u32 ver) {
    _hor_align = hor;
    _ver_align = ver;
    update_layout();
}

void VisualObject::set_x(f32 x) {
    _x = x;
    update_layout();
}

void VisualObject::set_y(f32 y) {
    _y = y;
    update_layout();
}

void VisualObject::set_scale(f32 sx, f32 sy) {
    _scale_x = sx;
    _scale_y = sy;
    update_layout();
}

void VisualObject::set_position(f32 x, f32 y) {
    _x = x;
    _y = y;
    update_layout();
}

bool VisualObject::_construct_from(const char *file, const char *node_name) {
    DataTree tree;
    if (!LoadConfig(file, &tree))
        return false;
    DataNode *root = tree.root();
    // A missing node still returns true, since only a failed load counts as failure.
    process_desc(root ? root->find_child(node_name) : nullptr);
    return true;
}

bool VisualObject::construct(const char *file) { return _construct_from(file, "VisualObject"); }

// A key that is absent falls back to its default rather than keeping the current value, so a
// second description resets position, opacity, scale and depth.
void VisualObject::process_desc(DataNode *desc) {
    if (!desc) {
        Log::error(Category, "no description node, the object stays as it is\n");
        return;
    }
    using namespace description;
    _x = f32(read_int(desc, "x", 0, Category));
    _y = f32(read_int(desc, "y", 0, Category));
    set_transparency(f32(read_int(desc, "opacity", 0, Category)));
    _scale_x = read_float(desc, "scale_x", 1.0f, Category);
    _scale_y = read_float(desc, "scale_y", 1.0f, Category);
    i32 hor = read_int(desc, "hor_align", AlignNear, Category);
    // A code outside 1 to 3 leaves the present alignment.
    if (hor >= i32(AlignNear) && hor <= i32(AlignFar))
        _hor_align = u32(hor);
    i32 ver = read_int(desc, "ver_align", AlignNear, Category);
    if (ver >= i32(AlignNear) && ver <= i32(AlignFar))
        _ver_align = u32(ver);
    z = f32(read_int(desc, "z", DefaultDepth, Category));
    if (has_text(desc, "image", Category)) {
        _image.construct(read_text(desc, "image", "", Category));
        // Layout follows the image binding because it needs the frame's size.
        update_layout();
        if (_inset)
            _inset_from_frame0();
    }
}

namespace {

// The near edge of a drawn size aligned on the anchor by the code; another code
// keeps the current edge.
f32 aligned_edge(f32 anchor, i32 size, u32 code, f32 current, bool truncate_centre) {
    // The size is halved as an integer: anchor 100.5 and size 51 give 100.5 - 25 = 75.5, or 75
    // when truncated.
    switch (code) {
    case VisualObject::AlignNear:
        return anchor;
    case VisualObject::AlignCentre:
        return truncate_centre ? f32(VisualObject::trunc_i32(anchor - f32(size / 2))) : anchor - f32(size / 2);
    case VisualObject::AlignFar:
        return anchor - f32(size);
    default:
        return current;
    }
}

} // namespace

void VisualObject::_align_box(i32 width, i32 height, bool truncate_centre) {
    _left = aligned_edge(_x, width, _hor_align, _left, truncate_centre);
    _top = aligned_edge(_y, height, _ver_align, _top, truncate_centre);
}

void VisualObject::update_layout() {
    Vector2<float> size = _image.get_frame(_frame).size();
    // The one-pixel border on both sides is not drawn, so it must not count towards alignment.
    if (_inset) {
        size.x -= 2.0f;
        size.y -= 2.0f;
    }
    // Scaling comes before truncation: an inset frame 64 wide at scale 0.5 gives 62 * 0.5 = 31.
    _align_box(trunc_i32(size.x * _scale_x), trunc_i32(size.y * _scale_y), true);
    transform = Matrix2D<float>::Translation(f32(trunc_i32(_x)), f32(trunc_i32(_y))) * Matrix2D<float>::Scale(_scale_x, _scale_y);
    invalidate();
}

void VisualObject::visualize(Render2D *r) {
    const TextureImage::Frame &frame = _image.get_frame(_frame);
    if (!frame.texture || !r)
        return;
    // The corner is passed relative to the anchor, because the transform already carries the
    // anchor's translation.
    f32 px = _left - _x, py = _top - _y;
    if (_inset)
        r->Image(frame, _source.top, _source.left, _source.right, _source.bottom, px, py, z, _color,
                 int(_blending), transform);
    else
        r->Image(frame, px, py, z, _color, int(_blending), transform);
}
