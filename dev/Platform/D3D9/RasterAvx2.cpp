// AVX2 forms of the bilinear and blending kernels, chosen at run time.
#include "D3D9/RasterKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

namespace d3d9sw {

// The CPU is asked once and the answer kept in the static. Of the AVX2 functions below, only
// row_kernel_avx2 checks this itself; bilinear_rows_avx2, blend_alpha_avx2 and modulate_avx2 must
// be called only when it is true, or they run instructions the CPU does not have.
bool cpu_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

namespace {

// Horizontal weights by 8-bit fraction: the low four words weigh the left texel's channels, the
// high four the right one's. For f = 64 they are 192 and 64. The pair adds up to 256, so a
// weighted sum of bytes is at most 255 * 256 = 65280 and fits an unsigned 16-bit word even with
// 128 added for rounding.
struct Weights {
    __m128i w[256]; // {256 - f x4, f x4}
    Weights() {
        for (int f = 0; f < 256; ++f)
            w[f] = _mm_set_epi16((short)f, (short)f, (short)f, (short)f, (short)(256 - f), (short)(256 - f),
                                 (short)(256 - f), (short)(256 - f));
    }
};
// Filled during static initialization, on every x86 CPU, so the constructor keeps to SSE2
// intrinsics and carries no AVX2 target attribute.
const Weights weights;

// Loads two neighbouring texels from each pointer: a[0], a[1], b[0], b[1] in the low lane, the
// same for c and d in the high one. The texel after each pointer is therefore read too and must
// exist, even where its weight is 0.
__attribute__((target("avx2"))) inline __m256i pair(const uint32_t *a, const uint32_t *b, const uint32_t *c,
                                                    const uint32_t *d) {
    __m128i lo = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)a), _mm_loadl_epi64((const __m128i *)b));
    __m128i hi = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)c), _mm_loadl_epi64((const __m128i *)d));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

} // namespace

// Samples n pixels between rows r0 and r1, four at a time, and returns how many it wrote: a
// multiple of four, with up to three left for the caller, who resumes at u + k * du. u and du are
// 16.16 fixed point and fy is the weight of r1 out of 256. Columns are not clamped or wrapped
// here, so every x and x + 1 must be readable in both rows.
__attribute__((target("avx2"))) int bilinear_rows_avx2(const uint32_t *r0, const uint32_t *r1, int fy, int32_t u,
                                                       int32_t du, int n, uint32_t *out) {
    const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi16(128);
    const __m256i wy = _mm256_set1_epi16((short)fy), wy0 = _mm256_set1_epi16((short)(256 - fy));
    int k = 0;
    for (; k + 4 <= n; k += 4, u += 4 * du) {
        int32_t ua = u, ub = u + du, uc = u + 2 * du, ud = u + 3 * du;
        int xa = ua >> 16, xb = ub >> 16, xc = uc >> 16, xd = ud >> 16;
        // Lane 0 holds pixels a, b; lane 1 holds c, d.
        __m256i t = pair(r0 + xa, r0 + xb, r0 + xc, r0 + xd);
        __m256i b = pair(r1 + xa, r1 + xb, r1 + xc, r1 + xd);
        // Vertical pass first: v1 gets the texel pairs of pixels a and c, v2 those of b and d,
        // because unpacking works inside each lane. With 100 above, 200 below and fy = 64: (100 *
        // 192 + 200 * 64 + 128) >> 8 = 125.
        __m256i v1 = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(t, zero), wy0),
                                      _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), wy));
        __m256i v2 = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(t, zero), wy0),
                                      _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), wy));
        v1 = _mm256_srli_epi16(_mm256_add_epi16(v1, round), 8);
        v2 = _mm256_srli_epi16(_mm256_add_epi16(v2, round), 8);
        // Only the top 8 bits of the fraction count: u = 0x00028000 gives column 2 and weight
        // index 128. The weights follow the lane order of v1 and v2, a with c and b with d.
        __m256i w1 = _mm256_inserti128_si256(_mm256_castsi128_si256(weights.w[(ua >> 8) & 0xFF]),
                                             weights.w[(uc >> 8) & 0xFF], 1);
        __m256i w2 = _mm256_inserti128_si256(_mm256_castsi128_si256(weights.w[(ub >> 8) & 0xFF]),
                                             weights.w[(ud >> 8) & 0xFF], 1);
        v1 = _mm256_mullo_epi16(v1, w1);
        v2 = _mm256_mullo_epi16(v2, w2);
        // Puts the left halves of both pixels in one register and the right halves in the other,
        // so that one addition finishes the horizontal pass and leaves a, b in lane 0 and c, d in
        // lane 1.
        __m256i h = _mm256_add_epi16(_mm256_unpacklo_epi64(v1, v2), _mm256_unpackhi_epi64(v1, v2));
        h = _mm256_srli_epi16(_mm256_add_epi16(h, round), 8);
        // Packing h with itself repeats each lane's two pixels; 0x08 picks quadwords 0 and 2,
        // which brings a, b, c, d together in the low half.
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(h, h), 0x08);
        _mm_storeu_si128((__m128i *)(out + k), _mm256_castsi256_si128(packed));
    }
    return k;
}

