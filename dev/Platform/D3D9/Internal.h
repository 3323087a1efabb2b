// Objects behind the Direct3D 9 interfaces: resources, the device and its state.
#pragma once

#include "D3D9/PixelMemory.h"
#include "D3D9/Raster.h"
#include "D3D9/d3d9.h"

#include <cstdint>
#include <memory>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace d3d9sw {

class Device;
class Surface;

// What the test hooks (D3D9Test.cpp, in vantas_platform_testhooks) see of every
// device. Only they define these: in the game, which never links them, each is null.
namespace hooks {
// A present, with the frame as it leaves for the window (before any gamma ramp).
void frame_presented(const Device &device, Surface &frame) __attribute__((weak));
// A device going.
void device_gone(const Device &device) __attribute__((weak));
} // namespace hooks

// Reference counting shared by everything the device hands out. `refs` are the
// caller's COM references, `binds` the device's own (bound as texture, target...).
// An object dies when both reach zero.
class Tracked {
public:
    Tracked(Device *device, D3DPOOL pool, bool implicit);
    virtual ~Tracked();

    ULONG add_ref() { return ++refs; }
    ULONG release();
    void bind() { ++binds; }
    void unbind();

    Device *device;
    D3DPOOL pool;
    bool implicit; // made by the device itself (back buffer, automatic depth buffer)
    ULONG refs = 1;
    ULONG binds = 0;

private:
    void maybe_destroy();
};

// Binds `fresh` into `slot` and lets go of what the slot held. Binding comes first,
// so an object put into its own slot stays alive.
template <class T> void rebind(T *&slot, T *fresh) {
    if (fresh)
        fresh->bind();
    T *old = slot;
    slot = fresh;
    if (old)
        old->unbind();
}
// Lets go of what `slot` holds.
template <class T> void unbind_slot(T *&slot) { rebind(slot, static_cast<T *>(nullptr)); }

bool is_dxt(D3DFORMAT format);
bool is_color_format(D3DFORMAT format);
UINT dxt_block_bytes(D3DFORMAT format);
// Decodes one 4x4 block to ARGB the way texture hardware does (bit-replicated
// endpoints, DXT1 punch-through alpha).
void decode_dxt_block(D3DFORMAT format, const uint8_t *block, uint32_t out[16]);

// One level of a texture, a face level of a cube, a depth buffer or a back buffer.
class Surface final : public IDirect3DSurface9 {
public:
    Surface(Tracked *owner, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool);

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return owner->add_ref(); }
    ULONG Release() override { return owner->release(); }
    void PreLoad() override {}
    HRESULT GetDesc(D3DSURFACE_DESC *desc) override;
    HRESULT LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    bool lockable() const;
    // ARGB pixels for sampling, `width` apart; compressed levels are decoded on demand.
    const uint32_t *texels();
    uint32_t *argb() { return reinterpret_cast<uint32_t *>(bits.data()); }
    uint16_t *depth() { return reinterpret_cast<uint16_t *>(bits.data()); }

    Tracked *owner;
    D3DFORMAT format;
    UINT width, height;
    UINT pitch; // bytes per row, or per row of 4x4 blocks
    DWORD usage;
    D3DPOOL pool;
    bool locked = false;
    PixelMemory bits; // zero until written
    // A depth buffer that a clear left holding this one value everywhere, as long as
    // nothing else wrote to it since (drawing with depth writes, a lock, a copy);
    // -1 when unknown. A clear to the value it holds already writes nothing.
    int32_t depth_fill = -1;

private:
    std::vector<uint32_t> _decoded;
    bool _decoded_dirty = true;
};

// A stand-alone surface: the back buffer or a depth buffer.
class SurfaceObject final : public Tracked {
public:
    SurfaceObject(Device *device, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool,
                  bool implicit);
    Surface surface;
};

class BaseTexture : public Tracked {
public:
    BaseTexture(Device *device, D3DPOOL pool) : Tracked(device, pool, false) {}
    virtual bool is_cube() const = 0;
    virtual IDirect3DBaseTexture9 *interface_ptr() = 0;
    // Levels of the face sampled by the fixed-function pipeline.
    virtual Surface *sample_level(UINT level) = 0;
    DWORD level_count = 0;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
};

