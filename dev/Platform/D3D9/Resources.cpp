// Surfaces, textures, buffers and declarations: their memory, locking and lifetime.
#include "D3D9/Internal.h"
#include "Win32/ComObject.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace d3d9sw {

// ---- lifetime -----------------------------------------------------------------------

Tracked::Tracked(Device *device, D3DPOOL pool, bool implicit) : device(device), pool(pool), implicit(implicit) {
    // A null device is accepted here and in the destructor, so such an object is simply never
    // registered.
    if (device)
        device->track(this);
}

Tracked::~Tracked() {
    // Pairs with track() in the constructor, so the device does not keep a pointer to an object
    // that is gone.
    if (device)
        device->forget(this);
}

// Drops one caller reference. Reaching zero destroys the object only if no bindings are left;
// otherwise the last unbind() does it.
ULONG Tracked::release() {
    if (refs == 0)
        return 0; // a stray release must not wrap around and keep the object forever
    // The count is copied before maybe_destroy(), which may delete this object and leave refs
    // unreadable.
    ULONG left = --refs;
    maybe_destroy();
    return left;
}

// Counterpart of release() for bindings: a surplus call leaves the count at zero rather than
// making it negative.
void Tracked::unbind() {
    if (binds > 0)
        --binds;
    maybe_destroy();
}

// Runs after either count drops. Nothing may touch a member once it returns, since the object may
// be gone.
void Tracked::maybe_destroy() {
    if (refs != 0 || binds != 0)
        return;
    // Implicit objects are not deleted here; reaching zero just lets the device check whether it
    // can go itself.
    if (!implicit)
        delete this;
    else if (device) // the device may have been waiting for its back buffer
        device->maybe_delete();
}

// ---- formats --------------------------------------------------------------------------

bool is_dxt(D3DFORMAT format) {
    // DXT2 and DXT4 are not accepted, although the format enumeration has them.
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
}

bool is_color_format(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8; }

// Answers 16 for everything except DXT1, so callers test is_dxt() first.
UINT dxt_block_bytes(D3DFORMAT format) { return format == D3DFMT_DXT1 ? 8 : 16; }

namespace {

// Widens 5:6:5 to eight bits by repeating the top bits at the bottom, so full scale stays full: 31
// becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
inline uint32_t expand565(uint16_t c, uint32_t rgb[3]) {
    uint32_t r = c >> 11 & 0x1F, g = c >> 5 & 0x3F, b = c & 0x1F;
    rgb[0] = r << 3 | r >> 2;
    rgb[1] = g << 2 | g >> 4;
    rgb[2] = b << 3 | b >> 2;
    return 0;
}

inline uint32_t pack(uint32_t a, const uint32_t rgb[3]) { return a << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2]; }

// Builds the four-entry palette of a colour block from its two little-endian 5:6:5 endpoints. With
// punch-through allowed, the order of the raw endpoint values picks the mode: c0 > c1 gives four
// opaque colours, otherwise three and a transparent one.
void decode_color_half(const uint8_t *p, bool allow_punch_through, uint32_t colors[4], bool &punch) {
    uint16_t c0 = (uint16_t)(p[0] | p[1] << 8), c1 = (uint16_t)(p[2] | p[3] << 8);
    uint32_t e0[3], e1[3], m[3];
    expand565(c0, e0);
    expand565(c1, e1);
    colors[0] = pack(255, e0);
    colors[1] = pack(255, e1);
    punch = allow_punch_through && c0 <= c1;
    if (!punch) {
        // Thirds, with +1 rounding to nearest: for endpoints 255 and 0 the two middle entries are
        // 511 / 3 = 170 and 256 / 3 = 85.
        for (int i = 0; i < 3; ++i)
            m[i] = (2 * e0[i] + e1[i] + 1) / 3;
        colors[2] = pack(255, m);
        for (int i = 0; i < 3; ++i)
            m[i] = (e0[i] + 2 * e1[i] + 1) / 3;
        colors[3] = pack(255, m);
    } else {
        for (int i = 0; i < 3; ++i)
            m[i] = (e0[i] + e1[i] + 1) / 2;
        colors[2] = pack(255, m);
        colors[3] = 0; // transparent black
    }
}

} // namespace

