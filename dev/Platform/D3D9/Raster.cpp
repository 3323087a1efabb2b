// Triangle, line and point rasterization with span shading. Edges are exact in
// 1/256-pixel fixed point; texels are fetched in 16.16 fixed point.
#include "D3D9/Raster.h"
#include "D3D9/RasterKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d9sw {
namespace {

constexpr int Chunk = 256;

// Numeric values of the Direct3D enumerations the pipe carries.
enum { CmpNever = 1, CmpLess, CmpEqual, CmpLessEqual, CmpGreater, CmpNotEqual, CmpGreaterEqual, CmpAlways };
enum {
    BlendZero = 1, BlendOne, BlendSrcColor, BlendInvSrcColor, BlendSrcAlpha, BlendInvSrcAlpha, BlendDestAlpha,
    BlendInvDestAlpha, BlendDestColor, BlendInvDestColor, BlendSrcAlphaSat
};
enum { OpDisable = 1, OpSelect1, OpSelect2, OpModulate, OpModulate2x, OpModulate4x, OpAdd, OpAddSigned,
       OpSubtract = 10 };
enum { ArgDiffuse = 0, ArgCurrent = 1, ArgTexture = 2, ArgComplement = 0x10, ArgAlphaReplicate = 0x20 };
enum { AddrWrap = 1, AddrMirror, AddrClamp, AddrBorder, AddrMirrorOnce };
enum { FilterNone = 0, FilterPoint, FilterLinear };
enum { CullNone = 1, CullCW, CullCCW };

// A run of opaque white: what an unbound texture or a white diffuse colour reads as.
struct WhiteRun {
    uint32_t v[Chunk];
    constexpr WhiteRun() : v() {
        for (uint32_t &w : v)
            w = 0xFFFFFFFFu;
    }
};
constexpr WhiteRun white_run;
const uint32_t *const White = white_run.v;

inline uint32_t div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

inline int64_t floor_div(int64_t a, int64_t b) { // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }
// ceil(a / 256): the shift floors, negative values included.
inline int64_t ceil_pixel(int64_t a) { return -((-a) >> 8); }

// floor(a / b) and ceil(a / b) for b > 0 and |a| < 2^52, through a floating-point
// estimate that integer checks correct: much cheaper than a 64-bit division, and
// these run for every row of every primitive.
inline int64_t floor_div_fast(int64_t a, int64_t b) {
    int64_t q = (int64_t)std::floor((double)a / (double)b);
    while (q * b > a)
        --q;
    while ((q + 1) * b <= a)
        ++q;
    return q;
}
inline int64_t ceil_div_fast(int64_t a, int64_t b) { return -floor_div_fast(-a, b); }

// Two-lane lerp: f in 0..256 weights b.
inline uint32_t lerp_px(uint32_t a, uint32_t b, uint32_t f) {
    uint32_t g = 256 - f;
    uint32_t rb = ((a & 0x00FF00FFu) * g + (b & 0x00FF00FFu) * f + 0x00800080u) >> 8;
    uint32_t ag = (((a >> 8) & 0x00FF00FFu) * g + ((b >> 8) & 0x00FF00FFu) * f + 0x00800080u) >> 8;
    return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
}

// Rows first, then columns: the vector kernels round in the same order.
inline uint32_t bilerp(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t fx, uint32_t fy) {
    return lerp_px(lerp_px(p00, p01, fy), lerp_px(p10, p11, fy), fx);
}

#if defined(__SSE2__)
// Column weights {256 - f x4, f x4} for every 8-bit fraction f.
struct ColumnWeights {
    __m128i w[256];
    ColumnWeights() {
        for (int f = 0; f < 256; ++f)
            w[f] = _mm_set_epi16((short)f, (short)f, (short)f, (short)f, (short)(256 - f), (short)(256 - f),
                                 (short)(256 - f), (short)(256 - f));
    }
};
const ColumnWeights column_weights;

// n bilinear taps along a run: texel (u >> 16, v >> 16) and its right and lower
// neighbours all lie inside the level (the lower one only where its weight is not 0).
void bilinear_run(const TexLevelView &L, int32_t u, int32_t du, int32_t v, int32_t dv, int n, uint32_t *out) {
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128), full = _mm_set1_epi16(256);
    int k = 0;
    if (dv == 0) { // one pair of rows for the whole run, two pixels per step
        const uint32_t *r0 = L.texels + (size_t)(v >> 16) * L.stride;
        int fy = (v >> 8) & 0xFF;
        const uint32_t *r1 = fy ? r0 + L.stride : r0;
        const __m128i wy = _mm_set1_epi16((short)fy), wy0 = _mm_sub_epi16(full, wy);
        if (cpu_has_avx2()) {
            k = bilinear_rows_avx2(r0, r1, fy, u, du, n, out);
            u += k * du;
        }
        for (; k + 2 <= n; k += 2, u += 2 * du) {
            int32_t ub = u + du;
            int xa = u >> 16, xb = ub >> 16;
            __m128i t = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)(r0 + xa)),
                                           _mm_loadl_epi64((const __m128i *)(r0 + xb)));
            __m128i b = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)(r1 + xa)),
                                           _mm_loadl_epi64((const __m128i *)(r1 + xb)));
            __m128i va = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), wy0),
                                       _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wy));
            __m128i vb = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), wy0),
                                       _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wy));
            va = _mm_mullo_epi16(_mm_srli_epi16(_mm_add_epi16(va, round), 8), column_weights.w[(u >> 8) & 0xFF]);
            vb = _mm_mullo_epi16(_mm_srli_epi16(_mm_add_epi16(vb, round), 8), column_weights.w[(ub >> 8) & 0xFF]);
            __m128i h = _mm_add_epi16(_mm_unpacklo_epi64(va, vb), _mm_unpackhi_epi64(va, vb));
            h = _mm_srli_epi16(_mm_add_epi16(h, round), 8);
            _mm_storel_epi64((__m128i *)(out + k), _mm_packus_epi16(h, h));
        }
    }
    for (; k < n; ++k, u += du, v += dv) {
        const uint32_t *r0 = L.texels + (size_t)(v >> 16) * L.stride + (u >> 16);
        int fy = (v >> 8) & 0xFF;
        const uint32_t *r1 = fy ? r0 + L.stride : r0;
        __m128i t = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)r0), zero);
        __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)r1), zero);
        __m128i wy = _mm_set1_epi16((short)fy);
        __m128i vert = _mm_add_epi16(_mm_mullo_epi16(t, _mm_sub_epi16(full, wy)), _mm_mullo_epi16(b, wy));
        vert = _mm_srli_epi16(_mm_add_epi16(vert, round), 8);
        __m128i h = _mm_mullo_epi16(vert, column_weights.w[(u >> 8) & 0xFF]);
        h = _mm_add_epi16(h, _mm_srli_si128(h, 8));
        h = _mm_srli_epi16(_mm_add_epi16(h, round), 8);
        out[k] = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(h, h));
    }
}
#else
void bilinear_run(const TexLevelView &L, int32_t u, int32_t du, int32_t v, int32_t dv, int n, uint32_t *out) {
    for (int k = 0; k < n; ++k, u += du, v += dv) {
        const uint32_t *p = L.texels + (size_t)(v >> 16) * L.stride + (u >> 16);
        uint32_t fy = (v >> 8) & 0xFF;
        const uint32_t *q = fy ? p + L.stride : p;
        out[k] = bilerp(p[0], p[1], q[0], q[1], (u >> 8) & 0xFF, fy);
    }
}
#endif

// Maps a texel index into the level; false for a border texel.
inline bool address(int &i, int size, uint32_t mode) {
    if (i >= 0 && i < size)
        return true;
    switch (mode) {
    case AddrWrap:
        i %= size;
        if (i < 0)
            i += size;
        return true;
    case AddrMirror: {
        int period = size * 2;
        int m = i % period;
        if (m < 0)
            m += period;
        i = m < size ? m : period - 1 - m;
        return true;
    }
    case AddrMirrorOnce:
        if (i < 0)
            i = -i - 1;
        if (i >= size)
            i = size - 1;
        return true;
    case AddrBorder:
        return false;
    default: // clamp
        i = i < 0 ? 0 : size - 1;
        return true;
    }
}

struct Sampler {
    const TexLevelView *level;
    uint32_t au, av, border;
    bool linear;

