// Drawing through the Render interface, read back pixel by pixel: clears, the
// half-pixel snapped quads, blending, depth, scissor, textures, render targets,
// buffers, and the frame statistics.
#include "VideoFixture.h"

namespace video_test {
namespace {

// Draws small scenes through the Render interface and compares the pixels read back with colours
// worked out by hand. The fixture starts the device and sets a projection in pixel units; a test
// then clears, draws between begin and end, and calls frame for the target's 32-bit ARGB values.
// States, textures and targets stay selected from one draw to the next, so later steps of a test
// build on earlier ones. Refused calls are checked by their result and often by the error line
// they log, and the last tests look at counters and selections instead of pixels.
const u32 Black = 0xFF000000u, Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu;

class DrawTest : public VideoTest {
public:
    void SetUp() override {
        VideoTest::SetUp();
        ASSERT_NE(nullptr, start());
        pixel_projection();
        // Without culling a quad is drawn whichever way round its corners go.
        render->set_cull_mode(D3DCULL_NONE);
    }
    void TearDown() override {
        // Null unless the test asked for the declaration, which delete accepts.
        delete textured;
        VideoTest::TearDown();
    }
    // The declaration with texture coordinates, made once per test.
    VertexDecl *textured_decl() {
        // Later calls return the same object. It belongs to the fixture, so a test must not delete
        // it.
        if (!textured)
            textured = make_decl("test:textured", textured_elements());
        return textured;
    }
    // Two triangles at depth 500, drawn straight from the local array. The caller has to select
    // textured_decl and a texture first, so that the device reads the vertices by the layout of
    // TexVertex.
    bool draw_tex_quad(float x0, float y0, float x1, float y1, u32 color) {
        TexVertex v[6];
        tex_quad(x0, y0, x1, y1, color, 500.0f, v);
        return render->primitive_up(D3DPT_TRIANGLELIST, 2, v, sizeof(TexVertex));
    }
    VertexDecl *textured = nullptr;
};

TEST_F(DrawTest, ClearsFillTheTarget) {
    ASSERT_TRUE(render->clear(0xFF336699u, 1.0f));
    // The rectangle is empty, so the last colour is required of the whole frame.
    EXPECT_TRUE(rect_is(frame(), 0, 0, 0, 0, 0, 0xFF336699u));
    ASSERT_TRUE(render->clear(0x80112233u));
    // The colour is written as given, its alpha of 0x80 included.
    EXPECT_TRUE(rect_is(frame(), 0, 0, 0, 0, 0, 0x80112233u));
    // Depth alone leaves the colour; a depth of 0 then hides a quad behind it.
    ASSERT_TRUE(render->clear_z(0.0f));
    ASSERT_TRUE(render->begin());
    ASSERT_TRUE(draw_quad(0, 0, W, H, Red, 50000.0f));
    ASSERT_TRUE(render->end());
    EXPECT_TRUE(rect_is(frame(), 0, 0, 0, 0, 0, 0x80112233u));
    // Out-of-range depth is refused by the device and reported.
    EXPECT_FALSE(render->clear(Black, 2.0f));
    EXPECT_NE(std::string::npos, lines_of('E', "RenderDX9").find("clear() failed:\n"));
    EXPECT_FALSE(render->clear_z(-1.0f));
    EXPECT_NE(std::string::npos, lines_of('E', "RenderDX9").find("clear_z() failed:\n"));
}

TEST_F(DrawTest, QuadsCoverExactlyTheirSnappedPixels) {
    struct Case {
        float x0, y0, x1, y1;
        // Half open: 4, 2, 12, 10 means columns 4 to 11 and rows 2 to 9. Corners at 4.7 and 12.9
        // become 4 and 12, so that quad stays 8 pixels wide. Of the quad from -5 to 1 only pixel
        // (0, 0) is left.
        int px0, py0, px1, py1;
    } cases[] = {
        {4, 2, 12, 10, 4, 2, 12, 10},
        {4.7f, 2.2f, 12.9f, 10.5f, 4, 2, 12, 10}, // corners snap down to whole pixels
        {0, 0, W, H, 0, 0, W, H},
        {60, 44, 70, 50, 60, 44, W, H}, // cut at the frame edge
        {-5, -5, 1, 1, 0, 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
        // Every case starts from black, or pixels of the previous quad could pass for this one's.
        ASSERT_TRUE(render->clear(Black, 1.0f));
        ASSERT_TRUE(render->begin());
        ASSERT_TRUE(draw_quad(c.x0, c.y0, c.x1, c.y1, Red));
        ASSERT_TRUE(render->end());
        EXPECT_TRUE(rect_is(frame(), c.px0, c.py0, c.px1, c.py1, Red, Black));
    }
}

TEST_F(DrawTest, WorldMatrixIsNotUsedByTheFixedFunctionPath) {
    Matrix4<float> shift;
    // Element (0, 3) is the shift along x. If drawing used it, the quad would cover columns 14 to
    // 21 instead of 4 to 11.
    shift(0, 3) = 10.0f;
    render->set_world_matrix(shift);
    EXPECT_EQ(10.0f, render->world_matrix()(0, 3));
    ASSERT_TRUE(render->clear(Black, 1.0f));
    ASSERT_TRUE(render->begin());
    ASSERT_TRUE(draw_quad(4, 2, 12, 10, Red));
    ASSERT_TRUE(render->end());
    EXPECT_TRUE(rect_is(frame(), 4, 2, 12, 10, Red, Black));
}

TEST_F(DrawTest, OpaqueAlphaAndAdditiveGroups) {
    ASSERT_TRUE(render->clear(Black, 1.0f));
    ASSERT_TRUE(render->begin());
    ASSERT_TRUE(draw_quad(0, 0, 32, H, Red));
    // Alpha blending on: the source-alpha factors the cache assumes must reach the device.
    render->set_z_write(false);
    render->set_alpha_blend(true);
    ASSERT_TRUE(draw_quad(16, 0, 48, H, 0x8000FF00u));
    // Source and target are both taken in full, so the channels add up and stop at 0xFF.
    render->set_blend_func(D3DBLEND_ONE, D3DBLEND_ONE);
    ASSERT_TRUE(draw_quad(40, 0, W, H, Blue));
    ASSERT_TRUE(render->end());
    std::vector<u32> px = frame();
    // The first and last column of each band, so an edge off by one pixel is caught. Half green
    // over red: alpha 0x80 is 128, so red is 255 * 127 / 255 = 127 (0x7F), green is 128 (0x80),
    // and alpha is 128 * 128 / 255 + 127, about 191 (0xBF).
    struct Span {
        int x;
        u32 want;
    } spans[] = {
        {0, Red}, {15, Red},                // opaque only
        {16, 0xBF7F8000u}, {31, 0xBF7F8000u}, // half green over red
        {32, 0xBF008000u}, {39, 0xBF008000u}, // half green over black
        {40, 0xFF0080FFu}, {47, 0xFF0080FFu}, // blue added, alpha saturated
        {48, Blue}, {63, Blue},             // blue added to black
    };
    for (const Span &s : spans)
        for (int y : {0, H / 2, H - 1})
            EXPECT_EQ(s.want, at(px, s.x, y)) << std::hex << "x=" << s.x << " y=" << y;
}

TEST_F(DrawTest, DepthTestKeepsTheNearerQuad) {
    ASSERT_TRUE(render->clear(Black, 1.0f));
    ASSERT_TRUE(render->begin());
    ASSERT_TRUE(draw_quad(0, 0, 32, H, Blue, 200.0f));     // near
    ASSERT_TRUE(draw_quad(16, 0, 48, H, Red, 50000.0f));   // far: hidden where blue is
    render->set_z_enable(false);
    ASSERT_TRUE(draw_quad(0, 0, 8, H, Green, 90000.0f));   // no test: drawn over blue
    render->set_z_enable(true);
    // From here on a pixel passes where its new depth is larger than the stored one.
    render->set_z_func(D3DCMP_GREATER);
    // 60000 is greater than blue's 200 and red's 50000, so these four rows are drawn over both.
    ASSERT_TRUE(draw_quad(0, 0, W, 4, 0xFFFFFF00u, 60000.0f)); // only where something nearer lies
    ASSERT_TRUE(render->end());
    std::vector<u32> px = frame();
    // Row 20 lies below the last strip. Column 4 is green over blue, at 20 blue hides red, 40 is
    // red alone, and nothing was drawn at 56.
    EXPECT_EQ(Green, at(px, 4, 20));
    EXPECT_EQ(Blue, at(px, 20, 20));
    EXPECT_EQ(Red, at(px, 40, 20));
    EXPECT_EQ(Black, at(px, 56, 20));
    EXPECT_EQ(0xFFFFFF00u, at(px, 20, 2));
    EXPECT_EQ(0xFFFFFF00u, at(px, 40, 2));
    EXPECT_EQ(Black, at(px, 56, 2)); // the cleared depth 1.0 is not greater
}

TEST_F(DrawTest, ScissorRectangleLimitsDrawing) {
    Render::Rect rect = {4, 8, 20, 12}; // top, left, right, bottom
    ASSERT_TRUE(render->set_scissor_rect(rect));
    Render::Rect back = {0, 0, 0, 0};
    ASSERT_TRUE(render->get_scissor_rect(&back));
    EXPECT_EQ(4, back.top);
    EXPECT_EQ(8, back.left);
    EXPECT_EQ(20, back.right);
    EXPECT_EQ(12, back.bottom);
    EXPECT_FALSE(render->get_scissor_rect(nullptr));

    // Cleared while the scissor test is still off, so the frame is black all over whatever a
    // scissor would do to a clear.
    ASSERT_TRUE(render->clear(Black, 1.0f));
    render->set_scissor_test(true);
    ASSERT_TRUE(render->begin());
    ASSERT_TRUE(draw_quad(0, 0, W, H, Red));
    ASSERT_TRUE(render->end());
    // Here x comes before y, unlike in Rect: left 8, top 4, right 20, bottom 12.
    EXPECT_TRUE(rect_is(frame(), 8, 4, 20, 12, Red, Black));

    // The rectangle stays set but no longer limits drawing. There is no clear in between, so green
    // has to cover the red and the black alike.
    render->set_scissor_test(false);
    ASSERT_TRUE(render->begin());
    ASSERT_TRUE(draw_quad(0, 0, W, H, Green));
    ASSERT_TRUE(render->end());
    EXPECT_TRUE(rect_is(frame(), 0, 0, W, H, Green, Green));
}

TEST_F(DrawTest, TexturesAreSampledAndModulatedByTheVertexColour) {
    std::vector<u32> texels(16);
    // Texel i has red 16 * i, green 255 - 16 * i and blue i; for i = 5 that is 0xFF50AF05. No two
    // are alike, so a shifted or mirrored picture shows.
    for (u32 i = 0; i < 16; ++i)
        texels[i] = 0xFF000000u | (i * 16) << 16 | (255 - i * 16) << 8 | i;
    Texture *t = make_texture("test:texels", 4, 4, texels);
    ASSERT_NE(nullptr, t);
    // Point sampling gives each pixel one unmixed texel. It is set before set_texture, because the
    // selection is what puts a texture's sampler values on the stage.
    t->min_filter = t->mag_filter = D3DTEXF_POINT;
    ASSERT_TRUE(render->select_vertex_decl(textured_decl()));
    ASSERT_TRUE(render->set_texture(0, t));
    ASSERT_TRUE(render->clear(Black, 1.0f));
    ASSERT_TRUE(render->begin());
    // Four by four pixels for four by four texels; the white vertex colour leaves them unchanged.
    ASSERT_TRUE(draw_tex_quad(8, 4, 12, 8, 0xFFFFFFFFu));
    // The white texture times the vertex colour is the vertex colour.
    ASSERT_TRUE(render->set_texture(0, render->white_texture()));
    ASSERT_TRUE(draw_tex_quad(20, 4, 24, 8, 0xFF808040u));
    ASSERT_TRUE(render->end());
    std::vector<u32> px = frame();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(texels[size_t(y) * 4 + x], at(px, 8 + x, 4 + y)) << x << "," << y;
    EXPECT_EQ(0xFF808040u, at(px, 21, 5));
    EXPECT_EQ(Black, at(px, 12, 4));
    // Selecting a texture sets its own sampler values on the stage.
    EXPECT_EQ(u32(D3DTEXF_LINEAR), d3d9_test_sampler_state(device(), 0, D3DSAMP_MINFILTER));
    EXPECT_EQ(u32(D3DTADDRESS_WRAP), d3d9_test_sampler_state(device(), 0, D3DSAMP_ADDRESSU));
    delete t;
}

TEST_F(DrawTest, RenderingIntoATextureAndShowingIt) {
    Texture *screen = render->get_render_target();
    ASSERT_NE(nullptr, screen);
    // Asking again must give the same object, since the test tells targets apart by their
    // pointers.
    EXPECT_EQ(screen, render->get_render_target());
    EXPECT_EQ(W, screen->width);

    Texture *target = render->create_texture("test:target");
    ASSERT_TRUE(target->construct_render_target(Texture::typePlain, D3DFMT_A8R8G8B8, 16, 16));
    // Direct3D 9 allows render target textures in the default pool alone, and what lies there must
    // be released before a device reset.
    EXPECT_TRUE(static_cast<TextureDX9 *>(target)->in_default_pool());
    ASSERT_TRUE(render->set_render_target(target));
    EXPECT_EQ(target, render->get_render_target());
    ASSERT_TRUE(render->clear(Blue, 1.0f));
    ASSERT_TRUE(render->begin());
    // The projection has to fit the size of the current target, so it is set for 16x16 here and
    // set back after the switch to the screen.
    pixel_projection(16, 16);
    ASSERT_TRUE(draw_quad(4, 4, 8, 8, Red));
    ASSERT_TRUE(render->end());

    // The target must be off the device before it is sampled; a texture cannot be read and
    // rendered into at once.
    ASSERT_TRUE(render->set_render_target(screen));
    EXPECT_EQ(screen, render->get_render_target());
    pixel_projection();
    target->min_filter = target->mag_filter = D3DTEXF_POINT;
    ASSERT_TRUE(render->clear(Black, 1.0f));
    ASSERT_TRUE(render->begin());
    ASSERT_TRUE(render->select_vertex_decl(textured_decl()));
    ASSERT_TRUE(render->set_texture(0, target));
    ASSERT_TRUE(draw_tex_quad(10, 20, 26, 36, 0xFFFFFFFFu));
    ASSERT_TRUE(render->end());
    std::vector<u32> px = frame();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The 16x16 target covers columns 10 to 25 and rows 20 to 35. Its red square at 4 to 7
            // moves along, to columns 14 to 17 and rows 24 to 27.
            bool in_target = x >= 10 && x < 26 && y >= 20 && y < 36;
            bool in_red = x >= 14 && x < 18 && y >= 24 && y < 28;
            u32 want = !in_target ? Black : in_red ? Red : Blue;
            ASSERT_EQ(want, at(px, x, y)) << std::hex << x << "," << y;
        }
    // Null is refused and the screen stays the current target, as the last check shows.
    EXPECT_FALSE(render->set_render_target(nullptr));
    delete target;
    // The deleted target is no longer held anywhere.
    EXPECT_EQ(screen, render->get_render_target());
}

TEST_F(DrawTest, IndexedAndBufferDraws) {
    // Pixel centres lie at whole coordinates in Direct3D 9, so edges sit half a pixel before them,
    // and y grows negative downwards. Pixels 4 to 11 across and 2 to 9 down thus become x 3.5 to
    // 11.5 and y -1.5 to -9.5.
    ColorVertex quad_vertices[4] = {{3.5f, -1.5f, 500, Red}, {11.5f, -1.5f, 500, Red}, {11.5f, -9.5f, 500, Red},
                                    {3.5f, -9.5f, 500, Red}};
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const u16 indices[6] = {0, 1, 2, 0, 2, 3};

    ASSERT_TRUE(render->clear(Black, 1.0f));
    ASSERT_TRUE(render->begin());
    ASSERT_TRUE(render->indexed_primitive_up(D3DPT_TRIANGLELIST, 2, quad_vertices, sizeof(ColorVertex), 4, indices));
    ASSERT_TRUE(render->end());
    EXPECT_TRUE(rect_is(frame(), 4, 2, 12, 10, Red, Black));

    VertexBuffer *vb = render->create_vertex_buffer("test:vb");
    IndexBuffer *ib = render->create_index_buffer("test:ib");
    ASSERT_TRUE(vb->_create(sizeof(quad_vertices), 0));
    // Sized in indices, while the vertex buffer above is sized in bytes.
    ASSERT_TRUE(ib->_create(6, 0));
    EXPECT_EQ(6u, ib->count());
    memcpy(vb->lock(0, 0), quad_vertices, sizeof(quad_vertices));
    ASSERT_TRUE(vb->unlock());
    memcpy(ib->lock(0, 0), indices, sizeof(indices));
    ASSERT_TRUE(ib->unlock());
    // The stride has to be the size of the vertices copied in, or the device would look for
    // corners in the wrong places.
    ASSERT_TRUE(render->set_stream_source(0, vb, sizeof(ColorVertex)));
    ASSERT_TRUE(render->set_indices(ib));

    // Cleared so that the square of the first draw cannot stand in for this one.
    ASSERT_TRUE(render->clear(Black, 1.0f));
    ASSERT_TRUE(render->begin());
    ASSERT_TRUE(render->indexed_primitive(D3DPT_TRIANGLELIST, 2, 0, 4));
    ASSERT_TRUE(render->end());
    EXPECT_TRUE(rect_is(frame(), 4, 2, 12, 10, Red, Black));

    // A draw from user memory unsets the device's stream 0; the next buffer draw
    // still finds its buffer there.
    ASSERT_TRUE(render->clear(Black, 1.0f));
    ASSERT_TRUE(render->begin());
    ASSERT_TRUE(draw_quad(40, 30, 44, 34, Green));
    // A fan needs no indices: it joins corners 0, 1, 2 and 0, 2, 3 into the same square.
    ASSERT_TRUE(render->primitive(D3DPT_TRIANGLEFAN, 2, 0));
    ASSERT_TRUE(render->end());
    const Render::Statistics *stats = render->statistics();
    // The green quad and the fan; the draws of the two earlier scenes are no longer in these
    // counters.
    EXPECT_EQ(2u, stats->draw_calls);
    EXPECT_EQ(1u, stats->buffer_draws);
    EXPECT_EQ(1u, stats->user_memory_draws);
    std::vector<u32> px = frame();
    EXPECT_EQ(Red, at(px, 4, 2));
    EXPECT_EQ(Red, at(px, 11, 9));
    EXPECT_EQ(Green, at(px, 41, 31));
    delete vb;
    delete ib;
}

TEST_F(DrawTest, StatisticsCountTheFrameAndPresentZeroesThem) {
    // Thirty vertices serve the largest case, 10 separate triangles. They share one point, as only
    // the counting matters.
    std::vector<ColorVertex> many(30, ColorVertex{0, 0, 500, Red});
    const Render::Statistics total_before = render->statistics_total();
    const u32 frames_before = render->frames_counted();
    struct Case {
        u32 type, count;
        // Lists, strips and fans count one triangle per primitive; lines and points count none.
        u32 triangles;
    } cases[] = {
        {D3DPT_TRIANGLELIST, 10, 10}, {D3DPT_TRIANGLESTRIP, 4, 4}, {D3DPT_TRIANGLEFAN, 3, 3},
        {D3DPT_LINELIST, 3, 0},       {D3DPT_POINTLIST, 5, 0},
    };
    ASSERT_TRUE(render->begin());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // A copy, because the pointer leads to counters that the next draw changes.
        Render::Statistics before = *render->statistics();
        ASSERT_TRUE(render->primitive_up(c.type, c.count, many.data(), sizeof(ColorVertex)));
        const Render::Statistics *after = render->statistics();
        EXPECT_EQ(before.draw_calls + 1, after->draw_calls);
        EXPECT_EQ(before.user_memory_draws + 1, after->user_memory_draws);
        EXPECT_EQ(before.triangles + c.triangles, after->triangles);
        EXPECT_EQ(0u, after->buffer_draws + after->indexed_buffer_draws);
    }
    // A refused draw counts as well.
    ASSERT_TRUE(render->select_vertex_decl(nullptr));
    EXPECT_FALSE(render->primitive_up(D3DPT_TRIANGLELIST, 1, many.data(), sizeof(ColorVertex)));
    EXPECT_NE(std::string::npos, lines_of('E', "RenderDX9").find("primitive_up() failed:\n"));
    // The five cases and the refused draw.
    EXPECT_EQ(6u, render->statistics()->draw_calls);
    ASSERT_TRUE(render->end());

