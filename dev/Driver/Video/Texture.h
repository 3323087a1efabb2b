// The device-independent texture: a resource with its kind, format, size and the
// sampler settings the device applies whenever it selects the texture.
#pragma once

#include "Core/Resource/Resource.h"
#include "Core/Base/Types.h"
#include "Driver/Video/Render.h"

class Texture : public Resource {
public:
    enum : u32 { typeNone = 0, typePlain = 1, typeCube = 2, typeDepthStencil = 3 };

    struct FormatInfo {
        u32 format; // a D3DFORMAT value
        u32 unused;
    };

    explicit Texture(const char *name) : Resource(name) {}

    virtual bool construct_empty(u32 type, u32 format, u32 width, u32 height, u32 levels) = 0;
    virtual bool construct_render_target(u32 type, u32 format, u32 width, u32 height) = 0;
    // Copies this texture's surface onto level 0 of one face of a cube render target.
    virtual bool copy_surface_to(Texture *cube, u32 face, u32 filter) = 0;
    // Copies this texture's surface onto level 0 of `dest`.
    virtual bool copy_surface_to(Texture *dest, u32 filter) = 0;
    // A level's bytes and its row pitch, or null (pitch 0).
    virtual void *lock(u32 level, u32 *pitch) = 0;
    // The rectangle's top-left byte; a null rectangle locks the whole level.
    virtual void *lock_rect(const Render::Rect *rect, u32 level, u32 *pitch) = 0;
    virtual bool unlock(u32 level) = 0;
    virtual void *lock_face(u32 face, u32 level, u32 *pitch) = 0;
    virtual bool unlock_face(u32 face, u32 level) = 0;
    // Writes the texture as a DDS file through the file system.
    virtual bool save(const char *path) = 0;

    u32 type = typeNone;
    u32 format = 0; // block-compressed formats are their four-character codes
    i32 width = 0;
    i32 height = 0;
    u32 address_u = 1; // wrap
    u32 address_v = 1;
    u32 min_filter = 2; // linear
    u32 mag_filter = 2;
    u32 mip_filter = 2;
};