    uint32_t fetch(int i, int j) const {
        bool in_u = address(i, level->width, au);
        bool in_v = address(j, level->height, av);
        if (!in_u || !in_v)
            return border;
        return level->texels[(size_t)j * level->stride + i];
    }
    uint32_t at(int32_t u, int32_t v) const {
        int i = u >> 16, j = v >> 16;
        if (au == AddrClamp && av == AddrClamp) { // sprite edges: clamping needs no mode switch
            int w = level->width - 1, h = level->height - 1;
            int i0 = std::min(std::max(i, 0), w), j0 = std::min(std::max(j, 0), h);
            if (!linear)
                return level->texels[(size_t)j0 * level->stride + i0];
            int i1 = std::min(std::max(i + 1, 0), w), j1 = std::min(std::max(j + 1, 0), h);
            const uint32_t *r0 = level->texels + (size_t)j0 * level->stride, *r1 = level->texels + (size_t)j1 * level->stride;
            return bilerp(r0[i0], r0[i1], r1[i0], r1[i1], (u >> 8) & 0xFF, (v >> 8) & 0xFF);
        }
        if (!linear)
            return fetch(i, j);
        uint32_t fx = (u >> 8) & 0xFF, fy = (v >> 8) & 0xFF;
        return bilerp(fetch(i, j), fetch(i + 1, j), fetch(i, j + 1), fetch(i + 1, j + 1), fx, fy);
    }
};

// Range of k in [0, n) for which lo <= (c0 + k*dc) >> 16 <= hi.
void index_range(int64_t c0, int64_t dc, int n, int64_t lo, int64_t hi, int &k0, int &k1) {
    int64_t a = lo << 16, b = ((hi + 1) << 16) - 1; // c in [a, b]
    int64_t first = 0, last = n - 1;
    if (dc == 0) {
        if (c0 < a || c0 > b)
            first = n, last = -1;
    } else if (dc > 0) {
        first = std::max<int64_t>(first, ceil_div_fast(a - c0, dc));
        last = std::min<int64_t>(last, floor_div_fast(b - c0, dc));
    } else {
        first = std::max<int64_t>(first, ceil_div_fast(c0 - b, -dc));
        last = std::min<int64_t>(last, floor_div_fast(c0 - a, -dc));
    }
    if (first > last) {
        k0 = k1 = 0;
        return;
    }
    k0 = (int)first;
    k1 = (int)last + 1;
}

// Samples n pixels along an affine run of 16.16 texel coordinates.
void sample_affine(const Sampler &s, int32_t u0, int32_t du, int32_t v0, int32_t dv, int n, uint32_t *out) {
    const TexLevelView &L = *s.level;
    bool linear = s.linear;
    if (linear && ((u0 | du | v0 | dv) & 0xFFFF) == 0)
        linear = false; // every tap lands on a texel centre
    // A neighbour is read only where its weight can be non-zero.
    int extra_u = linear && ((u0 | du) & 0xFFFF) ? 1 : 0;
    int extra_v = linear && ((v0 | dv) & 0xFFFF) ? 1 : 0;
    int k0, k1, j0, j1;
    index_range(u0, du, n, 0, L.width - 1 - extra_u, k0, k1);
    index_range(v0, dv, n, 0, L.height - 1 - extra_v, j0, j1);
    k0 = std::max(k0, j0);
    k1 = std::min(k1, j1);
    if (k0 >= k1)
        k0 = k1 = 0;
    for (int k = 0; k < k0; ++k)
        out[k] = s.at(u0 + k * du, v0 + k * dv);
    if (k1 > k0) {
        int32_t u = u0 + k0 * du, v = v0 + k0 * dv;
        int m = k1 - k0;
        uint32_t *o = out + k0;
        if (!linear) {
            if (dv == 0) {
                const uint32_t *row = L.texels + (size_t)(v >> 16) * L.stride;
                if (du == 0x10000) {
                    std::memcpy(o, row + (u >> 16), (size_t)m * 4);
                } else {
                    for (int k = 0; k < m; ++k, u += du)
                        o[k] = row[u >> 16];
                }
            } else {
                for (int k = 0; k < m; ++k, u += du, v += dv)
                    o[k] = L.texels[(size_t)(v >> 16) * L.stride + (u >> 16)];
            }
        } else if (extra_u) {
            bilinear_run(L, u, du, v, dv, m, o);
        } else { // columns on texel centres: a vertical blend alone
            for (int k = 0; k < m; ++k, u += du, v += dv) {
                const uint32_t *p = L.texels + (size_t)(v >> 16) * L.stride + (u >> 16);
                uint32_t fy = (v >> 8) & 0xFF;
                o[k] = fy ? lerp_px(p[0], p[L.stride], fy) : p[0];
            }
        }
    }
    for (int k = k1; k < n; ++k)
        out[k] = s.at(u0 + k * du, v0 + k * dv);
}

// A linear function of the screen position.
struct Plane {
    double a0 = 0, dx = 0, dy = 0;
    double at(double x, double y) const { return a0 + dx * x + dy * y; }
};

Plane make_plane(const double *x, const double *y, const double *a) {
    Plane p;
    double x1 = x[1] - x[0], y1 = y[1] - y[0], x2 = x[2] - x[0], y2 = y[2] - y[0];
    double det = x1 * y2 - x2 * y1;
    double a1 = a[1] - a[0], a2 = a[2] - a[0];
    p.dx = (a1 * y2 - a2 * y1) / det;
    p.dy = (a2 * x1 - a1 * x2) / det;
    p.a0 = a[0] - p.dx * x[0] - p.dy * y[0];
    return p;
}

Plane line_plane(double x0, double y0, double x1, double y1, double a0, double a1) {
    Plane p;
    double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    if (len2 > 0) {
        p.dx = (a1 - a0) * dx / len2;
        p.dy = (a1 - a0) * dy / len2;
    }
    p.a0 = a0 - p.dx * x0 - p.dy * y0;
    return p;
}

Plane const_plane(double a) {
    Plane p;
    p.a0 = a;
    return p;
}

// Everything the span shader needs for one primitive.
struct Setup {
    const RasterTarget *t;
    const PixelPipe *p;
    Plane z;
    bool persp = false;
    Plane q;            // 1/w when perspective-correct
    bool const_color = true;
    uint32_t color = 0xFFFFFFFFu;
    Plane c[4];         // a, r, g, b (times 1/w when perspective)
    bool need_tex = false;
    Plane u, v;         // normalised texture coordinates (times 1/w when perspective)
    int level0 = 0, level1 = -1;
    uint32_t level_weight = 0; // 0..256 towards level1
    bool linear = false;
};

bool stage_reads_texture(const PixelPipe &p) {
    auto uses = [](uint32_t op, uint32_t a1, uint32_t a2) {
        if (op == OpDisable)
            return false;
        bool t1 = (a1 & 0xF) == ArgTexture, t2 = (a2 & 0xF) == ArgTexture;
        if (op == OpSelect1)
            return t1;
        if (op == OpSelect2)
            return t2;
        return t1 || t2;
    };
    return uses(p.color_op, p.color_arg1, p.color_arg2) ||
           (p.color_op != OpDisable && uses(p.alpha_op, p.alpha_arg1, p.alpha_arg2));
}

// True when the sampler takes one level with one filter whatever the footprint.
bool fixed_levels(const SamplerView &sv, RectRaster::Levels *out) {
    if (!((sv.mip_filter == FilterNone || sv.level_count <= 1) &&
          (sv.mag_filter >= FilterLinear) == (sv.min_filter >= FilterLinear)))
        return false;
    out->level = std::min(std::max(sv.max_level, 0), sv.level_count - 1);
    out->linear = sv.mag_filter >= FilterLinear;
    return true;
}

// Level of detail and filter from the texel footprint of one screen pixel.
void choose_levels(Setup &s, double dudx, double dudy, double dvdx, double dvdy) {
    const SamplerView &sv = *s.p->texture;
    RectRaster::Levels fixed;
    if (fixed_levels(sv, &fixed)) { // no logarithm needed
        s.level0 = fixed.level;
        s.level1 = -1;
        s.linear = fixed.linear;
        return;
    }
    const TexLevelView &base = sv.levels[0];
    double ux = dudx * base.width, vx = dvdx * base.height;
    double uy = dudy * base.width, vy = dvdy * base.height;
    double rho2 = std::max(ux * ux + vx * vx, uy * uy + vy * vy);
    double lambda = (rho2 > 0 ? 0.5 * std::log2(rho2) : -100.0) + sv.lod_bias;
    int top = std::min(std::max(sv.max_level, 0), sv.level_count - 1);
    s.level0 = top;
    s.level1 = -1;
    if (lambda <= 0.0) {
        s.linear = sv.mag_filter >= FilterLinear;
        return;
    }
    s.linear = sv.min_filter >= FilterLinear;
    if (sv.mip_filter == FilterNone || sv.level_count <= 1)
        return;
    if (sv.mip_filter == FilterPoint) {
        s.level0 = std::min(top + (int)std::floor(lambda + 0.5), sv.level_count - 1);
        return;
    }
    int l = (int)std::floor(lambda);
    double frac = lambda - l;
    s.level0 = std::min(top + l, sv.level_count - 1);
    if (s.level0 + 1 < sv.level_count) {
        s.level1 = s.level0 + 1;
        s.level_weight = (uint32_t)std::lround(frac * 256.0);
        if (s.level_weight == 0)
            s.level1 = -1;
    }
}

