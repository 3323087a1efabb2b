// RenderDX9: creation from the configuration, capabilities, display modes, the
// defaults, reset and lost device, the window/full-screen switch and release.
#include "Driver/Video/RenderDX9.h"

#include "Core/Base/Assert.h"
#include "Core/Runtime/Core.h"
#include "Core/Config/DataTree.h"
#include "Core/Entry/WinMain.h"
#include "Core/Text/Hash.h"
#include "Core/Debug/Log.h"
#include "Core/IO/Stream.h"
#include "Core/IO/InMemStream.h"
#include "Core/IO/OutMemStream.h"
#include "Driver/Video/ComRelease.h"
#include "Driver/Video/D3D9Error.h"
#include "Driver/Video/ResourcesDX9.h"
#include "Driver/Video/TextureDX9.h"
#include "Driver/Video/VideoSystem.h"
#include "Win32/Registry.h"
#include "Win32/Window.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Brings a Direct3D 9 device up, keeps it usable and takes it down again. initialize() reads the
// settings, checks the requested mode against the adapter's list, creates the device and then the
// default resources. Every later change of mode goes through a device reset: what refers to device
// memory is let go, the device is reset, and reset_device() then makes its resources again.
// DeviceWatch starts the same reset when a lost device is ready for it. All renderers are linked
// in one list headed here, so that a device can be traced to its owner and a dying resource
// removed from each of them.
RenderDX9 *first_instance = nullptr;
// Shared by the renderers and created by the first initialize() that succeeds; uninitialize()
// leaves it in place.
DeviceWatch *device_watch = nullptr;

const char *const Category = "RenderDX9";

// Builds one device record: its size word, the class id, two unused words, the
// render-class tag and the payload. Returns the record's length in bytes.
u32 build_record(u8 *block, u32 capacity, const char *class_name, const u8 *payload, u32 payload_size) {
    // The size word counts what follows it, not itself: three words make 12 bytes, the tag 4 more.
    // A 24-byte payload gives a size word of 40 and a record of 44 bytes, which is the length
    // returned.
    OutMemStream out(block, capacity);
    out.write_LE_uint32(12 + 4 + payload_size);
    out.write_LE_uint32(hash_string(class_name));
    out.write_LE_uint32(0);
    out.write_LE_uint32(0);
    out.write_LE_uint32(RenderClassTagDX9);
    out.write_bytes(payload, payload_size);
    return out.cur_pos();
}

// Loads a default from its record; a failed load deletes it.
template <class T> T *load_default(T *resource, const char *class_name, const u8 *payload, u32 payload_size) {
    // The create call is made in the argument list of the caller, so its null result is handled
    // here once for the three defaults.
    if (!resource)
        return nullptr;
    // The largest payload passed in here is the vertex program, 18 words or 72 bytes, which makes
    // a 92-byte record. A default with a payload above 140 bytes needs a larger block.
    u8 block[160];
    u32 length = build_record(block, sizeof(block), class_name, payload, payload_size);
    InMemStream in(block, length);
    if (!resource->load(&in)) {
        resource->unload();
        delete resource;
        return nullptr;
    }
    return resource;
}

// Low byte first whatever the host's order: 0x0102 is stored as 02 01. Bits above the low sixteen
// are dropped.
void put_u16(u8 *p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

// Low byte first, as put_u16 does it: 0xFFFE0101 is stored as 01 01 FE FF.
void put_u32(u8 *p, u32 v) {
    for (int i = 0; i < 4; ++i)
        p[i] = u8(v >> (8 * i));
}

// One declaration element, eight bytes.
void put_element(u8 *p, u32 stream, u32 offset, u32 type, u32 method, u32 usage, u32 usage_index) {
    put_u16(p, stream);
    put_u16(p + 2, offset);
    p[4] = u8(type);
    p[5] = u8(method);
    p[6] = u8(usage);
    p[7] = u8(usage_index);
}

// vs_1_1: position and colour in; oPos = c3..c6 applied to v0; oD0 = v1.
const u32 DefaultVertexProgram[18] = {
    0xFFFE0101u,                                    // vs_1_1
    0x0000001Fu, 0x80000000u, 0x900F0000u,          // dcl_position v0
    0x0000001Fu, 0x8000000Au, 0x900F0001u,          // dcl_color v1
    0x00000014u, 0x800F0009u, 0x90E40000u, 0xA0E40003u, // m4x4 r9, v0, c3
    0x00000001u, 0xC00F0000u, 0x80E40009u,          // mov oPos, r9
    0x00000001u, 0xD00F0000u, 0x90E40001u,          // mov oD0, v1
    0x0000FFFFu,                                    // end
};

// ps_1_1: the output colour is the first colour input.
const u32 DefaultFragmentProgram[5] = {
    0xFFFF0101u,                           // ps_1_1
    0x00000001u, 0x800F0000u, 0x90E40000u, // mov r0, v0
    0x0000FFFFu,                           // end
};

} // namespace

