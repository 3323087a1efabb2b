// FontImpl2: building the glyph table from the sheet's code lines, drawing and
// measuring texts, and the off-screen pass that prints a text into a texture.
#include "Engine/Scene/FontImpl2.h"

#include "Core/Base/Convert.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Config/NumberKeys.h"
#include "Core/Debug/Log.h"
#include "Core/Runtime/Core.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/Texture.h"
#include "Driver/Video/VideoSystem.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char *const Category = "FontImpl2";

// The formatted forms share one stack buffer of TextMax characters and a NUL.
struct FormatBuffer {
    char text[FontImpl2::TextMax + 1];
    void format(const char *format, va_list args) {
        memset(text, 0, sizeof(text));
        if (format)
            vsnprintf(text, sizeof(text), format, args);
    }
};

u32 channel(f32 v) { return u32(i32(v * 255.0f)) & 0xFFu; }

u32 pack_colour(const f32 c[4]) {
    return channel(c[3]) << 24 | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
}

// What a description may ask for: glyphs are a sheet's pixels, and every sum over a
// text (256 glyphs at most) stays far within 32 bits.
const i32 MaxKerning = 4096, MaxRows = 4096, MaxGlyphHeight = 65536;

// A text attribute, or null (also, with a warning, when it has another type).
const char *text_of(const DataNode *node, const char *key) {
    DataAttribute *a = node->find_attribute(key);
    if (a && !a->is_string()) {
        Log::warning(Category, "\"%s\" of the font-info is not a text, ignored\n", key);
        return nullptr;
    }
    return a ? static_cast<const char *>(*a) : nullptr;
}

} // namespace

FontImpl2::FontImpl2() : _chars(mem_tmp()), _kerning(0), _valid(false) { _index(); }

FontImpl2::~FontImpl2() { _chars.clear(); }

void FontImpl2::copy_from(const FontImpl2 &other) {
    if (&other == this)
        return;
    assign(other);
    _chars.pairs() = other._chars.pairs();
    _index();
    _kerning = other._kerning;
    _valid = other._valid;
}

void FontImpl2::_reset() {
    _chars.clear();
    _index();
    _kerning = 0;
    _valid = false;
}

void FontImpl2::_index() {
    std::memset(_slots, 0, sizeof(_slots));
    for (u32 i = 0; i < _chars.count(); ++i)
        _slots[u8(_chars[i].value.code)] = u16(i + 1);
}

