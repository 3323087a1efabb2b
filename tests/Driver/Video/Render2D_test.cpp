// The device-independent batcher: screen transform from the configuration, depth
// checks, rectangles, lines and the drawing order that end hands to its groups.
#include "Render2DFixture.h"
#include "VideoFixture.h"

#include "Core/Base/Assert.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/Texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace video_test {
namespace {

// Runs the batcher with a recorder in place of the device side: a subclass of Render2D notes what
// end passes to draw_group and draw_geometry, and the tests compare that with values worked out by
// hand. A typical test opens a pass with begin, queues sprites or lines, looks at the queued
// records, calls end and reads the recorder. The settings path belongs to the process and is read
// by the constructor, so a test writes the file before it makes a batcher. Captured log lines are
// shared too and are cleared just before a step whose messages count.
struct Drawn {
    int group;
    // Held by value: end leaves the groups empty, so a pointer into them would not last until the
    // test looks.
    Render2D::BatchedSprite sprite;
};

// Writes down what end hands to the device side, in the order it comes.
struct RecordingBatcher : Render2D {
    // With this flag set, Image accepts sprites and end does its work; no device is touched.
    void begin() override { _begun = true; }
    bool create_resources(int) override { return true; }
    bool release_resources() override { return true; }
    // Follows _order, which holds indices into _sprites, so drawn shows the sorted sequence and
    // not the one of submission. The group number is noted even for a group without sprites.
    void draw_group(int group) override {
        groups.push_back(group);
        for (int index : _order[group])
            drawn.push_back({group, _sprites[group][u32(index)]});
    }
    void draw_geometry() override {
        // Counted apart from the lines, so a pass without lines can be told from an end that did
        // nothing.
        ++geometry_calls;
        for (const Vertex &v : _lines)
            lines_drawn.push_back(v);
        _lines.clear();
    }
    // The x positions (sprite names) in drawing order.
    std::vector<float> xs() const {
        std::vector<float> out;
        for (const Drawn &d : drawn)
            out.push_back(d.sprite.x);
        return out;
    }

    std::vector<int> groups;
    // Grows from pass to pass; a test that runs a second pass clears it in between.
    std::vector<Drawn> drawn;
    std::vector<Vertex> lines_drawn;
    int geometry_calls = 0;
};

class Render2DTest : public VideoTest {
public:
    // An ASSERT that fails here keeps the test body from running. The two textures differ in size
    // so that pixel rectangles are tried on a square page and on an oblong one.
    void SetUp() override {
        VideoTest::SetUp();
        ASSERT_NE(nullptr, start());
        t32 = make_texture("test:t32", 32, 32, std::vector<u32>(32 * 32, 0xFFFFFFFFu));
        t64 = make_texture("test:t64", 64, 16, std::vector<u32>(64 * 16, 0xFFFFFFFFu));
        ASSERT_TRUE(t32 && t64);
        // Start-up messages are dropped, because the lines test asks for an empty log without
        // clearing it first.
        CaptureLogOutput::lines().clear();
    }
    void TearDown() override {
        // Reached even when SetUp stopped early; the pointers are then null, which delete accepts.
        delete t32;
        delete t64;
        VideoTest::TearDown();
    }

    // The defaults cover the whole texture. A null texture is allowed and serves the test of
    // sprites without one.
    static TextureImage::Frame frame(Texture *t, float u1 = 0, float v1 = 0, float u2 = 1, float v2 = 1) {
        TextureImage::Frame f;
        f.texture = t;
        f.u1 = u1;
        f.v1 = v1;
        f.u2 = u2;
        f.v2 = v2;
        return f;
    }
    static int count_level(char level) {
        int n = 0;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            n += line.level == level;
        return n;
    }