BaseTexture *base_of(IDirect3DBaseTexture9 *texture);

class Texture final : public IDirect3DTexture9, public BaseTexture {
public:
    Texture(Device *device, D3DPOOL pool) : BaseTexture(device, pool) {}

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return add_ref(); }
    ULONG Release() override { return release(); }
    void PreLoad() override {}
    DWORD GetLevelCount() override { return level_count; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9 **surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    bool is_cube() const override { return false; }
    IDirect3DBaseTexture9 *interface_ptr() override { return this; }
    Surface *sample_level(UINT level) override { return level < levels.size() ? levels[level].get() : nullptr; }

    std::vector<std::unique_ptr<Surface>> levels;
};

class CubeTexture final : public IDirect3DCubeTexture9, public BaseTexture {
public:
    CubeTexture(Device *device, D3DPOOL pool) : BaseTexture(device, pool) {}

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return add_ref(); }
    ULONG Release() override { return release(); }
    void PreLoad() override {}
    DWORD GetLevelCount() override { return level_count; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9 **surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT *locked, const RECT *rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

    bool is_cube() const override { return true; }
    IDirect3DBaseTexture9 *interface_ptr() override { return this; }
    Surface *sample_level(UINT) override { return nullptr; }
    Surface *face_level(UINT face, UINT level) const;

    std::vector<std::unique_ptr<Surface>> faces[6];
};

class Buffer : public Tracked {
public:
    Buffer(Device *device, D3DPOOL pool, UINT length, DWORD usage)
        : Tracked(device, pool, false), data(length), usage(usage) {}
    HRESULT lock(UINT offset, UINT size, void **out);
    HRESULT unlock();
    std::vector<uint8_t> data;
    DWORD usage;
    bool locked = false;
};

class VertexBuffer final : public IDirect3DVertexBuffer9, public Buffer {
public:
    using Buffer::Buffer;
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return add_ref(); }
    ULONG Release() override { return release(); }
    void PreLoad() override {}
    HRESULT Lock(UINT offset, UINT size, void **data, DWORD flags) override;
    HRESULT Unlock() override { return unlock(); }
};

class IndexBuffer final : public IDirect3DIndexBuffer9, public Buffer {
public:
    IndexBuffer(Device *device, D3DPOOL pool, UINT length, DWORD usage, D3DFORMAT format)
        : Buffer(device, pool, length, usage), format(format) {}
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return add_ref(); }
    ULONG Release() override { return release(); }
    void PreLoad() override {}
    HRESULT Lock(UINT offset, UINT size, void **data, DWORD flags) override;
    HRESULT Unlock() override { return unlock(); }
    D3DFORMAT format;
};

// The decoded layout: where position, colour and texture coordinates sit.
struct VertexLayout {
    int pos_stream = -1, pos_offset = 0, pos_type = 0;
    int color_stream = -1, color_offset = 0;
    int tex_stream = -1, tex_offset = 0, tex_type = 0;
};

class VertexDecl final : public IDirect3DVertexDeclaration9, public Tracked {
public:
    VertexDecl(Device *device) : Tracked(device, D3DPOOL_MANAGED, false) {}
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return add_ref(); }
    ULONG Release() override { return release(); }
    std::vector<D3DVERTEXELEMENT9> elements;
    VertexLayout layout;
};

enum { MaxSamplers = 16, MaxStages = 8, MaxStreams = 16, RenderStateCount = 256, SamplerStateCount = 14,
       StageStateCount = 33 };

struct StreamSource {
    VertexBuffer *buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
};

// Everything a state block can capture or a draw reads.
struct DeviceState {
    DWORD rs[RenderStateCount];
    DWORD samp[MaxSamplers][SamplerStateCount];
    DWORD tss[MaxStages][StageStateCount];
    D3DMATRIX world, view, proj;
    D3DVIEWPORT9 viewport;
    RECT scissor;
    BaseTexture *textures[MaxSamplers];
    VertexDecl *decl;
    StreamSource streams[MaxStreams];
    IndexBuffer *indices;
};

