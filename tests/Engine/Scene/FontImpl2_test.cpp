// The bitmap font over sheets packed into atlases by the package writer: the code-line
// scan, measuring and kerning, the pixels that drawing and printing into a texture
// give, sheets that do not match their descriptions, and fitting a text to a width.
#include "FontFixture.h"

#include <map>

// Found by argument lookup: the glyph record lives in the global namespace.
bool operator==(const FontImpl2::CharInfo &a, const FontImpl2::CharInfo &b) {
    return a.code == b.code && a.top == b.top && a.left == b.left && a.right == b.right && a.bottom == b.bottom;
}
std::ostream &operator<<(std::ostream &os, const FontImpl2::CharInfo &g) {
    return os << "{code " << g.code << " top " << g.top << " left " << g.left << " right " << g.right << " bottom "
              << g.bottom << "}";
}

namespace video_test {
namespace {

class FontTest : public TextureTest {
public:
    std::string install(const std::string &package, const Image &sheet, u32 page = 64) {
        return install_sheet(*this, package, sheet, page);
    }

    std::string describe(const std::string &name, const std::string &image, const std::string &chars,
                         const std::string &extra = "") {
        return write_font_info(*this, name, image, chars, extra);
    }

    // One frame: the font's text drawn at (x, y), read back.
    std::vector<u32> draw_text(FontImpl2 &font, const char *text, f32 x, f32 y, const f32 colour[4] = nullptr,
                               const Matrix2D<float> *m = nullptr) {
        static const f32 white[4] = {1, 1, 1, 1};
        Render2D *r2d = video->render2d();
        EXPECT_TRUE(render->clear(Black, 1.0f));
        EXPECT_TRUE(render->begin());
        render->set_lighting(false);
        r2d->begin();
        const f32 pos[3] = {x, y, 10};
        font.draw(pos, colour ? colour : white, m, text);
        r2d->end();
        EXPECT_TRUE(render->end());
        return frame();
    }