    // Its destructor puts the default settings path back, so sizes written by one test do not
    // reach the next.
    BatcherConfig config;
    Texture *t32 = nullptr;
    Texture *t64 = nullptr;
    Matrix2D<float> identity;
};

const char *const DepthWarning =
    "value of z component of the 'pos' arg of the Render2D::Image methods is not between 1 and 1000 values range;\n";

TEST_F(Render2DTest, ScreenTransformScalesTheDesignSizeToTheWindow) {
    struct Case {
        const char *what;
        std::string video; // children of "video"; null file when empty
        // Window size over design size, per axis: 1024 / 800 = 1.28 and 768 / 600 = 1.28. A
        // missing window side takes the design's, so a 100x50 design with just a window width of
        // 300 gives 300 / 100 = 3 and 50 / 50 = 1. Sizes are cut to whole numbers before the
        // division: 200.7 and 100.9 give 200 / 100 = 2.
        float m0, m4;
    } cases[] = {
        {"no file", "", 1.0f, 1.0f},
        {"design 800x600, window 1024x768", "def_size { width = 800 height = 600 } window { width = 1024 height = 768 }",
         1.28f, 1.28f},
        {"window only: the design is 800x600", "window { width = 400 height = 150 }", 0.5f, 0.25f},
        {"design only: the window is the design", "def_size { width = 1024 height = 768 }", 1.0f, 1.0f},
        {"one window side missing", "def_size { width = 100 height = 50 } window { width = 300 }", 3.0f, 1.0f},
        {"fractions are cut", "def_size { width = 100.9 height = 50 } window { width = 200.7 height = 25 }", 2.0f,
         0.5f},
        {"other nodes are ignored", "window_ { width = 10 } screen { width = 10 }", 1.0f, 1.0f},
        {"a design of 0 falls back to 800x600", "def_size { width = 0 height = 600 } window { width = 400 }", 0.5f,
         1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A case without text must not find sizes left at this path. The result is ignored, since
        // there may be no file to remove.
        std::remove(config.path.c_str());
        if (!c.video.empty())
            config.write(c.video);
        RecordingBatcher b;
        Matrix2D<float> want = Matrix2D<float>::Scale(c.m0, c.m4);
        // The whole matrix is compared, so a stray shift or shear fails as well as a wrong factor.
        for (int i = 0; i < 9; ++i)
            EXPECT_FLOAT_EQ(want.m[i], b.screen_transform.m[i]) << i;
        EXPECT_TRUE(b.apply_screen_transform);
        EXPECT_FALSE(b.is_begun());
        EXPECT_EQ(0u, b.class_id());
    }
    // A text where a number belongs is a broken precondition.
    config.write("def_size { width = wide }");
    // Nothing but construction happens here, so the throw shows that the file is read and checked
    // by the constructor.
    EXPECT_THROW(RecordingBatcher(), AssertionFailure);
}

// Depths from 1 to 10000 are accepted, limited to 2..9999 and multiplied by 100: 1.5 becomes 2 and
// is stored as 200, 9999.5 becomes 9999 and is stored as 999900. Outside that range the sprite is
// dropped with a warning. NAN has to be dropped too, although both "less than 1" and "greater than
// 10000" are false for it.
TEST_F(Render2DTest, DepthIsCheckedClampedAndScaled) {
    struct Case {
        float z;
        bool queued;
        float stored;
    } cases[] = {
        {1.0f, true, 200.0f},      {1.5f, true, 200.0f},      {2.0f, true, 200.0f},   {5.0f, true, 500.0f},
        {1000.0f, true, 100000.0f}, {9999.5f, true, 999900.0f}, {10000.0f, true, 999900.0f},
        {0.5f, false, 0},          {10001.0f, false, 0},      {-3.0f, false, 0},      {NAN, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.z);
        RecordingBatcher b;
        b.begin();
        // The batcher of the round before reports its peak when it is destroyed; that line must
        // not count below.
        CaptureLogOutput::lines().clear();
        b.Image(frame(t32), 0, 0, c.z, 0xFFFFFFFF, Render2D::BlendAlpha, identity);
        // The overload with a pixel rectangle has to follow the same depth rule as the one above.
        b.Image(frame(t32), 0, 0, 16, 16, 0, 0, c.z, 0xFFFFFFFF, Render2D::BlendAlpha, identity);
        ASSERT_EQ(c.queued ? 2u : 0u, b.sprite_count(Render2D::BlendAlpha));
        if (c.queued) {
            EXPECT_EQ(c.stored, b.sprite(Render2D::BlendAlpha, 0).z);
            EXPECT_EQ(c.stored, b.sprite(Render2D::BlendAlpha, 1).z);
            EXPECT_EQ(0, count_level('W'));
        } else {
            // One warning for each of the two dropped sprites and nothing else.
            ASSERT_EQ(2u, CaptureLogOutput::lines().size());
            for (const CapturedLine &line : CaptureLogOutput::lines()) {
                EXPECT_EQ('W', line.level);
                EXPECT_EQ("Render2D", line.category);
                EXPECT_EQ(DepthWarning, line.text);
            }
        }
    }
}

TEST_F(Render2DTest, QueueingNeedsAnOpenPassAndATexture) {
    RecordingBatcher b;
    b.Image(frame(t32), 0, 0, 5, 0xFFFFFFFF, Render2D::BlendOpaque, identity);
    b.Image(frame(t32), 0, 0, 8, 8, 0, 0, 5, 0xFFFFFFFF, Render2D::BlendOpaque, identity);
    EXPECT_EQ(0u, b.sprite_count(Render2D::BlendOpaque));
    b.end(); // no pass: nothing happens
    EXPECT_EQ(0, b.geometry_calls);
    EXPECT_TRUE(b.groups.empty());

    b.begin();
    CaptureLogOutput::lines().clear();
    b.Image(frame(nullptr), 0, 0, 5, 0xFFFFFFFF, Render2D::BlendOpaque, identity);
    b.Image(frame(nullptr), 0, 0, 8, 8, 0, 0, 5, 0xFFFFFFFF, Render2D::BlendOpaque, identity);
    EXPECT_EQ(0u, b.sprite_count(Render2D::BlendOpaque));
    EXPECT_TRUE(CaptureLogOutput::lines().empty());

    // The record keeps what it was given.
    Matrix2D<float> turn = Matrix2D<float>::Rotation(0.5f) * Matrix2D<float>::Translation(3, 4);
    // The four texture coordinates differ from one another, so a swapped pair would show. Depth is
    // the one value that changes on the way in: 12 is stored as 1200.
    b.Image(frame(t64, 0.25f, 0.5f, 0.75f, 1.0f), 7.5f, -2.0f, 12, 0x80112233u, Render2D::BlendAdditive, turn);
    ASSERT_EQ(1u, b.sprite_count(Render2D::BlendAdditive));
    const Render2D::BatchedSprite &s = b.sprite(Render2D::BlendAdditive, 0);
    EXPECT_EQ(t64, s.texture);
    EXPECT_EQ(0.25f, s.u1);
    EXPECT_EQ(0.5f, s.v1);
    EXPECT_EQ(0.75f, s.u2);
    EXPECT_EQ(1.0f, s.v2);
    EXPECT_EQ(0x80112233u, s.color);
    EXPECT_EQ(7.5f, s.x);
    EXPECT_EQ(-2.0f, s.y);
    EXPECT_EQ(1200.0f, s.z);
    EXPECT_TRUE(s.transform == turn);
    EXPECT_EQ(nullptr, s.shape);
    EXPECT_EQ(0, s.custom_shape);
    // The order list gets its entry when the sprite is queued, not when end sorts.
    EXPECT_EQ(1, b.order(Render2D::BlendAdditive).count());
}

TEST_F(Render2DTest, PixelRectanglesSelectPartOfTheFrame) {
    struct Case {
        const char *what;
        TextureImage::Frame f;
        // The order in which Image takes them: top comes before left, and right before bottom.
        int top, left, right, bottom;
        bool queued;
        // Pixels count from the frame's corner and are divided by the size of the texture, not of
        // the frame. For the frame from (0.5, 0.25) on the 64x16 page the corner is pixel (32, 4),
        // so left 8 and top 2 give 40 / 64 and 6 / 16. That frame is 0.75 * 16 = 12 pixels high,
        // which is why bottom 13 is refused.
        float u1, v1, u2, v2;
    } cases[] = {
        {"top-left quarter of a 32x32 frame", frame(t32), 0, 0, 16, 16, true, 0, 0, 0.5f, 0.5f},
        {"the whole frame", frame(t32), 0, 0, 32, 32, true, 0, 0, 1, 1},
        {"inside a frame that is part of its page", frame(t64, 0.5f, 0.25f, 1.0f, 1.0f), 2, 8, 16, 10, true,
         40.0f / 64, 6.0f / 16, 48.0f / 64, 14.0f / 16},
        {"mirrored: left beyond right", frame(t32), 0, 16, 0, 8, true, 0.5f, 0, 0, 0.25f},
        {"right one pixel beyond the frame", frame(t32), 0, 0, 33, 16, false, 0, 0, 0, 0},
        {"bottom beyond a part frame", frame(t64, 0.5f, 0.25f, 1.0f, 1.0f), 0, 0, 4, 13, false, 0, 0, 0, 0},
        {"negative left", frame(t32), 0, -1, 4, 4, false, 0, 0, 0, 0},
        {"negative top", frame(t32), -1, 0, 4, 4, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingBatcher b;
        b.begin();
        CaptureLogOutput::lines().clear();
        b.Image(c.f, c.top, c.left, c.right, c.bottom, 10, 20, 5, 0xFFFFFFFF, Render2D::BlendOpaque, identity);
        EXPECT_TRUE(CaptureLogOutput::lines().empty()); // dropped without a message
        ASSERT_EQ(c.queued ? 1u : 0u, b.sprite_count(Render2D::BlendOpaque));
        if (!c.queued)
            continue;
        const Render2D::BatchedSprite &s = b.sprite(Render2D::BlendOpaque, 0);
        EXPECT_FLOAT_EQ(c.u1, s.u1);
        EXPECT_FLOAT_EQ(c.v1, s.v1);
        EXPECT_FLOAT_EQ(c.u2, s.u2);
        EXPECT_FLOAT_EQ(c.v2, s.v2);
        // The position is the one passed in; the rectangle's corner does not shift it.
        EXPECT_EQ(10.0f, s.x);
        EXPECT_EQ(20.0f, s.y);
    }
}

TEST_F(Render2DTest, EndDrawsLinesThenGroupsByDepthTextureAndSubmission) {
    RecordingBatcher b;
    // Sprites of equal depth are ordered by texture address, which can differ from run to run, so
    // the pair is named by address before an order is written down.
    Texture *lo = t32 < t64 ? t32 : t64, *hi = t32 < t64 ? t64 : t32;
    b.begin();
    // The x position names each sprite.
    b.Image(frame(lo), 1, 0, 5, 0xFFFFFFFF, Render2D::BlendAlpha, identity);     // A
    b.Image(frame(lo), 2, 0, 5, 0xFFFFFFFF, Render2D::BlendAlpha, identity);     // B
    b.Image(frame(hi), 3, 0, 5, 0xFFFFFFFF, Render2D::BlendAlpha, identity);     // other texture, same depth
    b.Image(frame(lo), 4, 0, 5, 0xFFFFFFFF, Render2D::BlendAlpha, identity);     // C
    b.Image(frame(lo), 5, 0, 10, 0xFFFFFFFF, Render2D::BlendAlpha, identity);    // farther back, queued later
    b.Image(frame(lo), 6, 0, 900, 0xFFFFFFFF, Render2D::BlendOpaque, identity);  // opaque, far back
    b.Image(frame(lo), 7, 0, 1, 0xFFFFFFFF, Render2D::BlendAdditive, identity);  // additive, in front
    // Stored as about 500.0004, which counts as equal to 500. Texture and submission then decide,
    // so it comes after 3 and just before 4.
    b.Image(frame(lo), 8, 0, 5.000004f, 0xFFFFFFFF, Render2D::BlendAlpha, identity); // same depth within 0.001
    // Stored as about 500.05, too far from 500 to count as equal, so it is drawn ahead of both
    // textures at that depth.
    b.Image(frame(lo), 9, 0, 5.0005f, 0xFFFFFFFF, Render2D::BlendAlpha, identity);   // 0.05 deeper when stored
    Render2D::Vertex line[2] = {{0, 0, 5, 0xFFFFFFFF}, {1, 1, 5, 0xFFFFFFFF}};
    // The count is in lines of two vertices: 1 here makes the 2 recorded below.
    b.Lines(line, 1, identity);
    b.end();

    EXPECT_EQ(1, b.geometry_calls);
    EXPECT_EQ(2u, b.lines_drawn.size());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), b.groups);
    // Opaque, then alpha: deepest first; one depth: higher texture address first, and
    // within a texture the later-queued sprite first; then additive.
    EXPECT_EQ((std::vector<float>{6, 5, 9, 3, 8, 4, 2, 1, 7}), b.xs());
    // Sprites and order are emptied together, as an index left over would refer to a sprite that
    // is gone.
    for (int g = 0; g < Render2D::GroupCount; ++g) {
        EXPECT_EQ(0u, b.sprite_count(g));
        EXPECT_EQ(0u, b.order(g).count());
    }
    EXPECT_FALSE(b.is_begun());
    // The alpha sprites 1, 2, 3, 4, 5, 8 and 9; the opaque and the additive one are not counted.
    EXPECT_EQ(7, b.peak());

    // A second pass starts empty; the peak keeps the largest alpha group.
    b.drawn.clear();
    b.begin();
    b.Image(frame(lo), 1, 0, 5, 0xFFFFFFFF, Render2D::BlendAlpha, identity);
    b.end();
    // The recorder was cleared above, so a second entry could only be left over from the first
    // pass.
    EXPECT_EQ(1u, b.drawn.size());
    EXPECT_EQ(7, b.peak());
}

TEST_F(Render2DTest, SortKeepsOrderAcrossManySprites) {
    // Depths in a scrambled order over two textures (every heap path); a line of text
    // at one depth from one page (queued in ascending order already); and that line
    // with one deeper sprite last, which the shortcut for ordered runs must not take.
    const int n = 257;
    struct Case {
        const char *name;
        // The scrambled depths visit 1 to 23 in a mixed order and repeat after 23 sprites, so many
        // sprites share a depth.
        std::function<float(int)> z;
        std::function<bool(int)> first_texture;
    } cases[] = {
        {"scrambled", [](int i) { return float(1 + (i * 37) % 23); }, [](int i) { return i % 3 != 0; }},
        {"one depth, one page", [](int) { return 10.0f; }, [](int) { return true; }},
        {"one deeper sprite last", [](int i) { return i == n - 1 ? 20.0f : 10.0f; }, [](int) { return true; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingBatcher b;
        b.begin();
        // x carries the submission index, which the checks below read back to judge ties.
        for (int i = 0; i < n; ++i)
            b.Image(frame(c.first_texture(i) ? t32 : t64), float(i), 0, c.z(i), 0xFFFFFFFF, Render2D::BlendOpaque,
                    identity);
        b.end();
        ASSERT_EQ(size_t(n), b.drawn.size());
        for (size_t k = 1; k < b.drawn.size(); ++k) {
            // Neighbours are enough: if each pair is in order, so is the list. z is the stored
            // depth, so sprites queued at 1 and at 2 both have 200 here and count as one depth.
            const Render2D::BatchedSprite &p = b.drawn[k - 1].sprite, &q = b.drawn[k].sprite;
            SCOPED_TRACE(k);
            ASSERT_GE(p.z, q.z);
            if (p.z == q.z && p.texture == q.texture) {
                ASSERT_GT(p.x, q.x); // later-queued first
            }
            if (p.z == q.z && p.texture != q.texture) {
                // Compared as integers, because comparing pointers to unrelated objects gives no
                // guaranteed order.
                ASSERT_GT(reinterpret_cast<uintptr_t>(p.texture), reinterpret_cast<uintptr_t>(q.texture));
            }
        }
    }
}

TEST_F(Render2DTest, EndAppliesTheScreenTransformAfterTheSpritesOwn) {
    // Gives the unequal factors 2 and 3, so swapped axes would show. The screen scale comes after
    // the sprite's own move and scales it as well: (10, 20) becomes (20, 60). The other order
    // would leave the move at (10, 20).
    config.write_sizes(400, 300, 800, 900);
    RecordingBatcher b;
    Matrix2D<float> move = Matrix2D<float>::Translation(10, 20);
    b.begin();
    b.Image(frame(t32), 0, 0, 5, 0xFFFFFFFF, Render2D::BlendOpaque, move);
    b.end();
    ASSERT_EQ(1u, b.drawn.size());
    EXPECT_TRUE(b.drawn[0].sprite.transform == Matrix2D<float>(2, 0, 20, 0, 3, 60, 0, 0, 1));

    b.drawn.clear();
    // The configured scale is still (2, 3), but with the flag off the sprite's own matrix goes out
    // unchanged.
    b.apply_screen_transform = false;
    b.begin();
    b.Image(frame(t32), 0, 0, 5, 0xFFFFFFFF, Render2D::BlendOpaque, move);
    b.end();
    ASSERT_EQ(1u, b.drawn.size());
    EXPECT_TRUE(b.drawn[0].sprite.transform == move);
}

// Lines transforms at once: matrix, then screen scale, then y changes sign. With scale 2, the
// vertex (1, 2, 0.5) moves to (11, 2), scales to (22, 4) and is kept as (22, -4, 200). Depths that
// Image would refuse, such as 0.5 and 20000, are limited instead.
TEST_F(Render2DTest, LinesAreTransformedFlippedAndKeptUntilTheNextEnd) {
    config.write_sizes(400, 300, 800, 600);
    RecordingBatcher b;
    Render2D::Vertex v[4] = {{1, 2, 0.5f, 0x11111111u}, {3, 4, 50, 0x22222222u}, {-1, 0, 20000, 0x33333333u},
                             {0, -1, 7, 0x44444444u}};
    // A count of zero, a negative count and a null array each queue nothing.
    b.Lines(v, 0, identity);
    b.Lines(v, -3, identity);
    b.Lines(nullptr, 2, identity);
    EXPECT_EQ(0u, b.lines().count());

    // Queued outside a pass: kept, drawn by the next end.
    b.Lines(v, 2, Matrix2D<float>::Translation(10, 0));
    ASSERT_EQ(4u, b.lines().count());
    const Render2D::Vertex want[4] = {{22, -4, 200, 0x11111111u}, {26, -8, 5000, 0x22222222u},
                                      {18, 0, 999900, 0x33333333u}, {20, 2, 700, 0x44444444u}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(want[i].x, b.lines()[u32(i)].x);
        EXPECT_FLOAT_EQ(want[i].y, b.lines()[u32(i)].y);
        EXPECT_FLOAT_EQ(want[i].z, b.lines()[u32(i)].z);
        EXPECT_EQ(want[i].color, b.lines()[u32(i)].color);
    }
    EXPECT_TRUE(CaptureLogOutput::lines().empty()); // no depth warning for lines
    // No pass is open, so this end does nothing and the lines stay queued.
    b.end();
    EXPECT_EQ(0, b.geometry_calls);
    b.begin();
    b.end();
    EXPECT_EQ(1, b.geometry_calls);
    EXPECT_EQ(4u, b.lines_drawn.size());
    EXPECT_EQ(0u, b.lines().count());
}

TEST_F(Render2DTest, ListsKeepTheirRoomFromPassToPass) {
    RecordingBatcher b;
    const Render2D::BatchedSprite *first[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        b.begin();
        for (int i = 0; i < 40; ++i)
            b.Image(frame(t32), float(i), 0, 5, 0xFFFFFFFF, Render2D::BlendOpaque, identity);
        // Taken once the 40 sprites are queued, because a growing list may move and leave an
        // earlier address stale.
        first[pass] = &b.sprite(Render2D::BlendOpaque, 0);
        b.end();
    }
    EXPECT_EQ(first[0], first[1]); // the second pass reuses the first one's block
}

TEST_F(Render2DTest, DestructorReportsThePeak) {
    {
        // The inner block ends the batcher's life before the checks, as the message comes from its
        // destructor.
        RecordingBatcher b;
        b.begin();
        for (int i = 0; i < 3; ++i)
            b.Image(frame(t32), 0, 0, 5, 0xFFFFFFFF, Render2D::BlendAlpha, identity);
        // A fourth sprite outside the alpha group, so a peak of 3 shows that this group alone is
        // counted.
        b.Image(frame(t32), 0, 0, 5, 0xFFFFFFFF, Render2D::BlendOpaque, identity);
        b.end();
        CaptureLogOutput::lines().clear();
    }
    ASSERT_EQ(1u, CaptureLogOutput::lines().size());
    EXPECT_EQ('i', CaptureLogOutput::lines()[0].level);
    EXPECT_EQ("Render2D", CaptureLogOutput::lines()[0].category);
    EXPECT_EQ("peak sprites number = 3\n", CaptureLogOutput::lines()[0].text);
}

TEST_F(Render2DTest, UnknownBlendingEndsTheProgram) {
    // In this style the child process starts the test program afresh and runs this test, SetUp
    // included, up to the statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The values on either side of the valid groups 0 to 2.
    for (int blending : {3, -1}) {
        // The block runs in the child. The fatal output is installed there so that the message
        // reaches stderr, where the pattern is looked for.
        EXPECT_EXIT(
            {
                StderrFatalOutput::install();
                RecordingBatcher b;
                b.begin();
                b.Image(frame(t32), 0, 0, 5, 0xFFFFFFFF, blending, identity);
            },
            testing::ExitedWithCode(13), "Render2D> unknown blending");
    }
}

// The settings file is the process's: whatever a test leaves it at, the next test in
// the same process starts with the one the program starts with. Run whole, these two
// run in this order.
TEST(Render2DSettingsFile, ATestMayLeaveTheBatcherWithoutOne) {
    // No fixture is used here: the destructor of a BatcherConfig would put the default back and
    // hide what the pair of tests is about.
    Render2D::set_config_file(nullptr);
    EXPECT_EQ(nullptr, Render2D::config_file());
}

TEST(Render2DSettingsFile, TheNextTestStartsWithTheShippedOne) {
    // Compares the text, and a null left by the test before fails the check instead of being read.
    EXPECT_STREQ(Render2D::DefaultConfigFile, Render2D::config_file());
}

} // namespace
} // namespace video_test
