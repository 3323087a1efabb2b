// The picture widget: one frame of its image stretched to a requested size and
// placed round its position by a horizontal and a vertical alignment. Screens use it
// for backgrounds and frames and as a container; list boxes for row backgrounds.
#pragma once

#include "Engine/Gui/gui_Alignment.h"
#include "Engine/Gui/gui_ScreenItem.h"

class Image : public ScreenItem {
public:
    // hash_string("Image"), the image's key in the widget factory.
    static u32 ClassId();
    // The factory's creator.
    static ScreenItem *create();

    // Inactive, with an empty hit region of its own: an image is never under the
    // cursor itself, only its children are.
    Image();
    Image(const Image &) = delete;
    // Every property of `other` (transform, picture, keys, flags, id, handlers); the
    // copy keeps its own children and is not added to the parent's children.
    Image &operator=(const Image &other);

    // Sets z to 100, reads the common keys, then width, height, great_scale,
    // hor_alignment and ver_alignment, worked into the local transform.
    void process_desc(const DataNode *desc) override;
    // The current frame (less a one-pixel border with great_scale) under the world
    // transform, alpha-blended.
    void visualize(Render2D *render) override;

    f32 width() const { return _width; }
    f32 height() const { return _height; }
    bool great_scale() const { return _great_scale != 0; }
    const HorAlignment &hor_alignment() const { return _hor_alignment; }
    const VerAlignment &ver_alignment() const { return _ver_alignment; }

private:
    f32 _width;
    f32 _height;
    u8 _great_scale;
    HorAlignment _hor_alignment;
    VerAlignment _ver_alignment;
};