// Brings a texel coordinate into a range where 16.16 fixed point cannot overflow,
// without changing which texels the address mode picks.
inline double fold_coord(double t, int size, uint32_t mode) {
    if (mode == AddrWrap || mode == AddrMirror) {
        double period = mode == AddrWrap ? size : 2.0 * size;
        if (t < -period || t > 2 * period)
            t -= std::floor(t / period) * period;
        return t;
    }
    return std::min(std::max(t, -16384.0), 16384.0);
}

// floor(t * 65536 + 0.5) by truncation and a correction: the library's floor is a
// call on processors without a rounding instruction, and this runs for every row.
inline int32_t to_fixed(double t) {
    double f = t * 65536.0 + 0.5;
    int64_t i = (int64_t)f;
    return (int32_t)(i - (f < (double)i ? 1 : 0));
}

void sample_chunk(const Setup &s, int level, int y, int x, int n, uint32_t *out) {
    const SamplerView &sv = *s.p->texture;
    Sampler smp{&sv.levels[level], sv.address_u, sv.address_v, sv.border, s.linear};
    const TexLevelView &L = sv.levels[level];
    double off = s.linear ? 0.5 : 0.0;
    if (!s.persp) {
        double uu = s.u.at(x, y) * L.width - off, vv = s.v.at(x, y) * L.height - off;
        uu = fold_coord(uu, L.width, sv.address_u);
        vv = fold_coord(vv, L.height, sv.address_v);
        double su = std::min(std::max(s.u.dx * L.width, -64.0), 64.0);
        double svv = std::min(std::max(s.v.dx * L.height, -64.0), 64.0);
        sample_affine(smp, to_fixed(uu), to_fixed(su), to_fixed(vv), to_fixed(svv), n, out);
    } else {
        for (int k = 0; k < n; ++k) {
            double q = s.q.at(x + k, y);
            if (q == 0)
                q = 1e-30;
            double uu = s.u.at(x + k, y) / q * L.width - off, vv = s.v.at(x + k, y) / q * L.height - off;
            out[k] = smp.at(to_fixed(fold_coord(uu, L.width, sv.address_u)),
                            to_fixed(fold_coord(vv, L.height, sv.address_v)));
        }
    }
}

inline uint32_t clamp255(double v) {
    return v <= 0 ? 0u : v >= 255 ? 255u : (uint32_t)(v + 0.5);
}

void diffuse_chunk(const Setup &s, int y, int x, int n, uint32_t *out) {
    if (!s.persp) {
        double ch[4], st[4];
        for (int i = 0; i < 4; ++i) {
            ch[i] = s.c[i].at(x, y);
            st[i] = s.c[i].dx;
        }
        for (int k = 0; k < n; ++k) {
            out[k] = clamp255(ch[0]) << 24 | clamp255(ch[1]) << 16 | clamp255(ch[2]) << 8 | clamp255(ch[3]);
            for (int i = 0; i < 4; ++i)
                ch[i] += st[i];
        }
    } else {
        for (int k = 0; k < n; ++k) {
            double q = s.q.at(x + k, y);
            if (q == 0)
                q = 1e-30;
            uint32_t px = 0;
            for (int i = 0; i < 4; ++i)
                px = px << 8 | clamp255(s.c[i].at(x + k, y) / q);
            out[k] = px;
        }
    }
}

inline uint32_t mul_px(uint32_t a, uint32_t b) {
    return div255((a >> 24) * (b >> 24)) << 24 | div255((a >> 16 & 0xFF) * (b >> 16 & 0xFF)) << 16 |
           div255((a >> 8 & 0xFF) * (b >> 8 & 0xFF)) << 8 | div255((a & 0xFF) * (b & 0xFF));
}

// Modulation of two runs, or of a run by one colour when b is null.
void modulate_run(const uint32_t *a, const uint32_t *b, uint32_t color, uint32_t *out, int n) {
    int k = 0;
    if (b && cpu_has_avx2())
        k = modulate_avx2(a, b, out, n);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128), m257 = _mm_set1_epi16(257);
    const __m128i c = _mm_unpacklo_epi8(_mm_set1_epi32((int)color), zero);
    for (; k + 4 <= n; k += 4) {
        __m128i x = _mm_loadu_si128((const __m128i *)(a + k)), ylo = c, yhi = c;
        if (b) {
            __m128i y = _mm_loadu_si128((const __m128i *)(b + k));
            ylo = _mm_unpacklo_epi8(y, zero);
            yhi = _mm_unpackhi_epi8(y, zero);
        }
        __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), ylo);
        __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), yhi);
        // (x + 128) * 257 >> 16 is div255's rounding.
        lo = _mm_mulhi_epu16(_mm_add_epi16(lo, round), m257);
        hi = _mm_mulhi_epu16(_mm_add_epi16(hi, round), m257);
        _mm_storeu_si128((__m128i *)(out + k), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; k < n; ++k)
        out[k] = mul_px(a[k], b ? b[k] : color);
}

template <class F> inline uint32_t per_channel(uint32_t a, uint32_t b, F f) {
    uint32_t r = 0;
    for (int sh = 24; sh >= 0; sh -= 8) {
        int v = f((int)(a >> sh & 0xFF), (int)(b >> sh & 0xFF));
        r |= (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v) << sh;
    }
    return r;
}

// One texture-stage operation over a chunk; may return one of its inputs.
const uint32_t *stage_op(uint32_t op, const uint32_t *a1, const uint32_t *a2, const uint32_t *current,
                         uint32_t *out, int n) {
    switch (op) {
    case OpDisable:
        return current;
    case OpSelect1:
        return a1;
    case OpSelect2:
        return a2;
    case OpModulate:
    case OpModulate2x:
    case OpModulate4x: {
        if (op == OpModulate && a1 == White)
            return a2;
        if (op == OpModulate && a2 == White)
            return a1;
        int shift = op == OpModulate ? 0 : op == OpModulate2x ? 1 : 2;
        modulate_run(a1, a2, 0, out, n);
        if (shift)
            for (int k = 0; k < n; ++k)
                out[k] = per_channel(out[k], 0, [&](int x, int) { return x << shift; });
        return out;
    }
    case OpAdd:
        for (int k = 0; k < n; ++k)
            out[k] = per_channel(a1[k], a2[k], [](int x, int y) { return x + y; });
        return out;
    case OpAddSigned:
        for (int k = 0; k < n; ++k)
            out[k] = per_channel(a1[k], a2[k], [](int x, int y) { return x + y - 128; });
        return out;
    case OpSubtract:
        for (int k = 0; k < n; ++k)
            out[k] = per_channel(a1[k], a2[k], [](int x, int y) { return x - y; });
        return out;
    default:
        return a1;
    }
}

const uint32_t *stage_arg(uint32_t arg, const uint32_t *tex, const uint32_t *dif, uint32_t *scratch, int n) {
    const uint32_t *src = (arg & 0xF) == ArgTexture ? tex : dif;
    if (!(arg & (ArgComplement | ArgAlphaReplicate)))
        return src;
    for (int k = 0; k < n; ++k) {
        uint32_t v = src[k];
        if (arg & ArgAlphaReplicate)
            v = (v >> 24) * 0x01010101u;
        if (arg & ArgComplement)
            v = ~v;
        scratch[k] = v;
    }
    return scratch;
}

bool cmp_dyn(uint32_t func, uint32_t a, uint32_t b) {
    switch (func) {
    case CmpNever: return false;
    case CmpLess: return a < b;
    case CmpEqual: return a == b;
    case CmpLessEqual: return a <= b;
    case CmpGreater: return a > b;
    case CmpNotEqual: return a != b;
    case CmpGreaterEqual: return a >= b;
    default: return true;
    }
}

#if defined(__SSE2__)
template <int F> inline __m128i depth_cmp(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi16((short)0x8000), all = _mm_set1_epi16(-1);
    __m128i as = _mm_xor_si128(a, bias), bs = _mm_xor_si128(b, bias); // unsigned order as signed
    switch (F) {
    case CmpNever: return _mm_setzero_si128();
    case CmpLess: return _mm_cmplt_epi16(as, bs);
    case CmpEqual: return _mm_cmpeq_epi16(a, b);
    case CmpLessEqual: return _mm_xor_si128(_mm_cmpgt_epi16(as, bs), all);
    case CmpGreater: return _mm_cmpgt_epi16(as, bs);
    case CmpNotEqual: return _mm_xor_si128(_mm_cmpeq_epi16(a, b), all);
    case CmpGreaterEqual: return _mm_xor_si128(_mm_cmplt_epi16(as, bs), all);
    default: return all;
    }
}
#endif

