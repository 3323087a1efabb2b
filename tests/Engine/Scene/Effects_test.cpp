// The effects on visual objects stepped by hand with chosen milliseconds: where the
// flight, the fade, the frame countdown and the shatter put their objects at each
// step, their zero-duration and pause cases, and their description files.
#include "EffectsFixture.h"
#include "TempDir.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Engine/Scene/AnimatedTimer.h"
#include "Engine/Scene/CounterEffect.h"
#include "Engine/Scene/FrameEffect.h"
#include "Engine/Scene/NumberVisual.h"
#include "Engine/Scene/TimerVisual.h"
#include "Engine/Scene/Fly.h"
#include "Engine/Scene/PathEffect.h"
#include "Engine/Scene/Scene2D.h"
#include "Engine/Scene/TransparencyEffect.h"
#include "Engine/Scene/World2D.h"

#include <cmath>

namespace effects_test {
namespace {

// Writes down where a flight puts it on every step (the flight moves, then scales).
struct Traced : VisualObject {
    Traced() : VisualObject(false) {}
    void set_scale(f32 sx, f32 sy) override {
        VisualObject::set_scale(sx, sy);
        steps.push_back({get_x(), get_y(), sx, sy});
    }
    struct Step {
        f32 x, y, sx, sy;
    };
    std::vector<Step> steps;
};

class EffectsTest : public testing::Test {
public:
    void SetUp() override { CaptureLogOutput::install(); }
    void TearDown() override { Log::close(); }
    static u32 alpha(const VisualObject &v) { return v.color() >> 24; }
};

TEST_F(EffectsTest, AFlightEasesOutAndShowsTheEndOnItsFinishingStep) {
    std::vector<std::string> log;
    Recorder rec(&log);
    Traced card;
    rec.names.push_back({&card, "card"});
    Fly fly(0, 0, 100, 0, 100);
    fly.end_scale_x = 2.0f;
    fly.end_scale_y = 3.0f;
    fly.set_target(&card);
    fly.set_event_id(10);
    fly.add_handler(&rec);
    fly.start();
    EXPECT_EQ(0.0f, card.get_x()); // placed at the start point, then told
    EXPECT_EQ("start:10:card", joined(log));
    for (int i = 0; i < 4; ++i)
        fly.update(25);
    const f32 xs[] = {0.0f, 43.75f, 75.0f, 93.75f}, scales[] = {1.0f, 1.4375f, 1.75f, 1.9375f};
    ASSERT_EQ(4u, card.steps.size());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(xs[i], card.steps[i].x);
        EXPECT_FLOAT_EQ(scales[i], card.steps[i].sx);
        EXPECT_FLOAT_EQ(1.0f + 2.0f * (scales[i] - 1.0f), card.steps[i].sy);
    }
    EXPECT_EQ(100.0f, card.get_x()); // the finishing step ends on the end point
    EXPECT_FLOAT_EQ(1.9375f, card.get_scale_x()); // the scale stays where the last step put it
    EXPECT_EQ("start:10:card finish:10:card", joined(log));
    fly.update(25); // finished: nothing more
    EXPECT_EQ(4u, card.steps.size());

