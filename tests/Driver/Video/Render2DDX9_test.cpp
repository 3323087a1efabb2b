// The Direct3D 9 sprite batcher end to end: queued sprites and lines read back as
// exact pixels (order, blending, snapping, scaling, long runs), its built-in
// resources, the device state it leaves, and a screenshot of a small scene.
#include "Render2DFixture.h"
#include "Screenshots.h"
#include "VideoFixture.h"

#include "Driver/Video/Render2DDX9.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace video_test {
namespace {

// Queues sprites and lines through Render2DDX9 and compares the frame read back with a Picture
// painted by hand in the expected drawing order. A test opens a pass, queues with put, Image or
// Lines, and closes the pass; drawing happens in r2d->end, so statistics are read after it and
// before the frame is finished. The fixture owns the textures, and a restart of the video system
// makes the r2d pointer stale. Other tests cover the built-in resources, the device state around a
// pass, a device reset and a saved screenshot.
class BatcherTest : public VideoTest {
public:
    // The sizes must be written before start, which builds the video system from them. The first
    // pair is the logical screen and the second the window; equal pairs make one unit one pixel.
    void SetUp() override {
        VideoTest::SetUp();
        config.write_sizes(W, H, W, H);
        ASSERT_NE(nullptr, start());
        r2d = static_cast<Render2DDX9 *>(video->render2d());
        ASSERT_NE(nullptr, r2d);
    }
    // The textures belong to the test and go first, while the video system they were made for is
    // still up.
    void TearDown() override {
        for (Texture *t : textures)
            delete t;
        VideoTest::TearDown();
    }

    // A w x h texture of one colour (white unless given).
    Texture *solid(int w, int h, u32 color = White) {
        return texture(w, h, std::vector<u32>(size_t(w) * h, color));
    }
    // Numbers the name by the textures made so far, so each texture of a test gets a name of its
    // own.
    Texture *texture(int w, int h, const std::vector<u32> &texels) {
        std::string name = "test:tex" + std::to_string(textures.size());
        Texture *t = make_texture(name.c_str(), w, h, texels);
        EXPECT_NE(nullptr, t);
        textures.push_back(t);
        return t;
    }
    static TextureImage::Frame whole(Texture *t) { return {t, 0, 0, 1, 1}; }

    // The order matters: the frame is cleared and begun before the batcher starts its pass. The
    // clear to black gives the background the expected pictures start from.
    void open_pass() {
        ASSERT_TRUE(render->clear(Black, 1.0f));
        ASSERT_TRUE(render->begin());
        render->set_lighting(false); // the stages do this before every 2D pass
        r2d->begin();
    }
    // r2d->end draws what was queued, so it has to come before render->end closes the scene; only
    // then is the frame read back.
    std::vector<u32> close_pass() {
        r2d->end();
        EXPECT_TRUE(render->end());
        return frame();
    }
    void put(Texture *t, float x, float y, float z, int blending = Render2D::BlendOpaque, u32 color = White,
             const Matrix2D<float> &m = Matrix2D<float>()) {
        r2d->Image(whole(t), x, y, z, color, blending, m);
    }

