// The rendering device interface, its records, the device resource kinds and the
// notice given to holders of device memory around a device reset.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Resource/Resource.h"
#include "Core/Base/Types.h"
#include "Driver/Video/Matrix4.h"

class DataNode;
class Texture;

// Objects that keep device memory implement this to follow a device reset.
class VideoRenderEventHandler {
public:
    virtual ~VideoRenderEventHandler() {}
    // The device is about to be reset: release what lives in device memory.
    virtual void before_reset() {}
    // The reset succeeded: create it again.
    virtual void after_reset() {}
};

// Device resource kinds handed out by a Render; each device makes its own subclasses.
class VertexDecl : public Resource {
public:
    explicit VertexDecl(const char *name) : Resource(name) {}
};

class VertexProg : public Resource {
public:
    explicit VertexProg(const char *name) : Resource(name) {}
};

class FragmentShader : public Resource {
public:
    explicit FragmentShader(const char *name) : Resource(name) {}
};

class VertexBuffer : public Resource {
public:
    explicit VertexBuffer(const char *name) : Resource(name) {}
    virtual bool construct_empty() = 0;
    // `size` bytes; usage 0 means write-only.
    virtual bool _create(u32 size, u32 usage) = 0;
    // `size` bytes from `offset`; 0 locks to the end.
    virtual void *lock(u32 offset, u32 size) = 0;
    virtual bool unlock() = 0;
    u32 size() const { return _size; }

protected:
    u32 _size = 0;
};

class IndexBuffer : public Resource {
public:
    explicit IndexBuffer(const char *name) : Resource(name) {}
    // `count` 16-bit indices; usage 0 means write-only.
    virtual bool _create(u32 count, u32 usage) = 0;
    // `offset` in bytes, `count` in indices (0 = the whole buffer).
    virtual void *lock(u32 offset, u32 count) = 0;
    virtual bool unlock() = 0;
    u32 count() const { return _count; }

protected:
    u32 _count = 0;
};

class StateBlock : public Resource {
public:
    explicit StateBlock(const char *name) : Resource(name) {}
    // Ends the device's recording into this block.
    virtual bool construct_new() = 0;
};

class Render {
public:
    struct Viewport {
        u32 x, y;
        u32 width, height;
        float min_z, max_z;
    };

    struct DisplayMode {
        u32 width, height;
        u32 format;
        u32 refresh;
    };

    // Scissor rectangle, in this field order.
    struct Rect {
        i32 top, left, right, bottom;
    };

    struct Caps {
        bool gamma_ramp;
        bool alpha_test;
        bool alpha_less, alpha_equal, alpha_less_equal, alpha_greater, alpha_not_equal, alpha_greater_equal;
        bool cube_maps, cube_maps_pow2, mip_cube_maps;
        bool nvidia, ati;
        u32 shaders;
        // The largest texture the device makes, in texels; 0 when it did not say.
        u32 max_texture_width, max_texture_height;
    };

    // Counters of the current frame; present() zeroes them.
    struct Statistics {
        u32 draw_calls;
        u32 indexed_buffer_draws;
        u32 buffer_draws;
        u32 user_memory_draws;
        u32 triangles;
        u32 texture_selections;
    };

    // Reserved selectors for the device's own defaults: never the address of an object.
    static VertexDecl *const DefaultVertexDecl;
    static VertexProg *const DefaultVertexProg;
    static FragmentShader *const DefaultFragmentShader;

    Render();
    virtual ~Render();
    Render(const Render &) = delete;
    Render &operator=(const Render &) = delete;

