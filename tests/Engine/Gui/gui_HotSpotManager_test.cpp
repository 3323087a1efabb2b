// Tracing outlines from textures on the device: the cell grid, the boundary walk,
// the field, the cache and what it is keyed by, and the statistics line.
#include "GuiFixture.h"

#include "Engine/Gui/gui_HotSpotManager.h"

namespace gui_test {
namespace {

// Checks how HotSpotManager turns the alpha of a texture frame into a polygon, and how HotSpot
// uses the result. cells() paints a texture from rows of characters, and whole() or a hand-made
// Frame selects the part to trace. Tests of the trace itself call _construct() directly, while the
// cache test goes through get(), which looks for an earlier outline first. The expected vertices
// are cell centres in the frame's own pixels, so column or row n lies at 3n + 1.5.
typedef Array<Vector2<float>> Polygon;

class HotSpotManagerTest : public VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        ASSERT_NE(nullptr, start());
    }
    // The fixture owns each texture given to keep() and deletes them before the base TearDown
    // runs, so a test must not delete one itself.
    void TearDown() override {
        for (Texture *t : textures)
            delete t;
        VideoTest::TearDown();
    }

    // A texture whose 3 x 3 cells are solid ('#') or clear ('.'), with `extra`
    // clear pixels right and below that fill no cell.
    Texture *cells(const std::vector<std::string> &rows, int extra = 0, u32 solid = 0xFF808080u) {
        const int w = int(rows[0].size()) * 3 + extra, h = int(rows.size()) * 3 + extra;
        // Clear texels are white with alpha 0, so only alpha can tell them from solid ones.
        std::vector<u32> texels(size_t(w) * h, 0x00FFFFFFu);
        for (int y = 0; y < int(rows.size()) * 3; ++y)
            for (int x = 0; x < int(rows[0].size()) * 3; ++x)
                if (rows[size_t(y / 3)][size_t(x / 3)] == '#')
                    texels[size_t(y) * w + x] = solid;
        // The running number gives each texture of a test its own name. The first is
        // "test:cells0", which the test of the long strip expects in the log.
        return keep(make_texture(("test:cells" + std::to_string(textures.size())).c_str(), w, h, texels));
    }
    Texture *keep(Texture *t) {
        EXPECT_NE(nullptr, t);
        textures.push_back(t);
        return t;
    }
    static TextureImage::Frame whole(Texture *t) { return TextureImage::Frame{t, 0, 0, 1, 1}; }

    std::vector<Texture *> textures;
};

TEST_F(HotSpotManagerTest, OutlinesRunClockwiseThroughTheBoundaryCells) {
    const struct {
        const char *name;
        std::vector<std::string> rows;
        int extra;
        // Ten columns end at 9 * 3 + 1.5 = 28.5 and five rows at 13.5. The walk steps only to side
        // neighbours, so two cells touching at a corner leave just the starting one. In a shape
        // one cell thick it goes along the top and comes back to the start, where it ends before
        // it reaches the column below.
        const char *outline;
    } cases[] = {
        {"opaque 30 x 15", {"##########", "##########", "##########", "##########", "##########"}, 0,
         "(1.5, 1.5)(28.5, 1.5)(28.5, 13.5)(1.5, 13.5)"},
        {"pixels that fill no cell are ignored", {"##########", "##########"}, 2, "(1.5, 1.5)(28.5, 1.5)(28.5, 4.5)(1.5, 4.5)"},
        {"a single cell", {"...", ".#.", "..."}, 0, "(4.5, 4.5)"},
        {"an L two cells thick", {"##..", "##..", "####", "####"}, 0,
         "(1.5, 1.5)(4.5, 1.5)(4.5, 7.5)(10.5, 7.5)(10.5, 10.5)(1.5, 10.5)"},
        {"cells touching at a corner", {"#.", ".#"}, 0, "(1.5, 1.5)"},
        {"one cell thick: no area", {"###", "#..", "#.."}, 0, "(1.5, 1.5)(7.5, 1.5)"},
        {"a first move down repeats the start", {".#", "##"}, 0, "(4.5, 1.5)(4.5, 1.5)(4.5, 4.5)(1.5, 4.5)(4.5, 4.5)"},
        {"nothing solid", {"...", "..."}, 0, ""},
        {"smaller than a cell", {""}, 2, ""},
    };
    HotSpotManager manager;
    for (const auto &c : cases) {
        Polygon polygon(mem_tmp());
        manager._construct(whole(cells(c.rows, c.extra)), 0.9f, polygon);
        EXPECT_EQ(c.outline, text_of(polygon)) << c.name;
    }
}

TEST_F(HotSpotManagerTest, ACellIsSolidWhenEveryPixelReachesTheLevel) {
    const struct {
        u32 alpha;
        f32 level;
        // The level is compared with alpha / 255, and equality counts as solid: 229 / 255 = 0.898
        // misses 0.9 and 230 / 255 = 0.902 reaches it. At level 0 even a fully clear pixel is
        // enough.
        bool solid;
    } cases[] = {{229, 0.9f, false}, {230, 0.9f, true}, {128, 0.5f, true}, {127, 0.5f, false}, {0, 0.0f, true}};
    for (const auto &c : cases) {
        u32 pixels[9];
        for (u32 &p : pixels)
            p = 0xFF000000u;
        pixels[7] = c.alpha << 24 | 0x123456u; // one pixel of the nine decides
        // The 12 is the length of a row in bytes, three pixels of four bytes each.
        EXPECT_EQ(c.solid, HotSpotManager::is_solid_cell(reinterpret_cast<const u8 *>(pixels), 12, 0, 0, 3, 3, c.level))
            << c.alpha << " at " << c.level;
    }
}

