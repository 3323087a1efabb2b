// The device's life: state blocks, lost and reset, presentation, pacing, draw
// validation, buffers and reference counts.
#include "D3D9Fixture.h"
#include "Platform/ManualClock.h"
#include "TempDir.h"

#include "Win32/SysTime.h"

#include <cstdlib>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

using D3D9Device = D3D9Test;

// Takes a state block through recording, ending and applying. The d3d9_test_ queries read the
// device's current state at each stage, which shows when a value really arrives there.
TEST_F(D3D9Device, StateBlocksRecordWithoutApplyingThenApply) {
    IDirect3DTexture9 *tex = make_texture(1, 1, {0xFFFFFFFFu});
    D3DMATRIX world = identity_matrix();
    // A translation of 7 can't be mistaken for the identity matrix when the transform is read back
    // after Apply.
    world.m[3][0] = 7.0f;
    ASSERT_EQ(D3D_OK, dev->BeginStateBlock());
    // The refused second call must leave the first recording open, because the states set below
    // still have to end up in the block.
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->BeginStateBlock());
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER); // the later value wins
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTexture(0, tex);
    dev->SetTransform(D3DTS_WORLD, &world);
    // Recording leaves the device as it was.
    EXPECT_EQ((DWORD)D3DCMP_LESSEQUAL, d3d9_test_render_state(dev, D3DRS_ZFUNC));
    EXPECT_EQ(nullptr, d3d9_test_texture(dev, 0));
    IDirect3DStateBlock9 *block = nullptr;
    ASSERT_EQ(D3D_OK, dev->EndStateBlock(&block));
    ASSERT_NE(nullptr, block);
    IDirect3DStateBlock9 *none = nullptr;
    // The recording has already ended, so there is nothing left to turn into a block.
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->EndStateBlock(&none));
    EXPECT_EQ((DWORD)D3DCMP_LESSEQUAL, d3d9_test_render_state(dev, D3DRS_ZFUNC));
    EXPECT_EQ(0u, d3d9_test_render_state(dev, D3DRS_ALPHABLENDENABLE));

    tex->Release(); // the block keeps what it recorded alive
    // Set after the recording ended, so the block knows nothing of it and Apply must leave it
    // alone.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(D3D_OK, block->Apply());
    EXPECT_EQ((DWORD)D3DCMP_GREATER, d3d9_test_render_state(dev, D3DRS_ZFUNC));
    EXPECT_EQ(1u, d3d9_test_render_state(dev, D3DRS_ALPHABLENDENABLE));
    EXPECT_EQ((DWORD)D3DCULL_NONE, d3d9_test_render_state(dev, D3DRS_CULLMODE)); // not recorded, untouched
    EXPECT_EQ((DWORD)D3DTADDRESS_CLAMP, d3d9_test_sampler_state(dev, 0, D3DSAMP_ADDRESSU));
    EXPECT_EQ((DWORD)D3DTOP_SELECTARG2, d3d9_test_texture_stage_state(dev, 0, D3DTSS_COLOROP));
    IDirect3DBaseTexture9 *bound = d3d9_test_texture(dev, 0);
    ASSERT_NE(nullptr, bound);
    // Calling a method on the bound texture shows that it is still a live object although the test
    // gave up its own reference.
    EXPECT_EQ(1u, bound->GetLevelCount());
    D3DMATRIX m;
    ASSERT_TRUE(d3d9_test_transform(dev, D3DTS_WORLD, &m));
    EXPECT_EQ(7.0f, m.m[3][0]);
    dev->SetTexture(0, nullptr);
    // Release returns the remaining count, so 0 means that nothing else, the device included,
    // holds a reference to the block.
    EXPECT_EQ(0u, block->Release());
}