    // Paused, it stands still and says so; resumed, it goes on from where it was.
    Traced other;
    Fly paused(10, 20, 30, 40, 200);
    paused.set_target(&other);
    paused.start();
    paused.update(50);
    paused.pause();
    paused.update(50);
    EXPECT_EQ(50u, paused.elapsed());
    paused.resume();
    paused.update(50);
    EXPECT_FLOAT_EQ(30.0f - 20.0f * 0.5625f, other.get_x());
}

TEST_F(EffectsTest, ZeroDurationsFinishAtTheFirstStepOnTheirEndState) {
    VisualObject target(false);
    SizedPage page(64, 64);
    for (int i = 0; i < 4; ++i)
        add_frame(&target, &page, 8, 8);

    Fly fly(0, 0, 50, 60, 0);
    fly.end_scale_x = 2.0f;
    fly.set_target(&target);
    fly.start();
    fly.update(0);
    EXPECT_TRUE(fly.is_finished());
    EXPECT_EQ(50.0f, target.get_x());
    EXPECT_EQ(60.0f, target.get_y());
    EXPECT_EQ(2.0f, target.get_scale_x());

    const float keys[] = {0.0f, 100.0f};
    TransparencyEffect fade(keys, 2, 0);
    fade.set_target(&target);
    fade.start();
    fade.update(16);
    EXPECT_TRUE(fade.is_finished());

    FrameEffect frames;
    frames.start_frame = 3;
    frames.set_duration(0);
    frames.set_target(&target);
    frames.start();
    EXPECT_EQ(3u, target.get_frame());
    frames.update(0);
    EXPECT_TRUE(frames.is_finished());
    EXPECT_EQ(0u, target.get_frame());

    PathEffect shatter(2, 2, 40, 0);
    shatter.set_target(&target);
    shatter.start();
    shatter.update(0);
    EXPECT_TRUE(shatter.is_finished());
    ASSERT_EQ(4u, shatter.piece_count());
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(shatter.piece_to(i).x, shatter.piece(i)->get_x()); // at the end,
        EXPECT_EQ(0u, alpha(*shatter.piece(i)));                      // invisible
    }
}