// A marker address, not an object: it may be compared but must not be dereferenced. Being
// different from null, it leaves null free as a value of its own.
Texture *const RenderDX9::NoTextureYet = reinterpret_cast<Texture *>(uintptr_t(8));

RenderDX9::RenderDX9()
    : _d3d(nullptr), _d3d_device(nullptr), _adapter(0), _cur_vdecl(nullptr), _cur_vprog(nullptr),
      _cur_fshader(nullptr), _default_vdecl(nullptr), _default_vprog(nullptr), _default_fshader(nullptr),
      _vdecl_applied(0), _vprog_applied(0), _fshader_applied(0), _indices(nullptr), _recording_block(nullptr),
      _selected_block(nullptr), _applied_block(nullptr), _stats(), _back_buffer(nullptr), _back_surface(nullptr),
      _render_target(nullptr), _depth_wrapper(nullptr), _depth_stencil(nullptr), _white_texture(nullptr),
      _vertex_fog_lock(0), _reserved_formats(mem_tmp()), _texture_formats(mem_tmp()),
      _render_target_formats(mem_tmp()), _debug_runtime(0), _caps(), _display_modes(mem_tmp()),
      _use_nv_perfhud(0), _vsync(0), _full_screen_refresh(0), _next_instance(first_instance) {
    // The initializer list has already saved the old head in _next_instance; setting the head
    // before that would link the instance to itself.
    first_instance = this;
    _reset_selections();
    _init_state_caches();
}

// This body only takes the instance off the list. The device, the defaults and the target wrappers
// are released by uninitialize(), which has to run before.
RenderDX9::~RenderDX9() {
    // Walks the links rather than the instances, so removing the head and removing one from the
    // middle are the same assignment.
    for (RenderDX9 **at = &first_instance; *at; at = &(*at)->_next_instance) {
        if (*at == this) {
            *at = _next_instance;
            break;
        }
    }
}

// Finds the renderer a device belongs to, or null. The test of `device` matters because a renderer
// that is not initialized holds a null device and would otherwise match a null argument.
RenderDX9 *RenderDX9::owner_of(IDirect3DDevice9 *device) {
    for (RenderDX9 *r = first_instance; r; r = r->_next_instance)
        if (device && r->_d3d_device == device)
            return r;
    return nullptr;
}

// Asks every renderer, since the caller passes just an address and the same resource may be
// selected in more than one slot.
void RenderDX9::forget_resource(const void *resource) {
    for (RenderDX9 *r = first_instance; r; r = r->_next_instance)
        r->_forget(resource);
}

// A resource that goes away must not stay selected: a later object at the same
// address would otherwise pass for it.
void RenderDX9::_forget(const void *resource) {
    if (!resource)
        return;
    // The pointer and its applied mark are cleared together; a mark left at 1 would claim that
    // something is still bound for a slot that is now empty.
    if (_cur_vdecl == resource) {
        _cur_vdecl = nullptr;
        _vdecl_applied = 0;
    }
    if (_cur_vprog == resource) {
        _cur_vprog = nullptr;
        _vprog_applied = 0;
    }
    if (_cur_fshader == resource) {
        _cur_fshader = nullptr;
        _fshader_applied = 0;
    }
    // Tested separately from the current selection, not as an alternative: after initialize() the
    // current and the default declaration are the same object, and both pointers have to go.
    if (_default_vdecl == resource)
        _default_vdecl = nullptr;
    if (_default_vprog == resource)
        _default_vprog = nullptr;
    if (_default_fshader == resource)
        _default_fshader = nullptr;
    // No early exit here or in the texture loop below, because one buffer or texture can sit in
    // several slots at once.
    for (StreamEntry &s : _streams) {
        if (s.buffer == resource) {
            s.buffer = nullptr;
            s.applied = 0;
        }
    }
    if (_indices == resource)
        _indices = nullptr;
    for (TextureEntry &t : _cur_tex) {
        if (t.texture == resource) {
            t.texture = nullptr;
            t.applied = 0;
        }
    }
    // One block can be recording, selected and applied in any combination, so each pointer gets
    // its own test.
    if (_recording_block == resource)
        _recording_block = nullptr;
    if (_selected_block == resource)
        _selected_block = nullptr;
    if (_applied_block == resource)
        _applied_block = nullptr;
    // The surface pointer goes with its wrapper, as _release_target_wrappers() also does, so that
    // neither outlives the other.
    if (_back_buffer == resource) {
        _back_buffer = nullptr;
        _back_surface = nullptr;
    }
    if (_render_target == resource)
        _render_target = nullptr;
    if (_depth_wrapper == resource)
        _depth_wrapper = nullptr;
    if (_depth_stencil == resource)
        _depth_stencil = nullptr;
    if (_white_texture == resource)
        _white_texture = nullptr;
}