bool FontImpl2::construct(const char *file) {
    DataTree tree;
    if (!file || !LoadConfig(file, &tree)) {
        _valid = false;
        return false;
    }
    _reset();
    DataNode *root = tree.root();
    DataNode *info = root ? root->find_child("font-info") : nullptr;
    if (!info)
        return false;

    const char *image = text_of(info, "image");
    const char *char_set = text_of(info, "char_set");
    if (!image || !TextureImage::construct(image) || !char_set) {
        // A broken description is no reason to end the program: the font stays
        // unbuilt and whoever shows text with it shows none.
        Log::raw("%s= %p\n", "image", static_cast<const void *>(image));
        Log::raw("%s= %p\n", "char_set", static_cast<const void *>(char_set));
        Log::error(Category, "Construction failed, font name: %s\n", file);
        return false;
    }

    const TextureImage::Frame &frame = get_frame(0);
    Vector2<float> size = frame.size();
    _kerning = NumberKeys::integer(info, "kerning", 0, -MaxKerning, MaxKerning, Category);
    const i32 row_num = NumberKeys::integer(info, "row_num", 1, 0, MaxRows, Category);
    i32 fitting_height = row_num != 0 ? clamp_to_i32(size.y / f32(row_num) - 1.0f) : 0;
    if (fitting_height > MaxGlyphHeight)
        fitting_height = MaxGlyphHeight;
    const i32 char_height = NumberKeys::integer(info, "char_height", fitting_height, 0, MaxGlyphHeight, Category);
    if (row_num < 1 || char_height < 1) {
        Log::error(Category, "row_num %d and char_height %d describe no glyph rows, font name: %s\n", row_num,
                   char_height, file);
        return false;
    }
    if (!frame.texture)
        return false;
    Texture *page = frame.texture;
    u32 pitch = 0;
    const u8 *bits = static_cast<const u8 *>(page->lock(0, &pitch));
    if (!bits)
        return false;

    // The frame's pixels, kept inside the page: nothing outside the sheet is read.
    // Rounded, not truncated: a corner stored as a fraction of a page whose size is
    // no power of two may come back a hair below its whole pixel.
    const i32 x0 = i32(std::lround(f32(page->width) * frame.u1)), y0 = i32(std::lround(f32(page->height) * frame.v1));
    i32 w = i32(std::lround(size.x)), h = i32(std::lround(size.y));
    if (x0 < 0 || y0 < 0 || x0 >= page->width || y0 >= page->height)
        w = h = 0;
    if (x0 + w > page->width)
        w = page->width - x0;
    if (y0 + h > page->height)
        h = page->height - y0;
    auto pixel = [&](i32 x, i32 y) {
        const u8 *p = bits + size_t(y0 + y) * pitch + size_t(x0 + x) * 4;
        return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
    };

    const u32 wanted = u32(strlen(char_set));
    const i32 band = char_height + 1;
    u32 runs = 0;
    i32 bands_read = 0;
    if (w > 0 && h > 0) {
        const u32 separator = pixel(0, 0);
        for (i32 r = 0; r < row_num; ++r) {
            const i32 line = r * band;
            // A band whose glyph lines leave the sheet would draw its neighbours' pixels.
            if (line + band > h)
                break;
            ++bands_read;
            const i32 top = line + 1;
            i32 x = 0;
            while (x < w) {
                if (pixel(x, line) == separator) {
                    ++x;
                    continue;
                }
                i32 run = 1;
                while (x + run < w && pixel(x + run, line) != separator)
                    ++run;
                if (runs < wanted) {
                    CharInfo glyph = {i32(static_cast<signed char>(char_set[runs])), top, x, x + run,
                                      top + char_height};
                    _chars.insert(u32(glyph.code), glyph);
                }
                ++runs;
                x += run;
            }
        }
    }
    page->unlock(0);
    _index();

    if (bands_read < row_num)
        Log::error(Category, "glyph rows %d to %d of %d lie outside the %dx%d sheet, font name: %s\n", bands_read + 1,
                   row_num, row_num, w, h, file);
    if (_chars.count() != wanted || runs != wanted) {
        Log::raw("char set from config:\n%s\n", char_set);
        Log::raw("constructed char set:\n");
        for (const auto &pair : _chars)
            Log::raw("%c", char(pair.value.code));
        Log::raw("\n");
        if (runs > wanted)
            Log::error(Category, "the sheet has %u glyphs, the char set %u characters: the last %u are left out\n",
                       runs, wanted, runs - wanted);
        Log::error(Category, "Loaded %d characters, required %d, font name: %s\n", int(_chars.count()), int(wanted),
                   file);
    }
    // Whatever could be matched is drawn; a sheet without a single glyph is no font.
    _valid = _chars.count() > 0;
    return _valid;
}

u32 FontImpl2::draw(const f32 pos[3], const f32 colour[4], const Matrix2D<float> *transform, const char *text) {
    return _draw(pos, colour, transform, text, Render2D::BlendAlpha);
}

u32 FontImpl2::_draw(const f32 pos[3], const f32 colour[4], const Matrix2D<float> *transform, const char *text,
                     int blending) {
    if (!text)
        return 0;
    const u32 length = u32(strlen(text));
    Render2D *r2d = VideoSystem::Instance()->render2d();
    if (!r2d || frame_count() == 0 || _chars.is_empty())
        return length;
    const TextureImage::Frame &sheet = frames()[0];
    static const Matrix2D<float> identity;
    const Matrix2D<float> &m = transform ? *transform : identity;
    const u32 argb = pack_colour(colour);
    f32 x = pos[0];
    for (u32 i = 0; i < length; ++i) {
        const CharInfo *g = find_char(text[i]);
        if (!g)
            continue;
        r2d->Image(sheet, g->top, g->left, g->right, g->bottom, x, pos[1], pos[2], argb, blending, m);
        x += f32(_kerning + (g->right - g->left));
    }
    return length;
}

