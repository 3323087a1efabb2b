// From PNG files to the screen: the package builder packs images into an atlas, the
// package loads, texture images bind to it, and the batcher draws them pixel-exact.
#include "Render2DFixture.h"
#include "Screenshots.h"
#include "TextureFixture.h"

#include "Driver/Video/TextureImage.h"

namespace video_test {
namespace {

// Every pixel of the image differs from its neighbours, all opaque.
Image opaque_pattern(u32 w, u32 h, u32 seed) {
    Image image(w, h);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            image.at(x, y) = 0xFF000000u | (x * 40 + seed) % 256 << 16 | (y * 30 + seed) % 256 << 8 | seed;
    return image;
}

class AtlasSceneTest : public TextureTest {
public:
    void write_png(const std::string &file, const Image &image) {
        std::string error;
        ASSERT_TRUE(packwriter::write_png(path(file), image, &error)) << error;
    }
    // The image's pixels at (x, y) of the expected frame; translucent ones blended.
    static void place(Picture *want, const Image &image, int x, int y, int left = 0, int top = 0, int right = -1,
                      int bottom = -1) {
        right = right < 0 ? int(image.width) : right;
        bottom = bottom < 0 ? int(image.height) : bottom;
        for (int v = top; v < bottom; ++v)
            for (int u = left; u < right; ++u) {
                u32 s = image.at(u32(u), u32(v));
                want->paint(x + u - left, y + v - top, x + u - left + 1, y + v - top + 1,
                            [s](u32 d) { return alpha_blend(s, d); });
            }
    }
};

TEST_F(AtlasSceneTest, SpritesFromABuiltAtlasDrawTheirSourcePixels) {
    Image ace = opaque_pattern(6, 8, 11), two = opaque_pattern(6, 8, 97), glow(4, 4, 0x80FF8000u);
    Image dots[3] = {Image(2, 2, Red), Image(2, 2, Green), Image(2, 2, Blue)};
    write_png("ace.png", ace);
    write_png("two.png", two);
    write_png("glow.png", glow);
    for (int i = 0; i < 3; ++i)
        write_png("dot_" + std::to_string(i) + ".png", dots[i]);
    // Small pages, so that the images spread over more than one.
    PackageWriter writer("Scene");
    std::string error;
    ASSERT_TRUE(packwriter::read_description("atlas cards 12 12 ace.png two.png glow.png dot_*.png padding=1\n",
                                             dir, &writer, &error))
        << error;
    ASSERT_TRUE(load(writer));

    TextureImage ace_image, two_image, glow_image, dot_images;
    ASSERT_EQ(1u, ace_image.construct("Scene:cards.ace"));
    ASSERT_EQ(1u, two_image.construct("Scene:cards.two"));
    ASSERT_EQ(1u, glow_image.construct("Scene:cards.glow"));
    ASSERT_EQ(3u, dot_images.construct("Scene:cards.dot_*"));
    TextureAtlas *atlas = TextureAtlas::get("Scene:cards");
    ASSERT_NE(nullptr, atlas);
    EXPECT_GT(atlas->page_count(), 1u);

    Render2D *r2d = video->render2d();
    ASSERT_TRUE(render->clear(Black, 1.0f));
    ASSERT_TRUE(render->begin());
    render->set_lighting(false);
    r2d->begin();
    Matrix2D<float> none;
    r2d->Image(ace_image.get_frame(0), 2, 2, 10, White, Render2D::BlendOpaque, none);
    r2d->Image(two_image.get_frame(0), 5, 6, 5, White, Render2D::BlendOpaque, none); // in front of the ace
    r2d->Image(glow_image.get_frame(0), 4, 10, 900, White, Render2D::BlendAlpha, none); // over both anyway
    for (u32 i = 0; i < 3; ++i)
        r2d->Image(dot_images.get_frame(i), 20 + 3 * float(i), 2, 5, White, Render2D::BlendOpaque, none);
    // Columns 1..4 and rows 2..5 of the ace.
    r2d->Image(ace_image.get_frame(0), 2, 1, 5, 6, 30, 10, 5, White, Render2D::BlendOpaque, none);
    r2d->end();
    ASSERT_TRUE(render->end());
    std::vector<u32> got = frame();

    Picture want;
    place(&want, ace, 2, 2);
    place(&want, two, 5, 6);
    place(&want, glow, 4, 10);
    for (int i = 0; i < 3; ++i)
        place(&want, dots[i], 20 + 3 * i, 2);
    place(&want, ace, 30, 10, 1, 2, 5, 6);
    EXPECT_TRUE(same_frame(got, want));

    std::string shot = screenshot_folder("video") + "/render2d_atlas_scene.png";
    ASSERT_TRUE(d3d9_test_save_png(device(), shot.c_str())) << shot;
    RecordProperty("screenshot", shot);
    Image saved;
    ASSERT_TRUE(packwriter::load_png(shot, &saved, &error)) << error;
    ASSERT_EQ(u32(W), saved.width);
    ASSERT_EQ(u32(H), saved.height);
    EXPECT_EQ(got, std::vector<u32>(saved.pixels.begin(), saved.pixels.end()));
}

} // namespace
} // namespace video_test
