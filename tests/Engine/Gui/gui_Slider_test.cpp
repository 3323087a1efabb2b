// The slider: the ends of its track found from its hit region, the value from keys,
// presses, drags and the wheel (always kept between 0 and 1, whatever the track),
// the events it raises, and what it queues for its track, fill and thumb.
#include "WidgetFixture.h"

#include "Engine/Gui/gui_Slider.h"

namespace gui_test {
namespace {

using Pix = packwriter::Image;

const char *const Track = "images:s = \"Gui:widgets.slider_*\" x = 10 y = 20 id:s = \"S\" ";
const char *const Upright = "images:s = \"Gui:widgets.slider_*\" x = 50 y = 10 id:s = \"S\" "
                            "hot_spot { point { x = 0 y = 0 } point { x = 4 y = 0 } point { x = 4 y = 16 } "
                            "point { x = 0 y = 16 } }";
// The first point at the right: value 0 lies at the right end.
const char *const Inverted = "images:s = \"Gui:widgets.slider_*\" x = 10 y = 20 id:s = \"S\" "
                             "hot_spot { point { x = 40 y = 0 } point { x = 0 y = 0 } point { x = 0 y = 6 } "
                             "point { x = 40 y = 6 } }";
const char *const NoRegion = "images:s = \"Gui:widgets.tiny_*\" x = 10 y = 20 id:s = \"S\" ";

class SliderTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        build_package({{"slider_0", Pix(40, 6, Blue)},
                       {"slider_1", Pix(40, 6, Cyan)},
                       {"slider_2", Pix(1, 1, Red)},
                       {"slider_3", Pix(40, 6, Green)},
                       {"slider_4", Pix(40, 6, Yellow)},
                       {"slider_5", Pix(1, 1, Red)},
                       {"slider_6", Pix(4, 8, White)},
                       {"five_0", Pix(40, 6, Blue)},
                       {"five_1", Pix(40, 6, Cyan)},
                       {"five_2", Pix(1, 1, Red)},
                       {"five_3", Pix(40, 6, Green)},
                       {"five_4", Pix(40, 6, Yellow)},
                       {"tiny_0", Pix(2, 2, Blue)}});
        CaptureLogOutput::lines().clear();
    }

    // The cursor's active point, where presses and drags look.
    static void point_at(f32 x, f32 y) {
        Cursor *cursor = Cursor::Instance();
        cursor->hot_point = {0, 0};
        cursor->position.x = x;
        cursor->position.y = y;
    }

    void make(Slider &slider, const std::string &keys) {
        describe(&slider, keys);
        slider.add_event_handler(&stage);
    }
};

std::string text_of(const Vector2<float> &v) {
    char out[64];
    snprintf(out, sizeof(out), "(%g, %g)", double(v.x), double(v.y));
    return out;
}

TEST_F(SliderTest, TheTrackRunsBetweenTheHalvesOfTheHitRegion) {
    const struct {
        std::string keys;
        const char *begin, *end;
    } cases[] = {
        {Track, "(11.5, 23)", "(47.5, 23)"},
        // 4 and 36 pixels from the picture's left edge, along the track found.
        {std::string(Track) + "begin = 4 end = 36", "(13.5, 23)", "(45.5, 23)"},
        {std::string(Track) + "begin = 36 end = 4", "(11.5, 23)", "(47.5, 23)"},
        {Upright, "(52, 10)", "(52, 26)"},
        {Inverted, "(50, 23)", "(10, 23)"},
    };
    for (const auto &c : cases) {
        Slider slider;
        describe(&slider, c.keys);
        EXPECT_EQ(c.begin, text_of(slider.begin_point())) << c.keys;
        EXPECT_EQ(c.end, text_of(slider.end_point())) << c.keys;
        EXPECT_EQ(1u, slider.thumb_shown);
    }
    EXPECT_TRUE(log_lines('W', "Slider").empty());

    Slider flat;
    describe(&flat, NoRegion);
    EXPECT_EQ("(10, 20)", text_of(flat.begin_point()));
    EXPECT_EQ("(10, 20)", text_of(flat.end_point()));
    EXPECT_EQ((std::vector<std::string>{"\"S\" has no hit region: its track has no length\n"}),
              log_lines('W', "Slider"));
    EXPECT_EQ(0u, flat.thumb_shown);
}

