// The Render over Direct3D 9: device creation and reset, the state cache with its
// state blocks, drawing, render targets and the device's resources.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Base/Types.h"
#include "Core/Runtime/Updatable.h"
#include "D3D9/d3d9.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Texture.h"

class StateBlockDX9;
class TextureDX9;
class InStream;

class RenderDX9 : public Render {
public:
    enum : u32 {
        StreamCount = 2,
        TextureStages = 8,
        SamplerStatesPerStage = 6,
        SentSamplerStages = 6, // stages 6 and 7 are cached but never sent
        RenderStateCount = 19,
    };

    RenderDX9();
    ~RenderDX9() override;

    bool initialize(DataNode *node) override;
    bool uninitialize() override;
    const Caps &caps() const override { return _caps; }
    void restore_default_states() override;
    bool set_display_mode(u32 width, u32 height) override;
    bool set_gamma(float factor) override;
    bool switch_full_screen(bool full_screen) override;
    bool set_viewport(const Viewport &viewport) override;
    bool set_viewport(const u32 origin[2], const u32 size[2]) override;
    bool get_viewport(Viewport &viewport) override;
    bool clear(u32 argb, float z) override;
    bool clear(u32 argb) override;
    bool clear_z(float z) override;
    bool begin() override;
    bool end() override;
    bool present() override;
    bool is_device_lost() override;
    bool set_fill_mode(u32 mode) override;
    Matrix4<float> &world_matrix() override { return _world; }
    Matrix4<float> &view_matrix() override { return _view; }
    Matrix4<float> &projection_matrix() override { return _projection; }
    void set_world_matrix(const Matrix4<float> &m) override;
    void set_view_matrix(const Matrix4<float> &m) override;
    void set_projection_matrix(const Matrix4<float> &m) override;
    VertexDecl *create_vertex_decl(const char *name) override;
    VertexProg *create_vertex_prog(const char *name) override;
    FragmentShader *create_fragment_shader(const char *name) override;
    VertexBuffer *create_vertex_buffer(const char *name) override;
    IndexBuffer *create_index_buffer(const char *name) override;
    Texture *create_texture(const char *name) override;
    Texture *create_dynamic_texture(const char *name) override;
    bool select_vertex_decl(VertexDecl *decl) override;
    bool select_vertex_prog(VertexProg *prog) override;
    bool set_vertexprog_const(u32 first, const float *data, u32 count) override;
    bool select_fragment_shader(FragmentShader *shader) override;
    bool set_fragmentshader_const(u32 first, const float *data, u32 count) override;
    bool set_stream_source(u32 stream, VertexBuffer *buffer, u32 offset, u32 stride) override;
    bool set_stream_source(u32 stream, VertexBuffer *buffer, u32 stride) override;
    bool set_indices(IndexBuffer *buffer) override;
    bool set_texture(u32 stage, Texture *texture) override;
    bool apply_textures() override;
    bool begin_state_block(const char *name) override;
    StateBlock *end_state_block() override;
    bool select_state_block(StateBlock *block) override;
    bool set_z_enable(bool enable) override;
    bool set_z_write(bool enable) override;
    bool set_z_func(u32 func) override;
    bool set_depth_bias(float bias) override;
    bool set_alpha_blend(bool enable) override;
    bool set_blend_func(u32 source, u32 destination) override;
    bool set_cull_mode(u32 mode) override;
    bool set_lighting(bool enable) override;
    bool set_shade_mode(u32 mode) override;
    bool set_fog_enable(bool enable) override;
    bool lock_vertex_fog(u32 lock) override;
    bool set_fog_vertex_mode(u32 mode) override;
    bool set_range_fog(bool enable) override;
    bool set_fog_range(float start, float end) override;
    bool set_fog_color(const float rgba[4]) override;
    bool set_scissor_test(bool enable) override;
    bool set_scissor_rect(const Rect &rect) override;
    bool get_scissor_rect(Rect *rect) override;
    bool set_texture_filter(u32 stage, u32 min, u32 mag) override;
    bool set_mip_filter(u32 stage, u32 filter) override;
    bool set_texture_address(u32 stage, u32 u, u32 v) override;
    bool set_mip_bias(u32 stage, float bias) override;
    bool set_color_write(bool red, bool green, bool blue, bool alpha) override;
    Texture *get_render_target() override;
    bool set_render_target(Texture *texture, u32 face) override;
    bool set_render_target(Texture *texture) override;
    Texture *get_depth_stencil() override;
    bool set_depth_stencil(Texture *texture) override;
    bool primitive_up(u32 type, u32 count, const void *vertices, u32 stride) override;
    bool indexed_primitive_up(u32 type, u32 count, const void *vertices, u32 stride, u32 vertex_count,
                              const u16 *indices) override;
    bool primitive(u32 type, u32 count, u32 start_vertex) override;
    bool indexed_primitive(u32 type, u32 count, u32 base_vertex, u32 vertex_count) override;
    const Statistics *statistics() const override { return &_stats; }
    bool is_nvidia() const override { return _caps.nvidia; }
    bool is_ati() const override { return _caps.ati; }
    bool shaders_enabled() const override { return _caps.shaders != 0; }

    // Not part of the interface: the "Driver3DState" pool asks for its blocks here.
    StateBlockDX9 *create_state_block(const char *name);

    // Releases the device-memory objects, resets the device and brings everything back.
    void reset_device();