    virtual bool initialize(DataNode *node) = 0;
    virtual bool uninitialize() = 0;
    virtual const Caps &caps() const = 0;
    virtual void restore_default_states() = 0;
    virtual bool set_display_mode(u32 width, u32 height) = 0;
    virtual bool set_gamma(float factor) = 0;
    virtual bool switch_full_screen(bool full_screen) = 0;
    virtual bool set_viewport(const Viewport &viewport) = 0;
    virtual bool set_viewport(const u32 origin[2], const u32 size[2]) = 0;
    virtual bool get_viewport(Viewport &viewport) = 0;
    virtual bool clear(u32 argb, float z) = 0;
    virtual bool clear(u32 argb) = 0;
    virtual bool clear_z(float z) = 0;
    virtual bool begin() = 0;
    virtual bool end() = 0;
    virtual bool present() = 0;
    virtual bool is_device_lost() = 0;
    virtual bool set_fill_mode(u32 mode) = 0;
    virtual Matrix4<float> &world_matrix() = 0;
    virtual Matrix4<float> &view_matrix() = 0;
    virtual Matrix4<float> &projection_matrix() = 0;
    virtual void set_world_matrix(const Matrix4<float> &m) = 0;
    virtual void set_view_matrix(const Matrix4<float> &m) = 0;
    virtual void set_projection_matrix(const Matrix4<float> &m) = 0;
    virtual VertexDecl *create_vertex_decl(const char *name) = 0;
    virtual VertexProg *create_vertex_prog(const char *name) = 0;
    virtual FragmentShader *create_fragment_shader(const char *name) = 0;
    virtual VertexBuffer *create_vertex_buffer(const char *name) = 0;
    virtual IndexBuffer *create_index_buffer(const char *name) = 0;
    virtual Texture *create_texture(const char *name) = 0;
    virtual Texture *create_dynamic_texture(const char *name) = 0;
    virtual bool select_vertex_decl(VertexDecl *decl) = 0;
    virtual bool select_vertex_prog(VertexProg *prog) = 0;
    virtual bool set_vertexprog_const(u32 first, const float *data, u32 count) = 0;
    virtual bool select_fragment_shader(FragmentShader *shader) = 0;
    virtual bool set_fragmentshader_const(u32 first, const float *data, u32 count) = 0;
    virtual bool set_stream_source(u32 stream, VertexBuffer *buffer, u32 offset, u32 stride) = 0;
    virtual bool set_stream_source(u32 stream, VertexBuffer *buffer, u32 stride) = 0;
    virtual bool set_indices(IndexBuffer *buffer) = 0;
    virtual bool set_texture(u32 stage, Texture *texture) = 0;
    virtual bool apply_textures() = 0;
    virtual bool begin_state_block(const char *name) = 0;
    virtual StateBlock *end_state_block() = 0;
    virtual bool select_state_block(StateBlock *block) = 0;
    virtual bool set_z_enable(bool enable) = 0;
    virtual bool set_z_write(bool enable) = 0;
    virtual bool set_z_func(u32 func) = 0;
    virtual bool set_depth_bias(float bias) = 0;
    virtual bool set_alpha_blend(bool enable) = 0;
    virtual bool set_blend_func(u32 source, u32 destination) = 0;
    virtual bool set_cull_mode(u32 mode) = 0;
    virtual bool set_lighting(bool enable) = 0;
    virtual bool set_shade_mode(u32 mode) = 0;
    virtual bool set_fog_enable(bool enable) = 0;
    virtual bool lock_vertex_fog(u32 lock) = 0;
    virtual bool set_fog_vertex_mode(u32 mode) = 0;
    virtual bool set_range_fog(bool enable) = 0;
    virtual bool set_fog_range(float start, float end) = 0;
    virtual bool set_fog_color(const float rgba[4]) = 0;
    virtual bool set_scissor_test(bool enable) = 0;
    virtual bool set_scissor_rect(const Rect &rect) = 0;
    virtual bool get_scissor_rect(Rect *rect) = 0;
    virtual bool set_texture_filter(u32 stage, u32 min, u32 mag) = 0;
    virtual bool set_mip_filter(u32 stage, u32 filter) = 0;
    virtual bool set_texture_address(u32 stage, u32 u, u32 v) = 0;
    virtual bool set_mip_bias(u32 stage, float bias) = 0;
    virtual bool set_color_write(bool red, bool green, bool blue, bool alpha) = 0;
    virtual Texture *get_render_target() = 0;
    virtual bool set_render_target(Texture *texture, u32 face) = 0;
    virtual bool set_render_target(Texture *texture) = 0;
    virtual Texture *get_depth_stencil() = 0;
    virtual bool set_depth_stencil(Texture *texture) = 0;
    virtual bool primitive_up(u32 type, u32 count, const void *vertices, u32 stride) = 0;
    virtual bool indexed_primitive_up(u32 type, u32 count, const void *vertices, u32 stride, u32 vertex_count,
                                      const u16 *indices) = 0;
    virtual bool primitive(u32 type, u32 count, u32 start_vertex) = 0;
    virtual bool indexed_primitive(u32 type, u32 count, u32 base_vertex, u32 vertex_count) = 0;
    virtual const Statistics *statistics() const = 0;
    virtual bool is_nvidia() const = 0;
    virtual bool is_ati() const = 0;
    virtual bool shaders_enabled() const = 0;

    // Handlers are told in registration order and never owned; a handler is listed once.
    void add_reset_handler(VideoRenderEventHandler *handler);
    void remove_reset_handler(VideoRenderEventHandler *handler);
    u32 reset_handler_count() const;

    // hash_string of the class name the device was made by; 0 until the video system sets it.
    u32 class_id() const { return _class_id; }
    void set_class_id(u32 id) { _class_id = id; }

    // Every frame's counters added up when present() zeroes them, and the number of
    // frames added. They wrap around: readers take differences between two readings.
    const Statistics &statistics_total() const { return _totals; }
    u32 frames_counted() const { return _frames_counted; }
    // Milliseconds the device spent working (clears, scenes from begin to end,
    // presents), added up over the run.
    f64 work_ms_total() const { return _work_ms; }

protected:
    void _deliver_before_reset();
    void _deliver_after_reset();
    // A device's present() hands over the frame's counters before zeroing them.
    void _add_frame_statistics(const Statistics &frame);
    // Around the device's work; nested calls count once, from the outermost.
    void _work_begins();
    void _work_ends();

private:
    void _deliver(void (VideoRenderEventHandler::*notice)());

    u32 _class_id;
    Array<VideoRenderEventHandler *> _handlers;
    Array<VideoRenderEventHandler *> _added_during_delivery;
    u32 _nulled_count;
    u8 _delivering;
    Statistics _totals;
    u32 _frames_counted;
    f64 _work_ms;
    i64 _work_since;
    u32 _work_depth;
};