    BatcherConfig config;
    Render2DDX9 *r2d = nullptr;
    std::vector<Texture *> textures;
};

TEST_F(BatcherTest, BuiltInResourcesAreMadeFromTheirRecords) {
    EXPECT_EQ(hash_string("Render2DDX9"), r2d->class_id());
    ASSERT_NE(nullptr, r2d->vertex_decl());
    ASSERT_NE(nullptr, r2d->vertex_prog());
    ASSERT_NE(nullptr, r2d->fragment_shader());
    EXPECT_STREQ("Render2DDX9:vdecl", r2d->vertex_decl()->name.text());
    EXPECT_STREQ("Render2DDX9:vprog", r2d->vertex_prog()->name.text());
    EXPECT_STREQ("Render2DDX9:fshader", r2d->fragment_shader()->name.text());
    // Unlike the two programs below, the declaration does get its device object.
    EXPECT_TRUE(static_cast<VertexDeclDX9 *>(r2d->vertex_decl())->has_object());
    // Shader use is off: the byte code is kept, no device shader is made.
    EXPECT_EQ(84u, static_cast<VertexProgDX9 *>(r2d->vertex_prog())->code_size());
    // Both sizes are the record size less the 20 bytes before the payload: 104 - 20 = 84 and 52 -
    // 20 = 32.
    EXPECT_EQ(32u, static_cast<FragmentShaderDX9 *>(r2d->fragment_shader())->code_size());

    struct Case {
        u32 (*record)(u8 *, u32);
        const char *class_name;
        u32 size;
    } cases[] = {{&Render2DDX9::vertex_decl_record, "VertexDecl", 52},
                 {&Render2DDX9::vertex_prog_record, "VertexProg", 104},
                 {&Render2DDX9::fragment_shader_record, "FragmentShader", 52}};
    // Each record function is called straight, without a device, so the bytes can be checked one
    // by one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.class_name);
        u8 bytes[200];
        ASSERT_EQ(c.size, c.record(bytes, sizeof(bytes)));
        // One byte too few must give 0 rather than a cut record.
        EXPECT_EQ(0u, c.record(bytes, c.size - 1)); // never written past the room given
        std::vector<u8> rec(bytes, bytes + c.size);
        std::vector<u8> head = device_record(c.class_name, RenderClassTagDX9, {});
        // The first four bytes hold the length in little-endian order, not counting themselves: 48
        // for a record of 52.
        EXPECT_EQ(c.size - 4, u32(rec[0] | rec[1] << 8 | rec[2] << 16 | rec[3] << 24));
        // Starts behind the length, which differs because `head` is built with an empty payload.
        EXPECT_TRUE(std::equal(head.begin() + 4, head.end(), rec.begin() + 4));
        const u8 *payload = bytes + 20;
        // The payload starts at byte 20, so this index is byte size - 4 of the record: the low
        // half of its last 32-bit word. For a size of 52 that is payload[28], or byte 48.
        u32 last = u32(payload[c.size - 24] | payload[c.size - 23] << 8);
        if (std::string(c.class_name) == "VertexDecl") {
            std::vector<u8> want = elements_payload(textured_elements());
            EXPECT_TRUE(std::equal(want.begin(), want.end(), payload));
        } else {
            EXPECT_EQ(0xFFFFu, last); // closed by the end token
        }
    }

    // Releasing twice must succeed, the second time with nothing left to release.
    EXPECT_TRUE(r2d->release_resources());
    EXPECT_EQ(nullptr, r2d->vertex_decl());
    EXPECT_EQ(nullptr, r2d->vertex_prog());
    EXPECT_EQ(nullptr, r2d->fragment_shader());
    EXPECT_TRUE(r2d->release_resources());
    EXPECT_TRUE(r2d->create_resources(0));
    EXPECT_TRUE(r2d->create_resources(0)); // again on top of live ones: the old ones go
    // A device reset is bracketed by these two calls: the first drops the resources, the second
    // makes them anew.
    r2d->before_reset();
    EXPECT_EQ(nullptr, r2d->vertex_decl());
    r2d->after_reset();
    EXPECT_NE(nullptr, r2d->vertex_decl());
}

TEST_F(BatcherTest, SmallerDepthLiesOnTopAndTheFirstQueuedOfOneDepthWins) {
    Texture *t = solid(20, 20);
    Texture *small = solid(16, 16);
    open_pass();
    put(t, 10, 10, 5, Render2D::BlendOpaque, Green); // in front, queued first
    put(t, 0, 0, 10, Render2D::BlendOpaque, Red);
    // One texture, one depth: A, B, C are drawn C, B, A.
    put(small, 30, 0, 7, Render2D::BlendOpaque, Blue);   // A
    put(small, 34, 4, 7, Render2D::BlendOpaque, Yellow); // B
    put(small, 38, 8, 7, Render2D::BlendOpaque, Cyan);   // C
    put(small, 40, 20, 900, Render2D::BlendOpaque, White); // queued last, farthest back
    std::vector<u32> got = close_pass();

    // Painted from back to front, so a later fill covers an earlier one. C, B and A go down in the
    // reverse of their queue order, which leaves A whole.
    Picture want;
    want.fill(0, 0, 20, 20, Red);
    want.fill(10, 10, 30, 30, Green);
    want.fill(40, 20, 56, 36, White);
    want.fill(38, 8, 54, 24, Cyan);
    want.fill(34, 4, 50, 20, Yellow);
    want.fill(30, 0, 46, 16, Blue);
    EXPECT_TRUE(same_frame(got, want));
}

