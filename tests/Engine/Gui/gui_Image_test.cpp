// The image widget: stretching and alignment worked into its transform, the border
// that great_scale leaves out, its depth, its faults in screen files, and presses
// that reach its children only while it is active.
#include "WidgetFixture.h"

#include "Engine/Gui/gui_Image.h"

namespace gui_test {
namespace {

using Pix = packwriter::Image;

// Checks where the image widget places its frame, which texels it samples, what it logs for a
// faulty node and when it lets presses through to its children. SetUp() packs a few small pictures
// whose sizes make the expected boxes easy to work out. The placement tests read the quad that the
// widget queues, while others build a small tree under a ScreenItem and look at pixels, world
// transforms or the events gathered by the stage. The log is emptied once the package is built, so
// later lines belong to the test.
class ImageTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // A red border one pixel wide round a 4 x 4 green inside, so a border that gets sampled
        // shows up as red.
        Pix framed(6, 6, Red);
        for (u32 i = 1; i < 5; ++i)
            for (u32 j = 1; j < 5; ++j)
                framed.at(i, j) = Green;
        build_package({{"pic", Pix(10, 4, Blue)},
                       {"framed", framed},
                       {"tiny", Pix(2, 2, Yellow)},
                       {"button", Pix(6, 6, Cyan)},
                       {"arrow", Pix(1, 1, White)}});
        CaptureLogOutput::lines().clear();
    }

    std::vector<Placed> describe_and_queue(::Image &image, const std::string &keys) {
        describe(&image, keys);
        return queued(video->render2d(), image);
    }
};

TEST_F(ImageTest, WidthHeightAndAlignmentPlaceTheFrame) {
    // The picture is 10 x 4. A width of 20 gives scale 2, so centring shifts by 20 * 2 / 2 = 20,
    // from 30 to 10, and right alignment by 40, to -10. Without a width the shift is 10 / 2 = 5. A
    // height of 2 gives scale 0.5 and a centring shift of 2 * 0.5 / 2 = 0.5, hence 19.5.
    const struct {
        const char *keys;
        f32 x0, y0, x1, y1;
    } cases[] = {
        {"", 30, 20, 40, 24},
        {"width = 20", 30, 20, 50, 24},
        // The shift is the requested size times the scale: twice the width when stretched.
        {"width = 20 hor_alignment:s = \"alignCenter\"", 10, 20, 30, 24},
        {"width = 20 hor_alignment:s = \"alignRight\"", -10, 20, 10, 24},
        {"hor_alignment:s = \"alignCenter\"", 25, 20, 35, 24},
        {"hor_alignment:s = \"alignRight\"", 20, 20, 30, 24},
        {"height = 8 ver_alignment:s = \"alignBottom\"", 30, 4, 40, 12},
        {"height = 2 ver_alignment:s = \"alignCenter\"", 30, 19.5f, 40, 21.5f},
        {"width = 5 height = 2", 30, 20, 35, 22},
        {"scale = 2", 30, 20, 50, 28},
    };
    for (const auto &c : cases) {
        ::Image image;
        const std::vector<Placed> q =
            describe_and_queue(image, std::string("images:s = \"Gui:widgets.pic\" x = 30 y = 20 ") + c.keys);
        ASSERT_EQ(1u, q.size()) << c.keys;
        EXPECT_TRUE(same_box(q[0], c.x0, c.y0, c.x1, c.y1)) << c.keys;
        EXPECT_EQ(Render2D::BlendAlpha, q[0].group);
        EXPECT_EQ(100.0f, q[0].z) << "an image lies at z 100 unless its node says otherwise";
    }
    // None of the cases is faulty, so a line logged by one of them fails the test and is printed
    // with its category.
    for (const CapturedLine &line : CaptureLogOutput::lines())
        ADD_FAILURE() << line.category << ": " << line.text;
}

TEST_F(ImageTest, GreatScaleStretchesThePictureInsideItsBorder) {
    // The scale is worked out from the 4 x 4 inside: a width of 12 gives 12 / 4 = 3. With no size
    // given the target is the whole frame, 6 / 4 = 1.5, so the picture keeps its outer size
    // although its border is left out.
    for (const char *size : {"", "width = 12 height = 8"}) {
        ::Image image;
        const std::vector<Placed> q =
            describe_and_queue(image, std::string("images:s = \"Gui:widgets.framed\" great_scale:b = true ") + size);
        ASSERT_EQ(1u, q.size());
        EXPECT_EQ(4.0f, q[0].tx1 - q[0].tx0) << "the inner 4 x 4 texels";
        EXPECT_EQ(4.0f, q[0].ty1 - q[0].ty0);
        if (*size)
            EXPECT_TRUE(same_box(q[0], 0, 0, 12, 8));
        else
            EXPECT_TRUE(same_box(q[0], 0, 0, 6, 6)) << "the frame's own size, filled by its inside";
    }
    // Drawn, the inside fills the box; only the outermost pixels, filtered, feel the border.
    ScreenItem root;
    describe(&root, "Image { images:s = \"Gui:widgets.framed\" great_scale:b = true width = 8 height = 8 x = 4 y = 4 }\n");
    const std::vector<u32> px = draw();
    // The box covers 4 up to 12 on both axes. The loops stop one pixel short on each side, where
    // filtering may mix in the red border.
    for (int y = 5; y < 11; ++y)
        for (int x = 5; x < 11; ++x)
            ASSERT_EQ(Green, at(px, x, y)) << x << ", " << y;
}

