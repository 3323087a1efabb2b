// Effects on visual objects through the whole drawing path: objects from an atlas
// that the package builder made, effects handed to the manager and stepped by the
// per-tick pass with chosen milliseconds, frames rendered at fixed times, checked
// pixel by pixel and saved as PNGs (one per time, and a strip of them all).
#include "WorldFrameFixture.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Engine/Scene/FrameEffect.h"
#include "Engine/Scene/Fly.h"
#include "Engine/Scene/PathEffect.h"
#include "Engine/Scene/TransparencyEffect.h"
#include "Engine/Scene/VisualObject.h"

#include <map>

namespace video_test {
namespace {

const u32 Orange = 0xFFFF8000u, Purple = 0xFF8000FFu, Grey = 0xFF808080u;

class EffectsPixelTest : public WorldFrameTest {
public:
    void build_atlas() {
        // A card of four coloured quarters with a grey frame, so that its pieces show
        // where they came from.
        Image card(24, 30, Grey);
        for (u32 y = 1; y < 29; ++y)
            for (u32 x = 1; x < 23; ++x)
                card.at(x, y) = y < 15 ? (x < 12 ? Red : Blue) : (x < 12 ? Yellow : Purple);
        const std::pair<const char *, Image> images[] = {
            {"ball", Image(8, 8, Orange)}, {"square", Image(16, 16, Green)}, {"card", card},
            {"orden_0", Image(12, 12, 0xFF400000u)}, {"orden_1", Image(12, 12, 0xFF800000u)},
            {"orden_2", Image(12, 12, 0xFFC00000u)}, {"orden_3", Image(12, 12, Red)},
        };
        for (const auto &image : images)
            pictures[image.first] = image.second;
        pack_atlas(this, "Effects", "fx", 64, {std::begin(images), std::end(images)});
    }

    // Whether the picture lies in the frame at (x, y), texel for texel, tinted by alpha.
    testing::AssertionResult shows(const std::vector<u32> &f, const char *image, int x0, int y0, u32 alpha = 255) {
        const Image &src = pictures.at(image);
        for (u32 y = 0; y < src.height; ++y)
            for (u32 x = 0; x < src.width; ++x) {
                u32 want = alpha_blend((src.at(x, y) & 0x00FFFFFFu) | alpha << 24, Black);
                u32 got = px(f, x0 + int(x), y0 + int(y));
                if (got != want)
                    return testing::AssertionFailure() << image << " texel (" << x << ", " << y << ") is " << std::hex
                                                       << got << ", expected " << want;
            }
        return testing::AssertionSuccess();
    }