// Depth comparison of a run against zs, or against flat when zs is null; mask[k]
// becomes 1 where the test passes. Returns the number that pass.
template <int F> int depth_run(const uint16_t *zs, uint16_t flat, const uint16_t *zb, uint8_t *mask, int n) {
    int pass = 0, k = 0;
#if defined(__SSE2__)
    const __m128i ones = _mm_set1_epi8(1), zero = _mm_setzero_si128(), fz = _mm_set1_epi16((short)flat);
    for (; k + 8 <= n; k += 8) {
        __m128i a = zs ? _mm_loadu_si128((const __m128i *)(zs + k)) : fz;
        __m128i m = depth_cmp<F>(a, _mm_loadu_si128((const __m128i *)(zb + k)));
        __m128i bytes = _mm_and_si128(_mm_packs_epi16(m, zero), ones);
        _mm_storel_epi64((__m128i *)(mask + k), bytes);
        pass += _mm_cvtsi128_si32(_mm_sad_epu8(bytes, zero));
    }
#endif
    for (; k < n; ++k) {
        uint8_t m = (uint8_t)cmp_dyn(F, zs ? zs[k] : flat, zb[k]);
        mask[k] = m;
        pass += m;
    }
    return pass;
}

int depth_test(uint32_t func, const uint16_t *zs, uint16_t flat, const uint16_t *zb, uint8_t *mask, int n) {
    switch (func) {
    case CmpNever: return depth_run<CmpNever>(zs, flat, zb, mask, n);
    case CmpLess: return depth_run<CmpLess>(zs, flat, zb, mask, n);
    case CmpEqual: return depth_run<CmpEqual>(zs, flat, zb, mask, n);
    case CmpLessEqual: return depth_run<CmpLessEqual>(zs, flat, zb, mask, n);
    case CmpGreater: return depth_run<CmpGreater>(zs, flat, zb, mask, n);
    case CmpNotEqual: return depth_run<CmpNotEqual>(zs, flat, zb, mask, n);
    case CmpGreaterEqual: return depth_run<CmpGreaterEqual>(zs, flat, zb, mask, n);
    default: return depth_run<CmpAlways>(zs, flat, zb, mask, n);
    }
}

// Blend factor of one channel; s and d are the source and destination pixels.
inline uint32_t factor(uint32_t f, uint32_t s, uint32_t d, int sh) {
    uint32_t sa = s >> 24, da = d >> 24;
    switch (f) {
    case BlendZero: return 0;
    case BlendOne: return 255;
    case BlendSrcColor: return s >> sh & 0xFF;
    case BlendInvSrcColor: return 255 - (s >> sh & 0xFF);
    case BlendSrcAlpha: return sa;
    case BlendInvSrcAlpha: return 255 - sa;
    case BlendDestAlpha: return da;
    case BlendInvDestAlpha: return 255 - da;
    case BlendDestColor: return d >> sh & 0xFF;
    case BlendInvDestColor: return 255 - (d >> sh & 0xFF);
    case BlendSrcAlphaSat: return sh == 24 ? 255 : std::min(sa, 255 - da);
    default: return 0;
    }
}

inline uint32_t blend_alpha(uint32_t s, uint32_t d) {
    uint32_t a = s >> 24, ia = 255 - a;
    uint32_t rb = (s & 0x00FF00FFu) * a + (d & 0x00FF00FFu) * ia + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((s >> 8) & 0x00FF00FFu) * a + ((d >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

inline uint32_t add_sat(uint32_t s, uint32_t d) {
    uint32_t rb = (s & 0x00FF00FFu) + (d & 0x00FF00FFu);
    rb |= 0x01000100u - ((rb >> 8) & 0x00010001u);
    uint32_t ag = ((s >> 8) & 0x00FF00FFu) + ((d >> 8) & 0x00FF00FFu);
    ag |= 0x01000100u - ((ag >> 8) & 0x00010001u);
    return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
}

// Source-alpha blending of a run, every pixel written.
void blend_alpha_run(const uint32_t *src, uint32_t *dst, int n, uint32_t dmask) {
    int k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128), max = _mm_set1_epi16(255);
    const __m128i dm = _mm_set1_epi32((int)dmask), alpha = _mm_set1_epi32((int)0xFF000000u);
    if (cpu_has_avx2())
        k = blend_alpha_avx2(src, dst, n, dmask);
    for (; k + 4 <= n; k += 4) {
        __m128i s4 = _mm_loadu_si128((const __m128i *)(src + k));
        __m128i a4 = _mm_and_si128(s4, alpha);
        int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(a4, alpha));
        if (opaque == 0xFFFF) {
            _mm_storeu_si128((__m128i *)(dst + k), s4);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a4, zero)) == 0xFFFF) {
            if (dmask)
                _mm_storeu_si128((__m128i *)(dst + k), _mm_or_si128(_mm_loadu_si128((const __m128i *)(dst + k)), dm));
            continue;
        }
        __m128i d4 = _mm_or_si128(_mm_loadu_si128((const __m128i *)(dst + k)), dm);
        __m128i sl = _mm_unpacklo_epi8(s4, zero), sh = _mm_unpackhi_epi8(s4, zero);
        __m128i dl = _mm_unpacklo_epi8(d4, zero), dh = _mm_unpackhi_epi8(d4, zero);
        __m128i al = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sl, 0xFF), 0xFF);
        __m128i ah = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sh, 0xFF), 0xFF);
        __m128i xl = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sl, al), _mm_mullo_epi16(dl, _mm_sub_epi16(max, al))), round);
        __m128i xh = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sh, ah), _mm_mullo_epi16(dh, _mm_sub_epi16(max, ah))), round);
        xl = _mm_srli_epi16(_mm_add_epi16(xl, _mm_srli_epi16(xl, 8)), 8);
        xh = _mm_srli_epi16(_mm_add_epi16(xh, _mm_srli_epi16(xh, 8)), 8);
        _mm_storeu_si128((__m128i *)(dst + k), _mm_packus_epi16(xl, xh));
    }
#endif
    for (; k < n; ++k) {
        uint32_t s = src[k], a = s >> 24;
        dst[k] = a == 255 ? s : a == 0 ? (dst[k] | dmask) : blend_alpha(s, dst[k] | dmask);
    }
}

// Saturating addition of a run, every pixel written.
void blend_add_run(const uint32_t *src, uint32_t *dst, int n, uint32_t dmask) {
    int k = 0;
#if defined(__SSE2__)
    const __m128i dm = _mm_set1_epi32((int)dmask);
    for (; k + 4 <= n; k += 4) {
        __m128i d = _mm_or_si128(_mm_loadu_si128((const __m128i *)(dst + k)), dm);
        _mm_storeu_si128((__m128i *)(dst + k), _mm_adds_epu8(_mm_loadu_si128((const __m128i *)(src + k)), d));
    }
#endif
    for (; k < n; ++k)
        dst[k] = add_sat(src[k], dst[k] | dmask);
}

// Blends and writes a chunk; mask may be null (every pixel written).
void blend_write(const PixelPipe &p, bool dst_opaque, const uint32_t *src, uint32_t *dst, const uint8_t *mask,
                 int n) {
    uint32_t wm = p.write_mask;
    uint32_t kind = !p.blend ? 0
                    : (p.src_blend == BlendSrcAlpha && p.dst_blend == BlendInvSrcAlpha) ? 1
                    : (p.src_blend == BlendOne && p.dst_blend == BlendOne) ? 2
                    : (p.src_blend == BlendOne && p.dst_blend == BlendZero) ? 0
                    : 3;
    uint32_t dmask = dst_opaque ? 0xFF000000u : 0;
    if (!mask && wm == 0xFFFFFFFFu && kind != 3) {
        if (kind == 0)
            std::memcpy(dst, src, (size_t)n * 4);
        else if (kind == 1)
            blend_alpha_run(src, dst, n, dmask);
        else
            blend_add_run(src, dst, n, dmask);
        return;
    }
    for (int k = 0; k < n; ++k) {
        if (mask && !mask[k])
            continue;
        uint32_t s = src[k];
        uint32_t out;
        switch (kind) {
        case 0:
            out = s;
            break;
        case 1: {
            uint32_t a = s >> 24;
            out = a == 255 ? s : a == 0 ? (dst[k] | dmask) : blend_alpha(s, dst[k] | dmask);
            break;
        }
        case 2:
            out = add_sat(s, dst[k] | dmask);
            break;
        default: {
            uint32_t d = dst[k] | dmask;
            out = 0;
            for (int sh = 24; sh >= 0; sh -= 8) {
                uint32_t sc = s >> sh & 0xFF, dc = d >> sh & 0xFF;
                uint32_t v = div255(sc * factor(p.src_blend, s, d, sh)) + div255(dc * factor(p.dst_blend, s, d, sh));
                out |= std::min(v, 255u) << sh;
            }
        }
        }
        dst[k] = wm == 0xFFFFFFFFu ? out : (out & wm) | (dst[k] & ~wm);
    }
}

