// Numbers, texts and the round timer on screen, driven by the per-tick pass with
// chosen milliseconds as the game drives them: a number flies to the score and is
// freed on arrival, a counter melts the quick bonus, the clock and its number count
// down, two lines fade in. Frames at fixed times are checked glyph by glyph and saved
// as PNGs (one per time, and a strip of them all).
#include "DigitFont.h"
#include "WorldFrameFixture.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Engine/Scene/AnimatedTimer.h"
#include "Engine/Scene/CounterEffect.h"
#include "Engine/Scene/Fly.h"
#include "Engine/Scene/NumberVisual.h"
#include "Engine/Scene/StringVisual.h"
#include "Engine/Scene/TimerVisual.h"
#include "Engine/Scene/TransparencyEffect.h"

namespace video_test {
namespace {

// The game's side of a flying number: on arrival the score grows and the number is freed.
struct ScoreKeeper : TimedEventHandler {
    void on_timed_finish(u32 id, VisualObject *object) override {
        if (id != 10 || !object)
            return;
        NumberVisual *arrived = object->as_number_visual();
        scene->remove(arrived);
        score->set_value(score->get_value() + arrived->get_value());
        delete arrived;
        ++arrivals;
    }
    Scene2D *scene = nullptr;
    NumberVisual *score = nullptr;
    int arrivals = 0;
};

class TextPixelTest : public WorldFrameTest {
public:
    void SetUp() override {
        WorldFrameTest::SetUp();
        font = install_digit_font(this, "Digits");
        // A clock of four frames, from full (four lit quarters) to one quarter.
        std::vector<std::pair<std::string, Image>> frames;
        for (int f = 0; f < 4; ++f) {
            Image clock(16, 16, 0xFF202020u);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    if ((y < 8 ? 0 : 2) + (x < 8 ? 0 : 1) < 4 - f)
                        clock.at(u32(x), u32(y)) = Cyan;
            frames.push_back({"clock_" + std::to_string(f), clock});
        }
        pack_atlas(this, "Clock", "ui", 64, frames);
    }

    // A visual described by CFG text (the font filled in).
    template <class V> void describe(V *v, const char *node, const std::string &keys) {
        std::string cfg = std::string(node) + "\n{\n" + keys + "\n  font:s = \"" + font + "\"\n}\n";
        DataTree tree;
        DataParser parser;
        ASSERT_TRUE(parser.parse_text(cfg.c_str(), u32(cfg.size()), "test", &tree));
        v->process_desc(tree.root()->child(0));
    }

    // Whether the text lies in the frame with its top-left corner at (x0, y0): inked
    // glyph pixels in the colour, the others black.
    testing::AssertionResult shows_text(const std::vector<u32> &f, const std::string &text, int x0, int y0,
                                        u32 colour) {
        u32 ink = alpha_blend(colour, Black);
        for (size_t i = 0; i < text.size(); ++i)
            for (int y = 0; y < DigitHeight; ++y)
                for (int x = 0; x < DigitWidth; ++x) {
                    u32 want = digit_inked(text[i], x, y) ? ink : Black;
                    u32 got = px(f, x0 + int(i) * DigitWidth + x, y0 + y);
                    if (got != want)
                        return testing::AssertionFailure() << "'" << text[i] << "' pixel (" << x << ", " << y
                                                           << ") is " << std::hex << got << ", expected " << want;
                }
        return testing::AssertionSuccess();
    }