    std::map<std::string, Image> pictures;
};

TEST_F(EffectsPixelTest, EffectsDrivenByTheTickPassDrawTheirObjectsAtFixedTimes) {
    build_atlas();
    VisualObject ball(false), square(false), orden(false), card(false);
    ASSERT_TRUE(ball.set_image("Effects:fx.ball"));
    ASSERT_TRUE(square.set_image("Effects:fx.square"));
    ASSERT_EQ(4u, orden.image().construct("Effects:fx.orden_*"));
    ASSERT_TRUE(card.set_image("Effects:fx.card"));
    for (VisualObject *v : {&ball, &square, &orden, &card})
        v->z = 50;
    square.set_position(8, 40);
    orden.set_position(40, 42);
    card.set_align(2, 2);
    card.set_position(112, 75); // drawn from (100, 60)
    for (VisualObject *v : {&ball, &square, &orden})
        scene->add(v);

    Fly *fly = new Fly(4, 4, 132, 4, 400);
    fly->set_target(&ball);
    fly->start();
    manager->add(fly, 1);
    const float fade_keys[] = {0.0f, 100.0f};
    TransparencyEffect *fade = new TransparencyEffect(fade_keys, 2, 400);
    fade->set_target(&square);
    fade->start();
    manager->add(fade, 2);
    FrameEffect *countdown = new FrameEffect;
    countdown->start_frame = 3;
    countdown->set_duration(400);
    countdown->set_target(&orden);
    countdown->start();
    manager->add(countdown, 3);
    // The game takes the card off its own scene: only the pieces are seen.
    PathEffect::restart_directions();
    PathEffect *shatter = new PathEffect(3, 3, 30, 400);
    shatter->set_target(&card);
    shatter->start();
    manager->add(shatter, 4);

    std::string folder = frames_folder("effects");
    std::vector<std::vector<u32>> shots;
    int now = 0;
    for (int t : {0, 100, 200, 300, 400, 500}) {
        SCOPED_TRACE(t);
        for (; now < t; now += 20)
            Updatable::update_all(20);
        std::vector<u32> f = draw();
        save_frame(folder, "effects", t);
        shots.push_back(f);

        // The flight is drawn one step behind the clock and ends on its end point.
        int e = t > 0 ? t - 20 : 0;
        f32 share = f32(e - 400) * f32(e - 400) / (400.0f * 400.0f);
        int ball_x = t == 0 ? 0 : t >= 400 ? 132 : int(132.0f - 128.0f * share);
        if (t > 0) {
            EXPECT_TRUE(shows(f, "ball", ball_x, 4));
        }
        // The fade: 0 to 100 % transparency, one step behind; the step at 400 ms
        // finishes it without applying the last key.
        u32 transparency = u32((e < 380 ? e : 380) * 100 / 400);
        u32 alpha = u32((1.0f - f32(transparency) / 100.0f) * 255.0f);
        EXPECT_TRUE(shows(f, "square", 8, 40, alpha));
        // The countdown shows frame 3 - t / 100, then 0.
        int frame = t >= 300 ? 0 : 3 - t / 100;
        EXPECT_TRUE(shows(f, ("orden_" + std::to_string(frame)).c_str(), 40, 42));
        if (t == 200) {
            // The first piece lies over the others (equal depth: the first queued is
            // drawn last): 45 % of the way out and 45 % transparent.
            const Vector2<float> &from = shatter->piece_from(0), &to = shatter->piece_to(0);
            int x = int(from.x + (to.x - from.x) * 0.45f), y = int(from.y + (to.y - from.y) * 0.45f);
            EXPECT_EQ(alpha_blend((Grey & 0xFFFFFFu) | 140u << 24, Black), px(f, x, y));
            EXPECT_EQ(alpha_blend((Red & 0xFFFFFFu) | 140u << 24, Black), px(f, x + 1, y + 1));
        }
    }
    // At the start the pieces lie where the card would be, whole and opaque.
    EXPECT_TRUE(shows(shots[0], "card", 100, 60));
    // Finished, they are gone with their scene.
    for (int y = 50; y < 110; ++y)
        for (int x = 80; x < 150; ++x)
            ASSERT_EQ(Black, px(shots[5], x, y)) << x << ", " << y;
    EXPECT_EQ(0u, manager->count());

    // The whole sequence side by side at twice the size, for a person to look at.
    save_strip(shots, folder + "/effects_timeline.png");
    RecordProperty("frames", folder);
}

TEST_F(EffectsPixelTest, AnInsetObjectDrawsItsPictureWithoutTheBorder) {
    build_atlas();
    DataTree tree;
    DataParser parser;
    const std::string cfg = "VisualObject\n{\n  image:s = \"Effects:fx.card\"\n  x = 40\n  y = 30\n"
                            "  hor_align = 2\n  ver_align = 2\n  z = 5\n}\n";
    ASSERT_TRUE(parser.parse_text(cfg.c_str(), u32(cfg.size()), "test", &tree));
    VisualObject framed(true);
    framed.process_desc(tree.root()->child(0));
    EXPECT_EQ(1, framed.source_rect().top);
    EXPECT_EQ(23, framed.source_rect().right);
    EXPECT_EQ(29, framed.source_rect().bottom);
    // 22 x 28 inside the grey border, centred on (40, 30).
    EXPECT_EQ(29.0f, framed.get_left());
    EXPECT_EQ(16.0f, framed.get_top());
    scene->add(&framed);
    std::vector<u32> f = draw();
    EXPECT_EQ(Red, px(f, 29, 16));
    EXPECT_EQ(Purple, px(f, 50, 43));
    EXPECT_EQ(Black, px(f, 28, 16));
    EXPECT_EQ(Black, px(f, 51, 44));

    // A frame past the last draws nothing and says so on each draw.
    framed.set_frame(3);
    CaptureLogOutput::lines().clear();
    draw();
    f = draw();
    EXPECT_EQ(Black, px(f, 40, 30));
    EXPECT_EQ(2, count_of("invalid frame requested (3/1),returning dummy\n"));
}

} // namespace
} // namespace video_test