inline uint16_t depth_word(double z) {
    return (uint16_t)(z <= 0 ? 0 : z >= 1 ? 65535 : (uint32_t)(z * 65535.0 + 0.5));
}

// A flat depth that passes against any stored value needs no reads: the 2D pass
// draws at depth 0 with less-or-equal.
inline bool flat_depth_always_passes(uint32_t func, uint16_t z) {
    return (func == CmpLessEqual && z == 0) || (func == CmpGreaterEqual && z == 65535);
}

// Shades pixels x .. x+n-1 of row y (n <= Chunk). texels: what the texture gives
// these pixels when the caller has fetched it already (the rectangle fast paths),
// else null and the chunk samples it.
void shade_chunk(const Setup &s, int y, int x, int n, const uint32_t *texels = nullptr) {
    const RasterTarget &t = *s.t;
    const PixelPipe &p = *s.p;
    uint8_t mask[Chunk];
    bool masked = false;
    uint16_t zs[Chunk];
    uint16_t *zb = nullptr;
    bool flat = false;
    uint16_t zflat = 0;
    int nz = 0; // pixels that lie on the depth buffer
    if (p.z_enable && t.depth && y < t.depth_height && x < t.depth_width) {
        nz = std::min(n, t.depth_width - x);
        zb = t.depth + (size_t)y * t.depth_stride + x;
        double z0 = s.z.at(x, y) + p.depth_bias, dz = s.z.dx;
        flat = dz == 0; // as every 2D sprite is
        if (flat) {
            zflat = depth_word(z0);
        } else {
            for (int k = 0; k < nz; ++k)
                zs[k] = depth_word(z0 + dz * k);
        }
        bool always = p.z_func == CmpAlways || (flat && flat_depth_always_passes(p.z_func, zflat));
        if (!always) {
            if (nz < n)
                std::memset(mask + nz, 1, (size_t)(n - nz)); // off the depth buffer: no test
            int pass = depth_test(p.z_func, flat ? nullptr : zs, zflat, zb, mask, nz);
            if (pass == 0 && nz == n)
                return;
            masked = pass != nz; // all passed: the fast unmasked paths apply
        }
    }

    uint32_t texbuf[Chunk], texbuf2[Chunk], difbuf[Chunk], cbuf[Chunk], abuf[Chunk], s1[Chunk], s2[Chunk],
        merged[Chunk];
    const uint32_t *tex = White;
    if (s.need_tex && texels) {
        tex = texels;
    } else if (s.need_tex) {
        sample_chunk(s, s.level0, y, x, n, texbuf);
        if (s.level1 >= 0) {
            sample_chunk(s, s.level1, y, x, n, texbuf2);
            for (int k = 0; k < n; ++k)
                texbuf[k] = lerp_px(texbuf[k], texbuf2[k], s.level_weight);
        }
        if (p.texture->opaque)
            for (int k = 0; k < n; ++k)
                texbuf[k] |= 0xFF000000u;
        tex = texbuf;
    }
    const uint32_t *dif;
    if (s.const_color) {
        if (s.color == 0xFFFFFFFFu) {
            dif = White;
        } else {
            for (int k = 0; k < n; ++k)
                difbuf[k] = s.color;
            dif = difbuf;
        }
    } else {
        diffuse_chunk(s, y, x, n, difbuf);
        dif = difbuf;
    }

    const uint32_t *col = stage_op(p.color_op, stage_arg(p.color_arg1, tex, dif, s1, n),
                                   stage_arg(p.color_arg2, tex, dif, s2, n), dif, cbuf, n);
    const uint32_t *alp = p.color_op == OpDisable
                              ? dif
                              : stage_op(p.alpha_op, stage_arg(p.alpha_arg1, tex, dif, s1, n),
                                         stage_arg(p.alpha_arg2, tex, dif, s2, n), dif, abuf, n);
    const uint32_t *src = col;
    if (col != alp) {
        for (int k = 0; k < n; ++k)
            merged[k] = (col[k] & 0x00FFFFFFu) | (alp[k] & 0xFF000000u);
        src = merged;
    }

    if (p.alpha_test && p.alpha_func != CmpAlways) {
        if (!masked) {
            std::memset(mask, 1, (size_t)n);
            masked = true;
        }
        for (int k = 0; k < n; ++k)
            mask[k] &= (uint8_t)cmp_dyn(p.alpha_func, src[k] >> 24, p.alpha_ref);
    }
    if (zb && p.z_write) {
        if (masked) {
            for (int k = 0; k < nz; ++k)
                if (mask[k])
                    zb[k] = flat ? zflat : zs[k];
        } else if (flat) {
            std::fill_n(zb, nz, zflat);
        } else {
            std::memcpy(zb, zs, (size_t)nz * 2);
        }
    }
    uint32_t *dst = t.color + (size_t)y * t.color_stride + x;
    blend_write(p, t.color_opaque, src, dst, masked ? mask : nullptr, n);
}

void shade_span(const Setup &s, int y, int x0, int x1) { // inclusive
    for (int x = x0; x <= x1; x += Chunk)
        shade_chunk(s, y, x, std::min(Chunk, x1 - x + 1));
}

// What the texture stage makes of a texel t when the diffuse colour is the constant
// `diffuse`: mul_px(t, *factor), channel by channel (a white factor leaves t as it
// is). False when its output is anything else: other operations, modifiers on the
// texel, or a part of the output that does not come from the texel.
bool stage_modulates_texel(const PixelPipe &p, uint32_t diffuse, uint32_t *factor) {
    auto part = [diffuse](uint32_t op, uint32_t a1, uint32_t a2, uint32_t *f) {
        auto texel = [](uint32_t a) { return a == ArgTexture; };
        auto constant = [diffuse](uint32_t a, uint32_t *c) { // what stage_arg makes of the diffuse
            if ((a & 0xF) == ArgTexture)
                return false;
            uint32_t v = diffuse;
            if (a & ArgAlphaReplicate)
                v = (v >> 24) * 0x01010101u;
            if (a & ArgComplement)
                v = ~v;
            *c = v;
            return true;
        };
        switch (op) {
        case OpSelect1:
            *f = 0xFFFFFFFFu;
            return texel(a1);
        case OpSelect2:
            *f = 0xFFFFFFFFu;
            return texel(a2);
        case OpModulate:
            return (texel(a1) && constant(a2, f)) || (texel(a2) && constant(a1, f));
        default:
            return false;
        }
    };
    uint32_t c = 0, a = 0;
    if (p.color_op == OpDisable || !part(p.color_op, p.color_arg1, p.color_arg2, &c) ||
        !part(p.alpha_op, p.alpha_arg1, p.alpha_arg2, &a))
        return false;
    *factor = (c & 0x00FFFFFFu) | (a & 0xFF000000u);
    return true;
}

// Texel row of screen row y as the rectangle paths compute it (the v plane has no
// x term); -1 when the row needs filtering or lies outside the level.
inline int texel_row(const Plane &vp, bool linear, const TexLevelView &L, int x0, int y, double off,
                     uint32_t address) {
    int32_t v = to_fixed(fold_coord(vp.at(x0, y) * L.height - off, L.height, address));
    int j = v >> 16;
    return (linear && (v & 0xFFFF) != 0) || j < 0 || j >= L.height ? -1 : j;
}

// The texel row of row y0 when rows y0..y1 take texel rows one after another, as
// texel_row would give them row by row; else -1. Row y's coordinate is the first
// row's plus (y - y0) * step, give or take the rounding of the plane's arithmetic
// (bounded below by the size of its terms). So when the step is one texel to within
// what keeps the drift over the whole rectangle small, and the first row's
// coordinate lies far enough inside its texel (point sampling: around the centre;
// filtering: on the centre, where texel_row asks for no filtering), no row's
// coordinate can cross into another texel than the stepping gives.
int texel_rows_step_by_one(const Plane &vp, bool linear, const TexLevelView &L, int x0, int y0, int y1, double off,
                           uint32_t address) {
    if (L.height > 16000)
        return -1;
    const double rows = (double)(y1 - y0), step = vp.dy * L.height;
    const double size = (std::fabs(vp.a0) + std::fabs(vp.dx * x0) +
                         std::fabs(vp.dy) * std::max(std::abs(y0), std::abs(y1))) * L.height + off + 1.0;
    const double drift = rows * (std::fabs(step - 1.0) + 0x1p-52) + 8.0 * size * 0x1p-53;
    const double t0 = fold_coord(vp.at(x0, y0) * L.height - off, L.height, address);
    double j;
    if (linear) {
        j = std::floor(t0 + 0.5);
        if (!(std::fabs(t0 - j) + drift <= 0x1p-18))
            return -1;
    } else {
        j = std::floor(t0);
        if (!(std::fabs(t0 - j - 0.5) + drift <= 0.25))
            return -1;
    }
    if (!(j >= 0.0 && j + rows < L.height))
        return -1;
    int j0 = (int)j;
    // The last row as the row-by-row arithmetic finds it, to be sure (the first one
    // it finds from t0 as above).
    if (texel_row(vp, linear, L, x0, y1, off, address) != j0 + (y1 - y0))
        return -1;
    return j0;
}

