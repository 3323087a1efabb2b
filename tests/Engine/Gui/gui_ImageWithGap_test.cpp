// The image with a gap: four bands of the main image's inside round the gap, the
// gap image in it, one frame number for both, and its faults in screen files.
#include "WidgetFixture.h"

#include "Engine/Gui/gui_ImageWithGap.h"

namespace gui_test {
namespace {

using Pix = packwriter::Image;

// Checks that an ImageWithGap draws its main image as four bands round a rectangle and the gap
// image inside that rectangle. SetUp() packs two-frame sets for both images and a small pair for
// the drawn test. Most tests describe an item and read the quads it queues, in the order top,
// left, right, bottom, gap; one goes through a screen file and compares pixels. The log is emptied
// after the package is built, so that what it holds later comes from the test itself.
class ImageWithGapTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        build_package({{"main_0", Pix(34, 34, Blue)},
                       {"main_1", Pix(34, 34, Green)},
                       {"hole_0", Pix(20, 15, Yellow)},
                       {"hole_1", Pix(20, 15, Cyan)},
                       {"small_0", Pix(6, 6, Blue)},
                       {"window_0", Pix(8, 6, Yellow)}});
        CaptureLogOutput::lines().clear();
    }
};

TEST_F(ImageWithGapTest, FourBandsSurroundTheGapImage) {
    ImageWithGap item;
    // The gap has a position here but no size. The size comes from the gap image, 20 x 15.
    describe(&item, "images:s = \"Gui:widgets.main_*\" gap_images:s = \"Gui:widgets.hole_*\" x = 3 y = 4 "
                    "width = 80 height = 60 gap_pos_x = 10 gap_pos_y = 5");
    EXPECT_EQ(100.0f, item.z);
    EXPECT_EQ(20.0f, item.gap_width);
    EXPECT_EQ(15.0f, item.gap_height);
    EXPECT_FALSE(item.is_active());
    // One number picks the frame of both images, here main_1 and hole_1.
    item.frame_position = 1.0f;
    const std::vector<Placed> q = queued(video->render2d(), item);
    ASSERT_EQ(5u, q.size());
    // The gap starts at (3 + 10, 4 + 5) = (13, 9) and ends at (33, 24). Top and bottom run the
    // full width from 3 to 83, while left and right fill only the height of the gap, so no two
    // bands overlap.
    const struct {
        const char *part;
        f32 x0, y0, x1, y1;
    } want[5] = {{"top", 3, 4, 83, 9},
                 {"left", 3, 9, 13, 24},
                 {"right", 33, 9, 83, 24},
                 {"bottom", 3, 24, 83, 64},
                 {"gap", 13, 9, 33, 24}};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_TRUE(same_box(q[i], want[i].x0, want[i].y0, want[i].x1, want[i].y1)) << want[i].part;
        EXPECT_EQ(100.0f, q[i].z);
        EXPECT_EQ(Render2D::BlendAlpha, q[i].group);
    }
    // The bands sample the 32 x 32 inside of the 34 x 34 frame, all of frame 1.
    TextureImage main, hole;
    main.construct("Gui:widgets.main_*");
    hole.construct("Gui:widgets.hole_*");
    const TextureImage::Frame &f = main.get_frame(1);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(32.0f, q[i].tx1 - q[i].tx0) << want[i].part;
        EXPECT_EQ(32.0f, q[i].ty1 - q[i].ty0) << want[i].part;
        // The extra 1 skips the border pixel on the frame's left side.
        EXPECT_EQ(f.u1 * f32(f.texture->width) + 1.0f, q[i].tx0) << want[i].part;
    }
    EXPECT_EQ(hole.get_frame(1).u1 * f32(hole.get_frame(1).texture->width), q[4].tx0) << "the gap's frame 1";
}

TEST_F(ImageWithGapTest, AGapAtTheRightEdgeLeavesARightBandOfNoWidth) {
    ImageWithGap item;
    describe(&item, "images:s = \"Gui:widgets.main_*\" gap_images:s = \"Gui:widgets.hole_*\" "
                    "width = 30 height = 60 gap_pos_x = 10 gap_pos_y = 5");
    const std::vector<Placed> q = queued(video->render2d(), item);
    ASSERT_EQ(5u, q.size());
    // The gap ends at 10 + 20 = 30, exactly the item's width. The right band is still queued, from
    // 30 to 30, so the count and order of the quads do not change.
    EXPECT_TRUE(same_box(q[2], 30, 5, 30, 20));
}

TEST_F(ImageWithGapTest, DrawnFromAScreenFile) {
    ScreenItem root;
    describe(&root, "ImageWithGap { images:s = \"Gui:widgets.small_*\" gap_images:s = \"Gui:widgets.window_*\" "
                    "x = 10 y = 10 width = 40 height = 30 gap_pos_x = 12 gap_pos_y = 8 z = 20 }\n");
    Picture want;
    want.fill(10, 10, 50, 40, Blue);
    // Filled second, over the blue: the gap starts at (10 + 12, 10 + 8) = (22, 18) and is 8 x 6,
    // so it ends at (30, 24).
    want.fill(22, 18, 30, 24, Yellow);
    EXPECT_TRUE(same_frame(draw(), want));
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

TEST_F(ImageWithGapTest, MissingImagesAreLogged) {
    ImageWithGap item;
    describe(&item, "id:s = \"G\" gap_images:s = \"Gui:widgets.nothing\"");
    // Each missing image has its own message, and neither fault stops the description of the item.
    EXPECT_EQ((std::vector<std::string>{"\"G\" has no images: it shows no bands\n",
                                        "\"G\": gap_images \"Gui:widgets.nothing\" names no image: the gap shows "
                                        "nothing\n"}),
              log_lines('E', "ImageWithGap"));
    EXPECT_TRUE(queued(video->render2d(), item).empty());
}

} // namespace
} // namespace gui_test