// Walks the device through its states in order: OK, DEVICELOST, DEVICENOTRESET and, after a
// successful Reset, OK again. The managed texture is there to survive the Reset, and the
// default-pool render target is there to block it until released.
TEST_F(D3D9Device, LostDeviceNeedsReleaseOfDefaultPoolThenResets) {
    IDirect3DTexture9 *managed = make_texture(2, 1, {0xFF112233u, 0xFF445566u});
    IDirect3DTexture9 *target = nullptr;
    ASSERT_EQ(D3D_OK, dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                         nullptr));
    // A value other than the default is needed here, or the check after Reset couldn't tell a
    // restored state from an untouched one.
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    ASSERT_EQ(D3D_OK, dev->TestCooperativeLevel());

    d3d9_test_lose_device(dev);
    EXPECT_EQ(D3DERR_DEVICELOST, dev->TestCooperativeLevel());
    EXPECT_EQ(D3DERR_DEVICELOST, dev->Present(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(D3DERR_DEVICELOST, dev->Reset(&pp));
    // Drawing is accepted and dropped while lost.
    ASSERT_EQ(D3D_OK, dev->BeginScene());
    // Besides preparing the sprite, this turns lighting off, which gives the check for lighting
    // being on again after Reset something to prove.
    begin_2d();
    sprite(0, 0, 4, 4, 0xFFFFFFFFu);
    EXPECT_EQ(D3D_OK, dev->EndScene());

    d3d9_test_make_resettable(dev);
    EXPECT_EQ(D3DERR_DEVICENOTRESET, dev->TestCooperativeLevel());
    // Only the render target counts here; the managed texture isn't part of the default pool.
    EXPECT_EQ(1u, d3d9_test_default_pool_count(dev));
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->Reset(&pp)); // the render target is still held
    // A refused Reset leaves the device waiting for one, so the caller can release what it holds
    // and try again.
    EXPECT_EQ(D3DERR_DEVICENOTRESET, dev->TestCooperativeLevel());
    target->Release();
    IDirect3DSurface9 *back = nullptr;
    // Fetching the back buffer adds a reference, and that alone is enough to make the next Reset
    // fail.
    dev->GetRenderTarget(0, &back);
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->Reset(&pp)); // so is the back buffer
    back->Release();

    ASSERT_EQ(D3D_OK, dev->Reset(&pp));
    EXPECT_EQ(D3D_OK, dev->TestCooperativeLevel());
    EXPECT_EQ(0u, d3d9_test_default_pool_count(dev));
    EXPECT_EQ((DWORD)D3DCMP_LESSEQUAL, d3d9_test_render_state(dev, D3DRS_ZFUNC)); // states are back to defaults
    EXPECT_EQ(1u, d3d9_test_render_state(dev, D3DRS_LIGHTING));
    // Managed textures keep their contents.
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY));
    // Index 1 is the second texel of the 2 by 1 texture made before the device was lost.
    EXPECT_EQ(0xFF445566u, ((uint32_t *)lr.pBits)[1]);
    managed->UnlockRect(0);
    managed->Release();
    EXPECT_EQ(D3D_OK, dev->Present(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(D3D9Device, ResetChangesTheBackBuffer) {
    // Working on a copy leaves the fixture's pp describing the original 64 by 48 buffer.
    D3DPRESENT_PARAMETERS p = pp;
    p.BackBufferWidth = 20;
    p.BackBufferHeight = 10;
    ASSERT_EQ(D3D_OK, dev->Reset(&p));
    IDirect3DSurface9 *back = nullptr;
    ASSERT_EQ(D3D_OK, dev->GetRenderTarget(0, &back));
    D3DSURFACE_DESC d;
    back->GetDesc(&d);
    EXPECT_EQ(20u, d.Width);
    EXPECT_EQ(10u, d.Height);
    // This reference has to go before the second Reset below, which would otherwise be refused.
    back->Release();
    D3DVIEWPORT9 vp;
    dev->GetViewport(&vp);
    // Reset also sets the viewport to the new back buffer, so the old width of 64 must be gone.
    EXPECT_EQ(20u, vp.Width);
    // Without an automatic depth buffer there is no depth surface to fetch or clear, and depth
    // testing starts out disabled.
    p.EnableAutoDepthStencil = FALSE;
    ASSERT_EQ(D3D_OK, dev->Reset(&p));
    IDirect3DSurface9 *depth = nullptr;
    EXPECT_EQ(D3DERR_NOTFOUND, dev->GetDepthStencilSurface(&depth));
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0));
    EXPECT_EQ(0u, d3d9_test_render_state(dev, D3DRS_ZENABLE));
}

