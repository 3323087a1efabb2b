// Sheets the builder makes, packed into an atlas as the content is, read by the
// engine's own font: every glyph where the builder put it, the advance the builder
// meant, and a line of text drawn from it.
#include "Video/Render2DFixture.h"
#include "Video/TextureFixture.h"

#include "Engine/Scene/FontImpl2.h"
#include "FontSheet.h"
#include "Screenshots.h"

#include <fstream>

namespace video_test {
namespace {

const std::string Sans = std::string(VANTAS_FONT_DIR) + "/DejaVuSans.ttf";

class FontSheetRuntime : public TextureTest {
protected:
    // Builds the sheet, packs it beside another image (padding 2, as the content is
    // packed) and writes its description; returns the description's path.
    std::string make_font(const std::string &name, const fontsheet::Options &options, fontsheet::Sheet *sheet) {
        std::string error;
        EXPECT_TRUE(fontsheet::build_sheet(options, sheet, &error)) << error;
        const std::string image = "Fonts" + name + ":fonts." + name;
        std::vector<packwriter::AtlasImage> images = {{"aaa_first", Image(13, 7, 0xFFFF0000u)},
                                                      {name, sheet->image}};
        packwriter::AtlasOptions atlas;
        atlas.page_width = atlas.page_height = 1024;
        atlas.padding = 2;
        packwriter::Bytes payload;
        EXPECT_TRUE(packwriter::make_atlas(images, atlas, &payload, &error)) << error;
        PackageWriter writer("Fonts" + name);
        writer.add_record("TextureAtlas", "fonts", payload);
        EXPECT_TRUE(load(writer));
        const std::string file = path(name + ".xml");
        std::ofstream(file, std::ios::binary) << fontsheet::description_text(*sheet, image, "test");
        return file;
    }
};

TEST_F(FontSheetRuntime, TheEngineFindsEveryGlyphWhereTheBuilderPutIt) {
    struct Case {
        const char *name, *chars;
        uint32_t size, outline, width;
        int kerning;
    } cases[] = {
        {"text", "text", 16, 0, 0, 0},   // 197 characters, Latin-1 included, several bands
        {"digits", "digits", 30, 2, 0, -1},
        {"narrow", "ascii", 12, 0, 64, 2}, // many bands
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fontsheet::Options o;
        o.font_path = Sans;
        o.pixel_size = c.size;
        o.outline = c.outline;
        o.max_width = c.width;
        o.kerning = c.kerning;
        std::string error;
        ASSERT_TRUE(fontsheet::resolve_chars(c.chars, &o.chars, &error)) << error;
        fontsheet::Sheet sheet;
        std::string file = make_font(c.name, o, &sheet);

        FontImpl2 font;
        CaptureLogOutput::lines().clear();
        ASSERT_TRUE(font.construct(file.c_str()));
        EXPECT_EQ(lines_of('E'), "");
        EXPECT_EQ(font.char_count(), sheet.char_set.size());
        EXPECT_EQ(font.kerning(), c.kerning);
        EXPECT_EQ(font.line_height(), int(sheet.char_height));
        i32 advance = 0;
        for (const fontsheet::Glyph &g : sheet.glyphs) {
            const FontImpl2::CharInfo *info = font.find_char(char(g.code));
            ASSERT_NE(nullptr, info) << int(g.code);
            const i32 top = i32(g.band * (sheet.char_height + 1) + 1);
            EXPECT_EQ(top, info->top) << int(g.code);
            EXPECT_EQ(top + i32(sheet.char_height), info->bottom) << int(g.code);
            EXPECT_EQ(i32(g.left), info->left) << int(g.code);
            EXPECT_EQ(i32(g.right), info->right) << int(g.code);
            advance += i32(g.right - g.left) + c.kerning;
        }
        // The whole set measures as the sum of its cells and kernings, less one kerning.
        std::string all = sheet.char_set.substr(0, FontImpl2::TextMax);
        int box[4];
        font.measure_text(box, all.c_str());
        if (sheet.char_set.size() <= FontImpl2::TextMax) {
            EXPECT_EQ(advance - c.kerning, box[2]);
        }
        EXPECT_EQ(int(sheet.char_height), box[3]);
        FixedString<200> set;
        font.get_char_set(set);
        EXPECT_EQ(std::min<size_t>(sheet.char_set.size(), 199), set.length());
    }
}

TEST_F(FontSheetRuntime, ALineDrawnFromABuiltSheetShowsItsInk) {
    fontsheet::Options o;
    o.font_path = Sans;
    o.pixel_size = 14;
    o.chars = "HIil|.";
    o.colour = 0xFFFFFFFFu;
    fontsheet::Sheet sheet;
    std::string file = make_font("line", o, &sheet);
    FontImpl2 font;
    ASSERT_TRUE(font.construct(file.c_str()));

    Render2D *r2d = video->render2d();
    render->clear(Black, 1.0f);
    render->begin();
    render->set_lighting(false);
    r2d->begin();
    const f32 pos[3] = {2, 4, 10}, white[4] = {1, 1, 1, 1};
    font.draw(pos, white, nullptr, "HI|li.H");
    r2d->end();
    render->end();
    std::vector<u32> got = frame();
    std::string shot = screenshot_folder("fontsheet") + "/fontsheet_line.png";
    ASSERT_TRUE(d3d9_test_save_png(device(), shot.c_str())) << shot;
    RecordProperty("screenshot", shot);

    // Each glyph's ink lands in its own cell along the line and nowhere else: the
    // columns of the screen between cells and above and below the line stay black.
    int box[4];
    font.measure_text(box, "HI|li.H");
    int lit_inside = 0, lit_outside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool inside = x >= 2 && x < 2 + box[2] && y >= 4 && y < 4 + box[3];
            if (at(got, x, y) != Black)
                ++(inside ? lit_inside : lit_outside);
        }
    EXPECT_GT(lit_inside, 40);
    EXPECT_EQ(0, lit_outside);
    // The vertical bar of 'H' is fully covered somewhere in its first cell: white.
    const FontImpl2::CharInfo *h = font.find_char('H');
    ASSERT_NE(nullptr, h);
    bool white_stem = false;
    for (int y = 4; y < 4 + box[3]; ++y)
        for (int x = 2; x < 2 + (h->right - h->left); ++x)
            white_stem |= at(got, x, y) == White;
    EXPECT_TRUE(white_stem);
}

} // namespace
} // namespace video_test