class StateBlock final : public IDirect3DStateBlock9, public Tracked {
public:
    StateBlock(Device *device) : Tracked(device, D3DPOOL_MANAGED, false) {}
    ~StateBlock() override;
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return add_ref(); }
    ULONG Release() override { return release(); }
    HRESULT Apply() override;

    // What was set while recording, in order; a later set of the same item wins.
    enum Kind { RenderState, Sampler, Stage, Transform, Viewport, Scissor, TextureBind, Decl, Stream, Indices };
    struct Entry {
        Kind kind;
        DWORD a, b;
        DWORD value;
    };
    void record(Kind kind, DWORD a, DWORD b, DWORD value, Tracked *object = nullptr);
    std::vector<Entry> entries;
    std::vector<Tracked *> objects; // parallel to entries: resource held by the entry
    D3DMATRIX matrices[3];
    D3DVIEWPORT9 viewport{};
    RECT scissor{};
    UINT stream_offsets[MaxStreams] = {};
    UINT stream_strides[MaxStreams] = {};
};

class Direct3D;
struct VertexSource;

class Device final : public IDirect3DDevice9 {
public:
    Device(Direct3D *d3d, HWND focus, DWORD flags);
    ~Device();
    HRESULT init(D3DPRESENT_PARAMETERS *params);

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return ++_refs; }
    ULONG Release() override;

    HRESULT TestCooperativeLevel() override;
    HRESULT GetDeviceCaps(D3DCAPS9 *caps) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS *params) override;
    HRESULT Present(const RECT *source, const RECT *dest, HWND dest_window, const RGNDATA *dirty) override;
    void SetGammaRamp(UINT swap_chain, DWORD flags, const D3DGAMMARAMP *ramp) override;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9 **texture, HANDLE *shared) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9 **texture, HANDLE *shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9 **buffer,
                               HANDLE *shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9 **buffer, HANDLE *shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                      DWORD quality, BOOL discard, IDirect3DSurface9 **surface,
                                      HANDLE *shared) override;
    HRESULT StretchRect(IDirect3DSurface9 *source, const RECT *source_rect, IDirect3DSurface9 *dest,
                        const RECT *dest_rect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9 *render_target, IDirect3DSurface9 *dest) override;

    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9 *surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9 **surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9 *surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9 **surface) override;

    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9 *viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9 *viewport) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9 **block) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT SetScissorRect(const RECT *rect) override;
    HRESULT GetScissorRect(RECT *rect) override;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT min_index, UINT vertex_count,
                                 UINT start_index, UINT primitive_count) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitive_count, const void *vertices, UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_index, UINT vertex_count, UINT primitive_count,
                                   const void *indices, D3DFORMAT index_format, const void *vertices,
                                   UINT stride) override;

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements,
                                    IDirect3DVertexDeclaration9 **declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration) override;
    HRESULT CreateVertexShader(const DWORD *function, IDirect3DVertexShader9 **shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9 *shader) override;
    HRESULT SetVertexShaderConstantF(UINT first, const float *data, UINT count) override;
    HRESULT CreatePixelShader(const DWORD *function, IDirect3DPixelShader9 **shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9 *shader) override;
    HRESULT SetPixelShaderConstantF(UINT first, const float *data, UINT count) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9 *buffer) override;

    // Bookkeeping for resources.
    void track(Tracked *object);
    void forget(Tracked *object);

    // Applied by state blocks and Reset; they bypass recording.
    void apply_render_state(DWORD state, DWORD value) { _state.rs[state] = value; }
    void apply_sampler_state(DWORD sampler, DWORD type, DWORD value) { _state.samp[sampler][type] = value; }
    void apply_stage_state(DWORD stage, DWORD type, DWORD value) { _state.tss[stage][type] = value; }
    void apply_transform(DWORD which, const D3DMATRIX &m);
    void apply_viewport(const D3DVIEWPORT9 &vp) { _state.viewport = vp; }
    void apply_scissor(const RECT &r) { _state.scissor = r; }
    void apply_texture(DWORD stage, BaseTexture *texture);
    void apply_decl(VertexDecl *decl);
    void apply_stream(UINT stream, VertexBuffer *buffer, UINT offset, UINT stride);
    void apply_indices(IndexBuffer *buffer);

    // Test hooks.
    enum class Lost { None, Lost, Resettable };
    void test_lose() { _lost = Lost::Lost; _lost_by_test = true; }
    void test_make_resettable() {
        if (_lost == Lost::Lost)
            _lost = Lost::Resettable;
    }
    const DeviceState &state() const { return _state; }
    uint64_t present_count() const { return _present_count; }
    bool presents_with_renderer() const { return _renderer != nullptr; }
    const D3DGAMMARAMP &gamma() const { return _gamma; }
    UINT default_pool_count() const;

    // Deletes the device once nobody holds it or anything made by it.
    void maybe_delete();