// The additive and the first alpha sprite lie at depth 900, behind the red one at 10, and are
// still blended over it or over each other. Depth sorts only within a group.
TEST_F(BatcherTest, GroupsDrawOpaqueThenAlphaThenAdditiveWhateverTheDepth) {
    Texture *t = solid(16, 16);
    Texture *half = solid(8, 8, 0x80FFFFFFu); // texel alpha times colour alpha
    open_pass();
    put(t, 20, 10, 900, Render2D::BlendAdditive, 0xFF404040u);
    put(t, 10, 10, 900, Render2D::BlendAlpha, 0x8000FF00u);
    put(t, 0, 0, 10, Render2D::BlendOpaque, Red);
    put(half, 40, 30, 2, Render2D::BlendAlpha, 0xFF0000FFu);
    put(t, 34, 26, 3, Render2D::BlendOpaque, White);
    std::vector<u32> got = close_pass();

    Picture want;
    want.fill(0, 0, 16, 16, Red);
    want.fill(34, 26, 50, 42, White);
    want.paint(10, 10, 26, 26, [](u32 d) { return alpha_blend(0x8000FF00u, d); });
    // The texel 0x80FFFFFF times the colour 0xFF0000FF gives 0x800000FF, so the alpha of the
    // texture takes part in the blend. The white sprite beneath is opaque and therefore already
    // drawn.
    want.paint(40, 30, 48, 38, [](u32 d) { return alpha_blend(0x800000FFu, d); });
    want.paint(20, 10, 36, 26, [](u32 d) { return add_saturated(0xFF404040u, d); });
    EXPECT_TRUE(same_frame(got, want));
}

TEST_F(BatcherTest, TexturesOfOneDepthAreGatheredIntoOneCallEach) {
    Texture *a = solid(12, 12, Red), *b = solid(12, 12, Green);
    open_pass();
    put(a, 0, 0, 5);  // A
    put(b, 4, 4, 5);  // B
    put(a, 8, 8, 5);  // C: joins A in one call
    r2d->end();
    // Read between the two ends: the batch has been drawn, but the frame is still open. Three
    // sprites of two triangles each make 6.
    const Render::Statistics *stats = render->statistics();
    EXPECT_EQ(2u, stats->draw_calls);
    EXPECT_EQ(6u, stats->triangles);
    ASSERT_TRUE(render->end());
    std::vector<u32> got = frame();

    // The higher texture address is drawn first; within a texture A ends on top of C.
    Picture want;
    auto draw_a = [&] {
        want.fill(8, 8, 20, 20, Red);
        want.fill(0, 0, 12, 12, Red);
    };
    auto draw_b = [&] { want.fill(4, 4, 16, 16, Green); };
    // Which texture has the higher address can change from run to run, so the expected picture is
    // chosen here and not fixed.
    if (a > b) {
        draw_a();
        draw_b();
    } else {
        draw_b();
        draw_a();
    }
    EXPECT_TRUE(same_frame(got, want));
}

