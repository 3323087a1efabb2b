// The device: creation and reset, resources, targets, states, state blocks and draws.
#include "D3D9/Internal.h"

#include "Win32/ComObject.h"
#include "Win32/Window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

namespace d3d9sw {

// Render and sampler state numbers used only inside the device.
enum : DWORD {
    // These values index rs, samp and tss directly, beside the D3DRS_, D3DSAMP_ and D3DTSS_ names.
    RsLastPixel = 16,
    RsDitherEnable = 26,
    RsFogDensity = 38,
    RsTextureFactor = 60,
    RsClipping = 136,
    RsColorVertex = 141,
    RsDiffuseMaterialSource = 145,
    RsSpecularMaterialSource = 146,
    RsPointSize = 154,
    RsMultisampleMask = 162,
    RsBlendOp = 171,
    // The three Max values are inclusive: SetRenderState accepts 209 and refuses 210, so the rs
    // array needs an entry for 209 itself.
    MaxRenderState = 209,
    SampAddressW = 3,
    SampMaxAnisotropy = 10,
    TssTexCoordIndex = 11,
    MaxSamplerState = 13,
    MaxStageState = 32,
};

// Render states are DWORDs, so a float state is stored as its bit pattern: 1.0f becomes
// 0x3F800000. Copying the bytes avoids reading a float through a pointer of another type.
static DWORD float_bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

static const D3DMATRIX Identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// An unchecked downcast: the pointer must have come from this implementation's own device.
Device *device_of(IDirect3DDevice9 *device) { return static_cast<Device *>(device); }

// The device holds a reference on its Direct3D object for its whole life; the destructor gives it
// back as its last step.
Device::Device(Direct3D *d3d, HWND focus, DWORD flags) : _d3d(d3d), _focus(focus), _flags(flags) {
    _d3d->AddRef();
    _state = DeviceState{};
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 repeats the byte in both halves of the word, so the ramp runs evenly
        // from 0 to 65535: entry 128 becomes 0x8080.
        WORD v = (WORD)(i * 257);
        _gamma.red[i] = _gamma.green[i] = _gamma.blue[i] = v;
    }
}

Device::~Device() {
    // Set before anything is deleted: forget() then just takes an object off the list and does not
    // reach maybe_delete(), which could delete this device a second time.
    _dying = true;
    // The hook has an address only in programs that link the test library, hence the test before
    // the call.
    if (hooks::device_gone)
        hooks::device_gone(*this);
    _drop_renderer();
    if (_picture_window)
        platform_window_set_picture(_picture_window, 0, 0);
    delete _back_buffer;
    delete _auto_depth;
    // Anything left was abandoned by its owner; free it with the device.
    std::vector<Tracked *> left;
    // The loop runs over a list of its own, so a change to _objects during a delete cannot upset
    // it. Clearing the object's device pointer first cuts its tie to the device that is ending.
    left.swap(_objects);
    for (Tracked *o : left) {
        o->device = nullptr;
        delete o;
    }
    _d3d->Release();
}

void Device::track(Tracked *object) { _objects.push_back(object); }

// Takes an object off the list; one that is not on it is ignored. If it was the last thing keeping
// a released device alive, the device is deleted here, so the caller must not use the device
// afterwards.
void Device::forget(Tracked *object) {
    auto it = std::find(_objects.begin(), _objects.end(), object);
    if (it != _objects.end())
        _objects.erase(it);
    if (!_dying)
        maybe_delete();
}

// Deletes the device once its own count is zero and nothing but unreferenced implicit surfaces is
// left. A texture that outlives the application's last Release keeps the device in memory, and
// forget() comes back here when that texture goes.
void Device::maybe_delete() {
    if (_refs != 0 || _dying)
        return;
    for (Tracked *o : _objects)
        if (!o->implicit || o->refs != 0)
            return;
    delete this;
}

HRESULT Device::QueryInterface(REFIID iid, void **object) {
    return query_self(static_cast<IDirect3DDevice9 *>(this), iid, object);
}

ULONG Device::Release() {
    // A device kept alive by its objects can see a further Release; the count stays at zero
    // instead of wrapping round.
    if (_refs == 0)
        return 0;
    if (--_refs != 0)
        return _refs;
    _refs = 1; // unbinding may finish objects, which must not finish the device under us
    _release_bindings();
    _refs = 0;
    maybe_delete();
    // The device may be gone by now, so the answer is a constant and not a read of _refs.
    return 0;
}

// Counts objects whatever their reference count, whereas Reset passes over those whose count is
// zero. The device's implicit surfaces are left out.
UINT Device::default_pool_count() const {
    UINT n = 0;
    for (Tracked *o : _objects)
        if (o->pool == D3DPOOL_DEFAULT && !o->implicit)
            ++n;
    return n;
}

// ---- creation and reset ----------------------------------------------------------------

static SDL_Window *window_of(HWND hwnd) { return hwnd ? platform_window_sdl(hwnd) : nullptr; }

