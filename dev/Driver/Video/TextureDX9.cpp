// Texture objects of the Direct3D 9 device: creation, locking, copying, selection,
// render targets, and the list of default-pool textures that follow device resets.
#include "Driver/Video/TextureDX9.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Driver/Video/ComRelease.h"
#include "Driver/Video/D3D9Error.h"
#include "Driver/Video/RenderDX9.h"

#include <cstring>

namespace {

// Kept until the process ends: textures destroyed during exit still leave it.
Array<TextureDX9 *> &texture_list() {
    // The list borrows its pointers. A texture enters when its Direct3D object lies in
    // D3DPOOL_DEFAULT and leaves in its destructor; release_all and restore_all walk the list
    // around a device reset.
    static Array<TextureDX9 *> *list = new Array<TextureDX9 *>(mem_tmp());
    return *list;
}

// These formats make _create build a depth-stencil surface instead of a texture, whatever pool was
// asked for.
bool is_depth_format(u32 format) { return format == D3DFMT_D16 || format == D3DFMT_D24X8 || format == D3DFMT_D24S8; }

// Bytes of one level of one face.
u64 level_bytes(u32 format, u64 w, u64 h) {
    switch (format) {
    case D3DFMT_DXT1:
        return (w / 4) * (h / 4) * 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return (w / 4) * (h / 4) * 16;
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A8B8G8R8:
        return w * h * 4;
    // Formats not listed, the depth formats among them, add nothing to the memory figures.
    default:
        return 0;
    }
}

} // namespace

// No Direct3D object exists yet; construct_empty or construct_render_target makes it. `dynamic` is
// fixed here because _create uses it to choose usage and pool, also when the texture is rebuilt
// after a reset.
TextureDX9::TextureDX9(const char *name, RenderDX9 *render, bool dynamic)
    : Texture(name), _dynamic(dynamic), _default_pool(false), _render9(render), _basetex9(nullptr), _tex9(nullptr),
      _cubetex9(nullptr), _surf9(nullptr) {}

// Wraps a surface that already exists. No reference is added here, yet _unload releases _surf9, so
// the caller's reference passes to this object. With a null surface or a failed GetDesc the size,
// format and type are not filled in.
TextureDX9::TextureDX9(IDirect3DSurface9 *surface, RenderDX9 *render)
    : Texture("TextureDX9:SURF"), _dynamic(false), _default_pool(false), _render9(render), _basetex9(nullptr),
      _tex9(nullptr), _cubetex9(nullptr), _surf9(surface) {
    D3DSURFACE_DESC desc;
    if (!surface || FAILED(surface->GetDesc(&desc)))
        return;
    width = i32(desc.Width);
    height = i32(desc.Height);
    format = desc.Format;
    type = is_depth_format(desc.Format) ? u32(typeDepthStencil) : u32(typePlain);
    _set_memory_figures(1);
    // A wrapped surface in the default pool blocks a device reset like any other, so it must be on
    // the list for release_all to reach it.
    if (desc.Pool == D3DPOOL_DEFAULT) {
        _default_pool = true;
        _enter_list();
    }
}

// The device side forgets this texture first, while its pointers are still valid. Leaving the list
// keeps release_all and restore_all from reaching a deleted object.
TextureDX9::~TextureDX9() {
    RenderDX9::forget_resource(this);
    _unload();
    _leave_list();
}

bool TextureDX9::_restore() {
    Log::warning("TextureDX9", "not-implemented method %s called\n", "TextureDX9::_restore");
    return false;
}

// Releases the Direct3D objects but keeps size, format, type and the place in the list, which is
// what restore_all rebuilds from. _basetex9 holds a reference of its own from QueryInterface, so
// it is released besides the texture it came from.
bool TextureDX9::_unload() {
    release_com(_tex9);
    release_com(_cubetex9);
    release_com(_surf9);
    release_com(_basetex9);
    return true;
}

bool TextureDX9::_is_depthstencil() const { return is_depth_format(format); }

// Estimates the pixel memory by adding up the levels, with `levels` of 0 meaning as many as the
// size allows. A 4 x 4 A8R8G8B8 texture gives 64 + 16 + 4 = 84 bytes, and a cube of that size 6 *
// 84 = 504.
void TextureDX9::_set_memory_figures(u32 levels) {
    u64 total = 0;
    u32 limit = levels ? levels : 32;
    for (u32 l = 0; l < limit && l < 32; ++l) {
        u64 w = u64(u32(width)) >> l, h = u64(u32(height)) >> l;
        if (w == 0 || h == 0)
            break;
        total += level_bytes(format, w, h);
    }
    if (type == typeCube)
        total *= 6;
    mem_size = sizeof(*this);
    // The sum is kept in 64 bits and capped here, so a huge texture shows the largest figure and
    // not a small wrapped one.
    mem_size_extra = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(total);
}

