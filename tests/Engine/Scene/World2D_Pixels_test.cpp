// A scene from an atlas that the package builder made, drawn through the world, the
// batcher and the device: transforms through a hierarchy, depth order, the three
// blendings, layers and scene order, and the frame animation over ticks.
#include "WorldFrameFixture.h"
#include "Screenshots.h"

#include "Engine/Scene/Scene2D.h"
#include "Engine/Scene/Sprite2D.h"
#include "Engine/Scene/World2D.h"

#include <map>

namespace video_test {
namespace {

// A sprite that hangs in a hierarchy and draws under its world transform, as the
// widgets do.
struct WorldSprite : Sprite2D {
    void visualize(Render2D *r) override {
        const TextureImage::Frame &f = image().get_frame(frame_index());
        if (f.texture)
            r->Image(f, 0, 0, z, color(), int(blending()), *world_transform());
    }
};

Image card_pattern(u32 seed) {
    Image image(8, 10);
    for (u32 y = 0; y < 10; ++y)
        for (u32 x = 0; x < 8; ++x)
            image.at(x, y) = 0xFF000000u | (x * 29 + seed) % 256 << 16 | (y * 23 + seed) % 256 << 8 | (seed * 7) % 256;
    return image;
}

// Red top-left texel on white: shows where a turned image's corner went.
Image marked_block() {
    Image image(4, 4, White);
    image.at(0, 0) = Red;
    return image;
}

class SceneTest : public TextureTest {
public:
    void SetUp() override {
        TextureTest::SetUp();
        world = World2D::Instance();
    }
    void TearDown() override {
        for (Scene2D *s : scenes)
            world->destroy_scene(s);
        TextureTest::TearDown();
    }

    void build_atlas() {
        const std::pair<const char *, Image> images[] = {
            {"card_back", card_pattern(11)},    {"card_front", card_pattern(97)}, {"glass", Image(6, 6, 0x80FFFFFFu)},
            {"glow", Image(6, 6, 0xFF303030u)}, {"anim_0", Image(4, 4, Red)},     {"anim_1", Image(4, 4, Green)},
            {"anim_2", Image(4, 4, Blue)},      {"anim_3", Image(4, 4, Yellow)},  {"block", Image(4, 4, Cyan)},
            {"mark", marked_block()},
        };
        for (const auto &image : images)
            pictures[image.first] = image.second;
        pack_atlas(this, "Scene", "cards", 64, {std::begin(images), std::end(images)});
    }

    Scene2D *new_scene() {
        scenes.push_back(world->create_scene());
        return scenes.back();
    }

    std::vector<u32> draw() { return draw_world(this); }

    // The image as the device draws it under `m`, painted with `blend`: the texel under
    // each pixel centre (the transforms here put texel centres on pixel centres, where
    // the pages' filter gives the texel itself).
    template <class Blend> void paint(Picture *want, const char *image, const Matrix2D<float> &m, Blend blend) const {
        const Image &src = pictures.at(image);
        Matrix2D<float> inv = m.inverse();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float u, v;
                inv.transform(x + 0.5f, y + 0.5f, &u, &v);
                if (u < 0 || v < 0 || u >= float(src.width) || v >= float(src.height))
                    continue;
                u32 s = src.at(u32(u), u32(v));
                want->paint(x, y, x + 1, y + 1, [&](u32 d) { return blend(s, d); });
            }
    }
    void opaque(Picture *want, const char *image, const Matrix2D<float> &m) const {
        paint(want, image, m, [](u32 s, u32) { return s; });
    }