    IDirect3DDevice9 *_device9() const { return _d3d_device; }
    IDirect3D9 *_direct3d() const { return _d3d; }
    u32 adapter() const { return _adapter; }
    bool debug_runtime() const { return _debug_runtime != 0; }
    bool use_nv_perfhud() const { return _use_nv_perfhud != 0; }
    bool vsync() const { return _vsync != 0; }
    u32 full_screen_refresh() const { return _full_screen_refresh; }
    const Array<Render::DisplayMode> &display_modes() const { return _display_modes; }
    const Array<Texture::FormatInfo> &texture_formats() const { return _texture_formats; }
    const Array<Texture::FormatInfo> &render_target_formats() const { return _render_target_formats; }
    Texture *white_texture() const;
    VertexDecl *default_vertex_decl() const { return _default_vdecl; }
    VertexProg *default_vertex_prog() const { return _default_vprog; }
    FragmentShader *default_fragment_shader() const { return _default_fshader; }
    VertexDecl *current_vertex_decl() const { return _cur_vdecl; }
    VertexProg *current_vertex_prog() const { return _cur_vprog; }
    FragmentShader *current_fragment_shader() const { return _cur_fshader; }
    StateBlock *selected_state_block() const { return _selected_block; }
    bool is_recording() const { return _recording_block != nullptr; }
    u32 vertex_fog_lock() const { return _vertex_fog_lock; }
    // The cache's belief about a render or sampler state; false when it is not cached.
    bool cached_render_state(u32 state, u32 *value, bool *pending) const;
    bool cached_sampler_state(u32 stage, u32 state, u32 *value, bool *pending) const;

    // The device layer that made this device, or null.
    static RenderDX9 *owner_of(IDirect3DDevice9 *device);
    // Every device layer drops its references to a resource that is going away.
    static void forget_resource(const void *resource);

    // Marks "nothing set yet" in a texture-stage entry: never the address of a texture.
    static Texture *const NoTextureYet;

private:
    struct RenderStateEntry {
        u32 state;
        u32 value;
        u8 applied;
        u8 has_value;
    };
    struct SamplerStateEntry {
        u32 state;
        u32 value;
        u8 applied;
    };
    struct StreamEntry {
        u8 applied;
        VertexBuffer *buffer;
        u32 stride;
        u32 offset;
    };
    struct TextureEntry {
        Texture *texture;
        u8 applied;
    };

    void _fill_present_params(D3DPRESENT_PARAMETERS *pp, bool windowed, HWND device_window) const;
    // Whether the adapter has a mode of the size full screen asks for (true in a
    // window); may drop the refresh rate.
    bool _check_display_mode(D3DPRESENT_PARAMETERS *pp) const;
    bool _offers(u32 width, u32 height) const;
    // Full screen in a size the adapter lacks: the main window becomes a window again,
    // with a line, and `pp` asks for one.
    void _play_in_window(D3DPRESENT_PARAMETERS *pp, HWND device_window);
    // The main window's style and size for full screen or a window, at Core's size.
    bool _restyle_window(bool full_screen);
    void _read_debug_runtime();
    void _detect_caps();
    void _detect_display_modes();
    void _detect_texture_formats();
    void _create_defaults();
    void _create_white_texture();
    void _reset_selections();
    void _init_state_caches();
    void _send_default_states();
    void _release_target_wrappers();
    bool _reset_with(D3DPRESENT_PARAMETERS *pp);
    void _forget(const void *resource);

    // The state cache: a setter writes entries, a draw sends the pending ones.
    bool _set_render_state(u32 index, u32 value, bool *changed = nullptr);
    bool _set_sampler_state(u32 stage, u32 index, u32 value);
    void _apply_render_states();
    void _apply_sampler_states();
    void _apply_state_block();
    void _prepare_draw(bool streams, bool indexed);
    void _count_draw(u32 type, u32 count);

    IDirect3D9 *_d3d;
    IDirect3DDevice9 *_d3d_device;
    u32 _adapter;
    Matrix4<float> _world, _view, _projection;
    Matrix4<float> _world_t, _view_t, _projection_t;
    VertexDecl *_cur_vdecl;
    VertexProg *_cur_vprog;
    FragmentShader *_cur_fshader;
    VertexDecl *_default_vdecl;
    VertexProg *_default_vprog;
    FragmentShader *_default_fshader;
    u8 _vdecl_applied, _vprog_applied, _fshader_applied;
    StreamEntry _streams[StreamCount];
    IndexBuffer *_indices;
    TextureEntry _cur_tex[TextureStages];
    StateBlockDX9 *_recording_block;
    StateBlock *_selected_block;
    StateBlock *_applied_block;
    RenderStateEntry _render_states[RenderStateCount];
    SamplerStateEntry _sampler_states[TextureStages][SamplerStatesPerStage];
    Statistics _stats;
    TextureDX9 *_back_buffer;         // wrapper of the device's back buffer, owned
    IDirect3DSurface9 *_back_surface; // the surface inside it
    Texture *_render_target;          // the current render target
    TextureDX9 *_depth_wrapper;       // wrapper of the device's depth buffer, owned
    Texture *_depth_stencil;          // the current depth-stencil
    TextureDX9 *_white_texture;
    u32 _vertex_fog_lock;
    Array<Texture::FormatInfo> _reserved_formats;
    Array<Texture::FormatInfo> _texture_formats;
    Array<Texture::FormatInfo> _render_target_formats;
    u8 _debug_runtime;
    Caps _caps;
    Array<Render::DisplayMode> _display_modes;
    u8 _use_nv_perfhud;
    u8 _vsync;
    u32 _full_screen_refresh;

    RenderDX9 *_next_instance;
};

// Resets a lost device as soon as Direct3D says it can be reset.
class DeviceWatch : public Updatable {
public:
    DeviceWatch();
    void update(int dt_ms) override;
};
