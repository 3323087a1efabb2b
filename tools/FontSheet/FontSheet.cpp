// Font sheets: glyphs rendered with FreeType (fill, outline and shadow layers
// composed per pixel), laid out in bands under code lines, and the description.
#include "FontSheet.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace fontsheet {

namespace {

// 0x80-0x9F of Windows-1252; 0 marks the unassigned bytes.
const uint16_t Cp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string range(int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c)
        s += char(c);
    return s;
}

// One coverage layer of a glyph: 8-bit coverage, placed relative to the pen
// origin on the baseline (top counts upwards, as FreeType gives it).
struct Layer {
    int left = 0, top = 0;
    int width = 0, rows = 0;
    std::vector<uint8_t> cover;
    uint8_t at(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= rows ? 0 : cover[size_t(y) * width + x];
    }
};

struct Rendered {
    uint8_t code = 0;
    int advance = 0;
    Layer fill, stroke;
};

bool to_layer(FT_Glyph glyph, Layer *out) {
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1))
        return false;
    FT_BitmapGlyph bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
    const FT_Bitmap &bm = bg->bitmap;
    out->left = bg->left;
    out->top = bg->top;
    out->width = int(bm.width);
    out->rows = int(bm.rows);
    out->cover.assign(size_t(out->width) * out->rows, 0);
    for (int y = 0; y < out->rows; ++y)
        for (int x = 0; x < out->width; ++x) {
            uint8_t v = 0;
            if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
                v = bm.buffer[y * bm.pitch + x];
            else if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                v = (bm.buffer[y * bm.pitch + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            out->cover[size_t(y) * out->width + x] = v;
        }
    FT_Done_Glyph(glyph);
    return true;
}

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0; // premultiplied
};

Rgba premul(Argb c, float cover) {
    float a = float(c >> 24) / 255.0f * cover;
    return {float(c >> 16 & 0xFF) / 255.0f * a, float(c >> 8 & 0xFF) / 255.0f * a, float(c & 0xFF) / 255.0f * a, a};
}

void over(Rgba *dst, const Rgba &src) {
    float k = 1.0f - src.a;
    dst->r = src.r + dst->r * k;
    dst->g = src.g + dst->g * k;
    dst->b = src.b + dst->b * k;
    dst->a = src.a + dst->a * k;
}

