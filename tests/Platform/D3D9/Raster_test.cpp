// Pixels drawn by the rasterizer: clears, coverage rules, blending, depth, scissor,
// filtering, addressing, lines, lighting and fill modes.
#include "D3D9Fixture.h"

#include <algorithm>

namespace {

// Fixture for the raster tests. Each test starts inside an open scene, with the target filled with
// Background, depth at 1.0 and the 2D setup of begin_2d in place. A typical test sets render
// states, draws through quad or sprite, then compares pixels from read_target with values worked
// out by hand or by a small model in the test. State set by one case carries into the next case of
// the same loop, so the loops set again whatever they vary.
class D3D9Raster : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        ASSERT_EQ(D3D_OK, dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Background, 1.0f, 0));
        ASSERT_EQ(D3D_OK, dev->BeginScene());
        begin_2d();
    }
    void TearDown() override {
        // Ends the scene opened by SetUp, or by recreate if the test made a new device, before the
        // base class takes the device down.
        dev->EndScene();
        D3D9Test::TearDown();
    }

    // An untextured quad given in screen pixels (centres on integers), two triangles;
    // split draws them one call each, so they cannot be taken as one rectangle.
    void quad(float x0, float y0, float x1, float y1, uint32_t color, float z = 500.0f, float u0 = 0,
              float v0 = 0, float u1 = 1, float v1 = 1, bool split = false) {
        // Screen y grows downwards but the vertices use y upwards, hence the minus signs. Both
        // triangles run clockwise on screen and share the diagonal from (x0, y0) to (x1, y1): the
        // first lies below it, the second above it.
        SpriteVertex v[6] = {{x0, -y0, z, color, u0, v0}, {x1, -y1, z, color, u1, v1}, {x0, -y1, z, color, u0, v1},
                             {x0, -y0, z, color, u0, v0}, {x1, -y0, z, color, u1, v0}, {x1, -y1, z, color, u1, v1}};
        if (split) {
            ASSERT_EQ(D3D_OK, dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(SpriteVertex)));
            // The second triangle starts at the fourth vertex.
            ASSERT_EQ(D3D_OK, dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v + 3, sizeof(SpriteVertex)));
        } else {
            ASSERT_EQ(D3D_OK, dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(SpriteVertex)));
        }
    }

    // A new device of another size or format, set up as SetUp does.
    void recreate(UINT w, UINT h, D3DFORMAT format) {
        // The scene belongs to the old device and is ended before destroy. The new device has none
        // of the states a test set earlier, so the caller sets them again; the scene begun below
        // is the one TearDown ends.
        dev->EndScene();
        destroy();
        ASSERT_TRUE(create(w, h, format));
        ASSERT_EQ(D3D_OK, dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Background, 1.0f, 0));
        ASSERT_EQ(D3D_OK, dev->BeginScene());
        begin_2d();
    }

    // Opaque dark grey. Its non-zero channels tell an untouched pixel from one that was drawn
    // black, and its full alpha shows when a draw has replaced the alpha.
    static constexpr uint32_t Background = 0xFF101010u;
};

TEST_F(D3D9Raster, ClearFillsTheViewportScissorAndRectangles) {
    std::vector<uint32_t> px = read_target();
    for (uint32_t p : px)
        ASSERT_EQ(Background, p);

    // The right and bottom sides are exclusive: {1, 1, 3, 2} covers just the pixels (1, 1) and (2,
    // 1). The second rectangle has to be cut to the 64x48 target, which leaves its last pixel at
    // (63, 47).
    D3DRECT rects[2] = {{1, 1, 3, 2}, {60, 40, 200, 200}}; // the second runs off the target
    ASSERT_EQ(D3D_OK, dev->Clear(2, rects, D3DCLEAR_TARGET, 0xFFAA0000u, 1.0f, 0));
    // With the scissor test on, a clear without rectangles is limited to this box, which is two
    // pixels wide and one high: (10, 10) and (11, 10). The red rectangles from the clear before
    // must survive it.
    RECT sc = {10, 10, 12, 11};
    dev->SetScissorRect(&sc);
    dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    ASSERT_EQ(D3D_OK, dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00BB00u, 1.0f, 0));
    px = read_target();
    EXPECT_EQ(0xFFAA0000u, pixel(px, 1, 1));
    EXPECT_EQ(0xFFAA0000u, pixel(px, 2, 1));
    EXPECT_EQ(Background, pixel(px, 3, 1));
    EXPECT_EQ(Background, pixel(px, 1, 2));
    EXPECT_EQ(0xFFAA0000u, pixel(px, 63, 47));
    EXPECT_EQ(0xFF00BB00u, pixel(px, 10, 10));
    EXPECT_EQ(0xFF00BB00u, pixel(px, 11, 10));
    EXPECT_EQ(Background, pixel(px, 12, 10));
    EXPECT_EQ(Background, pixel(px, 10, 11));
    // Two calls that must be refused: a stencil clear on this device, and a rectangle count of one
    // with no rectangle array.
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0));
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0));
}

TEST_F(D3D9Raster, OneToOneSpriteCopiesTexelsWithEitherFilter) {
    // Texel i holds i, 2i and 3i in red, green and blue, so the twelve texels all differ and a
    // shift by one row or column shows. The largest, i = 11, gives 11, 22 and 33, so no channel
    // carries into the next.
    std::vector<uint32_t> texels(4 * 3);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = 0xFF000000u | (uint32_t)(i * 0x10203);
    IDirect3DTexture9 *tex = make_texture(4, 3, texels);
    dev->SetTexture(0, tex);
    // At one texel per pixel the samples fall on texel centres, where bilinear weighting gives the
    // whole weight to a single texel. Both filters must therefore return the exact texels, with no
    // rounding allowance.
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, Background, 1.0f, 0);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        sprite(10.7f, 20.2f, 4, 3, 0xFFFFFFFFu); // snapped to whole pixels: (10, 20)
        std::vector<uint32_t> px = read_target();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(texels[y * 4 + x], pixel(px, 10 + x, 20 + y)) << "filter " << filter << " at " << x << "," << y;
        // One pixel just outside each side of the 4x3 sprite: left, right, above and below.
        for (auto xy : {std::make_pair(9, 20), std::make_pair(14, 20), std::make_pair(10, 19), std::make_pair(10, 23)})
            EXPECT_EQ(Background, pixel(px, xy.first, xy.second));
    }
    // The device holds its own reference to a bound texture, so the test unbinds it before giving
    // up the one it owns.
    dev->SetTexture(0, nullptr);
    tex->Release();
}

