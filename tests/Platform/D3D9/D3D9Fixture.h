// Shared set-up for the Direct3D stand-in tests: a headless device, the 2D sprite
// transform the renderer uses, and read-back of the render target.
#pragma once

#include "D3D9/D3D9Test.h"
#include "D3D9/d3d9.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// The renderer's sprite vertex (24 bytes) and line vertex (16 bytes).
struct SpriteVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
struct LineVertex {
    float x, y, z;
    uint32_t color;
};
// The sizes double as the strides given to the draw calls, and the offsets 12 and 16 in the
// declarations below assume no padding between fields.
static_assert(sizeof(SpriteVertex) == 24, "sprite vertex layout");
static_assert(sizeof(LineVertex) == 16, "line vertex layout");

// No element count is passed with a declaration, so D3DDECL_END has to close the array. Position
// fills bytes 0 to 11, colour 12 to 15 and texture coordinates 16 to 23 of a SpriteVertex.
inline const D3DVERTEXELEMENT9 SpriteDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END()};
inline const D3DVERTEXELEMENT9 LineDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END()};

inline D3DMATRIX identity_matrix() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// Serves as a gtest fixture with a 64 by 48 back buffer, or as the base of a local struct whose
// test calls create() and destroy() itself to pick another size, format or interval.
class D3D9Test : public ::testing::Test {
public:
    static constexpr UINT W = 64, H = 48;

    void SetUp() override { ASSERT_TRUE(create(W, H)); }
    void TearDown() override { destroy(); }

