// Number and string visuals over a small digit font packed by the package writer:
// layouts measured from the font, the descriptions, the line split, where each line
// is queued, and what an unbuilt font does.
#include "DigitFont.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Engine/Scene/NumberVisual.h"
#include "Engine/Scene/StringVisual.h"

namespace video_test {
namespace {

class TextVisualTest : public TextureTest {
public:
    void SetUp() override {
        TextureTest::SetUp();
        font = install_digit_font(this, "Digits");
        CaptureLogOutput::lines().clear();
    }

    DataNode *node(const std::string &cfg) {
        tree.clear();
        EXPECT_TRUE(parser.parse_text(cfg.c_str(), u32(cfg.size()), "test", &tree));
        return tree.root() && tree.root()->child_count() ? tree.root()->child(0) : nullptr;
    }
    std::string with_font(const std::string &keys) const { return keys + "\n  font:s = \"" + font + "\"\n"; }

    // The alpha-blended sprites that drawing the visual queues, in order: (x, y) of
    // each glyph's top-left corner on screen.
    std::vector<std::pair<f32, f32>> queued(VisualObject *v) {
        Render2D *r2d = video->render2d();
        r2d->begin();
        v->visualize(r2d);
        std::vector<std::pair<f32, f32>> out;
        for (u32 i = 0; i < r2d->sprite_count(Render2D::BlendAlpha); ++i) {
            const Render2D::BatchedSprite &s = r2d->sprite(Render2D::BlendAlpha, i);
            f32 x, y;
            s.transform.transform(s.x, s.y, &x, &y);
            out.push_back({x, y});
        }
        r2d->end();
        return out;
    }