// The stored depth is the given one times 100: 5 and 5.000004 are stored 0.0004 apart and share a
// call, while 5 and 5.0005 are 0.05 apart and do not. Depths below 2 are raised to 2.
TEST_F(BatcherTest, RunsBreakAtTheTextureAndAtTheStoredDepth) {
    Texture *a = solid(4, 4), *b = solid(4, 4);
    struct Case {
        const char *what;
        Texture *second;
        float z1, z2;
        u32 calls;
    } cases[] = {
        {"one texture, one depth", a, 5, 5, 1},
        {"stored depths 0.0004 apart", a, 5, 5.000004f, 1},
        {"stored depths 0.05 apart", a, 5, 5.0005f, 2},
        {"depths 5 and 5.01", a, 5, 5.01f, 2},
        {"two textures", b, 5, 5, 2},
        {"1.5 is drawn at 2", a, 1.5f, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open_pass();
        put(a, 0, 0, c.z1);
        put(c.second, 10, 0, c.z2);
        r2d->end();
        EXPECT_EQ(c.calls, render->statistics()->draw_calls);
        // However the run is split, two sprites stay four triangles.
        EXPECT_EQ(4u, render->statistics()->triangles);
        ASSERT_TRUE(render->end());
        // Finishes this frame before the next case opens its own.
        frame();
    }
    // Nothing queued, nothing drawn; an unknown group draws nothing either.
    open_pass();
    // The three groups are 0 to 2, so both numbers lie just outside.
    r2d->draw_group(3);
    r2d->draw_group(-1);
    r2d->end();
    EXPECT_EQ(0u, render->statistics()->draw_calls);
    ASSERT_TRUE(render->end());
}

// The matrix is applied first, then the corner is rounded down: 3 + 0.9 gives 3, and -0.5 gives -1
// rather than 0. A corner 0.0005 below a whole pixel counts as that pixel, while one 0.001 below
// still falls to the pixel before.
TEST_F(BatcherTest, CornersSnapToWholePixels) {
    Texture *t = solid(4, 3);
    struct Case {
        float x, y;
        Matrix2D<float> m;
        int px, py; // top-left pixel
    } cases[] = {
        {10.7f, 20.2f, Matrix2D<float>(), 10, 20},
        {0, 0, Matrix2D<float>::Translation(10.7f, 20.2f), 10, 20},
        {3, 3, Matrix2D<float>::Translation(0.9f, 0.5f), 3, 3},
        {-0.5f, 5.99f, Matrix2D<float>(), -1, 5},
        {60.2f, 46, Matrix2D<float>(), 60, 46}, // cut at the frame's edge
        {9.99f, 7.999f, Matrix2D<float>(), 9, 7},
        {9.9995f, 7.9999f, Matrix2D<float>(), 10, 8}, // a hair below a pixel is float error
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        open_pass();
        put(t, c.x, c.y, 5, Render2D::BlendOpaque, White, c.m);
        std::vector<u32> got = close_pass();
        Picture want;
        want.fill(c.px, c.py, c.px + 4, c.py + 3, White);
        EXPECT_TRUE(same_frame(got, want));
    }

    // Frame rectangles in twelfths are not exact in floats; the quad keeps its 2 x 2 pixels.
    Texture *page = solid(12, 12);
    open_pass();
    // From 7/12 to 9/12 of 12 texels is 2 pixels. A width that came out as 1.9999 and was simply
    // cut would lose a column.
    r2d->Image({page, 7 / 12.0f, 8 / 12.0f, 9 / 12.0f, 10 / 12.0f}, 20, 2, 5, White, Render2D::BlendOpaque,
               Matrix2D<float>());
    // This overload takes its rectangle in texels instead of fractions of the texture.
    r2d->Image({page, 0, 0, 1, 1}, 2, 2, 4, 4, 30, 2, 5, Green, Render2D::BlendOpaque, Matrix2D<float>());
    std::vector<u32> got = close_pass();
    Picture want;
    want.fill(20, 2, 22, 4, White);
    want.fill(30, 2, 32, 4, Green);
    EXPECT_TRUE(same_frame(got, want));
}

TEST_F(BatcherTest, TexelsLandOnTheirPixelsAndRectanglesMayMirror) {
    const u32 P[4] = {Red, Green, Blue, Yellow};
    Texture *quad = texture(2, 2, {P[0], P[1], P[2], P[3]});
    std::vector<u32> strip_texels;
    // Red encodes the column and blue the row, so each of the 16 texels has its own colour and a
    // shifted or swapped one shows.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            strip_texels.push_back(0xFF000000u | u32(0x10 * (x + 1)) << 16 | u32(0x10 * (y + 1)));
    Texture *strip = texture(4, 4, strip_texels);
    open_pass();
    put(quad, 4, 4, 5);
    // The four numbers are top, left, right and bottom. The next call's 0, 4, 0, 1 is therefore
    // the top row from column 4 back to 0, which covers x = 26 to 30.
    r2d->Image(whole(strip), 2, 2, 4, 4, 20, 10, 5, White, Render2D::BlendOpaque, Matrix2D<float>()); // bottom right
    // Left beyond right: the quad reaches leftwards from x, the texels keep their order.
    r2d->Image(whole(strip), 0, 4, 0, 1, 30, 10, 5, White, Render2D::BlendOpaque, Matrix2D<float>());
    // The scale is applied before the translation: x from 0 to 4 becomes 0 to -4, then 50 to 46.
    // The mirrored quad must show as well as the unmirrored ones.
    r2d->Image(whole(strip), 0, 0, 4, 1, 0, 20, 5, White, Render2D::BlendOpaque,
               Matrix2D<float>::Translation(50, 0) * Matrix2D<float>::Scale(-1, 1)); // flipped onto 46..50
    std::vector<u32> got = close_pass();

    Picture want;
    for (int i = 0; i < 4; ++i)
        want.fill(4 + i % 2, 4 + i / 2, 5 + i % 2, 5 + i / 2, P[i]);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            want.fill(20 + x, 10 + y, 21 + x, 11 + y, strip_texels[size_t(2 + y) * 4 + 2 + x]);
    // The strip with swapped sides keeps texels 0 to 3 from left to right; the one flipped by the
    // matrix shows them as 3 to 0.
    for (int x = 0; x < 4; ++x) {
        want.fill(26 + x, 10, 27 + x, 11, strip_texels[size_t(x)]);
        want.fill(46 + x, 20, 47 + x, 21, strip_texels[size_t(3 - x)]);
    }
    EXPECT_TRUE(same_frame(got, want));
}

TEST_F(BatcherTest, TheLogicalScreenIsScaledToTheWindow) {
    // The sizes take effect only at a start, so the system is restarted, and r2d must be fetched
    // again because the old one went with the shutdown.
    video->shutdown();
    config.write_sizes(W / 2, H / 2, W, H);
    ASSERT_NE(nullptr, start());
    r2d = static_cast<Render2DDX9 *>(video->render2d());
    EXPECT_TRUE(r2d->screen_transform == Matrix2D<float>::Scale(2, 2));
    Texture *t = solid(4, 4);
    open_pass();
    put(t, 5, 5, 5);
    put(t, 10.25f, 3.3f, 5, Render2D::BlendOpaque, Green);
    Render2D::Vertex line[2] = {{1, 20, 5, Red}, {11, 20, 5, Red}};
    r2d->Lines(line, 1, Matrix2D<float>());
    std::vector<u32> got = close_pass();

    Picture want;
    // The scale moves the line's ends, from 1 to 2 and from 11 to 22, but not its thickness, which
    // stays one pixel.
    want.fill(2, 40, 22, 41, Red);
    want.fill(10, 10, 18, 18, White);
    // Scaling comes before snapping: 10.25 * 2 = 20.5 goes to 20, whereas snapping first would
    // also give 20 but turn 3.3 into 3 * 2 = 6 only by chance of these values.
    want.fill(20, 6, 28, 14, Green); // 20.5 and 6.6 snap down
    EXPECT_TRUE(same_frame(got, want));
}

TEST_F(BatcherTest, LinesComeFirstAndSurviveUntilTheNextPass) {
    Texture *t = solid(8, 8);
    Render2D::Vertex lines[4] = {{2, 10, 5, Red}, {30, 10, 5, Red}, {40, 2, 5, Green}, {40, 12, 5, Green}};
    r2d->Lines(lines, 2, Matrix2D<float>()); // before begin: kept
    // A count of 0 is allowed and adds nothing.
    r2d->Lines(lines, 0, Matrix2D<float>());
    open_pass();
    put(t, 20, 6, 999); // the farthest sprite still covers the lines
    r2d->end();
    EXPECT_EQ(3u, render->statistics()->draw_calls); // triangles (none), lines, one sprite run
    ASSERT_TRUE(render->end());
    std::vector<u32> got = frame();

    Picture want;
    // The last point of a line is not drawn: from x = 2 to 30 the pixels are 2 to 29.
    want.fill(2, 10, 30, 11, Red);
    want.fill(40, 2, 41, 12, Green);
    want.fill(20, 6, 28, 14, White);
    EXPECT_TRUE(same_frame(got, want));
    // The pass has used up the queue, so the next one starts without these lines.
    EXPECT_EQ(0u, r2d->lines().count());
}

// The projection reaches to a stored depth of 100000, which is 1000 * 100. A sprite at 1000 lies
// exactly on the far plane and is kept; 1000.5 is stored as 100050 and clipped.
TEST_F(BatcherTest, OnlyDepthsUpTo1000AreVisible) {
    Texture *t = solid(4, 4);
    struct Case {
        float z;
        bool visible;
    } cases[] = {{1, true}, {2, true}, {1000, true}, {1000.5f, false}, {1001, false}, {10000, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.z);
        open_pass();
        put(t, 8, 8, c.z);
        std::vector<u32> got = close_pass();
        // For a hidden sprite the rectangle has no width, so no white is expected.
        EXPECT_TRUE(rect_is(got, 8, 8, c.visible ? 12 : 8, 12, White, Black));
    }
}

// The sprites are single pixels laid row by row without overlap, each coloured with its own index.
// One that is lost, doubled or misplaced where a call ends and the next begins would show.
TEST_F(BatcherTest, ARunLongerThan500SpritesGoesOnInAnotherCall) {
    Texture *t = solid(1, 1);
    const int count = 1201;
    open_pass();
    for (int i = 0; i < count; ++i)
        put(t, float(i % W), float(i / W), 5, Render2D::BlendOpaque, 0xFF000000u | u32(i));
    r2d->end();
    EXPECT_EQ(3u, render->statistics()->draw_calls); // 500 + 500 + 201
    EXPECT_EQ(2u * count, render->statistics()->triangles);
    ASSERT_TRUE(render->end());
    std::vector<u32> got = frame();
    Picture want;
    for (int i = 0; i < count; ++i)
        want.fill(i % W, i / W, i % W + 1, i / W + 1, 0xFF000000u | u32(i));
    EXPECT_TRUE(same_frame(got, want));
}

TEST_F(BatcherTest, PassSetsUpTheProjectionAndLeavesTheDeviceForLaterDrawing) {
    open_pass();
    Render::Viewport vp;
    ASSERT_TRUE(render->get_viewport(vp));
    // With both limits at 0, whatever the pass draws lands at device depth 0. The sprites
    // therefore cover each other by drawing order and not by the depth test.
    EXPECT_EQ(0.0f, vp.min_z);
    EXPECT_EQ(0.0f, vp.max_z);
    Matrix4<float> p = render->projection_matrix(), v = render->view_matrix();
    // Together with the view offset this puts x = 0 at (0 - W / 2) * 2 / W = -1, the left edge.
    EXPECT_FLOAT_EQ(2.0f / W, p(0, 0));
    EXPECT_FLOAT_EQ(2.0f / H, p(1, 1));
    // These two terms map stored depth 100 to 0 and 100000 to 1: (100000 - 100) / 99900 = 1.
    EXPECT_FLOAT_EQ(1.0f / 99900.0f, p(2, 2));
    EXPECT_FLOAT_EQ(-100.0f / 99900.0f, p(2, 3));
    EXPECT_FLOAT_EQ(-W / 2.0f, v(0, 3));
    EXPECT_FLOAT_EQ(H / 2.0f, v(1, 3));
    EXPECT_EQ(r2d->vertex_decl(), render->current_vertex_decl());
    EXPECT_TRUE(r2d->is_begun());

    // A second begin changes nothing: not even for a new window size.
    Core::Instance()->set_size(W * 2, H);
    r2d->begin();
    EXPECT_FLOAT_EQ(2.0f / W, render->projection_matrix()(0, 0));
    Core::Instance()->set_size(W, H);

    // An alpha sprite makes the pass switch blending on, so the check for 0 below proves that it
    // is switched off again.
    put(solid(2, 2), 0, 0, 5, Render2D::BlendAlpha);
    close_pass();
    EXPECT_FALSE(r2d->is_begun());
    ASSERT_TRUE(render->get_viewport(vp));
    EXPECT_EQ(0.0f, vp.min_z);
    EXPECT_EQ(1.0f, vp.max_z);
    u32 value = 0;
    bool pending = false;
    ASSERT_TRUE(render->cached_render_state(D3DRS_ZWRITEENABLE, &value, &pending));
    EXPECT_EQ(1u, value);
    ASSERT_TRUE(render->cached_render_state(D3DRS_ZFUNC, &value, &pending));
    EXPECT_EQ(u32(D3DCMP_LESSEQUAL), value);
    ASSERT_TRUE(render->cached_render_state(D3DRS_ALPHABLENDENABLE, &value, &pending));
    EXPECT_EQ(0u, value);
    ASSERT_TRUE(render->cached_render_state(D3DRS_CULLMODE, &value, &pending));
    EXPECT_EQ(u32(D3DCULL_CCW), value);
}

// The texture is made once, before the loss, and must still draw after the reset, as must the
// batcher's own resources. The second round expects the same picture as the first.
TEST_F(BatcherTest, DrawsTheSameAfterADeviceReset) {
    Texture *t = solid(6, 4, Red);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            // A lost device cannot be reset at once: it first has to report that it is ready,
            // which the second call arranges.
            d3d9_test_lose_device(device());
            d3d9_test_make_resettable(device());
            render->reset_device();
            ASSERT_FALSE(render->is_device_lost());
        }
        open_pass();
        put(t, 3, 5, 5);
        put(t, 6, 6, 5, Render2D::BlendAlpha, 0x80FFFFFFu);
        std::vector<u32> got = close_pass();
        Picture want;
        want.fill(3, 5, 9, 9, Red);
        // White at alpha 0x80 times the red texel gives 0x80FF0000.
        want.paint(6, 6, 12, 10, [](u32 d) { return alpha_blend(0x80FF0000u, d); });
        EXPECT_TRUE(same_frame(got, want));
    }
}

