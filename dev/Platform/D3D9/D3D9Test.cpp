// Test hooks of the Direct3D stand-in, built into their own library
// (vantas_platform_testhooks) that tests and tools link and the game never does.
// Linking them turns on the copy of each presented frame that they read back.
#include "D3D9/D3D9Test.h"
#include "D3D9/Internal.h"
#include "Win32/Window.h"

namespace {

bool g_keep_any_renderer = false;

// Programs that read frames back keep a copy of each one from their first device on.
struct KeepFrames {
    KeepFrames() { d3d9sw::keep_presented_frames = true; }
} keep_frames;

} // namespace

bool platform_hook_keeps_any_renderer() { return g_keep_any_renderer; }

using d3d9sw::device_of;

bool d3d9_test_last_frame(IDirect3DDevice9 *device, std::vector<uint32_t> *pixels, UINT *width, UINT *height) {
    if (!device)
        return false;
    d3d9sw::Device *d = device_of(device);
    if (d->last_frame().empty())
        return false;
    if (pixels)
        *pixels = d->last_frame();
    if (width)
        *width = d->last_width();
    if (height)
        *height = d->last_height();
    return true;
}

uint64_t d3d9_test_present_count(IDirect3DDevice9 *device) { return device ? device_of(device)->present_count() : 0; }

bool d3d9_test_presents_with_renderer(IDirect3DDevice9 *device) {
    return device && device_of(device)->presents_with_renderer();
}

void d3d9_test_lose_device(IDirect3DDevice9 *device) {
    if (device)
        device_of(device)->test_lose();
}

void d3d9_test_make_resettable(IDirect3DDevice9 *device) {
    if (device)
        device_of(device)->test_make_resettable();
}

DWORD d3d9_test_render_state(IDirect3DDevice9 *device, D3DRENDERSTATETYPE state) {
    if (!device || (DWORD)state >= (DWORD)d3d9sw::RenderStateCount)
        return 0;
    return device_of(device)->state().rs[state];
}

DWORD d3d9_test_sampler_state(IDirect3DDevice9 *device, DWORD sampler, D3DSAMPLERSTATETYPE type) {
    if (!device || sampler >= d3d9sw::MaxSamplers || (DWORD)type >= (DWORD)d3d9sw::SamplerStateCount)
        return 0;
    return device_of(device)->state().samp[sampler][type];
}

DWORD d3d9_test_texture_stage_state(IDirect3DDevice9 *device, DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    if (!device || stage >= d3d9sw::MaxStages || (DWORD)type >= (DWORD)d3d9sw::StageStateCount)
        return 0;
    return device_of(device)->state().tss[stage][type];
}

bool d3d9_test_transform(IDirect3DDevice9 *device, D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix) {
    if (!device || !matrix)
        return false;
    const d3d9sw::DeviceState &s = device_of(device)->state();
    if (state == D3DTS_WORLD)
        *matrix = s.world;
    else if (state == D3DTS_VIEW)
        *matrix = s.view;
    else if (state == D3DTS_PROJECTION)
        *matrix = s.proj;
    else
        return false;
    return true;
}

IDirect3DBaseTexture9 *d3d9_test_texture(IDirect3DDevice9 *device, DWORD stage) {
    if (!device || stage >= d3d9sw::MaxSamplers)
        return nullptr;
    d3d9sw::BaseTexture *t = device_of(device)->state().textures[stage];
    return t ? t->interface_ptr() : nullptr;
}

bool d3d9_test_gamma_ramp(IDirect3DDevice9 *device, D3DGAMMARAMP *ramp) {
    if (!device || !ramp)
        return false;
    *ramp = device_of(device)->gamma();
    return true;
}

UINT d3d9_test_default_pool_count(IDirect3DDevice9 *device) {
    return device ? device_of(device)->default_pool_count() : 0;
}

void d3d9_test_set_fast_paths(bool on) { d3d9sw::raster_set_fast_paths(on); }

void d3d9_test_keep_frames(bool on) { d3d9sw::keep_presented_frames = on; }

void d3d9_test_keep_any_renderer(bool on) { g_keep_any_renderer = on; }