    std::string font;
    DataParser parser;
    DataTree tree;
};

TEST_F(TextVisualTest, NumbersAreLaidOutByTheirMeasuredText) {
    struct Case {
        const char *what;
        i32 value;
        f32 x, sx;
        u32 hor;
        f32 left;
        f32 glyph_x; // where the first glyph is queued
    } cases[] = {
        {"right-aligned at 400", 1234, 400, 1, 3, 360, 360},
        {"half size, right-aligned", 1234, 400, 0.5f, 3, 380, 380},
        {"centred", 1234, 100, 1, 2, 80, 80},
        {"left", -5, 100.9f, 1, 1, 100.9f, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NumberVisual n;
        n.process_desc(node(with_font("number_visual\n{\n  z = 10")));
        ASSERT_TRUE(n.font().is_valid());
        n.set_scale(c.sx, 1);
        n.set_align(c.hor, 1);
        n.set_value(c.value);
        n.set_position(c.x, 30);
        EXPECT_EQ(c.left, n.get_left());
        EXPECT_EQ(30.0f, n.get_top());
        std::vector<std::pair<f32, f32>> glyphs = queued(&n);
        ASSERT_EQ(std::to_string(c.value).size(), glyphs.size());
        EXPECT_EQ(c.glyph_x, glyphs[0].first);
        // The last glyph ends on the right edge of the box.
        EXPECT_EQ(c.glyph_x + 10.0f * c.sx * f32(glyphs.size()), glyphs.back().first + 10.0f * c.sx);
    }

    // The fixed-width layout counts characters instead of measuring: 41 pixels
    // centred on 100 start at 80.
    NumberVisual fixed;
    fixed.fixed_width = true;
    fixed.char_width = 41;
    fixed.line_height = 20;
    fixed.set_align(2, 2);
    fixed.set_value(5);
    fixed.set_position(100, 100);
    EXPECT_EQ(80.0f, fixed.get_left());
    EXPECT_EQ(90.0f, fixed.get_top());
}

TEST_F(TextVisualTest, ThePairDisplayShowsAndCountsBothNumbers) {
    NumberVisual n;
    n.process_desc(node(with_font("number_visual\n{\n  value = 7.9\n  z = 10")));
    EXPECT_EQ(7, n.get_value());
    n.factor = 3;
    EXPECT_EQ(7, n.get_value());
    EXPECT_EQ(1u, queued(&n).size());
    n.pair_display = true;
    n.update_layout();
    EXPECT_EQ(21, n.get_value());
    EXPECT_EQ(3u, queued(&n).size()); // "7x3"
    EXPECT_EQ(&n, n.as_number_visual());
}

TEST_F(TextVisualTest, NumberDescriptionsAndFilesAlwaysEndInALayout) {
    NumberVisual n;
    n.process_desc(node(with_font("number_visual\n{\n  value = 42\n  x = 200\n  hor_align = 3")));
    EXPECT_EQ(180.0f, n.get_left());
    // A null node still lays the number out (the value changed behind its back).
    n.factor = 0;
    n.fixed_width = true;
    n.char_width = 5;
    n.process_desc(nullptr);
    EXPECT_EQ(190.0f, n.get_left());

    std::ofstream(path("score.lcfg")) << with_font("number_visual\n{\n  value = 100\n  y = 7") << "}\n";
    NumberVisual from_file;
    EXPECT_TRUE(from_file.construct(path("score.lcfg").c_str()));
    EXPECT_EQ(100, from_file.get_value());
    EXPECT_EQ(7.0f, from_file.get_y());
    EXPECT_TRUE(from_file.font().is_valid());
    EXPECT_FALSE(from_file.construct(path("none.lcfg").c_str()));
}

TEST_F(TextVisualTest, TextsAreCutIntoLinesAtBackslashN) {
    struct Case {
        const char *what, *text;
        std::vector<std::string> lines;
    } cases[] = {
        {"two lines", "Line one\\nLine two", {"Line one", "Line two"}},
        {"a separator at the end gives an empty last line", "A\\n", {"A", ""}},
        {"the empty text is one empty line", "", {""}},
        {"a real newline is no separator", "1\n2", {"1\n2"}},
        {"a lone backslash stays", "1\\2\\n3", {"1\\2", "3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StringVisual s;
        s.set_text(c.text);
        EXPECT_STREQ(c.text, s.text());
        ASSERT_EQ(c.lines.size(), s.line_count());
        for (u32 i = 0; i < s.line_count(); ++i)
            EXPECT_EQ(c.lines[i], s.line(i));
    }
}

TEST_F(TextVisualTest, StringDescriptionsKeepATextSetBefore) {
    StringVisual s;
    s.process_desc(node(with_font("string_visual\n{\n  str:s = \"12\\n34\"\n  dy = 4\n  z = 10")));
    EXPECT_EQ(2u, s.line_count());
    EXPECT_EQ(4.0f, s.line_spacing());

    StringVisual kept;
    kept.set_text("99");
    kept.process_desc(node(with_font("string_visual\n{\n  str:s = \"12\"")));
    EXPECT_STREQ("99", kept.text());

    StringVisual bare;
    bare.process_desc(nullptr); // nothing at all
    EXPECT_FALSE(bare.has_text());
    bare.process_desc(node("string_visual\n{\n  x = 3\n}\n"));
    EXPECT_TRUE(bare.has_text()); // "" without "str"
    EXPECT_EQ(1u, bare.line_count());
}

TEST_F(TextVisualTest, EveryLineIsAlignedOnItsOwn) {
    struct Case {
        const char *what;
        u32 hor, ver;
        f32 sx, sy;
        // (x, y) of the first glyph of each line, anchored at (100, 60).
        std::vector<std::pair<f32, f32>> starts;
    } cases[] = {
        {"centred both ways", 2, 2, 1, 1, {{90, 32}, {95, 52}, {85, 72}}},
        {"left, top", 1, 1, 1, 1, {{100, 60}, {100, 80}, {100, 100}}},
        {"right, bottom", 3, 3, 1, 1, {{80, 4}, {90, 24}, {70, 44}}},
        // The offsets, measured at the scale, are scaled once more by the transform, as
        // every visual object's drawing offset is: the block sits nearer the anchor.
        {"half size, centred", 2, 2, 0.5f, 0.5f, {{97.5f, 52}, {98.75f, 58}, {96.25f, 64}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StringVisual s;
        s.process_desc(node(with_font("string_visual\n{\n  dy = 4\n  z = 10\n  x = 100\n  y = 60")));
        s.set_scale(c.sx, c.sy);
        s.set_align(c.hor, c.ver);
        s.set_text("12\\n3\\n456");
        std::vector<std::pair<f32, f32>> glyphs = queued(&s);
        ASSERT_EQ(6u, glyphs.size());
        EXPECT_EQ(c.starts[0], glyphs[0]);
        EXPECT_EQ(c.starts[1], glyphs[2]);
        EXPECT_EQ(c.starts[2], glyphs[3]);
    }
}

TEST_F(TextVisualTest, AnUnbuiltFontIsReportedOnceAndDrawsNothing) {
    NumberVisual n;
    n.set_value(12);
    StringVisual s;
    s.set_text("12");
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(queued(&n).empty());
        EXPECT_TRUE(queued(&s).empty());
    }
    EXPECT_EQ("no valid font, the number 12 is not drawn\nno valid font, the text \"12\" is not drawn\n",
              lines_of('E'));
    EXPECT_EQ(0.0f, n.get_left()); // measured as nothing: the corner on the anchor
}

} // namespace
} // namespace video_test
