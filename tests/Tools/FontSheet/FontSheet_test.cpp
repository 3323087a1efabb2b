// The font-sheet builder: sheets that the runtime's scan reads back glyph for glyph,
// descriptions that the engine's parser reads back byte for byte, and refused sets.
#include "FontSheet.h"

#include <gtest/gtest.h>

#include <string>

using namespace fontsheet;

namespace {

const std::string Sans = std::string(VANTAS_FONT_DIR) + "/DejaVuSans.ttf";

Sheet make(const std::string &chars_spec, uint32_t size, uint32_t outline = 0, uint32_t max_width = 0) {
    Options o;
    o.font_path = Sans;
    o.pixel_size = size;
    o.outline = outline;
    o.max_width = max_width;
    std::string error;
    EXPECT_TRUE(resolve_chars(chars_spec, &o.chars, &error)) << error;
    Sheet sheet;
    EXPECT_TRUE(build_sheet(o, &sheet, &error)) << error;
    return sheet;
}

uint32_t ink(const Sheet &s, const Glyph &g) {
    uint32_t top = g.band * (s.char_height + 1) + 1, sum = 0;
    for (uint32_t y = top; y < top + s.char_height; ++y)
        for (uint32_t x = g.left; x < g.right; ++x)
            sum += s.image.at(x, y) >> 24;
    return sum;
}

} // namespace

TEST(FontSheet, RuntimeScanFindsEveryGlyphWhereItWasPut) {
    struct Case {
        const char *chars;
        uint32_t size, outline, width;
    } cases[] = {
        {"text", 16, 0, 0},    // 197 characters over several bands
        {"digits", 30, 2, 0},  // outlined
        {"ascii", 12, 0, 64},  // a narrow sheet: many bands
        {"AB", 20, 0, 0},      // one band
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chars);
        Sheet s = make(c.chars, c.size, c.outline, c.width);
        ASSERT_EQ(s.image.height, s.row_num * (s.char_height + 1));
        EXPECT_EQ(s.image.at(0, 0), SeparatorColour) << "the first column of the first band is a gap";
        std::vector<Glyph> found = scan_sheet(s.image, s.row_num, s.char_height);
        ASSERT_EQ(found.size(), s.char_set.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].band, s.glyphs[i].band) << i;
            EXPECT_EQ(found[i].left, s.glyphs[i].left) << i;
            EXPECT_EQ(found[i].right, s.glyphs[i].right) << i;
            EXPECT_GT(found[i].right, found[i].left);
        }
        if (c.width) {
            EXPECT_LE(s.image.width, c.width);
        }
    }
}

TEST(FontSheet, GlyphsHoldInkAndTheSpaceHoldsNone) {
    Sheet s = make("text", 18);
    for (const Glyph &g : s.glyphs) {
        if (g.code == ' ') {
            EXPECT_EQ(ink(s, g), 0u);
        } else {
            EXPECT_GT(ink(s, g), 0u) << int(g.code);
        }
    }
    // Code lines and gaps are both fully transparent: nothing of them shows.
    for (uint32_t b = 0; b < s.row_num; ++b)
        for (uint32_t x = 0; x < s.image.width; ++x)
            EXPECT_EQ(s.image.at(x, b * (s.char_height + 1)) >> 24, 0u);
}