// restore_all rebuilds textures that are still listed, and _create calls this again for them.
// Without the test each rebuild would add a second entry and lengthen the list being walked.
void TextureDX9::_enter_list() {
    Array<TextureDX9 *> &list = texture_list();
    if (list.index_of(this) < 0)
        list.append(this);
}

void TextureDX9::_leave_list() {
    Array<TextureDX9 *> &list = texture_list();
    i32 at = list.index_of(this);
    if (at >= 0)
        list.erase(u32(at));
}

// Chooses usage and pool, creates the object, and records its properties once that has worked.
// Plain textures go to the managed pool, which Direct3D restores by itself; render targets,
// dynamic textures and depth surfaces go to the default pool and must be released and rebuilt
// around a reset.
bool TextureDX9::_create(u32 t, u32 fmt, u32 w, u32 h, u32 levels, bool render_target) {
    ASSERT_AT("video_TextureDX9", __LINE__, _render9->_device9());
    IDirect3DDevice9 *device = _render9->_device9();
    // Set for render targets only, although dynamic and depth textures may use the default pool
    // too. restore_all relies on this to choose which construct method to call.
    _default_pool = render_target;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
    if (render_target) {
        usage = D3DUSAGE_RENDERTARGET;
        levels = 1;
        pool = D3DPOOL_DEFAULT;
    } else if (_dynamic) {
        pool = D3DPOOL_DEFAULT;
    }
    if (_dynamic)
        usage |= D3DUSAGE_DYNAMIC;
    if (is_depth_format(fmt)) {
        ASSERT_AT("video_TextureDX9", __LINE__, t == typeDepthStencil);
        // Assigned, not added: a depth surface takes none of the usage bits gathered above.
        usage = D3DUSAGE_DEPTHSTENCIL;
        pool = D3DPOOL_DEFAULT;
    }
    // A type that matches no branch keeps this value and fails in the check below.
    HRESULT hr = E_FAIL;
    if (t == typePlain) {
        hr = device->CreateTexture(w, h, levels, usage, D3DFORMAT(fmt), pool, &_tex9, nullptr);
    } else if (t == typeCube) {
        // A device without mip-mapped cubes gets the top level alone. Cube faces are square, so
        // only `w` sets their size.
        if (!_render9->caps().mip_cube_maps)
            levels = 1;
        hr = device->CreateCubeTexture(w, levels, usage, D3DFORMAT(fmt), pool, &_cubetex9, nullptr);
    } else if (t == typeDepthStencil) {
        release_com(_surf9); // a second depth surface would leave the first one held
        hr = device->CreateDepthStencilSurface(w, h, D3DFORMAT(fmt), D3DMULTISAMPLE_NONE, 0, TRUE, &_surf9, nullptr);
    }
    if (!d3d9_check(hr, "TextureDX9", "CreateTexture failed:\n%s\n"))
        return false;
    // A depth surface is no texture, so its _basetex9 stays null; such an object cannot be passed
    // to select_to_device and reports 0 levels.
    if (t == typePlain || t == typeCube) {
        IUnknown *made = t == typePlain ? static_cast<IUnknown *>(_tex9) : static_cast<IUnknown *>(_cubetex9);
        void *base = nullptr;
        hr = made->QueryInterface(IID_IDirect3DBaseTexture9, &base);
        if (!d3d9_check(hr, "TextureDX9", "basetex query-interface failed:\n%s\n"))
            return false;
        _basetex9 = static_cast<IDirect3DBaseTexture9 *>(base);
    }
    width = i32(w);
    height = i32(h);
    type = t;
    format = fmt;
    _set_memory_figures(levels);
    if (pool == D3DPOOL_DEFAULT)
        _enter_list();
    return true;
}

// `levels` of 0 asks Direct3D for the whole chain down to 1 x 1. An existing texture must be
// unloaded first, or its pointer would be overwritten and its reference lost.
bool TextureDX9::construct_empty(u32 t, u32 fmt, u32 w, u32 h, u32 levels) {
    ASSERT_AT("video_TextureDX9", __LINE__, !_tex9);
    return _create(t, fmt, w, h, levels, false);
}