// Blends src over dst by the source alpha, eight pixels at a time, and returns the count done; up
// to seven are left for the caller. dmask is ORed into dst before it is used, so 0xFF000000 makes
// the stored alpha count as 255. Alpha is blended by the same formula as the colour channels.
__attribute__((target("avx2"))) int blend_alpha_avx2(const uint32_t *src, uint32_t *dst, int n, uint32_t dmask) {
    const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi16(128), max = _mm256_set1_epi16(255);
    const __m256i m257 = _mm256_set1_epi16(257);
    const __m256i dm = _mm256_set1_epi32((int)dmask), alpha = _mm256_set1_epi32((int)0xFF000000u);
    // Copies each pixel's alpha word, bytes 6-7 or 14-15 of its lane, over all four of its
    // channels.
    const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6,
                                            7, 14, 15, 14, 15, 14, 15, 14, 15);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i s = _mm256_loadu_si256((const __m256i *)(src + k));
        __m256i a = _mm256_and_si256(s, alpha);
        // With all eight alphas at 255 the formula returns the source exactly, so the target need
        // not be read.
        if ((unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alpha)) == 0xFFFFFFFFu) {
            _mm256_storeu_si256((__m256i *)(dst + k), s);
            continue;
        }
        // With all eight alphas at 0 the result is dst with dmask ORed in. A store is needed only
        // when dmask sets bits; skipping it then would leave an alpha different from what the full
        // formula writes.
        if ((unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero)) == 0xFFFFFFFFu) {
            if (dmask)
                _mm256_storeu_si256((__m256i *)(dst + k),
                                    _mm256_or_si256(_mm256_loadu_si256((const __m256i *)(dst + k)), dm));
            continue;
        }
        __m256i d = _mm256_or_si256(_mm256_loadu_si256((const __m256i *)(dst + k)), dm);
        __m256i sl = _mm256_unpacklo_epi8(s, zero), sh = _mm256_unpackhi_epi8(s, zero);
        __m256i dl = _mm256_unpacklo_epi8(d, zero), dh = _mm256_unpackhi_epi8(d, zero);
        __m256i al = _mm256_shuffle_epi8(sl, spread), ah = _mm256_shuffle_epi8(sh, spread);
        // The two products add up to at most 255 * 255 = 65025, so the sum and its rounding stay
        // within an unsigned word. Source 200, alpha 128, target 100: 200 * 128 + 100 * 127 =
        // 38300, which becomes 150 after the division by 255.
        __m256i xl = _mm256_add_epi16(_mm256_mullo_epi16(sl, al), _mm256_mullo_epi16(dl, _mm256_sub_epi16(max, al)));
        __m256i xh = _mm256_add_epi16(_mm256_mullo_epi16(sh, ah), _mm256_mullo_epi16(dh, _mm256_sub_epi16(max, ah)));
        // (x + 128) * 257 >> 16 is the scalar path's (x + 128 + ((x + 128) >> 8)) >> 8.
        xl = _mm256_mulhi_epu16(_mm256_add_epi16(xl, round), m257);
        xh = _mm256_mulhi_epu16(_mm256_add_epi16(xh, round), m257);
        // The unpacking split pixels 0, 1, 4, 5 from 2, 3, 6, 7; packing also works per lane and
        // restores their order without a permute.
        _mm256_storeu_si256((__m256i *)(dst + k), _mm256_packus_epi16(xl, xh));
    }
    return k;
}