    std::string font;
};

TEST_F(TextPixelTest, NumbersTextsAndTheTimerAtFixedTimes) {
    NumberVisual score, bonus, remaining;
    describe(&score, "number_visual", "  x = 156\n  y = 4\n  hor_align = 3\n  z = 20");
    describe(&bonus, "number_visual", "  x = 4\n  y = 4\n  value = 1000\n  z = 20");
    describe(&remaining, "number_visual", "  x = 30\n  y = 100\n  z = 20");
    StringVisual lines;
    describe(&lines, "string_visual", "  x = 80\n  y = 60\n  hor_align = 2\n  ver_align = 2\n  dy = 4\n  z = 20\n"
                                      "  str:s = \"12x3\\n-45-\"");
    TimerVisual clock;
    clock.process_desc([&] {
        static DataTree tree;
        DataParser parser;
        std::string cfg = "timer\n{\n  image:s = \"Clock:ui.clock_*\"\n  x = 8\n  y = 100\n  z = 20\n}\n";
        EXPECT_TRUE(parser.parse_text(cfg.c_str(), u32(cfg.size()), "test", &tree));
        return tree.root()->child(0);
    }());
    ASSERT_EQ(4u, clock.get_frame_count());
    for (VisualObject *v : std::initializer_list<VisualObject *>{&score, &bonus, &remaining, &lines, &clock})
        scene->add(v);

    // A bonus of 500 flies from the lower right to the score, in the game's colours.
    ScoreKeeper keeper;
    keeper.scene = scene;
    keeper.score = &score;
    NumberVisual *flying = new NumberVisual;
    describe(flying, "number_visual", "  z = 10");
    flying->set_value(500);
    const f32 pink[4] = {1.0f, 0.7f, 0.7f, 0.7f};
    flying->set_color(pink);
    flying->set_align(3, 1);
    scene->add(flying);
    Fly *fly = new Fly(150, 70, 156, 4, 300);
    fly->set_target(flying);
    fly->start();
    manager->add(fly, 10);
    fly->add_handler(&keeper);

    // The quick bonus melts a point a millisecond down to 600.
    CounterEffect *counter = new CounterEffect;
    {
        DataTree tree;
        DataParser parser;
        std::string cfg = "q_bonus\n{\n  start_value = 1000\n  end_value = 600\n}\n";
        ASSERT_TRUE(parser.parse_text(cfg.c_str(), u32(cfg.size()), "test", &tree));
        counter->process_desc(tree.root()->child(0));
    }
    counter->set_target(&bonus);
    counter->start();
    manager->add(counter, 20);

    // The two lines fade in.
    const float keys[] = {100.0f, 0.0f};
    TransparencyEffect *fade = new TransparencyEffect(keys, 2, 400);
    fade->set_target(&lines);
    fade->start();
    manager->add(fade, 30);

    // The round timer belongs to its owner, who steps it.
    AnimatedTimer timer;
    timer.set_duration(500);
    timer.set_number_visual(&remaining);
    timer.set_clock_visual(&clock);
    timer.start();

    std::string folder = frames_folder("text");
    std::vector<std::vector<u32>> shots;
    int now = 0;
    for (int t : {0, 100, 200, 300, 400, 500}) {
        SCOPED_TRACE(t);
        for (; now < t; now += 20) {
            Updatable::update_all(20);
            timer.update(20);
        }
        std::vector<u32> f = draw();
        save_frame(folder, "text", t);
        shots.push_back(f);

        // The counter shows its value from its first step on.
        i32 quick = t == 0 ? 1000 : std::max(600, 1000 - t);
        EXPECT_EQ(quick, bonus.get_value());
        EXPECT_TRUE(shows_text(f, std::to_string(quick), 4, 4, White));
        // The timer's number shows tenths, its clock one frame per 500 / 3 ms.
        std::string tenths = std::to_string((500 - t) / 100);
        EXPECT_TRUE(shows_text(f, tenths, 30, 100, White));
        EXPECT_EQ(u32(t * 3 / 500), clock.get_frame());
        // The score grows when the number has arrived (300 ms), not before (at 200 ms
        // the number flies over it).
        std::string shown = t < 300 ? "0" : "500";
        if (t != 200) {
            EXPECT_TRUE(shows_text(f, shown, 156 - DigitWidth * int(shown.size()), 4, White));
        }
    }
    // The lines, each centred on its own around (80, 60), 36 pixels high with the
    // spacing; the fade's last applied step (380 ms) left them 5 % transparent.
    const u32 faded = 242u << 24 | 0xFFFFFFu;
    EXPECT_TRUE(shows_text(shots.back(), "12x3", 60, 42, faded));
    EXPECT_TRUE(shows_text(shots.back(), "-45-", 60, 62, faded));
    EXPECT_EQ(1, keeper.arrivals);
    EXPECT_TRUE(timer.is_finished());
    EXPECT_EQ(0u, manager->count());
    save_strip(shots, folder + "/text_timeline.png");
    RecordProperty("frames", folder);
}

} // namespace
} // namespace video_test
