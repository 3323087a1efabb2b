// A resizable frame drawn from a nine-frame image (a 3 x 3 grid read row by row): the
// corners at their own size, the edges and the centre stretched to the panel's
// width and height. Decoration: inactive, with an empty hit region.
#pragma once

#include "Engine/Gui/gui_ScreenItem.h"

class Panel : public ScreenItem {
public:
    // hash_string("Panel"), the panel's key in the widget factory.
    static u32 ClassId();
    // The factory's creator.
    static ScreenItem *create();

    Panel();

    // Sets z to 90, reads the common keys, then width (400) and height (300).
    void process_desc(const DataNode *desc) override;
    // The nine pieces at the panel's world position (its rotation and scale are not
    // applied), alpha-blended.
    void visualize(Render2D *render) override;

    f32 width;
    f32 height;
};
