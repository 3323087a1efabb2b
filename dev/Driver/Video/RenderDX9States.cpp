// RenderDX9's state cache: setters record wanted values, draws send only what
// changed; while a state block records, setters go straight to the device.
#include "Driver/Video/RenderDX9.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Driver/Video/D3D9Error.h"
#include "Driver/Video/ResourcesDX9.h"

#include <cstring>

namespace {

// Keeps a local copy of the render and sampler states and compares each wanted value with it,
// clearing applied on a difference. At a draw, _prepare_draw() calls _apply_render_states() and
// then _apply_sampler_states(), which send the entries not yet applied and after them the selected
// state block. The block therefore has the last word on a state that both of them set.
// begin_state_block() switches the setters over to the device and end_state_block() switches them
// back, with the cached values untouched in between.
const char *const Category = "RenderDX9";

// Positions in the render-state cache; also the order in which pending states are sent.
enum : u32 {
    // These positions index RenderStateDefaults as well, so both lists must keep the same order
    // and length, 0 to 18 for the 19 entries.
    RsAlphaBlend,
    RsSrcBlend,
    RsDestBlend,
    RsCullMode,
    RsZEnable,
    RsZWrite,
    RsZFunc,
    RsLighting,
    RsShadeMode,
    RsFogEnable,
    RsFogColor,
    RsFogVertexMode,
    RsFogStart,
    RsFogEnd,
    RsRangeFog,
    RsFillMode,
    RsDepthBias,
    RsColorWrite,
    RsScissorTest,
};

struct RenderStateDefault {
    u32 state;
    u32 value;
    bool has_value; // false: no value is assumed, the first set always goes out
};

// These are beliefs about the device, copied into the cache as already applied, so setting an
// assumed value again sends nothing. The blend factors differ from Direct3D's own defaults, ONE
// and ZERO; set_alpha_blend() makes up for that when it turns blending on.
const RenderStateDefault RenderStateDefaults[RenderDX9::RenderStateCount] = {
    {D3DRS_ALPHABLENDENABLE, 0, true},     {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, true},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA, true}, {D3DRS_CULLMODE, D3DCULL_CCW, true},
    {D3DRS_ZENABLE, 1, true},              {D3DRS_ZWRITEENABLE, 1, true},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL, true}, {D3DRS_LIGHTING, 1, true},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD, true}, {D3DRS_FOGENABLE, 0, true},
    {D3DRS_FOGCOLOR, 0, false},            {D3DRS_FOGVERTEXMODE, D3DFOG_NONE, true},
    {D3DRS_FOGSTART, 0, false},            {D3DRS_FOGEND, 0, false},
    {D3DRS_RANGEFOGENABLE, 0, false},      {D3DRS_FILLMODE, D3DFILL_SOLID, true},
    {D3DRS_DEPTHBIAS, 0, true},            {D3DRS_COLORWRITEENABLE, 15, true},
    {D3DRS_SCISSORTESTENABLE, 0, true},
};

// Positions in each stage's sampler cache.
enum : u32 { SsMinFilter, SsMagFilter, SsMipFilter, SsAddressU, SsAddressV, SsMipBias };

const u32 SamplerStateDefaults[RenderDX9::SamplerStatesPerStage][2] = {
    {D3DSAMP_MINFILTER, 0}, {D3DSAMP_MAGFILTER, 0},          {D3DSAMP_MIPFILTER, 0},
    {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP}, {D3DSAMP_MIPMAPLODBIAS, 0},
};

// Direct3D takes float states as a DWORD with the same bits, not as a converted number: 1.0f must
// arrive as 0x3F800000, where a cast would give 1.
u32 float_bits(float f) {
    u32 bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// The test is written as !(f > 0) so that NaN also becomes 0 rather than reaching the conversion
// to u32. The fraction is cut off, not rounded: 0.5 gives 127.5 and then 127.
u32 unit_byte(float f) {
    // Components belong to 0..1; anything else is held to the nearest end.
    if (!(f > 0.0f))
        return 0;
    if (f >= 1.0f)
        return 255;
    return u32(f * 255.0f);
}

} // namespace

// ---- defaults --------------------------------------------------------------------------

