// Panel: reading its size, and drawing the nine pieces.
#include "Engine/Gui/gui_Panel.h"

#include "Core/Debug/Log.h"
#include "Core/Text/Hash.h"
#include "Driver/Video/Render2D.h"
#include "Engine/Gui/gui_DescKeys.h"

namespace {

// Draws a frame of any size from nine image pieces. process_desc() lets the base read the common
// keys and then takes the size; visualize() works out the places from that size each time it
// draws. The corners are drawn first at their own size, then the edges and the centre are
// stretched between them.
const char *const Category = "Panel";
const f32 DefaultZ = 90.0f;

// A translation with a scale: the piece is stretched, then placed at (x, y).
Matrix2D<float> placed(f32 x, f32 y, f32 sx, f32 sy) { return Matrix2D<float>(sx, 0, x, 0, sy, y, 0, 0, 1); }

} // namespace

u32 Panel::ClassId() {
    static const u32 id = hash_string("Panel");
    return id;
}

ScreenItem *Panel::create() { return new Panel; }

Panel::Panel() : width(400.0f), height(300.0f) {
    _active = false;
    // Marked as defined while still empty, so the base neither reads a hot_spot nor builds one
    // from the image.
    _hot_spot.defined = true;
}

void Panel::process_desc(const DataNode *desc) {
    // Set before the base reads the keys, because the base keeps the current z when the
    // description gives none.
    z = DefaultZ;
    ScreenItem::process_desc(desc);
    if (!desc)
        return;
    check_images(Category, "it shows nothing");
    width = DescKeys::number(desc, "width", 400.0f, Category);
    height = DescKeys::number(desc, "height", 300.0f, Category);
}

void Panel::visualize(Render2D *render) {
    ScreenItem::visualize(render);
    if (!render)
        return;
    f32 px, py, depth;
    world_position(&px, &py, &depth);
    const int blend = Render2D::BlendAlpha;
    const Matrix2D<float> identity;

    const TextureImage::Frame *f[9];
    Vector2<float> s[9];
    for (u32 i = 0; i < 9; ++i) {
        f[i] = &_image.get_frame(i);
        s[i] = f[i]->size();
    }

    render->Image(*f[0], px, py, depth, _color, blend, identity);
    // Right and bottom pieces are placed back from the far edge by their own size: in a panel 400
    // wide, a corner 16 wide starts at 384.
    render->Image(*f[2], px + width - s[2].x, py, depth, _color, blend, identity);
    render->Image(*f[6], px, py + height - s[6].y, depth, _color, blend, identity);
    render->Image(*f[8], px + width - s[8].x, py + height - s[8].y, depth, _color, blend, identity);

    // Stretched pieces leave out the pixel at each end along the stretch; a piece with
    // no pixels between its ends has nothing to stretch and is left out.
    const f32 inner_w = width - s[0].x - s[2].x;
    // The inner size comes from the left corners for the height and the top ones for the width,
    // and serves the opposite edges too. The pieces therefore meet exactly only if matching
    // corners have equal sizes.
    const f32 inner_h = height - s[0].y - s[6].y;
    const int w1 = int(s[1].x), h1 = int(s[1].y), w7 = int(s[7].x), h7 = int(s[7].y);
    const int w3 = int(s[3].x), h3 = int(s[3].y), w5 = int(s[5].x), h5 = int(s[5].y);
    const int w4 = int(s[4].x), h4 = int(s[4].y);
    if (w1 > 2) {
        // With a panel 400 wide, corners of 16 and an edge piece of 16, 14 pixels are stretched
        // over 368, a scale of about 26.3.
        const f32 sx = inner_w / f32(w1 - 2);
        // The four numbers are the top, left, right and bottom of the part used, so here the first
        // and last columns of pixels are left out.
        render->Image(*f[1], 0, 1, w1 - 1, h1, 0.0f, 0.0f, depth, _color, blend, placed(px + s[0].x, py, sx, 1.0f));
    }
    if (w7 > 2) {
        const f32 sx = inner_w / f32(w7 - 2);
        render->Image(*f[7], 0, 1, w7 - 1, h7, 0.0f, 0.0f, depth, _color, blend,
                      placed(px + s[6].x, py + height - s[7].y, sx, 1.0f));
    }
    if (h3 > 2) {
        const f32 sy = inner_h / f32(h3 - 2);
        // For the sides it is the first and last rows of pixels that are left out.
        render->Image(*f[3], 1, 0, w3, h3 - 1, 0.0f, 0.0f, depth, _color, blend, placed(px, py + s[0].y, 1.0f, sy));
    }
    if (h5 > 2) {
        const f32 sy = inner_h / f32(h5 - 2);
        render->Image(*f[5], 1, 0, w5, h5 - 1, 0.0f, 0.0f, depth, _color, blend,
                      placed(px + width - s[5].x, py + s[2].y, 1.0f, sy));
    }
    // The centre stretches both ways, so it needs pixels between its ends in both.
    if (w4 > 2 && h4 > 2)
        render->Image(*f[4], 1, 1, w4 - 1, h4 - 1, 0.0f, 0.0f, depth, _color, blend,
                      placed(px + s[0].x, py + s[0].y, inner_w / f32(w4 - 2), inner_h / f32(h4 - 2)));
}