TEST_F(D3D9Raster, TopLeftFillRule) {
    struct Case {
        float a, b;    // edges of the quad on both axes
        int first, last; // covered pixel range, last < first for none
    } cases[] = {
        {2.0f, 6.0f, 2, 5}, {1.5f, 5.5f, 2, 5}, {1.6f, 5.4f, 2, 5}, {1.4f, 5.6f, 2, 5},
        {2.0f, 2.0f, 0, -1}, {2.5f, 3.5f, 3, 3}, {2.6f, 2.9f, 0, -1}, {-3.0f, 1.0f, 0, 0},
    };
    // Drawn both as one two-triangle call and as two single triangles, so a shortcut for whole
    // rectangles and the plain triangle route must agree on the same rule.
    for (bool split : {false, true})
        for (const Case &c : cases) {
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, Background, 1.0f, 0);
            quad(c.a, c.a, c.b, c.b, 0xFFFFFFFFu, 500.0f, 0, 0, 1, 1, split);
            std::vector<uint32_t> px = read_target();
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x) {
                    // The quad is square, so one range serves both axes. For the empty cases first
                    // is 0 and last is -1, which makes this false at each pixel.
                    bool in = x >= c.first && x <= c.last && y >= c.first && y <= c.last;
                    EXPECT_EQ(in ? 0xFFFFFFFFu : Background, pixel(px, x, y))
                        << "quad " << c.a << ".." << c.b << " split " << split << " pixel " << x << "," << y;
                }
        }
}

TEST_F(D3D9Raster, SharedEdgesAreCoveredExactlyOnce) {
    // Additive blending turns coverage into a count: a pixel drawn once becomes 0x202020, one
    // drawn twice 0x404040, and a gap stays black. The source alpha of zero keeps the target's
    // alpha at 0xFF.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // Split into two calls, so the diagonal inside this quad is tested as a shared edge too. It
    // covers columns 4 to 17, and the next quad goes on with 18 to 25; both cover rows 3 to 21.
    quad(3.3f, 2.7f, 17.8f, 21.1f, 0x00202020u, 500.0f, 0, 0, 1, 1, true);
    quad(17.8f, 2.7f, 25.2f, 21.1f, 0x00202020u); // shares the edge x = 17.8
    std::vector<uint32_t> px = read_target();
    for (int y = 3; y <= 21; ++y)
        for (int x = 4; x <= 25; ++x)
            ASSERT_EQ(0xFF202020u, pixel(px, x, y)) << x << "," << y;
    EXPECT_EQ(0xFF000000u, pixel(px, 3, 10));
    EXPECT_EQ(0xFF000000u, pixel(px, 26, 10));
    EXPECT_EQ(0xFF000000u, pixel(px, 10, 22));
    EXPECT_EQ(0xFF000000u, pixel(px, 10, 2));
}

// Expected values use 255 as one and round to the nearest. For "alpha", the source alpha 0x80 is
// 128: red gives 128, blue gives 255 * 127 / 255 = 127 (0x7F), and alpha goes through the same
// factors, 128 * 128 / 255 + 127 = 191 (0xBF). Sums such as the additive blue, 0x20 + 0xFF, stop
// at 0xFF.
TEST_F(D3D9Raster, BlendModes) {
    struct Case {
        const char *name;
        bool blend;
        // The write mask has bit 1 for red, 2 for green, 4 for blue and 8 for alpha. So 0x9 takes
        // red and alpha from the source and leaves the target's green and blue, giving 0x1122CCDD.
        DWORD src, dst, write;
        uint32_t source, dest, expected;
    } cases[] = {
        {"off", false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xF, 0x80FF0000u, 0xFF0000FFu, 0x80FF0000u},
        {"alpha", true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xF, 0x80FF0000u, 0xFF0000FFu, 0xBF80007Fu},
        {"alpha opaque", true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xF, 0xFF123456u, 0xFF0000FFu, 0xFF123456u},
        {"alpha clear", true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xF, 0x00123456u, 0xFF0000FFu, 0xFF0000FFu},
        {"additive", true, D3DBLEND_ONE, D3DBLEND_ONE, 0xF, 0x80804020u, 0xFF0000FFu, 0xFF8040FFu},
        {"keep", true, D3DBLEND_ZERO, D3DBLEND_ONE, 0xF, 0x80804020u, 0xFF0000FFu, 0xFF0000FFu},
        {"multiply", true, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0xF, 0xFF808080u, 0xFF4080FFu, 0xFF204080u},
        {"inverse dest alpha", true, D3DBLEND_INVDESTALPHA, D3DBLEND_ONE, 0xF, 0xFF808080u, 0x400000FFu,
         0xFF6060FFu},
        {"write red and alpha", false, D3DBLEND_ONE, D3DBLEND_ZERO, 0x9, 0x11223344u, 0xAABBCCDDu, 0x1122CCDDu},
    };
    for (const Case &c : cases) {
        // The clear puts the case's destination colour under the quad.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, c.dest, 1.0f, 0);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
        dev->SetRenderState(D3DRS_SRCBLEND, c.src);
        dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
        dev->SetRenderState(D3DRS_COLORWRITEENABLE, c.write);
        quad(0, 0, 4, 4, c.source);
        EXPECT_EQ(c.expected, pixel(read_target(), 1, 1)) << c.name;
    }
}

TEST_F(D3D9Raster, TextureStageCombinesTexelAndDiffuse) {
    // With a single texel the texture coordinates do not matter: the sampled colour is the same
    // across the quad, and only the stage operations decide the result.
    IDirect3DTexture9 *tex = make_texture(1, 1, {0xFF804020u});
    dev->SetTexture(0, tex);
    // Modulating with 0x80 halves a channel: 0x80 becomes 0x40 and 0x20 becomes 0x10. The add case
    // gives red 0x80 + 0xA0, which is held at 0xFF, then 0x40 + 0x30 = 0x70 and 0x20 + 0x40 =
    // 0x60. In the last case a disabled colour operation turns off the whole stage, so the alpha
    // comes from the diffuse colour (0x10) although the alpha operation selects the texture.
    struct Case {
        DWORD color_op, alpha_op;
        uint32_t diffuse, expected;
    } cases[] = {
        {D3DTOP_MODULATE, D3DTOP_MODULATE, 0xFFFFFFFFu, 0xFF804020u},
        {D3DTOP_MODULATE, D3DTOP_MODULATE, 0x80FFFFFFu, 0x80804020u},
        {D3DTOP_MODULATE, D3DTOP_MODULATE, 0xFF808080u, 0xFF402010u},
        {D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, 0x10203040u, 0xFF804020u},
        {D3DTOP_SELECTARG2, D3DTOP_SELECTARG2, 0x10203040u, 0x10203040u},
        {D3DTOP_ADD, D3DTOP_SELECTARG2, 0x10A03040u, 0x10FF7060u},
        {D3DTOP_DISABLE, D3DTOP_SELECTARG1, 0x10203040u, 0x10203040u},
    };
    for (const Case &c : cases) {
        dev->SetTextureStageState(0, D3DTSS_COLOROP, c.color_op);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alpha_op);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        quad(0, 0, 4, 4, c.diffuse);
        EXPECT_EQ(c.expected, pixel(read_target(), 2, 2)) << "ops " << c.color_op << "/" << c.alpha_op;
    }
    dev->SetTexture(0, nullptr);
    tex->Release();
}