// Besides creating the object, this keeps the surface that set_as_render_target and
// copy_surface_to work on: level 0 of a plain texture, or the +Z face of a cube until another face
// is chosen. For a depth format _create has already filled _surf9. The 0 levels passed on become 1
// there.
bool TextureDX9::construct_render_target(u32 t, u32 fmt, u32 w, u32 h) {
    ASSERT_AT("video_TextureDX9", __LINE__, !_tex9);
    if (!_create(t, fmt, w, h, 0, true))
        return false;
    if (t == typePlain)
        return SUCCEEDED(_tex9->GetSurfaceLevel(0, &_surf9));
    if (t == typeCube)
        return SUCCEEDED(_cubetex9->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &_surf9));
    return _surf9 != nullptr;
}

void *TextureDX9::lock(u32 level, u32 *pitch) { return lock_rect(nullptr, level, pitch); }

// A null `rect` locks the whole level; otherwise the returned pointer addresses the rectangle's
// top-left corner. `pitch` is the byte distance between rows and may exceed the width in bytes, so
// callers must step by it. A failed lock returns null with a pitch of 0, and must not be followed
// by an unlock.
void *TextureDX9::lock_rect(const Render::Rect *rect, u32 level, u32 *pitch) {
    ASSERT_AT("video_TextureDX9", __LINE__, _tex9);
    RECT area;
    if (rect) {
        area.left = rect->left;
        area.top = rect->top;
        area.right = rect->right;
        area.bottom = rect->bottom;
    }
    D3DLOCKED_RECT locked;
    if (!d3d9_check(_tex9->LockRect(level, &locked, rect ? &area : nullptr, 0), "TextureDX9",
                    "LockRect failed:\n%s\n")) {
        if (pitch)
            *pitch = 0;
        return nullptr;
    }
    if (pitch)
        *pitch = u32(locked.Pitch);
    return locked.pBits;
}

bool TextureDX9::unlock(u32 level) {
    ASSERT_AT("video_TextureDX9", __LINE__, _tex9);
    d3d9_check(_tex9->UnlockRect(level), "TextureDX9", "UnlockRect failed:\n%s\n");
    return true;
}

// `face` follows the D3DCUBEMAP_FACES order +X, -X, +Y, -Y, +Z, -Z, so 4 is +Z. Failure is
// reported as in lock_rect.
void *TextureDX9::lock_face(u32 face, u32 level, u32 *pitch) {
    ASSERT_AT("video_TextureDX9", __LINE__, _cubetex9);
    D3DLOCKED_RECT locked;
    if (!d3d9_check(_cubetex9->LockRect(D3DCUBEMAP_FACES(face), level, &locked, nullptr, 0), "TextureDX9",
                    "LockRect failed:\n%s\n")) {
        if (pitch)
            *pitch = 0;
        return nullptr;
    }
    if (pitch)
        *pitch = u32(locked.Pitch);
    return locked.pBits;
}

bool TextureDX9::unlock_face(u32 face, u32 level) {
    ASSERT_AT("video_TextureDX9", __LINE__, _cubetex9);
    d3d9_check(_cubetex9->UnlockRect(D3DCUBEMAP_FACES(face), level), "TextureDX9", "UnlockRect failed:\n%s\n");
    return true;
}

// Plain and cube textures share this path because SetTexture takes their common base interface.
bool TextureDX9::select_to_device(u32 stage) {
    ASSERT_AT("video_TextureDX9", __LINE__, _render9->_device9());
    ASSERT_AT("video_TextureDX9", __LINE__, _basetex9);
    return d3d9_check(_render9->_device9()->SetTexture(stage, _basetex9), "TextureDX9", "SetTexture failed:\n%s\n");
}

// Binds whatever surface _surf9 holds to target 0; for a cube that is the face chosen last.
bool TextureDX9::set_as_render_target() {
    ASSERT_AT("video_TextureDX9", __LINE__, _render9->_device9());
    ASSERT_AT("video_TextureDX9", __LINE__, _surf9);
    return d3d9_check(_render9->_device9()->SetRenderTarget(0, _surf9), "TextureDX9", "SetRenderTarget failed:\n%s\n");
}