    ASSERT_TRUE(render->present());
    const Render::Statistics zero = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(&zero, render->statistics(), sizeof(zero)));
    // The frame is added to the run's totals before it is zeroed.
    EXPECT_EQ(frames_before + 1, render->frames_counted());
    EXPECT_EQ(total_before.draw_calls + 6, render->statistics_total().draw_calls);
    EXPECT_EQ(total_before.user_memory_draws + 6, render->statistics_total().user_memory_draws);
    // 10 + 4 + 3 from the cases and 1 from the refused draw make 18.
    EXPECT_EQ(total_before.triangles + 18, render->statistics_total().triangles); // the refused one too

    // A present that fails (lost device) zeroes them too.
    ASSERT_TRUE(render->select_vertex_decl(Render::DefaultVertexDecl));
    ASSERT_TRUE(render->begin());
    ASSERT_TRUE(render->primitive_up(D3DPT_TRIANGLELIST, 1, many.data(), sizeof(ColorVertex)));
    ASSERT_TRUE(render->end());
    d3d9_test_lose_device(device());
    EXPECT_FALSE(render->present());
    EXPECT_NE(std::string::npos, lines_of('E', "RenderDX9").find("present() failed:\n"));
    EXPECT_EQ(0, memcmp(&zero, render->statistics(), sizeof(zero)));
}