u32 FontImpl2::print(const f32 pos[3], const f32 colour[4], const Matrix2D<float> *transform, const char *format,
                     ...) {
    if (!_valid)
        return 0;
    FormatBuffer buffer;
    va_list args;
    va_start(args, format);
    buffer.format(format, args);
    va_end(args);
    return draw(pos, colour, transform, buffer.text);
}

i32 FontImpl2::_width(const char *text, u32 length) const {
    i32 width = -_kerning;
    for (u32 i = 0; i < length; ++i) {
        const CharInfo *g = find_char(text[i]);
        if (g)
            width += _kerning + (g->right - g->left);
    }
    return width;
}

i32 FontImpl2::line_height() const { return _chars.is_empty() ? 0 : _chars[0].value.bottom - _chars[0].value.top; }

int *FontImpl2::measure_text(int out[4], const char *text) const {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!_valid)
        return out;
    u32 length = 0;
    while (text && length < TextMax && text[length])
        ++length;
    out[2] = _width(text, length);
    out[3] = line_height();
    return out;
}

int *FontImpl2::measure(int out[4], const char *format, ...) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!_valid)
        return out;
    FormatBuffer buffer;
    va_list args;
    va_start(args, format);
    buffer.format(format, args);
    va_end(args);
    return measure_text(out, buffer.text);
}

void FontImpl2::print_to_texture(Texture *target, Matrix2D<float> transform, const char *format, ...) {
    if (!_valid || !target)
        return;
    VideoSystem *video = VideoSystem::Instance();
    Render *render = video->render();
    Render2D *r2d = video->render2d();
    if (!render || !r2d)
        return;
    // The pass replaces the batcher's queue and projection: inside another pass it
    // would draw that pass's sprites into the texture.
    if (r2d->is_begun()) {
        Log::error(Category, "print_to_texture inside a Render2D pass, ignoring\n");
        return;
    }
    FormatBuffer buffer;
    va_list args;
    va_start(args, format);
    buffer.format(format, args);
    va_end(args);

    // One unit is one texel while the pass runs.
    Core *core = Core::Instance();
    const i32 saved_w = core->width(), saved_h = core->height();
    core->set_size(target->width, target->height);

    Texture *saved_target = render->get_render_target();
    if (render->set_render_target(target)) {
        render->clear(0x00000000u, 1.0f);
        render->begin();
        render->set_z_enable(true);
        render->set_z_write(true);
        render->set_z_func(4); // less or equal
        render->set_mip_bias(0, -0.5f);
        render->set_lighting(false);

        const bool saved_flag = r2d->apply_screen_transform;
        r2d->apply_screen_transform = false;
        r2d->begin();
        const f32 origin[3] = {0.0f, 0.0f, 100.0f};
        const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // Blended onto the cleared texture, a glyph's half-covered edge would keep its
        // colour times its alpha and the alpha squared, and come out of the texture
        // much darker than the sheet drew it. Glyphs that cannot overlap are copied
        // as they are instead; a negative kerning overlaps them, and blends.
        _draw(origin, white, &transform, buffer.text, _kerning >= 0 ? Render2D::BlendOpaque : Render2D::BlendAlpha);
        r2d->end();
        r2d->apply_screen_transform = saved_flag;

        render->end();
        if (saved_target)
            render->set_render_target(saved_target);
    }
    core->set_size(saved_w, saved_h);
}

void FontImpl2::get_char_set(FixedString<200> &out) const {
    out.clear();
    for (const auto &pair : _chars) {
        // The text holds 199 characters; the rest of a larger font is left out.
        if (out.length() + 1 >= FixedString<200>::Length)
            break;
        out += char(pair.value.code);
    }
}

void FontImpl2::fit_text(const char *source, f32 width, AString *out) const {
    if (!out)
        return;
    if (!source)
        source = "";
    out->set(source);
    int box[4];
    if (f32(measure_text(box, out->text())[2]) <= width)
        return;
    // Heads longer than TextMax measure as the whole source did, which did not fit.
    u32 n = u32(strlen(source));
    if (n > TextMax)
        n = TextMax;
    while (n > 0) {
        --n;
        out->set(source, n);
        out->append("...");
        if (f32(measure_text(box, out->text())[2]) <= width)
            return;
    }
    // Not even "..." fits the box.
    out->set("");
}
