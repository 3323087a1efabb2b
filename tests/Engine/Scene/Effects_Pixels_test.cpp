// Effects on visual objects through the whole drawing path: objects from an atlas
// that the package builder made, effects handed to the manager and stepped by the
// per-tick pass with chosen milliseconds, frames rendered at fixed times, checked
// pixel by pixel and saved as PNGs (one per time, and a strip of them all).
#include "Driver/Video/Render2DFixture.h"
#include "Driver/Video/TextureFixture.h"

#include "Core/Runtime/Updatable.h"
#include "Engine/Scene/FrameEffect.h"
#include "Engine/Scene/Fly.h"
#include "Engine/Scene/PathEffect.h"
#include "Engine/Scene/Scene2D.h"
#include "Engine/Scene/TransparencyEffect.h"
#include "Engine/Scene/VOEffectManager.h"
#include "Engine/Scene/VisualObject.h"
#include "Engine/Scene/World2D.h"

#include <cstdio>
#include <filesystem>
#include <map>

namespace video_test {
namespace {

const u32 Orange = 0xFFFF8000u, Purple = 0xFF8000FFu, Grey = 0xFF808080u;

// Where the frames go: $VANTAS_TEST_FRAMES when set, else the test temp folder.
std::string frames_folder(const char *name) {
    const char *env = std::getenv("VANTAS_TEST_FRAMES");
    std::string dir = (env && *env ? std::string(env) : testing::TempDir() + "vantas-frames") + "/" + name;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

class EffectsPixelTest : public TextureTest {
public:
    static constexpr int FW = 160, FH = 120;

    EffectsPixelTest() {
        window_w = FW;
        window_h = FH;
    }
    void SetUp() override {
        TextureTest::SetUp();
        world = World2D::Instance();
        manager = VOEffectManager::Instance();
        Updatable::update_all(0); // the manager's first pass after its creation steps by 0
        scene = world->create_scene();
    }
    void TearDown() override {
        manager->clear();
        scene->clear();
        world->destroy_scene(scene);
        TextureTest::TearDown();
    }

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
        std::string sources;
        for (const auto &image : images) {
            std::string error;
            ASSERT_TRUE(packwriter::write_png(path(std::string(image.first) + ".png"), image.second, &error)) << error;
            sources += std::string(" ") + image.first + ".png";
            pictures[image.first] = image.second;
        }
        PackageWriter writer("Effects");
        std::string error;
        ASSERT_TRUE(packwriter::read_description("atlas fx 64 64" + sources + " padding=1\n", dir, &writer, &error))
            << error;
        ASSERT_TRUE(load(writer));
    }

    std::vector<u32> draw() {
        Render2D *r2d = video->render2d();
        EXPECT_TRUE(render->clear(Black, 1.0f));
        EXPECT_TRUE(render->begin());
        render->set_lighting(false);
        r2d->begin();
        world->visualize(1);
        r2d->end();
        EXPECT_TRUE(render->end());
        return frame();
    }
    static u32 px(const std::vector<u32> &f, int x, int y) { return f[size_t(y) * FW + x]; }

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

    // The frames side by side, each pixel doubled, with a grey gap between them.
    static bool save_strip(const std::vector<std::vector<u32>> &shots, const std::string &file) {
        const u32 gap = 4, w = FW * 2, h = FH * 2;
        Image strip(u32(shots.size()) * (w + gap) - gap, h, 0xFF404040u);
        for (size_t i = 0; i < shots.size(); ++i)
            for (u32 y = 0; y < h; ++y)
                for (u32 x = 0; x < w; ++x)
                    strip.at(u32(i) * (w + gap) + x, y) = px(shots[i], int(x / 2), int(y / 2));
        std::string error;
        bool ok = packwriter::write_png(file, strip, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    World2D *world = nullptr;
    VOEffectManager *manager = nullptr;
    Scene2D *scene = nullptr;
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
        char name[64];
        snprintf(name, sizeof(name), "/effects_t%04d.png", t);
        ASSERT_TRUE(d3d9_test_save_png(device(), (folder + name).c_str()));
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
    ASSERT_TRUE(save_strip(shots, folder + "/effects_timeline.png"));
    RecordProperty("frames", folder);
}

} // namespace
} // namespace video_test
