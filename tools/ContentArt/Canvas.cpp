// Canvas: cairo surfaces, FreeType faces for text, seeded noise, PNG output.
#include "Canvas.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace art {

namespace {

// Wraps cairo for the picture tools: drawing calls go onto a premultiplied ARGB32 surface, and the
// finished pixels leave as a straight-alpha image. Shape and gradient helpers only set up the
// context's path or source, so the caller still fills or strokes. Text goes through one route:
// select the face and size, convert the string to UTF-8, shift the origin if centred, then draw.
// Work on raw pixels has to flush cairo first and, after writing, mark the surface dirty. Saving
// converts the surface afresh, so a canvas can be drawn on further afterwards.
const char *face_path(Face f) {
    switch (f) {
    case Face::Sans: return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    case Face::SansBold: return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    case Face::Serif: return "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    case Face::SerifBold: return "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
    case Face::Display: return "/usr/share/fonts/opentype/lobster/lobster.otf";
    }
    return "";
}

} // namespace

// Faces are opened once and kept for the run.
cairo_font_face_t *font_face(Face f) {
    static FT_Library lib = nullptr;
    // One slot for each Face value, indexed by the enum, so a new face needs a larger array as
    // well as a path.
    static cairo_font_face_t *faces[5] = {};
    int i = int(f);
    if (faces[i])
        return faces[i];
    // The library starts on the first request only. A failure here or in opening a font ends the
    // program, so callers need no error path.
    if (!lib && FT_Init_FreeType(&lib)) {
        fprintf(stderr, "vantas-art: FreeType did not start\n");
        exit(1);
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib, face_path(f), 0, &face)) {
        fprintf(stderr, "vantas-art: can't open font \"%s\"\n", face_path(f));
        exit(1);
    }
    // The cairo face keeps using the FreeType face, which is therefore never released. The cache
    // owns the result; callers must not destroy it.
    faces[i] = cairo_ft_font_face_create_for_ft_face(face, 0);
    return faces[i];
}

Rgb hex(uint32_t rgb, double a) {
    // Each byte is scaled to 0..1: 0xD8A84E gives about 0.847, 0.659 and 0.306.
    return {double(rgb >> 16 & 0xFF) / 255.0, double(rgb >> 8 & 0xFF) / 255.0, double(rgb & 0xFF) / 255.0, a};
}

