// A small glyph sheet as the font reader expects it, for the fuzz fixtures and seeds:
// one band per row of glyphs, its top line the code line (a run of code pixels over
// each glyph, separator pixels between), the glyph pixels below it.
#pragma once

#include "TextureWriter.h"

#include <string>

namespace fuzz {

// Glyphs 3 pixels wide and `height` tall, `per_row` to a band, for every character
// of `chars`.
inline packwriter::Image glyph_sheet(const std::string &chars, uint32_t height = 5, uint32_t per_row = 8) {
    const uint32_t separator = 0xFFFF00FFu, code = 0xFF00FF00u;
    const uint32_t rows = uint32_t(chars.size() + per_row - 1) / per_row;
    packwriter::Image image(1 + per_row * 4, rows * (height + 1), separator);
    for (uint32_t i = 0; i < chars.size(); ++i) {
        const uint32_t left = 1 + (i % per_row) * 4, top = (i / per_row) * (height + 1);
        for (uint32_t x = left; x < left + 3; ++x) {
            image.at(x, top) = code;
            for (uint32_t y = 1; y <= height; ++y)
                image.at(x, top + y) = 0xFF000000u | (i * 0x254A7u + x * 31 + y * 7) % 0xFFFFFFu;
        }
    }
    return image;
}

} // namespace fuzz
