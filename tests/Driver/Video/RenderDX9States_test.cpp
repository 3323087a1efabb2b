// The state cache: values reach the device at the next draw and only when they
// changed; recording state blocks; the vertex-fog lock; sampler states by stage;
// texture selections.
//
// The device is poked directly behind the cache's back: a value the cache sends
// overwrites the poke, a value it rightly leaves alone does not.
#include "VideoFixture.h"

#include <functional>

namespace video_test {
namespace {

u32 bits_of(float f) {
    u32 b;
    memcpy(&b, &f, 4);
    return b;
}

class StateTest : public VideoTest {
public:
    void SetUp() override {
        VideoTest::SetUp();
        ASSERT_NE(nullptr, start());
        pixel_projection();
        ASSERT_TRUE(render->begin());
        draw(); // settles what the fixture set
    }
    void TearDown() override {
        if (render && render->_device9())
            render->end();
        VideoTest::TearDown();
    }
    void draw() { ASSERT_TRUE(draw_quad(0, 0, 2, 2, 0xFFFFFFFFu)); }
    u32 rs(D3DRENDERSTATETYPE state) { return d3d9_test_render_state(device(), state); }
    void poke(D3DRENDERSTATETYPE state, u32 value) { ASSERT_EQ(D3D_OK, device()->SetRenderState(state, value)); }
    u32 ss(u32 stage, D3DSAMPLERSTATETYPE state) { return d3d9_test_sampler_state(device(), stage, state); }
    void poke_sampler(u32 stage, D3DSAMPLERSTATETYPE state, u32 value) {
        ASSERT_EQ(D3D_OK, device()->SetSamplerState(stage, state, value));
    }
};

TEST_F(StateTest, SettersReachTheDeviceAtTheNextDrawAndNeverTwice) {
    const float fog[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    struct Case {
        const char *what;
        std::function<bool(RenderDX9 *)> set;
        D3DRENDERSTATETYPE state;
        u32 want;
    } cases[] = {
        {"alpha blend", [](RenderDX9 *r) { return r->set_alpha_blend(true); }, D3DRS_ALPHABLENDENABLE, 1},
        {"blend source", [](RenderDX9 *r) { return r->set_blend_func(D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR); },
         D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR},
        {"blend destination",
         [](RenderDX9 *r) { return r->set_blend_func(D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR); }, D3DRS_DESTBLEND,
         D3DBLEND_INVDESTCOLOR},
        {"cull mode", [](RenderDX9 *r) { return r->set_cull_mode(D3DCULL_CW); }, D3DRS_CULLMODE, D3DCULL_CW},
        {"z enable", [](RenderDX9 *r) { return r->set_z_enable(false); }, D3DRS_ZENABLE, 0},
        {"z write", [](RenderDX9 *r) { return r->set_z_write(false); }, D3DRS_ZWRITEENABLE, 0},
        {"z function", [](RenderDX9 *r) { return r->set_z_func(D3DCMP_GREATEREQUAL); }, D3DRS_ZFUNC,
         D3DCMP_GREATEREQUAL},
        {"lighting", [](RenderDX9 *r) { return r->set_lighting(true); }, D3DRS_LIGHTING, 1},
        {"shade mode", [](RenderDX9 *r) { return r->set_shade_mode(D3DSHADE_FLAT); }, D3DRS_SHADEMODE,
         D3DSHADE_FLAT},
        {"fog", [](RenderDX9 *r) { return r->set_fog_enable(true); }, D3DRS_FOGENABLE, 1},
        {"fog colour", [&](RenderDX9 *r) { return r->set_fog_color(fog); }, D3DRS_FOGCOLOR, 0xFFFF7F00u},
        {"fog vertex mode", [](RenderDX9 *r) { return r->set_fog_vertex_mode(D3DFOG_LINEAR); },
         D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR},
        {"fog start", [](RenderDX9 *r) { return r->set_fog_range(10.0f, 20.0f); }, D3DRS_FOGSTART,
         bits_of(10.0f)},
        {"fog end", [](RenderDX9 *r) { return r->set_fog_range(10.0f, 30.0f); }, D3DRS_FOGEND, bits_of(30.0f)},
        {"range fog", [](RenderDX9 *r) { return r->set_range_fog(true); }, D3DRS_RANGEFOGENABLE, 1},
        {"fill mode", [](RenderDX9 *r) { return r->set_fill_mode(D3DFILL_WIREFRAME); }, D3DRS_FILLMODE,
         D3DFILL_WIREFRAME},
        {"depth bias", [](RenderDX9 *r) { return r->set_depth_bias(0.25f); }, D3DRS_DEPTHBIAS, bits_of(0.25f)},
        {"colour write mask", [](RenderDX9 *r) { return r->set_color_write(true, false, true, false); },
         D3DRS_COLORWRITEENABLE, 5},
        {"scissor test", [](RenderDX9 *r) { return r->set_scissor_test(true); }, D3DRS_SCISSORTESTENABLE, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        u32 before = rs(c.state);
        ASSERT_NE(before, c.want);
        EXPECT_TRUE(c.set(render));
        EXPECT_EQ(before, rs(c.state)); // nothing reaches the device before a draw
        draw();
        EXPECT_EQ(c.want, rs(c.state));
        // The same value again is not sent: the poke survives the draw.
        poke(c.state, before);
        EXPECT_TRUE(c.set(render));
        draw();
        EXPECT_EQ(before, rs(c.state));
        poke(c.state, c.want);
    }
}

TEST_F(StateTest, FogColourComponentsAreHeldToTheUnitRange) {
    const float wild[4] = {2.0f, -1.0f, 0.5f, 0.25f};
    render->set_fog_color(wild);
    u32 value = 0;
    ASSERT_TRUE(render->cached_render_state(D3DRS_FOGCOLOR, &value, nullptr));
    EXPECT_EQ(0x3FFF007Fu, value);
    EXPECT_FALSE(render->set_fog_color(nullptr));
}

TEST_F(StateTest, DependentStatesAreResentWhenTheirSwitchTurnsOn) {
    // The device's own blend factors differ from those the cache assumes.
    EXPECT_EQ(u32(D3DBLEND_ONE), rs(D3DRS_SRCBLEND));
    EXPECT_EQ(u32(D3DBLEND_ZERO), rs(D3DRS_DESTBLEND));
    render->set_alpha_blend(true);
    draw();
    EXPECT_EQ(u32(D3DBLEND_SRCALPHA), rs(D3DRS_SRCBLEND));
    EXPECT_EQ(u32(D3DBLEND_INVSRCALPHA), rs(D3DRS_DESTBLEND));

    // Blending already on: no resend.
    poke(D3DRS_SRCBLEND, D3DBLEND_ONE);
    render->set_alpha_blend(true);
    draw();
    EXPECT_EQ(u32(D3DBLEND_ONE), rs(D3DRS_SRCBLEND));
    render->set_alpha_blend(false);
    render->set_alpha_blend(true);
    draw();
    EXPECT_EQ(u32(D3DBLEND_SRCALPHA), rs(D3DRS_SRCBLEND));

    poke(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    render->set_z_func(D3DCMP_LESSEQUAL); // what the cache holds: nothing to send
    draw();
    EXPECT_EQ(u32(D3DCMP_ALWAYS), rs(D3DRS_ZFUNC));
    render->set_z_enable(false);
    render->set_z_enable(true);
    draw();
    EXPECT_EQ(1u, rs(D3DRS_ZENABLE));
    EXPECT_EQ(u32(D3DCMP_LESSEQUAL), rs(D3DRS_ZFUNC));
}

TEST_F(StateTest, RecordingBypassesTheCacheAndBlocksApplyAfterPendingStates) {
    CaptureLogOutput::lines().clear();
    EXPECT_EQ(nullptr, render->end_state_block());
    EXPECT_EQ("end_state_block without begin_state_block\n", lines_of('E', "RenderDX9"));

    ASSERT_TRUE(render->begin_state_block("test:block"));
    EXPECT_TRUE(render->is_recording());
    EXPECT_FALSE(render->begin_state_block("test:second"));
    EXPECT_NE(std::string::npos, lines_of('E', "RenderDX9").find("BeginStateBlock failed:\n"));
    EXPECT_TRUE(render->set_z_func(D3DCMP_GREATER));
    EXPECT_TRUE(render->set_texture_address(0, D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR));
    // The device's current state and the cache are untouched by a recording.
    EXPECT_EQ(u32(D3DCMP_LESSEQUAL), rs(D3DRS_ZFUNC));
    u32 value = 0;
    bool pending = true;
    render->cached_render_state(D3DRS_ZFUNC, &value, &pending);
    EXPECT_EQ(u32(D3DCMP_LESSEQUAL), value);
    EXPECT_FALSE(pending);
    StateBlock *block = render->end_state_block();
    ASSERT_NE(nullptr, block);
    EXPECT_FALSE(render->is_recording());
    EXPECT_STREQ("test:block", block->name.text());
    draw();
    EXPECT_EQ(u32(D3DCMP_LESSEQUAL), rs(D3DRS_ZFUNC)); // nothing pending from the recording

    ASSERT_TRUE(render->select_state_block(block));
    EXPECT_EQ(block, render->selected_state_block());
    draw();
    EXPECT_EQ(u32(D3DCMP_GREATER), rs(D3DRS_ZFUNC));
    EXPECT_EQ(u32(D3DTADDRESS_CLAMP), ss(0, D3DSAMP_ADDRESSU));
    EXPECT_EQ(u32(D3DTADDRESS_MIRROR), ss(0, D3DSAMP_ADDRESSV));

    // Applied once: a draw with nothing pending leaves it.
    poke(D3DRS_ZFUNC, D3DCMP_EQUAL);
    draw();
    EXPECT_EQ(u32(D3DCMP_EQUAL), rs(D3DRS_ZFUNC));
    // Any state sent makes it apply again, after the pending states.
    render->set_z_func(D3DCMP_ALWAYS);
    draw();
    EXPECT_EQ(u32(D3DCMP_GREATER), rs(D3DRS_ZFUNC));
    poke(D3DRS_ZFUNC, D3DCMP_EQUAL);
    render->set_mip_bias(0, 1.0f); // a sampler state counts as well
    draw();
    EXPECT_EQ(u32(D3DCMP_GREATER), rs(D3DRS_ZFUNC));

    // A block that goes away is no longer selected.
    delete block;
    EXPECT_EQ(nullptr, render->selected_state_block());
    render->set_cull_mode(D3DCULL_CW);
    draw();
    ASSERT_TRUE(render->select_state_block(nullptr));
}

TEST_F(StateTest, VertexFogLockRefusesFogModeChanges) {
    poke(D3DRS_FOGVERTEXMODE, D3DFOG_EXP);
    ASSERT_TRUE(render->lock_vertex_fog(1));
    EXPECT_EQ(1u, render->vertex_fog_lock());
    EXPECT_FALSE(render->set_fog_vertex_mode(D3DFOG_LINEAR));
    EXPECT_FALSE(render->set_range_fog(true));
    u32 value = 99;
    bool pending = false;
    render->cached_render_state(D3DRS_FOGVERTEXMODE, &value, &pending);
    EXPECT_EQ(u32(D3DFOG_NONE), value);
    EXPECT_TRUE(pending); // locking resends the cached mode
    EXPECT_FALSE(render->cached_render_state(D3DRS_RANGEFOGENABLE, nullptr, nullptr));
    draw();
    EXPECT_EQ(u32(D3DFOG_NONE), rs(D3DRS_FOGVERTEXMODE));
    ASSERT_TRUE(render->lock_vertex_fog(0));
    EXPECT_TRUE(render->set_fog_vertex_mode(D3DFOG_LINEAR));
    draw();
    EXPECT_EQ(u32(D3DFOG_LINEAR), rs(D3DRS_FOGVERTEXMODE));
}

TEST_F(StateTest, SamplerStatesGoOutForStagesUpToTheFirstEmptyOne) {
    // Stages with nothing set yet count as used.
    render->set_mip_bias(0, -0.5f);
    render->set_texture_filter(1, D3DTEXF_POINT, D3DTEXF_LINEAR);
    render->set_texture_address(6, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP); // stages 6 and 7 never go out
    draw();
    EXPECT_EQ(bits_of(-0.5f), ss(0, D3DSAMP_MIPMAPLODBIAS));
    EXPECT_EQ(u32(D3DTEXF_POINT), ss(1, D3DSAMP_MINFILTER));
    EXPECT_EQ(u32(D3DTEXF_LINEAR), ss(1, D3DSAMP_MAGFILTER));
    EXPECT_EQ(u32(D3DTADDRESS_WRAP), ss(6, D3DSAMP_ADDRESSU));
    bool pending = false;
    ASSERT_TRUE(render->cached_sampler_state(6, D3DSAMP_ADDRESSU, nullptr, &pending));
    EXPECT_TRUE(pending);

    // An empty stage 0 stops the walk: stage 1's change waits.
    render->set_texture(0, nullptr);
    render->set_texture_address(1, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR);
    draw();
    EXPECT_EQ(u32(D3DTADDRESS_WRAP), ss(1, D3DSAMP_ADDRESSU));
    render->set_texture(0, render->white_texture());
    draw();
    EXPECT_EQ(u32(D3DTADDRESS_MIRROR), ss(1, D3DSAMP_ADDRESSU));
    EXPECT_THROW(render->set_mip_filter(8, D3DTEXF_POINT), AssertionFailure);
}

TEST_F(StateTest, TexturesAreSelectedOncePerChange) {
    Texture *white = render->white_texture();
    IDirect3DBaseTexture9 *white9 = static_cast<TextureDX9 *>(white)->base_texture();
    // A fresh device: setting null differs from "nothing set yet" and goes out.
    ASSERT_EQ(D3D_OK, device()->SetTexture(0, white9));
    render->set_texture(0, nullptr);
    draw();
    EXPECT_EQ(nullptr, d3d9_test_texture(device(), 0));
    ASSERT_EQ(D3D_OK, device()->SetTexture(0, white9));
    render->set_texture(0, nullptr);
    draw();
    EXPECT_EQ(white9, d3d9_test_texture(device(), 0)); // unchanged: not sent again
    ASSERT_EQ(D3D_OK, device()->SetTexture(0, nullptr));

    ASSERT_TRUE(render->end());
    ASSERT_TRUE(render->present());
    ASSERT_TRUE(render->begin());
    render->set_texture(0, white);
    draw();
    render->set_texture(0, white);
    draw();
    EXPECT_EQ(white9, d3d9_test_texture(device(), 0));
    EXPECT_EQ(1u, render->statistics()->texture_selections);
    EXPECT_EQ(2u, render->statistics()->draw_calls);

    // apply_textures sends at once, without a draw.
    render->set_texture(1, white);
    EXPECT_EQ(nullptr, d3d9_test_texture(device(), 1));
    ASSERT_TRUE(render->apply_textures());
    EXPECT_EQ(white9, d3d9_test_texture(device(), 1));

    // A texture that goes away leaves its stage empty at the next draw.
    Texture *t = make_texture("test:gone", 2, 2, {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u});
    render->set_texture(2, t);
    ASSERT_TRUE(render->apply_textures());
    EXPECT_NE(nullptr, d3d9_test_texture(device(), 2));
    delete t;
    draw();
    EXPECT_EQ(nullptr, d3d9_test_texture(device(), 2));
}

} // namespace
} // namespace video_test