TEST_F(SliderTest, KeysStepTheValueWithinZeroAndOne) {
    const struct {
        f32 value, stride;
        int key;
        f32 after;
    } cases[] = {
        {0.95f, 0.1f, 39, 1.0f},     {0.05f, 0.1f, 37, 0.0f}, {0.5f, 0.1f, 39, 0.6f},
        {0.9f, 0.0999995f, 39, 1.0f}, // lands above 1 - 1e-6: stored as 1
        {0.5f, 0.1f, 38, 0.5f},       {0.5f, 0.1f, 13, 0.5f},
        // A value a stage wrote out of range, or no number at all, comes back in.
        {1.5f, 0.1f, 37, 1.0f},       {-3.0f, 0.1f, 39, 0.0f}, {NAN, 0.1f, 39, 0.0f},
        {0.5f, -0.25f, 39, 0.25f}, // a negative stride steps backwards, still in range
    };
    for (const auto &c : cases) {
        Slider slider;
        make(slider, Track);
        slider.value = c.value;
        slider.stride = c.stride;
        slider.on_key_down(c.key);
        EXPECT_FLOAT_EQ(c.after, slider.value) << c.value << " key " << c.key;
        EXPECT_EQ(std::vector<std::string>{"S 0 " + std::to_string(c.key) + " 0"}, stage.take());
    }
}

TEST_F(SliderTest, PressesAndDragsFollowTheCursorAlongTheTrack) {
    Slider slider;
    make(slider, Track);
    const struct {
        const char *action;
        f32 x, y;
        f32 value;
        const char *event; // "" for none
    } steps[] = {
        {"press", 29.5f, 30, 0.5f, "S 1 0 0"}, // halfway, whatever the height
        {"move", 38.5f, 23, 0.75f, "S 1 0 1"},
        {"move", 90, 0, 1.0f, "S 1 0 1"},     // beyond the end, outside the slider
        {"move", -40, 23, 0.0f, "S 1 0 1"},   // before the begin
        {"release", 29.5f, 23, 0.0f, ""},
        {"move", 29.5f, 23, 0.0f, ""}, // no drag any more
        {"right", 29.5f, 23, 0.0f, ""},  // another button changes nothing...
        {"move", 38.5f, 23, 0.0f, ""},
        {"press", 11.5f, 23, 0.0f, "S 1 0 0"},
        {"release-right", 20.5f, 23, 0.0f, ""}, // ...but its release ends a drag
        {"move", 38.5f, 23, 0.0f, ""},
    };
    for (const auto &s : steps) {
        point_at(s.x, s.y);
        const std::string a = s.action;
        if (a == "press")
            slider.on_button_down(0);
        else if (a == "right")
            slider.on_button_down(1);
        else if (a == "release")
            slider.on_button_up(0);
        else if (a == "release-right")
            slider.on_button_up(1);
        else
            slider.on_move(1, 1, 1);
        EXPECT_FLOAT_EQ(s.value, slider.value) << a << " at " << s.x;
        EXPECT_EQ(*s.event ? std::vector<std::string>{s.event} : std::vector<std::string>{}, stage.take())
            << a << " at " << s.x;
    }
}