// Whole rows of the sprite path where the processor has no row kernels: the
// modulation into a buffer, then the general blending.
void sprite_row_generic(const PixelPipe &p, bool dst_opaque, const uint32_t *texels, uint32_t *dst, int n,
                        uint32_t factor, uint32_t *buffer) {
    if (factor != 0xFFFFFFFFu) {
        modulate_run(texels, nullptr, factor, buffer, n);
        texels = buffer;
    }
    blend_write(p, dst_opaque, texels, dst, nullptr, n);
}

bool fast_paths = true; // off: every rectangle takes the general span path (tests compare)

// Axis-aligned rectangles whose texture coordinates follow the screen axes (every
// sprite) read the same texel columns on every row and one texel row per screen
// row. When every tap is a plain texel fetch (point sampling, or bilinear taps that
// all land on texel centres: a 1:1 sprite) and lies inside the level, the columns
// are found once per rectangle and each row is fetched straight from its texel row,
// or not copied at all for a 1:1 row. The texels are exactly those the sampler
// would give. When, besides, the texture stage only modulates the texel by a
// constant colour, no depth read can fail and no alpha test runs, each row goes
// straight to one row kernel (modulation and blending in one pass); otherwise it is
// shaded as usual from the fetched texels. Rows the sampler would filter or address
// are shaded the general way. False: not such a rectangle, nothing drawn.
bool shade_rect_texel_rows(const Setup &s, const RectRaster::Stage &stage, const RectRaster::Kernel *kernels,
                           int y0, int y1, int x0, int x1) {
    if (!s.need_tex || s.persp || s.level1 >= 0 || s.u.dy != 0.0 || s.v.dx != 0.0)
        return false;
    const RasterTarget &t = *s.t;
    const PixelPipe &p = *s.p;
    const SamplerView &sv = *p.texture;
    const TexLevelView &L = sv.levels[s.level0];
    const double off = s.linear ? 0.5 : 0.0;
    const int width = x1 - x0 + 1;
    // The columns, chunk by chunk as sample_chunk computes them (the u plane has no y
    // term, so any row gives the same). A 1:1 row needs no list of them.
    static thread_local std::vector<int32_t> columns;
    static thread_local std::vector<uint32_t> fetched;
    if (fetched.size() < (size_t)width)
        fetched.resize((size_t)width);
    bool contiguous = true; // the columns follow one another from first_column
    int32_t first_column = 0;
    for (int x = x0; x <= x1; x += Chunk) {
        int n = std::min(Chunk, x1 - x + 1);
        double uu = fold_coord(s.u.at(x, y0) * L.width - off, L.width, sv.address_u);
        int32_t u = to_fixed(uu), du = to_fixed(std::min(std::max(s.u.dx * L.width, -64.0), 64.0));
        if (s.linear && ((u | du) & 0xFFFF) != 0)
            return false; // real filtering between columns
        if (x == x0)
            first_column = u >> 16;
        if (contiguous && du == 0x10000 && (u >> 16) == first_column + (x - x0)) {
            if ((u >> 16) < 0 || (u >> 16) + n > L.width)
                return false; // the address mode decides: general path
            continue;
        }
        if (contiguous) { // the chunks so far, listed
            contiguous = false;
            if (columns.size() < (size_t)width)
                columns.resize((size_t)width);
            for (int k = 0; k < x - x0; ++k)
                columns[(size_t)k] = first_column + k;
        }
        int32_t *col = columns.data() + (x - x0);
        for (int k = 0; k < n; ++k, u += du) {
            int32_t i = u >> 16;
            if (i < 0 || i >= L.width)
                return false;
            col[k] = i;
        }
    }
    const uint32_t opaque = sv.opaque ? 0xFF000000u : 0;

    // Straight to blending: the stage's output is the texel modulated by a constant,
    // the depth test cannot fail, no alpha test.
    const uint32_t factor = stage.modulates ? stage.factor : 0xFFFFFFFFu;
    bool direct = s.const_color && stage.color == s.color && stage.modulates &&
                  !(p.alpha_test && p.alpha_func != CmpAlways);
    bool depth = p.z_enable && t.depth;
    uint16_t zflat = 0;
    if (direct && depth) {
        zflat = depth_word(s.z.at(x0, y0) + p.depth_bias);
        direct = s.z.dx == 0 && s.z.dy == 0 && (p.z_func == CmpAlways || flat_depth_always_passes(p.z_func, zflat));
    }
    const bool write_depth = depth && p.z_write && x0 < t.depth_width;
    const int depth_n = write_depth ? std::min(width, t.depth_width - x0) : 0;
    const RowKernel kernel = direct ? kernels[factor != 0xFFFFFFFFu ? 1 : 0] : nullptr;
    const uint32_t dmask = t.color_opaque ? 0xFF000000u : 0;
    uint32_t modulated[Chunk];

    // Rows of the target a few rows ahead are asked for early: nothing else would
    // fetch them before the blending reads them.
    const int Ahead = 2;
    auto prefetch_row = [&](int y) {
        if (direct && y <= y1)
            for (int k = 0; k < width; k += 16)
                __builtin_prefetch(t.color + (size_t)y * t.color_stride + x0 + k, 1);
    };
    if (direct && kernel && contiguous && !opaque) {
        int j0 = texel_rows_step_by_one(s.v, s.linear, L, x0, y0, y1, off, sv.address_v);
        if (j0 >= 0) { // texels of row y0 + k are the texel row j0 + k: one call for all
            if (write_depth)
                for (int y = y0; y <= y1 && y < t.depth_height; ++y)
                    std::fill_n(t.depth + (size_t)y * t.depth_stride + x0, depth_n, zflat);
            kernel({L.texels + (size_t)j0 * L.stride + first_column, L.stride,
                    t.color + (size_t)y0 * t.color_stride + x0, t.color_stride, width, y1 - y0 + 1, dmask, factor});
            return true;
        }
    }
    for (int y = y0; y < y0 + Ahead; ++y)
        prefetch_row(y);
    int fetched_row = -1;
    for (int y = y0; y <= y1; ++y) {
        int j = texel_row(s.v, s.linear, L, x0, y, off, sv.address_v);
        if (j < 0) {
            shade_span(s, y, x0, x1);
            continue;
        }
        const uint32_t *row = L.texels + (size_t)j * L.stride;
        const uint32_t *texels;
        if (contiguous && !opaque) { // 1:1: the texel row itself
            texels = row + first_column;
        } else {
            if (j != fetched_row) { // rows scaled up repeat their texel row
                uint32_t *out = fetched.data();
                if (contiguous) {
                    for (int k = 0; k < width; ++k)
                        out[k] = row[first_column + k] | opaque;
                } else {
                    const int32_t *col = columns.data();
                    for (int k = 0; k < width; ++k)
                        out[k] = row[col[k]] | opaque;
                }
                fetched_row = j;
            }
            texels = fetched.data();
        }
        if (!direct) {
            for (int x = x0; x <= x1; x += Chunk)
                shade_chunk(s, y, x, std::min(Chunk, x1 - x + 1), texels + (x - x0));
            continue;
        }
        prefetch_row(y + Ahead);
        if (write_depth && y < t.depth_height)
            std::fill_n(t.depth + (size_t)y * t.depth_stride + x0, depth_n, zflat);
        uint32_t *dst = t.color + (size_t)y * t.color_stride + x0;
        if (kernel) {
            kernel({texels, 0, dst, 0, width, 1, dmask, factor});
        } else {
            for (int x = 0; x < width; x += Chunk)
                sprite_row_generic(p, t.color_opaque, texels + x, dst + x, std::min(Chunk, width - x), factor,
                                   modulated);
        }
    }
    return true;
}

