// Hot spots without a device: the point test, the "hot_spot" node, the field, the
// transform, the outline and its colour from "GUI/hot_spot.lcfg".
#include "GuiFixture.h"

#include <filesystem>
#include <unistd.h>

namespace gui_test {
namespace {

// Checks HotSpot on its own, with no device and no image. Polygons come from polygon_of() or from
// a parsed "hot_spot" description, and are then tested by point, transformed, or drawn into
// QueueOnly, whose queued lines can be read back. The outline colour depends on the current folder
// at the moment a HotSpot is constructed, so SettingsFolder has to be in place before the object
// is made.
typedef Array<Vector2<float>> Polygon;

Polygon polygon_of(std::initializer_list<std::pair<float, float>> points) {
    Polygon p(mem_tmp());
    for (const auto &xy : points)
        p.append(Vector2<float>(xy.first, xy.second));
    return p;
}

// A batcher that only queues: the lines a hot spot draws.
struct QueueOnly : Render2D {
    void begin() override { _begun = true; }
    bool create_resources(int) override { return true; }
    bool release_resources() override { return true; }
    void draw_group(int) override {}
    void draw_geometry() override {}
};

// Runs a test body in a fresh folder holding "GUI/hot_spot.lcfg" with `text`
// (none when empty): the settings file is looked for in the current folder.
class SettingsFolder {
public:
    explicit SettingsFolder(const std::string &text) {
        // Must be a writable array, because mkdtemp() replaces the X characters in place with the
        // name it chose.
        char pattern[] = "/tmp/vantas-hotspot-XXXXXX";
        if (mkdtemp(pattern))
            _dir = pattern;
        std::filesystem::create_directories(_dir + "/GUI");
        if (!text.empty()) {
            std::ofstream out(_dir + "/GUI/hot_spot.lcfg", std::ios::binary);
            out << text;
        }
        // The old folder is remembered before the change, so that the destructor can return to it.
        _old = std::filesystem::current_path();
        std::filesystem::current_path(_dir);
    }
    ~SettingsFolder() {
        // Leaves the temporary folder before deleting it, so that the process does not stand in a
        // removed directory. The error_code overload reports a failed removal without throwing
        // from the destructor.
        std::filesystem::current_path(_old);
        std::error_code ignored;
        std::filesystem::remove_all(_dir, ignored);
    }

private:
    std::string _dir;
    std::filesystem::path _old;
};

class HotSpotTest : public testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        Render2D::set_config_file(nullptr);
    }
    void TearDown() override { Log::close(); }
};