TEST_F(D3D9Device, PresentKeepsTheFrameAndWritesAPng) {
    std::vector<uint32_t> frame;
    // Nothing has been presented yet, so there is no last frame to return.
    EXPECT_FALSE(d3d9_test_last_frame(dev, &frame, nullptr, nullptr));
    // The half-transparent alpha lets the frame and PNG comparisons below catch a lost or
    // overwritten alpha channel.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80204060u, 1.0f, 0);
    dev->BeginScene();
    begin_2d();
    sprite(5, 6, 3, 2, 0xFFFF8800u);
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->Present(nullptr, nullptr, nullptr, nullptr)); // inside the scene
    dev->EndScene();
    // The target is read before Present because the DISCARD swap effect leaves the back buffer's
    // contents undefined afterwards.
    std::vector<uint32_t> drawn = read_target();
    // A source rectangle is allowed only with the COPY swap effect, so this call is refused under
    // DISCARD.
    RECT r = {0, 0, 4, 4};
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->Present(&r, nullptr, nullptr, nullptr));
    ASSERT_EQ(D3D_OK, dev->Present(nullptr, nullptr, nullptr, nullptr));
    // Three Present calls were made, but the two refused ones must not count.
    EXPECT_EQ(1u, d3d9_test_present_count(dev));
    UINT w = 0, h = 0;
    ASSERT_TRUE(d3d9_test_last_frame(dev, &frame, &w, &h));
    EXPECT_EQ(W, w);
    EXPECT_EQ(H, h);
    EXPECT_EQ(drawn, frame);
    // The sprite's top-left pixel is column 5 of row 6, which is index 6 * 64 + 5 = 389.
    EXPECT_EQ(0xFFFF8800u, frame[6 * W + 5]);

    TempDir temp("d3d9");
    ASSERT_TRUE(temp.ok());
    const std::string file = temp.file("frame.png");
    const char *path = file.c_str();
    ASSERT_TRUE(d3d9_test_save_png(dev, path));
    int pw = 0, ph = 0, comp = 0;
    unsigned char *png = stbi_load(path, &pw, &ph, &comp, 4);
    ASSERT_NE(nullptr, png);
    EXPECT_EQ((int)W, pw);
    EXPECT_EQ((int)H, ph);
    for (size_t i = 0; i < frame.size(); ++i) {
        // The decoder returns bytes in the order R, G, B, A, while the frame holds ARGB words.
        // Bytes 20 40 60 80 in hex are put together as 0x80204060, the clear colour.
        uint32_t p = (uint32_t)png[i * 4 + 3] << 24 | (uint32_t)png[i * 4] << 16 | (uint32_t)png[i * 4 + 1] << 8 |
                     png[i * 4 + 2];
        ASSERT_EQ(frame[i], p) << i;
    }
    stbi_image_free(png);
    EXPECT_FALSE(d3d9_test_save_png(dev, "/nonexistent-dir/x.png"));
}

TEST(D3D9Present, X8BackBufferFramesAreOpaque) {
    // TestBody is pure virtual in testing::Test, so the struct needs an empty one before it can be
    // created. gtest doesn't run this object, so create() and destroy() are called by hand.
    struct Fixture : D3D9Test {
        void TestBody() override {}
    } f;
    ASSERT_TRUE(f.create(8, 8, D3DFMT_X8R8G8B8));
    // The clear colour has alpha 0, so the FF expected below can come only from the format having
    // no alpha of its own.
    f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00123456u, 1.0f, 0);
    ASSERT_EQ(D3D_OK, f.dev->Present(nullptr, nullptr, nullptr, nullptr));
    std::vector<uint32_t> frame;
    ASSERT_TRUE(d3d9_test_last_frame(f.dev, &frame, nullptr, nullptr));
    EXPECT_EQ(0xFF123456u, frame[0]);
    f.destroy();
}

TEST(D3D9Present, VsyncPacesToTheRefreshRateImmediateDoesNot) {
    // Time is measured on a clock the test owns, so the result doesn't depend on how fast the
    // machine runs.
    ManualClock clock(1000000000);
    platform_set_clock_source(&clock);
    for (UINT interval : {D3DPRESENT_INTERVAL_ONE, D3DPRESENT_INTERVAL_IMMEDIATE}) {
        struct Fixture : D3D9Test {
            void TestBody() override {}
        } f;
        ASSERT_TRUE(f.create(8, 8, D3DFMT_A8R8G8B8, interval));
        D3DDISPLAYMODE mode;
        f.d3d->GetAdapterDisplayMode(0, &mode);
        // The period is in nanoseconds: at 60 Hz it is 16,666,666.
        int64_t period = 1000000000ll / mode.RefreshRate;
        int64_t start = clock.now;
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(D3D_OK, f.dev->Present(nullptr, nullptr, nullptr, nullptr));
        int64_t spent = clock.now - start;
        if (interval == D3DPRESENT_INTERVAL_ONE) {
            // Four presents have three gaps between them, and the first need not wait. At 60 Hz
            // the time spent must be at least 49,999,998 ns, with up to 1 ms of slack for each
            // gap.
            EXPECT_GE(spent, 3 * period);
            EXPECT_LT(spent, 3 * period + 3 * 1000000);
        } else {
            EXPECT_EQ(0, spent);
        }
        f.destroy();
    }
    // The clock is a local object, so it must be unset before the test returns.
    platform_set_clock_source(nullptr);
}