// Linear blend, alpha included: t = 0 gives x and 1 gives y. t is not clamped.
Rgb mix(const Rgb &x, const Rgb &y, double t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

Rgb shade(const Rgb &c, double k) {
    if (k >= 1.0)
        return mix(c, {1, 1, 1, c.a}, std::min(1.0, k - 1.0));
    return {c.r * k, c.g * k, c.b * k, c.a};
}

Canvas::Canvas(int width, int height) : _w(width), _h(height) {
    // A new image surface starts fully transparent, so whatever is never painted keeps alpha 0.
    _surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    _cr = cairo_create(_surface);
    cairo_set_antialias(_cr, CAIRO_ANTIALIAS_BEST);
}

Canvas::~Canvas() {
    cairo_destroy(_cr);
    cairo_surface_destroy(_surface);
}

void Canvas::set(const Rgb &c) const { cairo_set_source_rgba(_cr, c.r, c.g, c.b, c.a); }

void Canvas::rounded_rect(double x, double y, double w, double h, double r) const {
    // Larger radii would make the corner arcs overlap: a 10 x 40 box asked for r = 8 gets 5.
    r = std::min({r, w / 2, h / 2});
    // Without a new sub-path cairo would join the current point to the first arc by a line. Any
    // path already begun is kept, and the arcs' straight sides are added by cairo.
    cairo_new_sub_path(_cr);
    cairo_arc(_cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(_cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(_cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(_cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(_cr);
}

void Canvas::fill_rounded(double x, double y, double w, double h, double r, const Rgb &c) const {
    rounded_rect(x, y, w, h, r);
    set(c);
    cairo_fill(_cr);
}

void Canvas::vertical_gradient(double y0, double y1, const Rgb &top, const Rgb &bottom) const {
    cairo_pattern_t *p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(_cr, p);
    // The context holds its own reference to the pattern, so this one can be dropped at once.
    cairo_pattern_destroy(p);
}

void Canvas::radial_gradient(double cx, double cy, double r0, double r1, const Rgb &inner, const Rgb &outer) const {
    cairo_pattern_t *p = cairo_pattern_create_radial(cx, cy, r0, cx, cy, r1);
    cairo_pattern_add_color_stop_rgba(p, 0, inner.r, inner.g, inner.b, inner.a);
    cairo_pattern_add_color_stop_rgba(p, 1, outer.r, outer.g, outer.b, outer.a);
    cairo_set_source(_cr, p);
    cairo_pattern_destroy(p);
}

void Canvas::select_face(Face face, double size) const {
    cairo_set_font_face(_cr, font_face(face));
    cairo_set_font_size(_cr, size);
}

double Canvas::text_width(const std::string &s, Face face, double size) const {
    select_face(face, size);
    cairo_text_extents_t e;
    std::string u = utf8(s);
    cairo_text_extents(_cr, u.c_str(), &e);
    // The advance includes the space around the glyphs, so it can differ from the inked width used
    // for centring.
    return e.x_advance;
}

// Turns a wanted centre into a baseline start, using the ink box; the face and size must already
// be selected. With x = 100, bearing 1 and width 10, x becomes 94; with y = 50, bearing -12 and
// height 12, y becomes 56.
static void place(cairo_t *cr, const std::string &u, double *x, double *y, bool centred) {
    if (!centred)
        return;
    cairo_text_extents_t e;
    cairo_text_extents(cr, u.c_str(), &e);
    *x -= e.x_bearing + e.width / 2;
    *y -= e.y_bearing + e.height / 2;
}

void Canvas::text(const std::string &s, Face face, double size, double x, double y, const Rgb &c,
                  bool centred) const {
    select_face(face, size);
    std::string u = utf8(s);
    place(_cr, u, &x, &y, centred);
    cairo_move_to(_cr, x, y);
    set(c);
    cairo_show_text(_cr, u.c_str());
}

void Canvas::text_outlined(const std::string &s, Face face, double size, double x, double y, const Rgb &fill,
                           const Rgb &outline, double outline_width, double shadow, bool centred) const {
    select_face(face, size);
    std::string u = utf8(s);
    place(_cr, u, &x, &y, centred);
    cairo_save(_cr);
    // Round joins keep sharp glyph corners from growing long spikes in a wide outline.
    cairo_set_line_join(_cr, CAIRO_LINE_JOIN_ROUND);
    if (shadow > 0) {
        cairo_move_to(_cr, x + shadow, y + shadow);
        cairo_text_path(_cr, u.c_str());
        set({0, 0, 0, 0.45});
        cairo_set_line_width(_cr, outline_width * 2);
        cairo_stroke_preserve(_cr);
        cairo_fill(_cr);
    }
    cairo_move_to(_cr, x, y);
    cairo_text_path(_cr, u.c_str());
    if (outline_width > 0) {
        set(outline);
        // A stroke lies half inside the glyph's edge, and the fill then covers that half. Doubling
        // the width leaves outline_width visible outside.
        cairo_set_line_width(_cr, outline_width * 2);
        cairo_stroke_preserve(_cr);
    }
    set(fill);
    cairo_fill(_cr);
    cairo_restore(_cr);
}

void Canvas::noise(double amount, uint32_t seed, int cell) const {
    // Straight on the pixels: each cell is lightened or darkened by up to `amount`.
    cairo_surface_flush(_surface);
    unsigned char *data = cairo_image_surface_get_data(_surface);
    int stride = cairo_image_surface_get_stride(_surface);
    Random rnd(seed);
    // Rounded up so that a partial cell at the right or bottom has a value too: 80 pixels with
    // cell 3 need 27 columns. cell must be at least 1.
    std::vector<double> cells(size_t((_w + cell - 1) / cell) * ((_h + cell - 1) / cell));
    for (double &v : cells)
        v = (rnd.unit() - 0.5) * 2 * amount;
    int cols = (_w + cell - 1) / cell;
    for (int y = 0; y < _h; ++y) {
        uint32_t *row = reinterpret_cast<uint32_t *>(data + size_t(y) * stride);
        for (int x = 0; x < _w; ++x) {
            uint32_t p = row[x], a = p >> 24;
            if (!a)
                continue;
            double k = cells[size_t(y / cell) * cols + x / cell];
            auto ch = [&](int shift) {
                double v = double(p >> shift & 0xFF);
                // Channels are premultiplied, so full brightness is the pixel's alpha, not 255.
                // With v = 100 and a = 200, k = 0.5 gives 150 and k = -0.5 gives 50.
                v = k > 0 ? v + (a - v) * k : v * (1 + k);
                return uint32_t(std::clamp(v, 0.0, double(a)));
            };
            row[x] = a << 24 | ch(16) << 16 | ch(8) << 8 | ch(0);
        }
    }
    cairo_surface_mark_dirty(_surface);
}

packwriter::Image Canvas::image() const {
    cairo_surface_flush(_surface);
    const unsigned char *data = cairo_image_surface_get_data(_surface);
    int stride = cairo_image_surface_get_stride(_surface);
    packwriter::Image img{uint32_t(_w), uint32_t(_h)};
    for (int y = 0; y < _h; ++y) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(data + size_t(y) * stride);
        for (int x = 0; x < _w; ++x) {
            uint32_t p = row[x]; // premultiplied native ARGB
            uint32_t a = p >> 24;
            if (!a) {
                img.at(x, y) = 0;
                continue;
            }
            // Undoes the premultiplication, rounding to nearest: 64 at alpha 128 becomes (64 * 255
            // + 64) / 128 = 128.
            auto un = [&](int shift) { return std::min(255u, ((p >> shift & 0xFF) * 255 + a / 2) / a); };
            img.at(x, y) = a << 24 | un(16) << 16 | un(8) << 8 | un(0);
        }
    }
    // Colour bleed into transparent pixels from their visible neighbours.
    packwriter::Image out = img;
    for (int y = 0; y < _h; ++y)
        for (int x = 0; x < _w; ++x) {
            if (img.at(x, y) >> 24)
                continue;
            uint32_t r = 0, g = 0, b = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= _w || yy >= _h)
                        continue;
                    // Reads come from img and writes go to out, so filled-in colours never feed
                    // further pixels and the bleed stays one pixel wide.
                    uint32_t q = img.at(xx, yy);
                    if (!(q >> 24))
                        continue;
                    r += q >> 16 & 0xFF;
                    g += q >> 8 & 0xFF;
                    b += q & 0xFF;
                    ++n;
                }
            // Alpha stays 0; only the hidden colour changes, to the plain average of the visible
            // neighbours. Pixels without one stay 0.
            if (n)
                out.at(x, y) = (r / n) << 16 | (g / n) << 8 | (b / n);
        }
    return out;
}

bool Canvas::save(const std::string &path) const {
    std::string error;
    if (!packwriter::write_png(path, image(), &error)) {
        fprintf(stderr, "vantas-art: %s\n", error.c_str());
        return false;
    }
    return true;
}

std::string utf8(const std::string &s) {
    static const uint16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    for (char ch : s) {
        // Through uint8_t, because a signed char would turn bytes from 0x80 up into huge values.
        uint32_t c = uint8_t(ch);
        // Only 0x80 to 0x9F need the table; from 0xA0 up the byte equals its code point. So 0x80
        // becomes U+20AC, written E2 82 AC, while 0xE9 becomes C3 A9. Text that is already UTF-8
        // would be encoded twice.
        if (c >= 0x80 && c < 0xA0)
            c = high[c - 0x80];
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool make_dirs(const std::string &dir) {
    std::string part;
    for (size_t i = 0; i <= dir.size(); ++i) {
        // The loop runs one step past the end so that the last folder is made as well: "a/b" makes
        // "a", then "a/b". A leading slash leaves part empty and is skipped.
        if (i == dir.size() || dir[i] == '/') {
            if (!part.empty())
                mkdir(part.c_str(), 0755);
        }
        if (i < dir.size())
            part += dir[i];
    }
    // mkdir also fails for folders that exist, so its results are ignored and this final check
    // alone decides success.
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace art