// Multiplies channel by channel and divides by 255 with rounding: 128 * 128 gives 64. Each block
// is loaded before it is stored, so out may be the same array as a or b. Returns the count done,
// leaving up to seven pixels.
__attribute__((target("avx2"))) int modulate_avx2(const uint32_t *a, const uint32_t *b, uint32_t *out, int n) {
    const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi16(128), m257 = _mm256_set1_epi16(257);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i x = _mm256_loadu_si256((const __m256i *)(a + k)), y = _mm256_loadu_si256((const __m256i *)(b + k));
        __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(x, zero), _mm256_unpacklo_epi8(y, zero));
        __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(x, zero), _mm256_unpackhi_epi8(y, zero));
        lo = _mm256_mulhi_epu16(_mm256_add_epi16(lo, round), m257);
        hi = _mm256_mulhi_epu16(_mm256_add_epi16(hi, round), m257);
        _mm256_storeu_si256((__m256i *)(out + k), _mm256_packus_epi16(lo, hi));
    }
    return k;
}

namespace {

// The first n of eight lanes.
__attribute__((target("avx2"))) inline __m256i first_lanes(int n) {
    static const int32_t lanes[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    // Slides an eight-wide window over the table: n = 3 starts at index 5 and reads three -1 and
    // five 0. n must lie in 0..8 to stay inside it.
    return _mm256_loadu_si256((const __m256i *)(lanes + 8 - n));
}

// Eight pixels as 16-bit channels (pixels 0, 1, 4, 5 low; 2, 3, 6, 7 high), modulated
// by the colour's channels c16 when Mod: (x * c + 128) * 257 >> 16 is div255 rounded.
template <bool Mod> struct Channels {
    __m256i lo, hi;
    __attribute__((target("avx2"))) Channels(__m256i s, __m256i c16) {
        const __m256i zero = _mm256_setzero_si256();
        lo = _mm256_unpacklo_epi8(s, zero);
        hi = _mm256_unpackhi_epi8(s, zero);
        if (Mod) {
            const __m256i round = _mm256_set1_epi16(128), m257 = _mm256_set1_epi16(257);
            lo = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(lo, c16), round), m257);
            hi = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(hi, c16), round), m257);
        }
    }
};

// The colour's four channels as words, repeated for each pixel, in the layout Channels unpacks
// texels to.
__attribute__((target("avx2"))) inline __m256i colour16(uint32_t color) {
    return _mm256_unpacklo_epi8(_mm256_set1_epi32((int)color), _mm256_setzero_si256());
}

// Source-alpha blending of eight pixels given as channels onto d.
template <bool Mod>
__attribute__((target("avx2"))) inline __m256i blend8(const Channels<Mod> &s, __m256i d) {
    // The alpha spread here comes from s after modulation, so the diffuse alpha fades the sprite:
    // texel alpha 128 under colour alpha 128 blends with 64.
    const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi16(128), max = _mm256_set1_epi16(255);
    const __m256i m257 = _mm256_set1_epi16(257);
    const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6,
                                            7, 14, 15, 14, 15, 14, 15, 14, 15);
    __m256i dl = _mm256_unpacklo_epi8(d, zero), dh = _mm256_unpackhi_epi8(d, zero);
    __m256i al = _mm256_shuffle_epi8(s.lo, spread), ah = _mm256_shuffle_epi8(s.hi, spread);
    __m256i xl = _mm256_add_epi16(_mm256_mullo_epi16(s.lo, al), _mm256_mullo_epi16(dl, _mm256_sub_epi16(max, al)));
    __m256i xh = _mm256_add_epi16(_mm256_mullo_epi16(s.hi, ah), _mm256_mullo_epi16(dh, _mm256_sub_epi16(max, ah)));
    xl = _mm256_mulhi_epu16(_mm256_add_epi16(xl, round), m257);
    xh = _mm256_mulhi_epu16(_mm256_add_epi16(xh, round), m257);
    return _mm256_packus_epi16(xl, xh);
}