// Expands one 4x4 block into 16 ARGB texels, row by row. It reads 8 bytes for DXT1 and 16 for the
// others, whose first half is alpha and second half colour.
void decode_dxt_block(D3DFORMAT format, const uint8_t *block, uint32_t out[16]) {
    const uint8_t *color = format == D3DFMT_DXT1 ? block : block + 8;
    uint32_t colors[4];
    bool punch;
    // Only DXT1 may use the transparent palette; DXT3 and DXT5 get four colours whatever the
    // endpoint order, as their alpha is stored apart.
    decode_color_half(color, format == D3DFMT_DXT1, colors, punch);
    // One index byte per row, leftmost texel in the lowest two bits: texel 6 reads byte 5 shifted
    // right by 4.
    for (int i = 0; i < 16; ++i)
        out[i] = colors[color[4 + i / 4] >> (2 * (i % 4)) & 3];
    if (format == D3DFMT_DXT3) {
        for (int i = 0; i < 16; ++i) {
            // Two texels share a byte, low nibble first. Multiplying by 17 stretches 0..15 to
            // 0..255 exactly, so 8 becomes 136.
            uint32_t a = block[i / 2] >> (4 * (i % 2)) & 0xF;
            out[i] = (out[i] & 0x00FFFFFFu) | (a * 17) << 24;
        }
    } else if (format == D3DFMT_DXT5) {
        uint32_t a0 = block[0], a1 = block[1], table[8];
        table[0] = a0;
        table[1] = a1;
        // Endpoint order picks the alpha ramp: six steps between the ends, or four steps plus
        // fixed 0 and 255. With 200 and 60, entry 2 is (6 * 200 + 60 + 3) / 7 = 180.
        if (a0 > a1) {
            for (uint32_t k = 2; k < 8; ++k)
                table[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
        } else {
            for (uint32_t k = 2; k < 6; ++k)
                table[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
            table[6] = 0;
            table[7] = 255;
        }
        // The 48 index bits are gathered into one integer because three-bit indices straddle
        // bytes: texel 2 uses bits 6 to 8.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= (uint64_t)block[2 + i] << (8 * i);
        for (int i = 0; i < 16; ++i)
            out[i] = (out[i] & 0x00FFFFFFu) | table[bits >> (3 * i) & 7] << 24;
    }
}

// ---- surfaces ---------------------------------------------------------------------------

Surface::Surface(Tracked *owner, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool)
    : owner(owner), format(format), width(width), height(height), usage(usage), pool(pool) {
    // Sizes the memory. For DXT, pitch and rows count blocks: a 5x5 DXT1 surface has 2 blocks
    // across and 2 down, so its pitch is 16 and it takes 32 bytes.
    size_t rows;
    if (is_dxt(format)) {
        pitch = std::max(1u, (width + 3) / 4) * dxt_block_bytes(format);
        rows = std::max(1u, (height + 3) / 4);
    } else if (format == D3DFMT_D16) {
        pitch = width * 2;
        rows = height;
    } else {
        pitch = width * 4;
        rows = height;
    }
    // A constructor has no result code to return, so a failed allocation leaves as an exception.
    if (!bits.reset((size_t)pitch * rows))
        throw std::bad_alloc();
}

HRESULT Surface::QueryInterface(REFIID iid, void **object) {
    return query_self(static_cast<IDirect3DSurface9 *>(this), iid, object,
                      {&IID_IDirect3DResource9, &IID_IDirect3DSurface9});
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC *desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    desc->Format = format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage;
    desc->Pool = pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = width;
    desc->Height = height;
    return D3D_OK;
}

// Render targets and depth surfaces are never lockable, even when dynamic; other default-pool
// surfaces need the dynamic usage.
bool Surface::lockable() const {
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return false;
    return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
}

// Hands out a pointer into the surface's own memory, not a copy. One lock at a time: a second
// fails until UnlockRect().
HRESULT Surface::LockRect(D3DLOCKED_RECT *out, const RECT *rect, DWORD flags) {
    (void)flags;
    if (!out || locked || !lockable())
        return D3DERR_INVALIDCALL;
    LONG x = 0, y = 0;
    if (rect) {
        // The rectangle is half-open, so right may equal width, and empty ones are refused. The
        // sign tests come first, which makes the casts to unsigned valid.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            (UINT)rect->right > width || (UINT)rect->bottom > height)
            return D3DERR_INVALIDCALL;
        x = rect->left;
        y = rect->top;
        if (is_dxt(format)) { // compressed data can only be addressed by whole blocks
            if ((x & 3) || (y & 3))
                return D3DERR_INVALIDCALL;
            // From here x and y count blocks: (8, 4) in DXT1 becomes (2, 1), which is one pitch
            // plus 16 bytes into the memory.
            x /= 4;
            y /= 4;
        }
    }
    size_t px = is_dxt(format) ? dxt_block_bytes(format) : format == D3DFMT_D16 ? 2 : 4;
    out->Pitch = (INT)pitch;
    out->pBits = bits.data() + (size_t)y * pitch + (size_t)x * px;
    locked = true;
    depth_fill = -1;
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    if (!locked)
        return D3DERR_INVALIDCALL;
    locked = false;
    // Lock flags are ignored, so even a lock used for reading makes texels() decode again.
    _decoded_dirty = true;
    return D3D_OK;
}

// Gives the pixels as 32-bit values. Compressed surfaces are decoded on the first call after an
// unlock and cached with rows exactly width pixels apart; the pointer holds until the next decode.
const uint32_t *Surface::texels() {
    if (!is_dxt(format))
        return argb();
    if (_decoded_dirty) {
        _decoded.assign((size_t)width * height, 0);
        UINT bw = std::max(1u, (width + 3) / 4), bh = std::max(1u, (height + 3) / 4);
        UINT bb = dxt_block_bytes(format);
        uint32_t block[16];
        for (UINT by = 0; by < bh; ++by)
            for (UINT bx = 0; bx < bw; ++bx) {
                decode_dxt_block(format, bits.data() + (size_t)by * pitch + (size_t)bx * bb, block);
                for (UINT j = 0; j < 4; ++j)
                    for (UINT i = 0; i < 4; ++i) {
                        UINT x = bx * 4 + i, y = by * 4 + j;
                        // Edge blocks reach past the image: at width 5 the second block covers x 4
                        // to 7 and only column 4 is kept.
                        if (x < width && y < height)
                            _decoded[(size_t)y * width + x] = block[j * 4 + i];
                    }
            }
        _decoded_dirty = false;
    }
    return _decoded.data();
}

// A surface that stands alone: it passes itself as the owner, where a texture's level has its
// texture.
SurfaceObject::SurfaceObject(Device *device, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool,
                             bool implicit)
    : Tracked(device, pool, implicit), surface(this, format, width, height, usage, pool) {}

// A plain downcast with no check, valid only for surfaces this implementation created.
Surface *surface_of(IDirect3DSurface9 *surface) { return static_cast<Surface *>(surface); }

// ---- textures ---------------------------------------------------------------------------

BaseTexture *base_of(IDirect3DBaseTexture9 *texture) {
    if (!texture)
        return nullptr;
    // QueryInterface tells the two texture kinds apart. The void pointer must go back to the
    // interface type first and then down to the class, or the address could be wrong.
    void *object = nullptr;
    if (SUCCEEDED(texture->QueryInterface(IID_IDirect3DTexture9, &object))) {
        Texture *t = static_cast<Texture *>(static_cast<IDirect3DTexture9 *>(object));
        // Gives back the reference the query took, so the result is borrowed and the caller must
        // already keep the texture alive.
        t->release();
        return t;
    }
    if (SUCCEEDED(texture->QueryInterface(IID_IDirect3DCubeTexture9, &object))) {
        CubeTexture *t = static_cast<CubeTexture *>(static_cast<IDirect3DCubeTexture9 *>(object));
        t->release();
        return t;
    }
    return nullptr;
}

HRESULT Texture::QueryInterface(REFIID iid, void **object) {
    return query_self(static_cast<IDirect3DTexture9 *>(this), iid, object,
                      {&IID_IDirect3DResource9, &IID_IDirect3DBaseTexture9, &IID_IDirect3DTexture9});
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) {
    if (level >= levels.size())
        return D3DERR_INVALIDCALL;
    return levels[level]->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9 **surface) {
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= levels.size())
        return D3DERR_INVALIDCALL;
    *surface = levels[level].get();
    // The reference is counted on the texture, which owns the level, so holding a level keeps the
    // whole texture.
    add_ref();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) {
    if (level >= levels.size())
        return D3DERR_INVALIDCALL;
    return levels[level]->LockRect(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= levels.size())
        return D3DERR_INVALIDCALL;
    return levels[level]->UnlockRect();
}

HRESULT CubeTexture::QueryInterface(REFIID iid, void **object) {
    return query_self(static_cast<IDirect3DCubeTexture9 *>(this), iid, object,
                      {&IID_IDirect3DResource9, &IID_IDirect3DBaseTexture9, &IID_IDirect3DCubeTexture9});
}

// Shared range check of the cube methods; null means no such face or level. A negative face turns
// into a large unsigned value and fails too.
Surface *CubeTexture::face_level(UINT face, UINT level) const {
    if (face >= 6 || level >= faces[face].size())
        return nullptr;
    return faces[face][level].get();
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) {
    // Face 0 answers for all six, as the call names no face.
    Surface *s = face_level(0, level);
    return s ? s->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9 **surface) {
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = face_level(face, level);
    // On failure the caller's pointer has already been set to null by the lookup.
    if (!*surface)
        return D3DERR_INVALIDCALL;
    add_ref();
    return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT *locked, const RECT *rect,
                              DWORD flags) {
    Surface *s = face_level(face, level);
    return s ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    Surface *s = face_level(face, level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

// ---- buffers ----------------------------------------------------------------------------

HRESULT Buffer::lock(UINT offset, UINT size, void **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The offset is tested first so the subtraction cannot wrap. In 100 bytes, offset 60 with size
    // 50 fails because 50 > 40. Size 0 sets no limit of its own and passes for offsets up to the
    // end.
    if (locked || offset > data.size() || (size != 0 && size > data.size() - offset))
        return D3DERR_INVALIDCALL;
    *out = data.data() + offset;
    locked = true;
    return D3D_OK;
}

HRESULT Buffer::unlock() {
    if (!locked)
        return D3DERR_INVALIDCALL;
    locked = false;
    return D3D_OK;
}

HRESULT VertexBuffer::QueryInterface(REFIID iid, void **object) {
    return query_self(static_cast<IDirect3DVertexBuffer9 *>(this), iid, object, {&IID_IDirect3DResource9});
}

// The lock flags are dropped: the same memory comes back whatever they ask for.
HRESULT VertexBuffer::Lock(UINT offset, UINT size, void **out, DWORD) { return lock(offset, size, out); }

HRESULT IndexBuffer::QueryInterface(REFIID iid, void **object) {
    return query_self(static_cast<IDirect3DIndexBuffer9 *>(this), iid, object, {&IID_IDirect3DResource9});
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void **out, DWORD) { return lock(offset, size, out); }

HRESULT VertexDecl::QueryInterface(REFIID iid, void **object) {
    // Passes no further ids, since a declaration is not a resource.
    return query_self(static_cast<IDirect3DVertexDeclaration9 *>(this), iid, object);
}

} // namespace d3d9sw