TEST_F(D3D9Raster, DepthTestOrdersQuads) {
    // The full depth range makes vertex z values of 300 and 500 land on different depths; with a
    // range of zero width they would be equal and the comparisons would tell nothing.
    D3DVIEWPORT9 vp = {0, 0, W, H, 0.0f, 1.0f};
    dev->SetViewport(&vp);
    struct Case {
        const char *name;
        bool z_enable;
        DWORD func;
        bool first_writes;
        float first_z, second_z;
        uint32_t expected;
    } cases[] = {
        {"nearer second wins", true, D3DCMP_LESSEQUAL, true, 500, 300, 0xFF00FF00u},
        {"farther second loses", true, D3DCMP_LESSEQUAL, true, 300, 500, 0xFFFF0000u},
        {"equal passes less-or-equal", true, D3DCMP_LESSEQUAL, true, 400, 400, 0xFF00FF00u},
        {"equal fails less", true, D3DCMP_LESS, true, 400, 400, 0xFFFF0000u},
        {"no depth write", true, D3DCMP_LESSEQUAL, false, 300, 500, 0xFF00FF00u},
        {"greater", true, D3DCMP_GREATER, true, 300, 500, 0xFF00FF00u},
        {"depth off", false, D3DCMP_LESSEQUAL, true, 300, 500, 0xFF00FF00u},
        {"never", true, D3DCMP_NEVER, true, 500, 300, 0xFFFF0000u},
        {"equal", true, D3DCMP_EQUAL, true, 400, 400, 0xFF00FF00u},
        {"not equal", true, D3DCMP_NOTEQUAL, true, 400, 400, 0xFFFF0000u},
    };
    for (const Case &c : cases) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Background, 1.0f, 0);
        dev->SetRenderState(D3DRS_ZENABLE, c.z_enable);
        // The first quad goes in with a fixed comparison that passes against the cleared 1.0, so
        // the function of the case is tried by the second quad alone. The result is green if the
        // second quad passed and red if it did not.
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        // With writes off the buffer keeps 1.0 after the first quad. That is why in "no depth
        // write" a second quad at 500 still appears over a first one at 300.
        dev->SetRenderState(D3DRS_ZWRITEENABLE, c.first_writes);
        quad(0, 0, 8, 8, 0xFFFF0000u, c.first_z);
        dev->SetRenderState(D3DRS_ZFUNC, c.func);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        quad(0, 0, 8, 8, 0xFF00FF00u, c.second_z);
        EXPECT_EQ(c.expected, pixel(read_target(), 3, 3)) << c.name;
    }
}

// A depth clear to the value the buffer holds already may write nothing; one after
// depth writes, after a partial clear or after another value must still clear.
TEST_F(D3D9Raster, RepeatedDepthClearsClearWhatChanged) {
    D3DVIEWPORT9 vp = {0, 0, W, H, 0.0f, 1.0f};
    dev->SetViewport(&vp);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    // Clears depth only. Without a rectangle the count must be zero as well, since a count of one
    // with a null pointer is refused.
    auto clear_z = [&](float z, const D3DRECT *rect = nullptr) {
        ASSERT_EQ(D3D_OK, dev->Clear(rect ? 1 : 0, rect, D3DCLEAR_ZBUFFER, 0, z, 0));
    };
    // A green quad at depth 500 (about 0.004) with "less": it shows where the buffer
    // holds more than that.
    auto probe = [&](const char *name, bool passes) {
        // Only the colour is cleared, and the quad is drawn with depth writes off, so a probe
        // leaves the depth buffer exactly as it found it and the steps between probes stay in
        // sequence. The pixel read, (2, 2), lies inside the corner that the partial clear touches.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, Background, 1.0f, 0);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        quad(0, 0, 8, 8, 0xFF00FF00u, 500);
        EXPECT_EQ(passes ? 0xFF00FF00u : Background, pixel(read_target(), 2, 2)) << name;
    };
    auto write_depth = [&](float z) {
        // "Always" stores z whatever the buffer holds, so the next probe depends on this value and
        // not on an earlier step.
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        quad(0, 0, 8, 8, 0xFFFF0000u, z);
    };
    clear_z(1.0f);
    // The second clear repeats the value already there, so it is the one that may be skipped; the
    // probe must see 1.0 either way.
    clear_z(1.0f);
    probe("cleared twice", true);
    write_depth(300);
    probe("written nearer", false);
    clear_z(1.0f);
    probe("cleared after a depth write", true);
    D3DRECT corner = {0, 0, 4, 4};
    // Depth 0 now fills only the corner, while the rest still holds 1.0. The full clear that
    // follows must not be skipped on the grounds that the last full clear also used 1.0.
    clear_z(0.0f, &corner);
    probe("partly cleared nearer", false);
    clear_z(1.0f);
    probe("cleared after a partial clear", true);
    // Two full clears with nothing drawn in between: the second has a different value, so it must
    // be carried out, or the buffer would stay at 0 and the probe would fail.
    clear_z(0.0f);
    clear_z(1.0f);
    probe("cleared after another value", true);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    // The comparison passes and colour is drawn, but no depth is written, so the buffer still
    // holds 1.0 and the clear after it may be skipped without changing the probe.
    quad(0, 0, 8, 8, 0xFFFF0000u, 300); // no depth write
    clear_z(1.0f);
    probe("drawn without depth writes", true);
}

TEST_F(D3D9Raster, BeyondTheFarPlaneIsClipped) {
    // Neither of the first two quads may leave a pixel, so one read checks both: a red or a green
    // result tells which plane let its quad through. The far plane itself is inclusive, as the
    // third quad shows.
    quad(0, 0, 8, 8, 0xFFFF0000u, 100000.0f * 1.5f);
    quad(0, 0, 8, 8, 0xFF00FF00u, 50.0f); // in front of the near plane
    EXPECT_EQ(Background, pixel(read_target(), 3, 3));
    quad(0, 0, 8, 8, 0xFF0000FFu, 100000.0f); // exactly on the far plane
    EXPECT_EQ(0xFF0000FFu, pixel(read_target(), 3, 3));
}

TEST_F(D3D9Raster, BrokenAndHugeCoordinatesAreSafe) {
    // In the first two cases the broken coordinate belongs to the corner both triangles share, so
    // neither triangle can be drawn. The last two are finite but enormous and must still cover
    // pixel (3, 3) after clipping; the quad from y 2 to 4 covers rows 2 and 3.
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        float x0, y0, x1, y1;
        bool fills;
    } cases[] = {
        {nan, 0, 8, 8, false}, {0, inf, 8, 8, false}, {-1e30f, -1e30f, 1e30f, 1e30f, true}, {-1e9f, 2, 1e9f, 4, true},
    };
    for (const Case &c : cases) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, Background, 1.0f, 0);
        quad(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFFu);
        EXPECT_EQ(c.fills ? 0xFFFFFFFFu : Background, pixel(read_target(), 3, 3)) << c.x0 << "," << c.y0;
    }
    // For the line with a NaN end only the return value is checked: the draw call must come back
    // with success.
    dev->SetVertexDeclaration(line_decl);
    LineVertex v[2] = {{nan, 0, 500, 0xFFFFFFFFu}, {5, -5, 500, 0xFFFFFFFFu}};
    EXPECT_EQ(D3D_OK, dev->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(LineVertex)));
}

