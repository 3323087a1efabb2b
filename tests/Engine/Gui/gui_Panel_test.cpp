// The panel: nine pieces of a frame, corners at their size and edges and centre
// stretched from their inner pixels to the panel's width and height.
#include "WidgetFixture.h"

#include "Engine/Gui/gui_Panel.h"

namespace gui_test {
namespace {

using Pix = packwriter::Image;

// Indexed by frame number, which runs row by row: 0 to 2 are the top row, 3 to 5 the middle and 6
// to 8 the bottom. Nine different fills let a piece drawn in the wrong place show up in the
// picture comparison.
const u32 Colours[9] = {Red, Green, Blue, Yellow, Cyan, 0xFFFF00FFu, White, 0xFF808080u, 0xFF804000u};

class PanelTest : public GuiTest {};

// Looks at the queued quads instead of the pixels, because the box, the texel range, z and blend
// group can be read there piece by piece.
TEST_F(PanelTest, EdgesAndCentreStretchFromTheirInnerPixels) {
    // 16 x 16 corners, 18-pixel edges across their stretch, an 18 x 18 centre.
    const u32 sizes[9][2] = {{16, 16}, {18, 16}, {16, 16}, {16, 18}, {18, 18},
                             {16, 18}, {16, 16}, {18, 16}, {16, 16}};
    std::vector<std::pair<std::string, Pix>> images;
    for (u32 i = 0; i < 9; ++i)
        images.push_back({"big_" + std::to_string(i), Pix(sizes[i][0], sizes[i][1], Colours[i])});
    build_package(images);
    ScreenItem root;
    // The root's offset has to reach the pieces: 100 + 5 and 50 + 6 give the corner (105, 56) that
    // the expected boxes start from.
    describe(&root, "x = 100 y = 50\nPanel { images:s = \"Gui:widgets.big_*\" x = 5 y = 6 width = 200 height = 100 }\n");
    Panel *panel = static_cast<Panel *>(root.child_item(0));
    EXPECT_EQ(90.0f, panel->z) << "a panel lies at z 90 unless its node says otherwise";
    EXPECT_FALSE(panel->is_active());
    EXPECT_TRUE(panel->hot_spot().defined);
    EXPECT_EQ(0u, panel->hot_spot().polygon().count());

    // The queue holds the corners first, then the edges, then the centre, which is not the frame
    // order. The table below follows the queue, so a change in drawing order means reordering its
    // rows.
    const std::vector<Placed> q = queued(video->render2d(), *panel);
    ASSERT_EQ(9u, q.size());
    const f32 X = 105, Y = 56;
    // The far corners start at 200 - 16 = 184 and 100 - 16 = 84. The texel spans are 16 for edges
    // and centre too, although those frames are 18 long where they stretch: one pixel at either
    // end is left out.
    const struct {
        const char *piece;
        f32 x0, y0, x1, y1;
        f32 texels_w, texels_h;
    } want[9] = {
        {"top-left", X, Y, X + 16, Y + 16, 16, 16},
        {"top-right", X + 184, Y, X + 200, Y + 16, 16, 16},
        {"bottom-left", X, Y + 84, X + 16, Y + 100, 16, 16},
        {"bottom-right", X + 184, Y + 84, X + 200, Y + 100, 16, 16},
        // (200 - 32) / 16 = 10.5 times the columns 1 to 16.
        {"top", X + 16, Y, X + 184, Y + 16, 16, 16},
        {"bottom", X + 16, Y + 84, X + 184, Y + 100, 16, 16},
        {"left", X, Y + 16, X + 16, Y + 84, 16, 16},
        {"right", X + 184, Y + 16, X + 200, Y + 84, 16, 16},
        {"centre", X + 16, Y + 16, X + 184, Y + 84, 16, 16},
    };
    // Only differences of texture coordinates are compared, so the place the packer gave a frame
    // in the atlas does not matter.
    for (u32 i = 0; i < 9; ++i) {
        EXPECT_TRUE(same_box(q[i], want[i].x0, want[i].y0, want[i].x1, want[i].y1)) << want[i].piece;
        EXPECT_EQ(want[i].texels_w, q[i].tx1 - q[i].tx0) << want[i].piece;
        EXPECT_EQ(want[i].texels_h, q[i].ty1 - q[i].ty0) << want[i].piece;
        EXPECT_EQ(90.0f, q[i].z);
        EXPECT_EQ(Render2D::BlendAlpha, q[i].group);
    }
}

// With 4 x 4 frames a 30 x 20 panel keeps 4 pixels for the corners and leaves 22 x 12 for the
// centre, hence x 14 to 36 and y 12 to 24.
TEST_F(PanelTest, APanelFromAScreenFileDrawsItsNinePieces) {
    std::vector<std::pair<std::string, Pix>> images;
    for (u32 i = 0; i < 9; ++i)
        images.push_back({"panel_" + std::to_string(i), Pix(4, 4, Colours[i])});
    images.push_back({"short_0", Pix(4, 4, Red)});
    build_package(images);
    ScreenItem root;
    describe(&root, "Panel { images:s = \"Gui:widgets.panel_*\" x = 10 y = 8 width = 30 height = 20 }\n"
                    "Panel { id:s = \"SHORT\" images:s = \"Gui:widgets.short_*\" x = 50 y = 30 width = 10 }\n");
    // Cleared once the tree is built, so the eight warnings counted at the end come from drawing:
    // nine pieces less the one that short_0 supplies. The frame must therefore be drawn before the
    // lines are counted.
    CaptureLogOutput::lines().clear();
    Picture want;
    want.fill(10, 8, 14, 12, Colours[0]);
    want.fill(14, 8, 36, 12, Colours[1]);
    want.fill(36, 8, 40, 12, Colours[2]);
    want.fill(10, 12, 14, 24, Colours[3]);
    want.fill(14, 12, 36, 24, Colours[4]);
    want.fill(36, 12, 40, 24, Colours[5]);
    want.fill(10, 24, 14, 28, Colours[6]);
    want.fill(14, 24, 36, 28, Colours[7]);
    want.fill(36, 24, 40, 28, Colours[8]);
    // A one-frame image: the top-left corner, and a warning for each missing piece.
    want.fill(50, 30, 54, 34, Red);
    EXPECT_TRUE(same_frame(draw(), want));
    EXPECT_EQ(8u, log_lines('W', "TextureImage").size());
}

} // namespace
} // namespace gui_test
