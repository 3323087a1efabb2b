// A small legible font for the tests of the number and string visuals: the digits,
// '-', ' ' and 'x' drawn as 5 x 7 bitmaps doubled into 10 x 16 glyph cells (one free
// line above and below), white on transparent, kerning 0.
#pragma once

#include "Driver/Video/TextureFixture.h"

#include <fstream>
#include <string>

namespace video_test {

const char *const DigitChars = "0123456789- x";
const u32 DigitSeparator = 0xFFFF00FFu, DigitCode = 0xFF00FF00u, DigitInk = 0xFFFFFFFFu;
const int DigitWidth = 10, DigitHeight = 16;

inline const char *const *digit_bitmap(char c) {
    static const char *const rows[][7] = {
        {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}, // 0
        {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}, // 1
        {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}, // 2
        {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}, // 3
        {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}, // 4
        {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}, // 5
        {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}, // 6
        {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}, // 7
        {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}, // 8
        {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}, // 9
        {"     ", "     ", "     ", "#####", "     ", "     ", "     "}, // -
        {"     ", "     ", "     ", "     ", "     ", "     ", "     "}, // space
        {"     ", "     ", "#   #", " # # ", "  #  ", " # # ", "#   #"}, // x
    };
    const char *at = std::strchr(DigitChars, c);
    return at && c ? rows[at - DigitChars] : nullptr;
}

// Whether the glyph of c inks its pixel (x, y) of the 10 x 16 cell.
inline bool digit_inked(char c, int x, int y) {
    const char *const *rows = digit_bitmap(c);
    int bx = x / 2, by = (y - 1) / 2;
    return rows && y >= 1 && by < 7 && rows[by][bx] == '#';
}

inline Image digit_sheet() {
    const int count = int(std::strlen(DigitChars));
    Image sheet(u32(1 + count * (DigitWidth + 1)), DigitHeight + 1, 0);
    for (u32 x = 0; x < sheet.width; ++x)
        sheet.at(x, 0) = DigitSeparator;
    for (int g = 0; g < count; ++g) {
        const int left = 1 + g * (DigitWidth + 1);
        for (int x = 0; x < DigitWidth; ++x) {
            sheet.at(u32(left + x), 0) = DigitCode;
            for (int y = 0; y < DigitHeight; ++y)
                if (digit_inked(DigitChars[g], x, y))
                    sheet.at(u32(left + x), u32(1 + y)) = DigitInk;
        }
    }
    return sheet;
}

// Packs the sheet into the atlas "<package>:type.digits" and writes its description
// beside; returns the description's path.
inline std::string install_digit_font(TextureTest *test, const std::string &package) {
    std::string error;
    EXPECT_TRUE(packwriter::write_png(test->path(package + "-digits.png"), digit_sheet(), &error)) << error;
    PackageWriter writer(package);
    EXPECT_TRUE(packwriter::read_description("atlas type 256 64 digits=" + package + "-digits.png padding=1\n",
                                             test->dir, &writer, &error))
        << error;
    EXPECT_TRUE(test->load(writer));
    const std::string file = test->path(package + "-digits.xml");
    std::ofstream(file, std::ios::binary) << "<?xml version=\"1.0\"?>\n<font-info image=\"" << package
                                          << ":type.digits\" char_set=\"" << DigitChars << "\"/>\n";
    return file;
}

} // namespace video_test
