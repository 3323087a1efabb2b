// ImageWithGap: reading the gap, and drawing the bands round it.
#include "Engine/Gui/gui_ImageWithGap.h"

#include "Core/Debug/Log.h"
#include "Core/Text/Hash.h"
#include "Driver/Video/Render2D.h"
#include "Engine/Gui/gui_DescKeys.h"

namespace {

// Draws a stretched frame around a rectangular hole and a second image in the hole. Reading the
// node fixes the outer size and the gap's position, and takes the gap's size from the gap image;
// drawing derives the four bands from these values on every call, so a change to the public fields
// shows at the next draw.
const char *const Category = "ImageWithGap";
const f32 DefaultZ = 100.0f;

} // namespace

u32 ImageWithGap::ClassId() {
    static const u32 id = hash_string("ImageWithGap");
    return id;
}

ScreenItem *ImageWithGap::create() { return new ImageWithGap; }

ImageWithGap::ImageWithGap() : gap_x(0.0f), gap_y(0.0f), gap_width(0.0f), gap_height(0.0f), width(0.0f), height(0.0f) {
    _active = false;
    _hot_spot.defined = true;
}

void ImageWithGap::process_desc(const DataNode *desc) {
    // Set before the common keys are read, so the default cannot overwrite anything the base class
    // takes from the node.
    z = DefaultZ;
    ScreenItem::process_desc(desc);
    if (!desc)
        return;
    check_images(Category, "it shows no bands");
    gap_x = DescKeys::number(desc, "gap_pos_x", 0.0f, Category);
    gap_y = DescKeys::number(desc, "gap_pos_y", 0.0f, Category);
    width = DescKeys::number(desc, "width", 800.0f, Category);
    height = DescKeys::number(desc, "height", 600.0f, Category);
    const char *gap_images = DescKeys::string(desc, "gap_images", "", Category);
    if (!_gap_image.construct(gap_images))
        Log::error(Category, "\"%s\": gap_images \"%s\" names no image: the gap shows nothing\n", _id.text(),
                   gap_images);
    // Measured once, from frame 0: showing another frame of the gap image later does not resize
    // the hole.
    const Vector2<float> gap = _gap_image.get_frame(0).size();
    gap_width = gap.x;
    gap_height = gap.y;
}

void ImageWithGap::visualize(Render2D *render) {
    if (!render)
        return;
    const Vector2<float> size = get_frame_size();
    const u32 n = frame_index();
    // The source area leaves out a one-pixel border: a frame 66 pixels wide is read from 1 to 65,
    // so dw is 64.
    const int right = int(size.x - 1.0f), bottom = int(size.y - 1.0f);
    const f32 dw = f32(right - 1), dh = f32(bottom - 1);
    const Matrix2D<float> &world = *world_transform();
    const int blend = Render2D::BlendAlpha;

    // A frame of two pixels or less across has no inner part to stretch.
    if (dw > 0.0f && dh > 0.0f) {
        const TextureImage::Frame &frame = _image.get_frame(n);
        const f32 right_x = gap_x + gap_width, below_y = gap_y + gap_height;
        // Each scale is the band's size divided by the inner frame's size. For an 800 x 600 item
        // with a 100 x 50 gap at (300, 200) and dw = dh = 64, the top band scales by 12.5 and
        // 3.125, and the right band starts at x = 400 and scales by 6.25 and 0.78125.
        const struct {
            f32 tx, ty, sx, sy;
        } bands[4] = {
            {0.0f, 0.0f, width / dw, gap_y / dh},
            {0.0f, gap_y, gap_x / dw, gap_height / dh},
            {right_x, gap_y, (width - right_x) / dw, gap_height / dh},
            {0.0f, below_y, width / dw, (height - below_y) / dh},
        };
        for (const auto &b : bands) {
            // Read from right to left: the scale stretches the frame's pixels, the world transform
            // places them, and the band's offset is added last.
            const Matrix2D<float> m =
                Matrix2D<float>::Translation(b.tx, b.ty) * world * Matrix2D<float>::Scale(b.sx, b.sy);
            render->Image(frame, 1, 1, right, bottom, 0.0f, 0.0f, z, _color, blend, m);
        }
    }
    render->Image(_gap_image.get_frame(n), gap_x, gap_y, z, _color, blend, world);
}
