// Drawing: vertex fetch, fixed-function transform, clipping, primitive assembly and
// the hand-over to the rasterizer.
#include "D3D9/Internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace d3d9sw {

struct VertexSource {
    const uint8_t *data[MaxStreams] = {};
    size_t size[MaxStreams] = {}; // SIZE_MAX when the caller's memory has no known end
    UINT stride[MaxStreams] = {};
    const uint8_t *indices = nullptr;
    bool index32 = false;
    UINT first = 0; // first vertex, or first index when indexed
    INT base = 0;   // added to every index
    bool check_range = false;
    UINT min_index = 0, vertex_count = 0;
};

namespace {

constexpr size_t Unknown = std::numeric_limits<size_t>::max();
enum { RsLighting = 137 };

UINT vertices_for(D3DPRIMITIVETYPE type, UINT n) {
    switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n * 2;
    case D3DPT_LINESTRIP: return n + 1;
    case D3DPT_TRIANGLELIST: return n * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n + 2;
    default: return 0;
    }
}

UINT type_size(int type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    default: return 4;
    }
}

struct CVert {
    float x, y, z, w;
    uint32_t color;
    float u, v;
};

inline float rd(const uint8_t *p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

uint32_t lerp_color(uint32_t a, uint32_t b, double t) {
    uint32_t out = 0;
    for (int sh = 24; sh >= 0; sh -= 8) {
        double ca = (double)(a >> sh & 0xFF), cb = (double)(b >> sh & 0xFF);
        double v = ca + (cb - ca) * t;
        out |= (uint32_t)std::min(255.0, std::max(0.0, v + 0.5)) << sh;
    }
    return out;
}

CVert lerp_vert(const CVert &a, const CVert &b, double t) {
    CVert r;
    r.x = (float)(a.x + ((double)b.x - a.x) * t);
    r.y = (float)(a.y + ((double)b.y - a.y) * t);
    r.z = (float)(a.z + ((double)b.z - a.z) * t);
    r.w = (float)(a.w + ((double)b.w - a.w) * t);
    r.color = lerp_color(a.color, b.color, t);
    r.u = (float)(a.u + ((double)b.u - a.u) * t);
    r.v = (float)(a.v + ((double)b.v - a.v) * t);
    return r;
}

// The clip volume with a guard band in x and y, so that screen coordinates stay
// well inside what the fixed-point edge functions can hold.
struct Clipper {
    float gx, gy;
    static constexpr int Planes = 7;
    double dist(const CVert &v, int plane) const {
        switch (plane) {
        case 0: return v.x + (double)gx * v.w;
        case 1: return (double)gx * v.w - v.x;
        case 2: return v.y + (double)gy * v.w;
        case 3: return (double)gy * v.w - v.y;
        case 4: return v.z;
        case 5: return (double)v.w - v.z;
        default: return v.w - 1e-6;
        }
    }
    // A point made on a plane lies exactly on it, however far away its ends were.
    CVert cut(const CVert &a, const CVert &b, double t, int plane) const {
        CVert r = lerp_vert(a, b, t);
        switch (plane) {
        case 0: r.x = -gx * r.w; break;
        case 1: r.x = gx * r.w; break;
        case 2: r.y = -gy * r.w; break;
        case 3: r.y = gy * r.w; break;
        case 4: r.z = 0; break;
        case 5: r.z = r.w; break;
        default: break;
        }
        return r;
    }
    unsigned outcode(const CVert &v) const {
        unsigned c = 0;
        for (int p = 0; p < Planes; ++p)
            if (dist(v, p) < 0)
                c |= 1u << p;
        return c;
    }
    // Clips a convex polygon in place; returns the new vertex count.
    int polygon(CVert *poly, int n, CVert *tmp, unsigned planes) const {
        for (int p = 0; p < Planes && n > 0; ++p) {
            if (!(planes & (1u << p)))
                continue;
            int m = 0;
            for (int i = 0; i < n; ++i) {
                const CVert &a = poly[i], &b = poly[(i + 1) % n];
                double da = dist(a, p), db = dist(b, p);
                if (da >= 0)
                    tmp[m++] = a;
                if ((da >= 0) != (db >= 0))
                    tmp[m++] = cut(a, b, da / (da - db), p);
            }
            std::copy(tmp, tmp + m, poly);
            n = m;
        }
        return n;
    }
    bool segment(CVert &a, CVert &b) const {
        double t0 = 0, t1 = 1;
        for (int p = 0; p < Planes; ++p) {
            double da = dist(a, p), db = dist(b, p);
            if (da < 0 && db < 0)
                return false;
            if (da < 0)
                t0 = std::max(t0, da / (da - db));
            else if (db < 0)
                t1 = std::min(t1, da / (da - db));
        }
        if (t0 > t1)
            return false;
        CVert na = t0 > 0 ? lerp_vert(a, b, t0) : a, nb = t1 < 1 ? lerp_vert(a, b, t1) : b;
        a = na;
        b = nb;
        return true;
    }
};

struct ScreenMap {
    float x0, y0, hw, hh, z0, dz;
    RVertex operator()(const CVert &c) const {
        float rhw = 1.0f / c.w;
        RVertex r;
        r.x = x0 + (1.0f + c.x * rhw) * hw;
        r.y = y0 + (1.0f - c.y * rhw) * hh;
        r.z = z0 + c.z * rhw * dz;
        r.rhw = rhw;
        r.color = c.color;
        r.u = c.u;
        r.v = c.v;
        return r;
    }
};

void multiply(const D3DMATRIX &a, const D3DMATRIX &b, D3DMATRIX &out) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                          a.m[i][3] * b.m[3][j];
}

} // namespace