TEST_F(SliderTest, ATrackWithoutLengthOrRunningBackwardsKeepsTheValueInRange) {
    {
        Slider slider;
        make(slider, NoRegion);
        slider.value = 0.3f;
        point_at(10, 20);
        slider.on_button_down(0);
        point_at(400, 20);
        slider.on_move(1, 0, 1);
        EXPECT_FLOAT_EQ(0.3f, slider.value) << "no track to project on: the value stays";
        slider.value = 7.0f;
        slider.on_move(1, 0, 1);
        EXPECT_FLOAT_EQ(1.0f, slider.value);
        EXPECT_EQ(3u, stage.take().size());
    }
    {
        Slider slider;
        make(slider, Inverted);
        const struct {
            f32 x, value;
        } presses[] = {{20, 0.75f}, {50, 0.0f}, {10, 1.0f}, {60, 0.0f}, {-5, 1.0f}};
        for (const auto &p : presses) {
            point_at(p.x, 23);
            slider.on_button_down(0);
            EXPECT_FLOAT_EQ(p.value, slider.value) << p.x;
        }
    }
}

TEST_F(SliderTest, TheWheelStepsTowardsTheTopOrTheRight) {
    const struct {
        const char *keys;
        f32 delta, after;
    } cases[] = {
        {Track, 1, 0.6f},     {Track, -1, 0.4f},     // lying: away from the player is right
        {Upright, 1, 0.4f},   {Upright, -1, 0.6f},   // upright: away from the player is up
        {Inverted, 1, 0.4f},  {Inverted, -1, 0.6f},  // value 0 at the right: right is down
        {NoRegion, 1, 0.6f},
    };
    for (const auto &c : cases) {
        Slider slider;
        make(slider, c.keys);
        slider.value = 0.5f;
        slider.on_wheel(c.delta, 16);
        EXPECT_FLOAT_EQ(c.after, slider.value) << c.keys << " " << c.delta;
        EXPECT_EQ(std::vector<std::string>{"S 1 0 1"}, stage.take());
    }
}

TEST_F(SliderTest, TrackFillAndThumbAreQueuedForTheValue) {
    Render2D *r2d = video->render2d();
    Slider slider;
    make(slider, std::string(Track) + "z = 30 offset_x = 1 offset_y = -2");
    slider.value = 0.25f;
    std::vector<Placed> q = queued(r2d, slider);
    ASSERT_EQ(3u, q.size());
    EXPECT_TRUE(same_box(q[0], 10, 20, 50, 26)) << "the track";
    EXPECT_EQ(32.0f, q[0].z);
    EXPECT_TRUE(same_box(q[1], 10, 20, 20, 26)) << "the fill, cut at a quarter";
    EXPECT_EQ(31.0f, q[1].z);
    // A quarter along (11.5, 23)-(47.5, 23), moved by the offset, centred.
    EXPECT_TRUE(same_box(q[2], 20.5f - 2 + 1, 23 - 4 - 2, 20.5f + 2 + 1, 23 + 4 - 2)) << "the thumb";
    EXPECT_EQ(30.0f, q[2].z);

    // A stage's value out of range is drawn as its nearest end.
    slider.value = 3.0f;
    q = queued(r2d, slider);
    ASSERT_EQ(3u, q.size());
    EXPECT_TRUE(same_box(q[1], 10, 20, 50, 26));
    EXPECT_TRUE(same_box(q[2], 46.5f, 17, 50.5f, 25));

    // Inactive: no thumb; without the fill flag, no fill.
    slider.set_active(false);
    slider.fill_shown = 0;
    q = queued(r2d, slider);
    ASSERT_EQ(1u, q.size());

    Slider five;
    make(five, "images:s = \"Gui:widgets.five_*\"");
    EXPECT_EQ(0u, five.thumb_shown);
    EXPECT_EQ(2u, queued(r2d, five).size()) << "track and fill only";
}

TEST_F(SliderTest, AFocusedSliderDrawsItsFocusedFrames) {
    ScreenItem root;
    describe(&root, std::string("Slider { ") + Track + " }\n");
    static_cast<Slider *>(root.child_item(0))->value = 0.5f;
    root.set_focus(true, -1);
    Picture want;
    want.fill(10, 20, 50, 26, Cyan);
    want.fill(10, 20, 30, 26, Yellow);
    want.fill(27, 19, 31, 27, White);
    EXPECT_TRUE(same_frame(draw(), want));
}

} // namespace
} // namespace gui_test