TEST_F(D3D9Raster, ScissorLimitsDrawing) {
    // Right and bottom are exclusive, so 10 columns by 2 rows may be drawn. The quad is larger
    // than the target, which makes the scissor the only limit.
    RECT sc = {10, 12, 20, 14};
    dev->SetScissorRect(&sc);
    // The second pass leaves the rectangle set and only turns the test off; the whole target must
    // then be filled.
    for (bool on : {true, false}) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, Background, 1.0f, 0);
        dev->SetRenderState(D3DRS_SCISSORTESTENABLE, on);
        quad(-10, -10, 100, 100, 0xFFFFFFFFu);
        std::vector<uint32_t> px = read_target();
        for (int y = 0; y < (int)H; ++y)
            for (int x = 0; x < (int)W; ++x) {
                bool in = !on || (x >= 10 && x < 20 && y >= 12 && y < 14);
                ASSERT_EQ(in ? 0xFFFFFFFFu : Background, pixel(px, x, y)) << on << " " << x << "," << y;
            }
    }
}

// Two texels spread over eight pixels, so the centre of pixel x lies at texel position (x + 0.5) /
// 4 - 0.5. Pixel 2 gives 0.125, which is 32 of 255, and pixel 3 gives 0.375, which is 96. Pixel 0
// gives -0.375: clamping keeps it black, while wrapping mixes in 0.375 of the white texel from the
// other end, again 96.
TEST_F(D3D9Raster, PointAndBilinearFiltering) {
    IDirect3DTexture9 *tex = make_texture(2, 1, {0xFF000000u, 0xFFFFFFFFu});
    dev->SetTexture(0, tex);
    struct Case {
        DWORD filter, address;
        int red[8];
    } cases[] = {
        {D3DTEXF_POINT, D3DTADDRESS_CLAMP, {0, 0, 0, 0, 255, 255, 255, 255}},
        {D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, {0, 0, 32, 96, 159, 223, 255, 255}},
        {D3DTEXF_LINEAR, D3DTADDRESS_WRAP, {96, 32, 32, 96, 159, 223, 223, 159}},
    };
    for (const Case &c : cases) {
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        // The edges lie half a pixel outside the centres, so the quad covers exactly pixels 0 to 7
        // of row 0 and the texture coordinates run evenly from centre to centre.
        quad(-0.5f, -0.5f, 7.5f, 0.5f, 0xFFFFFFFFu);
        std::vector<uint32_t> px = read_target();
        // Red stands for the grey level, and a difference of one is allowed for the rounding of
        // the filter weights.
        for (int x = 0; x < 8; ++x)
            EXPECT_NEAR(c.red[x], (int)(pixel(px, x, 0) >> 16 & 0xFF), 1) << "filter " << c.filter << " x " << x;
    }
    dev->SetTexture(0, nullptr);
    tex->Release();
}

// The coordinate u runs from -1 to 2 over 12 pixels, so with four texels pixel x lands on the
// centre of texel x - 4: one copy before the texture, the texture itself and one copy after it.
// Pixel 0 is texel -4, which wraps to 0, clamps to 0 and mirrors to 3. Mirror-once reflects on the
// negative side but clamps beyond the far end.
TEST_F(D3D9Raster, AddressModes) {
    const uint32_t C[4] = {0xFF000011u, 0xFF000022u, 0xFF000033u, 0xFF000044u}, B = 0xFF123456u;
    IDirect3DTexture9 *tex = make_texture(4, 1, {C[0], C[1], C[2], C[3]});
    dev->SetTexture(0, tex);
    dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, B);
    struct Case {
        DWORD mode;
        int texel[12]; // -1 for the border colour
    } cases[] = {
        {D3DTADDRESS_WRAP, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}},
        {D3DTADDRESS_CLAMP, {0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3}},
        {D3DTADDRESS_MIRROR, {3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0}},
        {D3DTADDRESS_BORDER, {-1, -1, -1, -1, 0, 1, 2, 3, -1, -1, -1, -1}},
        {D3DTADDRESS_MIRRORONCE, {3, 2, 1, 0, 0, 1, 2, 3, 3, 3, 3, 3}},
    };
    for (const Case &c : cases) {
        // Only u goes out of range; v stays between 0 and 1 across the single row drawn, so its
        // address mode has no part in the result.
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
        quad(-0.5f, -0.5f, 11.5f, 0.5f, 0xFFFFFFFFu, 500.0f, -1.0f, 0.0f, 2.0f, 1.0f);
        std::vector<uint32_t> px = read_target();
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(c.texel[x] < 0 ? B : C[c.texel[x]], pixel(px, x, 0)) << "mode " << c.mode << " x " << x;
    }
    dev->SetTexture(0, nullptr);
    tex->Release();
}

// A line covers its start pixel but not its end pixel, so segments joined end to end do not draw
// the joint twice. Direction therefore matters: 2 to 8 leaves out column 8, and 8 to 2 leaves out
// column 2. In the sloped case y rises by a third per column and is rounded: 1.33 at x = 2 stays
// on row 1, and 1.67 at x = 3 moves to row 2.
TEST_F(D3D9Raster, LinesLeaveOutTheirLastPixel) {
    // Line vertices carry a position and a colour without texture coordinates, so they need their
    // own declaration.
    dev->SetVertexDeclaration(line_decl);
    struct Case {
        float x0, y0, x1, y1;
        std::vector<std::pair<int, int>> pixels;
    } cases[] = {
        {2, 5, 8, 5, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
        {8, 5, 2, 5, {{8, 5}, {7, 5}, {6, 5}, {5, 5}, {4, 5}, {3, 5}}},
        {5, 2, 5, 5, {{5, 2}, {5, 3}, {5, 4}}},
        {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {1, 1, 7, 3, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 3}}},
    };
    for (const Case &c : cases) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, Background, 1.0f, 0);
        LineVertex v[2] = {{c.x0, -c.y0, 500, 0xFFFFFF00u}, {c.x1, -c.y1, 500, 0xFFFFFF00u}};
        ASSERT_EQ(D3D_OK, dev->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(LineVertex)));
        std::vector<uint32_t> px = read_target();
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                bool in = std::find(c.pixels.begin(), c.pixels.end(), std::make_pair(x, y)) != c.pixels.end();
                EXPECT_EQ(in ? 0xFFFFFF00u : Background, pixel(px, x, y))
                    << "line " << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1 << " at " << x << "," << y;
            }
    }
}

// With lighting on and no light set, the colour comes out black, while alpha is still taken from
// the vertex colour. With lighting off the vertex colour passes through whole.
TEST_F(D3D9Raster, LightingWithoutLightsKeepsOnlyTheVertexAlpha) {
    struct Case {
        bool lighting;
        uint32_t expected;
    } cases[] = {{true, 0x80000000u}, {false, 0x80FF8040u}};
    for (const Case &c : cases) {
        dev->SetRenderState(D3DRS_LIGHTING, c.lighting);
        quad(0, 0, 4, 4, 0x80FF8040u);
        EXPECT_EQ(c.expected, pixel(read_target(), 1, 1)) << "lighting " << c.lighting;
    }
}

