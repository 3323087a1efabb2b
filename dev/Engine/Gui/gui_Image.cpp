// Image: reading its keys into the local transform, and drawing its frame.
#include "Engine/Gui/gui_Image.h"

#include "Core/Debug/Log.h"
#include "Core/Text/Hash.h"
#include "Driver/Video/Render2D.h"
#include "Engine/Gui/gui_DescKeys.h"

namespace {

const char *const Category = "Image";
const f32 DefaultZ = 100.0f;

// requested / (frame - border); a frame no larger than its border has no pixels to
// stretch, so the image keeps scale 1 (its children stay where the file puts them).
f32 stretch(f32 requested, f32 frame, f32 border) {
    const f32 pixels = frame - border;
    return pixels > 0.0f ? requested / pixels : 1.0f;
}

} // namespace

u32 Image::ClassId() {
    static const u32 id = hash_string("Image");
    return id;
}

ScreenItem *Image::create() { return new Image; }

Image::Image() : _width(0.0f), _height(0.0f), _great_scale(0) {
    _active = false;
    _hot_spot.defined = true;
}

Image &Image::operator=(const Image &other) {
    if (&other == this)
        return *this;
    copy_item_state(other);
    _width = other._width;
    _height = other._height;
    _great_scale = other._great_scale;
    _hor_alignment.value = other._hor_alignment.value;
    _ver_alignment.value = other._ver_alignment.value;
    return *this;
}

void Image::process_desc(const DataNode *desc) {
    z = DefaultZ;
    ScreenItem::process_desc(desc);
    if (!desc)
        return;
    check_images(Category, "it shows nothing");

    const Vector2<float> size = _image.get_frame(0).size();
    _width = DescKeys::number(desc, "width", size.x, Category);
    _height = DescKeys::number(desc, "height", size.y, Category);
    _great_scale = DescKeys::boolean(desc, "great_scale", false, Category) ? 1 : 0;
    const f32 border = _great_scale ? 2.0f : 0.0f;
    const f32 sx = stretch(_width, size.x, border);
    const f32 sy = stretch(_height, size.y, border);

    const char *hor = DescKeys::string(desc, "hor_alignment", "alignLeft", Category);
    if (!HorAlignment::accepts(hor)) {
        Log::error(Category, "\"%s\": hor_alignment \"%s\" is none of alignLeft, alignCenter, alignRight; left\n",
                   _id.text(), hor);
        hor = "alignLeft";
    }
    _hor_alignment.set(hor);
    const char *ver = DescKeys::string(desc, "ver_alignment", "alignTop", Category);
    if (!VerAlignment::accepts(ver)) {
        Log::error(Category, "\"%s\": ver_alignment \"%s\" is none of alignTop, alignCenter, alignBottom; top\n",
                   _id.text(), ver);
        ver = "alignTop";
    }
    _ver_alignment.set(ver);

    // The scale acts in the image's own space, the alignment shift in the parent's.
    // The shift takes the requested size times the scale, as screen files expect.
    const Matrix2D<float> shift = Matrix2D<float>::Translation(-_hor_alignment.value * _width * sx,
                                                               -_ver_alignment.value * _height * sy);
    transform = shift * transform * Matrix2D<float>::Scale(sx, sy);
    invalidate();
}

void Image::visualize(Render2D *render) {
    ScreenItem::visualize(render);
    if (!render)
        return;
    const TextureImage::Frame &frame = _image.get_frame(frame_index());
    const Matrix2D<float> &world = *world_transform();
    if (_great_scale) {
        const Vector2<float> size = frame.size();
        render->Image(frame, 1, 1, int(size.x) - 1, int(size.y) - 1, 0.0f, 0.0f, z, _color, Render2D::BlendAlpha,
                      world);
    } else {
        render->Image(frame, 0.0f, 0.0f, z, _color, Render2D::BlendAlpha, world);
    }
}