bool Device::_make_pipe(PixelPipe &p, SamplerView &view) {
    const DeviceState &s = _state;
    p.z_enable = s.rs[D3DRS_ZENABLE] != 0 && _ds != nullptr;
    p.z_write = s.rs[D3DRS_ZWRITEENABLE] != 0;
    p.z_func = s.rs[D3DRS_ZFUNC];
    float bias;
    std::memcpy(&bias, &s.rs[D3DRS_DEPTHBIAS], 4);
    p.depth_bias = std::isfinite(bias) ? bias : 0.0f;
    p.alpha_test = s.rs[D3DRS_ALPHATESTENABLE] != 0;
    p.alpha_func = s.rs[D3DRS_ALPHAFUNC];
    p.alpha_ref = s.rs[D3DRS_ALPHAREF] & 0xFF;
    p.blend = s.rs[D3DRS_ALPHABLENDENABLE] != 0;
    p.src_blend = s.rs[D3DRS_SRCBLEND];
    p.dst_blend = s.rs[D3DRS_DESTBLEND];
    DWORD cw = s.rs[D3DRS_COLORWRITEENABLE];
    p.write_mask = (cw & 1 ? 0x00FF0000u : 0) | (cw & 2 ? 0x0000FF00u : 0) | (cw & 4 ? 0x000000FFu : 0) |
                   (cw & 8 ? 0xFF000000u : 0);
    p.color_op = s.tss[0][D3DTSS_COLOROP];
    p.color_arg1 = s.tss[0][D3DTSS_COLORARG1];
    p.color_arg2 = s.tss[0][D3DTSS_COLORARG2];
    p.alpha_op = s.tss[0][D3DTSS_ALPHAOP];
    p.alpha_arg1 = s.tss[0][D3DTSS_ALPHAARG1];
    p.alpha_arg2 = s.tss[0][D3DTSS_ALPHAARG2];
    p.cull = s.rs[D3DRS_CULLMODE];
    p.texture = nullptr;
    BaseTexture *t = s.textures[0];
    if (t && !t->is_cube()) {
        view.level_count = 0;
        for (UINT l = 0; l < t->level_count && l < (UINT)MaxLevels; ++l) {
            Surface *lv = t->sample_level(l);
            TexLevelView &tv = view.levels[view.level_count++];
            tv.texels = lv->texels();
            tv.width = (int)lv->width;
            tv.height = (int)lv->height;
            tv.stride = (int)lv->width;
        }
        const DWORD *ss = s.samp[0];
        view.opaque = t->format == D3DFMT_X8R8G8B8;
        view.address_u = ss[D3DSAMP_ADDRESSU];
        view.address_v = ss[D3DSAMP_ADDRESSV];
        view.border = ss[D3DSAMP_BORDERCOLOR];
        view.mag_filter = ss[D3DSAMP_MAGFILTER];
        view.min_filter = ss[D3DSAMP_MINFILTER];
        view.mip_filter = ss[D3DSAMP_MIPFILTER];
        float lod;
        std::memcpy(&lod, &ss[D3DSAMP_MIPMAPLODBIAS], 4);
        view.lod_bias = std::isfinite(lod) ? lod : 0.0f;
        view.max_level = (int)std::min<DWORD>(ss[D3DSAMP_MAXMIPLEVEL], MaxLevels);
        p.texture = view.level_count ? &view : nullptr;
    }
    return true;
}