// Checks the parameters and fills in defaults in place. init() hands over the caller's own
// structure, which can therefore change even when the call fails; Reset hands over a copy.
HRESULT Device::_validate(D3DPRESENT_PARAMETERS *p) {
    if (!p)
        return D3DERR_INVALIDCALL;
    // The device window takes precedence over the focus window. Without either the result is null,
    // zero sizes stay zero and the size check further down refuses them.
    SDL_Window *window = window_of(p->hDeviceWindow ? p->hDeviceWindow : _focus);
    if (p->BackBufferCount > 3 || p->MultiSampleType != D3DMULTISAMPLE_NONE || p->SwapEffect < 1 ||
        p->SwapEffect > 3)
        return D3DERR_INVALIDCALL;
    if (p->EnableAutoDepthStencil && p->AutoDepthStencilFormat != D3DFMT_D16)
        return D3DERR_INVALIDCALL;
    if (p->Windowed) {
        if (p->FullScreen_RefreshRateInHz != 0)
            return D3DERR_INVALIDCALL;
        if (p->BackBufferFormat == D3DFMT_UNKNOWN)
            p->BackBufferFormat = D3DFMT_X8R8G8B8;
        // Each missing dimension is filled on its own: width 0 and height 480 in an 800 by 600
        // window give 800 by 480. A window size of zero counts as 1.
        if ((p->BackBufferWidth == 0 || p->BackBufferHeight == 0) && window) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window, &w, &h);
            if (p->BackBufferWidth == 0)
                p->BackBufferWidth = (UINT)std::max(w, 1);
            if (p->BackBufferHeight == 0)
                p->BackBufferHeight = (UINT)std::max(h, 1);
        }
    } else if (!_d3d->has_mode(p->BackBufferWidth, p->BackBufferHeight, p->FullScreen_RefreshRateInHz)) {
        // Full screen takes no defaults from the window: size and refresh rate must match a mode
        // that the Direct3D object lists.
        return D3DERR_INVALIDCALL;
    }
    if (!is_color_format(p->BackBufferFormat))
        return D3DERR_INVALIDCALL;
    // Comes after the defaults, so that sizes taken from the window are held to the same 1 to
    // 16384 range as sizes the caller gave.
    if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0 || p->BackBufferWidth > 16384 ||
        p->BackBufferHeight > 16384)
        return D3DERR_INVALIDCALL;
    if (p->BackBufferCount == 0)
        p->BackBufferCount = 1;
    return D3D_OK;
}

HRESULT Device::init(D3DPRESENT_PARAMETERS *params) {
    HRESULT hr = _validate(params);
    if (FAILED(hr))
        return hr;
    return _build(*params);
}

// Creates the implicit surfaces and puts the device in its starting state. Both allocations are
// done before a member is changed, so a failure leaves nothing half assigned; after a failed Reset
// the surface pointers are still null.
HRESULT Device::_build(const D3DPRESENT_PARAMETERS &p) {
    SurfaceObject *bb = nullptr, *ds = nullptr;
    try {
        bb = new SurfaceObject(this, p.BackBufferFormat, p.BackBufferWidth, p.BackBufferHeight,
                               D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, true);
        if (p.EnableAutoDepthStencil)
            ds = new SurfaceObject(this, D3DFMT_D16, p.BackBufferWidth, p.BackBufferHeight, D3DUSAGE_DEPTHSTENCIL,
                                   D3DPOOL_DEFAULT, true);
    } catch (...) {
        _dying = true; // the half-built surfaces must not delete the device
        delete bb;
        delete ds;
        _dying = false;
        return E_OUTOFMEMORY;
    }
    // The application holds no reference on the implicit surfaces yet. A count left above zero
    // would make the next Reset refuse, since it takes such a count for a reference still held
    // outside.
    bb->refs = 0;
    if (ds)
        ds->refs = 0;
    // These members must be set before the two calls below, which read the parameters and bind the
    // new surfaces.
    _params = p;
    _back_buffer = bb;
    _auto_depth = ds;
    _reset_state();
    _apply_window_mode();
    return D3D_OK;
}

void Device::_apply_window_mode() {
    HWND hwnd = _params.hDeviceWindow ? _params.hDeviceWindow : _focus;
    SDL_Window *window = window_of(hwnd);
    // Without a window there is nothing to arrange, and the device still works on its own back
    // buffer.
    if (!window)
        return;
    if (!_params.Windowed) {
        SDL_DisplayMode mode;
        // Starts from the window's present mode so that the fields not set here, such as the pixel
        // format, keep their values. A refresh rate of 0 leaves the rate as it is.
        if (SDL_GetWindowDisplayMode(window, &mode) == 0) {
            mode.w = (int)_params.BackBufferWidth;
            mode.h = (int)_params.BackBufferHeight;
            if (_params.FullScreen_RefreshRateInHz)
                mode.refresh_rate = (int)_params.FullScreen_RefreshRateInHz;
            SDL_SetWindowDisplayMode(window, &mode);
        }
        // The window covers its display before it asks to be full screen: on X the request
        // goes to the window manager, and without one the window would keep its size while
        // SDL scales the picture for the whole display, showing only a corner of it.
        // Its place in a window comes back when it leaves full screen.
        SDL_Rect bounds;
        // The place is saved only when the window is not full screen yet. A Reset from one
        // full-screen mode to another thus keeps the original window rectangle and does not save
        // the display's bounds over it.
        if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) &&
            SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) == 0) {
            SDL_GetWindowPosition(window, &_windowed_x, &_windowed_y);
            SDL_GetWindowSize(window, &_windowed_w, &_windowed_h);
            SDL_SetWindowPosition(window, bounds.x, bounds.y);
            SDL_SetWindowSize(window, bounds.w, bounds.h);
        }
        // A mode the display cannot take is shown scaled on the desktop instead.
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0)
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        _fullscreen_applied = true;
    } else if (_fullscreen_applied) {
        // Reached only if this device made the window full screen; a window that was windowed all
        // along keeps the size and place it has.
        SDL_SetWindowFullscreen(window, 0);
        _fullscreen_applied = false;
        if (_windowed_w > 0 && _windowed_h > 0) {
            SDL_SetWindowSize(window, _windowed_w, _windowed_h);
            SDL_SetWindowPosition(window, _windowed_x, _windowed_y);
        }
    }
    // Whatever size the window ends up with, it shows the back buffer whole and reads
    // the pointer in back-buffer pixels.
    if (_picture_window && _picture_window != hwnd)
        platform_window_set_picture(_picture_window, 0, 0);
    // Remembered so that the destructor, or a Reset that moves to another window, can set this
    // window's picture back to 0 by 0.
    _picture_window = hwnd;
    platform_window_set_picture(hwnd, (int)_params.BackBufferWidth, (int)_params.BackBufferHeight);
}