Argb lerp_colour(Argb a, Argb b, float t) {
    Argb out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float ca = float(a >> shift & 0xFF), cb = float(b >> shift & 0xFF);
        out |= Argb(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

struct FreeType {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    FT_Stroker stroker = nullptr;
    ~FreeType() {
        if (stroker)
            FT_Stroker_Done(stroker);
        if (face)
            FT_Done_Face(face);
        if (lib)
            FT_Done_FreeType(lib);
    }
};

std::string char_name(uint8_t c) {
    char buf[32];
    if (c > 32 && c < 127)
        snprintf(buf, sizeof(buf), "'%c' (0x%02X)", c, c);
    else
        snprintf(buf, sizeof(buf), "0x%02X (U+%04X)", c, cp1252_to_unicode(c));
    return buf;
}

} // namespace

uint32_t cp1252_to_unicode(uint8_t c) { return c >= 0x80 && c < 0xA0 ? Cp1252High[c - 0x80] : c; }

bool resolve_chars(const std::string &spec, std::string *out, std::string *error) {
    std::string s;
    if (spec == "ascii") {
        s = range(0x20, 0x7E);
    } else if (spec == "text") {
        s = range(0x20, 0x7E) + range(0xA1, 0xAC) + range(0xAE, 0xFF);
        // Euro, ellipsis, single and double typographic quotes, en and em dash.
        s += "\x80\x85\x91\x92\x93\x94\x96\x97";
    } else if (spec == "cp1252") {
        s = range(0x20, 0x7E);
        for (int c = 0x80; c < 0xA0; ++c)
            if (Cp1252High[c - 0x80])
                s += char(c);
        s += range(0xA1, 0xAC) + range(0xAE, 0xFF);
    } else if (spec == "digits") {
        // What "%d" and "%dx%d" print, with the signs a score line may show; a
        // letter stands last, so the set never reads back as a number.
        s = "0123456789+-.,:/x";
    } else {
        s = spec;
    }
    if (s.empty()) {
        *error = "empty character set";
        return false;
    }
    bool seen[256] = {};
    for (char ch : s) {
        uint8_t c = uint8_t(ch);
        if (c < 0x20 || c == 0x7F) {
            *error = "control character " + char_name(c) + " in the character set";
            return false;
        }
        if (seen[c]) {
            *error = "character " + char_name(c) + " listed twice (the font would refuse the sheet)";
            return false;
        }
        if (c >= 0x80 && c < 0xA0 && !Cp1252High[c - 0x80]) {
            *error = "byte " + char_name(c) + " is not a Windows-1252 character";
            return false;
        }
        seen[c] = true;
    }
    *out = s;
    return true;
}

namespace {

// FreeType with the face at the asked size, and the stroker when there is an outline.
bool open_face(const Options &o, FreeType *ft, std::string *error) {
    if (FT_Init_FreeType(&ft->lib)) {
        *error = "FreeType did not start";
        return false;
    }
    if (FT_New_Face(ft->lib, o.font_path.c_str(), 0, &ft->face)) {
        *error = "can't open font \"" + o.font_path + "\"";
        return false;
    }
    if (FT_Set_Pixel_Sizes(ft->face, 0, o.pixel_size)) {
        *error = "font \"" + o.font_path + "\" has no size " + std::to_string(o.pixel_size);
        return false;
    }
    FT_Select_Charmap(ft->face, FT_ENCODING_UNICODE);
    if (o.outline) {
        if (FT_Stroker_New(ft->lib, &ft->stroker)) {
            *error = "FreeType stroker did not start";
            return false;
        }
        FT_Stroker_Set(ft->stroker, FT_Fixed(o.outline) * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    }
    return true;
}

// The fill (and outline) coverage of one glyph.
bool render_glyph(const FreeType &ft, uint8_t c, FT_UInt index, FT_Int32 load_flags, Rendered *r,
                  std::string *error) {
    if (FT_Load_Glyph(ft.face, index, load_flags)) {
        *error = "can't load the glyph of " + char_name(c);
        return false;
    }
    r->code = c;
    r->advance = int((ft.face->glyph->advance.x + 32) >> 6);
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(ft.face->glyph, &glyph)) {
        *error = "can't take the glyph of " + char_name(c);
        return false;
    }
    FT_Glyph fill = nullptr;
    FT_Glyph_Copy(glyph, &fill);
    bool ok = to_layer(fill, &r->fill);
    if (ok && ft.stroker) {
        FT_Glyph stroke = nullptr;
        FT_Glyph_Copy(glyph, &stroke);
        ok = FT_Glyph_Stroke(&stroke, ft.stroker, 1) == 0 && to_layer(stroke, &r->stroke);
    }
    FT_Done_Glyph(glyph);
    if (!ok) {
        *error = "can't render the glyph of " + char_name(c);
        return false;
    }
    return true;
}

// Every character of the set, in order; the characters the face lacks are named
// together in one error.
bool render_glyphs(const Options &o, const FreeType &ft, std::vector<Rendered> *glyphs, std::string *error) {
    const FT_Int32 load_flags = o.hinting ? FT_LOAD_TARGET_LIGHT : FT_LOAD_NO_HINTING;
    std::string missing;
    for (char ch : o.chars) {
        uint8_t c = uint8_t(ch);
        FT_UInt index = FT_Get_Char_Index(ft.face, cp1252_to_unicode(c));
        if (!index) {
            missing += (missing.empty() ? "" : ", ") + char_name(c);
            continue;
        }
        Rendered r;
        if (!render_glyph(ft, c, index, load_flags, &r, error))
            return false;
        glyphs->push_back(std::move(r));
    }
    if (!missing.empty()) {
        *error = "the font has no glyph for " + missing;
        return false;
    }
    return true;
}

bool has_shadow(const Options &o) { return o.shadow_dx || o.shadow_dy; }

// The glyph line: the font's own ascent and descent, widened to every glyph's ink
// so that nothing is cut (accents above capitals, outlines, shadows), with a clear
// line above and below.
struct Line {
    int asc, desc;
    int char_height, baseline;
};
const int LinePad = 1;

Line measure_line(const Options &o, const FreeType &ft, const std::vector<Rendered> &glyphs) {
    bool shadow = has_shadow(o);
    int asc = int(std::ceil(double(ft.face->size->metrics.ascender) / 64.0));
    int desc = int(std::ceil(double(-ft.face->size->metrics.descender) / 64.0));
    for (const Rendered &r : glyphs) {
        for (const Layer *l : {&r.fill, &r.stroke}) {
            if (!l->rows)
                continue;
            asc = std::max(asc, l->top);
            desc = std::max(desc, l->rows - l->top);
            if (shadow) {
                asc = std::max(asc, l->top - o.shadow_dy);
                desc = std::max(desc, l->rows - l->top + o.shadow_dy);
            }
        }
    }
    return {asc, desc, LinePad + asc + desc + LinePad, LinePad + asc};
}

// A glyph's cell: where it starts relative to the pen, and its width.
struct Cell {
    int x0, width;
};

// Cells from the pen origin to the advance, widened to the ink on both sides; with
// own advances one margin for all. Sets the sheet's kerning and left margin.
std::vector<Cell> lay_out_cells(const Options &o, const std::vector<Rendered> &glyphs, Sheet *out) {
    bool shadow = has_shadow(o);
    std::vector<Cell> cells;
    int before = 0, after = 0; // the widest ink left of the pen and past the advance
    for (const Rendered &r : glyphs) {
        int x0 = 0, x1 = std::max(1, r.advance);
        for (const Layer *l : {&r.fill, &r.stroke}) {
            if (!l->width)
                continue;
            x0 = std::min(x0, l->left);
            x1 = std::max(x1, l->left + l->width);
            if (shadow) {
                x0 = std::min(x0, l->left + o.shadow_dx);
                x1 = std::max(x1, l->left + l->width + o.shadow_dx);
            }
        }
        cells.push_back({x0, x1 - x0});
        before = std::max(before, -x0);
        after = std::max(after, x1 - std::max(1, r.advance));
    }
    int kerning = o.kerning;
    if (o.own_advances) {
        // The runtime steps by cell width plus kerning, which is then each glyph's
        // own advance.
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = {-before, std::max(1, glyphs[i].advance) + before + after};
        kerning -= before + after;
    }
    out->kerning = kerning;
    out->margin_left = o.own_advances ? before : 0;
    return cells;
}

// Bands: cells left to right, one separator column before each, wrapped at the width
// limit. Fills the sheet's glyphs, bands and characters; the result is the width.
uint32_t place_in_bands(const Options &o, const std::vector<Rendered> &glyphs, const std::vector<Cell> &cells,
                        uint32_t band_h, Sheet *out) {
    uint32_t widest = 0, total = 1;
    for (const Cell &c : cells) {
        widest = std::max(widest, uint32_t(c.width));
        total += uint32_t(c.width) + 1;
    }
    uint32_t limit = o.max_width;
    if (!limit)
        limit = uint32_t(std::ceil(std::sqrt(double(total) * band_h))) + widest;
    limit = std::max(limit, widest + 2);

    out->glyphs.clear();
    uint32_t band = 0, x = 1, width = 1;
    for (size_t i = 0; i < cells.size(); ++i) {
        uint32_t w = uint32_t(cells[i].width);
        if (x + w + 1 > limit && x > 1) {
            ++band;
            x = 1;
        }
        out->glyphs.push_back({glyphs[i].code, band, x, x + w});
        x += w + 1;
        width = std::max(width, x);
    }
    out->row_num = band + 1;
    out->char_set.clear();
    for (const Glyph &g : out->glyphs)
        out->char_set += char(g.code);
    return width;
}

// Shadow, outline and fill over one another at one pixel of a glyph (pen-relative,
// up positive); straight alpha, 0 where nothing covers it.
Argb compose_pixel(const Options &o, const Rendered &r, Argb fill_colour, int px, int py_up) {
    auto cover = [&](const Layer &l, int dx, int dy) {
        return float(l.at(px - dx - l.left, l.top - py_up - dy)) / 255.0f;
    };
    Rgba acc;
    if (has_shadow(o)) {
        const Layer &s = r.stroke.width ? r.stroke : r.fill;
        float cv = cover(s, o.shadow_dx, o.shadow_dy);
        if (r.stroke.width)
            cv = std::max(cv, cover(r.fill, o.shadow_dx, o.shadow_dy));
        over(&acc, premul(o.shadow_colour, cv));
    }
    if (r.stroke.width)
        over(&acc, premul(o.outline_colour, cover(r.stroke, 0, 0)));
    over(&acc, premul(fill_colour, cover(r.fill, 0, 0)));
    uint32_t a = uint32_t(std::lround(std::clamp(acc.a, 0.0f, 1.0f) * 255.0f));
    if (!a)
        return 0;
    auto chan = [&](float v) { return uint32_t(std::lround(std::clamp(v / acc.a, 0.0f, 1.0f) * 255.0f)); };
    return a << 24 | chan(acc.r) << 16 | chan(acc.g) << 8 | chan(acc.b);
}

// One glyph's code-line run and its cell's pixels.
void paint_glyph(const Options &o, const Rendered &r, const Glyph &g, const Cell &cell, const Line &line,
                 uint32_t band_h, packwriter::Image &img) {
    const uint32_t top = g.band * band_h;
    for (uint32_t xx = g.left; xx < g.right; ++xx)
        img.at(xx, top) = CodeColour;
    const float height = float(line.asc + line.desc);
    const int origin = -cell.x0; // pen origin within the cell
    for (int y = 0; y < line.char_height; ++y) {
        // Glyph line y sits (baseline - y) pixels above the baseline.
        float t = height > 0 ? std::clamp(float(y - LinePad) / height, 0.0f, 1.0f) : 0.0f;
        Argb fill_colour = o.colour_bottom ? lerp_colour(o.colour, o.colour_bottom, t) : o.colour;
        for (int cx = 0; cx < int(g.right - g.left); ++cx) {
            Argb pixel = compose_pixel(o, r, fill_colour, cx - origin, line.baseline - y);
            if (pixel)
                img.at(g.left + uint32_t(cx), top + 1 + uint32_t(y)) = pixel;
        }
    }
}

// The picture: separator lines, glyph lines in the edge colour, then every glyph.
void paint_sheet(const Options &o, const std::vector<Rendered> &glyphs, const std::vector<Cell> &cells,
                 const Line &line, uint32_t width, Sheet *out) {
    const uint32_t band_h = uint32_t(line.char_height) + 1;
    // Transparent pixels keep the colour of the edge they border, so that filtered
    // drawing fades an edge into nothing instead of into black.
    Argb edge = o.outline ? o.outline_colour : o.colour;
    packwriter::Image &img = out->image;
    img = packwriter::Image(width, out->row_num * band_h, SeparatorColour);
    for (uint32_t b = 0; b < out->row_num; ++b)
        for (uint32_t y = 1; y < band_h; ++y)
            for (uint32_t xx = 0; xx < width; ++xx)
                img.at(xx, b * band_h + y) = edge & 0x00FFFFFF;
    for (size_t i = 0; i < glyphs.size(); ++i)
        paint_glyph(o, glyphs[i], out->glyphs[i], cells[i], line, band_h, img);
}

} // namespace

bool build_sheet(const Options &o, Sheet *out, std::string *error) {
    if (o.chars.empty()) {
        *error = "no characters";
        return false;
    }
    FreeType ft;
    if (!open_face(o, &ft, error))
        return false;
    std::vector<Rendered> glyphs;
    if (!render_glyphs(o, ft, &glyphs, error))
        return false;
    const Line line = measure_line(o, ft, glyphs);
    const std::vector<Cell> cells = lay_out_cells(o, glyphs, out);
    const uint32_t band_h = uint32_t(line.char_height) + 1;
    const uint32_t width = place_in_bands(o, glyphs, cells, band_h, out);
    out->char_height = uint32_t(line.char_height);
    out->baseline = uint32_t(line.baseline);
    paint_sheet(o, glyphs, cells, line, width, out);
    return true;
}

std::string description_text(const Sheet &sheet, const std::string &image, const std::string &comment) {
    std::string chars;
    for (char ch : sheet.char_set) {
        switch (ch) {
        case '"': chars += "&quot;"; break;
        case '&': chars += "&amp;"; break;
        case '<': chars += "&lt;"; break;
        case '>': chars += "&gt;"; break;
        default: chars += ch;
        }
    }
    std::string text = "<?xml version=\"1.0\"?>\n";
    if (!comment.empty())
        text += "<!-- " + comment + " -->\n";
    text += "<font-info image=\"" + image + "\"\n";
    text += "  char_set=\"" + chars + "\"\n";
    text += "  kerning=\"" + std::to_string(sheet.kerning) + "\" row_num=\"" + std::to_string(sheet.row_num) +
            "\" char_height=\"" + std::to_string(sheet.char_height) + "\"/>\n";
    return text;
}

bool verify_description(const std::string &text, const Sheet &sheet, const std::string &image, std::string *error) {
    DataParser parser;
    DataTree tree;
    if (!parser.xml().parse_text(text.data(), uint32_t(text.size()), "font-info", &tree) || !tree.root()) {
        *error = "the description does not parse";
        return false;
    }
    DataNode *info = tree.root()->find_child("font-info");
    if (!info) {
        *error = "the description has no font-info";
        return false;
    }
    auto text_of = [&](const char *key) -> const char * {
        DataAttribute *a = info->find_attribute(key);
        return a && a->is_string() ? static_cast<const char *>(*a) : nullptr;
    };
    auto number_of = [&](const char *key, int *v) {
        DataAttribute *a = info->find_attribute(key);
        if (!a || !a->is_number())
            return false;
        *v = static_cast<int>(*a);
        return true;
    };
    const char *img = text_of("image"), *chars = text_of("char_set");
    if (!img || image != img) {
        *error = "the description's image does not read back as a text";
        return false;
    }
    if (!chars || sheet.char_set != chars) {
        *error = "the description's char_set does not read back as the sheet's characters";
        return false;
    }
    int kerning = 0, rows = 0, height = 0;
    if (!number_of("kerning", &kerning) || !number_of("row_num", &rows) || !number_of("char_height", &height) ||
        kerning != sheet.kerning || rows != int(sheet.row_num) || height != int(sheet.char_height)) {
        *error = "the description's numbers do not read back";
        return false;
    }
    return true;
}

std::vector<Glyph> scan_sheet(const packwriter::Image &image, uint32_t row_num, uint32_t char_height) {
    std::vector<Glyph> found;
    if (!image.width || !image.height)
        return found;
    const Argb separator = image.at(0, 0);
    for (uint32_t band = 0; band < row_num; ++band) {
        uint32_t y = band * (char_height + 1);
        if (y >= image.height)
            break;
        uint32_t x = 0;
        while (x < image.width) {
            if (image.at(x, y) == separator) {
                ++x;
                continue;
            }
            uint32_t start = x;
            while (x < image.width && image.at(x, y) != separator)
                ++x;
            found.push_back({0, band, start, x});
        }
    }
    return found;
}

} // namespace fontsheet