TEST_F(D3D9Device, DrawValidation) {
    SpriteVertex v[3] = {{0, 0, 500, 0xFFFFFFFFu, 0, 0}, {4, 0, 500, 0xFFFFFFFFu, 0, 0}, {0, -4, 500, 0xFFFFFFFFu, 0, 0}};
    dev->SetVertexDeclaration(sprite_decl);
    // The arguments are valid, so the refusal is due only to the missing BeginScene.
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(SpriteVertex)));
    ASSERT_EQ(D3D_OK, dev->BeginScene());
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->BeginScene());
    EXPECT_EQ(D3D_OK, dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, v, sizeof(SpriteVertex)));
    EXPECT_EQ(D3D_OK, dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, nullptr, sizeof(SpriteVertex))); // an empty list
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, sizeof(SpriteVertex)));
    // The primitive types end at 6, the triangle fan, so 7 is the first value out of range.
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->DrawPrimitiveUP((D3DPRIMITIVETYPE)7, 1, v, sizeof(SpriteVertex)));
    // Three vertices are passed, so the valid indices are 0 to 2 and the last one here is just too
    // large.
    const uint16_t bad[3] = {0, 1, 3};
    EXPECT_EQ(D3DERR_INVALIDCALL,
              dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, bad, D3DFMT_INDEX16, v, sizeof(SpriteVertex)));
    // With no declaration the device can't tell how the vertices are laid out, so a draw that is
    // otherwise valid must fail.
    dev->SetVertexDeclaration(nullptr);
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(SpriteVertex)));
    EXPECT_EQ(D3D_OK, dev->EndScene());
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->EndScene());

    IDirect3DVertexDeclaration9 *decl = nullptr;
    // None of the 70 elements is a terminator, so the search for D3DDECL_END must give up at the
    // length limit instead of reading on past the array.
    D3DVERTEXELEMENT9 no_end[70];
    for (auto &e : no_end)
        e = {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0};
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->CreateVertexDeclaration(no_end, &decl));
    IDirect3DVertexShader9 *vs = nullptr;
    const DWORD code[] = {0xFFFE0101, 0x0000FFFF};
    EXPECT_EQ(D3DERR_NOTAVAILABLE, dev->CreateVertexShader(code, &vs));
    // Setting a null shader selects the fixed-function pipeline, so it is accepted even though
    // creating a shader is not.
    EXPECT_EQ(D3D_OK, dev->SetVertexShader(nullptr));
    EXPECT_EQ(D3D_OK, dev->SetPixelShader(nullptr));
    // One pixel wider than the render target is already too much.
    D3DVIEWPORT9 vp = {0, 0, W + 1, H, 0, 1};
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->SetViewport(&vp));
}