// Overwrites the binding slots without unbinding what they hold, so it must run on a new device or
// after _release_bindings(). Otherwise the bind counts of the old objects would never come down.
void Device::_reset_state() {
    DeviceState &s = _state;
    std::memset(s.rs, 0, sizeof(s.rs));
    // Depth testing starts on exactly when the device made its own depth surface.
    s.rs[D3DRS_ZENABLE] = _params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    s.rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    s.rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    s.rs[D3DRS_ZWRITEENABLE] = TRUE;
    s.rs[RsLastPixel] = TRUE;
    s.rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    s.rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    s.rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    s.rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    s.rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    s.rs[D3DRS_FOGEND] = float_bits(1.0f);
    s.rs[RsFogDensity] = float_bits(1.0f);
    s.rs[RsTextureFactor] = 0xFFFFFFFFu;
    s.rs[RsClipping] = TRUE;
    s.rs[D3DRS_LIGHTING] = TRUE;
    s.rs[RsColorVertex] = TRUE;
    s.rs[RsDiffuseMaterialSource] = 1;
    s.rs[RsSpecularMaterialSource] = 2;
    s.rs[RsPointSize] = float_bits(1.0f);
    s.rs[RsMultisampleMask] = 0xFFFFFFFFu;
    s.rs[D3DRS_COLORWRITEENABLE] = 0xF;
    s.rs[RsBlendOp] = 1;
    for (int i = 0; i < MaxSamplers; ++i) {
        std::memset(s.samp[i], 0, sizeof(s.samp[i]));
        s.samp[i][D3DSAMP_ADDRESSU] = s.samp[i][D3DSAMP_ADDRESSV] = s.samp[i][SampAddressW] = D3DTADDRESS_WRAP;
        s.samp[i][D3DSAMP_MAGFILTER] = s.samp[i][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        s.samp[i][SampMaxAnisotropy] = 1;
    }
    for (int i = 0; i < MaxStages; ++i) {
        std::memset(s.tss[i], 0, sizeof(s.tss[i]));
        // Stage 0 starts by multiplying the texture colour with the current colour and taking
        // alpha from the texture alone. The later stages start disabled.
        s.tss[i][D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s.tss[i][D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s.tss[i][D3DTSS_COLORARG1] = s.tss[i][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s.tss[i][D3DTSS_COLORARG2] = s.tss[i][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        s.tss[i][TssTexCoordIndex] = (DWORD)i;
    }
    s.world = s.view = s.proj = Identity;
    for (auto &t : s.textures)
        t = nullptr;
    s.decl = nullptr;
    for (auto &st : s.streams)
        st = StreamSource();
    s.indices = nullptr;
    // The implicit surfaces are bound like a target set by the application, which balances the
    // unbind that SetRenderTarget or _release_bindings() does later.
    _rt = &_back_buffer->surface;
    _back_buffer->bind();
    _ds = _auto_depth ? &_auto_depth->surface : nullptr;
    if (_auto_depth)
        _auto_depth->bind();
    _full_viewport();
}

// Reads the size from _rt, so the target must be set first.
void Device::_full_viewport() {
    _state.viewport = {0, 0, _rt->width, _rt->height, 0.0f, 1.0f};
    _state.scissor = {0, 0, (LONG)_rt->width, (LONG)_rt->height};
}

void Device::_release_bindings() {
    // A recording that was never ended belongs to the device and is let go here. The pointer is
    // cleared first, so nothing that runs during the release finds a recording still open.
    if (_recording_block) {
        StateBlock *b = _recording_block;
        _recording_block = nullptr;
        b->release();
    }
    for (auto &t : _state.textures)
        unbind_slot(t);
    unbind_slot(_state.decl);
    for (auto &st : _state.streams)
        if (st.buffer) {
            st.offset = st.stride = 0;
            unbind_slot(st.buffer);
        }
    unbind_slot(_state.indices);
    if (_rt) {
        // The owner is read and the slot cleared before the unbind, because the unbind may free
        // the object together with the surface that _rt points into.
        Tracked *o = _rt->owner;
        _rt = nullptr;
        o->unbind();
    }
    if (_ds) {
        Tracked *o = _ds->owner;
        _ds = nullptr;
        o->unbind();
    }
}

// Rebuilds the implicit surfaces for new parameters and puts all state back to its defaults.
// Objects outside the default pool live on but are no longer bound, so the application has to set
// its textures, buffers and states again.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS *params) {
    _update_lost_from_window();
    if (_lost == Lost::Lost)
        return D3DERR_DEVICELOST;
    // Works on a copy, so the caller's structure changes only on success. A null pointer is passed
    // on to _validate() as null and refused there, before params is written to.
    D3DPRESENT_PARAMETERS p = params ? *params : D3DPRESENT_PARAMETERS{};
    HRESULT hr = _validate(params ? &p : nullptr);
    if (FAILED(hr))
        return hr;
    // The caller must have let go of everything that lives in device memory.
    for (Tracked *o : _objects) {
        // An implicit surface blocks as soon as the application holds a reference on it, another
        // object only when it is in the default pool too. A managed texture with one reference
        // passes; a default-pool vertex buffer with one reference stops the reset.
        bool blocks = o->implicit ? o->refs != 0 : (o->pool == D3DPOOL_DEFAULT && o->refs != 0);
        if (blocks) {
            // A refused reset takes even a working device out of use: TestCooperativeLevel reports
            // D3DERR_DEVICENOTRESET until a later Reset succeeds.
            _lost = Lost::Resettable;
            return D3DERR_INVALIDCALL;
        }
    }
    _refs++; // releasing the bindings must not finish the device
    _release_bindings();
    // Keeps forget() from considering the whole device for deletion while just its two surfaces
    // go.
    _dying = true;
    delete _back_buffer;
    delete _auto_depth;
    _dying = false;
    // Cleared before the rebuild, so that if it fails neither the destructor nor another Reset
    // deletes the old surfaces twice.
    _back_buffer = _auto_depth = nullptr;
    hr = _build(p);
    _refs--;
    // After a failed rebuild the device has no target at all. It stays alive for another try, and
    // this is why Clear, SetViewport and GetRenderTarget test _rt.
    if (FAILED(hr)) {
        _lost = Lost::Resettable;
        return hr;
    }
    *params = p;
    _lost = Lost::None;
    _lost_by_test = false;
    // A scene left open does not survive the reset; the application starts with BeginScene again.
    _in_scene = false;
    return D3D_OK;
}

// A full-screen device is lost while its window is minimized. Restoring the window makes it
// resettable and no more: the way back to Lost::None is a successful Reset. A loss made by a test
// is left alone, or the window's normal state would end it at once.
void Device::_update_lost_from_window() {
    if (_lost_by_test || _params.Windowed)
        return;
    SDL_Window *window = window_of(_params.hDeviceWindow ? _params.hDeviceWindow : _focus);
    if (!window)
        return;
    bool minimized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
    if (minimized)
        _lost = Lost::Lost;
    else if (_lost == Lost::Lost)
        _lost = Lost::Resettable;
}

HRESULT Device::TestCooperativeLevel() {
    // The window is looked at on each call, so an application that polls here notices a minimize
    // or restore without an event reaching the device.
    _update_lost_from_window();
    switch (_lost) {
    case Lost::Lost:
        return D3DERR_DEVICELOST;
    case Lost::Resettable:
        return D3DERR_DEVICENOTRESET;
    default:
        return D3D_OK;
    }
}

HRESULT Device::GetDeviceCaps(D3DCAPS9 *caps) {
    if (!caps)
        return D3DERR_INVALIDCALL;
    Direct3D::fill_caps(caps);
    return D3D_OK;
}

void Device::SetGammaRamp(UINT swap_chain, DWORD, const D3DGAMMARAMP *ramp) {
    if (swap_chain != 0 || !ramp)
        return;
    _gamma = *ramp;
    // Only the high byte of each entry is compared, since that is the part that decides an 8-bit
    // result. Entry 128 counts as identity from 0x8000 to 0x80FF, which includes the constructor's
    // 0x8080.
    _gamma_identity = true;
    for (int i = 0; i < 256; ++i)
        if (ramp->red[i] >> 8 != i || ramp->green[i] >> 8 != i || ramp->blue[i] >> 8 != i)
            _gamma_identity = false;
}

// ---- resources -----------------------------------------------------------------------------

static UINT full_chain(UINT w, UINT h) {
    // Counts the levels down to 1 by 1, halving with rounding down and holding the shorter side at
    // 1. 256 by 64 gives 9 levels; 5 by 3 gives 3, namely 5 by 3, 2 by 1 and 1 by 1.
    UINT n = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++n;
    }
    return n;
}

// Depth textures are refused altogether, and compressed formats are allowed only for textures that
// are not drawn to.
static bool texture_format_ok(D3DFORMAT f, DWORD usage) {
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return false;
    if (usage & D3DUSAGE_RENDERTARGET)
        return is_color_format(f);
    return is_color_format(f) || is_dxt(f);
}

// Render targets must live in the default pool, and dynamic resources cannot be managed ones.
static HRESULT check_pool(D3DPOOL pool, DWORD usage) {
    if (pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9 **texture, HANDLE *shared) {
    // Shared resources are not supported, so a handle pointer that is not null is refused.
    if (!texture || shared)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !texture_format_ok(format, usage) ||
        FAILED(check_pool(pool, usage)))
        return D3DERR_INVALIDCALL;
    UINT chain = full_chain(width, height);
    // Zero asks for the full chain, and a count beyond it is cut down instead of refused: 12
    // levels for a 256 by 64 texture become 9.
    if (levels == 0 || levels > chain)
        levels = chain;
    // Render targets get a single level whatever was asked for.
    if (usage & D3DUSAGE_RENDERTARGET)
        levels = 1;
    Texture *t = nullptr;
    try {
        t = new Texture(this, pool);
        t->usage = usage;
        t->format = format;
        t->level_count = levels;
        UINT w = width, h = height;
        for (UINT l = 0; l < levels; ++l) {
            t->levels.emplace_back(new Surface(t, format, w, h, usage, pool));
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    } catch (...) {
        // The pointer is null if the texture itself could not be made; otherwise the delete also
        // frees the levels finished so far. Nothing has been handed to the caller yet.
        delete t;
        return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    }
    *texture = t;
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9 **texture, HANDLE *shared) {
    if (!texture || shared)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (edge == 0 || edge > 8192 || !texture_format_ok(format, usage) || FAILED(check_pool(pool, usage)))
        return D3DERR_INVALIDCALL;
    UINT chain = full_chain(edge, edge);
    if (levels == 0 || levels > chain)
        levels = chain;
    if (usage & D3DUSAGE_RENDERTARGET)
        levels = 1;
    CubeTexture *t = nullptr;
    try {
        t = new CubeTexture(this, pool);
        t->usage = usage;
        t->format = format;
        t->level_count = levels;
        // Every face gets a chain of its own with the same number of levels, starting again from
        // the full edge length.
        for (auto &face : t->faces) {
            UINT e = edge;
            for (UINT l = 0; l < levels; ++l) {
                face.emplace_back(new Surface(t, format, e, e, usage, pool));
                e = std::max(1u, e / 2);
            }
        }
    } catch (...) {
        delete t;
        return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    }
    *texture = t;
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD, D3DPOOL pool, IDirect3DVertexBuffer9 **buffer,
                                   HANDLE *shared) {
    if (!buffer || shared)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // The vertex format argument is ignored: the buffer is plain bytes, and the vertex declaration
    // says how to read them.
    if (length == 0 || pool > D3DPOOL_SCRATCH || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    try {
        *buffer = new VertexBuffer(this, pool, length, usage);
    } catch (...) {
        return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9 **buffer, HANDLE *shared) {
    if (!buffer || shared)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || pool > D3DPOOL_SCRATCH || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    try {
        *buffer = new IndexBuffer(this, pool, length, usage, format);
    } catch (...) {
        return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                          D3DMULTISAMPLE_TYPE multisample, DWORD, BOOL, IDirect3DSurface9 **surface,
                                          HANDLE *shared) {
    if (!surface || shared)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // D16 is the one depth format here, as for the automatic depth surface.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || format != D3DFMT_D16 ||
        multisample != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    try {
        // Not marked implicit, so this surface counts as a default-pool object and blocks Reset
        // while the application holds it.
        SurfaceObject *s =
            new SurfaceObject(this, format, width, height, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, false);
        *surface = &s->surface;
    } catch (...) {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    return D3D_OK;
}

// Keeps the whole element list and picks out of it the layout of position, colour and first
// texture coordinates. Other elements, such as normals, are accepted but leave no trace in the
// layout.
HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **out) {
    if (!elements || !out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    std::vector<D3DVERTEXELEMENT9> list;
    VertexLayout layout;
    for (int i = 0;; ++i) {
        if (i > 64) // no end element within the longest declaration there can be
            return D3DERR_INVALIDCALL;
        const D3DVERTEXELEMENT9 &e = elements[i];
        // Added before the end test, so the stored list includes its end element.
        list.push_back(e);
        // Must come before the range check, which would refuse the end mark 0xFF as a stream
        // number.
        if (e.Stream == 0xFF)
            break;
        if (e.Stream >= MaxStreams || e.Type > D3DDECLTYPE_UNUSED)
            return D3DERR_INVALIDCALL;
        if (e.Type == D3DDECLTYPE_UNUSED)
            continue;
        // A usage is taken only with index 0 and a type listed here; a position stored as short
        // integers does not fill the layout. If two elements qualify for the same usage, the later
        // one wins.
        if (e.Usage == D3DDECLUSAGE_POSITION && e.UsageIndex == 0 &&
            (e.Type == D3DDECLTYPE_FLOAT2 || e.Type == D3DDECLTYPE_FLOAT3 || e.Type == D3DDECLTYPE_FLOAT4)) {
            layout.pos_stream = e.Stream;
            layout.pos_offset = e.Offset;
            layout.pos_type = e.Type;
        } else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0 && e.Type == D3DDECLTYPE_D3DCOLOR) {
            layout.color_stream = e.Stream;
            layout.color_offset = e.Offset;
        } else if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex == 0 &&
                   (e.Type == D3DDECLTYPE_FLOAT1 || e.Type == D3DDECLTYPE_FLOAT2 || e.Type == D3DDECLTYPE_FLOAT3 ||
                    e.Type == D3DDECLTYPE_FLOAT4)) {
            layout.tex_stream = e.Stream;
            layout.tex_offset = e.Offset;
            layout.tex_type = e.Type;
        }
    }
    VertexDecl *d = new VertexDecl(this);
    d->elements = std::move(list);
    d->layout = layout;
    *out = d;
    return D3D_OK;
}

// No programmable pipeline: the capabilities report shader version 0.
HRESULT Device::CreateVertexShader(const DWORD *function, IDirect3DVertexShader9 **shader) {
    if (shader)
        *shader = nullptr;
    return function && shader ? D3DERR_NOTAVAILABLE : D3DERR_INVALIDCALL;
}

HRESULT Device::CreatePixelShader(const DWORD *function, IDirect3DPixelShader9 **shader) {
    if (shader)
        *shader = nullptr;
    return function && shader ? D3DERR_NOTAVAILABLE : D3DERR_INVALIDCALL;
}

// Null selects the fixed pipeline, which is in use already, so it succeeds without doing anything.
HRESULT Device::SetVertexShader(IDirect3DVertexShader9 *shader) { return shader ? D3DERR_INVALIDCALL : D3D_OK; }
HRESULT Device::SetPixelShader(IDirect3DPixelShader9 *shader) { return shader ? D3DERR_INVALIDCALL : D3D_OK; }

HRESULT Device::SetVertexShaderConstantF(UINT first, const float *data, UINT count) {
    // The second comparison catches a sum that wraps: first 0xFFFFFFFF with count 2 adds up to 1,
    // which is within the limit but below first. Valid constants are accepted and dropped.
    if (!data || first + count > 256 || first + count < first)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantF(UINT first, const float *data, UINT count) {
    if (!data || first + count > 32 || first + count < first)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// ---- targets and copies -----------------------------------------------------------------------

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9 *surface) {
    if (index != 0 || !surface)
        return D3DERR_INVALIDCALL;
    Surface *s = surface_of(surface);
    if (!(s->usage & D3DUSAGE_RENDERTARGET) || !is_color_format(s->format))
        return D3DERR_INVALIDCALL;
    // The new target is bound before the old one is unbound. Setting the same surface again
    // therefore never lets its bind count touch zero, which could free it.
    s->owner->bind();
    Tracked *old = _rt ? _rt->owner : nullptr;
    _rt = s;
    if (old)
        old->unbind();
    _full_viewport(); // a new target brings its own full viewport and scissor rectangle
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9 **surface) {
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index != 0 || !_rt)
        return D3DERR_INVALIDCALL;
    // The caller receives a reference of its own and must release it; one on the back buffer that
    // is kept makes Reset refuse.
    _rt->AddRef();
    *surface = _rt;
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9 *surface) {
    Surface *s = surface ? surface_of(surface) : nullptr;
    if (s && !(s->usage & D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;
    // Bind comes before unbind for the same reason as in SetRenderTarget. Null is allowed and
    // leaves the device without a depth buffer.
    if (s)
        s->owner->bind();
    Tracked *old = _ds ? _ds->owner : nullptr;
    _ds = s;
    if (old)
        old->unbind();
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9 **surface) {
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (!_ds)
        return D3DERR_NOTFOUND;
    _ds->AddRef();
    *surface = _ds;
    return D3D_OK;
}

// Turns an optional rectangle into a definite one, null meaning the whole surface. Empty, reversed
// or overhanging rectangles are refused, not clipped. Right and bottom are exclusive, so they may
// equal the surface's size.
static bool rect_in(const RECT *r, const Surface *s, RECT &out) {
    if (!r) {
        out = {0, 0, (LONG)s->width, (LONG)s->height};
        return true;
    }
    if (r->left < 0 || r->top < 0 || r->left >= r->right || r->top >= r->bottom || (UINT)r->right > s->width ||
        (UINT)r->bottom > s->height)
        return false;
    out = *r;
    return true;
}

HRESULT Device::StretchRect(IDirect3DSurface9 *source, const RECT *source_rect, IDirect3DSurface9 *dest,
                            const RECT *dest_rect, D3DTEXTUREFILTERTYPE filter) {
    if (!source || !dest || filter > D3DTEXF_LINEAR)
        return D3DERR_INVALIDCALL;
    Surface *s = surface_of(source), *d = surface_of(dest);
    RECT sr, dr;
    if (!rect_in(source_rect, s, sr) || !rect_in(dest_rect, d, dr))
        return D3DERR_INVALIDCALL;
    // Both sides must be colour surfaces in device memory, the destination a render target.
    if (!is_color_format(s->format) || !is_color_format(d->format) || s->pool != D3DPOOL_DEFAULT ||
        d->pool != D3DPOOL_DEFAULT || !(d->usage & D3DUSAGE_RENDERTARGET) || s->locked || d->locked)
        return D3DERR_INVALIDCALL;
    // Copies within one surface must not overlap. Rectangles that merely touch pass, such as
    // columns 0 to 10 and 10 to 20, because the right edge is exclusive.
    if (s == d && sr.left < dr.right && dr.left < sr.right && sr.top < dr.bottom && dr.top < sr.bottom)
        return D3DERR_INVALIDCALL;
    // Placed after the checks: a lost device still reports wrong arguments, but a correct call
    // succeeds without copying.
    if (_lost != Lost::None)
        return D3D_OK;
    std::vector<uint32_t> copy;
    const uint32_t *src = s->argb();
    // Within one surface the source is read from a copy, so the stretch never reads memory that it
    // is writing.
    if (s == d) {
        copy.assign(src, src + (size_t)s->width * s->height);
        src = copy.data();
    }
    // The surface is about to be written, so it can no longer be taken as uniformly filled with
    // one depth value.
    d->depth_fill = -1;
    raster_stretch(src, (int)s->width, sr.left, sr.top, sr.right - sr.left, sr.bottom - sr.top, d->argb(),
                   (int)d->width, dr.left, dr.top, dr.right - dr.left, dr.bottom - dr.top, filter == D3DTEXF_LINEAR);
    if (d->format == D3DFMT_X8R8G8B8 || s->format == D3DFMT_X8R8G8B8) {
        // X8 sources carry no alpha; their copies read as opaque.
        if (s->format == D3DFMT_X8R8G8B8 && d->format == D3DFMT_A8R8G8B8)
            for (LONG y = dr.top; y < dr.bottom; ++y)
                for (LONG x = dr.left; x < dr.right; ++x)
                    d->argb()[(size_t)y * d->width + x] |= 0xFF000000u;
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9 *render_target, IDirect3DSurface9 *dest) {
    if (!render_target || !dest)
        return D3DERR_INVALIDCALL;
    Surface *s = surface_of(render_target), *d = surface_of(dest);
    // Size and format must match exactly, which is what lets the pixels be copied below as plain
    // bytes with no conversion.
    if (!(s->usage & D3DUSAGE_RENDERTARGET) || d->pool != D3DPOOL_SYSTEMMEM || s->width != d->width ||
        s->height != d->height || s->format != d->format || d->locked)
        return D3DERR_INVALIDCALL;
    // Unlike StretchRect this reports the loss, so the caller does not take the untouched
    // destination for a picture.
    if (_lost != Lost::None)
        return D3DERR_DEVICELOST;
    std::memcpy(d->bits.data(), s->bits.data(), std::min(d->bits.size(), s->bits.size()));
    d->depth_fill = -1;
    return D3D_OK;
}

// ---- scene, clear and plain state ----------------------------------------------------------------

HRESULT Device::BeginScene() {
    if (_in_scene)
        return D3DERR_INVALIDCALL;
    _in_scene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!_in_scene)
        return D3DERR_INVALIDCALL;
    _in_scene = false;
    return D3D_OK;
}

// Intersects the viewport, the scissor rectangle when enabled, and the target. The result is half
// open and can come out reversed: a viewport up to 640 with a scissor from 700 gives x0 700 and x1
// 640. Callers must test for x0 >= x1 and y0 >= y1, as Clear does.
void Device::_clip_rect(int &x0, int &y0, int &x1, int &y1) const {
    const D3DVIEWPORT9 &vp = _state.viewport;
    x0 = (int)vp.X;
    y0 = (int)vp.Y;
    x1 = (int)(vp.X + vp.Width);
    y1 = (int)(vp.Y + vp.Height);
    if (_state.rs[D3DRS_SCISSORTESTENABLE]) {
        const RECT &r = _state.scissor;
        x0 = std::max(x0, (int)r.left);
        y0 = std::max(y0, (int)r.top);
        x1 = std::min(x1, (int)r.right);
        y1 = std::min(y1, (int)r.bottom);
    }
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, (int)_rt->width);
    y1 = std::min(y1, (int)_rt->height);
}

// Clears run every frame over the whole target: byte-uniform values go to memset.
static void fill32(uint32_t *p, size_t n, uint32_t v) {
    // True when all four bytes are equal, as in 0 or 0x80808080. Opaque black, 0xFF000000, is not
    // such a value and takes the next branch.
    if ((v & 0xFF) * 0x01010101u == v) {
        std::memset(p, (int)(v & 0xFF), n * 4);
    } else if (sizeof(wchar_t) == 4) { // the C library's wide fill has the widest stores
        wchar_t w;
        std::memcpy(&w, &v, 4);
        std::wmemset(reinterpret_cast<wchar_t *>(p), w, n);
    } else {
        for (size_t i = 0; i < n; ++i)
            p[i] = v;
    }
}

static void fill16(uint16_t *p, size_t n, uint16_t v) {
    // The farthest depth, 0xFFFF, and the nearest, 0, both have equal bytes and go to memset.
    if ((v & 0xFF) * 0x0101u == v)
        std::memset(p, v & 0xFF, n * 2);
    else
        for (size_t i = 0; i < n; ++i)
            p[i] = v;
}

HRESULT Device::Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD) {
    if ((count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    // Asking to clear depth without a depth surface fails the whole call, so the colour is not
    // cleared either.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !_ds)
        return D3DERR_INVALIDCALL;
    if (flags & D3DCLEAR_STENCIL) // D16 has no stencil bits
        return D3DERR_INVALIDCALL;
    if (z < 0.0f || z > 1.0f)
        return D3DERR_INVALIDCALL;
    // The arguments have been checked by now, so mistakes are reported on a lost device too; a
    // correct clear is then accepted and ignored.
    if (_lost != Lost::None || !_rt)
        return D3D_OK;
    int cx0, cy0, cx1, cy1;
    _clip_rect(cx0, cy0, cx1, cy1);
    // Maps 0 to 1 onto the full 16 bits, rounding to nearest: 1.0 becomes 65535 and 0.5 becomes
    // 32768.
    uint16_t zv = (uint16_t)std::lround(z * 65535.0f);
    D3DRECT whole = {cx0, cy0, cx1, cy1};
    DWORD n = count ? count : 1;
    // With no rectangles the list is the clip area itself. Rectangles from the caller are cut to
    // that area in the loop, and those left empty are skipped.
    const D3DRECT *list = count ? rects : &whole;
    for (DWORD i = 0; i < n; ++i) {
        int x0 = std::max((int)list[i].x1, cx0), y0 = std::max((int)list[i].y1, cy0);
        int x1 = std::min((int)list[i].x2, cx1), y1 = std::min((int)list[i].y2, cy1);
        if (x0 >= x1 || y0 >= y1)
            continue;
        // Rows are stored without gaps, so an area of full width is one block of memory and takes
        // a single fill.
        if ((flags & D3DCLEAR_TARGET) && x0 == 0 && x1 == (int)_rt->width) // whole rows: one run
            fill32(_rt->argb() + (size_t)y0 * _rt->width, (size_t)(y1 - y0) * _rt->width, color);
        else if (flags & D3DCLEAR_TARGET)
            for (int y = y0; y < y1; ++y)
                fill32(_rt->argb() + (size_t)y * _rt->width + x0, (size_t)(x1 - x0), color);
        // Skips the fill when the surface is known to hold this value everywhere already. This
        // relies on code that writes to the surface setting depth_fill to -1, a number no 16-bit
        // depth can equal.
        if ((flags & D3DCLEAR_ZBUFFER) && _ds->depth_fill != zv) {
            // The clip area follows the colour target, and the depth surface may be smaller, so
            // the rectangle is cut again to its size.
            int zx1 = std::min(x1, (int)_ds->width), zy1 = std::min(y1, (int)_ds->height);
            for (int y = y0; y < zy1; ++y)
                if (x0 < zx1)
                    fill16(_ds->depth() + (size_t)y * _ds->width + x0, (size_t)(zx1 - x0), zv);
            // The value is remembered only if the entire depth surface was filled. After a partial
            // clear it becomes -1, or a later full clear to the same value would be skipped with
            // old depths still in place.
            bool whole = x0 == 0 && y0 == 0 && zx1 == (int)_ds->width && zy1 == (int)_ds->height;
            _ds->depth_fill = whole ? zv : -1;
        }
    }
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) {
    if (!matrix)
        return D3DERR_INVALIDCALL;
    // The numbers 0, 1 and 2 stand for world, view and projection here, in apply_transform() and
    // in the state block's matrices array, and must agree in all three.
    int which = state == D3DTS_WORLD ? 0 : state == D3DTS_VIEW ? 1 : state == D3DTS_PROJECTION ? 2 : -1;
    if (which < 0)
        return D3D_OK; // texture transforms: accepted, not used by the pipeline
    if (_recording()) {
        // A recorded entry has room for one DWORD, so the matrix goes into the block's array and
        // the entry keeps its index. Recording a matrix twice leaves the later one.
        _recording_block->matrices[which] = *matrix;
        _recording_block->record(StateBlock::Transform, (DWORD)which, 0, 0);
        return D3D_OK;
    }
    apply_transform((DWORD)which, *matrix);
    return D3D_OK;
}

void Device::apply_transform(DWORD which, const D3DMATRIX &m) {
    (which == 0 ? _state.world : which == 1 ? _state.view : _state.proj) = m;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9 *vp) {
    // The sums are made in 64 bits so that a huge X plus Width cannot wrap round and pass. The
    // depth limits are written as negated ranges, which refuses a NaN as well.
    if (!vp || !_rt || vp->Width == 0 || vp->Height == 0 || (uint64_t)vp->X + vp->Width > _rt->width ||
        (uint64_t)vp->Y + vp->Height > _rt->height || !(vp->MinZ >= 0.0f && vp->MinZ <= 1.0f) ||
        !(vp->MaxZ >= 0.0f && vp->MaxZ <= 1.0f))
        return D3DERR_INVALIDCALL;
    if (_recording()) {
        _recording_block->viewport = *vp;
        _recording_block->record(StateBlock::Viewport, 0, 0, 0);
        return D3D_OK;
    }
    _state.viewport = *vp;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9 *vp) {
    if (!vp)
        return D3DERR_INVALIDCALL;
    *vp = _state.viewport;
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT *rect) {
    if (!rect)
        return D3DERR_INVALIDCALL;
    if (_recording()) {
        _recording_block->scissor = *rect;
        _recording_block->record(StateBlock::Scissor, 0, 0, 0);
        return D3D_OK;
    }
    // Stored without a check against the target; _clip_rect() cuts it to the target when it is
    // used.
    _state.scissor = *rect;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT *rect) {
    if (!rect)
        return D3DERR_INVALIDCALL;
    *rect = _state.scissor;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    // State numbers start at 1. The value itself is not checked.
    if (state == 0 || (DWORD)state > (DWORD)MaxRenderState)
        return D3DERR_INVALIDCALL;
    // While a block records, the value goes into the block alone and the live state keeps its old
    // value until Apply. The other Set calls with a recording branch work the same way.
    if (_recording()) {
        _recording_block->record(StateBlock::RenderState, state, 0, value);
        return D3D_OK;
    }
    _state.rs[state] = value;
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= MaxSamplers || type == 0 || (DWORD)type > (DWORD)MaxSamplerState)
        return D3DERR_INVALIDCALL;
    if (_recording()) {
        _recording_block->record(StateBlock::Sampler, sampler, type, value);
        return D3D_OK;
    }
    _state.samp[sampler][type] = value;
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= MaxStages || type == 0 || (DWORD)type > (DWORD)MaxStageState)
        return D3DERR_INVALIDCALL;
    if (_recording()) {
        _recording_block->record(StateBlock::Stage, stage, type, value);
        return D3D_OK;
    }
    _state.tss[stage][type] = value;
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture) {
    if (stage >= MaxSamplers)
        return D3DERR_INVALIDCALL;
    BaseTexture *t = base_of(texture);
    // Null is a valid argument and empties the slot; a pointer that base_of() cannot resolve is an
    // error.
    if (texture && !t)
        return D3DERR_INVALIDCALL;
    if (_recording()) {
        _recording_block->record(StateBlock::TextureBind, stage, 0, 0, t);
        return D3D_OK;
    }
    apply_texture(stage, t);
    return D3D_OK;
}

void Device::apply_texture(DWORD stage, BaseTexture *t) { rebind(_state.textures[stage], t); }

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration) {
    VertexDecl *d = static_cast<VertexDecl *>(declaration);
    if (_recording()) {
        _recording_block->record(StateBlock::Decl, 0, 0, 0, d);
        return D3D_OK;
    }
    apply_decl(d);
    return D3D_OK;
}

void Device::apply_decl(VertexDecl *d) { rebind(_state.decl, d); }

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset, UINT stride) {
    // An offset equal to the buffer's size is accepted, one byte more is not. The offset is not
    // checked when the buffer is null.
    if (stream >= MaxStreams || (buffer && offset > static_cast<VertexBuffer *>(buffer)->data.size()))
        return D3DERR_INVALIDCALL;
    VertexBuffer *b = static_cast<VertexBuffer *>(buffer);
    if (_recording()) {
        // Offset and stride are kept per stream in the block, since the entry itself carries just
        // the buffer.
        _recording_block->stream_offsets[stream] = offset;
        _recording_block->stream_strides[stream] = stride;
        _recording_block->record(StateBlock::Stream, stream, 0, 0, b);
        return D3D_OK;
    }
    apply_stream(stream, b, offset, stride);
    return D3D_OK;
}

void Device::apply_stream(UINT stream, VertexBuffer *b, UINT offset, UINT stride) {
    StreamSource &source = _state.streams[stream];
    source.offset = offset;
    source.stride = stride;
    rebind(source.buffer, b);
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9 *buffer) {
    IndexBuffer *b = static_cast<IndexBuffer *>(buffer);
    if (_recording()) {
        _recording_block->record(StateBlock::Indices, 0, 0, 0, b);
        return D3D_OK;
    }
    apply_indices(b);
    return D3D_OK;
}

void Device::apply_indices(IndexBuffer *b) { rebind(_state.indices, b); }

// ---- state blocks ---------------------------------------------------------------------------

HRESULT Device::BeginStateBlock() {
    // Recordings do not nest: a second begin fails and the first goes on.
    if (_recording())
        return D3DERR_INVALIDCALL;
    _recording_block = new StateBlock(this);
    return D3D_OK;
}

HRESULT Device::EndStateBlock(IDirect3DStateBlock9 **block) {
    if (!block)
        return D3DERR_INVALIDCALL;
    *block = nullptr;
    if (!_recording())
        return D3DERR_INVALIDCALL;
    *block = _recording_block;
    // Clearing the pointer makes the Set calls act on the device again, and keeps
    // _release_bindings() from releasing a block that now belongs to the caller.
    _recording_block = nullptr;
    return D3D_OK;
}

StateBlock::~StateBlock() {
    // Undoes the binds made in record(). Entries without an object have a null here.
    for (Tracked *o : objects)
        if (o)
            o->unbind();
}

HRESULT StateBlock::QueryInterface(REFIID iid, void **object) {
    return query_self(static_cast<IDirect3DStateBlock9 *>(this), iid, object);
}

// Keeps one entry for each kind and pair of indices, found by a linear search. Setting render
// state 7 to 1 and then to 0 leaves a single entry with 0, at the place of the first call. For
// kinds without indices, such as the viewport, a and b are 0.
void StateBlock::record(Kind kind, DWORD a, DWORD b, DWORD value, Tracked *object) {
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry &e = entries[i];
        if (e.kind == kind && e.a == a && e.b == b) {
            e.value = value;
            rebind(objects[i], object);
            return;
        }
    }
    entries.push_back({kind, a, b, value});
    // Both lists grow together, so objects[i] belongs to entries[i]. The slot starts as null
    // because rebind() treats what it finds there as the old binding.
    objects.push_back(nullptr);
    rebind(objects.back(), object);
}

HRESULT StateBlock::Apply() {
    Device *d = device;
    // The device pointer is null once the device has ended before its block. Applying during a
    // recording is refused, because the apply calls would change the live state and not the
    // recording.
    if (!d || d->_recording())
        return D3DERR_INVALIDCALL;
    // Replays the entries in the order in which they were first recorded, through the apply
    // functions that the Set calls use outside a recording.
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        switch (e.kind) {
        case RenderState:
            d->apply_render_state(e.a, e.value);
            break;
        case Sampler:
            d->apply_sampler_state(e.a, e.b, e.value);
            break;
        case Stage:
            d->apply_stage_state(e.a, e.b, e.value);
            break;
        case Transform:
            d->apply_transform(e.a, matrices[e.a]);
            break;
        case Viewport:
            d->apply_viewport(viewport);
            break;
        case Scissor:
            d->apply_scissor(scissor);
            break;
        case TextureBind:
            // The entry's kind vouches for the cast: SetTexture records a BaseTexture or null
            // under TextureBind. The casts for the declaration, streams and indices rest on the
            // same pairing, so a new kind must keep to one object type.
            d->apply_texture(e.a, static_cast<BaseTexture *>(objects[i]));
            break;
        case Decl:
            d->apply_decl(static_cast<VertexDecl *>(objects[i]));
            break;
        case Stream:
            d->apply_stream(e.a, static_cast<VertexBuffer *>(objects[i]), stream_offsets[e.a],
                            stream_strides[e.a]);
            break;
        case Indices:
            d->apply_indices(static_cast<IndexBuffer *>(objects[i]));
            break;
        }
    }
    return D3D_OK;
}

} // namespace d3d9sw