// ---- creation ---------------------------------------------------------------------

void RenderDX9::_fill_present_params(D3DPRESENT_PARAMETERS *pp, bool windowed, HWND device_window) const {
    // Size and mode come from Core at the moment of the call, so Core must already hold the new
    // values when a switch is under way.
    Core *core = Core::Instance();
    memset(pp, 0, sizeof(*pp));
    // A negative size would turn into a huge unsigned one, so it becomes 0. For a windowed device
    // Direct3D reads 0 as the size of the window's client area.
    pp->BackBufferWidth = core->width() > 0 ? UINT(core->width()) : 0;
    pp->BackBufferHeight = core->height() > 0 ? UINT(core->height()) : 0;
    pp->BackBufferFormat = D3DFMT_A8R8G8B8;
    pp->BackBufferCount = 1;
    pp->MultiSampleType = D3DMULTISAMPLE_NONE;
    pp->MultiSampleQuality = 0;
    pp->SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp->hDeviceWindow = device_window;
    pp->Windowed = windowed ? TRUE : FALSE;
    // The device makes its own 16-bit depth buffer along with the back buffer and makes it again
    // on each reset, so a wrapper around it must be dropped first.
    pp->EnableAutoDepthStencil = TRUE;
    pp->AutoDepthStencilFormat = D3DFMT_D16;
    pp->Flags = 0;
    // Direct3D accepts no refresh rate but 0 for a windowed device; in full screen 0 stands for
    // the adapter's default.
    pp->FullScreen_RefreshRateInHz = windowed ? 0 : _full_screen_refresh;
    pp->PresentationInterval = _vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
}

// Returns whether the mode can be used, and may change `pp` on the way. A missing size is refused,
// a missing rate is only replaced: 800x600 at 75 Hz on a display listing it at 60 Hz passes with
// the rate set to 0. Windowed parameters pass unchecked. The mode list must have been filled
// before.
bool RenderDX9::_check_display_mode(D3DPRESENT_PARAMETERS *pp) const {
    if (pp->Windowed)
        return true;
    bool size_found = false, refresh_found = false;
    for (const Render::DisplayMode &mode : _display_modes) {
        if (mode.width == pp->BackBufferWidth && mode.height == pp->BackBufferHeight &&
            mode.format == D3DFMT_X8R8G8B8) {
            size_found = true;
            // Collected over all entries, since a size is listed once for each rate it supports
            // and the wanted rate may come at any of them.
            refresh_found = refresh_found || mode.refresh == pp->FullScreen_RefreshRateInHz;
        }
    }
    if (!size_found)
        return false;
    if (pp->FullScreen_RefreshRateInHz != 0 && !refresh_found) {
        Log::warning(Category, "invalid full-screen refresh rate (%uHz) switch to adapter default\n",
                     pp->FullScreen_RefreshRateInHz);
        pp->FullScreen_RefreshRateInHz = 0;
    }
    return true;
}

// A trial run of _check_display_mode() on local parameters. With the rate at 0 only the size
// decides, and no warning about the rate can be logged. The adapter's mode list must be filled,
// which initialize() does.
bool RenderDX9::_offers(u32 width, u32 height) const {
    D3DPRESENT_PARAMETERS pp;
    _fill_present_params(&pp, false, nullptr);
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.FullScreen_RefreshRateInHz = 0;
    return _check_display_mode(&pp);
}

