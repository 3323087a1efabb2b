// The viewer: its children drawn off screen into a page and shown through a
// rectangle, scrolled by its slider, drawn again after a device reset; the content's
// events stay inside, the slider's go on; the rectangle and the scroll range.
#include "WidgetFixture.h"

#include "Engine/Gui/gui_Cursor.h"
#include "Engine/Gui/gui_PushButton.h"
#include "Engine/Gui/gui_Slider.h"
#include "Engine/Gui/gui_Viewer.h"

namespace gui_test {
namespace {

using Pix = packwriter::Image;

const u32 ViewerGrey = 0xFF808080u;

// Shows page rows 0 to 15 of content 31 rows high: it scrolls by 16.
const char *const ViewerScreen =
    "Viewer { id:s = \"VIEWER\" x = 8 y = 6\n"
    "  Rect { x = 0 y = 4 width = 20 height = 19 }\n"
    "  Image { images:s = \"Gui:widgets.red\" x = 0 y = 4 }\n"
    "  Slider { id:s = \"BAR\" images:s = \"Gui:widgets.bar_*\" x = 22 y = 0 stride = 0.25\n"
    "    hot_spot { point { x = 0 y = 0 } point { x = 4 y = 0 } point { x = 4 y = 16 } point { x = 0 y = 16 } } }\n"
    "  Image { images:s = \"Gui:widgets.green\" x = 0 y = 14 }\n"
    "  Image { images:s = \"Gui:widgets.blue\" x = 0 y = 24 }\n"
    "  PushButton { id:s = \"INSIDE\" images:s = \"Gui:widgets.button\" x = 40 y = 4 }\n"
    "}\n";

class ViewerTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        build_package({{"red", Pix(20, 10, Red)},
                       {"green", Pix(20, 10, Green)},
                       {"blue", Pix(20, 11, Blue)},
                       {"button", Pix(4, 4, Yellow)},
                       {"bar_0", Pix(4, 16, ViewerGrey)},
                       {"bar_1", Pix(4, 16, ViewerGrey)},
                       {"bar_2", Pix(1, 1, ViewerGrey)},
                       {"bar_3", Pix(4, 16, 0)},
                       {"bar_4", Pix(4, 16, 0)},
                       {"bar_5", Pix(1, 1, ViewerGrey)},
                       {"bar_6", Pix(4, 4, White)}});
        CaptureLogOutput::lines().clear();
    }

    void tick() { Core::Instance()->update(16); }

    // The viewer's rectangle showing page rows from `first`, beside its scroll bar.
    Picture shown(int first, int thumb_y) const {
        Picture p;
        const struct {
            int top, bottom;
            u32 colour;
        } content[] = {{0, 10, Red}, {10, 20, Green}, {20, 31, Blue}};
        for (const auto &c : content)
            p.fill(8, 6 + std::max(c.top - first, 0), 28, 6 + std::min(c.bottom - first, 15), c.colour);
        p.fill(30, 6, 34, 22, ViewerGrey);
        p.fill(30, thumb_y, 34, thumb_y + 4, White);
        return p;
    }
};

TEST_F(ViewerTest, ShowsItsRectangleOfThePageAndScrollsWithItsSlider) {
    ScreenItem root;
    describe(&root, ViewerScreen);
    root.add_event_handler(&stage);
    Viewer *viewer = static_cast<Viewer *>(root.child_item(0));
    Slider *bar = static_cast<Slider *>(root.find_child_by_name("BAR"));
    ASSERT_EQ(bar, viewer->slider());
    EXPECT_EQ(16, viewer->scroll_range());
    EXPECT_TRUE(viewer->redraw_requested());

    // Nothing of the page before the first update has drawn it; the slider is in the scene.
    Picture bar_only;
    bar_only.fill(30, 6, 34, 22, ViewerGrey);
    bar_only.fill(30, 4, 34, 8, White);
    EXPECT_TRUE(same_frame(draw(), bar_only));
    tick();
    EXPECT_FALSE(viewer->redraw_requested());
    EXPECT_TRUE(same_frame(draw(), shown(0, 4)));

    // The slider's events scroll the content and reach the stage.
    bar->value = 1.0f;
    bar->on_key_down(38);
    EXPECT_EQ(std::vector<std::string>{"BAR 0 38 0"}, stage.take());
    EXPECT_TRUE(viewer->redraw_requested());
    tick();
    EXPECT_TRUE(same_frame(draw(), shown(16, 20)));
    bar->on_key_down(37); // a quarter back up: 12 rows down
    stage.take();
    tick();
    EXPECT_TRUE(same_frame(draw(), shown(12, 16)));

    // The content's own events stay inside.
    static_cast<PushButton *>(root.find_child_by_name("INSIDE"))->on_key_down(13);
    EXPECT_TRUE(stage.take().empty());

    // A device reset loses the page; the next update draws it again.
    render->reset_device();
    EXPECT_TRUE(viewer->redraw_requested());
    tick();
    EXPECT_TRUE(same_frame(draw(), shown(12, 16)));
}

