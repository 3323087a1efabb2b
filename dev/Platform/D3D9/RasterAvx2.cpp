// AVX2 forms of the bilinear and blending kernels, chosen at run time.
#include "D3D9/RasterKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace d3d9sw {

bool cpu_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

namespace {

struct Weights {
    __m128i w[256]; // {256 - f x4, f x4}
    Weights() {
        for (int f = 0; f < 256; ++f)
            w[f] = _mm_set_epi16((short)f, (short)f, (short)f, (short)f, (short)(256 - f), (short)(256 - f),
                                 (short)(256 - f), (short)(256 - f));
    }
};
const Weights weights;

__attribute__((target("avx2"))) inline __m256i pair(const uint32_t *a, const uint32_t *b, const uint32_t *c,
                                                    const uint32_t *d) {
    __m128i lo = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)a), _mm_loadl_epi64((const __m128i *)b));
    __m128i hi = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)c), _mm_loadl_epi64((const __m128i *)d));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

} // namespace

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
        __m256i v1 = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(t, zero), wy0),
                                      _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), wy));
        __m256i v2 = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(t, zero), wy0),
                                      _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), wy));
        v1 = _mm256_srli_epi16(_mm256_add_epi16(v1, round), 8);
        v2 = _mm256_srli_epi16(_mm256_add_epi16(v2, round), 8);
        __m256i w1 = _mm256_inserti128_si256(_mm256_castsi128_si256(weights.w[(ua >> 8) & 0xFF]),
                                             weights.w[(uc >> 8) & 0xFF], 1);
        __m256i w2 = _mm256_inserti128_si256(_mm256_castsi128_si256(weights.w[(ub >> 8) & 0xFF]),
                                             weights.w[(ud >> 8) & 0xFF], 1);
        v1 = _mm256_mullo_epi16(v1, w1);
        v2 = _mm256_mullo_epi16(v2, w2);
        __m256i h = _mm256_add_epi16(_mm256_unpacklo_epi64(v1, v2), _mm256_unpackhi_epi64(v1, v2));
        h = _mm256_srli_epi16(_mm256_add_epi16(h, round), 8);
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(h, h), 0x08);
        _mm_storeu_si128((__m128i *)(out + k), _mm256_castsi256_si128(packed));
    }
    return k;
}

__attribute__((target("avx2"))) int blend_alpha_avx2(const uint32_t *src, uint32_t *dst, int n, uint32_t dmask) {
    const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi16(128), max = _mm256_set1_epi16(255);
    const __m256i m257 = _mm256_set1_epi16(257);
    const __m256i dm = _mm256_set1_epi32((int)dmask), alpha = _mm256_set1_epi32((int)0xFF000000u);
    const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6,
                                            7, 14, 15, 14, 15, 14, 15, 14, 15);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i s = _mm256_loadu_si256((const __m256i *)(src + k));
        __m256i a = _mm256_and_si256(s, alpha);
        if ((unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alpha)) == 0xFFFFFFFFu) {
            _mm256_storeu_si256((__m256i *)(dst + k), s);
            continue;
        }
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
        __m256i xl = _mm256_add_epi16(_mm256_mullo_epi16(sl, al), _mm256_mullo_epi16(dl, _mm256_sub_epi16(max, al)));
        __m256i xh = _mm256_add_epi16(_mm256_mullo_epi16(sh, ah), _mm256_mullo_epi16(dh, _mm256_sub_epi16(max, ah)));
        // (x + 128) * 257 >> 16 is the scalar path's (x + 128 + ((x + 128) >> 8)) >> 8.
        xl = _mm256_mulhi_epu16(_mm256_add_epi16(xl, round), m257);
        xh = _mm256_mulhi_epu16(_mm256_add_epi16(xh, round), m257);
        _mm256_storeu_si256((__m256i *)(dst + k), _mm256_packus_epi16(xl, xh));
    }
    return k;
}

} // namespace d3d9sw

#else

namespace d3d9sw {
bool cpu_has_avx2() { return false; }
int bilinear_rows_avx2(const uint32_t *, const uint32_t *, int, int32_t, int32_t, int, uint32_t *) { return 0; }
int blend_alpha_avx2(const uint32_t *, uint32_t *, int, uint32_t) { return 0; }
} // namespace d3d9sw

#endif
