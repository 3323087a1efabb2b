// Test hooks of the Direct3D stand-in, built into their own library
// (vantas_platform_testhooks) that tests and tools link and the game never does.
// Linking them turns on the copy of each presented frame that they read back: the
// devices tell them of each present and of their end (d3d9sw::hooks).
#include "D3D9/D3D9Test.h"
#include "D3D9/Internal.h"
#include "Win32/Window.h"

#include <map>

namespace {

// One device's latest frame, copied out of the presented surface so that later drawing cannot
// change it. The pixels run row after row, so pixel x, y is at y * width + x.
struct KeptFrame {
    std::vector<uint32_t> pixels; // 0xAARRGGBB, opaque where the format has no alpha
    UINT width = 0, height = 0;
};

// Programs that read frames back keep a copy of each one from their first device on.
bool g_keep_frames = true;
// Keyed by the device's address. An entry must go when its device ends, or a later device at the
// same address would be given the old frame.
std::map<const d3d9sw::Device *, KeptFrame> g_frames;

} // namespace

void d3d9sw::hooks::frame_presented(const Device &device, Surface &frame) {
    // With keeping turned off, the frame copied earlier goes at the device's next present, so a
    // stale picture is not read back as the newest one.
    if (!g_keep_frames) {
        g_frames.erase(&device);
        return;
    }
    // The first present creates the entry; later ones assign into the same vector and can reuse
    // its memory.
    KeptFrame &kept = g_frames[&device];
    kept.width = frame.width;
    kept.height = frame.height;
    kept.pixels.assign(frame.argb(), frame.argb() + (size_t)frame.width * frame.height);
    // The top byte of an X8 pixel means nothing, so it is forced to opaque: 0x00123456 is kept as
    // 0xFF123456.
    if (frame.format == D3DFMT_X8R8G8B8)
        for (uint32_t &p : kept.pixels)
            p |= 0xFF000000u;
}

void d3d9sw::hooks::device_gone(const Device &device) { g_frames.erase(&device); }

using d3d9sw::device_of;

// The three outputs are optional, and none of them is written when the answer is false.
bool d3d9_test_last_frame(IDirect3DDevice9 *device, std::vector<uint32_t> *pixels, UINT *width, UINT *height) {
    if (!device)
        return false;
    auto kept = g_frames.find(device_of(device));
    if (kept == g_frames.end())
        return false;
    if (pixels)
        *pixels = kept->second.pixels;
    if (width)
        *width = kept->second.width;
    if (height)
        *height = kept->second.height;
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
    // The state is cast to an unsigned number first, so a negative value fails the range test too
    // instead of indexing before the array.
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
    // The matrix is written for world, view and projection; other transforms answer false and
    // leave it as it was.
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
    // The limit is the sampler count, not the stage count, because SetTexture accepts slots up to
    // that count.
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

// Takes effect at the next present; until then a frame kept earlier can still be read.
void d3d9_test_keep_frames(bool on) { g_keep_frames = on; }