TEST_F(D3D9Device, BufferDrawsAndUserMemoryDrawsUnsetStreamZero) {
    IDirect3DVertexBuffer9 *vb = nullptr;
    IDirect3DIndexBuffer9 *ib = nullptr;
    ASSERT_EQ(D3D_OK, dev->CreateVertexBuffer(4 * sizeof(SpriteVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb,
                                              nullptr));
    ASSERT_EQ(D3D_OK, dev->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr));
    void *p = nullptr;
    ASSERT_EQ(D3D_OK, vb->Lock(0, 0, &p, 0));
    // Edges at 1.5 and 5.5 cover pixels 2 to 5 in both directions, which is why (2, 2) and (5, 5)
    // are green below and (6, 2) keeps the clear colour.
    SpriteVertex quad[4] = {{1.5f, -1.5f, 500, 0xFF00FF00u, 0, 0},
                            {5.5f, -1.5f, 500, 0xFF00FF00u, 0, 0},
                            {5.5f, -5.5f, 500, 0xFF00FF00u, 0, 0},
                            {1.5f, -5.5f, 500, 0xFF00FF00u, 0, 0}};
    std::memcpy(p, quad, sizeof(quad));
    // The buffer is still locked, and a second lock is refused until Unlock.
    EXPECT_EQ(D3DERR_INVALIDCALL, vb->Lock(0, 0, &p, 0));
    vb->Unlock();
    // The buffer holds 4 * 24 = 96 bytes, and this range would end at 8 + 96 = 104.
    EXPECT_EQ(D3DERR_INVALIDCALL, vb->Lock(8, 4 * sizeof(SpriteVertex), &p, 0)); // runs past the end
    ASSERT_EQ(D3D_OK, ib->Lock(0, 0, &p, 0));
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(p, idx, sizeof(idx));
    ib->Unlock();

    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    dev->BeginScene();
    begin_2d();
    dev->SetStreamSource(0, vb, 0, sizeof(SpriteVertex));
    dev->SetIndices(ib);
    ASSERT_EQ(D3D_OK, dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2));
    // A base vertex of 1 shifts the largest index from 3 to 4, while the buffer ends at vertex 3.
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2)); // vertex 4 missing
    // Starting at index 2, two triangles read indices 2 to 7, but only 0 to 5 are stored.
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 2, 2)); // index 7 missing
    EXPECT_EQ(D3D_OK, dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2)); // six vertices, four stored
    SpriteVertex tri[3] = {quad[0], quad[1], quad[2]};
    // Drawing from user memory unsets stream 0. The next draw needs just three of the four stored
    // vertices, so it can fail only because the stream is gone.
    ASSERT_EQ(D3D_OK, dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(SpriteVertex)));
    EXPECT_EQ(D3DERR_INVALIDCALL, dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1)); // stream 0 was unset
    dev->EndScene();
    std::vector<uint32_t> px = read_target();
    EXPECT_EQ(0xFF00FF00u, pixel(px, 2, 2));
    EXPECT_EQ(0xFF00FF00u, pixel(px, 5, 5));
    EXPECT_EQ(0xFF000000u, pixel(px, 6, 2));
    // Unbinding drops the device's hold on the index buffer before the test gives up its own.
    dev->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(D3D9Device, BoundResourcesLiveUntilUnbound) {
    IDirect3DTexture9 *tex = nullptr;
    ASSERT_EQ(D3D_OK,
              dev->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr));
    // AddRef and Release both return the new count, so the pair brings it back to 1.
    EXPECT_EQ(2u, tex->AddRef());
    EXPECT_EQ(1u, tex->Release());
    dev->SetTexture(0, tex);
    // A binding isn't part of the count that Release returns: it reports 0 while the device keeps
    // the texture alive.
    EXPECT_EQ(0u, tex->Release());
    EXPECT_EQ(1u, d3d9_test_default_pool_count(dev)); // still bound to stage 0
    dev->SetTexture(0, nullptr);
    EXPECT_EQ(0u, d3d9_test_default_pool_count(dev));

    // Surfaces count on their texture.
    ASSERT_EQ(D3D_OK, dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex,
                                         nullptr));
    IDirect3DSurface9 *level = nullptr;
    tex->GetSurfaceLevel(0, &level);
    // The level surface adds to its texture's count, so 1 remains here, and releasing the surface
    // then frees the texture as well.
    EXPECT_EQ(1u, tex->Release());
    EXPECT_EQ(1u, d3d9_test_default_pool_count(dev));
    EXPECT_EQ(0u, level->Release());
    EXPECT_EQ(0u, d3d9_test_default_pool_count(dev));

    // A device released with its resources still out lives on until they go.
    IDirect3DTexture9 *held = make_texture(1, 1, {0xFFFFFFFFu});
    sprite_decl->Release();
    line_decl->Release();
    // These members are nulled because TearDown still calls destroy(), which would release them a
    // second time.
    sprite_decl = line_decl = nullptr;
    EXPECT_EQ(0u, dev->Release());
    dev = nullptr;
    D3DLOCKED_RECT lr;
    // The managed texture must still lock after the device's own count has reached 0.
    EXPECT_EQ(D3D_OK, held->LockRect(0, &lr, nullptr, 0));
    held->UnlockRect(0);
    EXPECT_EQ(0u, held->Release());
}

TEST_F(D3D9Device, GammaRampIsKept) {
    D3DGAMMARAMP ramp;
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = (WORD)(i * 128);
    dev->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    D3DGAMMARAMP got;
    ASSERT_TRUE(d3d9_test_gamma_ramp(dev, &got));
    EXPECT_EQ(0, std::memcmp(&ramp, &got, sizeof(ramp)));
}

} // namespace
