// Traces the outline of the solid part of an image frame, in cells of 3 x 3 pixels,
// and keeps every traced outline for the rest of the run.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Base/Vector2.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/DynArray.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/TextureImage.h"

class Texture;

class HotSpotManager {
public:
    enum : u32 { CellSize = 3, MaxSteps = 2000 };

    // One traced outline and everything that shaped it: the page, the frame's
    // rectangle on it and the alpha level.
    struct _HotSpot {
        const Texture *texture;
        u32 texture_name; // the page's resource-name hash: a page made later at the same address differs
        f32 u1, v1, u2, v2;
        f32 width, height;
        f32 alpha_level;
        Array<Vector2<float>> polygon;
    };

    // Made on first call and kept until the process ends.
    static HotSpotManager *Instance();

    // Reads "dump_stat" from "GUI/hot_spot.lcfg" when that file exists.
    HotSpotManager();

    // `polygon` becomes the outline of the frame at that alpha level: from the cache,
    // or traced and cached.
    void get(const TextureImage::Frame &frame, f32 alpha_level, Array<Vector2<float>> &polygon);
    // The trace itself: the centres of the boundary cells, clockwise on screen, in
    // pixels from the frame's top-left corner; empty when nothing is solid.
    void _construct(const TextureImage::Frame &frame, f32 alpha_level, Array<Vector2<float>> &polygon);
    // Whether every pixel of rows [top, bottom) and columns [left, right) of the
    // locked A8R8G8B8 pixels has alpha / 255 of at least the level.
    static bool is_solid_cell(const u8 *bits, u32 pitch, i32 top, i32 left, i32 bottom, i32 right,
                              f32 alpha_level);
    // The frame's rectangle of pixels on its page (which it must have), kept on the page.
    static Render::Rect texel_rect(const TextureImage::Frame &frame);

    u32 cache_size() const { return _cache.count(); }
    bool dump_stat;

private:
    DynArray<_HotSpot> _cache;
};
