// A visual object that shows an integer with the bitmap font: the score, the
// remaining time, a bonus on its way to the score. Laid out by measuring its text,
// anchored at its drawn corner.
#pragma once

#include "Engine/Scene/FontImpl2.h"
#include "Engine/Scene/VisualObject.h"

class NumberVisual : public VisualObject {
public:
    NumberVisual();
    ~NumberVisual() override;

    // Draws "%d" of the value (or "%dx%d" with the factor) at the drawn corner.
    void visualize(Render2D *r) override;
    // Reads the node "number_visual" of a configuration file; false when the file
    // could not be read.
    bool construct(const char *file) override;
    // The keys of a visual object, then "value" and "font"; the layout runs in every
    // case, also for a null node.
    void process_desc(DataNode *desc) override;
    void update_layout() override;
    NumberVisual *as_number_visual() override { return this; }

    void set_value(i32 value);
    // The value, times the factor while the pair display is on.
    i32 get_value() const { return pair_display ? _value * factor : _value; }
    FontImpl2 &font() { return _font; }

    // Options that their owner sets directly: a second number shown as "value x
    // factor", and a layout by a fixed character width instead of measuring.
    i32 factor;
    bool pair_display;
    bool fixed_width;
    i32 char_width;
    i32 line_height;

private:
    i32 _value;
    FontImpl2 _font;
    bool _reported; // an unbuilt font is reported once, not on every frame
};