    World2D *world = nullptr;
    std::vector<Scene2D *> scenes;
    std::map<std::string, Image> pictures;
};

TEST_F(SceneTest, AWorldOfSpritesDrawsTheExpectedPixels) {
    build_atlas();
    Scene2D *scene = new_scene();

    // Listed front first: the depth, not the list, puts it in front.
    Sprite2D back, front, glass, glow;
    ASSERT_TRUE(front.set_image("Scene:cards.card_front"));
    ASSERT_TRUE(back.set_image("Scene:cards.card_back"));
    ASSERT_TRUE(glass.set_image("Scene:cards.glass"));
    ASSERT_TRUE(glow.set_image("Scene:cards.glow"));
    front.set_blending(Sprite2D::BlendOpaque);
    back.set_blending(Sprite2D::BlendOpaque);
    glow.set_blending(Sprite2D::BlendAdditive);
    front.set_transform(6, 5, 10, 0, 1, 1);
    back.set_transform(2, 2, 20, 0, 1, 1);
    glass.set_transform(4, 4, 5, 0, 1, 1);
    glow.set_transform(10, 9, 30, 0, 1, 1);
    for (Sprite2D *s : {&front, &back, &glass, &glow})
        scene->add(s);

    // A turned parent; one child drawn under its world transform (its own place
    // turned with the parent), one plain sprite child drawn with its local transform
    // only. (Whole quarter turns at scale 1 keep texel centres on pixel centres, so
    // the pages' linear filter gives the texels exactly.)
    Sprite2D holder, local_only;
    WorldSprite turned;
    ASSERT_TRUE(holder.set_image("Scene:cards.block"));
    ASSERT_TRUE(turned.set_image("Scene:cards.mark"));
    ASSERT_TRUE(local_only.set_image("Scene:cards.mark"));
    holder.set_blending(Sprite2D::BlendOpaque);
    turned.set_blending(Sprite2D::BlendOpaque);
    local_only.set_blending(Sprite2D::BlendOpaque);
    holder.set_transform(30, 4, 50, float(M_PI / 2), 1, 1);
    holder.add_child(&turned);
    holder.add_child(&local_only);
    turned.set_transform(6, 0, 50, 0, 1, 1);
    local_only.set_transform(20, 30, 50, 0, 1, 1);
    for (Sprite2D *s : {&holder, static_cast<Sprite2D *>(&turned), &local_only})
        scene->add(s);
    float wx, wy;
    local_only.world_transform()->transform(0, 0, &wx, &wy);
    EXPECT_NEAR(0.0f, wx, 1e-4f); // where it would be under its parent
    EXPECT_NEAR(24.0f, wy, 1e-4f);

    // The frame animation, stepped by the tick pass: 100 ms a frame.
    Sprite2D anim;
    ASSERT_EQ(4u, anim.image().construct("Scene:cards.anim_*"));
    anim.set_blending(Sprite2D::BlendOpaque);
    anim.set_transform(50, 30, 5, 0, 1, 1);
    anim.frame_speed = 0.01f;
    anim.active = 1;
    scene->add(&anim);

    // Two scenes of layer 1 are visited in creation order; at equal depth and page the
    // batcher draws the later-queued sprite first, so the first scene's tile ends on
    // top. A layer-2 scene is not drawn by layer 1's pass.
    Sprite2D red_tile, green_tile, hidden;
    ASSERT_TRUE(red_tile.set_image("Scene:cards.anim_0"));
    ASSERT_TRUE(green_tile.set_image("Scene:cards.anim_1"));
    ASSERT_TRUE(hidden.set_image("Scene:cards.block"));
    red_tile.set_transform(40, 40, 15, 0, 1, 1);
    green_tile.set_transform(42, 42, 15, 0, 1, 1);
    hidden.set_transform(0, 40, 1, 0, 1, 1);
    scene->add(&red_tile);
    new_scene()->add(&green_tile);
    Scene2D *overlay = new_scene();
    overlay->layer = 2;
    overlay->add(&hidden);

    auto expected = [&](const char *anim_frame) {
        Picture want;
        opaque(&want, "card_back", back.transform);
        opaque(&want, "card_front", front.transform);
        opaque(&want, "block", holder.transform);
        opaque(&want, "mark", *turned.world_transform());
        opaque(&want, "mark", local_only.transform);
        opaque(&want, anim_frame, anim.transform);
        paint(&want, "anim_1", green_tile.transform, alpha_blend);
        paint(&want, "anim_0", red_tile.transform, alpha_blend);
        paint(&want, "glass", glass.transform, alpha_blend);
        paint(&want, "glow", glow.transform, add_saturated);
        return want;
    };

    Updatable::update_all(0); // activation: the first tick is 0
    std::vector<u32> got = draw();
    Picture want = expected("anim_0");
    EXPECT_TRUE(same_frame(got, want));
    // Spot checks that the expected picture says what the scene means.
    EXPECT_EQ(Red, at(got, 29, 10)); // the turned child's marked corner: left of its origin
    EXPECT_EQ(White, at(got, 26, 13));
    EXPECT_EQ(Red, at(got, 43, 43)); // the first scene's tile queued first
    EXPECT_EQ(Green, at(got, 45, 45));
    EXPECT_EQ(Black, at(got, 1, 41)); // layer 2 left out
    EXPECT_EQ(alpha_blend(0x80FFFFFFu, pictures["card_front"].at(0, 0)), at(got, 6, 5));

    std::string shot = screenshot_folder("scene") + "/scene2d_world.png";
    ASSERT_TRUE(d3d9_test_save_png(device(), shot.c_str())) << shot;
    RecordProperty("screenshot", shot);

    // 250 ms later the animation shows its third frame; it wraps after the fourth.
    Updatable::update_all(250);
    EXPECT_TRUE(same_frame(draw(), expected("anim_2")));
    Updatable::update_all(120);
    EXPECT_TRUE(same_frame(draw(), expected("anim_3")));
    Updatable::update_all(100);
    EXPECT_TRUE(same_frame(draw(), expected("anim_0")));

    // Moving the parent moves the world-drawn child, not the plain one.
    holder.set_transform(36, 4, 50, float(M_PI / 2), 1, 1);
    std::vector<u32> moved = draw();
    EXPECT_EQ(Red, at(moved, 35, 10));
    EXPECT_EQ(Red, at(moved, 20, 30)); // the plain child's own corner, where it was
    for (Scene2D *s : scenes)
        s->clear();
}

TEST_F(SceneTest, SpritesWithoutAFrameOrADepthDrawNothing) {
    build_atlas();
    Scene2D *scene = new_scene();
    Sprite2D empty, no_depth, deep;
    ASSERT_TRUE(no_depth.set_image("Scene:cards.block"));
    ASSERT_TRUE(deep.set_image("Scene:cards.block"));
    empty.set_transform(1, 1, 5, 0, 1, 1);
    empty.frame_speed = 1.0f;
    empty.active = 1;
    deep.set_transform(8, 8, 20000, 0, 1, 1);
    for (Sprite2D *s : {&empty, &no_depth, &deep})
        scene->add(s);
    Updatable::update_all(0);
    Updatable::update_all(100);
    CaptureLogOutput::lines().clear();
    std::vector<u32> got = draw();
    EXPECT_TRUE(same_frame(got, Picture()));
    EXPECT_EQ(0.0f, empty.frame_position);
    EXPECT_EQ("invalid frame requested (0/0),returning dummy\n", lines_of('W', "TextureImage"));
    EXPECT_EQ(2, count_of("value of z component of the 'pos' arg of the Render2D::Image methods is not between 1 and "
                          "1000 values range;\n"));
    scene->clear();
}

} // namespace
} // namespace video_test