bool TextureDX9::set_as_render_target(u32 face) {
    ASSERT_AT("video_TextureDX9", __LINE__, _render9->_device9());
    ASSERT_AT("video_TextureDX9", __LINE__, _cubetex9);
    IDirect3DSurface9 *surface = nullptr;
    // The new face is fetched before the old one is released, so a failure leaves the earlier
    // surface in place. The call adds a reference, which _surf9 takes over.
    HRESULT hr = _cubetex9->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface);
    if (!d3d9_check(hr, "TextureDX9", "GetCubeMapSurface failed:\n%s\n"))
        return false;
    // The face taken before is let go, or its reference would block the next reset.
    if (_surf9)
        _surf9->Release();
    _surf9 = surface;
    return set_as_render_target();
}

bool TextureDX9::set_as_depth_stencil() {
    ASSERT_AT("video_TextureDX9", __LINE__, _render9->_device9());
    ASSERT_AT("video_TextureDX9", __LINE__, _surf9);
    ASSERT_AT("video_TextureDX9", __LINE__, _is_depthstencil());
    return d3d9_check(_render9->_device9()->SetDepthStencilSurface(_surf9), "TextureDX9",
                      "SetDepthStencilSurface failed:\n%s\n");
}

// Must run before a device reset, which Direct3D 9 refuses while default-pool objects are alive.
// The entries stay in the list, as restore_all needs them afterwards.
void TextureDX9::release_all() {
    Array<TextureDX9 *> &list = texture_list();
    for (u32 i = 0; i < list.count(); ++i)
        list[i]->unload();
}

// Runs after the reset and rebuilds each listed texture from its recorded type, format and size.
// Only the objects come back, not their pixels, so the contents must be drawn or filled again.
void TextureDX9::restore_all() {
    Array<TextureDX9 *> &list = texture_list();
    for (u32 i = 0; i < list.count(); ++i) {
        TextureDX9 *t = list[i];
        if (t->_default_pool)
            t->construct_render_target(t->type, t->format, u32(t->width), u32(t->height));
        else
            t->construct_empty(t->type, t->format, u32(t->width), u32(t->height), 0);
    }
}

// Textures released for a reset and not yet rebuilt are counted too.
u32 TextureDX9::default_pool_count() { return texture_list().count(); }

// Gives 0 before creation, for depth surfaces, and between release_all and restore_all.
u32 TextureDX9::level_count() const { return _basetex9 ? u32(_basetex9->GetLevelCount()) : 0; }

// Asks Direct3D for the size: level 3 of a 256 x 64 texture is 32 x 8. With no texture, or a level
// it does not have, both sizes become 0 and the result is false.
bool TextureDX9::_level_size(u32 level, u32 *w, u32 *h) const {
    D3DSURFACE_DESC desc;
    HRESULT hr = E_FAIL;
    if (_tex9)
        hr = _tex9->GetLevelDesc(level, &desc);
    else if (_cubetex9)
        hr = _cubetex9->GetLevelDesc(level, &desc);
    if (FAILED(hr)) {
        *w = *h = 0;
        return false;
    }
    *w = desc.Width;
    *h = desc.Height;
    return true;
}

// Lets one loop over faces and levels serve both kinds of texture; `face` is ignored for a plain
// one. _unlock_level must get the same arguments.
void *TextureDX9::_lock_level(bool cube, u32 face, u32 level, u32 *pitch) {
    return cube ? lock_face(face, level, pitch) : lock(level, pitch);
}

void TextureDX9::_unlock_level(bool cube, u32 face, u32 level) {
    if (cube)
        unlock_face(face, level);
    else
        unlock(level);
}

// Copies the whole surface onto level 0 of one cube face on the device, scaling with `filter` when
// the sizes differ.
bool TextureDX9::copy_surface_to(Texture *cube_texture, u32 face, u32 filter) {
    TextureDX9 *cube = static_cast<TextureDX9 *>(cube_texture);
    ASSERT_AT("video_TextureDX9", __LINE__, cube && cube->_cubetex9);
    ASSERT_AT("video_TextureDX9", __LINE__, _surf9);
    IDirect3DSurface9 *dest_surf = nullptr;
    HRESULT hr = cube->_cubetex9->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &dest_surf);
    if (!d3d9_check(hr, "TextureDX9", "GetCubeMapSurface failed:\n%s\n"))
        return false;
    ASSERT_AT("video_TextureDX9", __LINE__, dest_surf);
    // The face's reference is ours only for the copy.
    hr = _render9->_device9()->StretchRect(_surf9, nullptr, dest_surf, nullptr, D3DTEXTUREFILTERTYPE(filter));
    dest_surf->Release();
    return d3d9_check(hr, "TextureDX9", "StretchRect failed:\n%s\n");
}