// A full-screen size the display lacks is drawn in a window all the same: only a
// device that cannot draw at all ends the game.
void RenderDX9::_play_in_window(D3DPRESENT_PARAMETERS *pp, HWND device_window) {
    Log::warning(Category, "the display offers no full-screen mode of %ux%u: the game plays in a window\n",
                 pp->BackBufferWidth, pp->BackBufferHeight);
    Core *core = Core::Instance();
    AString caption(core->caption()); // set_window replaces the text it is handed
    core->set_window(core->hwnd(), false, caption.text());
    // Fills the whole structure anew for a window, with the refresh rate back at 0. The warning
    // above reads the refused size from `pp`, so it has to come before this.
    _fill_present_params(pp, true, device_window);
    _restyle_window(false);
}

// The answer is 1 only for a four-byte REG_DWORD holding exactly 1. A missing key, a missing value
// or another type leaves it at 0, so a failure here does not stop the start.
void RenderDX9::_read_debug_runtime() {
    HKEY key = nullptr;
    _debug_runtime = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Direct3D", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD value = 0, type = 0, size = sizeof(value);
        BYTE bytes[4] = {0, 0, 0, 0};
        if (RegQueryValueExA(key, "LoadDebugRuntime", nullptr, &type, bytes, &size) == ERROR_SUCCESS &&
            type == REG_DWORD && size == 4) {
            // Puts the value together low byte first: 01 00 00 00 gives 1.
            value = DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
            _debug_runtime = value == 1 ? 1 : 0;
        }
        RegCloseKey(key);
    }
    Log::info(Category, "using %s DirectX runtime\n", _debug_runtime ? "debug" : "retail");
}