    bool create(UINT w, UINT h, D3DFORMAT format = D3DFMT_A8R8G8B8, UINT interval = D3DPRESENT_INTERVAL_IMMEDIATE) {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d)
            return false;
        pp = {};
        // The device gets no window, so the back buffer size must be given here and can't be zero.
        pp.BackBufferWidth = w;
        pp.BackBufferHeight = h;
        pp.BackBufferFormat = format;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        pp.PresentationInterval = interval;
        // A failure returns at once and may leave some objects made; destroy() copes because it
        // tests each pointer, and gtest runs TearDown even when SetUp fails.
        if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev)))
            return false;
        return SUCCEEDED(dev->CreateVertexDeclaration(SpriteDecl, &sprite_decl)) &&
               SUCCEEDED(dev->CreateVertexDeclaration(LineDecl, &line_decl));
    }

    void destroy() {
        if (sprite_decl)
            sprite_decl->Release();
        if (line_decl)
            line_decl->Release();
        if (dev)
            dev->Release();
        if (d3d)
            d3d->Release();
        // Nulling the pointers makes a second call harmless. A test that releases one of these
        // objects itself must null the member too, or it would be released twice.
        sprite_decl = line_decl = nullptr;
        dev = nullptr;
        d3d = nullptr;
    }

    // The renderer's 2D pass: orthographic projection of the screen in pixels,
    // lighting off, no culling surprises, depth range 0..0 so order decides.
    void begin_2d(bool depth_range_zero = true) {
        float w = (float)pp.BackBufferWidth, h = (float)pp.BackBufferHeight, np = 100.0f, fp = 100000.0f;
        D3DMATRIX view = identity_matrix(), proj{};
        // Puts vertex (0, 0) at the top left with one unit per pixel. With a width of 64, x = 4.5
        // becomes -27.5 here, -0.859 after scaling by 2/64, and 4.5 again in the viewport.
        view.m[3][0] = -w / 2;
        view.m[3][1] = h / 2;
        proj.m[0][0] = 2 / w;
        proj.m[1][1] = 2 / h;
        // Maps depth 100 to 0 and 100000 to 1, so the default sprite z of 500 gives about 0.004,
        // inside the clip range.
        proj.m[2][2] = 1 / (fp - np);
        proj.m[3][2] = -np / (fp - np);
        proj.m[3][3] = 1;
        dev->SetTransform(D3DTS_VIEW, &view);
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        if (depth_range_zero) {
            D3DVIEWPORT9 vp;
            // Reading the viewport first keeps its position and size, so only the depth range
            // changes. With every depth at 0, the default LESSEQUAL test lets a later sprite draw
            // over an earlier one.
            dev->GetViewport(&vp);
            vp.MinZ = vp.MaxZ = 0.0f;
            dev->SetViewport(&vp);
        }
        dev->SetVertexDeclaration(sprite_decl);
    }

    // A sprite the way the batcher emits it: whole-pixel corners moved by half a
    // pixel, y flipped into the projection's space.
    void sprite(float x, float y, float w, float h, uint32_t color, float u1 = 0, float v1 = 0, float u2 = 1,
                float v2 = 1, float z = 500.0f) {
        // Direct3D 9 has pixel centres at whole coordinates, so the half-pixel shift puts edges
        // between them. For x = 5 and w = 3 the edges are 4.5 and 7.5, covering exactly columns 5,
        // 6 and 7.
        float X0 = std::floor(x) - 0.5f, X1 = std::floor(x + w) - 0.5f;
        float Y0 = 0.5f - std::floor(y), Y1 = 0.5f - std::floor(y + h);
        // Both triangles run clockwise on screen, so the default counter-clockwise culling keeps
        // them.
        SpriteVertex v[6] = {{X0, Y0, z, color, u1, v1}, {X1, Y1, z, color, u2, v2}, {X0, Y1, z, color, u1, v2},
                             {X0, Y0, z, color, u1, v1}, {X1, Y0, z, color, u2, v1}, {X1, Y1, z, color, u2, v2}};
        // The draw succeeds only between BeginScene and EndScene. A failed ASSERT leaves this
        // helper but not the calling test.
        ASSERT_EQ(D3D_OK, dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(SpriteVertex)));
    }

    IDirect3DTexture9 *make_texture(UINT w, UINT h, const std::vector<uint32_t> &texels,
                                    D3DFORMAT format = D3DFMT_A8R8G8B8) {
        IDirect3DTexture9 *t = nullptr;
        EXPECT_EQ(D3D_OK, dev->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr));
        if (!t)
            return nullptr;
        D3DLOCKED_RECT lr;
        EXPECT_EQ(D3D_OK, t->LockRect(0, &lr, nullptr, 0));
        // Rows are copied one at a time because Pitch may be larger than w * 4. The texels must
        // hold w * h values of 32 bits, and the caller owns the returned reference.
        for (UINT y = 0; y < h; ++y)
            std::memcpy((uint8_t *)lr.pBits + (size_t)y * lr.Pitch, texels.data() + (size_t)y * w, w * 4);
        t->UnlockRect(0);
        return t;
    }

    // The current render target's pixels, read through a system-memory copy.
    std::vector<uint32_t> read_target() {
        std::vector<uint32_t> out;
        IDirect3DSurface9 *rt = nullptr;
        if (FAILED(dev->GetRenderTarget(0, &rt)))
            return out;
        D3DSURFACE_DESC d;
        rt->GetDesc(&d);
        IDirect3DTexture9 *sys = nullptr;
        IDirect3DSurface9 *s = nullptr;
        // GetRenderTargetData needs a system-memory surface of the same size and format, hence the
        // values from the description. The chain stops at the first failure, leaving the result
        // empty and the unset pointers null.
        if (SUCCEEDED(dev->CreateTexture(d.Width, d.Height, 1, 0, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr)) &&
            SUCCEEDED(sys->GetSurfaceLevel(0, &s)) && SUCCEEDED(dev->GetRenderTargetData(rt, s))) {
            D3DLOCKED_RECT lr;
            if (SUCCEEDED(s->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
                out.resize((size_t)d.Width * d.Height);
                for (UINT y = 0; y < d.Height; ++y)
                    std::memcpy(out.data() + (size_t)y * d.Width, (uint8_t *)lr.pBits + (size_t)y * lr.Pitch,
                                d.Width * 4);
                s->UnlockRect();
            }
        }
        if (s)
            s->Release();
        if (sys)
            sys->Release();
        // GetRenderTarget added a reference, and a back buffer still held would make a later Reset
        // fail.
        rt->Release();
        return out;
    }

    uint32_t pixel(const std::vector<uint32_t> &px, int x, int y) const {
        // The row length comes from pp, so this suits only images as wide as the back buffer given
        // to create(). Nothing checks the range, so px must not be empty.
        return px[(size_t)y * pp.BackBufferWidth + x];
    }

    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *dev = nullptr;
    IDirect3DVertexDeclaration9 *sprite_decl = nullptr;
    IDirect3DVertexDeclaration9 *line_decl = nullptr;
    D3DPRESENT_PARAMETERS pp{};
};
