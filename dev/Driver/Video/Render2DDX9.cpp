// Render2DDX9: the pixel projection of a 2D pass, the built-in declaration and
// shaders, and turning sorted sprite groups into draw calls from user memory.
#include "Driver/Video/Render2DDX9.h"

#include "Core/Runtime/Core.h"
#include "Core/Text/Hash.h"
#include "Core/Debug/Log.h"
#include "Core/IO/Stream.h"
#include "Core/IO/InMemStream.h"
#include "D3D9/d3d9.h"
#include "Driver/Video/Matrix4.h"
#include "Driver/Video/ResourcesDX9.h"
#include "Driver/Video/Texture.h"

#include <cmath>

static_assert(sizeof(Render2D::SpriteVertex) == 24, "sprite vertices are 24 bytes");
static_assert(sizeof(Render2D::Vertex) == 16, "line vertices are 16 bytes");

namespace {

// Position (float3), colour, texture coordinates (float2): the sprite vertex.
const u8 SpriteElements[4][8] = {
    {0, 0, 0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 0, 12, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 0, 16, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0xFF, 0, 0, 0, D3DDECLTYPE_UNUSED, 0, 0, 0},
};

// vs_1_1: oPos = (c3..c6) x v0, oD0 = v1, oT0 = v2.
const u32 SpriteVertexProgram[21] = {
    0xFFFE0101u,                           // vs_1_1
    0x0000001Fu, 0x80000000u, 0x900F0000u, // dcl_position v0
    0x0000001Fu, 0x8000000Au, 0x900F0001u, // dcl_color v1
    0x0000001Fu, 0x80000005u, 0x900F0002u, // dcl_texcoord v2
    0x00000014u, 0xC00F0000u, 0x90E40000u, 0xA0E40003u, // m4x4 oPos, v0, c3
    0x00000001u, 0xD00F0000u, 0x90E40001u, // mov oD0, v1
    0x00000001u, 0xE00F0000u, 0x90E40002u, // mov oT0, v2
    0x0000FFFFu,                           // end
};

// ps_1_1: r0 = v0 * t0.
const u32 SpriteFragmentShader[8] = {
    0xFFFF0101u,                                        // ps_1_1
    0x00000042u, 0xB00F0000u,                           // tex t0
    0x00000005u, 0x800F0000u, 0x90E40000u, 0xB0E40000u, // mul r0, v0, t0
    0x0000FFFFu,                                        // end
};

// How far below a whole pixel a corner may lie and still snap to it.
const f32 SnapTolerance = 1.0f / 1024.0f;

// floor of a corner coordinate: on screen it converts to a whole number and back
// exactly, for less than the general floor costs; the rest (far off, NaN) takes the
// library. A -0 comes back +0, which the half-pixel offsets make the same vertex.
inline f32 corner_floor(f32 v) {
    if (!(std::fabs(v) < 8388608.0f))
        return std::floor(v);
    const f32 t = f32(i32(v));
    return t > v ? t - 1.0f : t;
}

const u32 RecordHead = 20; // size word, class id, name position, one word, render-class tag

void put32(u8 *p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

// The record head followed by `length` payload bytes; the record's size, or 0 when it
// does not fit `size`.
u32 write_record(u8 *out, u32 size, const char *class_name, const u8 *payload, u32 length) {
    if (!out || size < RecordHead + length)
        return 0;
    put32(out, 16 + length);
    put32(out + 4, hash_string(class_name));
    put32(out + 8, 0);
    put32(out + 12, 0);
    put32(out + 16, RenderClassTagDX9);
    for (u32 i = 0; i < length; ++i)
        out[RecordHead + i] = payload[i];
    return RecordHead + length;
}

u32 write_token_record(u8 *out, u32 size, const char *class_name, const u32 *tokens, u32 count) {
    u8 payload[4 * 32];
    if (count > 32)
        return 0;
    for (u32 i = 0; i < count; ++i)
        put32(payload + 4 * i, tokens[i]);
    return write_record(out, size, class_name, payload, 4 * count);
}

// Loads a new resource from its built-in record; a failed load deletes it.
template <class R> R *load_builtin(R *resource, u32 (*record)(u8 *, u32)) {
    if (!resource)
        return nullptr;
    u8 bytes[RecordHead + 128];
    u32 size = record(bytes, sizeof(bytes));
    InMemStream stream(bytes, size);
    if (!resource->load(&stream)) {
        delete resource;
        return nullptr;
    }
    return resource;
}

template <class R> void release(R *&resource) {
    if (!resource)
        return;
    resource->unload();
    delete resource;
    resource = nullptr;
}

} // namespace

u32 Render2DDX9::vertex_decl_record(u8 *out, u32 size) {
    return write_record(out, size, "VertexDecl", &SpriteElements[0][0], sizeof(SpriteElements));
}

u32 Render2DDX9::vertex_prog_record(u8 *out, u32 size) {
    return write_token_record(out, size, "VertexProg", SpriteVertexProgram, countof(SpriteVertexProgram));
}

u32 Render2DDX9::fragment_shader_record(u8 *out, u32 size) {
    return write_token_record(out, size, "FragmentShader", SpriteFragmentShader, countof(SpriteFragmentShader));
}

Render2DDX9::Render2DDX9() : _vdecl(nullptr), _fshader(nullptr), _vprog(nullptr) {}

// The video system releases the resources before it deletes the batcher.
Render2DDX9::~Render2DDX9() {}

void Render2DDX9::_create_resources() {
    Render *render = _render;
    if (!render)
        return;
    // Created again on top of live ones: the old ones go first.
    release(_vdecl);
    release(_vprog);
    release(_fshader);
    _vdecl = load_builtin(render->create_vertex_decl("Render2DDX9:vdecl"), &vertex_decl_record);
    _vprog = load_builtin(render->create_vertex_prog("Render2DDX9:vprog"), &vertex_prog_record);
    _fshader = load_builtin(render->create_fragment_shader("Render2DDX9:fshader"), &fragment_shader_record);
}

bool Render2DDX9::create_resources(int unused) {
    (void)unused;
    _create_resources();
    return _vdecl && _vprog && _fshader;
}

bool Render2DDX9::release_resources() {
    release(_vdecl);
    release(_fshader);
    release(_vprog);
    return true;
}

void Render2DDX9::before_reset() { release_resources(); }

void Render2DDX9::after_reset() { _create_resources(); }

void Render2DDX9::begin() {
    if (_begun)
        return;
    Render *render = _render;
    if (!render)
        return;
    f32 w = f32(Core::Instance()->width()), h = f32(Core::Instance()->height());
    Matrix4<float> projection = Matrix4<float>::OrthoProjection(w, h, 100.0f, 100000.0f);
    // Pixel (X, Y) of a y-down screen comes in as (X, -Y).
    Matrix4<float> view;
    view(0, 3) = -w / 2.0f;
    view(1, 3) = h / 2.0f;
    render->set_view_matrix(view);
    render->set_projection_matrix(projection);
    Matrix4<float> combined = projection * view;
    render->set_vertexprog_const(3, combined.m, 4); // refused while shaders are off
    // Every fragment gets depth 0: the drawing order alone decides what covers what.
    Render::Viewport viewport;
    if (render->get_viewport(viewport)) {
        viewport.min_z = 0.0f;
        viewport.max_z = 0.0f;
        render->set_viewport(viewport);
    }
    render->clear_z(1.0f);
    render->select_vertex_decl(_vdecl);
    render->select_fragment_shader(_fshader);
    render->select_vertex_prog(_vprog);
    _begun = true;
}

void Render2DDX9::_flush(Render *render, Texture *texture, u32 triangles) {
    render->set_texture(0, nullptr);
    render->set_texture(0, texture);
    render->primitive_up(D3DPT_TRIANGLELIST, triangles, _vertices, sizeof(SpriteVertex));
}

void Render2DDX9::draw_group(int group) {
    if (group < 0 || group >= GroupCount || _sprites[group].is_empty())
        return;
    Render *render = _render;
    if (!render)
        return;
    render->select_vertex_decl(_vdecl);
    render->select_fragment_shader(_fshader);
    render->select_vertex_prog(_vprog);
    if (group == BlendOpaque) {
        render->set_z_write(true);
        render->set_alpha_blend(false);
    } else {
        render->set_z_write(false);
        render->set_alpha_blend(true);
        if (group == BlendAlpha)
            render->set_blend_func(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        else
            render->set_blend_func(D3DBLEND_ONE, D3DBLEND_ONE);
    }
    // Mirrored rectangles and flipping transforms turn a quad's winding over; they
    // are drawn all the same.
    render->set_cull_mode(D3DCULL_NONE);

    const Array<BatchedSprite> &sprites = _sprites[group];
    const Array<int> &order = _order[group];
    u32 n = order.count();
    for (u32 i = 0; i < n;) {
        const BatchedSprite &first = sprites[u32(order[i])];
        Texture *texture = first.texture;
        f32 depth = first.z;
        u32 triangles = 0;
        SpriteVertex *v = _vertices;
        for (; i < n; ++i) {
            const BatchedSprite &s = sprites[u32(order[i])];
            if (s.texture != texture || !(std::fabs(s.z - depth) < 0.001f))
                break;
            f32 W = texture ? f32(texture->width) : 0.0f, H = texture ? f32(texture->height) : 0.0f;
            f32 w = (s.u2 - s.u1) * W, h = (s.v2 - s.v1) * H;
            // Top left, bottom right, bottom left, top right; the two triangles are
            // corners 0 1 2 and 0 3 1.
            const f32 corners[4][4] = {{s.x, s.y, s.u1, s.v1},
                                       {s.x + w, s.y + h, s.u2, s.v2},
                                       {s.x, s.y + h, s.u1, s.v2},
                                       {s.x + w, s.y, s.u2, s.v1}};
            const Matrix2D<float> &m = s.transform;
            SpriteVertex quad[4];
            for (int k = 0; k < 4; ++k) {
                const f32 *c = corners[k];
                f32 X = m.m[0] * c[0] + m.m[1] * c[1] + m.m[2];
                f32 Y = m.m[3] * c[0] + m.m[4] * c[1] + m.m[5];
                // Whole pixels, half a pixel off for Direct3D 9's texel mapping, y upwards.
                // A corner a hair below a whole pixel is float error (frame rectangles of
                // pages whose size is no power of two): it belongs to that pixel.
                quad[k].x = corner_floor(X + SnapTolerance) - 0.5f;
                quad[k].y = 0.5f - corner_floor(Y + SnapTolerance);
                quad[k].z = s.z;
                quad[k].color = s.color;
                quad[k].u = c[2];
                quad[k].v = c[3];
            }
            v[0] = quad[0];
            v[1] = quad[1];
            v[2] = quad[2];
            v[3] = quad[0];
            v[4] = quad[3];
            v[5] = quad[1];
            v += 6;
            triangles += 2;
            // A full buffer is drawn and the run goes on in a new call.
            if (triangles >= MaxPrimitiveCount) {
                _flush(render, texture, triangles);
                triangles = 0;
                v = _vertices;
            }
        }
        if (triangles)
            _flush(render, texture, triangles);
    }
    render->set_cull_mode(D3DCULL_CCW);
}

void Render2DDX9::draw_geometry() {
    if (_triangles.is_empty() && _lines.is_empty())
        return;
    Render *render = _render;
    if (!render)
        return;
    render->set_z_write(true);
    render->set_z_func(D3DCMP_LESSEQUAL);
    render->set_alpha_blend(false);
    render->select_vertex_decl(Render::DefaultVertexDecl);
    render->select_fragment_shader(Render::DefaultFragmentShader);
    render->set_cull_mode(D3DCULL_NONE);
    render->set_texture(0, nullptr);
    render->primitive_up(D3DPT_TRIANGLELIST, _triangles.count() / 3, _triangles.data(), sizeof(Vertex));
    render->primitive_up(D3DPT_LINELIST, _lines.count() / 2, _lines.data(), sizeof(Vertex));
    render->set_cull_mode(D3DCULL_CCW);
    _triangles.clear();
    _lines.clear();
}