TEST_F(HotSpotTest, PointsInsideOnTheBoundaryAndOutside) {
    HotSpot square;
    square.set_polygon(polygon_of({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    HotSpot notch; // a U opening upwards: the notch is outside
    notch.set_polygon(polygon_of({{0, 0}, {3, 0}, {3, 6}, {7, 6}, {7, 0}, {10, 0}, {10, 10}, {0, 10}}));
    HotSpot segment; // two points: no area, only the segment
    segment.set_polygon(polygon_of({{0, 0}, {10, 10}}));
    HotSpot empty;
    // The boundary counts as inside, corners and the floor of the notch at (5, 6) included. Two
    // points test the extension of an edge: (-1, 10) is level with the square's bottom side, and
    // (11, 11) is on the segment's line but past its end. Both are outside.
    const struct {
        const HotSpot *spot;
        float x, y;
        bool inside;
    } cases[] = {
        {&square, 5, 5, true},    {&square, 10, 5, true},  {&square, 0, 0, true},   {&square, 11, 5, false},
        {&square, 5, -0.1f, false}, {&square, 10, 10, true}, {&square, -1, 10, false}, {&notch, 5, 3, false},
        {&notch, 5, 8, true},     {&notch, 1, 1, true},    {&notch, 5, 6, true},    {&segment, 5, 5, true},
        {&segment, 5, 6, false},  {&segment, 11, 11, false}, {&empty, 0, 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.inside, c.spot->contains(Vector2<float>(c.x, c.y))) << "(" << c.x << ", " << c.y << ") in "
                                                                       << text_of(c.spot->polygon());
    EXPECT_TRUE(square.defined);
    EXPECT_FALSE(empty.defined);
}

TEST_F(HotSpotTest, EdgesClassifyThePoint) {
    // The sides are named as if y ran upwards. Looking from a to b, the cross product for (5, -1)
    // is 10 * -1 - 0 * 5 = -10, and this negative side is Right. On a screen with y downwards the
    // same point appears above the edge.
    const Vector2<float> a(0, 0), b(10, 0);
    const struct {
        float x, y;
        HotSpot::Position where;
    } cases[] = {{5, -1, HotSpot::Right}, {5, 1, HotSpot::Left},     {-1, 0, HotSpot::Behind},
                 {11, 0, HotSpot::Beyond}, {0, 0, HotSpot::Origin}, {10, 0, HotSpot::Destination},
                 {4, 0, HotSpot::Between}};
    for (const auto &c : cases)
        EXPECT_EQ(c.where, HotSpot::classify(a, b, Vector2<float>(c.x, c.y))) << c.x << ", " << c.y;
}

TEST_F(HotSpotTest, TheNodeGivesPointsOrTheTracingSettings) {
    HotSpot spot;
    // A coordinate left out of a point counts as 0, so the last two points become (3, 0) and (0,
    // 4).
    Desc points("point { x = 1 y = 2 }\npoint { x = 3 }\npoint { y = 4 }\nalpha_level = 0.1\n");
    spot.process_desc(points.root());
    EXPECT_TRUE(spot.defined);
    EXPECT_EQ("(1, 2)(3, 0)(0, 4)", text_of(spot.polygon()));
    EXPECT_EQ(0.9f, spot.alpha_level) << "with points nothing else is read";

    HotSpot traced;
    Desc one("point { x = 1 y = 2 }\nalpha_level = 0.5\nfield = 2\n");
    traced.process_desc(one.root());
    EXPECT_FALSE(traced.defined) << "a single point is no polygon: the image is traced instead";
    EXPECT_EQ(0u, traced.polygon().count());
    EXPECT_EQ(0.5f, traced.alpha_level);
    EXPECT_EQ(2.0f, traced.field_x);
    EXPECT_EQ(2.0f, traced.field_y);

    HotSpot separate;
    // One axis is enough to switch "field" off: field_y stays 0 and does not take the 7.
    Desc fields("field_x = 3\nfield = 7\n");
    separate.process_desc(fields.root());
    EXPECT_EQ(3.0f, separate.field_x);
    EXPECT_EQ(0.0f, separate.field_y) << "\"field\" counts only when neither axis is given";
    EXPECT_EQ(0.9f, separate.alpha_level);
}

TEST_F(HotSpotTest, TransformMapsEveryVertex) {
    HotSpot spot;
    spot.set_polygon(polygon_of({{1, 2}, {3, 4}}));
    // Two rows of three are used, with the shift in the third column: x' = 2x + 10 and y' = -y +
    // 5, so (1, 2) becomes (12, 3) and (3, 4) becomes (16, 1). The sevens in the last row would
    // show up in the result if that row were read.
    const float m[9] = {2, 0, 10, 0, -1, 5, 7, 7, 7};
    spot.transform(m);
    EXPECT_EQ("(12, 3)(16, 1)", text_of(spot.polygon()));
}

TEST_F(HotSpotTest, TheOutlineColourComesFromTheSettingsFile) {
    const struct {
        const char *file;
        // Packed as alpha, red, green, blue from the top byte down. Channels left out are 0, and
        // the others are held within 0 to 255 and cut to whole numbers: 300 gives FF, -5 gives 00
        // and 12.9 gives 0C. A file without a Border, or one that cannot be parsed, leaves the
        // colour 0, which draws no outline.
        u32 colour;
    } cases[] = {
        {"", 0},
        {"Border { r = 255 a = 128 }\n", 0x80FF0000u},
        {"Border { r = 300 g = -5 b = 12.9 a = 255 }\n", 0xFFFF000Cu},
        {"dump_stat:b = true\n", 0},
        {"<?xml version=\"1.0\"?>\n<a><Border r=\"1\"></b>\n", 0}, // unreadable
    };
    for (const auto &c : cases) {
        // Declared before the HotSpot, because the colour is already read when the constructor
        // returns.
        SettingsFolder folder(c.file);
        HotSpot spot;
        EXPECT_EQ(c.colour, spot.outline_color) << c.file;
    }
}

TEST_F(HotSpotTest, TheOutlineIsOneLinePerEdgeInScreenCoordinates) {
    QueueOnly r2d;
    HotSpot spot;
    spot.set_polygon(polygon_of({{1, 2}, {5, 2}, {5, 8}}));
    spot.render(&r2d);
    EXPECT_EQ(0u, r2d.lines().count()) << "no colour, no outline";
    spot.outline_color = 0xFF00FF00u;
    spot.render(&r2d);
    ASSERT_EQ(6u, r2d.lines().count());
    // Three edges give six end points, two for each line, and the last line runs from the third
    // vertex back to the first to close the shape.
    const float want[6][2] = {{1, 2}, {5, 2}, {5, 2}, {5, 8}, {5, 8}, {1, 2}};
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(want[i][0], r2d.lines()[i].x);
        EXPECT_EQ(-want[i][1], r2d.lines()[i].y) << "the device's y runs upwards";
        EXPECT_EQ(200.0f, r2d.lines()[i].z) << "depth 2";
        EXPECT_EQ(0xFF00FF00u, r2d.lines()[i].color);
    }
    HotSpot empty;
    empty.outline_color = 0xFFFFFFFFu;
    empty.render(&r2d);
    // The count is still the six from before: an outline colour without a polygon queues nothing.
    EXPECT_EQ(6u, r2d.lines().count());
}

} // namespace
} // namespace gui_test
