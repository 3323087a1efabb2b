// Visual objects without a device: the layout by anchor, alignment and scale, the
// inset rectangle, and the keys of a description node or file.
#include "EffectsFixture.h"
#include "TempDir.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Engine/Scene/TimerVisual.h"

#include <cstring>

namespace effects_test {
namespace {

class VisualObjectTest : public testing::Test {
public:
    void SetUp() override { CaptureLogOutput::install(); }
    void TearDown() override { Log::close(); }

    // The root's first child of a CFG text.
    DataNode *node(const std::string &cfg) {
        tree.clear();
        EXPECT_TRUE(parser.parse_text(cfg.c_str(), u32(cfg.size()), "test", &tree));
        return tree.root() && tree.root()->child_count() ? tree.root()->child(0) : nullptr;
    }
    static std::string lines(char level) { return CaptureLogOutput::at_level(level); }

    DataParser parser;
    DataTree tree;
    SizedPage page{256, 128};
};

TEST_F(VisualObjectTest, TheAlignmentPlacesTheDrawnCornerAroundTheAnchor) {
    struct Case {
        const char *what;
        f32 w, h, x, y, sx, sy;
        u32 hor, ver;
        f32 left, top;
        bool inset;
    } cases[] = {
        {"left, top", 40, 20, 100, 50, 1, 1, 1, 1, 100, 50, false},
        {"centred", 40, 20, 100, 50, 1, 1, 2, 2, 80, 40, false},
        {"right, bottom", 40, 20, 100, 50, 1, 1, 3, 3, 60, 30, false},
        {"half width, centred", 40, 20, 100, 50, 0.5f, 1, 2, 1, 90, 50, false},
        {"half width, right", 40, 20, 100, 50, 0.5f, 1, 3, 1, 80, 50, false},
        {"odd width centred: W div 2 rounds toward zero", 41, 20, 100, 50, 1, 1, 2, 1, 80, 50, false},
        {"a fractional anchor stays on the left edge", 40, 20, 100.7f, 50, 1, 1, 1, 1, 100.7f, 50, false},
        {"centred on a fractional anchor is truncated", 40, 20, 100.7f, 50.5f, 1, 1, 2, 2, 80, 40, false},
        {"right of a fractional anchor is not", 40, 20, 100.5f, 50, 1, 1, 3, 1, 60.5f, 50, false},
        {"inset measures without the border", 64, 32, 100, 50, 0.5f, 1, 3, 3, 69, 20, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VisualObject v(c.inset);
        add_frame(&v, &page, c.w, c.h);
        v.set_scale(c.sx, c.sy);
        v.set_align(c.hor, c.ver);
        v.set_position(c.x, c.y);
        EXPECT_EQ(c.left, v.get_left());
        EXPECT_EQ(c.top, v.get_top());
        // Anchored at the whole-pixel anchor, scaled about it.
        EXPECT_EQ(Matrix2D<float>(c.sx, 0, f32(i32(c.x)), 0, c.sy, f32(i32(c.y)), 0, 0, 1), v.transform);
    }
}

TEST_F(VisualObjectTest, SettersRecomputeTheBoxButTheFrameIndexDoesNot) {
    VisualObject v(false);
    add_frame(&v, &page, 40, 20);
    add_frame(&v, &page, 80, 40);
    v.set_align(3, 3);
    v.set_x(100);
    v.set_y(50);
    EXPECT_EQ(60.0f, v.get_left());
    v.set_frame(1);
    EXPECT_EQ(1u, v.get_frame());
    EXPECT_EQ(60.0f, v.get_left()); // waits for the next setter
    v.set_y(50);
    EXPECT_EQ(20.0f, v.get_left());
    EXPECT_EQ(10.0f, v.get_top());

    // Codes outside 1..3 are stored, and the layout leaves the corner where it was.
    v.set_align(5, 5);
    EXPECT_EQ(5u, v.get_hor_align());
    v.set_position(300, 300);
    EXPECT_EQ(20.0f, v.get_left());
    EXPECT_EQ(10.0f, v.get_top());

    // A frame index past the last frame measures nothing, with the image's two lines.
    CaptureLogOutput::lines().clear();
    v.set_align(1, 1);
    v.set_frame(7);
    v.set_scale(1, 1);
    EXPECT_EQ("TextureImage> construct_wildcard :  \nTextureImage> invalid frame requested (7/2),returning dummy\n",
              lines('i') + lines('W'));
}

TEST_F(VisualObjectTest, TheInsetRectangleIsFrameZeroLessItsBorder) {
    VisualObject v(true);
    add_frame(&v, &page, 64, 32);
    EXPECT_EQ(0, v.source_rect().right); // nothing taken before an image is bound
    DataNode *desc = node("VisualObject\n{\n  x = 10\n}\n");
    v.process_desc(desc); // no "image": the rectangle and the box stay
    EXPECT_EQ(0, v.source_rect().right);
    EXPECT_EQ(0.0f, v.get_left());
    EXPECT_EQ(10.0f, v.get_x());
}

TEST_F(VisualObjectTest, DescriptionKeysSetPositionLookAndDepth) {
    VisualObject v(false);
    v.set_align(2, 3);
    CaptureLogOutput::lines().clear(); // the layout of an image without frames
    v.process_desc(node("VisualObject\n{\n  x = 12.9\n  y = -4.5\n  opacity = 50\n  scale_x = 0.5\n"
                        "  scale_y = 2\n  hor_align = 5\n  ver_align = 1\n}\n"));
    EXPECT_EQ(12.0f, v.get_x()); // whole numbers, truncated toward zero
    EXPECT_EQ(-4.0f, v.get_y());
    EXPECT_EQ(0x7FFFFFFFu, v.color());
    EXPECT_EQ(0.5f, v.get_scale_x());
    EXPECT_EQ(2.0f, v.get_scale_y());
    EXPECT_EQ(2u, v.get_hor_align()); // 5 is no alignment: kept
    EXPECT_EQ(1u, v.get_ver_align());
    EXPECT_EQ(25.0f, v.get_z()); // the default depth

    // Missing keys take their defaults; a key of another type is warned about and
    // takes its default too.
    v.process_desc(node("VisualObject\n{\n  x:s = \"left\"\n  z = 300\n}\n"));
    EXPECT_EQ(0.0f, v.get_x());
    EXPECT_EQ(0xFFFFFFFFu, v.color());
    EXPECT_EQ(1.0f, v.get_scale_x());
    EXPECT_EQ(1u, v.get_hor_align());
    EXPECT_EQ(300.0f, v.get_z());
    EXPECT_EQ("VisualObject> \"x\" of \"VisualObject\" is not a number, using the default\n", lines('W'));

    // A null node is bad input: logged, nothing changed.
    v.process_desc(nullptr);
    EXPECT_EQ(300.0f, v.get_z());
    EXPECT_EQ("VisualObject> no description node, the object stays as it is\n", lines('E'));
}

TEST_F(VisualObjectTest, ConstructReadsTheNamedNodeOfAFile) {
    TempDir dir("visual");
    ASSERT_TRUE(dir.ok());
    dir.write("orden.lcfg", "VisualObject\n{\n  x = 30\n  y = 40\n  z = 700\n}\n");
    dir.write("timer.lcfg", "timer\n{\n  x = 5\n}\n");
    VisualObject v(false);
    EXPECT_TRUE(v.construct(dir.file("orden.lcfg").c_str()));
    EXPECT_EQ(30.0f, v.get_x());
    EXPECT_EQ(700.0f, v.get_z());
    // A file without the node: logged, nothing changed.
    EXPECT_TRUE(v.construct(dir.file("timer.lcfg").c_str()));
    EXPECT_EQ(30.0f, v.get_x());
    EXPECT_FALSE(v.construct(dir.file("missing.lcfg").c_str()));

    // The clock reads its own node and counts the frames of its image.
    TimerVisual clock;
    EXPECT_EQ(1u, clock.get_frame_count());
    EXPECT_TRUE(clock.construct(dir.file("timer.lcfg").c_str()));
    EXPECT_EQ(5.0f, clock.get_x());
    EXPECT_EQ(0u, clock.get_frame_count()); // no image bound
    clock.process_desc(nullptr);            // nothing at all
    EXPECT_EQ(5.0f, clock.get_x());
}

TEST_F(VisualObjectTest, LinksToAnObjectClearWhenItIsDeleted) {
    VisualObject *v = new VisualObject(false);
    VisualObjectRef a(v), b;
    b.set(v);
    b.set(v); // linked once
    {
        VisualObjectRef gone(v); // a link that dies first leaves no trace behind
    }
    delete v;
    EXPECT_EQ(nullptr, a.get());
    EXPECT_EQ(nullptr, b.get());
    VisualObject other(false);
    a.set(&other);
    a.set(nullptr);
    EXPECT_EQ(nullptr, a.get());
}

} // namespace
} // namespace effects_test