    static std::vector<FontImpl2::CharInfo> glyphs(const FontImpl2 &font, const char *chars) {
        std::vector<FontImpl2::CharInfo> out;
        for (const char *c = chars; *c; ++c) {
            const FontImpl2::CharInfo *g = font.find_char(*c);
            out.push_back(g ? *g : FontImpl2::CharInfo{0, -1, -1, -1, -1});
        }
        return out;
    }
};

TEST_F(FontTest, CodeLinesGiveTheGlyphs) {
    struct Case {
        const char *name;
        std::vector<std::string> code_lines;
        u32 sheet_char_height; // glyph lines per band of the sheet
        std::string extra;     // further description attributes
        const char *chars;
        std::vector<FontImpl2::CharInfo> want;
    } cases[] = {
        {"one band", {".###..#####."}, 6, "", "ab", {{'a', 1, 1, 4, 7}, {'b', 1, 6, 11, 7}}},
        {"two bands of ten lines",
         {".##.###", ".####"},
         10,
         "row_num=\"2\" char_height=\"10\"",
         "xyz",
         {{'x', 1, 1, 3, 11}, {'y', 1, 4, 7, 11}, {'z', 12, 1, 5, 22}}},
        {"default height: 64 lines in two bands", {".#.#", ".#"}, 31, "row_num=\"2\"", "pqr",
         {{'p', 1, 1, 2, 32}, {'q', 1, 3, 4, 32}, {'r', 33, 1, 2, 64}}},
        {"a run reaching the band's right edge", {".##.####"}, 3, "", "ij", {{'i', 1, 1, 3, 4}, {'j', 1, 4, 8, 4}}},
        {"a high character is signed", {".#.#"}, 2, "", "a\xE9", {{'a', 1, 1, 2, 3}, {-23, 1, 3, 4, 3}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string pkg = "Scan" + std::to_string(n++);
        std::string image = install(pkg, sheet_of(c.code_lines, c.sheet_char_height));
        FontImpl2 font;
        CaptureLogOutput::lines().clear();
        ASSERT_TRUE(font.construct(describe(pkg, image, c.chars, c.extra).c_str()));
        EXPECT_TRUE(font.is_valid());
        EXPECT_EQ(lines_of('E'), "");
        EXPECT_EQ(font.char_count(), c.want.size());
        EXPECT_EQ(glyphs(font, c.chars), c.want);
    }
}

TEST_F(FontTest, MeasuringAddsTheKerningBetweenKnownGlyphs) {
    std::string image = install("Kern", sheet_of({".#####.#######."}, 4));
    FontImpl2 font;
    int box[4] = {9, 9, 9, 9};
    // Not built: zeros, and print draws nothing.
    EXPECT_EQ(0, font.measure(box, "ab")[2]);
    EXPECT_EQ(0, box[0] + box[1] + box[3]);
    ASSERT_TRUE(font.construct(describe("kern", image, "ab", "kerning=\"2\"").c_str()));
    EXPECT_EQ(2, font.kerning());

    struct Case {
        const char *text;
        int width;
    } cases[] = {
        {"ab", 5 + 2 + 7},
        {"", -2},          // no glyph: minus one kerning
        {"a", 5},
        {"a?b\n", 14},     // bytes without a glyph take no room
        {"bba", 7 + 2 + 7 + 2 + 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        font.measure_text(box, c.text);
        EXPECT_EQ(0, box[0]);
        EXPECT_EQ(0, box[1]);
        EXPECT_EQ(c.width, box[2]);
        EXPECT_EQ(4, box[3]);
    }
    EXPECT_EQ(12, font.measure(box, "%c%s", 'a', "??")[2] + font.measure(box, "%s", "b")[2]);
    // A percent sign measured literally is a byte without a glyph.
    EXPECT_EQ(14, font.measure_text(box, "a%sb")[2]);
    // Formatting stops at 256 characters; the literal form cuts there too.
    std::string many(300, 'a');
    EXPECT_EQ(256 * 7 - 2, font.measure(box, "%s", many.c_str())[2]);
    EXPECT_EQ(256 * 7 - 2, font.measure_text(box, many.c_str())[2]);
}

TEST_F(FontTest, DrawingQueuesTheGlyphTexelsAlongTheLine) {
    std::string image = install("Draw", sheet_of({".###.##.####"}, 5));
    FontImpl2 font;
    ASSERT_TRUE(font.construct(describe("draw", image, "abc", "kerning=\"1\"").c_str()));
    Image sheet = sheet_of({".###.##.####"}, 5);

    // "c?a b": c, unknown, a, unknown space, b; the count is every byte.
    CaptureLogOutput::lines().clear();
    std::vector<u32> got;
    {
        Render2D *r2d = video->render2d();
        render->clear(Black, 1.0f);
        render->begin();
        render->set_lighting(false);
        r2d->begin();
        const f32 pos[3] = {3, 7, 10}, white[4] = {1, 1, 1, 1};
        EXPECT_EQ(5u, font.draw(pos, white, nullptr, "c?a b"));
        EXPECT_EQ(0u, font.draw(pos, white, nullptr, ""));
        r2d->end();
        render->end();
        got = frame();
    }
    Picture want;
    auto blit = [&](u32 left, u32 right, int x, int y, u32 tint) {
        for (u32 sy = 1; sy <= 5; ++sy)
            for (u32 sx = left; sx < right; ++sx) {
                u32 t = sheet.at(sx, sy), out = 0xFF000000u;
                for (int sh = 0; sh < 24; sh += 8)
                    out |= ((t >> sh & 0xFF) * (tint >> sh & 0xFF) + 127) / 255 << sh;
                want.fill(x + int(sx - left), y + int(sy - 1), x + int(sx - left) + 1, y + int(sy), out);
            }
    };
    blit(8, 12, 3, 7, White);                 // c: 4 wide
    blit(1, 4, 3 + 4 + 1, 7, White);          // a: 3 wide
    blit(5, 7, 3 + 4 + 1 + 3 + 1, 7, White);  // b
    EXPECT_TRUE(same_frame(got, want));
    EXPECT_EQ(lines_of('W'), "");

    // The colour tints every glyph; the transform moves the whole line.
    const f32 red[4] = {1, 0, 0, 1};
    Matrix2D<float> m = Matrix2D<float>::Translation(20, 30);
    Picture tinted;
    want = tinted;
    blit(1, 4, 20 + 2, 30 + 1, Red);
    blit(5, 7, 20 + 2 + 3 + 1, 30 + 1, Red);
    EXPECT_TRUE(same_frame(draw_text(font, "ab", 2, 1, red, &m), want));
    // print formats first, and only a built font prints.
    EXPECT_EQ(3u, font.print(std::vector<f32>{0, 0, 10}.data(), red, nullptr, "%d%s", 4, "ab"));
    FontImpl2 unbuilt;
    EXPECT_EQ(0u, unbuilt.print(std::vector<f32>{0, 0, 10}.data(), red, nullptr, "ab"));
}

TEST_F(FontTest, PrintingIntoATextureDrawsWhiteOnTransparentAndRestoresTheDevice) {
    // Half-covered edge texels, as every anti-aliased sheet has.
    Image sheet = sheet_of({".###.##"}, 5);
    sheet.at(1, 2) = 0x80FFFFFFu;
    sheet.at(3, 4) = 0x40FF8000u;
    sheet.at(6, 5) = 0xC00080FFu;
    std::string image = install("Print", sheet);
    FontImpl2 font;
    ASSERT_TRUE(font.construct(describe("print", image, "ab").c_str()));
    Render2D *r2d = video->render2d();

    Texture *target = render->create_texture("rt:texture");
    ASSERT_TRUE(target->construct_render_target(Texture::typePlain, 21, 16, 8));
    Texture *screen = render->get_render_target();
    const i32 w = Core::Instance()->width(), h = Core::Instance()->height();
    font.print_to_texture(target, Matrix2D<float>::Translation(2, 1), "%s", "ab");
    EXPECT_EQ(screen, render->get_render_target());
    EXPECT_EQ(w, Core::Instance()->width());
    EXPECT_EQ(h, Core::Instance()->height());
    EXPECT_TRUE(r2d->apply_screen_transform);
    EXPECT_FALSE(r2d->is_begun());

    // The texture drawn 1:1 onto the screen at (10, 10) looks as the glyphs drawn
    // straight onto it would: their own texels (the white tint keeps them), the
    // half-covered ones blended once, not darkened by a blend into the texture too.
    TextureImage::Frame whole = {target, 0, 0, 1, 1};
    render->clear(Black, 1.0f);
    render->begin();
    render->set_lighting(false);
    r2d->begin();
    r2d->Image(whole, 10, 10, 10, White, Render2D::BlendAlpha, Matrix2D<float>());
    r2d->end();
    render->end();
    Picture want;
    for (u32 sy = 1; sy <= 5; ++sy)
        for (u32 sx = 1; sx < 7; ++sx)
            if (sx != 4)
                want.fill(10 + 2 + int(sx - 1) - (sx > 4), 10 + 1 + int(sy - 1), 10 + 2 + int(sx) - (sx > 4),
                          10 + int(sy) + 1, alpha_blend(sheet.at(sx, sy), Black));
    EXPECT_TRUE(same_frame(frame(), want));

    // Nothing is printed by a font that is not built, nor into no texture, nor inside
    // another pass.
    FontImpl2 unbuilt;
    unbuilt.print_to_texture(target, Matrix2D<float>(), "ab");
    font.print_to_texture(nullptr, Matrix2D<float>(), "ab");
    r2d->begin();
    CaptureLogOutput::lines().clear();
    font.print_to_texture(target, Matrix2D<float>(), "ab");
    EXPECT_NE(lines_of('E', "FontImpl2"), "");
    r2d->end();
    delete target;
}

TEST_F(FontTest, SheetsThatDoNotMatchTheirDescriptionLogAndDrawNoGarbage) {
    struct Case {
        const char *name;
        std::vector<std::string> code_lines;
        u32 sheet_char_height;
        std::string extra;
        const char *chars;
        bool valid;
        const char *known; // the characters that got glyphs
        const char *log;   // a part of the error lines
    } cases[] = {
        {"more runs than characters", {".#.#.#.#"}, 4, "", "ab", true, "ab", "the last 2 are left out"},
        {"fewer runs than characters", {".#.#"}, 4, "", "abcd", true, "ab", "Loaded 2 characters, required 4"},
        {"glyph rows missing from the sheet", {".#.#", ".#.#"}, 4, "row_num=\"4\" char_height=\"4\"", "abcdefgh",
         true, "abcd", "glyph rows 3 to 4 of 4 lie outside"},
        {"a character listed twice", {".#.#.#"}, 4, "", "aba", true, "ab", "Loaded 2 characters, required 3"},
        {"glyph lines taller than the sheet", {".#.#"}, 4, "char_height=\"30\"", "ab", false, "",
         "glyph rows 1 to 1 of 1"},
        {"no glyph rows", {".#.#"}, 4, "row_num=\"0\"", "ab", false, "", "describe no glyph rows"},
        {"a sheet without runs", {"...."}, 4, "", "ab", false, "", "Loaded 0 characters, required 2"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string pkg = "Bad" + std::to_string(n++);
        std::string image = install(pkg, sheet_of(c.code_lines, c.sheet_char_height));
        FontImpl2 font;
        CaptureLogOutput::lines().clear();
        EXPECT_EQ(c.valid, font.construct(describe(pkg, image, c.chars, c.extra).c_str()));
        EXPECT_NE(lines_of('E', "FontImpl2").find(c.log), std::string::npos) << lines_of('E', "FontImpl2");
        FixedString<200> known;
        font.get_char_set(known);
        EXPECT_STREQ(c.known, known.text());
        // Every glyph lies inside the sheet, and drawing shows no pixel of its neighbour.
        for (const char *k = c.known; *k; ++k) {
            const FontImpl2::CharInfo *g = font.find_char(*k);
            ASSERT_NE(nullptr, g);
            EXPECT_GE(g->left, 0);
            EXPECT_LE(g->right, int(c.code_lines[0].size()));
            EXPECT_LE(g->bottom, int(c.code_lines.size() * (c.sheet_char_height + 1)));
        }
        std::vector<u32> got = draw_text(font, c.chars, 1, 1);
        EXPECT_EQ(std::count(got.begin(), got.end(), Loud), 0);
    }

    // A wrong separator: the sheet's top-left pixel is a glyph colour, so the gaps
    // read as runs. What is drawn is the sheet's own pixels, never its neighbour's.
    Image wrong = sheet_of({".##.###.#"}, 4);
    wrong.at(0, 0) = Code;
    std::string image = install("Wrong", wrong);
    FontImpl2 font;
    CaptureLogOutput::lines().clear();
    font.construct(describe("wrong", image, "abc").c_str());
    EXPECT_NE(lines_of('E', "FontImpl2"), "");
    std::vector<u32> got = draw_text(font, "abc", 1, 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), Loud), 0);
}

TEST_F(FontTest, BrokenDescriptionsLeaveTheFontUnbuilt) {
    std::string image = install("Broken", sheet_of({".#.#"}, 4));
    struct Case {
        const char *name, *text;
        bool construction_error; // the image or the char set is missing
    } cases[] = {
        {"no-image", "<?xml version=\"1.0\"?>\n<font-info char_set=\"ab\"/>\n", true},
        {"unbound", "<?xml version=\"1.0\"?>\n<font-info image=\"Broken:nothing.sheet\" char_set=\"ab\"/>\n", true},
        {"no-chars", nullptr, true},
        {"no-font-info", "<?xml version=\"1.0\"?>\n<other image=\"x\"/>\n", false},
        {"unreadable", "<?xml version=\"1.0\"?>\n<font-info image=\"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".xml");
        if (c.text)
            std::ofstream(file) << c.text;
        else
            std::ofstream(file) << "<?xml version=\"1.0\"?>\n<font-info image=\"" << image << "\"/>\n";
        // A font that was built before is unbuilt afterwards.
        FontImpl2 font;
        ASSERT_TRUE(font.construct(describe("good", image, "ab").c_str()));
        CaptureLogOutput::lines().clear();
        EXPECT_FALSE(font.construct(file.c_str()));
        EXPECT_FALSE(font.is_valid());
        int box[4];
        EXPECT_EQ(0, font.measure(box, "ab")[2]);
        EXPECT_EQ(c.construction_error,
                  lines_of('E', "FontImpl2") == "Construction failed, font name: " + file + "\n")
            << lines_of('E', "FontImpl2");
    }
    FontImpl2 font;
    EXPECT_FALSE(font.construct(path("missing.xml").c_str()));
}

// A key of another type is the description's fault: a line and the default, never the
// end of the program. XML reads a char set of digits alone as a number.
TEST_F(FontTest, KeysOfAnotherTypeAreLoggedAndPassedOver) {
    std::string image = install("Typed", sheet_of({".#.#"}, 4));
    FontImpl2 font;
    EXPECT_FALSE(font.construct(describe("digits", image, "12").c_str()));
    EXPECT_NE(std::string::npos,
              lines_of('W', "FontImpl2").find("\"char_set\" of the font-info is not a text, ignored\n"));
    CaptureLogOutput::lines().clear();
    ASSERT_TRUE(font.construct(describe("kern", image, "ab", "kerning=\"wide\" row_num=\"yes\"").c_str()));
    EXPECT_EQ(0, font.kerning());
    const std::string warnings = lines_of('W', "FontImpl2");
    EXPECT_NE(std::string::npos, warnings.find("\"kerning\" of the font-info is not a number, ignored\n"));
    EXPECT_NE(std::string::npos, warnings.find("\"row_num\" of the font-info is not a number, ignored\n"));
}

// Numbers no sheet can mean are brought within what a font can use, with a line
// saying so, before anything is computed from them: building, measuring and drawing
// a text never overflow.
TEST_F(FontTest, NumbersBeyondAnySheetAreHeldToWhatAFontCanUse) {
    std::string image = install("Far", sheet_of({".#####.#######."}, 4));
    struct Case {
        const char *name, *extra;
        bool built;
        int kerning, width; // of "ab", when built
        const char *warning;
    } cases[] = {
        {"the tallest glyphs", "char_height=\"2147483647\"", false, 0, 0,
         "\"char_height\" of the font-info is 2.14748e+09, outside 0 to 65536: 65536 taken\n"},
        {"the most rows", "row_num=\"2147483647\" char_height=\"4\"", true, 0, 12,
         "\"row_num\" of the font-info is 2.14748e+09, outside 0 to 4096: 4096 taken\n"},
        {"the widest kerning", "kerning=\"2147483647\"", true, 4096, 4096 + 12,
         "\"kerning\" of the font-info is 2.14748e+09, outside -4096 to 4096: 4096 taken\n"},
        {"the narrowest kerning", "kerning=\"-2147483648\"", true, -4096, -4096 + 12,
         "\"kerning\" of the font-info is -2.14748e+09, outside -4096 to 4096: -4096 taken\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CaptureLogOutput::lines().clear();
        FontImpl2 font;
        EXPECT_EQ(c.built, font.construct(describe(c.name, image, "ab", c.extra).c_str()));
        EXPECT_NE(std::string::npos, lines_of('W', "FontImpl2").find(c.warning)) << lines_of('W', "FontImpl2");
        int box[4] = {9, 9, 9, 9};
        font.measure_text(box, "ab");
        EXPECT_EQ(c.built ? c.width : 0, box[2]);
        EXPECT_EQ(c.built ? c.kerning : 0, font.kerning());
        draw_text(font, "abba", 0, 0);
    }
}

TEST_F(FontTest, CharSetComesSortedByCodeAndStopsAt199) {
    std::string image = install("Set", sheet_of({".#.#.#.#"}, 3));
    FontImpl2 font;
    ASSERT_TRUE(font.construct(describe("set", image, "zb\xE9" "a").c_str()));
    FixedString<200> out;
    font.get_char_set(out);
    EXPECT_STREQ("abz\xE9", out.text());

    // 210 characters: the text holds the first 199 in code order.
    std::string chars, line = ".";
    for (int c = 0x21; chars.size() < 210; ++c)
        if (c != '"' && c != '&' && c != '<' && c != '>' && c != 0x7F)
            chars += char(c);
    for (size_t i = 0; i < chars.size(); ++i)
        line += "#.";
    std::string escaped = chars;
    image = install("Big", sheet_of({line}, 2), 512);
    FontImpl2 big;
    ASSERT_TRUE(big.construct(describe("big", image, escaped).c_str()));
    EXPECT_EQ(210u, big.char_count());
    big.get_char_set(out);
    EXPECT_EQ(199u, out.length());
    EXPECT_EQ(0x21, out[0]);
}

TEST_F(FontTest, FitTextShortensToTheWidthAndNeverUnderflows) {
    // a 5 wide, b 7, '.' 1; no kerning.
    std::string image = install("Fit", sheet_of({".#####.#######.#."}, 3));
    FontImpl2 font;
    ASSERT_TRUE(font.construct(describe("fit", image, "ab.").c_str()));
    struct Case {
        const char *source;
        f32 width;
        const char *want;
    } cases[] = {
        {"abab", 24, "abab"},      // fits exactly
        {"abab", 23, "aba..."},    // 5 + 7 + 5 + 3
        {"abab", 19, "ab..."},
        {"abab", 15, "ab..."},
        {"abab", 14, "a..."},
        {"abab", 7, "..."},
        {"abab", 3, "..."},
        {"abab", 2, ""},           // not even "..." fits
        {"abab", 0, ""},
        {"abab", -10, ""},
        {"", 0, ""},
        {"", -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " in " + std::to_string(c.width));
        AString out("old");
        font.fit_text(c.source, c.width, &out);
        EXPECT_STREQ(c.want, out.text());
    }
}

} // namespace
} // namespace video_test