// Fills the attribute planes of a setup from up to three vertices.
void setup_attributes(Setup &s, const RasterTarget &t, const PixelPipe &p, const RVertex *const *v, int count,
                      const double *xs, const double *ys, const RectRaster::Levels *fixed = nullptr) {
    s.t = &t;
    s.p = &p;
    s.need_tex = p.texture && p.texture->level_count > 0 && stage_reads_texture(p);
    bool same_w = true;
    for (int i = 1; i < count; ++i)
        if (std::fabs(v[i]->rhw - v[0]->rhw) > 1e-6f * std::fabs(v[0]->rhw))
            same_w = false;
    s.persp = !same_w;
    s.const_color = true;
    s.color = v[0]->color;
    for (int i = 1; i < count; ++i)
        if (v[i]->color != s.color)
            s.const_color = false;

    auto build = [&](auto value) -> Plane {
        double a[3] = {0, 0, 0};
        for (int i = 0; i < count; ++i)
            a[i] = value(*v[i]);
        if (count == 3)
            return make_plane(xs, ys, a);
        if (count == 2)
            return line_plane(xs[0], ys[0], xs[1], ys[1], a[0], a[1]);
        return const_plane(a[0]);
    };
    // One depth at every corner (every sprite) is a flat plane: the same values as
    // the general plane gives, without its divisions.
    bool flat_z = true;
    for (int i = 1; i < count; ++i)
        flat_z = flat_z && v[i]->z == v[0]->z;
    s.z = flat_z ? const_plane((double)v[0]->z) : build([](const RVertex &r) { return (double)r.z; });
    auto weight = [&](const RVertex &r) { return s.persp ? (double)r.rhw : 1.0; };
    if (s.persp)
        s.q = build([](const RVertex &r) { return (double)r.rhw; });
    if (!s.const_color) {
        for (int ch = 0; ch < 4; ++ch) {
            int sh = 24 - ch * 8;
            s.c[ch] = build([&](const RVertex &r) { return (double)(r.color >> sh & 0xFF) * weight(r); });
        }
    }
    if (s.need_tex) {
        s.u = build([&](const RVertex &r) { return (double)r.u * weight(r); });
        s.v = build([&](const RVertex &r) { return (double)r.v * weight(r); });
        if (fixed) { // the same level and filter for any footprint
            s.level0 = fixed->level;
            s.level1 = -1;
            s.linear = fixed->linear;
            return;
        }
        double dudx = s.u.dx, dudy = s.u.dy, dvdx = s.v.dx, dvdy = s.v.dy;
        if (s.persp) { // derivatives at the first vertex
            double q = v[0]->rhw, qx = s.q.dx, qy = s.q.dy;
            double uq = v[0]->u * q, vq = v[0]->v * q;
            dudx = (s.u.dx * q - uq * qx) / (q * q);
            dudy = (s.u.dy * q - uq * qy) / (q * q);
            dvdx = (s.v.dx * q - vq * qx) / (q * q);
            dvdy = (s.v.dy * q - vq * qy) / (q * q);
        }
        if (count < 3)
            dudx = dudy = dvdx = dvdy = 0; // lines and points sample the top level
        choose_levels(s, dudx, dudy, dvdx, dvdy);
    }
}

// llround(v * 256) without the library call: v * 256 is exact in a double, and so is
// its distance from the whole part; far values (never drawn) take the library.
inline int64_t snap(float v) {
    double t = (double)v * 256.0;
    if (!(std::fabs(t) < 4.0e15))
        return (int64_t)std::llround(t);
    int64_t i = (int64_t)t;
    double f = t - (double)i;
    return i + (f >= 0.5 ? 1 : 0) - (f <= -0.5 ? 1 : 0);
}

} // namespace

void raster_set_fast_paths(bool on) { fast_paths = on; }
bool raster_fast_paths() { return fast_paths; }

bool raster_is_culled(const PixelPipe &pipe, const RVertex &a, const RVertex &b, const RVertex &c) {
    if (pipe.cull != CullCCW && pipe.cull != CullCW)
        return false;
    int64_t x0 = snap(a.x), y0 = snap(a.y), x1 = snap(b.x), y1 = snap(b.y), x2 = snap(c.x), y2 = snap(c.y);
    int64_t area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (pipe.cull == CullCCW && area < 0)
        return true;
    if (pipe.cull == CullCW && area > 0)
        return true;
    return false;
}

void raster_triangle(const RasterTarget &t, const PixelPipe &p, const RVertex &a, const RVertex &b,
                     const RVertex &c) {
    const RVertex *v[3] = {&a, &b, &c};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = snap(v[i]->x);
        Y[i] = snap(v[i]->y);
    }
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0)
        return;
    if ((p.cull == CullCCW && area < 0) || (p.cull == CullCW && area > 0))
        return;
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
    }
    int64_t minx = std::min({X[0], X[1], X[2]}), maxx = std::max({X[0], X[1], X[2]});
    int64_t miny = std::min({Y[0], Y[1], Y[2]}), maxy = std::max({Y[0], Y[1], Y[2]});
    int64_t px0 = std::max<int64_t>(ceil_div(minx, 256), t.clip_x0);
    int64_t px1 = std::min<int64_t>(floor_div(maxx, 256), t.clip_x1 - 1);
    int64_t py0 = std::max<int64_t>(ceil_div(miny, 256), t.clip_y0);
    int64_t py1 = std::min<int64_t>(floor_div(maxy, 256), t.clip_y1 - 1);
    if (px0 > px1 || py0 > py1)
        return;

    Setup s;
    double xs[3], ys[3];
    for (int i = 0; i < 3; ++i) {
        xs[i] = X[i] / 256.0;
        ys[i] = Y[i] / 256.0;
    }
    setup_attributes(s, t, p, v, 3, xs, ys);

    struct Edge {
        int64_t dx, dy, xa, ya, bias;
    } e[3];
    for (int i = 0; i < 3; ++i) {
        int j = (i + 1) % 3;
        e[i].dx = X[j] - X[i];
        e[i].dy = Y[j] - Y[i];
        e[i].xa = X[i];
        e[i].ya = Y[i];
        bool top_left = e[i].dy < 0 || (e[i].dy == 0 && e[i].dx > 0);
        e[i].bias = top_left ? 0 : 1;
    }
    for (int64_t y = py0; y <= py1; ++y) {
        int64_t lo = px0, hi = px1;
        int64_t py = y * 256;
        for (const Edge &ed : e) {
            int64_t C = ed.dx * (py - ed.ya) + ed.dy * ed.xa;
            if (ed.dy < 0) {
                lo = std::max(lo, ceil_div_fast(ed.bias - C, -ed.dy * 256));
            } else if (ed.dy > 0) {
                hi = std::min(hi, floor_div_fast(C - ed.bias, ed.dy * 256));
            } else if (C < ed.bias) {
                hi = lo - 1;
            }
        }
        if (lo <= hi)
            shade_span(s, (int)y, (int)lo, (int)hi);
    }
}

RectRaster::RectRaster(const RasterTarget &target, const PixelPipe &pipe) : _target(target), _pipe(pipe) {
    _need_tex = pipe.texture && pipe.texture->level_count > 0 && stage_reads_texture(pipe);
    _levels_fixed = pipe.texture && pipe.texture->level_count > 0 && fixed_levels(*pipe.texture, &_levels);
    _stage.color = 0xFFFFFFFFu;
    _stage.modulates = stage_modulates_texel(pipe, _stage.color, &_stage.factor);
    // One kernel for all rows when the blending is one the kernels know.
    if (pipe.write_mask == 0xFFFFFFFFu) {
        const uint32_t sb = pipe.src_blend, db = pipe.dst_blend;
        const int kind = !pipe.blend || (sb == BlendOne && db == BlendZero) ? RowCopy
                         : sb == BlendSrcAlpha && db == BlendInvSrcAlpha    ? RowAlpha
                         : sb == BlendOne && db == BlendOne                 ? RowAdd
                                                                            : -1;
        if (kind >= 0)
            for (int mod = 0; mod < 2; ++mod)
                _kernels[mod] = row_kernel_avx2((RowKind)kind, mod == 1);
    }
}

