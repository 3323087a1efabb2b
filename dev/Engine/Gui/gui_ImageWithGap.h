// A rectangle filled with the item's image stretched round a rectangular hole, and a
// second image (the gap image) shown in the hole. The four bands (above, left of,
// right of and below the gap) are each drawn from the inner part of the same frame.
// Decoration: inactive, with an empty hit region.
#pragma once

#include "Driver/Video/TextureImage.h"
#include "Engine/Gui/gui_ScreenItem.h"

class ImageWithGap : public ScreenItem {
public:
    // hash_string("ImageWithGap"), the key in the widget factory.
    static u32 ClassId();
    // The factory's creator.
    static ScreenItem *create();

    ImageWithGap();

    // Sets z to 100, reads the common keys, then gap_pos_x, gap_pos_y, width (800),
    // height (600) and gap_images; the gap takes the size of the gap image.
    void process_desc(const DataNode *desc) override;
    // The four bands and the gap image, alpha-blended, with the same frame number.
    void visualize(Render2D *render) override;

    const TextureImage &gap_image() const { return _gap_image; }

    f32 gap_x;
    f32 gap_y;
    f32 gap_width;
    f32 gap_height;
    f32 width;
    f32 height;

private:
    TextureImage _gap_image;
};
