// Wider pixel kernels for processors that have them; each handles a leading part of
// its run and says how many pixels it did, the caller finishes the rest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace d3d9sw {

bool cpu_has_avx2();
// Bilinear taps between rows r0 and r1 (r1 == r0 when fy is 0), u stepping by du.
int bilinear_rows_avx2(const uint32_t *r0, const uint32_t *r1, int fy, int32_t u, int32_t du, int n, uint32_t *out);
// Source-alpha blending, dst = src * a + dst * (1 - a), rounded as the scalar path.
int blend_alpha_avx2(const uint32_t *src, uint32_t *dst, int n, uint32_t dmask);
// Texture-stage modulation, out = a * b per channel, rounded as the scalar path.
int modulate_avx2(const uint32_t *a, const uint32_t *b, uint32_t *out, int n);

// Rows of the sprite path, tails included: the texels modulated by a constant colour
// (left as they are when it is white), then written, blended by their alpha or added
// onto the target. dmask is ORed into what the target reads (an X8 target reads
// opaque). Strides are in pixels; rows do not overlap.
struct SpriteRows {
    const uint32_t *src;
    ptrdiff_t src_stride;
    uint32_t *dst;
    ptrdiff_t dst_stride;
    int width, height;
    uint32_t dmask, color;
};
using RowKernel = void (*)(const SpriteRows &rows);
enum RowKind { RowCopy, RowAlpha, RowAdd };
// Null when the processor lacks the instructions.
RowKernel row_kernel_avx2(RowKind kind, bool modulate);

} // namespace d3d9sw