// Works in two ways. A surface not marked _default_pool is stretched on the device into the
// destination's own surface. A marked one is brought to system memory and copied row by row into
// the destination texture; there `filter` has no effect and nothing is scaled.
bool TextureDX9::copy_surface_to(Texture *dest, u32 filter) {
    TextureDX9 *dest_tex = static_cast<TextureDX9 *>(dest);
    ASSERT_AT("video_TextureDX9", __LINE__, _surf9);
    ASSERT_AT("video_TextureDX9", __LINE__, dest_tex);
    IDirect3DDevice9 *device = _render9->_device9();
    ASSERT_AT("video_TextureDX9", __LINE__, device);
    if (!_default_pool) {
        ASSERT_AT("video_TextureDX9", __LINE__, dest_tex->_surf9);
        HRESULT hr = device->StretchRect(_surf9, nullptr, dest_tex->_surf9, nullptr, D3DTEXTUREFILTERTYPE(filter));
        return d3d9_check(hr, "TextureDX9", "StretchRect failed:\n%s\n");
    }

    // A render target is read back through a system-memory copy.
    ASSERT_AT("video_TextureDX9", __LINE__, dest_tex->_tex9);
    if (dest_tex->format != format) {
        // Rows of another format have another size: a byte copy would run past them.
        Log::error("TextureDX9", "can't copy a surface of format %08X into \"%s\" of format %08X\n", format,
                   dest_tex->name.text(), dest_tex->format);
        return false;
    }
    IDirect3DTexture9 *sys_tex = nullptr;
    IDirect3DSurface9 *sys_surf = nullptr;
    // GetRenderTargetData requires a system-memory surface of the same size and format as the
    // target.
    HRESULT hr = device->CreateTexture(u32(width), u32(height), 1, 0, D3DFORMAT(format), D3DPOOL_SYSTEMMEM, &sys_tex,
                                       nullptr);
    if (!d3d9_check(hr, "TextureDX9", "CreateTexture failed\n%s\n"))
        return false;
    // Becomes true only after the rows are copied and the destination is unlocked; each earlier
    // failure falls through to the releases below.
    bool ok = false;
    if (d3d9_check(sys_tex->GetSurfaceLevel(0, &sys_surf), "TextureDX9", "GetSurfaceLevel failed\n%s\n")) {
        IDirect3DSurface9 *dest_surf = nullptr;
        if (d3d9_check(dest_tex->_tex9->GetSurfaceLevel(0, &dest_surf), "TextureDX9",
                       "GetSurfaceLevel failed\n%s\n")) {
            // The surface held before is let go, or its reference would outlive the texture.
            if (dest_tex->_surf9)
                dest_tex->_surf9->Release();
            // The destination now owns this reference and its _unload releases it, so dest_surf is
            // not released here.
            dest_tex->_surf9 = dest_surf;
            D3DLOCKED_RECT from, to;
            // The data must arrive before the system copy is locked, and the && skips the lock
            // when the transfer fails.
            if (d3d9_check(device->GetRenderTargetData(_surf9, sys_surf), "TextureDX9",
                           "GetRenderTargetData failed\n%s\n") &&
                d3d9_check(sys_surf->LockRect(&from, nullptr, 0), "TextureDX9", "LockRect failed\n%s\n")) {
                if (d3d9_check(dest_surf->LockRect(&to, nullptr, 0), "TextureDX9", "LockRect failed\n%s\n")) {
                    // Only the part common to both is copied, from the top-left corner. A 256 x
                    // 256 source with a pitch of 1024 and a 128 x 128 destination with a pitch of
                    // 512 give 128 rows of 512 bytes, each side stepping by its own pitch.
                    u32 rows = u32(height < dest_tex->height ? height : dest_tex->height);
                    u32 bytes = u32(from.Pitch < to.Pitch ? from.Pitch : to.Pitch);
                    for (u32 y = 0; y < rows; ++y)
                        memcpy(static_cast<u8 *>(to.pBits) + size_t(y) * u32(to.Pitch),
                               static_cast<const u8 *>(from.pBits) + size_t(y) * u32(from.Pitch), bytes);
                    ok = d3d9_check(dest_surf->UnlockRect(), "TextureDX9", "UnlockRect failed\n%s\n");
                }
                // Reached whether or not the destination could be locked, since the source lock
                // has succeeded by then.
                sys_surf->UnlockRect();
            }
        }
        sys_surf->Release();
    }
    sys_tex->Release();
    return ok;
}