RasterTarget Device::_target() const {
    RasterTarget t;
    t.color = _rt->argb();
    t.color_stride = (int)_rt->width;
    t.color_opaque = _rt->format == D3DFMT_X8R8G8B8;
    if (_ds) {
        t.depth = _ds->depth();
        t.depth_stride = (int)_ds->width;
        t.depth_width = (int)_ds->width;
        t.depth_height = (int)_ds->height;
    }
    _clip_rect(t.clip_x0, t.clip_y0, t.clip_x1, t.clip_y1);
    return t;
}

namespace {

// The parts of a vertex the draw reads from each stream.
struct StreamUse {
    int stream, offset;
    UINT bytes;
};

// Checks that every vertex the draw reads lies inside its stream, and fills `index`
// with the vertex of each position when the draw has indices.
HRESULT check_vertices(const VertexLayout &lay, const VertexSource &src, UINT nv, std::vector<uint32_t> &index) {
    index.resize(nv);
    const StreamUse uses[3] = {{lay.pos_stream, lay.pos_offset, type_size(lay.pos_type)},
                               {lay.color_stream, lay.color_offset, 4},
                               {lay.tex_stream, lay.tex_offset, type_size(lay.tex_type)}};
    for (const StreamUse &u : uses)
        if (u.stream >= 0 && !src.data[u.stream])
            return D3DERR_INVALIDCALL;
    // Without indices the vertices run first .. first + nv - 1: the last one reaches
    // furthest into every stream.
    if (!src.indices) {
        uint64_t last = (uint64_t)src.first + nv - 1;
        if (last > 0xFFFFFFFFull)
            return D3DERR_INVALIDCALL;
        for (const StreamUse &u : uses) {
            if (u.stream < 0 || src.size[u.stream] == Unknown)
                continue;
            if (last * src.stride[u.stream] + (uint64_t)u.offset + u.bytes > src.size[u.stream])
                return D3DERR_INVALIDCALL;
        }
        return D3D_OK;
    }
    for (UINT i = 0; i < nv; ++i) {
        uint32_t raw;
        if (src.index32) {
            std::memcpy(&raw, src.indices + (size_t)(src.first + i) * 4, 4);
        } else {
            uint16_t r16;
            std::memcpy(&r16, src.indices + (size_t)(src.first + i) * 2, 2);
            raw = r16;
        }
        if (src.check_range && (raw < src.min_index || raw - src.min_index >= src.vertex_count))
            return D3DERR_INVALIDCALL;
        int64_t idx = (int64_t)raw + src.base;
        if (idx < 0 || idx > 0xFFFFFFFFll)
            return D3DERR_INVALIDCALL;
        for (const StreamUse &u : uses) {
            if (u.stream < 0 || src.size[u.stream] == Unknown)
                continue;
            uint64_t end = (uint64_t)idx * src.stride[u.stream] + (uint64_t)u.offset + u.bytes;
            if (end > src.size[u.stream])
                return D3DERR_INVALIDCALL;
        }
        index[i] = (uint32_t)idx;
    }
    return D3D_OK;
}

// Broken input (NaN or infinite positions) drops the primitive instead of reaching
// the fixed-point edge arithmetic.
inline bool finite_position(const CVert &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// One draw call's primitives, from fetched vertices to the rasterizer: the
// fixed-function transform (with the lighting result when lighting is on: no lights
// and no ambient leave the colour black, the alpha from the vertex), clipping, and
// the rectangles that pairs of triangles make.
class Assembly {
public:
    Assembly(const VertexLayout &lay, const VertexSource &src, const D3DMATRIX &m, const DeviceState &state,
             const RasterTarget &target, const PixelPipe &pipe)
        : _lay(lay), _src(src), _m(m), _lighting(state.rs[RsLighting] != 0), _fill(state.rs[D3DRS_FILLMODE]),
          _flat(state.rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT), _target(target), _pipe(pipe), _rects(target, pipe) {
        const D3DVIEWPORT9 &vp = state.viewport;
        _clip = Clipper{std::max(1.0f, 8192.0f / (vp.Width * 0.5f)), std::max(1.0f, 8192.0f / (vp.Height * 0.5f))};
        _map = ScreenMap{(float)vp.X, (float)vp.Y, vp.Width * 0.5f, vp.Height * 0.5f, vp.MinZ, vp.MaxZ - vp.MinZ};
    }

    // The batcher's sprites: a list of quads in its own vertex layout (position,
    // colour and texture coordinates packed in 24 bytes of stream 0) under a
    // transform that maps x and y each on its own with w = 1. Their vertices are
    // read per quad as drawing goes (see sprite_quad) instead of all up front.
    bool is_sprite_list(D3DPRIMITIVETYPE type, UINT count) const {
        const D3DMATRIX &m = _m;
        const bool screen_space = m.m[0][1] == 0 && m.m[0][3] == 0 && m.m[1][0] == 0 && m.m[1][3] == 0 &&
                                  m.m[2][0] == 0 && m.m[2][1] == 0 && m.m[2][3] == 0 && m.m[3][3] == 1;
        return raster_fast_paths() && type == D3DPT_TRIANGLELIST && !_src.indices && count >= 2 &&
               _fill == D3DFILL_SOLID && screen_space && _lay.pos_stream == 0 && _lay.pos_offset == 0 &&
               _lay.pos_type == D3DDECLTYPE_FLOAT3 && _lay.color_stream == 0 && _lay.color_offset == 12 &&
               _lay.tex_stream == 0 && _lay.tex_offset == 16 && _lay.tex_type == D3DDECLTYPE_FLOAT2 &&
               _src.stride[0] >= 24;
    }

    void load_vertex(size_t vi, CVert &o) const;
    void draw(D3DPRIMITIVETYPE type, UINT count, const CVert *cv);
    void draw_sprite_list(UINT count);

private:
    void _point(const CVert &a);
    void _line(CVert a, CVert b);
    void _triangle(CVert a, CVert b, CVert c, uint32_t provoking);
    void _triangle_pair(UINT &i, UINT count, const CVert *v);
    bool _plain(const CVert &v, const CVert &first) const {
        return finite_position(v) && _clip.outcode(v) == 0 && v.color == first.color && v.z == first.z &&
               v.w == first.w;
    }
    bool _draw_rectangle(const RVertex *const *q, const RVertex *const *second, bool batcher);
    bool _rectangle(const CVert *v);
    int _batcher_quad(const CVert *v);
    bool _sprite_quad(const uint8_t *q, size_t record);

    const VertexLayout &_lay;
    const VertexSource &_src;
    const D3DMATRIX &_m;
    const bool _lighting;
    const DWORD _fill;
    const bool _flat;
    const RasterTarget &_target;
    const PixelPipe &_pipe;
    RectRaster _rects;
    Clipper _clip;
    ScreenMap _map;
};

void Assembly::load_vertex(size_t vi, CVert &o) const {
    const VertexLayout &lay = _lay;
    const VertexSource &src = _src;
    const D3DMATRIX &m = _m;
    const uint8_t *pp = src.data[lay.pos_stream] + vi * src.stride[lay.pos_stream] + lay.pos_offset;
    float in[4] = {rd(pp), rd(pp + 4), 0.0f, 1.0f};
    if (lay.pos_type >= D3DDECLTYPE_FLOAT3)
        in[2] = rd(pp + 8);
    if (lay.pos_type == D3DDECLTYPE_FLOAT4)
        in[3] = rd(pp + 12);
    o.x = in[0] * m.m[0][0] + in[1] * m.m[1][0] + in[2] * m.m[2][0] + in[3] * m.m[3][0];
    o.y = in[0] * m.m[0][1] + in[1] * m.m[1][1] + in[2] * m.m[2][1] + in[3] * m.m[3][1];
    o.z = in[0] * m.m[0][2] + in[1] * m.m[1][2] + in[2] * m.m[2][2] + in[3] * m.m[3][2];
    o.w = in[0] * m.m[0][3] + in[1] * m.m[1][3] + in[2] * m.m[2][3] + in[3] * m.m[3][3];
    uint32_t color = 0xFFFFFFFFu;
    if (lay.color_stream >= 0) {
        const uint8_t *cp = src.data[lay.color_stream] + vi * src.stride[lay.color_stream] + lay.color_offset;
        std::memcpy(&color, cp, 4);
        if (_lighting)
            color &= 0xFF000000u;
    } else if (_lighting) {
        color = 0;
    }
    o.color = color;
    o.u = o.v = 0.0f;
    if (lay.tex_stream >= 0) {
        const uint8_t *tp = src.data[lay.tex_stream] + vi * src.stride[lay.tex_stream] + lay.tex_offset;
        o.u = rd(tp);
        if (lay.tex_type != D3DDECLTYPE_FLOAT1)
            o.v = rd(tp + 4);
    }
}

void Assembly::_point(const CVert &a) {
    if (finite_position(a) && _clip.outcode(a) == 0)
        raster_point(_target, _pipe, _map(a));
}

void Assembly::_line(CVert a, CVert b) {
    if (_flat)
        b.color = a.color;
    if (finite_position(a) && finite_position(b) && _clip.segment(a, b))
        raster_line(_target, _pipe, _map(a), _map(b));
}

void Assembly::_triangle(CVert a, CVert b, CVert c, uint32_t provoking) {
    if (!finite_position(a) || !finite_position(b) || !finite_position(c))
        return;
    if (_flat)
        a.color = b.color = c.color = provoking;
    CVert poly[16] = {a, b, c}, tmp[16];
    int n = 3;
    unsigned oa = _clip.outcode(a), ob = _clip.outcode(b), oc = _clip.outcode(c);
    if (oa & ob & oc)
        return;
    if (oa | ob | oc)
        n = _clip.polygon(poly, 3, tmp, oa | ob | oc);
    if (n < 3)
        return;
    RVertex r[16];
    for (int i = 0; i < n; ++i)
        r[i] = _map(poly[i]);
    if (_fill == D3DFILL_SOLID || (_fill != D3DFILL_WIREFRAME && _fill != D3DFILL_POINT)) {
        for (int i = 1; i + 1 < n; ++i)
            raster_triangle(_target, _pipe, r[0], r[i], r[i + 1]);
        return;
    }
    if (raster_is_culled(_pipe, r[0], r[1], r[2]))
        return;
    for (int i = 0; i < n; ++i) {
        if (_fill == D3DFILL_WIREFRAME)
            raster_line(_target, _pipe, r[i], r[(i + 1) % n]);
        else
            raster_point(_target, _pipe, r[i]);
    }
}

// Two triangles that make an axis-aligned rectangle with one colour, one depth and
// texture coordinates on one plane (every sprite) are drawn as that rectangle: one
// span per row instead of two. q: the first triangle's corners and the other one's
// own corner; second: the second triangle.
// batcher: q holds the batcher's corners (see _batcher_quad), whose bounds and
// corner test need no loops.
bool Assembly::_draw_rectangle(const RVertex *const *q, const RVertex *const *second, bool batcher) {
    float x0 = std::min(q[0]->x, q[1]->x), x1 = std::max(q[0]->x, q[1]->x);
    float y0 = std::min(q[0]->y, q[1]->y), y1 = std::max(q[0]->y, q[1]->y);
    if (!batcher) {
        for (int i = 2; i < 4; ++i) {
            x0 = std::min(x0, q[i]->x);
            x1 = std::max(x1, q[i]->x);
            y0 = std::min(y0, q[i]->y);
            y1 = std::max(y1, q[i]->y);
        }
        int corners = 0;
        for (int i = 0; i < 4; ++i) {
            const RVertex *c = q[i];
            if ((c->x != x0 && c->x != x1) || (c->y != y0 && c->y != y1))
                return false;
            corners |= 1 << ((c->x == x1 ? 1 : 0) + (c->y == y1 ? 2 : 0));
        }
        if (corners != 15 || x0 == x1 || y0 == y1)
            return false;
    }
    // The fourth corner must lie on the plane of the first triangle's coordinates.
    const RVertex &a = *q[0], &b = *q[1], &c = *q[2];
    double det = ((double)b.x - a.x) * ((double)c.y - a.y) - ((double)c.x - a.x) * ((double)b.y - a.y);
    if (det == 0)
        return false;
    double px = q[3]->x - a.x, py = q[3]->y - a.y;
    double l1, l2;
    if (batcher && px == (double)b.x - a.x) {
        // c below a and the fourth corner beside it: both quotients divide the very
        // product det is, and come out 1 and -1 exactly.
        l1 = 1.0;
        l2 = -1.0;
    } else {
        l1 = (px * ((double)c.y - a.y) - py * ((double)c.x - a.x)) / det;
        l2 = (py * ((double)b.x - a.x) - px * ((double)b.y - a.y)) / det;
    }
    for (int k = 0; k < 2; ++k) {
        double a0 = k ? a.v : a.u, a1 = k ? b.v : b.u, a2 = k ? c.v : c.u;
        double want = a0 + l1 * (a1 - a0) + l2 * (a2 - a0), got = k ? q[3]->v : q[3]->u;
        if (std::fabs(want - got) > 1e-6 * (1.0 + std::fabs(got)))
            return false;
    }
    if ((_pipe.cull == D3DCULL_CW || _pipe.cull == D3DCULL_CCW) &&
        (raster_is_culled(_pipe, a, b, c) || raster_is_culled(_pipe, *second[0], *second[1], *second[2])))
        return false; // let the triangles decide each on its own
    _rects.draw(a, b, c, x0, y0, x1, y1);
    return true;
}

bool Assembly::_rectangle(const CVert *v) {
    for (int i = 0; i < 6; ++i)
        if (!_plain(v[i], v[0]))
            return false;
    RVertex r[6];
    for (int i = 0; i < 6; ++i)
        r[i] = _map(v[i]);
    // The second triangle must share two corners with the first.
    int shared = 0, other = -1;
    for (int i = 3; i < 6; ++i) {
        bool same = false;
        for (int j = 0; j < 3; ++j)
            same |= r[i].x == r[j].x && r[i].y == r[j].y && r[i].u == r[j].u && r[i].v == r[j].v;
        if (same)
            ++shared;
        else
            other = i;
    }
    if (shared != 2 || other < 0)
        return false;
    const RVertex *q[4] = {&r[0], &r[1], &r[2], &r[other]}, *second[3] = {&r[3], &r[4], &r[5]};
    return _draw_rectangle(q, second, false);
}

// The batcher's quads repeat two corners exactly: top left, bottom right, bottom
// left, top left, top right, bottom right. The repeats need neither checks nor
// mapping; what _rectangle would decide about the pair, this decides the same.
// 1: drawn; 0: not a rectangle; -1: another arrangement, for the general test.
int Assembly::_batcher_quad(const CVert *v) {
    if (std::memcmp(&v[3], &v[0], sizeof(CVert)) != 0 || std::memcmp(&v[5], &v[1], sizeof(CVert)) != 0)
        return -1;
    if (!_plain(v[0], v[0]) || !_plain(v[1], v[0]) || !_plain(v[2], v[0]) || !_plain(v[4], v[0]))
        return 0;
    RVertex r0 = _map(v[0]), r1 = _map(v[1]), r2 = _map(v[2]), r4 = _map(v[4]);
    if (!(r2.x == r0.x && r2.y == r1.y && r4.x == r1.x && r4.y == r0.y && r0.x != r1.x && r0.y != r1.y))
        return -1;
    const RVertex *q[4] = {&r0, &r1, &r2, &r4}, *second[3] = {&r0, &r4, &r1};
    return _draw_rectangle(q, second, true) ? 1 : 0;
}

// A quad of the sprite list, from its six vertex records at `q`, when it is one the
// batcher makes and it can be drawn as a rectangle: false leaves the pair to the
// general code. The vertices are computed as load_vertex, _plain and the screen map
// would compute them, with what the screen-space transform makes of them: x and y
// each from one product and one sum (the zero terms add signed zeros at most, which
// nothing below tells apart), w = 1 exactly, so 1/w = 1 and the clip planes reduce
// to plain bounds.
bool Assembly::_sprite_quad(const uint8_t *q, size_t record) {
    if (std::memcmp(q + 3 * record, q, 24) != 0 || std::memcmp(q + 5 * record, q + record, 24) != 0)
        return false;
    const D3DMATRIX &m = _m;
    RVertex r[4];
    static const int corner[4] = {0, 1, 2, 4};
    float z = 0;
    uint32_t color = 0;
    for (int k = 0; k < 4; ++k) {
        const uint8_t *p = q + corner[k] * record;
        float in0 = rd(p), in1 = rd(p + 4), in2 = rd(p + 8);
        if (!std::isfinite(in0) || !std::isfinite(in1) || !std::isfinite(in2))
            return false;
        float cx = in0 * m.m[0][0] + m.m[3][0];
        float cy = in1 * m.m[1][1] + m.m[3][1];
        float cz = in0 * m.m[0][2] + in1 * m.m[1][2] + in2 * m.m[2][2] + 1.0f * m.m[3][2];
        uint32_t c;
        std::memcpy(&c, p + 12, 4);
        if (_lighting)
            c &= 0xFF000000u;
        if (k == 0) {
            z = cz;
            color = c;
        }
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(cz) || !(cx >= -_clip.gx) ||
            !(cx <= _clip.gx) || !(cy >= -_clip.gy) || !(cy <= _clip.gy) || !(cz >= 0.0f) || !(cz <= 1.0f) ||
            c != color || cz != z)
            return false;
        r[k].x = _map.x0 + (1.0f + cx) * _map.hw;
        r[k].y = _map.y0 + (1.0f - cy) * _map.hh;
        r[k].z = _map.z0 + cz * _map.dz;
        r[k].rhw = 1.0f;
        r[k].color = c;
        r[k].u = rd(p + 16);
        r[k].v = rd(p + 20);
    }
    const RVertex &r0 = r[0], &r1 = r[1], &r2 = r[2], &r4 = r[3];
    if (!(r2.x == r0.x && r2.y == r1.y && r4.x == r1.x && r4.y == r0.y && r0.x != r1.x && r0.y != r1.y))
        return false;
    const RVertex *corners[4] = {&r0, &r1, &r2, &r4}, *second[3] = {&r0, &r4, &r1};
    return _draw_rectangle(corners, second, true);
}

// Triangle i of a list, with its successor (v[3..5]) drawn as one rectangle with it
// when the pair makes one; i moves past the pair then.
void Assembly::_triangle_pair(UINT &i, UINT count, const CVert *v) {
    if (i + 1 < count && _fill == D3DFILL_SOLID) {
        int quad = _batcher_quad(v);
        if (quad > 0 || (quad < 0 && _rectangle(v))) {
            ++i; // the pair was drawn as one rectangle
            return;
        }
    }
    _triangle(v[0], v[1], v[2], v[0].color);
}

void Assembly::draw_sprite_list(UINT count) {
    const size_t record = _src.stride[0];
    const uint8_t *const list = _src.data[0] + (size_t)_src.first * record;
    for (UINT i = 0; i < count; ++i) {
        if (i + 1 < count && _sprite_quad(list + (size_t)i * 3 * record, record)) {
            ++i;
            continue;
        }
        CVert local[6];
        UINT n = i + 1 < count ? 6 : 3;
        for (UINT k = 0; k < n; ++k)
            load_vertex((size_t)_src.first + 3 * i + k, local[k]);
        _triangle_pair(i, count, local);
    }
}

void Assembly::draw(D3DPRIMITIVETYPE type, UINT count, const CVert *cv) {
    switch (type) {
    case D3DPT_POINTLIST:
        for (UINT i = 0; i < count; ++i)
            _point(cv[i]);
        break;
    case D3DPT_LINELIST:
        for (UINT i = 0; i < count; ++i)
            _line(cv[2 * i], cv[2 * i + 1]);
        break;
    case D3DPT_LINESTRIP:
        for (UINT i = 0; i < count; ++i)
            _line(cv[i], cv[i + 1]);
        break;
    case D3DPT_TRIANGLELIST:
        for (UINT i = 0; i < count; ++i)
            _triangle_pair(i, count, &cv[3 * i]);
        break;
    case D3DPT_TRIANGLESTRIP:
        for (UINT i = 0; i < count; ++i) {
            if (i % 2 == 0)
                _triangle(cv[i], cv[i + 1], cv[i + 2], cv[i].color);
            else
                _triangle(cv[i], cv[i + 2], cv[i + 1], cv[i].color);
        }
        break;
    case D3DPT_TRIANGLEFAN:
        for (UINT i = 0; i < count; ++i)
            _triangle(cv[0], cv[i + 1], cv[i + 2], cv[i + 1].color);
        break;
    default:
        break;
    }
}

} // namespace