// A side of 0 would mean a division by zero in the projection, so begin must throw before it marks
// the pass as begun. Each case zeroes one side, so that its own expression is the one that fails.
TEST_F(BatcherTest, AWindowWithoutSizeIsABrokenPrecondition) {
    struct Case {
        int w, h;
        const char *expression;
    } cases[] = {{0, H, "Mathf::abs(w) > Mathf::Epsilon"}, {W, 0, "Mathf::abs(h) > Mathf::Epsilon"}};
    for (const Case &c : cases) {
        Core::Instance()->set_size(c.w, c.h);
        try {
            r2d->begin();
            ADD_FAILURE() << "no assertion for " << c.w << "x" << c.h;
        } catch (const AssertionFailure &failure) {
            EXPECT_STREQ(c.expression, failure.expression);
            EXPECT_STREQ("dev/Core/Matrix4", failure.file);
        }
        EXPECT_FALSE(r2d->is_begun());
    }
    // Puts the size back for what still runs in this test, the teardown included.
    Core::Instance()->set_size(W, H);
}

TEST_F(BatcherTest, ScreenshotOfAScene) {
    std::vector<u32> checker;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            checker.push_back((x + y) % 2 ? 0xFFE0E0E0u : 0xFF303030u);
    Texture *board = texture(8, 8, checker);
    Texture *card = solid(12, 16);
    Texture *glow = solid(10, 10, 0xFF303060u);
    open_pass();
    put(board, 2, 2, 50);
    put(card, 14, 6, 20, Render2D::BlendOpaque, 0xFFC02020u);
    put(card, 20, 10, 10, Render2D::BlendOpaque, 0xFF2060C0u);
    put(card, 30, 14, 40, Render2D::BlendAlpha, 0xA0FFFFFFu);
    put(glow, 40, 30, 5, Render2D::BlendAdditive);
    // Each pair of vertices is one line. As the last point of a line is left out, the next line
    // starts on that very corner and closes the frame.
    Render2D::Vertex frame_lines[8] = {{0, 0, 5, Green},  {63, 0, 5, Green},  {63, 0, 5, Green},  {63, 47, 5, Green},
                                       {63, 47, 5, Green}, {0, 47, 5, Green}, {0, 47, 5, Green}, {0, 0, 5, Green}};
    r2d->Lines(frame_lines, 4, Matrix2D<float>());
    std::vector<u32> got = close_pass();

    std::string path = screenshot_folder("video") + "/render2d_scene.png";
    ASSERT_TRUE(d3d9_test_save_png(device(), path.c_str())) << path;
    RecordProperty("screenshot", path);
    int w = 0, h = 0, channels = 0;
    unsigned char *rgba = stbi_load(path.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(nullptr, rgba) << path;
    ASSERT_EQ(W, w);
    ASSERT_EQ(H, h);
    std::vector<u32> read(size_t(W) * H);
    for (size_t i = 0; i < read.size(); ++i) {
        const unsigned char *p = rgba + 4 * i;
        // The file is decoded to bytes in the order R, G, B, A; the frame holds them as
        // 0xAARRGGBB.
        read[i] = u32(p[3]) << 24 | u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
    }
    stbi_image_free(rgba);
    EXPECT_EQ(got, read); // the file shows the presented frame
    // Three spot checks, so that a wrong frame cannot pass just by matching its own file: a light
    // square of the board, the blue card over the red one, and the left border line.
    EXPECT_EQ(0xFFE0E0E0u, at(got, 3, 2));
    EXPECT_EQ(0xFF2060C0u, at(got, 20, 10));
    EXPECT_EQ(Green, at(got, 0, 10));
}

} // namespace
} // namespace video_test