// Edges drawn as lines reach the corner at (8, 8), and point fill draws that corner as well,
// although a solid quad from 2 to 8 would stop at pixel 7. Point fill must leave the edges between
// the corners empty.
TEST_F(D3D9Raster, WireframeAndPointFill) {
    dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    quad(2, 2, 8, 8, 0xFFFFFFFFu);
    std::vector<uint32_t> px = read_target();
    EXPECT_EQ(0xFFFFFFFFu, pixel(px, 4, 2)); // top edge
    EXPECT_EQ(0xFFFFFFFFu, pixel(px, 5, 5)); // the diagonal both triangles share
    EXPECT_EQ(Background, pixel(px, 6, 3));  // inside, off every edge
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, Background, 1.0f, 0);
    dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT);
    quad(2, 2, 8, 8, 0xFFFFFFFFu);
    px = read_target();
    EXPECT_EQ(0xFFFFFFFFu, pixel(px, 2, 2));
    EXPECT_EQ(0xFFFFFFFFu, pixel(px, 8, 8));
    EXPECT_EQ(Background, pixel(px, 4, 2));
}

TEST_F(D3D9Raster, CullModes) {
    // Clockwise on screen, then the same triangle counter-clockwise.
    SpriteVertex cw[3] = {{0, 0, 500, 0xFFFF0000u, 0, 0}, {8, 0, 500, 0xFFFF0000u, 0, 0}, {0, -8, 500, 0xFFFF0000u, 0, 0}};
    // Swapping the last two vertices reverses the winding and keeps the same area, so pixel (1, 1)
    // is inside both triangles.
    SpriteVertex ccw[3] = {cw[0], cw[2], cw[1]};
    struct Case {
        DWORD cull;
        bool cw_drawn, ccw_drawn;
    } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    // The cull mode names the winding that is thrown away: D3DCULL_CCW keeps the clockwise
    // triangle, and D3DCULL_CW keeps the other one.
    for (const Case &c : cases) {
        dev->SetRenderState(D3DRS_CULLMODE, c.cull);
        for (int which = 0; which < 2; ++which) {
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, Background, 1.0f, 0);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, which ? ccw : cw, sizeof(SpriteVertex));
            bool drawn = pixel(read_target(), 1, 1) != Background;
            EXPECT_EQ(which ? c.ccw_drawn : c.cw_drawn, drawn) << "cull " << c.cull << " winding " << which;
        }
    }
}

// Flat shading gives the blue of the first vertex to the whole triangle, even near the red corner.
// With interpolation pixel (12, 1) takes 12/16 of red and 3/16 of blue, about 191 and 48, and the
// loose bounds of 150 and 100 separate the two modes without depending on rounding.
TEST_F(D3D9Raster, FlatShadingUsesTheFirstVertex) {
    SpriteVertex v[3] = {{0, 0, 500, 0xFF0000FFu, 0, 0}, {16, 0, 500, 0xFFFF0000u, 0, 0}, {0, -16, 500, 0xFF00FF00u, 0, 0}};
    dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(SpriteVertex));
    std::vector<uint32_t> px = read_target();
    EXPECT_EQ(0xFF0000FFu, pixel(px, 5, 5));
    EXPECT_EQ(0xFF0000FFu, pixel(px, 12, 1));
    dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(SpriteVertex));
    px = read_target();
    uint32_t p = pixel(px, 12, 1); // mostly the red corner
    EXPECT_GT(p >> 16 & 0xFF, 150u);
    EXPECT_LT(p & 0xFF, 100u);
}

// The two quads lie side by side with alphas one step apart around the reference: 0x7F is
// rejected, and 0x80 passes because the comparison includes equality.
TEST_F(D3D9Raster, AlphaTest) {
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    quad(0, 0, 4, 4, 0x7FFF0000u);
    quad(4, 0, 8, 4, 0x80FF0000u);
    std::vector<uint32_t> px = read_target();
    EXPECT_EQ(Background, pixel(px, 1, 1));
    EXPECT_EQ(0x80FF0000u, pixel(px, 5, 1));
}

TEST_F(D3D9Raster, MipLevelFollowsTheFootprint) {
    IDirect3DTexture9 *tex = nullptr;
    // Two levels, an 8x8 red one and a 4x4 green one, so the colour of a pixel tells which level
    // was sampled.
    ASSERT_EQ(D3D_OK, dev->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
    for (UINT level = 0; level < 2; ++level) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(D3D_OK, tex->LockRect(level, &lr, nullptr, 0));
        UINT size = 8 >> level;
        // The pitch is in bytes and may exceed the row's own size, so each row is found from the
        // byte address before it is treated as 32-bit texels.
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                ((uint32_t *)((uint8_t *)lr.pBits + y * lr.Pitch))[x] = level ? 0xFF00FF00u : 0xFFFF0000u;
        tex->UnlockRect(level);
    }
    dev->SetTexture(0, tex);
    // Eight texels over four pixels make two texels per pixel, which is level of detail 1 and so
    // the green level. A bias of -0.6 brings it to 0.4, and the nearest level is then 0, red.
    // Without a mip filter the base level is used; with linear mip filtering, exactly 1 leaves no
    // share for the red level.
    struct Case {
        DWORD mip;
        float bias;
        uint32_t expected;
    } cases[] = {
        {D3DTEXF_NONE, 0.0f, 0xFFFF0000u},
        {D3DTEXF_POINT, 0.0f, 0xFF00FF00u},
        {D3DTEXF_POINT, -0.6f, 0xFFFF0000u},
        {D3DTEXF_LINEAR, 0.0f, 0xFF00FF00u},
    };
    for (const Case &c : cases) {
        dev->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mip);
        DWORD bias;
        // The sampler state takes a DWORD that holds the bit pattern of the float, so the bits are
        // copied; a numeric conversion would turn -0.6 into something else.
        std::memcpy(&bias, &c.bias, 4);
        dev->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, bias);
        quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu); // 8 texels over 4 pixels
        EXPECT_EQ(c.expected, pixel(read_target(), 1, 1)) << "mip " << c.mip << " bias " << c.bias;
    }
    dev->SetTexture(0, nullptr);
    tex->Release();
}

TEST_F(D3D9Raster, X8TexturesReadOpaque) {
    // The stored alpha byte is zero, but this format has no alpha and must read as opaque. If the
    // zero were used, the blend would leave the background in place of the red.
    IDirect3DTexture9 *tex = make_texture(1, 1, {0x00FF0000u}, D3DFMT_X8R8G8B8);
    dev->SetTexture(0, tex);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    quad(0, 0, 4, 4, 0xFFFFFFFFu);
    EXPECT_EQ(0xFFFF0000u, pixel(read_target(), 1, 1));
    dev->SetTexture(0, nullptr);
    tex->Release();
}

} // namespace

