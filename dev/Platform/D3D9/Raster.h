// The software rasterizer: triangles, lines and points into an ARGB target with a
// 16-bit depth buffer, shaded span by span through the fixed-function pixel stages.
#pragma once

#include <cstdint>

namespace d3d9sw {

// Where pixels go. Strides are in pixels; the clip rectangle is half-open.
struct RasterTarget {
    uint32_t *color = nullptr;
    int color_stride = 0;
    bool color_opaque = false; // X8R8G8B8: the stored alpha means nothing, reads as 255
    uint16_t *depth = nullptr;
    int depth_stride = 0;
    int depth_width = 0, depth_height = 0;
    int clip_x0 = 0, clip_y0 = 0, clip_x1 = 0, clip_y1 = 0;
};

struct TexLevelView {
    const uint32_t *texels = nullptr; // ARGB, `stride` pixels apart
    int width = 0, height = 0, stride = 0;
};

enum { MaxLevels = 16 };

// One texture as the first stage samples it, with that sampler's settings.
struct SamplerView {
    TexLevelView levels[MaxLevels];
    int level_count = 0;
    bool opaque = false; // X8R8G8B8 and DXT1 without punch-through need no alpha read
    uint32_t address_u = 1, address_v = 1;
    uint32_t border = 0;
    uint32_t mag_filter = 1, min_filter = 1, mip_filter = 0;
    float lod_bias = 0.0f;
    int max_level = 0; // most detailed level allowed
};

// The fixed-function state one draw runs with, already resolved from the device.
struct PixelPipe {
    bool z_enable = false, z_write = false;
    uint32_t z_func = 4;
    float depth_bias = 0.0f;
    bool alpha_test = false;
    uint32_t alpha_func = 8;
    uint32_t alpha_ref = 0;
    bool blend = false;
    uint32_t src_blend = 2, dst_blend = 1;
    uint32_t write_mask = 0xFFFFFFFFu;
    uint32_t color_op = 4, color_arg1 = 2, color_arg2 = 1;
    uint32_t alpha_op = 2, alpha_arg1 = 2, alpha_arg2 = 1;
    const SamplerView *texture = nullptr; // null: nothing bound, texture reads as white
    uint32_t cull = 3;
};

// A vertex after transformation: screen position (pixel centres on integers),
// depth 0..1, 1/w, packed ARGB colour and texture coordinates.
struct RVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

void raster_triangle(const RasterTarget &target, const PixelPipe &pipe, const RVertex &a, const RVertex &b,
                     const RVertex &c);
// An axis-aligned rectangle (edges x0 < x1, y0 < y1) whose attributes follow the
// plane of its triangle a, b, c: covers exactly what its two triangles would.
void raster_rect(const RasterTarget &target, const PixelPipe &pipe, const RVertex &a, const RVertex &b,
                 const RVertex &c, float x0, float y0, float x1, float y1);
struct SpriteRows;

// Rectangles drawn with one target and one pipe (the sprites of one draw call):
// what depends on the pipe alone is worked out once. draw() is raster_rect.
class RectRaster {
public:
    RectRaster(const RasterTarget &target, const PixelPipe &pipe);
    void draw(const RVertex &a, const RVertex &b, const RVertex &c, float x0, float y0, float x1, float y1);

    struct Stage { // what the stage makes of texels under one diffuse colour
        uint32_t color;
        bool modulates; // the texel times `factor`, channel by channel
        uint32_t factor;
    };
    using Kernel = void (*)(const SpriteRows &);
    struct Levels { // the sampler's choice when it does not depend on the footprint
        int level;
        bool linear;
    };

private:
    bool _sprite(const RVertex &a, const RVertex &b, const RVertex &c, const double *xs, const double *ys, int x0,
                 int y0, int x1, int y1);

    const RasterTarget &_target;
    const PixelPipe &_pipe;
    Stage _stage;             // for the last colour asked
    Kernel _kernels[2] = {};  // plain and modulating row kernels; null: the general blending
    bool _need_tex = false;
    bool _levels_fixed = false;
    Levels _levels = {0, false};
};

// Off: rectangles are shaded span by span the general way, never through the
// sprite fast paths (tests compare the two). On by default.
void raster_set_fast_paths(bool on);
bool raster_fast_paths();
// Culling test alone; wireframe and point fill use it before drawing edges.
bool raster_is_culled(const PixelPipe &pipe, const RVertex &a, const RVertex &b, const RVertex &c);
// Lines leave out their last pixel, as a diamond-exit rule does.
void raster_line(const RasterTarget &target, const PixelPipe &pipe, const RVertex &a, const RVertex &b);
void raster_point(const RasterTarget &target, const PixelPipe &pipe, const RVertex &a);

// Rectangle copy with scaling for StretchRect: point or bilinear, ARGB both sides.
void raster_stretch(const uint32_t *src, int src_stride, int sx0, int sy0, int sw, int sh, uint32_t *dst,
                    int dst_stride, int dx0, int dy0, int dw, int dh, bool linear);

} // namespace d3d9sw