TEST_F(DrawTest, SelectionsAndTheirLimits) {
    // Null is a valid choice: the call succeeds and leaves no declaration selected.
    EXPECT_TRUE(render->select_vertex_decl(nullptr));
    EXPECT_EQ(nullptr, render->current_vertex_decl());
    EXPECT_TRUE(render->select_vertex_decl(Render::DefaultVertexDecl));
    EXPECT_EQ(render->default_vertex_decl(), render->current_vertex_decl());
    // Shader use is off: programs and shaders are never selected and take no constants.
    EXPECT_TRUE(render->select_vertex_prog(Render::DefaultVertexProg));
    // The call reports success all the same, so its result does not tell whether a program is in
    // use.
    EXPECT_EQ(nullptr, render->current_vertex_prog());
    EXPECT_TRUE(render->select_fragment_shader(Render::DefaultFragmentShader));
    EXPECT_EQ(nullptr, render->current_fragment_shader());
    const float constants[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_FALSE(render->set_vertexprog_const(3, constants, 4));
    EXPECT_FALSE(render->set_fragmentshader_const(0, constants, 1));

    // The next message is compared whole, so earlier lines have to be gone.
    CaptureLogOutput::lines().clear();
    // Stream 2 is the first one past 0 and 1. It is ignored with an error line, yet the call
    // returns true.
    EXPECT_TRUE(render->set_stream_source(2, nullptr, 16));
    EXPECT_EQ("can't use more thatn 2 streams, ignoring set_stream_source\n", lines_of('E', "RenderDX9"));
    // A bad texture stage breaks a precondition and throws, unlike the stream above.
    EXPECT_THROW(render->set_texture(8, nullptr), AssertionFailure);

    Render::Viewport vp = {8, 4, 32, 24, 0.0f, 1.0f};
    const u32 origin[2] = {8, 4}, size[2] = {32, 24};
    // This overload takes no depth range; the viewport read back has to show 0 to 1.
    ASSERT_TRUE(render->set_viewport(origin, size));
    Render::Viewport got = {0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(render->get_viewport(got));
    EXPECT_EQ(0, memcmp(&vp, &got, sizeof(vp)));
    // One column wider than the target, which is refused.
    Render::Viewport too_big = {0, 0, W + 1, H, 0.0f, 1.0f};
    EXPECT_FALSE(render->set_viewport(too_big));
    EXPECT_NE(std::string::npos, lines_of('E', "RenderDX9").find("set_viewport() failed:\n"));
}

} // namespace
} // namespace video_test