namespace {

// Long runs go through the wide kernels: a scaled, bilinear, alpha-blended sprite
// is checked against a plain floating-point model of the same arithmetic.
TEST_F(D3D9Raster, WideScaledBlendedSpriteMatchesAFloatModel) {
    const int tw = 32, th = 4;
    std::vector<uint32_t> texels(tw * th);
    uint32_t seed = 99;
    for (uint32_t &t : texels) { // neighbours differ a lot, so a mixed-up lane shows
        seed = seed * 1664525u + 1013904223u;
        t = seed;
        if ((seed >> 5) % 4 == 0)
            t |= 0xFF000000u; // some runs of opaque and clear texels too
        else if ((seed >> 5) % 4 == 1)
            t &= 0x00FFFFFFu;
    }
    IDirect3DTexture9 *tex = make_texture(tw, th, texels);
    dev->SetTexture(0, tex);
    for (DWORD f : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
        dev->SetSamplerState(0, (D3DSAMPLERSTATETYPE)f, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The sprite is 57 pixels wide, an odd number, so a kernel that takes several pixels at a time
    // also has a remainder to finish. Neither direction is a whole multiple of the texture size,
    // so the filter weights change from pixel to pixel.
    const int x0 = 2, y0 = 3, w = 57, h = 7;
    sprite((float)x0, (float)y0, (float)w, (float)h, 0xFFFFFFFFu);
    std::vector<uint32_t> px = read_target();
    // One channel of one texel, with the indices held inside the texture as the clamp address mode
    // does. The model needs this at the borders: for x = 0 the position is about -0.22, so its
    // left neighbour has index -1.
    auto texel = [&](int i, int j, int sh) {
        i = std::min(std::max(i, 0), tw - 1);
        j = std::min(std::max(j, 0), th - 1);
        return (double)(texels[j * tw + i] >> sh & 0xFF);
    };
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Maps the pixel centre to texel space, where whole numbers are texel centres. The
            // whole part picks the four neighbours and the fraction weights them.
            double tu = (x + 0.5) / w * tw - 0.5, tv = (y + 0.5) / h * th - 0.5;
            int i = (int)std::floor(tu), j = (int)std::floor(tv);
            double fx = tu - i, fy = tv - j;
            double c[4];
            for (int ch = 0; ch < 4; ++ch) {
                // Channel 0 is the top byte, so c[0] is the filtered alpha, which the blend below
                // uses as the factor for the other channels and for itself.
                int sh = 24 - 8 * ch;
                double top = texel(i, j, sh) * (1 - fy) + texel(i, j + 1, sh) * fy;
                double bot = texel(i + 1, j, sh) * (1 - fy) + texel(i + 1, j + 1, sh) * fy;
                c[ch] = top * (1 - fx) + bot * fx;
            }
            uint32_t got = pixel(px, x0 + x, y0 + y);
            for (int ch = 0; ch < 4; ++ch) {
                int sh = 24 - 8 * ch;
                double a = c[0] / 255.0, d = (double)(Background >> sh & 0xFF);
                double expected = c[ch] * a + d * (1 - a);
                // Keeps the largest difference over the sprite's pixels and channels; the limit of
                // 3 leaves room for integer rounding in the filter and the blend.
                worst = std::max(worst, (int)std::lround(std::fabs(expected - (double)(got >> sh & 0xFF))));
            }
        }
    EXPECT_LE(worst, 3);
    // The columns directly left and right of the sprite must be untouched, which catches a wide
    // kernel that writes past either end of a row.
    EXPECT_EQ(Background, pixel(px, x0 - 1, y0 + 5));
    EXPECT_EQ(Background, pixel(px, x0 + w, y0 + 5));
    dev->SetTexture(0, nullptr);
    tex->Release();
}

} // namespace

namespace {

// Sprites whose every tap is one texel (point sampling, or 1:1 with either filter)
// against an integer model of fetch, stage and blend: 1:1, scaled, mirrored, with a
// tinted diffuse, an X8 texture, each blending mode, and coordinates beyond the
// texture that the address mode has to fold. The target under the sprite is a random
// picture, so every pixel's blend has its own destination.
TEST_F(D3D9Raster, PlainTexelSpritesMatchAnIntegerModel) {
    const int tw = 8, th = 4, x0 = 5, y0 = 6;
    std::vector<uint32_t> texels(tw * th), under(64 * 48);
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // The number modulo 3 decides the alpha: 0 makes the texel opaque, 1 makes it clear, and 2
    // keeps the random alpha.
    for (uint32_t &t : texels) {
        t = next();
        if ((t >> 7) % 3 == 0)
            t |= 0xFF000000u; // runs of opaque and clear texels take the shortcuts
        else if ((t >> 7) % 3 == 1)
            t &= 0x00FFFFFFu;
    }
    for (uint32_t &u : under)
        u = next() | 0xFF000000u;
    // Division by 255 rounded to the nearest, without a divide, for products of two 8-bit values.
    // For 128 * 128 = 16384: adding 128 gives 16512, adding its upper part 64 gives 16576, and the
    // shift gives 64.
    auto div255 = [](uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; };
    auto channel = [](uint32_t v, int sh) { return v >> sh & 0xFFu; };
    enum Blend { Opaque, Alpha, Add };
    struct Case {
        const char *name;
        DWORD filter, address;
        int w, h;           // sprite size in pixels
        float u1, u2;       // texture coordinates across the sprite (v always 0 .. 1)
        uint32_t color;
        Blend blend;
        D3DFORMAT format;
    } cases[] = {
        {"1:1 point", D3DTEXF_POINT, D3DTADDRESS_CLAMP, 8, 4, 0, 1, 0xFFFFFFFFu, Alpha, D3DFMT_A8R8G8B8},
        {"1:1 bilinear", D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 8, 4, 0, 1, 0xFFFFFFFFu, Alpha, D3DFMT_A8R8G8B8},
        {"1:1 tinted", D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 8, 4, 0, 1, 0x80FF8040u, Alpha, D3DFMT_A8R8G8B8},
        {"1:1 additive", D3DTEXF_POINT, D3DTADDRESS_CLAMP, 8, 4, 0, 1, 0xFFFFFFFFu, Add, D3DFMT_A8R8G8B8},
        {"1:1 opaque X8", D3DTEXF_POINT, D3DTADDRESS_CLAMP, 8, 4, 0, 1, 0xFFFFFFFFu, Opaque, D3DFMT_X8R8G8B8},
        {"scaled point", D3DTEXF_POINT, D3DTADDRESS_CLAMP, 24, 12, 0, 1, 0xFFFFFFFFu, Alpha, D3DFMT_A8R8G8B8},
        {"scaled point X8", D3DTEXF_POINT, D3DTADDRESS_CLAMP, 24, 12, 0, 1, 0xFFFFFFFFu, Alpha, D3DFMT_X8R8G8B8},
        {"scaled point tinted", D3DTEXF_POINT, D3DTADDRESS_CLAMP, 24, 12, 0, 1, 0xC0408020u, Add, D3DFMT_A8R8G8B8},
        {"mirrored point", D3DTEXF_POINT, D3DTADDRESS_CLAMP, 24, 12, 1, 0, 0xFFFFFFFFu, Alpha, D3DFMT_A8R8G8B8},
        {"clamped beyond", D3DTEXF_POINT, D3DTADDRESS_CLAMP, 24, 12, -0.25f, 1.25f, 0xFFFFFFFFu, Alpha,
         D3DFMT_A8R8G8B8},
        {"wrapped beyond", D3DTEXF_POINT, D3DTADDRESS_WRAP, 24, 12, 0, 1.5f, 0xFFFFFFFFu, Alpha, D3DFMT_A8R8G8B8},
    };
    IDirect3DTexture9 *picture = make_texture(64, 48, under);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9 *tex = make_texture(tw, th, texels, c.format);
        // The random picture first, 1:1 and opaque.
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        for (DWORD f : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
            dev->SetSamplerState(0, (D3DSAMPLERSTATETYPE)f, D3DTEXF_POINT);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        dev->SetTexture(0, picture);
        sprite(0, 0, 64, 48, 0xFFFFFFFFu);
        std::vector<uint32_t> before = read_target();
        // The copied picture must match exactly before the sprite is drawn; the model below uses
        // it as the destination of each blend.
        ASSERT_EQ(before, under);

        dev->SetTexture(0, tex);
        for (DWORD f : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
            dev->SetSamplerState(0, (D3DSAMPLERSTATETYPE)f, c.filter);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        // The opaque case turns blending off, so the two factors set next have no effect on it.
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend != Opaque);
        dev->SetRenderState(D3DRS_SRCBLEND, c.blend == Add ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, c.blend == Add ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
        sprite((float)x0, (float)y0, (float)c.w, (float)c.h, c.color, c.u1, 0, c.u2, 1);
        std::vector<uint32_t> after = read_target();

        int wrong = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                // Outside the sprite the expected value stays the old pixel, so the loop also
                // finds writes beyond the sprite's edges.
                uint32_t d = before[(size_t)y * 64 + x], expected = d;
                int sx = x - x0, sy = y - y0;
                if (sx >= 0 && sx < c.w && sy >= 0 && sy < c.h) {
                    // The texel under the pixel centre; no centre lies on a texel edge.
                    double u = c.u1 + (c.u2 - c.u1) * (sx + 0.5) / c.w;
                    int i = (int)std::floor(u * tw), j = (int)std::floor((sy + 0.5) / c.h * th);
                    // Folds the index as the address mode does. Wrapping with u up to 1.5 reaches
                    // texel 11, which becomes 3; clamping from -0.25 to 1.25 reaches -2 and 9,
                    // which become 0 and 7. The second remainder keeps the wrapped result positive
                    // for negative indices.
                    i = c.address == D3DTADDRESS_WRAP ? (i % tw + tw) % tw : std::min(std::max(i, 0), tw - 1);
                    uint32_t s = texels[(size_t)j * tw + i] | (c.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0);
                    // The texture stage comes first: m is texel times diffuse in each channel, and
                    // the blend takes its alpha from m, so a tint with half alpha also weakens an
                    // opaque texel.
                    uint32_t m = 0;
                    for (int sh = 0; sh < 32; sh += 8)
                        m |= div255(channel(s, sh) * channel(c.color, sh)) << sh;
                    uint32_t a = m >> 24;
                    expected = 0;
                    for (int sh = 0; sh < 32; sh += 8) {
                        uint32_t v = c.blend == Opaque ? channel(m, sh)
                                     : c.blend == Add  ? std::min(255u, channel(m, sh) + channel(d, sh))
                                                       : div255(channel(m, sh) * a + channel(d, sh) * (255 - a));
                        expected |= v << sh;
                    }
                }
                // Each mismatch is counted, but only the first five are printed.
                if (after[(size_t)y * 64 + x] != expected && ++wrong <= 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << after[(size_t)y * 64 + x]
                                  << " instead of " << expected;
            }
        EXPECT_EQ(0, wrong);
        tex->Release();
    }
    dev->SetTexture(0, nullptr);
    picture->Release();
}

} // namespace

namespace {

// Batches of random sprites drawn once through the fast paths and once through the
// general span path alone must leave the same pixels: 1:1, scaled, mirrored and
// beyond-the-edge coordinates, either filter and address mode, tinted and
// transparent colours, every blending the kernels know and one they do not, write
// masks, texture stages that modulate or select, X8 textures and targets, sprites
// cut by the target's edges, rows longer than a chunk, and several quads per call.
TEST_F(D3D9Raster, SpriteFastPathsMatchTheGeneralPath) {
    struct Target {
        const char *name;
        D3DFORMAT format;
    } targets[] = {{"A8 target", D3DFMT_A8R8G8B8}, {"X8 target", D3DFMT_X8R8G8B8}};
    const int tw = 320, th = 48, sw = 330, sh = 90;
    uint32_t seed = 4242;
    // The low bits of such a generator repeat after short cycles, and the many small remainders
    // taken below would show it, so the lowest eight are dropped. The result has 24 bits.
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    std::vector<uint32_t> texels((size_t)tw * th), under((size_t)sw * sh);
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            uint32_t &t = texels[(size_t)y * tw + x];
            // The multiplication spreads the 24-bit number over the full 32 bits, so the alpha
            // byte is filled too.
            t = next() * 2654435761u;
            // Whole clear rows (as above and below a glyph) and runs of opaque and
            // clear texels take the kernels' shortcuts.
            if (y % 6 == 0 || (x / 8 + y) % 5 == 0)
                t &= 0x00FFFFFFu;
            else if ((x / 8 + y) % 5 == 3 || next() % 3 == 0)
                t |= 0xFF000000u;
            else if (next() % 3 == 0)
                t &= 0x00FFFFFFu;
        }
    for (uint32_t &u : under)
        u = next() * 2246822519u;
    for (const Target &target : targets) {
        SCOPED_TRACE(target.name);
        std::vector<uint32_t> results[2];
        // Run 0 uses the general path alone and is the reference; run 1 has the fast paths on. A
        // new device for each run gives both the same starting states, target and depth.
        for (int fast = 0; fast < 2; ++fast) {
            recreate(sw, sh, target.format);
            d3d9_test_set_fast_paths(fast == 1);
            IDirect3DTexture9 *picture = make_texture(sw, sh, under);
            IDirect3DTexture9 *tex[2] = {make_texture(tw, th, texels), make_texture(tw, th, texels, D3DFMT_X8R8G8B8)};
            dev->SetTexture(0, picture);
            sprite(0, 0, (float)sw, (float)sh, 0xFFFFFFFFu);
            // Both runs must take the same numbers in the same order. Any call to next() added
            // inside the batch loop has to happen whatever the value of fast, or the two pictures
            // will show different sprites.
            seed = 99; // the same sprites in both runs
            for (int batch = 0; batch < 300; ++batch) {
                dev->SetTexture(0, tex[next() % 4 == 0 ? 1 : 0]);
                DWORD filter = next() % 2 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
                for (DWORD f : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
                    dev->SetSamplerState(0, (D3DSAMPLERSTATETYPE)f, filter);
                DWORD address = next() % 3 == 0 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
                dev->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
                dev->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
                static const DWORD blends[][3] = {{FALSE, D3DBLEND_ONE, D3DBLEND_ZERO},
                                                  {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                                  {TRUE, D3DBLEND_ONE, D3DBLEND_ONE},
                                                  {TRUE, D3DBLEND_ONE, D3DBLEND_ZERO},
                                                  {TRUE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR}};
                // Half of the batches take alpha blending outright and the other half pick from
                // the five, which makes it about 60 percent in all.
                const DWORD *b = blends[next() % 2 ? 1 : next() % 5]; // mostly alpha blending, as the batcher
                dev->SetRenderState(D3DRS_ALPHABLENDENABLE, b[0]);
                dev->SetRenderState(D3DRS_SRCBLEND, b[1]);
                dev->SetRenderState(D3DRS_DESTBLEND, b[2]);
                // One batch in eight leaves the target's alpha unwritten.
                dev->SetRenderState(D3DRS_COLORWRITEENABLE, next() % 8 == 0 ? 0x7 : 0xF);
                static const DWORD stages[][6] = {
                    {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
                    {D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE},
                    {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
                    {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE | D3DTA_COMPLEMENT, D3DTOP_MODULATE,
                     D3DTA_TEXTURE, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE},
                    {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},
                    {D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, D3DTOP_DISABLE,
                     D3DTA_TEXTURE, D3DTA_DIFFUSE},
                };
                // The plain modulate stage gets three batches in eight directly, and a sixth of
                // the others, so a little under half.
                const DWORD *st = stages[next() % 8 < 3 ? 0 : next() % 6];
                dev->SetTextureStageState(0, D3DTSS_COLOROP, st[0]);
                dev->SetTextureStageState(0, D3DTSS_COLORARG1, st[1]);
                dev->SetTextureStageState(0, D3DTSS_COLORARG2, st[2]);
                dev->SetTextureStageState(0, D3DTSS_ALPHAOP, st[3]);
                dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, st[4]);
                dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, st[5]);
                // Depth 0..0 passes every test; 0..1 with "less" lets later sprites fail.
                D3DVIEWPORT9 vp = {0, 0, (DWORD)sw, (DWORD)sh, 0.0f, next() % 4 == 0 ? 1.0f : 0.0f};
                dev->SetViewport(&vp);
                dev->SetRenderState(D3DRS_ZFUNC, next() % 4 ? D3DCMP_LESSEQUAL : D3DCMP_LESS);
                dev->SetRenderState(D3DRS_ZWRITEENABLE, next() % 2);
                dev->SetRenderState(D3DRS_ALPHATESTENABLE, next() % 10 == 0);
                dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
                dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);

                std::vector<SpriteVertex> quads;
                int count = 1 + (int)(next() % 6);
                for (int q = 0; q < count; ++q) {
                    static const int widths[] = {16, 40, 300}; // glyphs, sprites, long rows
                    int w = 1 + (int)(next() % widths[next() % 3]), h = 1 + (int)(next() % 40);
                    // Positions run from 30 pixels before the target to 9 past its far side, so
                    // some sprites are cut by an edge and some miss the target completely.
                    int x = (int)(next() % (sw + 40)) - 30, y = (int)(next() % (sh + 40)) - 30;
                    // The start is chosen so that a 1:1 sprite stays inside the texture;
                    // coordinates outside it come only from the changes in the switch below.
                    int su = (int)(next() % (tw - std::min(w, tw) + 1)), sv = (int)(next() % (th - std::min(h, th) + 1));
                    if (next() % 2)
                        su &= ~7; // rows that start on a run of clear or opaque texels
                    float u1 = (float)su / tw, v1 = (float)sv / th;
                    float u2 = (float)(su + w) / tw, v2 = (float)(sv + h) / th; // 1:1
                    // Four of the eight values change the coordinates, and the other four leave
                    // the sprite at 1:1.
                    switch (next() % 8) {
                    case 0: u2 = u1 + (u2 - u1) * 0.6f; v2 = v1 + (v2 - v1) * 1.7f; break; // scaled
                    case 1: std::swap(u1, u2); break;                                       // mirrored
                    case 2: u1 -= 0.1f; v2 += 0.3f; break;                                  // beyond the edges
                    case 3: v2 = v1 + (v2 - v1) * 1.02f; break; // nearly 1:1: rows drift off the texel rows
                    default: break;
                    }
                    // The four numbers are drawn whichever colour is picked, so the sequence stays
                    // in step. They are plain white, an opaque tint, white with an alpha below
                    // 255, and a 24-bit number whose alpha byte is therefore zero.
                    uint32_t colors[] = {0xFFFFFFFFu, next() | 0xFF000000u, (next() % 255) << 24 | 0xFFFFFFu, next()};
                    uint32_t color = colors[next() % 4];
                    float z = 100.0f + (float)(next() % 1000) * 10.0f;
                    // The edges lie half a pixel before the first centre and after the last, so
                    // the sprite covers exactly w by h pixels starting at (x, y). The y values
                    // change sign because the vertices use y upwards.
                    float X0 = (float)x - 0.5f, X1 = (float)(x + w) - 0.5f, Y0 = 0.5f - (float)y,
                          Y1 = 0.5f - (float)(y + h);
                    SpriteVertex v[6] = {{X0, Y0, z, color, u1, v1}, {X1, Y1, z, color, u2, v2},
                                         {X0, Y1, z, color, u1, v2}, {X0, Y0, z, color, u1, v1},
                                         {X1, Y0, z, color, u2, v1}, {X1, Y1, z, color, u2, v2}};
                    quads.insert(quads.end(), v, v + 6);
                }
                // The batch goes out in one call with up to six quads, two triangles each, so
                // overlapping sprites within a call must also keep their order.
                ASSERT_EQ(D3D_OK, dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)quads.size() / 3, quads.data(),
                                                       sizeof(SpriteVertex)));
            }
            results[fast] = read_target();
            dev->SetTexture(0, nullptr);
            for (IDirect3DTexture9 *t : tex)
                t->Release();
            picture->Release();
        }
        // The switch is set through a function of its own and not through the device, so it is
        // left on for the tests that follow.
        d3d9_test_set_fast_paths(true);
        ASSERT_EQ(results[0].size(), (size_t)sw * sh);
        int wrong = 0;
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                // Compared after 300 batches, so an early difference shows only where later
                // sprites have not covered it. The value from the general path counts as the
                // expected one.
                uint32_t general = results[0][(size_t)y * sw + x], fast = results[1][(size_t)y * sw + x];
                if (general != fast && ++wrong <= 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << fast << " instead of " << general;
            }
        EXPECT_EQ(0, wrong);
    }
}

} // namespace
