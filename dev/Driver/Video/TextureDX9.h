// Direct3D 9 textures: plain and cube textures, render targets, depth-stencil
// surfaces and wrappers around the device's own surfaces. Textures in the device's
// default pool are listed so that a device reset can release and re-create them.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Base/Types.h"
#include "D3D9/d3d9.h"
#include "Driver/Video/Texture.h"

class RenderDX9;
struct DDSHeader;

class TextureDX9 : public Texture {
public:
    TextureDX9(const char *name, RenderDX9 *render, bool dynamic);
    // Wraps a surface of the device (back buffer, depth buffer) and takes over its reference.
    TextureDX9(IDirect3DSurface9 *surface, RenderDX9 *render);
    ~TextureDX9() override;

    bool _load(InStream *stream) override;
    bool _restore() override;
    bool _unload() override;

    bool construct_empty(u32 type, u32 format, u32 width, u32 height, u32 levels) override;
    bool construct_render_target(u32 type, u32 format, u32 width, u32 height) override;
    bool copy_surface_to(Texture *cube, u32 face, u32 filter) override;
    bool copy_surface_to(Texture *dest, u32 filter) override;
    void *lock(u32 level, u32 *pitch) override;
    void *lock_rect(const Render::Rect *rect, u32 level, u32 *pitch) override;
    bool unlock(u32 level) override;
    void *lock_face(u32 face, u32 level, u32 *pitch) override;
    bool unlock_face(u32 face, u32 level) override;
    bool save(const char *path) override;

    bool select_to_device(u32 stage);
    bool set_as_render_target();
    bool set_as_render_target(u32 face);
    bool set_as_depth_stencil();

    // Around a device reset: every listed texture gives up its device objects, and
    // afterwards gets new empty ones of its recorded kind, format and size.
    static void release_all();
    static void restore_all();
    static u32 default_pool_count();

    // Block-compressed records become A8R8G8B8 textures decoded on the processor when
    // the device lacks their format, and always while this is switched on (devices
    // whose block decoding is not to be trusted).
    static void set_software_dxt(bool always);

    // Levels the device object holds (0 without one).
    u32 level_count() const;

    bool is_dynamic() const { return _dynamic; }
    bool in_default_pool() const { return _default_pool; }
    IDirect3DBaseTexture9 *base_texture() const { return _basetex9; }
    IDirect3DSurface9 *surface() const { return _surf9; }

private:
    enum LevelKind : u32 { LevelBlocks, LevelBlocksDecoded, LevelPixels };

    bool _load_dxt(InStream *stream, const DDSHeader &header, u32 data_end);
    bool _load_argb(InStream *stream, const DDSHeader &header, u32 data_end);
    // Reads every face and level of the record's image into the texture.
    bool _read_levels(InStream *stream, const DDSHeader &header, u32 data_end, LevelKind kind);
    bool _device_takes(u32 format) const;
    // The pixel size of a level of the device object; false when it has none.
    bool _level_size(u32 level, u32 *w, u32 *h) const;
    void *_lock_level(bool cube, u32 face, u32 level, u32 *pitch);
    void _unlock_level(bool cube, u32 face, u32 level);

    bool _create(u32 t, u32 format, u32 width, u32 height, u32 levels, bool render_target);
    bool _is_depthstencil() const;
    void _set_memory_figures(u32 levels);
    void _enter_list();
    void _leave_list();

    bool _dynamic;
    bool _default_pool;
    RenderDX9 *_render9;
    IDirect3DBaseTexture9 *_basetex9;
    IDirect3DTexture9 *_tex9;
    IDirect3DCubeTexture9 *_cubetex9;
    IDirect3DSurface9 *_surf9;
};
