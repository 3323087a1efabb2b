// Bitmap font sheets from TrueType/OpenType fonts: every glyph of a character set
// rendered with FreeType into bands of one picture, each band topped by a code line
// whose runs mark the glyphs, and the "font-info" description that names the
// characters in sheet order.
#pragma once

#include "TextureWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fontsheet {

// A colour as 0xAARRGGBB.
typedef uint32_t Argb;

struct Options {
    std::string font_path;
    uint32_t pixel_size = 16;     // FreeType pixel size (the em)
    std::string chars;            // single-byte Windows-1252 characters, sheet order
    Argb colour = 0xFFFFFFFF;     // fill; with a gradient the colour at the top
    Argb colour_bottom = 0;       // fill at the bottom of the line; 0: no gradient
    uint32_t outline = 0;         // outline width in pixels, 0 for none
    Argb outline_colour = 0xFF000000;
    int shadow_dx = 0, shadow_dy = 0; // drop shadow offset in pixels; both 0: none
    Argb shadow_colour = 0x80000000;
    int kerning = 0;              // written to the description
    bool hinting = true;          // false: unhinted outlines (smoother at large sizes)
    // Every cell runs from the same margin left of the pen to the same margin past the
    // advance, and the description's kerning takes both margins back: text runs at the
    // face's own advances, strokes reaching into their neighbours as the face draws
    // them (script faces, swashes). Otherwise a cell holds its glyph's ink alone.
    bool own_advances = false;
    uint32_t max_width = 0;       // sheet width limit; 0 chooses a near-square sheet
};

// Where a glyph stands in the sheet (pixels, right and bottom exclusive).
struct Glyph {
    uint8_t code;
    uint32_t band;
    uint32_t left, right;
};

struct Sheet {
    packwriter::Image image;      // the sheet, straight (non-premultiplied) alpha
    std::vector<Glyph> glyphs;    // in char_set order
    std::string char_set;         // the characters, sheet order
    uint32_t row_num = 0;         // bands
    uint32_t char_height = 0;     // glyph lines per band (the band is one more)
    uint32_t baseline = 0;        // glyph line of the baseline within a band
    int kerning = 0;
    int margin_left = 0;          // with own_advances: the cells' room left of the pen
};

// Separator and code-line colours. Both are fully transparent, so neither shows when
// a glyph is drawn filtered next to them; they differ only in their colour bits.
const Argb SeparatorColour = 0x00000000;
const Argb CodeColour = 0x00FFFFFF;

// Named character sets: "ascii" (space to tilde), "text" (ascii, the Latin-1 letters
// and signs 0xA1-0xFF but the soft hyphen, and the euro sign, ellipsis, typographic
// quotes and dashes: 197 characters, below the 200 that an edit box can list),
// "cp1252" (every printable Windows-1252 character), "digits" (what numbers print).
// Otherwise the text itself is the set. Duplicates are an error.
bool resolve_chars(const std::string &spec, std::string *out, std::string *error);

// The Unicode code point of a Windows-1252 byte; 0 for the five unassigned ones.
uint32_t cp1252_to_unicode(uint8_t c);

bool build_sheet(const Options &options, Sheet *out, std::string *error);

// The description: the XML form (its values hold up to 511 characters, the CFG form
// only 127), `image` naming the atlas image "<package>:<atlas>.<image>".
std::string description_text(const Sheet &sheet, const std::string &image, const std::string &comment);

// Reads a description back with the engine's own parser and checks that it yields
// exactly the sheet's characters, row count, height and kerning.
bool verify_description(const std::string &text, const Sheet &sheet, const std::string &image, std::string *error);

// Scans a sheet as the runtime font does (separator = top-left pixel, runs on each
// band's code line) and returns the glyph edges found, band by band.
std::vector<Glyph> scan_sheet(const packwriter::Image &image, uint32_t row_num, uint32_t char_height);

} // namespace fontsheet