// Returns true once a device exists, including when it existed before the call. The order inside
// is binding: settings before the present parameters that use them, the adapter before its mode
// list, the mode list before the check, and the device before the default resources.
bool RenderDX9::initialize(DataNode *node) {
    if (_d3d_device) {
        Log::warning(Category, "already initialized, ignoring second initialize()\n");
        return true;
    }
    // An earlier attempt that failed after this point leaves the object behind, and it is used
    // again here instead of being created twice.
    if (!_d3d)
        _d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!_d3d) {
        Log::error(Category, "failed to create Direct3D object\n");
        return false;
    }
    // A missing node or attribute leaves the setting as it was, so the constructor's zeros hold:
    // no vsync and the adapter's default rate.
    if (node) {
        if (DataAttribute *a = node->find_attribute("use_nv_perfhud"))
            _use_nv_perfhud = bool(*a) ? 1 : 0;
        if (DataAttribute *a = node->find_attribute("vsync"))
            _vsync = bool(*a) ? 1 : 0;
        if (DataAttribute *a = node->find_attribute("full_screen_refresh")) {
            // 59.94 becomes 59. A NaN fails both comparisons and so ends as 0 too, without
            // reaching the cast.
            float hz = float(*a);
            // Dropping the fraction; rates outside what a u32 holds mean "adapter default".
            _full_screen_refresh = (hz >= 0.0f && hz < 4294967040.0f) ? u32(hz) : 0;
        }
    }

    D3DCAPS9 device_caps;
    memset(&device_caps, 0, sizeof(device_caps));
    if (FAILED(_d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &device_caps))) {
        Log::error(Category, "failed to identify GPU\n");
        return false;
    }
    // Without transform support in the hardware the runtime processes vertices on the processor:
    // slower, but the device can still be created.
    DWORD vertex_processing = (device_caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
                                  ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                  : D3DCREATE_SOFTWARE_VERTEXPROCESSING;

    _read_debug_runtime();

    Core *core = Core::Instance();
    D3DPRESENT_PARAMETERS pp;
    _fill_present_params(&pp, !core->is_fullscreen(), nullptr);

    D3DDEVTYPE device_type = D3DDEVTYPE_HAL;
    _adapter = D3DADAPTER_DEFAULT;
    // The tool shows itself as an extra adapter and works only through a device of the reference
    // type on it, so both are changed together. If no such adapter is found, the default adapter
    // and the hardware type stay.
    if (_use_nv_perfhud) {
        UINT count = _d3d->GetAdapterCount();
        for (UINT i = 0; i < count; ++i) {
            D3DADAPTER_IDENTIFIER9 id;
            memset(&id, 0, sizeof(id));
            if (SUCCEEDED(_d3d->GetAdapterIdentifier(i, 0, &id)) &&
                strncmp(id.Description, "NVIDIA NVPerfHUD", sizeof(id.Description)) == 0) {
                _adapter = i;
                device_type = D3DDEVTYPE_REF;
                break;
            }
        }
    }

    // Must follow the choice of adapter, whose modes it lists, and precede the check: with an
    // empty list every full-screen mode would be refused.
    _detect_display_modes();
    // A null device window makes Direct3D present into the focus window given to CreateDevice,
    // which is Core's window.
    if (!_check_display_mode(&pp))
        _play_in_window(&pp, nullptr);
    D3DFORMAT adapter_format = D3DFMT_X8R8G8B8;
    if (FAILED(_d3d->CheckDeviceType(_adapter, device_type, adapter_format, D3DFMT_A8R8G8B8, pp.Windowed)))
        Log::fatal(Category, "this adapter do not support any of needed backbuffer/display formats\n");

    HRESULT hr = _d3d->CreateDevice(_adapter, device_type, core->hwnd(), vertex_processing, &pp, &_d3d_device);
    if (!d3d9_check(hr, Category, "failed to create device:\n%s\n")) {
        // A device pointer that is not null means "already initialized" at the top, so a failed
        // creation must leave null for a later attempt.
        _d3d_device = nullptr;
        return false;
    }

    D3DADAPTER_IDENTIFIER9 id;
    memset(&id, 0, sizeof(id));
    if (SUCCEEDED(_d3d->GetAdapterIdentifier(_adapter, 0, &id))) {
        // The precision limits the read to the arrays, even if a driver fills one to the end
        // without a terminating zero.
        Log::raw("Adapter[%u]:\n  %.*s \"%.*s\"\n", _adapter, int(sizeof(id.DeviceName)), id.DeviceName,
                 int(sizeof(id.Description)), id.Description);
        // The version is four 16-bit numbers packed in two words: a high part of 0x00060014 prints
        // as 6.20, followed by the two from the low part.
        u32 high = u32(id.DriverVersion.u.HighPart), low = id.DriverVersion.u.LowPart;
        Log::raw("  Driver %u.%u.%u.%u\n", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
        _detect_texture_formats();
        _caps.nvidia = id.VendorId == 0x10DE;
        _caps.ati = id.VendorId == 0x1002;
    }
    _detect_caps();

    _reset_selections();
    _release_target_wrappers();
    memset(&_stats, 0, sizeof(_stats));

    _create_defaults();
    // The defaults have to exist by now. One that failed to load is null, and null is then what is
    // selected.
    _cur_vdecl = _default_vdecl;
    _cur_vprog = shaders_enabled() ? _default_vprog : nullptr;
    _cur_fshader = shaders_enabled() ? _default_fshader : nullptr;

    _init_state_caches();
    _send_default_states();

    // One watch is enough for any number of renderers, because its update() asks VideoSystem for
    // the current one each time.
    if (!device_watch)
        device_watch = new DeviceWatch();
    return true;
}

// Needs the created device, not just the adapter. If the query fails, the capabilities keep their
// earlier values, apart from `shaders`, which is set either way.
void RenderDX9::_detect_caps() {
    ASSERT_AT("video_RenderDX9", __LINE__, _d3d_device);
    D3DCAPS9 c;
    memset(&c, 0, sizeof(c));
    if (SUCCEEDED(_d3d_device->GetDeviceCaps(&c))) {
        _caps.gamma_ramp = (c.Caps2 & D3DCAPS2_FULLSCREENGAMMA) != 0;
        // Compares the whole word, not one bit: a device that reports nothing but "always", or
        // nothing but "never", has no test that could tell two alpha values apart.
        _caps.alpha_test = c.AlphaCmpCaps != D3DPCMPCAPS_ALWAYS && c.AlphaCmpCaps != D3DPCMPCAPS_NEVER;
        _caps.alpha_less = (c.AlphaCmpCaps & D3DPCMPCAPS_LESS) != 0;
        _caps.alpha_equal = (c.AlphaCmpCaps & D3DPCMPCAPS_EQUAL) != 0;
        _caps.alpha_less_equal = (c.AlphaCmpCaps & D3DPCMPCAPS_LESSEQUAL) != 0;
        _caps.alpha_greater = (c.AlphaCmpCaps & D3DPCMPCAPS_GREATER) != 0;
        _caps.alpha_not_equal = (c.AlphaCmpCaps & D3DPCMPCAPS_NOTEQUAL) != 0;
        _caps.alpha_greater_equal = (c.AlphaCmpCaps & D3DPCMPCAPS_GREATEREQUAL) != 0;
        _caps.cube_maps = (c.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) != 0;
        _caps.cube_maps_pow2 = (c.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) != 0;
        _caps.mip_cube_maps = (c.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) != 0;
        _caps.max_texture_width = c.MaxTextureWidth;
        _caps.max_texture_height = c.MaxTextureHeight;
    }
    // The fixed-function pipeline does all transforms: programs and shaders stay unused.
    _caps.shaders = 0;
}

// Starts from an empty list, so a second run does not double the entries. A mode that cannot be
// read is skipped and the rest are still listed.
void RenderDX9::_detect_display_modes() {
    ASSERT_AT("video_RenderDX9", __LINE__, _d3d);
    _display_modes.clear();
    UINT count = _d3d->GetAdapterModeCount(_adapter, D3DFMT_X8R8G8B8);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode;
        if (FAILED(_d3d->EnumAdapterModes(_adapter, D3DFMT_X8R8G8B8, i, &mode)))
            continue;
        Render::DisplayMode m = {mode.Width, mode.Height, u32(mode.Format), mode.RefreshRate};
        _display_modes.append(m);
    }
}