private:
    HRESULT _validate(D3DPRESENT_PARAMETERS *params);
    HRESULT _build(const D3DPRESENT_PARAMETERS &params);
    void _apply_window_mode();
    void _full_viewport();
    void _reset_state();
    void _release_bindings();
    void _update_lost_from_window();
    bool _recording() const { return _recording_block != nullptr; }
    HRESULT _draw(D3DPRIMITIVETYPE type, UINT primitive_count, const VertexSource &src);
    bool _make_pipe(PixelPipe &pipe, SamplerView &view);
    RasterTarget _target() const;
    void _clip_rect(int &x0, int &y0, int &x1, int &y1) const;
    void _present_to_window(HWND hwnd, SDL_Window *window, const uint32_t *pixels);
    bool _present_with_renderer(HWND hwnd, SDL_Window *window, const uint32_t *pixels);
    void _drop_renderer();
    bool _paced_by_display() const;
    void _pace();

    Direct3D *_d3d;
    ULONG _refs = 1;
    HWND _focus;
    DWORD _flags; // creation flags, kept as the caller gave them
    D3DPRESENT_PARAMETERS _params{};
    SurfaceObject *_back_buffer = nullptr;
    SurfaceObject *_auto_depth = nullptr;
    Surface *_rt = nullptr;
    Surface *_ds = nullptr;
    DeviceState _state;
    StateBlock *_recording_block = nullptr;
    bool _in_scene = false;
    bool _dying = false;
    Lost _lost = Lost::None;
    bool _lost_by_test = false;
    std::vector<Tracked *> _objects;
    UINT _last_w = 0, _last_h = 0;
    uint64_t _present_count = 0;
    int64_t _last_vsync_ns = 0;
    // The display path: an accelerated SDL renderer that waits for the vertical
    // retrace, made on the first present that asks for it; none when the system
    // has no such renderer (then the window surface and the timer serve).
    HWND _renderer_window = nullptr;
    SDL_Renderer *_renderer = nullptr;
    SDL_Texture *_screen = nullptr;
    int _screen_w = 0, _screen_h = 0;
    bool _renderer_refused = false;
    bool _renderer_vsync = false; // the renderer's presents wait for the retrace
    int64_t _vsync_check_start = 0;
    int _vsync_check_frames = 0;
    D3DGAMMARAMP _gamma;
    bool _gamma_identity = true;
    bool _fullscreen_applied = false;
    int _windowed_x = 0, _windowed_y = 0, _windowed_w = 0, _windowed_h = 0; // before full screen
    HWND _picture_window = nullptr; // the window told to show our back buffer whole
    friend class Tracked;
    friend class StateBlock;
};

class Direct3D final : public IDirect3D9 {
public:
    Direct3D();
    ~Direct3D();

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return ++_refs; }
    ULONG Release() override;

    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9 *identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE *result) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *mode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display_format, D3DFORMAT back_buffer_format,
                            BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format, DWORD usage,
                              D3DRESOURCETYPE resource_type, D3DFORMAT check_format) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus_window, DWORD behavior_flags,
                         D3DPRESENT_PARAMETERS *params, IDirect3DDevice9 **device) override;

    const std::vector<D3DDISPLAYMODE> &modes() const { return _modes; }
    bool has_mode(UINT width, UINT height, UINT refresh) const;
    UINT refresh_rate() const;
    static void fill_caps(D3DCAPS9 *caps);

private:
    ULONG _refs = 1;
    bool _sdl_video = false;
    std::vector<D3DDISPLAYMODE> _modes;
    D3DDISPLAYMODE _desktop{};
};

Device *device_of(IDirect3DDevice9 *device);
Surface *surface_of(IDirect3DSurface9 *surface);

} // namespace d3d9sw