HRESULT Device::_draw(D3DPRIMITIVETYPE type, UINT count, const VertexSource &src) {
    if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN || !_in_scene)
        return D3DERR_INVALIDCALL;
    VertexDecl *decl = _state.decl;
    if (!decl || decl->layout.pos_stream < 0)
        return D3DERR_INVALIDCALL;
    if (count == 0)
        return D3D_OK;
    if (count > 0xFFFFF)
        return D3DERR_INVALIDCALL;
    const VertexLayout &lay = decl->layout;
    const UINT nv = vertices_for(type, count);
    static thread_local std::vector<uint32_t> index;
    HRESULT checked = check_vertices(lay, src, nv, index);
    if (FAILED(checked))
        return checked;
    if (_lost != Lost::None || !_rt)
        return D3D_OK; // a lost device takes draws and drops them

    D3DMATRIX wv, m;
    multiply(_state.world, _state.view, wv);
    multiply(wv, _state.proj, m);
    PixelPipe pipe;
    SamplerView view;
    _make_pipe(pipe, view);
    RasterTarget target = _target();
    if (target.clip_x0 >= target.clip_x1 || target.clip_y0 >= target.clip_y1)
        return D3D_OK;
    if (pipe.z_enable && pipe.z_write)
        _ds->depth_fill = -1; // the depth buffer may change
    Assembly assembly(lay, src, m, _state, target, pipe);
    if (assembly.is_sprite_list(type, count)) {
        assembly.draw_sprite_list(count);
        return D3D_OK;
    }
    static thread_local std::vector<CVert> cv;
    cv.resize(nv);
    for (UINT i = 0; i < nv; ++i)
        assembly.load_vertex(src.indices ? index[i] : (size_t)src.first + i, cv[i]);
    assembly.draw(type, count, cv.data());
    return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void *vertices, UINT stride) {
    if (count == 0) // nothing to draw, whatever the pointer (an empty list may have none)
        return D3D_OK;
    if (!vertices || stride == 0)
        return D3DERR_INVALIDCALL;
    VertexSource src;
    src.data[0] = static_cast<const uint8_t *>(vertices);
    src.size[0] = Unknown;
    src.stride[0] = stride;
    HRESULT hr = _draw(type, count, src);
    if (SUCCEEDED(hr))
        apply_stream(0, nullptr, 0, 0); // drawing from user memory leaves stream 0 unset
    return hr;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_index, UINT vertex_count, UINT count,
                                       const void *indices, D3DFORMAT index_format, const void *vertices,
                                       UINT stride) {
    if (count == 0)
        return D3D_OK;
    if (!vertices || !indices || stride == 0 || vertex_count == 0 ||
        (index_format != D3DFMT_INDEX16 && index_format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    VertexSource src;
    src.data[0] = static_cast<const uint8_t *>(vertices);
    src.size[0] = Unknown;
    src.stride[0] = stride;
    src.indices = static_cast<const uint8_t *>(indices);
    src.index32 = index_format == D3DFMT_INDEX32;
    src.check_range = true;
    src.min_index = min_index;
    src.vertex_count = vertex_count;
    HRESULT hr = _draw(type, count, src);
    if (SUCCEEDED(hr)) {
        apply_stream(0, nullptr, 0, 0);
        apply_indices(nullptr);
    }
    return hr;
}

static void fill_streams(const DeviceState &s, VertexSource &src) {
    for (int i = 0; i < MaxStreams; ++i) {
        const StreamSource &st = s.streams[i];
        if (!st.buffer)
            continue;
        src.data[i] = st.buffer->data.data() + st.offset;
        src.size[i] = st.buffer->data.size() - st.offset;
        src.stride[i] = st.stride;
    }
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT count) {
    VertexSource src;
    fill_streams(_state, src);
    src.first = start_vertex;
    return _draw(type, count, src);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT min_index, UINT vertex_count,
                                     UINT start_index, UINT count) {
    IndexBuffer *ib = _state.indices;
    if (!ib || vertex_count == 0)
        return D3DERR_INVALIDCALL;
    UINT isize = ib->format == D3DFMT_INDEX32 ? 4 : 2;
    uint64_t needed = ((uint64_t)start_index + vertices_for(type, count)) * isize;
    if (needed > ib->data.size())
        return D3DERR_INVALIDCALL;
    VertexSource src;
    fill_streams(_state, src);
    src.indices = ib->data.data();
    src.index32 = isize == 4;
    src.first = start_index;
    src.base = base_vertex;
    (void)min_index;
    return _draw(type, count, src);
}

} // namespace d3d9sw