void RenderDX9::_detect_texture_formats() {
    static const D3DFORMAT Candidates[] = {D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,
                                           D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5,
                                           D3DFMT_DXT1,     D3DFMT_DXT3,     D3DFMT_DXT5};
    _texture_formats.clear();
    _render_target_formats.clear();
    for (D3DFORMAT f : Candidates) {
        if (SUCCEEDED(_d3d->CheckDeviceFormat(_adapter, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 0, D3DRTYPE_TEXTURE, f))) {
            Texture::FormatInfo info = {u32(f), 0};
            _texture_formats.append(info);
        }
    }
    // The same candidates are asked again with render-target usage, because a format that can be
    // sampled need not be one that can be drawn into.
    for (D3DFORMAT f : Candidates) {
        if (SUCCEEDED(_d3d->CheckDeviceFormat(_adapter, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET,
                                              D3DRTYPE_TEXTURE, f))) {
            Texture::FormatInfo info = {u32(f), 0};
            _render_target_formats.append(info);
        }
    }
}

// Builds the payloads as bytes and loads them through records, the way other resources are loaded.
// A default that fails stays null without stopping the others.
void RenderDX9::_create_defaults() {
    u8 decl[24];
    // The vertex is 16 bytes: three floats at offset 0 take 12 bytes, and the packed colour
    // follows at 12. The element with stream 0xFF is Direct3D's end mark, without which the
    // declaration would have no end.
    put_element(decl, 0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0);
    put_element(decl + 8, 0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0);
    put_element(decl + 16, 0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0);
    _default_vdecl = load_default(create_vertex_decl("Default:vdecl"), "VertexDecl", decl, sizeof(decl));

    u8 vprog[sizeof(DefaultVertexProgram)];
    for (u32 i = 0; i < countof(DefaultVertexProgram); ++i)
        put_u32(vprog + 4 * i, DefaultVertexProgram[i]);
    _default_vprog = load_default(create_vertex_prog("Default:vprog"), "VertexProg", vprog, sizeof(vprog));

    u8 fprog[sizeof(DefaultFragmentProgram)];
    for (u32 i = 0; i < countof(DefaultFragmentProgram); ++i)
        put_u32(fprog + 4 * i, DefaultFragmentProgram[i]);
    _default_fshader =
        load_default(create_fragment_shader("Default:fshader"), "FragmentShader", fprog, sizeof(fprog));

    _create_white_texture();
}

// Leaves _white_texture null if any step fails; the member is set only after the pixels are
// written.
void RenderDX9::_create_white_texture() {
    char name[64];
    snprintf(name, sizeof(name), "%s:white-texture", "RenderDX9");
    TextureDX9 *white = static_cast<TextureDX9 *>(create_texture(name));
    if (!white)
        return;
    if (white->construct_empty(Texture::typePlain, D3DFMT_A8R8G8B8, 8, 8, 1)) {
        u32 pitch = 0;
        u8 *bits = static_cast<u8 *>(white->lock(0, &pitch));
        if (bits) {
            // Filled row by row because the pitch may be larger than the 32 bytes of pixels in a
            // row. 0xFF in all four channels is opaque white.
            for (u32 row = 0; row < 8; ++row)
                memset(bits + row * pitch, 0xFF, 8 * 4);
            white->unlock(0);
            _white_texture = white;
            return;
        }
    }
    delete white;
}

// ---- reset and lost device ------------------------------------------------------------

