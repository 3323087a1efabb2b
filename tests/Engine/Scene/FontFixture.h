// Shared by the font and label tests: glyph sheets painted from their code lines,
// packed into an atlas beside a loud neighbour, and their font-info descriptions.
#pragma once

#include "Driver/Video/Render2DFixture.h"
#include "Driver/Video/TextureFixture.h"

#include "Engine/Scene/FontImpl2.h"

#include <fstream>
#include <string>
#include <vector>

namespace video_test {

// The sheets' separator and code-line colours, and the neighbour that no glyph may show.
const u32 Separator = 0xFFFF00FFu, Code = 0xFF00FF00u, Loud = 0xFFFF0000u;

// The opaque colour of the glyph lines under run i (runs counted from 1).
inline u32 glyph_colour(u32 i) {
    return 0xFF000000u | (i * 53 + 40) % 200 << 16 | (i * 97 + 20) % 200 << 8 | (i * 151 + 80) % 200;
}

// A sheet from its code lines, one text per band: '.' a separator pixel, '#' a code
// pixel. The glyph lines under run g are painted glyph_colour(g).
inline Image sheet_of(const std::vector<std::string> &code_lines, u32 char_height) {
    u32 width = 0;
    for (const std::string &line : code_lines)
        width = std::max(width, u32(line.size()));
    Image image(width, u32(code_lines.size()) * (char_height + 1), Separator);
    u32 g = 0;
    for (u32 b = 0; b < code_lines.size(); ++b) {
        const std::string &line = code_lines[b];
        const u32 top = b * (char_height + 1);
        for (u32 x = 0; x < line.size(); ++x) {
            if (line[x] != '#')
                continue;
            if (x > 0 && line[x - 1] != '#')
                ++g;
            image.at(x, top) = Code;
            for (u32 y = 1; y <= char_height; ++y)
                image.at(x, top + y) = glyph_colour(g);
        }
    }
    return image;
}

// Packs the sheet (and a loud neighbour, so that a read outside the sheet would
// show) into the atlas "<package>:glyphs" as the image "sheet"; returns its name.
inline std::string install_sheet(TextureTest &t, const std::string &package, const Image &sheet, u32 page = 64) {
    std::string error;
    EXPECT_TRUE(packwriter::write_png(t.path(package + "-sheet.png"), sheet, &error)) << error;
    EXPECT_TRUE(packwriter::write_png(t.path(package + "-loud.png"), Image(16, 16, Loud), &error)) << error;
    PackageWriter writer(package);
    std::string desc = "atlas glyphs " + std::to_string(page) + " " + std::to_string(page) + " sheet=" + package +
                       "-sheet.png loud=" + package + "-loud.png padding=0\n";
    EXPECT_TRUE(packwriter::read_description(desc, t.dir, &writer, &error)) << error;
    EXPECT_TRUE(t.load(writer));
    return package + ":glyphs.sheet";
}

// A description file "<name>.xml" in the XML form; `extra` holds further attributes.
inline std::string write_font_info(const TextureTest &t, const std::string &name, const std::string &image,
                                   const std::string &chars, const std::string &extra = "") {
    std::string file = t.path(name + ".xml");
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<font-info image=\"" << image << "\" char_set=\"" << chars << "\" " << extra
        << "/>\n";
    return file;
}

} // namespace video_test
