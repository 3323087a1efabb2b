// Shared by the tests that render effects over time: a 160 x 120 window, the world
// with one scene of the test's own, the effect manager started, frames of layer 1
// read back, and PNGs of them for a person to look at ($VANTAS_TEST_FRAMES/<name>
// when set, else <build folder>/screenshots/frames/<name>).
#pragma once

#include "Driver/Video/Render2DFixture.h"
#include "Driver/Video/TextureFixture.h"
#include "Screenshots.h"

#include "Core/Runtime/Updatable.h"
#include "Engine/Scene/Scene2D.h"
#include "Engine/Scene/VOEffectManager.h"
#include "Engine/Scene/World2D.h"

namespace video_test {

// One frame of the world's layer 1 drawn through the video system's batcher, read back.
inline std::vector<u32> draw_world(VideoTest *t) {
    Render2D *r2d = t->video->render2d();
    EXPECT_TRUE(t->render->clear(Black, 1.0f));
    EXPECT_TRUE(t->render->begin());
    t->render->set_lighting(false);
    r2d->begin();
    World2D::Instance()->visualize(1);
    r2d->end();
    EXPECT_TRUE(t->render->end());
    return t->frame();
}

// Writes the images as PNGs into the test's folder, packs them into the atlas
// "<package>:<atlas>" on pages of page x page pixels (padding 1) and loads the package.
inline void pack_atlas(TextureTest *t, const std::string &package, const std::string &atlas, u32 page,
                       const std::vector<std::pair<std::string, Image>> &images) {
    std::string sources, error;
    for (const auto &image : images) {
        ASSERT_TRUE(packwriter::write_png(t->path(image.first + ".png"), image.second, &error)) << error;
        sources += " " + image.first + ".png";
    }
    PackageWriter writer(package);
    const std::string size = std::to_string(page);
    ASSERT_TRUE(packwriter::read_description("atlas " + atlas + " " + size + " " + size + sources + " padding=1\n",
                                             t->dir, &writer, &error))
        << error;
    ASSERT_TRUE(t->load(writer));
}

class WorldFrameTest : public TextureTest {
public:
    static constexpr int FW = 160, FH = 120;

    WorldFrameTest() {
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

    std::vector<u32> draw() { return draw_world(this); }
    static u32 px(const std::vector<u32> &f, int x, int y) { return f[size_t(y) * FW + x]; }

    // The last presented frame as "<folder>/<prefix>_t<ms>.png".
    void save_frame(const std::string &folder, const char *prefix, int t) {
        char name[64];
        snprintf(name, sizeof(name), "/%s_t%04d.png", prefix, t);
        EXPECT_TRUE(d3d9_test_save_png(device(), (folder + name).c_str())) << folder << name;
    }
    // The frames side by side, each pixel doubled, with a grey gap between them.
    static void save_strip(const std::vector<std::vector<u32>> &shots, const std::string &file) {
        const u32 gap = 4, w = FW * 2, h = FH * 2;
        Image strip(u32(shots.size()) * (w + gap) - gap, h, 0xFF404040u);
        for (size_t i = 0; i < shots.size(); ++i)
            for (u32 y = 0; y < h; ++y)
                for (u32 x = 0; x < w; ++x)
                    strip.at(u32(i) * (w + gap) + x, y) = px(shots[i], int(x / 2), int(y / 2));
        std::string error;
        EXPECT_TRUE(packwriter::write_png(file, strip, &error)) << error;
    }

    World2D *world = nullptr;
    VOEffectManager *manager = nullptr;
    Scene2D *scene = nullptr;
};

} // namespace video_test