void RenderDX9::_reset_selections() {
    _world.set_identity();
    _view.set_identity();
    _projection.set_identity();
    _world_t.set_identity();
    _view_t.set_identity();
    _projection_t.set_identity();
    _cur_vdecl = nullptr;
    _cur_vprog = nullptr;
    _cur_fshader = nullptr;
    _vdecl_applied = _vprog_applied = _fshader_applied = 0;
    _indices = nullptr;
    if (_recording_block) {
        // The device dropped its recording with the reset; the block was never handed out.
        StateBlockDX9 *block = _recording_block;
        _recording_block = nullptr;
        delete block;
    }
    _selected_block = nullptr;
    _applied_block = nullptr;
    for (StreamEntry &s : _streams) {
        s.applied = 1;
        s.buffer = nullptr;
        s.stride = 0;
        s.offset = 0;
    }
    for (TextureEntry &t : _cur_tex) {
        t.texture = NoTextureYet;
        // Keeps apply_textures() from treating the NoTextureYet marker as a real texture object.
        t.applied = 1;
    }
}

void RenderDX9::_init_state_caches() {
    for (u32 i = 0; i < RenderStateCount; ++i) {
        _render_states[i].state = RenderStateDefaults[i].state;
        _render_states[i].value = RenderStateDefaults[i].value;
        _render_states[i].has_value = RenderStateDefaults[i].has_value ? 1 : 0;
        _render_states[i].applied = 1;
    }
    for (u32 stage = 0; stage < TextureStages; ++stage) {
        for (u32 i = 0; i < SamplerStatesPerStage; ++i) {
            _sampler_states[stage][i].state = SamplerStateDefaults[i][0];
            _sampler_states[stage][i].value = SamplerStateDefaults[i][1];
            _sampler_states[stage][i].applied = 1;
        }
    }
}

