// Hooks for tests: read what a device presented, look at its state, and drive the
// lost-device cycle that a real display would cause.
#pragma once

#include "D3D9/d3d9.h"

#include <cstdint>
#include <vector>

// The last presented frame as 0xAARRGGBB pixels, rows without padding. False when
// nothing was presented yet, or nothing while frames were not kept.
bool d3d9_test_last_frame(IDirect3DDevice9 *device, std::vector<uint32_t> *pixels, UINT *width, UINT *height);
// Writes the last presented frame as a PNG file (RGBA). False when there is no
// frame or the file cannot be written.
bool d3d9_test_save_png(IDirect3DDevice9 *device, const char *path);
// Number of successful presents since the device was created.
uint64_t d3d9_test_present_count(IDirect3DDevice9 *device);
// True when frames reach the window through an accelerated renderer that waits for
// the display; false when they are copied to the window surface and timer-paced.
bool d3d9_test_presents_with_renderer(IDirect3DDevice9 *device);

// The device becomes lost: TestCooperativeLevel and Present answer D3DERR_DEVICELOST
// and drawing does nothing until the device is made resettable.
void d3d9_test_lose_device(IDirect3DDevice9 *device);
// A lost device becomes resettable: TestCooperativeLevel answers
// D3DERR_DEVICENOTRESET and Reset may succeed.
void d3d9_test_make_resettable(IDirect3DDevice9 *device);

// Current device state (not a recording state block's).
DWORD d3d9_test_render_state(IDirect3DDevice9 *device, D3DRENDERSTATETYPE state);
DWORD d3d9_test_sampler_state(IDirect3DDevice9 *device, DWORD sampler, D3DSAMPLERSTATETYPE type);
DWORD d3d9_test_texture_stage_state(IDirect3DDevice9 *device, DWORD stage, D3DTEXTURESTAGESTATETYPE type);
bool d3d9_test_transform(IDirect3DDevice9 *device, D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix);
IDirect3DBaseTexture9 *d3d9_test_texture(IDirect3DDevice9 *device, DWORD stage);
bool d3d9_test_gamma_ramp(IDirect3DDevice9 *device, D3DGAMMARAMP *ramp);
// Number of resources of the device alive in D3DPOOL_DEFAULT (those that block Reset).
UINT d3d9_test_default_pool_count(IDirect3DDevice9 *device);
// Off: sprites and other rectangles are drawn through the general span path alone,
// never the fast paths, so a test can compare both. Applies to every device.
void d3d9_test_set_fast_paths(bool on);
// Whether Present keeps a copy of each frame for the calls above: on in every
// program that links these hooks (never in the game), so that a test can turn it off.
void d3d9_test_keep_frames(bool on);
