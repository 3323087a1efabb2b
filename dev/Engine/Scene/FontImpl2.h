// The bitmap font: glyphs found in one atlas image by scanning its code lines for
// runs that differ from the separator colour, matched with the characters of a
// "font-info" description; measuring, drawing through the batcher and printing into
// render-target textures.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/HashTab.h"
#include "Core/Text/AString.h"
#include "Core/Text/FixedString.h"
#include "Driver/Video/Matrix2D.h"
#include "Driver/Video/TextureImage.h"

class Texture;

class FontImpl2 : public TextureImage {
public:
    // A glyph's pixels relative to the frame's top-left corner; right and bottom are
    // exclusive. The code is the character byte taken as signed and widened.
    struct CharInfo {
        i32 code;
        i32 top, left, right, bottom;
    };

    // The formatted forms (print, measure, print_to_texture) hold this many characters.
    enum : u32 { TextMax = 256 };

    FontImpl2();
    ~FontImpl2() override;
    FontImpl2(const FontImpl2 &) = delete;
    FontImpl2 &operator=(const FontImpl2 &) = delete;
    // Glyph frames, image name, character table, kerning and valid flag.
    void copy_from(const FontImpl2 &other);

    // Builds the font from a description file; the result is also the valid flag.
    // A sheet that does not match its description logs why and keeps the glyphs that
    // could be matched.
    bool construct(const char *file);
    bool is_valid() const { return _valid; }

    // Queues one sprite per known character of `text` with its top-left corner at
    // pos (x, y, z); colour is r, g, b, a in 0..1; a null transform is none. Returns
    // the number of bytes of text.
    u32 draw(const f32 pos[3], const f32 colour[4], const Matrix2D<float> *transform, const char *text);
    // draw of the formatted text (at most TextMax characters); 0 when not valid.
    u32 print(const f32 pos[3], const f32 colour[4], const Matrix2D<float> *transform, const char *format, ...)
        PRINTF_LIKE(5, 6);
    // {top 0, left 0, right width, bottom height} of the formatted text; zeros when
    // not valid.
    int *measure(int out[4], const char *format, ...) PRINTF_LIKE(3, 4);
    // The same for a text taken literally (a percent sign is a percent sign), cut at
    // TextMax characters as the formatted forms are.
    int *measure_text(int out[4], const char *text) const;
    // Renders the formatted text in opaque white at the target's origin, the target
    // cleared to transparent black first. Nothing when not valid or without a target.
    void print_to_texture(Texture *target, Matrix2D<float> transform, const char *format, ...) PRINTF_LIKE(4, 5);
    // The font's characters in ascending code order, at most 199 of them.
    void get_char_set(FixedString<200> &out) const;

    // `source` shortened to `width` pixels: itself when it fits, else its longest
    // head followed by "..." that fits, else "" (a width of 0 or less, a box
    // narrower than "...").
    void fit_text(const char *source, f32 width, AString *out) const;

    // The glyph of a character byte, or null.
    const CharInfo *find_char(char c) const {
        const u16 slot = _slots[static_cast<unsigned char>(c)];
        return slot ? &_chars[slot - 1u].value : nullptr;
    }
    u32 char_count() const { return _chars.count(); }
    i32 kerning() const { return _kerning; }
    // Pixel height of a line: the glyph height, 0 without glyphs.
    i32 line_height() const;

private:
    // draw with the batcher's blending group.
    u32 _draw(const f32 pos[3], const f32 colour[4], const Matrix2D<float> *transform, const char *text,
              int blending);
    // Width of the first `length` bytes of text (the sum of advances less one kerning).
    i32 _width(const char *text, u32 length) const;
    void _reset();
    // The slots from the table, after every change to it.
    void _index();

    HashTab<CharInfo> _chars;
    // Each character byte's place in _chars plus one, 0 for none: text is measured
    // and drawn a byte at a time, and a search per byte cost more than the drawing.
    u16 _slots[256];
    i32 _kerning;
    bool _valid;
};