void RenderDX9::_send_default_states() {
    if (!shaders_enabled() && _d3d_device) {
        // For the fixed-function pipeline: stage 0 alpha becomes texture alpha times diffuse
        // alpha, so 0.5 and 0.5 give 0.25.
        _d3d_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        _d3d_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        _d3d_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    set_z_enable(true);
    set_z_write(true);
    set_z_func(D3DCMP_LESSEQUAL);
    set_cull_mode(D3DCULL_CCW);
}

void RenderDX9::restore_default_states() {
    // Has to come first: it ends a recording in progress, and otherwise the setters in
    // _send_default_states() would go to the device instead of the cache.
    _reset_selections();
    _init_state_caches();
    _send_default_states();
    _vdecl_applied = _vprog_applied = _fshader_applied = 0;
}

// ---- the cache -----------------------------------------------------------------------------

bool RenderDX9::_set_render_state(u32 index, u32 value, bool *changed) {
    if (changed)
        *changed = false;
    RenderStateEntry &e = _render_states[index];
    // Calls made during a recording go into the block and don't change the device's current state,
    // so the cache is left alone. changed stays false, and callers don't mark related states as
    // pending either.
    if (_recording_block) {
        ASSERT_AT("video_RenderDX9", __LINE__, _d3d_device);
        HRESULT hr = _d3d_device->SetRenderState(D3DRENDERSTATETYPE(e.state), value);
        return d3d9_check(hr, Category, "SetRenderState failed:\n%s\n");
    }
    // has_value makes the first set go out even if it matches the table: set_fog_range(0, 50) has
    // start bits 0, equal to the table's 0, and the start is still marked pending.
    if (!e.has_value || e.value != value) {
        e.value = value;
        e.has_value = 1;
        e.applied = 0;
        if (changed)
            *changed = true;
    }
    return true;
}

bool RenderDX9::_set_sampler_state(u32 stage, u32 index, u32 value) {
    SamplerStateEntry &e = _sampler_states[stage][index];
    if (_recording_block) {
        ASSERT_AT("video_RenderDX9", __LINE__, _d3d_device);
        HRESULT hr = _d3d_device->SetSamplerState(stage, D3DSAMPLERSTATETYPE(e.state), value);
        return d3d9_check(hr, Category, "SetSamplerState failed:\n%s\n");
    }
    if (e.value != value) {
        e.value = value;
        e.applied = 0;
    }
    return true;
}

void RenderDX9::_apply_state_block() {
    // Selecting null sends nothing, so states a former block set remain on the device until
    // something else changes them.
    if (!_selected_block || _selected_block == _applied_block)
        return;
    // A block that failed to apply stays due, so the next draw tries again.
    if (static_cast<StateBlockDX9 *>(_selected_block)->select_to_device())
        _applied_block = _selected_block;
}

void RenderDX9::_apply_render_states() {
    for (RenderStateEntry &e : _render_states) {
        if (e.applied)
            continue;
        // A state the device refuses stays pending and is tried again at the next draw.
        HRESULT hr = _d3d_device->SetRenderState(D3DRENDERSTATETYPE(e.state), e.value);
        if (!d3d9_check(hr, Category, "SetRenderState failed:\n%s\n"))
            continue;
        e.applied = 1;
        // The state just sent may overwrite one the block had set, so the block is due again and
        // goes on top.
        _applied_block = nullptr;
    }
    _apply_state_block();
}

void RenderDX9::_apply_sampler_states() {
    for (u32 stage = 0; stage < SentSamplerStages; ++stage) {
        // Stages have to be filled from 0 up. With textures on 0 and 2 and null on 1, the loop
        // stops at 1, and pending entries of stage 2 wait until stage 1 has a texture.
        if (!_cur_tex[stage].texture)
            break;
        for (SamplerStateEntry &e : _sampler_states[stage]) {
            if (e.applied)
                continue;
            HRESULT hr = _d3d_device->SetSamplerState(stage, D3DSAMPLERSTATETYPE(e.state), e.value);
            if (!d3d9_check(hr, Category, "SetSamplerState failed:\n%s\n"))
                continue;
            e.applied = 1;
            _applied_block = nullptr;
        }
    }
    _apply_state_block();
}

bool RenderDX9::cached_render_state(u32 state, u32 *value, bool *pending) const {
    for (const RenderStateEntry &e : _render_states) {
        if (e.state == state) {
            if (value)
                *value = e.value;
            if (pending)
                *pending = !e.applied;
            // A state without an assumed value returns false although value and pending have been
            // filled in; a state that isn't in the cache leaves both untouched.
            return e.has_value != 0;
        }
    }
    return false;
}

bool RenderDX9::cached_sampler_state(u32 stage, u32 state, u32 *value, bool *pending) const {
    if (stage >= TextureStages)
        return false;
    for (const SamplerStateEntry &e : _sampler_states[stage]) {
        if (e.state == state) {
            if (value)
                *value = e.value;
            if (pending)
                *pending = !e.applied;
            return true;
        }
    }
    return false;
}

// ---- setters ---------------------------------------------------------------------------------

bool RenderDX9::set_fill_mode(u32 mode) { return _set_render_state(RsFillMode, mode); }

bool RenderDX9::set_z_enable(bool enable) {
    bool changed = false;
    bool ok = _set_render_state(RsZEnable, enable ? 1 : 0, &changed);
    // Turning the depth test on sends the comparison again with it, even if the cached function
    // hasn't changed.
    if (changed && enable)
        _render_states[RsZFunc].applied = 0;
    return ok;
}

bool RenderDX9::set_z_write(bool enable) { return _set_render_state(RsZWrite, enable ? 1 : 0); }
bool RenderDX9::set_z_func(u32 func) { return _set_render_state(RsZFunc, func); }
bool RenderDX9::set_depth_bias(float bias) { return _set_render_state(RsDepthBias, float_bits(bias)); }

bool RenderDX9::set_alpha_blend(bool enable) {
    bool changed = false;
    bool ok = _set_render_state(RsAlphaBlend, enable ? 1 : 0, &changed);
    // The table's blend factors are assumed, not sent, so the cache can already match
    // set_blend_func(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA) while the device still has ONE and
    // ZERO. Marking both pending puts the cached factors on the device along with blending.
    if (changed && enable) {
        _render_states[RsSrcBlend].applied = 0;
        _render_states[RsDestBlend].applied = 0;
    }
    return ok;
}

bool RenderDX9::set_blend_func(u32 source, u32 destination) {
    return _set_render_state(RsSrcBlend, source) && _set_render_state(RsDestBlend, destination);
}

bool RenderDX9::set_cull_mode(u32 mode) { return _set_render_state(RsCullMode, mode); }
bool RenderDX9::set_lighting(bool enable) { return _set_render_state(RsLighting, enable ? 1 : 0); }
bool RenderDX9::set_shade_mode(u32 mode) { return _set_render_state(RsShadeMode, mode); }
bool RenderDX9::set_fog_enable(bool enable) { return _set_render_state(RsFogEnable, enable ? 1 : 0); }

bool RenderDX9::lock_vertex_fog(u32 lock) {
    _vertex_fog_lock = lock;
    // Locking sends the cached mode again at the next draw and then holds it, so the wanted mode
    // has to be set before the lock. Fog range, colour and the enable switch aren't held.
    if (lock)
        _render_states[RsFogVertexMode].applied = 0;
    return true;
}

bool RenderDX9::set_fog_vertex_mode(u32 mode) {
    if (_vertex_fog_lock)
        return false;
    return _set_render_state(RsFogVertexMode, mode);
}

bool RenderDX9::set_range_fog(bool enable) {
    if (_vertex_fog_lock)
        return false;
    return _set_render_state(RsRangeFog, enable ? 1 : 0);
}

bool RenderDX9::set_fog_range(float start, float end) {
    return _set_render_state(RsFogStart, float_bits(start)) && _set_render_state(RsFogEnd, float_bits(end));
}

bool RenderDX9::set_fog_color(const float rgba[4]) {
    if (!rgba)
        return false;
    // Packed as 0xAARRGGBB from components in red, green, blue, alpha order: {1, 0.5, 0, 1} gives
    // 0xFFFF7F00.
    u32 color = unit_byte(rgba[3]) << 24 | unit_byte(rgba[0]) << 16 | unit_byte(rgba[1]) << 8 | unit_byte(rgba[2]);
    return _set_render_state(RsFogColor, color);
}

bool RenderDX9::set_scissor_test(bool enable) { return _set_render_state(RsScissorTest, enable ? 1 : 0); }

bool RenderDX9::set_texture_filter(u32 stage, u32 min, u32 mag) {
    ASSERT_AT("video_RenderDX9", __LINE__, stage < countof(_sampler_states));
    return _set_sampler_state(stage, SsMinFilter, min) && _set_sampler_state(stage, SsMagFilter, mag);
}

bool RenderDX9::set_mip_filter(u32 stage, u32 filter) {
    ASSERT_AT("video_RenderDX9", __LINE__, stage < countof(_sampler_states));
    return _set_sampler_state(stage, SsMipFilter, filter);
}

bool RenderDX9::set_texture_address(u32 stage, u32 u, u32 v) {
    ASSERT_AT("video_RenderDX9", __LINE__, stage < countof(_sampler_states));
    return _set_sampler_state(stage, SsAddressU, u) && _set_sampler_state(stage, SsAddressV, v);
}

bool RenderDX9::set_mip_bias(u32 stage, float bias) {
    ASSERT_AT("video_RenderDX9", __LINE__, stage < countof(_sampler_states));
    return _set_sampler_state(stage, SsMipBias, float_bits(bias));
}

bool RenderDX9::set_color_write(bool red, bool green, bool blue, bool alpha) {
    // Bits 1, 2, 4 and 8 are Direct3D's red, green, blue and alpha write flags: colour without
    // alpha gives 7, all four give the default 15.
    return _set_render_state(RsColorWrite, (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) |
                                               (alpha ? 8u : 0u));
}

// ---- state blocks -------------------------------------------------------------------------------

StateBlockDX9 *RenderDX9::create_state_block(const char *name) {
    ASSERT_AT("video_RenderDX9", __LINE__, _d3d_device);
    return new StateBlockDX9(name, _d3d_device);
}

bool RenderDX9::begin_state_block(const char *name) {
    ASSERT_AT("video_RenderDX9", __LINE__, _d3d_device);
    HRESULT hr = _d3d_device->BeginStateBlock();
    if (!d3d9_check(hr, Category, "BeginStateBlock failed:\n%s\n"))
        return false;
    // The block belongs to this object until end_state_block() hands it out; _reset_selections()
    // deletes one that is still recording.
    _recording_block = new StateBlockDX9(name, _d3d_device);
    if (!_recording_block) {
        // No block to record into: end the device's recording at once.
        IDirect3DStateBlock9 *dropped = nullptr;
        if (SUCCEEDED(_d3d_device->EndStateBlock(&dropped)) && dropped)
            dropped->Release();
        return false;
    }
    return true;
}

StateBlock *RenderDX9::end_state_block() {
    if (_recording_block && _recording_block->construct_new()) {
        StateBlockDX9 *block = _recording_block;
        // Sends the setters back to the cache. The caller gets the block, which takes effect after
        // select_state_block() and a draw.
        _recording_block = nullptr;
        return block;
    }
    Log::error(Category, "end_state_block without begin_state_block\n");
    return nullptr;
}

bool RenderDX9::select_state_block(StateBlock *block) {
    // Just remembered here; the next draw applies it through _apply_state_block(), so the block
    // must still exist then.
    _selected_block = block;
    return true;
}