void RectRaster::draw(const RVertex &a, const RVertex &b, const RVertex &c, float x0, float y0, float x1, float y1) {
    const RasterTarget &t = _target;
    // Pixel centres on the left and top edges belong to the rectangle, those on the
    // right and bottom edges do not: the same pixels its two triangles would cover.
    const int64_t sx0 = snap(x0), sx1 = snap(x1), sy0 = snap(y0), sy1 = snap(y1);
    int64_t px0 = std::max<int64_t>(ceil_pixel(sx0), t.clip_x0);
    int64_t px1 = std::min<int64_t>(ceil_pixel(sx1) - 1, t.clip_x1 - 1);
    int64_t py0 = std::max<int64_t>(ceil_pixel(sy0), t.clip_y0);
    int64_t py1 = std::min<int64_t>(ceil_pixel(sy1) - 1, t.clip_y1 - 1);
    if (px0 > px1 || py0 > py1)
        return;
    const RVertex *v[3] = {&a, &b, &c};
    double xs[3], ys[3];
    for (int i = 0; i < 3; ++i) { // the corners lie on the edges: their snaps are known
        float x = v[i]->x, y = v[i]->y;
        xs[i] = (x == x0 ? sx0 : x == x1 ? sx1 : snap(x)) / 256.0;
        ys[i] = (y == y0 ? sy0 : y == y1 ? sy1 : snap(y)) / 256.0;
    }
    if (fast_paths && _sprite(a, b, c, xs, ys, (int)px0, (int)py0, (int)px1, (int)py1))
        return;
    Setup s;
    setup_attributes(s, t, _pipe, v, 3, xs, ys, _levels_fixed ? &_levels : nullptr);
    if (fast_paths) {
        if (s.const_color && s.color != _stage.color) {
            _stage.color = s.color;
            _stage.modulates = stage_modulates_texel(_pipe, s.color, &_stage.factor);
        }
        if (shade_rect_texel_rows(s, _stage, _kernels, (int)py0, (int)py1, (int)px0, (int)px1))
            return;
    }
    for (int64_t y = py0; y <= py1; ++y)
        shade_span(s, (int)y, (int)px0, (int)px1);
}

// The common sprite (one colour, one depth, one w, a texture at a fixed level, a
// stage that modulates, a depth test that cannot fail, a 1:1 or point-sampled
// mapping whose rows step one texel row each) straight to its kernel: the same
// planes, decisions and texels as setup_attributes and shade_rect_texel_rows, less
// what they work out for other primitives. False, nothing drawn: anything else, left
// to them.
bool RectRaster::_sprite(const RVertex &a, const RVertex &b, const RVertex &c, const double *xs, const double *ys,
                         int x0, int y0, int x1, int y1) {
    const RasterTarget &t = _target;
    const PixelPipe &p = _pipe;
    if (!_need_tex || !_levels_fixed || a.color != b.color || a.color != c.color || a.z != b.z || a.z != c.z ||
        a.rhw != b.rhw || a.rhw != c.rhw || (p.alpha_test && p.alpha_func != CmpAlways))
        return false;
    if (a.color != _stage.color) {
        _stage.color = a.color;
        _stage.modulates = stage_modulates_texel(p, a.color, &_stage.factor);
    }
    if (!_stage.modulates)
        return false;
    const uint32_t factor = _stage.factor;
    const RowKernel kernel = _kernels[factor != 0xFFFFFFFFu ? 1 : 0];
    const SamplerView &sv = *p.texture;
    if (!kernel || sv.opaque)
        return false;
    const bool depth = p.z_enable && t.depth;
    uint16_t zflat = 0;
    if (depth) {
        zflat = depth_word((double)a.z + p.depth_bias);
        if (p.z_func != CmpAlways && !flat_depth_always_passes(p.z_func, zflat))
            return false;
    }
    const double ua[3] = {a.u, b.u, c.u}, va[3] = {a.v, b.v, c.v};
    const Plane u = make_plane(xs, ys, ua), v = make_plane(xs, ys, va);
    if (u.dy != 0.0 || v.dx != 0.0)
        return false;
    const TexLevelView &L = sv.levels[_levels.level];
    const bool linear = _levels.linear;
    const double off = linear ? 0.5 : 0.0;
    // The columns chunk by chunk, as shade_rect_texel_rows finds them: one after
    // another from the first.
    int32_t first_column = 0;
    for (int x = x0; x <= x1; x += Chunk) {
        int n = std::min(Chunk, x1 - x + 1);
        int32_t uf = to_fixed(fold_coord(u.at(x, y0) * L.width - off, L.width, sv.address_u));
        int32_t du = to_fixed(std::min(std::max(u.dx * L.width, -64.0), 64.0));
        if (x == x0)
            first_column = uf >> 16;
        if (du != 0x10000 || (uf & 0xFFFF & (linear ? 0xFFFF : 0)) != 0 || (uf >> 16) != first_column + (x - x0) ||
            (uf >> 16) < 0 || (uf >> 16) + n > L.width)
            return false;
    }
    const int j0 = texel_rows_step_by_one(v, linear, L, x0, y0, y1, off, sv.address_v);
    if (j0 < 0)
        return false;
    const int width = x1 - x0 + 1;
    if (depth && p.z_write && x0 < t.depth_width)
        for (int y = y0; y <= y1 && y < t.depth_height; ++y)
            std::fill_n(t.depth + (size_t)y * t.depth_stride + x0, std::min(width, t.depth_width - x0), zflat);
    kernel({L.texels + (size_t)j0 * L.stride + first_column, L.stride, t.color + (size_t)y0 * t.color_stride + x0,
            t.color_stride, width, y1 - y0 + 1, t.color_opaque ? 0xFF000000u : 0, factor});
    return true;
}

void raster_rect(const RasterTarget &t, const PixelPipe &p, const RVertex &a, const RVertex &b, const RVertex &c,
                 float x0, float y0, float x1, float y1) {
    RectRaster(t, p).draw(a, b, c, x0, y0, x1, y1);
}

void raster_point(const RasterTarget &t, const PixelPipe &p, const RVertex &a) {
    int64_t x = (int64_t)std::floor((double)a.x + 0.5), y = (int64_t)std::floor((double)a.y + 0.5);
    if (x < t.clip_x0 || x >= t.clip_x1 || y < t.clip_y0 || y >= t.clip_y1)
        return;
    const RVertex *v[1] = {&a};
    double xs[1] = {(double)a.x}, ys[1] = {(double)a.y};
    Setup s;
    setup_attributes(s, t, p, v, 1, xs, ys);
    shade_chunk(s, (int)y, (int)x, 1);
}

void raster_line(const RasterTarget &t, const PixelPipe &p, const RVertex &a, const RVertex &b) {
    double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
    double dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0)
        return;
    const RVertex *v[2] = {&a, &b};
    double xs[2] = {x0, x1}, ys[2] = {y0, y1};
    Setup s;
    setup_attributes(s, t, p, v, 2, xs, ys);
    bool x_major = std::fabs(dx) >= std::fabs(dy);
    double m0 = x_major ? x0 : y0, m1 = x_major ? x1 : y1;
    double n0 = x_major ? y0 : x0, slope = x_major ? dy / dx : dx / dy;
    // Pixels whose diamond the line leaves: the far corner of the diamond lies on the line.
    int64_t first, last;
    if (m1 > m0) {
        first = (int64_t)std::floor(m0 - 0.5) + 1;
        last = (int64_t)std::floor(m1 - 0.5);
    } else {
        first = (int64_t)std::ceil(m1 + 0.5);
        last = (int64_t)std::ceil(m0 + 0.5) - 1;
    }
    int64_t lo = x_major ? t.clip_x0 : t.clip_y0, hi = (x_major ? t.clip_x1 : t.clip_y1) - 1;
    first = std::max(first, lo);
    last = std::min(last, hi);
    for (int64_t m = first; m <= last; ++m) {
        int64_t n = (int64_t)std::floor(n0 + slope * ((double)m - m0) + 0.5);
        int64_t px = x_major ? m : n, py = x_major ? n : m;
        if (px < t.clip_x0 || px >= t.clip_x1 || py < t.clip_y0 || py >= t.clip_y1)
            continue;
        shade_chunk(s, (int)py, (int)px, 1);
    }
}

void raster_stretch(const uint32_t *src, int src_stride, int sx0, int sy0, int sw, int sh, uint32_t *dst,
                    int dst_stride, int dx0, int dy0, int dw, int dh, bool linear) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    if (sw == dw && sh == dh) {
        for (int y = 0; y < dh; ++y)
            std::memmove(dst + (size_t)(dy0 + y) * dst_stride + dx0, src + (size_t)(sy0 + y) * src_stride + sx0,
                         (size_t)dw * 4);
        return;
    }
    TexLevelView L{src + (size_t)sy0 * src_stride + sx0, sw, sh, src_stride};
    Sampler smp{&L, AddrClamp, AddrClamp, 0, linear};
    double off = linear ? 0.5 : 0.0;
    int32_t du = to_fixed((double)sw / dw);
    for (int y = 0; y < dh; ++y) {
        int32_t v = to_fixed((y + 0.5) * sh / dh - off);
        int32_t u = to_fixed(0.5 * sw / dw - off);
        uint32_t *row = dst + (size_t)(dy0 + y) * dst_stride + dx0;
        for (int x = 0; x < dw; x += Chunk) {
            int n = std::min(Chunk, dw - x);
            sample_affine(smp, u + x * du, du, v, 0, n, row + x);
        }
    }
}

} // namespace d3d9sw