// A script face whose "f" reaches far past its advance on both sides: with the
// face's own advances every glyph keeps all its ink, and the runtime's step (cell
// width plus kerning) is the advance, shorter than the ink, the same for all.
TEST(FontSheet, OwnAdvancesKeepEveryGlyphsInkAndStepByTheAdvance) {
    Options o;
    o.font_path = "/usr/share/fonts/opentype/lobster/lobster.otf";
    o.pixel_size = 44;
    o.outline = 2;
    o.shadow_dx = 2;
    o.shadow_dy = 3;
    o.chars = "Hfo ";
    std::string error;
    Sheet plain, own;
    ASSERT_TRUE(build_sheet(o, &plain, &error)) << error;
    o.own_advances = true;
    ASSERT_TRUE(build_sheet(o, &own, &error)) << error;
    EXPECT_EQ(0, plain.kerning);
    EXPECT_LT(own.kerning, 0);
    EXPECT_GT(own.margin_left, 0);
    ASSERT_EQ(plain.glyphs.size(), own.glyphs.size());
    for (size_t i = 0; i < own.glyphs.size(); ++i) {
        const Glyph &p = plain.glyphs[i], &g = own.glyphs[i];
        SCOPED_TRACE(std::string(1, char(g.code)));
        EXPECT_EQ(ink(plain, p), ink(own, g));
        EXPECT_GT(int(g.right - g.left) + own.kerning, 0);
    }
    // The "f": its ink is much wider than its step.
    const Glyph &f = own.glyphs[1], &f_plain = plain.glyphs[1];
    EXPECT_LT(int(f.right - f.left) + own.kerning + 10, int(f_plain.right - f_plain.left));
    std::vector<Glyph> found = scan_sheet(own.image, own.row_num, own.char_height);
    ASSERT_EQ(found.size(), own.glyphs.size());
    EXPECT_TRUE(verify_description(description_text(own, "Common:fonts.t", ""), own, "Common:fonts.t", &error))
        << error;
}

TEST(FontSheet, DescriptionReadsBackThroughTheEngineParser) {
    // Quotes, ampersands and angle brackets are escaped; Latin-1 bytes stand as they are.
    Sheet s = make("text", 14);
    ASSERT_NE(s.char_set.find('"'), std::string::npos);
    ASSERT_NE(s.char_set.find('\xE9'), std::string::npos);
    std::string text = description_text(s, "Common:fonts.small", "test");
    std::string error;
    EXPECT_TRUE(verify_description(text, s, "Common:fonts.small", &error)) << error;
    EXPECT_FALSE(verify_description(text, s, "Common:fonts.other", &error));

    // A set of digits alone must still read back as a text, never as a number.
    Sheet d = make("digits", 20);
    EXPECT_TRUE(verify_description(description_text(d, "Common:fonts.d", ""), d, "Common:fonts.d", &error)) << error;
    Sheet n = make("0123", 20);
    EXPECT_FALSE(verify_description(description_text(n, "Common:fonts.n", ""), n, "Common:fonts.n", &error));
}

TEST(FontSheet, CharacterSets) {
    std::string out, error;
    ASSERT_TRUE(resolve_chars("text", &out, &error));
    EXPECT_EQ(out.size(), 197u) << "an edit box lists at most 199 characters";
    ASSERT_TRUE(resolve_chars("cp1252", &out, &error));
    EXPECT_EQ(out.size(), 216u);
    ASSERT_TRUE(resolve_chars("ascii", &out, &error));
    EXPECT_EQ(out.size(), 95u);

    struct Bad {
        const char *spec, *why;
    } bad[] = {{"abca", "twice"}, {"a\tb", "control"}, {"a\x81", "not a Windows-1252"}, {"", "empty"}};
    for (const Bad &b : bad) {
        EXPECT_FALSE(resolve_chars(b.spec, &out, &error)) << b.spec;
        EXPECT_NE(error.find(b.why), std::string::npos) << error;
    }
    EXPECT_EQ(cp1252_to_unicode(0x80), 0x20ACu);
    EXPECT_EQ(cp1252_to_unicode(0xE9), 0xE9u);
}

TEST(FontSheet, RefusesAMissingFontAndMissingGlyphs) {
    Options o;
    o.font_path = "/nonexistent.ttf";
    o.chars = "A";
    Sheet s;
    std::string error;
    EXPECT_FALSE(build_sheet(o, &s, &error));
    EXPECT_NE(error.find("can't open font"), std::string::npos);

    // The display face of the titles has no macron.
    o.font_path = "/usr/share/fonts/opentype/lobster/lobster.otf";
    o.chars = "A\xAF";
    EXPECT_FALSE(build_sheet(o, &s, &error));
    EXPECT_NE(error.find("no glyph for 0xAF"), std::string::npos) << error;
}