void RenderDX9::_release_target_wrappers() {
    if (_back_buffer) {
        TextureDX9 *wrapper = _back_buffer;
        _back_buffer = nullptr;
        wrapper->unload();
        delete wrapper;
    }
    if (_depth_wrapper) {
        TextureDX9 *wrapper = _depth_wrapper;
        _depth_wrapper = nullptr;
        wrapper->unload();
        delete wrapper;
    }
    _back_surface = nullptr;
    _render_target = nullptr;
    _depth_stencil = nullptr;
}

// Resets the device into `pp`; everything in device memory is let go before and
// made again after, and the handlers hear of it on both sides.
bool RenderDX9::_reset_with(D3DPRESENT_PARAMETERS *pp) {
    _release_target_wrappers();
    // Handlers hear of the reset while the device and the textures are still there. If the reset
    // fails and is tried again, they get this notice again with no after-notice between, so
    // releasing twice must be harmless to them.
    _deliver_before_reset();
    TextureDX9::release_all();
    if (FAILED(_d3d->CheckDeviceType(_adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, pp->Windowed)))
        Log::fatal(Category, "this adapter do not support any of needed backbuffer/display formats\n");
    HRESULT hr = _d3d_device->Reset(pp);
    if (hr == D3DERR_INVALIDCALL)
        Log::fatal(Category, "reseting failed: check for freeing all device resources\n");
    if (FAILED(hr))
        return false; // still lost: the watch tries again
    // A reset returns the device to Direct3D's own initial states, so the defaults are sent again.
    // The handlers come last and find states and textures already restored.
    restore_default_states();
    TextureDX9::restore_all();
    _deliver_after_reset();
    return true;
}

// Takes the mode from Core, so a caller that wants another mode changes Core first. Handlers are
// told, unlike with set_display_mode().
void RenderDX9::reset_device() {
    if (!_d3d_device)
        return;
    Core *core = Core::Instance();
    D3DPRESENT_PARAMETERS pp;
    _fill_present_params(&pp, !core->is_fullscreen(), core->hwnd());
    if (!_check_display_mode(&pp))
        _play_in_window(&pp, core->hwnd());
    _reset_with(&pp);
}

// A bare reset into the full-screen mode: the caller has let go of device memory
// and restores what it needs itself, so no notices go out and nothing is re-made.
bool RenderDX9::set_display_mode(u32 width, u32 height) {
    if (!_d3d_device)
        return false;
    D3DPRESENT_PARAMETERS pp;
    _fill_present_params(&pp, false, nullptr);
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.FullScreen_RefreshRateInHz = 0;
    // Set regardless of the vsync setting that _fill_present_params() applied.
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!_check_display_mode(&pp))
        Log::fatal(Category, "invalid/unsuported display mode %ux%u\n", width, height);
    _release_target_wrappers();
    if (_d3d_device->Reset(&pp) == D3DERR_INVALIDCALL)
        Log::fatal(Category, "reseting failed: check for freeing all device resources\n");
    return true;
}

// Returns false, changing nothing, if there is no device or it lacks a full-screen gamma ramp.
bool RenderDX9::set_gamma(float factor) {
    if (!_caps.gamma_ramp || !_d3d_device)
        return false;
    D3DGAMMARAMP ramp;
    for (int i = 0; i < 256; ++i) {
        // A factor of 1 maps step 255 to 65280. With a factor of 2, step 128 gives 65536 and is
        // held at 65535; the limits are tested before the cast because a float outside the range
        // of a WORD has no defined conversion.
        float v = float(i) * factor * 256.0f;
        WORD entry = v <= 0.0f ? 0 : v >= 65535.0f ? 65535 : WORD(v);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = entry;
    }
    _d3d_device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    return true;
}

