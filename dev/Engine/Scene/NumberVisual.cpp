// Number visuals: the description, the measured layout and drawing with the font.
#include "Engine/Scene/NumberVisual.h"

#include "Core/Debug/Log.h"
#include "Engine/Scene/Description.h"

#include <cstdio>

namespace {

const char *const Category = "NumberVisual";

} // namespace

NumberVisual::NumberVisual()
    : VisualObject(false), factor(1), pair_display(false), fixed_width(false), char_width(0), line_height(0),
      _value(0), _reported(false) {}

NumberVisual::~NumberVisual() {}

bool NumberVisual::construct(const char *file) { return _construct_from(file, "number_visual"); }

void NumberVisual::process_desc(DataNode *desc) {
    if (desc) {
        VisualObject::process_desc(desc);
        _value = description::read_int(desc, "value", 0, Category);
        if (description::has_text(desc, "font", Category)) {
            _font.construct(description::read_text(desc, "font", "", Category));
            // A newly loaded font gets its own chance to be reported if it turns out invalid.
            _reported = false;
        }
    }
    // Runs last, because the measuring below depends on the value and font just read.
    update_layout();
}

void NumberVisual::set_value(i32 value) {
    _value = value;
    update_layout();
}

void NumberVisual::update_layout() {
    i32 width = 0, height = 0;
    if (fixed_width) {
        // The longest i32, -2147483648, takes 11 characters plus the terminator, so the text is
        // never cut.
        char text[21];
        int n = snprintf(text, sizeof(text), "%d", _value);
        // The minus sign counts as a character: -42 with a char_width of 10 is 30 wide. A negative
        // result from snprintf counts as no characters.
        width = (n > 0 ? n : 0) * char_width;
        height = line_height;
    } else {
        int box[4];
        if (pair_display)
            _font.measure(box, "%dx%d", _value, factor);
        else
            _font.measure(box, "%d", _value);
        width = trunc_i32(f32(box[2]) * _scale_x);
        height = trunc_i32(f32(box[3]) * _scale_y);
    }
    _align_box(width, height, true);
    // Scaling applies first, then the move, so the corner itself is not scaled: at scale 2 and
    // corner x 100, a glyph at x 10 lands at 120.
    transform = Matrix2D<float>::Translation(f32(trunc_i32(_left)), f32(trunc_i32(_top))) *
                Matrix2D<float>::Scale(_scale_x, _scale_y);
    // transform was written directly, so the cached world transforms must be marked stale here.
    invalidate();
}

void NumberVisual::visualize(Render2D *r) {
    if (!_font.is_valid()) {
        // A font that could not be built is bad content: say so once, draw nothing.
        if (!_reported)
            Log::error(Category, "no valid font, the number %d is not drawn\n", _value);
        _reported = true;
        return;
    }
    if (!r)
        return;
    f32 colour[4];
    colour_rgba(colour);
    // x and y stay 0 because transform already carries the corner; adding it here would shift the
    // text twice.
    const f32 pos[3] = {0.0f, 0.0f, z};
    if (pair_display)
        _font.print(pos, colour, &transform, "%dx%d", _value, factor);
    else
        _font.print(pos, colour, &transform, "%d", _value);
}