// The viewer has no hit region of its own: the pointer resting on its page leaves
// the focus where it is, and only its slider takes the pointer. The wheel over the
// page still scrolls it.
TEST_F(ViewerTest, ThePointerOnThePageLeavesTheFocusAndTheWheelScrolls) {
    ScreenItem root;
    describe(&root, std::string("nav_mode:s = \"navHorisontal\"\n") + ViewerScreen +
                        "PushButton { id:s = \"BACK\" images:s = \"Gui:widgets.button\" x = 60 y = 40\n"
                        "  hot_spot { point { x = 0 y = 0 } point { x = 4 y = 0 } point { x = 4 y = 4 } point { x = 0 y = 4 } } }\n");
    root.add_event_handler(&stage);
    root.set_visible(true);
    Viewer *viewer = static_cast<Viewer *>(root.find_child_by_name("VIEWER"));
    Slider *bar = static_cast<Slider *>(root.find_child_by_name("BAR"));
    ScreenItem *back = root.find_child_by_name("BACK");
    Cursor *cursor = Cursor::Instance();
    cursor->hot_point = {0, 0};
    auto rest_at = [&](float x, float y) {
        cursor->position = {x, y, 25.0f};
        root.on_move(0.0f, 0.0f, 0);
    };
    rest_at(61.0f, 41.0f);
    root.set_focus(true, -1);
    rest_at(61.0f, 41.0f);
    ASSERT_TRUE(back->is_focused());

    for (const Vector2<float> &on_page : {Vector2<float>(10.0f, 8.0f), Vector2<float>(20.0f, 18.0f)}) {
        rest_at(on_page.x, on_page.y);
        EXPECT_FALSE(viewer->hit_test());
        EXPECT_TRUE(back->is_focused()) << on_page.x << ", " << on_page.y;
        EXPECT_FALSE(viewer->is_focused());
    }
    // The wheel over the page steps the slider; the focus stays.
    const f32 before = bar->value;
    root.on_wheel(-1.0f, 0);
    EXPECT_NE(before, bar->value);
    EXPECT_TRUE(back->is_focused());
    stage.take();

    // The scroll bar is the viewer's child: over it, the viewer is hit.
    rest_at(31.0f, 14.0f);
    EXPECT_TRUE(viewer->hit_test());
    EXPECT_TRUE(viewer->is_focused());
    cursor->position = {-100.0f, -100.0f, 25.0f};
}

TEST_F(ViewerTest, ThePageIsTheViewersOwnWhereverItStands) {
    // Moved, the viewer shows the same rectangle, moved once.
    const char *const children = "  Rect { x = 0 y = 4 width = 10 height = 18 }\n"
                                 "  Image { images:s = \"Gui:widgets.red\" x = 0 y = 4 }\n"
                                 "  Image { images:s = \"Gui:widgets.green\" x = 0 y = 14 } }\n";
    ScreenItem root;
    describe(&root, std::string("x = 2 y = 1\nViewer { x = 4 y = 3\n") + children);
    tick();
    Picture want;
    want.fill(6, 4, 16, 14, Red);
    want.fill(6, 14, 16, 18, Green);
    EXPECT_TRUE(same_frame(draw(), want));

    // Scaled, the rectangle is scaled once.
    ScreenItem scaled;
    describe(&scaled, std::string("x = 2 y = 1\nViewer { x = 4 y = 3 scale = 2\n") + children);
    scaled.set_visible(false);
    Viewer *viewer = static_cast<Viewer *>(scaled.child_item(0));
    viewer->redraw();
    const std::vector<Placed> q = queued(video->render2d(), *viewer);
    ASSERT_EQ(1u, q.size());
    EXPECT_TRUE(same_box(q[0], 6, 4, 26, 32));
    EXPECT_EQ(0.0f, q[0].tx0);
    EXPECT_EQ(10.0f, q[0].tx1);
    EXPECT_EQ(14.0f, q[0].ty1);
}