TEST_F(EffectsTest, AFadeInterpolatesBetweenItsKeys) {
    struct Case {
        const char *what;
        std::vector<float> keys;
        u32 duration, dt;
        // Alpha of the colour after start and after each step; -1: the step finished.
        std::vector<int> alphas;
    } cases[] = {
        {"in and out", {100, 0, 0, 100}, 300, 50, {0, 0, 127, 255, 255, 255, 127, -1}},
        {"a single key is held", {50}, 100, 50, {127, 127, 127, -1}},
        {"an uneven duration does not carry the last segment past its key", {0, 0, 0, 50}, 8, 1,
         {255, 255, 255, 255, 255, 255, 255, 127, 127, -1}},
        {"segments of no length take their first key", {0, 100, 40}, 1, 1, {255, 255, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VisualObject target(false);
        Array<float> keys;
        for (float k : c.keys)
            keys.append(k);
        TransparencyEffect fade(keys, c.duration);
        EXPECT_EQ(c.keys.size(), fade.keys().count());
        fade.set_target(&target);
        fade.start();
        EXPECT_EQ(u32(c.alphas[0]), alpha(target));
        for (size_t i = 1; i < c.alphas.size(); ++i) {
            SCOPED_TRACE(i);
            u32 before = target.color();
            fade.update(c.dt);
            if (c.alphas[i] < 0) {
                EXPECT_TRUE(fade.is_finished());
                EXPECT_EQ(before, target.color()); // the last key is not applied
            } else {
                EXPECT_FALSE(fade.is_finished());
                EXPECT_EQ(u32(c.alphas[i]), alpha(target));
            }
        }
    }
}

TEST_F(EffectsTest, AFrameCountdownStepsDownToZero) {
    VisualObject orden(false);
    FrameEffect countdown;
    countdown.start_frame = 3;
    countdown.set_duration(400);
    countdown.set_target(&orden);
    std::vector<std::string> log;
    Recorder rec(&log);
    countdown.add_handler(&rec);
    countdown.start();
    EXPECT_EQ("", joined(log)); // its start tells nobody
    EXPECT_EQ(3u, orden.get_frame());
    std::vector<u32> frames;
    for (int i = 0; i < 4; ++i) {
        countdown.update(100);
        frames.push_back(orden.get_frame());
    }
    EXPECT_EQ((std::vector<u32>{2, 1, 0, 0}), frames);
    EXPECT_EQ("finish:0:object", joined(log));

    // The game pauses ordens with the rest of a round.
    FrameEffect paused;
    paused.start_frame = 1;
    paused.set_duration(1000);
    paused.set_target(&orden);
    paused.start();
    paused.pause();
    paused.update(900);
    EXPECT_EQ(1u, orden.get_frame());
    EXPECT_EQ(0u, paused.elapsed());
}

TEST_F(EffectsTest, AShatterCutsThePictureIntoPiecesThatFlyApartAndFade) {
    SizedPage page(256, 256);
    VisualObject card(false);
    add_frame(&card, &page, 72, 96);
    card.set_align(2, 2);
    card.set_position(136, 148); // drawn from (100, 100)
    card.z = 40;
    PathEffect::restart_directions();
    World2D *world = World2D::Instance();
    u32 scenes = world->scene_count();

    PathEffect shatter(3, 3, 100, 3500);
    shatter.set_target(&card);
    shatter.start();
    ASSERT_EQ(9u, shatter.piece_count());
    ASSERT_NE(nullptr, shatter.scene());
    EXPECT_EQ(scenes + 1, world->scene_count());
    EXPECT_EQ(9u, shatter.scene()->count());
    const u32 first_directions[] = {55, 310, 341, 29, 233, 335};
    for (u32 i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        u32 r = i / 3, c = i % 3;
        VisualObject *piece = shatter.piece(i);
        EXPECT_TRUE(piece->is_inset());
        const VisualObject::Rect &rect = piece->source_rect();
        EXPECT_EQ(i32(r * 32), rect.top);
        EXPECT_EQ(i32(c * 24), rect.left);
        EXPECT_EQ(i32(c * 24 + 24), rect.right);
        EXPECT_EQ(i32(r * 32 + 32), rect.bottom);
        EXPECT_EQ(40.0f, piece->z);
        EXPECT_EQ(100.0f + 24.0f * c, shatter.piece_from(i).x);
        EXPECT_EQ(100.0f + 32.0f * r, shatter.piece_from(i).y);
        f32 dx = shatter.piece_to(i).x - shatter.piece_from(i).x, dy = shatter.piece_to(i).y - shatter.piece_from(i).y;
        EXPECT_NEAR(100.0f, std::sqrt(dx * dx + dy * dy), 1e-3f);
        if (i < 6) {
            f32 theta = f32(first_directions[i]) * 3.141592f / 180.0f;
            EXPECT_NEAR(100.0f * std::cos(theta), dx, 1e-3f);
        }
    }

    // Halfway every piece is halfway and half transparent.
    shatter.update(1750);
    shatter.update(0);
    for (u32 i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const Vector2<float> &from = shatter.piece_from(i), &to = shatter.piece_to(i);
        EXPECT_FLOAT_EQ(from.x + (to.x - from.x) * 0.5f, shatter.piece(i)->get_x());
        EXPECT_FLOAT_EQ(from.y + (to.y - from.y) * 0.5f, shatter.piece(i)->get_y());
        EXPECT_EQ(127u, alpha(*shatter.piece(i)));
    }
    // Reaching the duration exactly is not yet past it.
    shatter.update(1750);
    EXPECT_FALSE(shatter.is_finished());
    shatter.update(1);
    EXPECT_TRUE(shatter.is_finished());
    EXPECT_EQ(nullptr, shatter.scene());
    EXPECT_EQ(scenes, world->scene_count());
    EXPECT_EQ(9u, shatter.piece_count()); // kept until the next start

    // A restart builds new pieces on a new scene from the next directions.
    shatter.start();
    EXPECT_EQ(9u, shatter.piece_count());
    EXPECT_EQ(scenes + 1, world->scene_count());
    EXPECT_FALSE(shatter.is_finished());
    // Its target gone, a running shatter goes on with its own pieces.
    shatter.set_target(nullptr);
    shatter.update(3501);
    EXPECT_TRUE(shatter.is_finished());
    EXPECT_EQ(scenes, world->scene_count());
}

TEST_F(EffectsTest, AFlightReadsItsDescriptionFile) {
    TempDir dir("fly");
    ASSERT_TRUE(dir.ok());
    dir.write("fly.lcfg", "Fly\n{\n  full_time = 750.9\n  x1 = 1.5\n  y1 = 2\n  x2 = 300\n  y2 = -40\n}\n");
    dir.write("other.lcfg", "VisualObject\n{\n  x = 1\n}\n");
    Fly fly;
    EXPECT_TRUE(fly.construct(dir.file("fly.lcfg").c_str()));
    EXPECT_EQ(750u, fly.duration());
    EXPECT_EQ(1.5f, fly.from_x);
    EXPECT_EQ(2.0f, fly.from_y);
    EXPECT_EQ(300.0f, fly.to_x);
    EXPECT_EQ(-40.0f, fly.to_y);

    // A missing file or node is bad content: logged, the flight as it was.
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(fly.construct(dir.file("other.lcfg").c_str()));
    EXPECT_FALSE(fly.construct(dir.file("missing.lcfg").c_str()));
    EXPECT_EQ(750u, fly.duration());
    EXPECT_TRUE(CaptureLogOutput::contains("no description node"));
    EXPECT_TRUE(CaptureLogOutput::contains("cannot read"));

    // Defaults: ten seconds from and to the origin.
    DataTree tree;
    tree.add_root();
    fly.process_desc(tree.get_node(tree.add_node(tree.root_id(), "Fly")));
    EXPECT_EQ(10000u, fly.duration());
    EXPECT_EQ(0.0f, fly.to_x);
}

// The root's first child of a CFG text, in a tree that lives as long as the holder.
struct Desc {
    explicit Desc(const std::string &cfg) {
        DataParser parser;
        EXPECT_TRUE(parser.parse_text(cfg.c_str(), u32(cfg.size()), "test", &tree));
    }
    DataNode *node() const { return tree.root()->child(0); }
    DataTree tree;
};

TEST_F(EffectsTest, ACounterCountsANumberDownToItsEndValue) {
    struct Case {
        const char *what, *desc;
        u32 dt;
        std::vector<i32> shown; // after each step; the last one finishes
    } cases[] = {
        {"a millisecond a point", "q_bonus\n{\n  start_value = 1000\n}\n", 16, {}},
        {"half a point a millisecond", "q_bonus\n{\n  step = 0.5\n  start_value = 1000\n  end_value = 990\n}\n",
         3, {998, 996, 994, 992, 990}}, // each step truncates: 998.5 shows 998, then 996.5 ...
        {"a start at the end value ends at once", "q_bonus\n{\n}\n", 16, {0}},
        // 10 ms at a step of 0.1 (a 32-bit float a hair above a tenth) is one point.
        {"a tenth of a point a millisecond at 10 ms ticks", "q_bonus\n{\n  step = 0.1\n  start_value = 5\n}\n", 10,
         {4, 3, 2, 1, 0}},
        // The shipped step at 100 ms ticks: ten points a tick.
        {"the shipped tenth at 100 ms ticks", "q_bonus\n{\n  step = 0.1\n  start_value = 2000\n  end_value = 1950\n}\n",
         100, {1990, 1980, 1970, 1960, 1950}},
        // 100 ms at 0.3 is 30.0000019 in 32 bits; so is the difference, a whole 30
        // points below the value (in 64 bits it lies a hair under, and 31 go).
        {"three tenths of a point a millisecond at 100 ms ticks",
         "q_bonus\n{\n  step = 0.3\n  start_value = 2000\n  end_value = 1850\n}\n", 100,
         {1970, 1940, 1910, 1880, 1850}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Desc desc(c.desc);
        NumberVisual number;
        CounterEffect counter;
        counter.process_desc(desc.node());
        counter.set_target(&number);
        std::vector<std::string> log;
        Recorder rec(&log);
        counter.add_handler(&rec);
        counter.start();
        EXPECT_EQ("", joined(log)); // tells nobody
        EXPECT_EQ(counter.get_start_value(), counter.get_current());
        EXPECT_EQ(0, number.get_value()); // shown from the first step on
        std::vector<i32> want = c.shown;
        if (want.empty()) // 984, 968, ..., 8, then 0
            for (i32 v = 984; v > 0; v -= 16)
                want.push_back(v);
        if (c.shown.empty())
            want.push_back(0);
        for (size_t i = 0; i < want.size(); ++i) {
            counter.update(c.dt);
            ASSERT_EQ(want[i], number.get_value()) << "step " << i;
            EXPECT_EQ(i + 1 == want.size(), counter.is_finished());
        }
        EXPECT_EQ("finish:0:object", joined(log));
    }

    // A counter on a visual that shows no number counts all the same.
    VisualObject picture(false);
    CounterEffect blind;
    blind.process_desc(Desc("q\n{\n  start_value = 10\n}\n").node());
    blind.set_target(&picture);
    blind.start();
    blind.update(4);
    EXPECT_EQ(6, blind.get_current());
    blind.process_desc(nullptr); // nothing
    EXPECT_EQ(10, blind.get_start_value());
}

TEST_F(EffectsTest, TheRoundTimerCountsDownOnItsNumberAndClock) {
    SizedPage page(64, 64);
    NumberVisual number;
    TimerVisual clock;
    for (int i = 0; i < 16; ++i)
        add_frame(&clock, &page, 8, 8);
    clock.process_desc(Desc("timer\n{\n  x = 4\n}\n").node());
    EXPECT_EQ(16u, clock.get_frame_count());

    AnimatedTimer timer;
    timer.process_desc(Desc("timer\n{\n  full_time = 195000\n}\n").node());
    EXPECT_EQ(195000u, timer.duration());
    timer.set_number_visual(&number);
    timer.set_clock_visual(&clock);
    timer.set_event_id(12);
    std::vector<std::string> log;
    Recorder rec(&log);
    timer.add_handler(&rec);
    clock.set_frame(9);
    timer.restart();
    EXPECT_EQ(1950, number.get_value());
    EXPECT_EQ(0u, clock.get_frame());
    EXPECT_EQ("", joined(log));
    struct Stop {
        u32 at;
        i32 number;
        u32 frame;
    } stops[] = {{1000, 1940, 0}, {12980, 1820, 0}, {13000, 1820, 1}, {194980, 0, 14}};
    u32 now = 0;
    for (const Stop &s : stops) {
        for (; now < s.at; now += 20)
            timer.update(20);
        EXPECT_EQ(s.number, number.get_value()) << s.at;
        EXPECT_EQ(s.frame, clock.get_frame()) << s.at;
    }
    // Paused, both displays stand still.
    timer.pause();
    timer.update(20);
    EXPECT_EQ(194980u, timer.elapsed());
    timer.resume();
    EXPECT_EQ("pause:12:null resume:12:null", joined(log));
    log.clear();
    timer.update(20);
    EXPECT_EQ(15u, clock.get_frame());
    EXPECT_EQ(0, number.get_value());
    EXPECT_EQ("finish:12:null", joined(log));

    // A step that passes the end lands on it; a zero duration ends at the first step.
    timer.set_duration(1000);
    timer.start();
    timer.update(990);
    EXPECT_EQ(0, number.get_value());
    EXPECT_EQ(14u, clock.get_frame());
    timer.update(50);
    EXPECT_TRUE(timer.is_finished());
    EXPECT_EQ(15u, clock.get_frame());
    timer.set_duration(0);
    timer.start();
    EXPECT_EQ(0, number.get_value());
    timer.update(0);
    EXPECT_TRUE(timer.is_finished());
    EXPECT_EQ(15u, clock.get_frame());
}

TEST_F(EffectsTest, TheRoundTimerLeavesDeletedOrEmptyDisplaysAlone) {
    NumberVisual *number = new NumberVisual;
    TimerVisual *clock = new TimerVisual; // no frames: stays on frame 0
    clock->process_desc(Desc("timer\n{\n}\n").node());
    EXPECT_EQ(0u, clock->get_frame_count());
    AnimatedTimer timer;
    timer.set_duration(1000);
    timer.set_number_visual(number);
    timer.set_clock_visual(clock);
    timer.start();
    timer.update(500);
    EXPECT_EQ(0u, clock->get_frame());
    EXPECT_EQ(5, number->get_value());
    delete number;
    delete clock;
    EXPECT_EQ(nullptr, timer.number_visual());
    EXPECT_EQ(nullptr, timer.clock_visual());
    timer.update(600);
    EXPECT_TRUE(timer.is_finished());
    timer.process_desc(nullptr); // logged; the duration stays
    EXPECT_EQ(1000u, timer.duration());
}

} // namespace
} // namespace effects_test
