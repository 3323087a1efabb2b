// String visuals: the description, the line split, the layout of the whole text and
// drawing each line aligned on its own.
#include "Engine/Scene/StringVisual.h"

#include "Core/Debug/Log.h"
#include "Engine/Scene/Description.h"

#include <cstring>

namespace {

// Shows a multi-line text by measuring and drawing through one bitmap font. A description or a
// direct call hands over the text, which is kept whole for the layout box and also cut into lines
// for drawing. The layout measures the whole text, while drawing ignores that box and places each
// line from its own measured size. The font has to be built before the text is set, because
// setting the text measures it at once.
const char *const Category = "StringVisual";

} // namespace

StringVisual::StringVisual() : VisualObject(false), _has_text(false), _line_spacing(0.0f), _reported(false) {}

StringVisual::~StringVisual() {}

bool StringVisual::construct(const char *file) { return _construct_from(file, "string_visual"); }

void StringVisual::process_desc(DataNode *desc) {
    if (!desc)
        return;
    VisualObject::process_desc(desc);
    _line_spacing = description::read_float(desc, "dy", 0.0f, Category);
    // The font comes before the text below, since set_text measures with it. A new font also
    // rearms the error report.
    if (description::has_text(desc, "font", Category)) {
        _font.construct(description::read_text(desc, "font", "", Category));
        _reported = false;
    }
    // set_text raises _has_text, so a later description leaves the text alone.
    if (!_has_text)
        set_text(description::read_text(desc, "str", "", Category));
}

void StringVisual::set_text(const char *text) {
    _text.set(text ? text : "");
    _has_text = true;
    _lines.clear();
    const char *piece = _text.text();
    // Splits at each two-character mark: a, mark, b gives the lines "a" and "b". An empty text
    // still yields one empty line, and a mark at the end adds an empty last line.
    for (;;) {
        const char *cut = strstr(piece, "\\n");
        if (!cut) {
            _lines.append(AString(piece));
            break;
        }
        _lines.append(AString(piece, u32(cut - piece)));
        piece = cut + 2;
    }
    update_layout();
}

void StringVisual::update_layout() {
    if (!_has_text)
        return;
    int box[4];
    _font.measure_text(box, _text.text());
    // The centred corner keeps its fraction here, unlike the base layout, which truncates it.
    _align_box(trunc_i32(f32(box[2]) * _scale_x), trunc_i32(f32(box[3]) * _scale_y), false);
    transform = Matrix2D<float>::Translation(_x, _y) * Matrix2D<float>::Scale(_scale_x, _scale_y);
    invalidate();
}

void StringVisual::visualize(Render2D *r) {
    if (!_font.is_valid()) {
        // A font that could not be built is bad content: say so once, draw nothing.
        if (!_reported)
            Log::error(Category, "no valid font, the text \"%s\" is not drawn\n", _text.text());
        _reported = true;
        return;
    }
    if (!r || !_has_text || _lines.count() == 0)
        return;
    const u32 n = _lines.count();
    int box[4];
    _font.measure_text(box, "0");
    // Block height takes the height of "0" for every line and leaves the spacing unscaled. With
    // height 20, scale 1, three lines and spacing 4 it is 60 + 8 = 68, so centring starts at -34.
    const f32 block = f32(trunc_i32(f32(box[3]) * f32(n) * _scale_y + f32(n - 1) * _line_spacing));
    f32 y0 = 0.0f;
    if (_ver_align == AlignCentre)
        y0 = -block * 0.5f;
    else if (_ver_align == AlignFar)
        y0 = -block;
    f32 colour[4];
    colour_rgba(colour);
    const Matrix2D<float> m = Matrix2D<float>::Translation(_x, _y) * Matrix2D<float>::Scale(_scale_x, _scale_y);
    f32 x0 = 0.0f;
    for (u32 i = 0; i < n; ++i) {
        const char *line = _lines[i].text();
        _font.measure_text(box, line);
        const f32 w = f32(box[2]), h = f32(box[3]);
        if (_hor_align == AlignNear)
            x0 = 0.0f;
        else if (_hor_align == AlignCentre)
            x0 = -w * _scale_x * 0.5f;
        else if (_hor_align == AlignFar)
            x0 = -w * _scale_x;
        const f32 pos[3] = {x0, y0, z};
        _font.draw(pos, colour, &m, line);
        // The step down uses this line's own height, not that of "0".
        y0 += h * _scale_y + _line_spacing;
    }
}
