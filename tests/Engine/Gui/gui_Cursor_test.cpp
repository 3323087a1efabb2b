// The cursor: its description, both ways of following the mouse, showing and hiding,
// and its drawing.
#include "GuiFixture.h"

namespace gui_test {
namespace {

// Runs a Cursor against a one-image package and the fixture's mouse, and checks where it stands,
// what it reports as its active point and which pixels it draws. A test calls arrow() first,
// because the descriptions name "Gui:widgets.arrow", and then describe() passes the parsed keys to
// process_desc(). After that, motion comes in as deltas given straight to on_move(), or as a
// pointer move sent through the window by move_mouse(). The mouse belongs to the shared
// InputSystem, so the tests set its coordinates before describing a cursor that follows it.
class CursorTest : public GuiTest {
protected:
    void arrow() { build_package({{"arrow", packwriter::Image(3, 4, Red)}}); }
    static std::string described(const std::string &keys) {
        return "images:s = \"Gui:widgets.arrow\"\n" + keys;
    }
    // Checks the parsing separately from the result, so a false return means that the cursor
    // refused a well-formed description, not that the text was malformed.
    static bool describe(Cursor *cursor, const std::string &text) {
        Desc desc(text);
        EXPECT_TRUE(desc.ok);
        return cursor->process_desc(desc.root());
    }
    static Mouse *mouse() { return InputSystem::instance()->mouse(); }
};

TEST_F(CursorTest, RelativeMovesStayInsideTheClipArea) {
    arrow();
    Cursor cursor;
    ASSERT_TRUE(describe(&cursor, described("clip_area_width = 800\nclip_area_height = 600\nhot_point_x = 3\n"
                                            "hot_point_y = 4\nx_sensitivity = 2\n")));
    cursor.position = {100, 100, 25};
    const struct {
        float dx, dy;
        // The moves add up, each starting where the last one ended. With x_sensitivity 2, x goes
        // 100 + 10 * 2 = 120; then 120 + 800 is held at 800 - 3 = 797, and a move of -2000 at 0 -
        // 3 = -3. The y factor was not given and acts as 1: 100 - 5 = 95, later held between -4
        // and 600 - 4 = 596.
        float x, y;
    } moves[] = {{10, -5, 120, 95}, {400, 0, 797, 95}, {-1000, 0, -3, 95}, {0, -200, -3, -4}, {0, 1000, -3, 596}};
    for (const auto &m : moves) {
        cursor.on_move(m.dx, m.dy, 16);
        EXPECT_EQ(m.x, cursor.position.x) << m.dx << ", " << m.dy;
        EXPECT_EQ(m.y, cursor.position.y) << m.dx << ", " << m.dy;
        EXPECT_EQ(25.0f, cursor.position.z);
    }
    // The comma operator places the cursor before active_point() is read. The sum 797 + 3 = 800 is
    // the right edge itself, so the limit applies to the hot point and not to the picture's
    // corner.
    EXPECT_EQ(797.0f + 3, (cursor.position = {797, 0, 25}, cursor.active_point().x));
}

TEST_F(CursorTest, WithoutAClipAreaEveryMotionPinsTheActivePointToTheOrigin) {
    arrow();
    Cursor cursor;
    // Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. With no width or height
    // both edges of the clip area coincide at 0, and the position can only be minus the hot point:
    // (-2, 2).
    ASSERT_TRUE(describe(&cursor, described("hot_point_x = 2.9\nhot_point_y = -2.9\n")));
    EXPECT_EQ(2, cursor.hot_point.x);
    EXPECT_EQ(-2, cursor.hot_point.y);
    cursor.on_move(5, 5, 1);
    EXPECT_EQ(-2.0f, cursor.position.x);
    EXPECT_EQ(2.0f, cursor.position.y);
    EXPECT_EQ(0.0f, cursor.active_point().x);
    EXPECT_EQ(0.0f, cursor.active_point().y);
}

TEST_F(CursorTest, WindowsMouseModeUndoesTheScreenScale) {
    // A batcher that maps a 400 x 300 screen onto an 800 x 600 window.
    video->shutdown();
    BatcherConfig config;
    // The sizes have to be written between shutdown() and start(), since the batcher is set up
    // again there. They give a scale of 2 on both axes.
    config.write_sizes(400, 300, 800, 600);
    ASSERT_NE(nullptr, start());
    arrow();
    Cursor cursor;
    // Set before the description, because a cursor in this mode takes its place from the mouse
    // while it is being described: 400 / 2 = 200 and 300 / 2 = 150, with no motion needed.
    mouse()->_x = 400;
    mouse()->_y = 300;
    ASSERT_TRUE(describe(&cursor, described("win_mouse_mode:b = true\nhot_point_x = 5\nhot_point_y = 6\n")));
    EXPECT_EQ(200.0f, cursor.position.x);
    EXPECT_EQ(150.0f, cursor.position.y);
    EXPECT_EQ(25.0f, cursor.position.z);
    EXPECT_EQ(205.0f, cursor.active_point().x) << "the hot point is not subtracted";
    // A real move of the pointer, through the window and the mouse device.
    move_mouse(60, 40);
    EXPECT_EQ(30.0f, cursor.position.x);
    EXPECT_EQ(20.0f, cursor.position.y);
    EXPECT_EQ(25.0f, cursor.position.z);
}

TEST_F(CursorTest, ARefusedDescriptionChangesNothingElse) {
    arrow();
    Cursor cursor;
    const u32 listed = mouse()->handler_count();
    // Four refusals: no images key, a name the atlas lacks, a package that was not built here, and
    // a number where a string belongs. Each also carries hot_point_x = 7, so a hot point still at
    // 0 shows that nothing is applied before the images are accepted.
    for (const char *text : {"hot_point_x = 7\n", "images:s = \"Gui:widgets.nothing\"\nhot_point_x = 7\n",
                             "images:s = \"Elsewhere:atlas.arrow\"\nhot_point_x = 7\n", "images = 3\nhot_point_x = 7\n"}) {
        EXPECT_FALSE(describe(&cursor, text)) << text;
        EXPECT_EQ(0, cursor.hot_point.x);
        EXPECT_FALSE(cursor.visible);
        EXPECT_FALSE(cursor.win_mouse_mode);
        EXPECT_EQ(listed, mouse()->handler_count());
    }
    // Described twice: listed once.
    EXPECT_TRUE(describe(&cursor, described("")));
    EXPECT_TRUE(describe(&cursor, described("hot_point_x = 1\n")));
    EXPECT_EQ(listed + 1, mouse()->handler_count());
    // The second description does not add a handler, but its values still replace the earlier
    // ones.
    EXPECT_EQ(1, cursor.hot_point.x);
}

// Numbers beyond any screen are brought within reach, with a line saying so, before
// the clip area's edges are made from them: real pointer moves then keep the active
// point inside the clip area and nothing overflows.
TEST_F(CursorTest, NumbersBeyondAnyScreenAreHeldWithinReach) {
    arrow();
    Cursor cursor;
    CaptureLogOutput::lines().clear();
    ASSERT_TRUE(describe(&cursor, described("clip_area_x = 2147483647\nclip_area_y = -2147483648\n"
                                            "clip_area_width = 800\nclip_area_height = 3000000000\n"
                                            "hot_point_x = -2147483648\nhot_point_y = 2147483647\n"
                                            "x_sensitivity = 1000000000000000000000\n")));
    // The limit is 1048576 on either side of zero. The far edges are sums of values already held:
    // right is 1048576 + 800, and bottom is -1048576 + 1048576 = 0, because the height of
    // 3000000000 was cut to the limit first.
    const i32 reach = 1 << 20;
    EXPECT_EQ(reach, cursor.clip_area.left);
    EXPECT_EQ(reach + 800, cursor.clip_area.right);
    EXPECT_EQ(-reach, cursor.clip_area.top);
    EXPECT_EQ(0, cursor.clip_area.bottom);
    EXPECT_EQ(-reach, cursor.hot_point.x);
    EXPECT_EQ(reach, cursor.hot_point.y);
    EXPECT_EQ(1000.0f, cursor.x_sensitivity);
    const std::string warnings = CaptureLogOutput::at_level('W');
    EXPECT_NE(std::string::npos, warnings.find("\"clip_area_x\" of the ")) << warnings;
    EXPECT_NE(std::string::npos, warnings.find("is 2.14748e+09, outside -1048576 to 1048576: 1048576 taken\n"))
        << warnings;
    EXPECT_NE(std::string::npos, warnings.find("\"x_sensitivity\" of the ")) << warnings;

    // Position and hot point stay near 2^21 at most here, which a float holds exactly, so these
    // comparisons need no tolerance.
    for (auto to : {std::make_pair(100, 100), std::make_pair(300, 50), std::make_pair(20, 500)}) {
        move_mouse(to.first, to.second);
        const f32 x = cursor.active_point().x, y = cursor.active_point().y;
        EXPECT_GE(x, f32(cursor.clip_area.left));
        EXPECT_LE(x, f32(cursor.clip_area.right));
        EXPECT_GE(y, f32(cursor.clip_area.top));
        EXPECT_LE(y, f32(cursor.clip_area.bottom));
    }
}

TEST_F(CursorTest, DrawnOnlyWhileThePointerIsInTheWindow) {
    arrow();
    Cursor cursor;
    mouse()->_x = 10;
    mouse()->_y = 20;
    ASSERT_TRUE(describe(&cursor, described("win_mouse_mode:b = true\n")));
    EXPECT_TRUE(cursor.visible);
    Render2D *r2d = video->render2d();
    auto drawn = [&] {
        // The comma expression performs a whole frame in order and yields only its last operand,
        // the pixels from frame(). The results of the calls before it are dropped.
        std::vector<u32> px = (render->clear(Black, 1.0f), render->begin(), render->set_lighting(false), r2d->begin(),
                               cursor.visualize(r2d), r2d->end(), render->end(), frame());
        return px;
    };
    Picture want;
    // The right and bottom bounds are exclusive: a 3 x 4 picture at (10, 20) ends at (13, 24).
    want.fill(10, 20, 13, 24, Red);
    EXPECT_TRUE(same_frame(drawn(), want));
    cursor.on_leave();
    EXPECT_TRUE(same_frame(drawn(), Picture()));
    cursor.on_enter();
    EXPECT_TRUE(same_frame(drawn(), want));
    cursor.on_leave();
    move_mouse(30, 5);
    Picture moved;
    moved.fill(30, 5, 33, 9, Red);
    EXPECT_TRUE(same_frame(drawn(), moved)) << "a move shows it again";
}

} // namespace
} // namespace gui_test