bool RenderDX9::switch_full_screen(bool full_screen) {
    Core *core = Core::Instance();
    // Full screen goes to a mode of the window's size: a display without one keeps the window.
    if (full_screen && _d3d_device &&
        !_offers(u32(core->width() > 0 ? core->width() : 0), u32(core->height() > 0 ? core->height() : 0))) {
        Log::warning(Category, "the display offers no full-screen mode of %ix%i: the game stays in its window\n",
                     core->width(), core->height());
        return false;
    }
    // Going to full screen the window first takes the mode's size, as one not made to
    // fit the display has it: one of another size stays framed under a window manager
    // on X.
    if (full_screen && !core->is_fullscreen())
        _restyle_window(false);
    AString caption(core->caption()); // set_window replaces the text it is handed
    // Must come before reset_device(), which asks Core for the mode and the size.
    core->set_window(core->hwnd(), full_screen, caption.text());
    reset_device();
    // A false from here concerns the window's frame alone: the device has already been through its
    // reset.
    if (!_restyle_window(full_screen))
        return false;
    // Back in a window it lies where a start puts it: at the usable area's corner, its
    // frame as the window manager draws it within the area. A frame taller than the one
    // the size was fitted with makes the window smaller, the picture scaled to it.
    int width = core->width(), height = core->height();
    // The sizes are passed as copies by address, so the warning can show both the wanted size from
    // Core and the one that was fitted.
    if (!full_screen && platform_place_in_usable_area(core->hwnd(), &width, &height))
        Log::warning(Category, "the window's frame leaves no room for a window of %ix%i: it is made %ix%i, the "
                     "picture scaled to it\n", core->width(), core->height(), width, height);
    return true;
}

// Sizes the window so that its client area, not its outer edge, has Core's size. With side and
// bottom borders of 8 and a top of 31, 800x600 becomes a rectangle from -8,-31 to 808,608, so the
// window is 816x639. A popup has no frame and stays 800x600.
bool RenderDX9::_restyle_window(bool full_screen) {
    Core *core = Core::Instance();
    DWORD style = full_screen ? WS_POPUP : MainWindowStyle;
    SetWindowLongA(core->hwnd(), GWL_STYLE, LONG(style));
    RECT rect;
    if (!SetRect(&rect, 0, 0, core->width(), core->height())) {
        Log::error(Category, "failed to set rect\n");
        return false;
    }
    if (!AdjustWindowRect(&rect, style, FALSE)) {
        Log::error(Category, "failed to adjust window rect\n");
        return false;
    }
    // Windows keeps the old frame measurements after a style change until it is told with
    // SWP_FRAMECHANGED. HWND_NOTOPMOST also takes away a topmost position left over from full
    // screen.
    SetWindowPos(core->hwnd(), full_screen ? HWND_TOP : HWND_NOTOPMOST, 0, 0, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    return true;
}

bool RenderDX9::is_device_lost() {
    if (!_d3d_device)
        return true;
    // True both while the device is lost and once it is ready to be reset, since both are failure
    // codes; update() tells the two apart.
    return FAILED(_d3d_device->TestCooperativeLevel());
}

// Releases what was made from the device first, then the device, then the Direct3D object that
// created it. The members are emptied before the deletions, so _forget() finds nothing left to
// clear for these resources.
bool RenderDX9::uninitialize() {
    VertexDecl *vdecl = _default_vdecl;
    VertexProg *vprog = _default_vprog;
    FragmentShader *fshader = _default_fshader;
    _default_vdecl = nullptr;
    _default_vprog = nullptr;
    _default_fshader = nullptr;
    if (vdecl) {
        vdecl->unload();
        delete vdecl;
    }
    if (vprog) {
        vprog->unload();
        delete vprog;
    }
    if (fshader) {
        fshader->unload();
        delete fshader;
    }
    _release_target_wrappers();
    if (_white_texture) {
        TextureDX9 *white = _white_texture;
        _white_texture = nullptr;
        delete white;
    }
    if (_recording_block) {
        StateBlock *block = _recording_block;
        _recording_block = nullptr;
        delete block;
    }
    release_com(_d3d_device);
    release_com(_d3d);
    // Selections are only dropped, not deleted: the defaults among them are already gone.
    _cur_vdecl = nullptr;
    _cur_vprog = nullptr;
    _cur_fshader = nullptr;
    _selected_block = nullptr;
    _applied_block = nullptr;
    Log::info(Category, "uninitialized\n");
    return true;
}

// ---- the watch ----------------------------------------------------------------------------

DeviceWatch::DeviceWatch() { active = 1; }

void DeviceWatch::update(int dt_ms) {
    (void)dt_ms;
    Render *render = VideoSystem::Instance()->render();
    // The class id has to be checked before the cast below, which does no check of its own.
    if (!render || render->class_id() != hash_string("RenderDX9"))
        return;
    RenderDX9 *dx9 = static_cast<RenderDX9 *>(render);
    IDirect3DDevice9 *device = dx9->_device9();
    // A device that is still lost reports another code and cannot be reset yet, so nothing happens
    // until a later update. If the reset fails, the next update that finds it ready tries again.
    if (device && device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET)
        dx9->reset_device();
}