// One pixel operation of the sprite rows: the texels t (modulated when Mod) written,
// blended by their alpha or added onto d (dst with dmask ORed in).
template <RowKind Kind, bool Mod>
__attribute__((target("avx2"))) inline __m256i sprite_op(__m256i t, __m256i d, __m256i c16) {
    Channels<Mod> s(t, c16);
    if (Kind == RowAlpha)
        return blend8(s, d);
    __m256i m = Mod ? _mm256_packus_epi16(s.lo, s.hi) : t;
    // Addition saturates per byte, alpha included: 200 + 100 stays at 255. The source is not
    // scaled by its alpha.
    return Kind == RowAdd ? _mm256_adds_epu8(m, d) : m;
}

// Holds the constants of one rectangle so that they are built once, outside the row loops.
template <RowKind Kind, bool Mod> struct SpriteBlocks {
    __m256i c16, dm, alpha, zero;
    uint32_t dmask;
    __attribute__((target("avx2"))) SpriteBlocks(uint32_t color, uint32_t dmask_)
        : c16(colour16(color)), dm(_mm256_set1_epi32((int)dmask_)), alpha(_mm256_set1_epi32((int)0xFF000000u)),
          zero(_mm256_setzero_si256()), dmask(dmask_) {}

    // The eight pixels from k on; false when the target keeps them as they are.
    __attribute__((target("avx2"))) bool result(const uint32_t *src, const uint32_t *dst, __m256i &out) const {
        __m256i t = _mm256_loadu_si256((const __m256i *)src);
        if (Kind == RowAlpha) {
            // Texels of alpha 0 stay alpha 0 whatever the colour; those of alpha 255
            // stay as they are only when nothing modulates them.
            __m256i a = _mm256_and_si256(t, alpha);
            if (!Mod && (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alpha)) == 0xFFFFFFFFu) {
                out = t;
                return true;
            }
            if ((unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero)) == 0xFFFFFFFFu) {
                // The caller must not store out after false, as it has not been set.
                if (!dmask)
                    return false;
                out = _mm256_or_si256(_mm256_loadu_si256((const __m256i *)dst), dm);
                return true;
            }
        }
        // A copy does not depend on the target, so its read is saved.
        __m256i d = Kind == RowCopy ? zero : _mm256_or_si256(_mm256_loadu_si256((const __m256i *)dst), dm);
        out = sprite_op<Kind, Mod>(t, d, c16);
        return true;
    }
};

// The target two rows down is asked for early: nothing else would fetch it before
// the blending reads it.
inline void prefetch_ahead(const uint32_t *ahead, int n) {
    // Sixteen pixels are 64 bytes, one cache line on common x86 CPUs. A row need not start on a
    // line boundary, so its last pixel is asked for separately. n must be at least 1.
    for (int k = 0; k < n; k += 16)
        __builtin_prefetch(ahead + k, 1);
    __builtin_prefetch(ahead + n - 1, 1);
}