TEST_F(HotSpotManagerTest, AFrameIsTracedFromItsOwnCorner) {
    // The solid block lies at (6, 3) of a 24 x 12 page; the frame starts at (3, 3).
    Texture *page = cells({"........", "..##....", "..##....", "........"});
    Polygon polygon(mem_tmp());
    HotSpotManager manager;
    // The frame spans (3, 3) to (15, 12) of the page. The block at page (6, 3) therefore starts at
    // (3, 0) inside it, and its first cell centre is 3 + 1.5 = 4.5 across and 1.5 down.
    manager._construct(TextureImage::Frame{page, 3.0f / 24, 3.0f / 12, 15.0f / 24, 12.0f / 12}, 0.9f, polygon);
    EXPECT_EQ("(4.5, 1.5)(7.5, 1.5)(7.5, 4.5)(4.5, 4.5)", text_of(polygon));
}

TEST_F(HotSpotManagerTest, TheCacheKeepsEveryFrameApart) {
    HotSpotManager manager;
    // Makes each new trace write a log line. The later check for silence relies on this: without
    // it, an empty log would not prove that the cache answered.
    manager.dump_stat = true;
    Texture *bar = cells({"######", "......"});
    Texture *block = cells({"######", "######"}); // the same size, another picture
    Polygon polygon(mem_tmp());
    manager.get(whole(bar), 0.9f, polygon);
    EXPECT_EQ("(1.5, 1.5)(16.5, 1.5)", text_of(polygon));
    manager.get(whole(block), 0.9f, polygon);
    EXPECT_EQ("(1.5, 1.5)(16.5, 1.5)(16.5, 4.5)(1.5, 4.5)", text_of(polygon)) << "not the first picture's outline";
    EXPECT_EQ(2u, manager.cache_size());
    // Two frames of one page, of one size.
    Texture *page = cells({"##..", "#..."});
    manager.get(TextureImage::Frame{page, 0, 0, 0.5f, 1}, 0.9f, polygon);
    EXPECT_EQ("(1.5, 1.5)(4.5, 1.5)", text_of(polygon)) << "the walk ends at its first return to the start";
    // This half of the page has no solid cell. Its empty outline takes a cache entry like the
    // others, which brings the count to 4.
    manager.get(TextureImage::Frame{page, 0.5f, 0, 1, 1}, 0.9f, polygon);
    EXPECT_EQ("", text_of(polygon));
    EXPECT_EQ(4u, manager.cache_size());

    // Again at 0.9: from the cache, silently; at 0.5: a new trace.
    CaptureLogOutput::lines().clear();
    manager.get(whole(block), 0.9f, polygon);
    EXPECT_EQ(4u, manager.cache_size());
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
    // The level is part of the key, so the same frame at another level is traced again even though
    // the outline comes out the same.
    manager.get(whole(block), 0.5f, polygon);
    EXPECT_EQ(5u, manager.cache_size());
    ASSERT_EQ(1u, CaptureLogOutput::lines().size());
    const CapturedLine &line = CaptureLogOutput::lines()[0];
    EXPECT_EQ("HotSpotManager", line.category);
    int nth = 0, vertices = 0;
    // Starts below zero, so the check for ms >= 0 holds only if a time was really read from the
    // line.
    double ms = -1;
    EXPECT_EQ(3, sscanf(line.text.c_str(), "%i-th hot spot constructed in %lf ms, vertices number = %i", &nth, &ms,
                        &vertices))
        << line.text;
    EXPECT_EQ(5, nth);
    EXPECT_GE(ms, 0.0);
    EXPECT_EQ(4, vertices);
}

TEST_F(HotSpotManagerTest, AnOutlineTooLongToWalkBecomesTheBoxOfTheSolidCells) {
    // Two rows of 1000 cells: 2000 steps round.
    Texture *strip = cells({std::string(1000, '#'), std::string(999, '#') + "."});
    HotSpotManager manager;
    Polygon polygon(mem_tmp());
    manager._construct(whole(strip), 0.9f, polygon);
    EXPECT_EQ("(1.5, 1.5)(2998.5, 1.5)(2998.5, 4.5)(1.5, 4.5)", text_of(polygon));
    EXPECT_EQ(1, count_of("outline of \"test:cells0\" takes 2000 steps or more: using its bounding box\n"));
}

TEST_F(HotSpotManagerTest, TheFieldPushesATracedOutlineOutwards) {
    Texture *t = cells({"##########", "##########", "##########", "##########", "##########"});
    HotSpot spot;
    Desc field("field = 2\n");
    // The field has to be read before the image is traced, because build_from_image() applies it
    // to the new outline: 1.5 - 2 = -0.5, 28.5 + 2 = 30.5 and 13.5 + 2 = 15.5.
    spot.process_desc(field.root());
    spot.build_from_image(whole(t));
    EXPECT_TRUE(spot.defined);
    EXPECT_EQ("(-0.5, -0.5)(30.5, -0.5)(30.5, 15.5)(-0.5, 15.5)", text_of(spot.polygon()));

    HotSpot nothing;
    nothing.build_from_image(whole(cells({"...", "..."})));
    EXPECT_FALSE(nothing.defined) << "an empty trace leaves the region undefined";
    // A frame without a texture is accepted and also leaves the region undefined.
    nothing.build_from_image(TextureImage::Frame{nullptr, 0, 0, 0, 0});
    EXPECT_FALSE(nothing.defined);
}

} // namespace
} // namespace gui_test
