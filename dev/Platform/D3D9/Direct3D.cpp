// The Direct3D object: one adapter, its display modes and capabilities, and device
// creation.
#include "D3D9/Internal.h"
#include "Win32/ComObject.h"
#include "Win32/Display.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace d3d9sw {

// Answers a program's questions about a single adapter, number 0, and creates rendering devices
// for it. Construction starts SDL video and copies the display modes and the desktop mode into
// members; the mode queries then answer from that copy without asking the system again. In the
// capability checks, a wrong adapter number gives D3DERR_INVALIDCALL, while a well-formed request
// for something unsupported gives D3DERR_NOTAVAILABLE. CreateDevice passes this object to the new
// device, and Release deletes the object when its count reaches zero.
Direct3D::Direct3D() {
    _sdl_video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // The same list the program asks before it makes its window.
    PlatformDisplayMode desktop;
    for (const PlatformDisplayMode &m : platform_display_modes(&desktop))
        _modes.push_back({m.width, m.height, m.refresh, D3DFMT_X8R8G8B8});
    _desktop = {desktop.width, desktop.height, desktop.refresh, D3DFMT_X8R8G8B8};
}

Direct3D::~Direct3D() {
    // SDL counts subsystem starts, so quitting after a failed start could take away a reference
    // that other code holds.
    if (_sdl_video)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

HRESULT Direct3D::QueryInterface(REFIID iid, void **object) {
    return query_self(static_cast<IDirect3D9 *>(this), iid, object);
}

ULONG Direct3D::Release() {
    if (_refs == 0)
        return 0;
    // The literal 0 is returned because _refs is gone once the object has been deleted.
    if (--_refs == 0) {
        delete this;
        return 0;
    }
    return _refs;
}

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9 *id) {
    if (adapter != 0 || !id)
        return D3DERR_INVALIDCALL;
    // Fields not filled in below read as zero instead of the caller's old memory.
    std::memset(id, 0, sizeof(*id));
    std::snprintf(id->Driver, sizeof(id->Driver), "%s", "vantas_sw");
    std::snprintf(id->Description, sizeof(id->Description), "%s", "Vantas Software Rasterizer");
    std::snprintf(id->DeviceName, sizeof(id->DeviceName), "%s", "\\\\.\\DISPLAY1");
    // The four 16-bit parts, from the top, are 1, 0, 0 and 1, which reads as version 1.0.0.1.
    id->DriverVersion.QuadPart = (int64_t)((uint64_t)1 << 48 | (uint64_t)0 << 32 | 0 << 16 | 1);
    return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    if (adapter != 0 || format != D3DFMT_X8R8G8B8)
        return 0;
    return (UINT)_modes.size();
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE *result) {
    // The format test matches GetAdapterModeCount, so count and enumeration agree. With three
    // modes, indices 0 to 2 succeed and 3 is refused.
    if (adapter != 0 || !result || format != D3DFMT_X8R8G8B8 || mode >= _modes.size())
        return D3DERR_INVALIDCALL;
    *result = _modes[mode];
    return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *mode) {
    if (adapter != 0 || !mode)
        return D3DERR_INVALIDCALL;
    *mode = _desktop;
    return D3D_OK;
}

// A refresh of 0 matches any rate; width and height must still match exactly.
bool Direct3D::has_mode(UINT width, UINT height, UINT refresh) const {
    for (const auto &m : _modes)
        if (m.Width == width && m.Height == height && (refresh == 0 || m.RefreshRate == refresh))
            return true;
    return false;
}

// An unknown desktop rate, stored as 0, is reported as 60, so callers never receive zero.
UINT Direct3D::refresh_rate() const { return _desktop.RefreshRate ? _desktop.RefreshRate : 60; }

static bool display_format(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8; }

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back_buffer,
                                  BOOL windowed) {
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    if (display != D3DFMT_X8R8G8B8)
        return D3DERR_NOTAVAILABLE;
    // A windowed program may leave the back buffer format as D3DFMT_UNKNOWN; a fullscreen one must
    // name a colour format.
    if (!is_color_format(back_buffer) && !(windowed && back_buffer == D3DFMT_UNKNOWN))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format, DWORD usage,
                                    D3DRESOURCETYPE resource_type, D3DFORMAT format) {
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || !display_format(adapter_format))
        return D3DERR_NOTAVAILABLE;
    // Any usage bit outside these three refuses the whole request, even when the rest is
    // supported.
    if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC))
        return D3DERR_NOTAVAILABLE;
    switch (resource_type) {
    case D3DRTYPE_TEXTURE:
    case D3DRTYPE_CUBETEXTURE:
        if (usage & D3DUSAGE_DEPTHSTENCIL)
            return D3DERR_NOTAVAILABLE;
        if (usage & D3DUSAGE_RENDERTARGET)
            return is_color_format(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
        // Compressed DXT formats can only be sampled: the render target case above has already
        // returned and accepts colour formats alone.
        return is_color_format(format) || is_dxt(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_SURFACE:
        // D16 is the one depth format offered, and only as a surface; textures refuse depth usage
        // above.
        if (usage & D3DUSAGE_DEPTHSTENCIL)
            return format == D3DFMT_D16 ? D3D_OK : D3DERR_NOTAVAILABLE;
        return is_color_format(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    default:
        return D3DERR_NOTAVAILABLE;
    }
}

void Direct3D::fill_caps(D3DCAPS9 *caps) {
    // Clearing first means every capability not named below is reported as absent.
    std::memset(caps, 0, sizeof(*caps));
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = 0;
    caps->Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_DYNAMICTEXTURES;
    caps->DevCaps = 0; // vertices are transformed in software
    // All eight comparison bits are set, from never to always.
    caps->ZCmpCaps = caps->AlphaCmpCaps = 0xFF;
    caps->TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP |
                        D3DPTEXTURECAPS_MIPCUBEMAP;
    caps->MaxTextureWidth = caps->MaxTextureHeight = 8192;
    // Device::_draw refuses counts above this same number, so the two must change together.
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = MaxStreams;
    caps->NumSimultaneousRTs = 1;
    // Shader version 0 tells programs to use the fixed-function pipeline.
    caps->VertexShaderVersion = 0;
    caps->PixelShaderVersion = 0;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) {
    if (adapter != 0 || !caps)
        return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    fill_caps(caps);
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                               D3DPRESENT_PARAMETERS *params, IDirect3DDevice9 **device) {
    // Tested before everything else so that the output can be cleared, leaving null on every later
    // failure.
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || !params)
        return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    // Keeps just the three vertex processing bits, so other flags don't affect the test. Software
    // combined with hardware fails it, as does naming none.
    DWORD vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                        D3DCREATE_MIXED_VERTEXPROCESSING);
    // Only software vertex processing exists: there is no transform hardware.
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    Device *d = new Device(this, focus, flags);
    HRESULT hr = d->init(params);
    // A device that fails to initialise is released here and its error passed on; the caller's
    // pointer is still null.
    if (FAILED(hr)) {
        d->Release();
        return hr;
    }
    *device = d;
    return D3D_OK;
}

} // namespace d3d9sw

IDirect3D9 *Direct3DCreate9(UINT sdk_version) {
    // There is no HRESULT to return here, so a version mismatch shows up as a null pointer.
    if (sdk_version != D3D_SDK_VERSION)
        return nullptr;
    return new d3d9sw::Direct3D();
}