// Draws the whole rectangle, choosing a loop by its width. All of them handle the right edge
// without touching pixels beyond it, so nothing is left for the caller.
template <RowKind Kind, bool Mod>
__attribute__((target("avx2"))) void sprite_rows(const SpriteRows &r) {
    const SpriteBlocks<Kind, Mod> b(r.color, r.dmask);
    const int n = r.width;
    const uint32_t *src = r.src;
    uint32_t *dst = r.dst;
    if (Kind == RowCopy && !Mod) {
        for (int y = 0; y < r.height; ++y, src += r.src_stride, dst += r.dst_stride)
            std::memcpy(dst, src, (size_t)n * 4);
        return;
    }
    if (n < 8) { // glyphs and other narrow rows: one masked block
        // Masked loads and stores touch only the first n pixels, so neither source nor target is
        // accessed past the row's end. Masked-out texels load as 0 and cannot upset the alpha test
        // below.
        const __m256i lanes = first_lanes(n);
        for (int y = 0; y < r.height; ++y, src += r.src_stride, dst += r.dst_stride) {
            if (Kind != RowCopy && y + 2 < r.height)
                __builtin_prefetch(dst + 2 * r.dst_stride, 1);
            __m256i t = _mm256_maskload_epi32((const int *)src, lanes);
            if (Kind == RowAlpha && !r.dmask && _mm256_testz_si256(t, b.alpha))
                continue; // all of alpha 0 (the empty rows of a glyph): the target stays
            __m256i d = Kind == RowCopy ? b.zero : _mm256_or_si256(_mm256_maskload_epi32((const int *)dst, lanes), b.dm);
            _mm256_maskstore_epi32((int *)dst, lanes, sprite_op<Kind, Mod>(t, d, b.c16));
        }
        return;
    }
    if (n <= 16) { // two blocks, the second ending the row: both from the target as it was
        for (int y = 0; y < r.height; ++y, src += r.src_stride, dst += r.dst_stride) {
            if (Kind != RowCopy && y + 2 < r.height)
                prefetch_ahead(dst + 2 * r.dst_stride, n);
            __m256i t0 = _mm256_loadu_si256((const __m256i *)src);
            __m256i t1 = _mm256_loadu_si256((const __m256i *)(src + n - 8));
            // Skipped only when dmask is 0; otherwise the masked bits still have to reach the
            // target.
            if (Kind == RowAlpha && !r.dmask && _mm256_testz_si256(_mm256_or_si256(t0, t1), b.alpha))
                continue;
            __m256i d0 = b.zero, d1 = b.zero;
            if (Kind != RowCopy) {
                // Both target blocks are loaded before either store. For n = 11 the second block
                // starts at pixel 3, and pixels 3 to 7 would be blended twice if it read them
                // after the first store.
                d0 = _mm256_or_si256(_mm256_loadu_si256((const __m256i *)dst), b.dm);
                d1 = _mm256_or_si256(_mm256_loadu_si256((const __m256i *)(dst + n - 8)), b.dm);
            }
            __m256i o0 = sprite_op<Kind, Mod>(t0, d0, b.c16), o1 = sprite_op<Kind, Mod>(t1, d1, b.c16);
            _mm256_storeu_si256((__m256i *)dst, o0);
            _mm256_storeu_si256((__m256i *)(dst + n - 8), o1);
        }
        return;
    }
    for (int y = 0; y < r.height; ++y, src += r.src_stride, dst += r.dst_stride) {
        if (Kind != RowCopy && y + 2 < r.height)
            prefetch_ahead(dst + 2 * r.dst_stride, n);
        // A row's last eight pixels as one block that overlaps the one before: it is
        // worked out from the target as it was and stored last, so the pixels both
        // blocks hold get the same value from either.
        __m256i out, last;
        // Must come before the loop, which overwrites part of what it reads. For n = 21 the loop
        // covers pixels 0 to 15 and this block 13 to 20. When n is a multiple of 8 the loop
        // reaches the end alone and last stays unset.
        bool last_store = (n & 7) && b.result(src + n - 8, dst + n - 8, last);
        for (int k = 0; k + 8 <= n; k += 8)
            if (b.result(src + k, dst + k, out))
                _mm256_storeu_si256((__m256i *)(dst + k), out);
        if (last_store)
            _mm256_storeu_si256((__m256i *)(dst + n - 8), last);
    }
}

} // namespace

// Null means no AVX2 kernel can run here and the caller needs another way to draw. Any kind other
// than RowCopy and RowAlpha gets the adding kernel.
RowKernel row_kernel_avx2(RowKind kind, bool modulate) {
    if (!cpu_has_avx2())
        return nullptr;
    switch (kind) {
    case RowCopy: return modulate ? &sprite_rows<RowCopy, true> : &sprite_rows<RowCopy, false>;
    case RowAlpha: return modulate ? &sprite_rows<RowAlpha, true> : &sprite_rows<RowAlpha, false>;
    default: return modulate ? &sprite_rows<RowAdd, true> : &sprite_rows<RowAdd, false>;
    }
}

} // namespace d3d9sw

#else

namespace d3d9sw {
// Other architectures report no AVX2. A count of 0 tells the caller that no pixels were done and
// all remain, and the null kernel is the same answer an x86 CPU without AVX2 gives.
bool cpu_has_avx2() { return false; }
int bilinear_rows_avx2(const uint32_t *, const uint32_t *, int, int32_t, int32_t, int, uint32_t *) { return 0; }
int blend_alpha_avx2(const uint32_t *, uint32_t *, int, uint32_t) { return 0; }
int modulate_avx2(const uint32_t *, const uint32_t *, uint32_t *, int) { return 0; }
RowKernel row_kernel_avx2(RowKind, bool) { return nullptr; }
} // namespace d3d9sw

#endif