TEST_F(ViewerTest, TheScrollRangeIsHowFarTheContentReachesBelowTheRectangle) {
    const struct {
        const char *viewer;
        const char *children;
        i32 range;
    } cases[] = {
        {"", "Rect { x = 0 y = 100 width = 300 height = 400 }\n"
             "Image { images:s = \"Gui:widgets.red\" x = 0 y = 390 }", 0},
        {"", "Rect { x = 0 y = 100 width = 300 height = 400 }\n"
             "Image { images:s = \"Gui:widgets.red\" x = 0 y = 690 }", 300},
        // Where the viewer stands and where its slider lies change nothing.
        {"x = 40 y = 500", "Rect { x = 0 y = 100 width = 300 height = 400 }\n"
                           "Image { images:s = \"Gui:widgets.red\" x = 0 y = 690 }", 300},
        {"", "Rect { x = 0 y = 100 width = 300 height = 400 }\n"
             "Image { images:s = \"Gui:widgets.red\" x = 0 y = 690 }\n"
             "Slider { images:s = \"Gui:widgets.bar_*\" x = 0 y = 2000 }", 300},
        // A child inside an image counts where it is drawn.
        {"", "Rect { x = 0 y = 0 width = 100 height = 100 }\n"
             "Image { images:s = \"Gui:widgets.red\" x = 0 y = 50 Image { images:s = \"Gui:widgets.red\" y = 60 } }",
         20},
        // Content shorter than the rectangle does not scroll backwards.
        {"", "Rect { x = 0 y = 0 width = 100 height = 100 }\nImage { images:s = \"Gui:widgets.red\" }", 0},
    };
    for (const auto &c : cases) {
        Viewer viewer;
        describe(&viewer, std::string(c.viewer) + "\n" + c.children + "\n");
        EXPECT_EQ(c.range, viewer.scroll_range()) << c.children;
    }
}

TEST_F(ViewerTest, ARectangleOffThePageIsBroughtOntoIt) {
    const struct {
        const char *rect;
        f32 u1, v1, u2, v2;
    } cases[] = {
        {"x = 80 y = 60 width = 400 height = 300", 0.1f, 0.1f, 0.5f, 0.5f},
        {"x = -10 y = 0 width = 900 height = 300", 0.0f, 0.0f, 1.0f, 0.5f},
        {"x = 400 y = 300 width = 200 height = 100", 0.5f, 0.5f, 0.5f, 0.5f},
        {"", 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto &c : cases) {
        Viewer viewer;
        describe(&viewer, std::string("id:s = \"V\" Rect { ") + c.rect + " }\n");
        EXPECT_FLOAT_EQ(c.u1, viewer.frame().u1) << c.rect;
        EXPECT_FLOAT_EQ(c.v1, viewer.frame().v1) << c.rect;
        EXPECT_FLOAT_EQ(c.u2, viewer.frame().u2) << c.rect;
        EXPECT_FLOAT_EQ(c.v2, viewer.frame().v2) << c.rect;
    }
    EXPECT_EQ((std::vector<std::string>{
                  "\"V\": Rect -10, 0 to 900, 300 does not lie on the 800x600 page; 0, 0 to 800, 300 shown\n",
                  "\"V\": Rect 400, 300 to 200, 100 does not lie on the 800x600 page; 400, 300 to 400, 300 shown\n"}),
              log_lines('W', "Viewer"));
}

} // namespace
} // namespace gui_test