TEST_F(ImageTest, AFrameWithoutPixelsToStretchKeepsScaleOne) {
    ScreenItem root;
    // A 2 x 2 frame has nothing left once its border is taken off, so 40 would have to be divided
    // by 0. The scale stays 1 instead, and the child lands at (10 + 5, 10 + 6) = (15, 16) rather
    // than at a broken place.
    describe(&root, "Image { images:s = \"Gui:widgets.tiny\" great_scale:b = true width = 40 x = 10 y = 10\n"
                    "  Image { id:s = \"INNER\" images:s = \"Gui:widgets.pic\" x = 5 y = 6 } }\n");
    const Matrix2D<float> &outer = *root.child_item(0)->world_transform();
    EXPECT_EQ(Matrix2D<float>::Translation(10, 10), outer);
    const Matrix2D<float> &inner = *root.find_child_by_name("INNER")->world_transform();
    EXPECT_EQ(Matrix2D<float>::Translation(15, 16), inner) << "the child keeps its place";
}

TEST_F(ImageTest, FaultsInTheNodeAreLoggedAndShowWhatTheyCan) {
    {
        ::Image image;
        EXPECT_TRUE(describe_and_queue(image, "id:s = \"BARE\" x = 3").empty());
        EXPECT_EQ((std::vector<std::string>{"\"BARE\" has no images: it shows nothing\n"}), log_lines('E', "Image"));
    }
    CaptureLogOutput::lines().clear();
    {
        ::Image image;
        // Alignment names must match exactly, including case, and must belong to their own axis.
        // An unknown one is logged and falls back to left or top, and the image is still shown.
        const std::vector<Placed> q = describe_and_queue(
            image, "id:s = \"ODD\" images:s = \"Gui:widgets.pic\" hor_alignment:s = \"alignMiddle\" "
                   "ver_alignment:s = \"alignleft\"");
        ASSERT_EQ(1u, q.size());
        EXPECT_TRUE(same_box(q[0], 0, 0, 10, 4)) << "left and top";
        EXPECT_EQ((std::vector<std::string>{
                      "\"ODD\": hor_alignment \"alignMiddle\" is none of alignLeft, alignCenter, alignRight; left\n",
                      "\"ODD\": ver_alignment \"alignleft\" is none of alignTop, alignCenter, alignBottom; top\n"}),
                  log_lines('E', "Image"));
    }
}

TEST_F(ImageTest, PressesReachItsChildrenOnlyWhileItIsActive) {
    Desc cursor("images:s = \"Gui:widgets.arrow\"\nwin_mouse_mode:b = true\n");
    // The shared cursor is described before the clicks, in the mode that makes it follow the
    // window's mouse, so that its active point is where the click happens.
    ASSERT_TRUE(Cursor::Instance()->process_desc(cursor.root()));
    for (bool active : {false, true}) {
        ScreenItem root;
        describe(&root, std::string("Image { id:s = \"BACK\" images:s = \"Gui:widgets.pic\" x = 10 y = 10 "
                                    "active:b = ") +
                            (active ? "true" : "false") +
                            "\n PushButton { id:s = \"IN\" images:s = \"Gui:widgets.button\" x = 5 y = 5 } }\n");
        root.add_event_handler(&stage);
        root.set_visible(true);
        root.set_focus(true, -1);
        root.set_active(true);
        click(12, 11); // on the image, off the button
        // The button starts at (15, 15) and is 6 x 6, so (18, 18) is on it but below the parent's
        // picture, which ends at y = 14. The press therefore reaches the child by the child's own
        // area, and the parent contributes only its active state.
        click(18, 18); // on the button
        // Only the second click can report "IN", and only while the parent is active. The first
        // one lands beside the button and must add nothing in either case.
        EXPECT_EQ(active ? std::vector<std::string>{"IN 1 0 0"} : std::vector<std::string>{}, stage.take())
            << "image active: " << active;
    }
}

} // namespace
} // namespace gui_test
