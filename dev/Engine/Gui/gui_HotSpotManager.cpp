// HotSpotManager: the cell grid, the boundary walk and the cache of outlines.
#include "Engine/Gui/gui_HotSpotManager.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/IO/FileSystem.h"
#include "Core/Runtime/Timer.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Texture.h"
#include "Engine/Gui/gui_DescKeys.h"
#include "Engine/Gui/gui_HotSpot.h"

#include <cmath>
#include <initializer_list>

namespace {

// Turns the alpha of an image frame into a polygon for use as a hit region. A request is first
// looked up in the cache; on a miss the frame is mapped to page pixels, which are locked and
// reduced to a grid of solid and empty cells, and a walk follows the edge of the solid cells from
// the first one found. Vertices are measured from the frame's corner, not the page's. Cache
// entries are never dropped, so the linear search grows with each new combination of frame and
// alpha level.
const char *const Category = "HotSpotManager";
const f32 Epsilon = 1e-6f;
const u32 FormatA8R8G8B8 = 21;

// Headings of the walk: right, down, left, up.
const i32 StepRow[4] = {0, 1, 0, -1};
const i32 StepCol[4] = {1, 0, -1, 0};

// The column gives x and the row gives y: with 3-pixel cells, row 2, column 4 becomes (13.5, 7.5).
Vector2<float> centre(i32 row, i32 col) {
    const f32 c = f32(HotSpotManager::CellSize);
    return Vector2<float>((f32(col) + 0.5f) * c, (f32(row) + 0.5f) * c);
}

bool same_key(const HotSpotManager::_HotSpot &e, const TextureImage::Frame &f, u32 name, Vector2<float> size,
              f32 alpha) {
    // The stored texture pointer is only compared, never followed, so an entry may outlive its
    // page. Texture coordinates must match exactly; sizes and alpha level may differ by less than
    // Epsilon.
    return e.texture == f.texture && e.texture_name == name && e.u1 == f.u1 && e.v1 == f.v1 && e.u2 == f.u2 &&
           e.v2 == f.v2 && std::fabs(e.width - size.x) < Epsilon && std::fabs(e.height - size.y) < Epsilon &&
           std::fabs(e.alpha_level - alpha) < Epsilon;
}

// A pixel coordinate of the page from a texture coordinate, kept on the page.
i32 texel(f32 t, i32 extent) {
    f32 v = t * f32(extent);
    // The negated test sends NaN to 0 together with negative values. Both limits are settled
    // before the cast, because converting a float outside the integer's range is undefined. With
    // an extent of 256, 0.25 gives 64 and 1.2 gives 256.
    if (!(v > 0.0f))
        return 0;
    return v >= f32(extent) ? extent : i32(v);
}

} // namespace

HotSpotManager *HotSpotManager::Instance() {
    static HotSpotManager *instance = new HotSpotManager;
    return instance;
}

HotSpotManager::HotSpotManager() : dump_stat(false), _cache(mem_tmp()) {
    if (!FileSystem::Instance()->exists(HotSpot::SettingsFile))
        return;
    DataTree tree;
    if (LoadConfig(HotSpot::SettingsFile, &tree) && tree.root())
        dump_stat = DescKeys::boolean(tree.root(), "dump_stat", false, Category);
}

void HotSpotManager::get(const TextureImage::Frame &frame, f32 alpha_level, Array<Vector2<float>> &polygon) {
    // Read before the search, so the logged time includes the failed lookup.
    const i64 start = Timer::now();
    const Vector2<float> size = frame.size();
    const u32 name = frame.texture ? frame.texture->name.hash() : 0;
    for (const _HotSpot &entry : _cache)
        if (same_key(entry, frame, name, size, alpha_level)) {
            polygon = entry.polygon;
            return;
        }
    _construct(frame, alpha_level, polygon);
    // The initialisers must follow the member order of _HotSpot. An empty outline is stored too,
    // so a frame that gave none is answered from the cache next time.
    _HotSpot entry{frame.texture, name, frame.u1, frame.v1, frame.u2, frame.v2, size.x, size.y, alpha_level,
                   Array<Vector2<float>>(mem_tmp())};
    entry.polygon = polygon;
    _cache.append(entry);
    if (dump_stat) {
        const i64 frequency = Timer::frequency();
        const f64 ms = frequency ? f64(Timer::now() - start) * 1000.0 / f64(frequency) : 0.0;
        Log::info(Category, "%i-th hot spot constructed in %.3f ms, vertices number = %i\n", i32(_cache.count()), ms,
                  i32(polygon.count()));
    }
}

// One pixel below the level makes the whole cell empty. At level 0.5, alpha 127 (about 0.498)
// fails and 128 (about 0.502) passes.
bool HotSpotManager::is_solid_cell(const u8 *bits, u32 pitch, i32 top, i32 left, i32 bottom, i32 right,
                                   f32 alpha_level) {
    for (i32 y = top; y < bottom; ++y) {
        const u8 *row = bits + size_t(y) * pitch;
        for (i32 x = left; x < right; ++x) {
            const u32 alpha = row[size_t(x) * 4 + 3]; // A8R8G8B8, little-endian: alpha is the last byte
            if (f32(alpha) / 255.0f < alpha_level)
                return false;
        }
    }
    return true;
}

Render::Rect HotSpotManager::texel_rect(const TextureImage::Frame &frame) {
    const Texture *texture = frame.texture;
    Render::Rect rect;
    rect.top = texel(frame.v1, texture->height);
    rect.left = texel(frame.u1, texture->width);
    rect.right = texel(frame.u2, texture->width);
    rect.bottom = texel(frame.v2, texture->height);
    return rect;
}

void HotSpotManager::_construct(const TextureImage::Frame &frame, f32 alpha_level, Array<Vector2<float>> &polygon) {
    polygon.clear();
    Texture *texture = frame.texture;
    if (!texture)
        return;
    if (texture->format != FormatA8R8G8B8) {
        Log::warning(Category, "\"%s\" is not an A8R8G8B8 page: no outline traced\n", texture->name.text());
        return;
    }
    Render::Rect rect = texel_rect(frame);
    // Only whole cells count: a width of 64 pixels gives 21 cells and the last pixel is ignored. A
    // frame under 3 pixels in either direction, or with its edges in reverse order, has no cells
    // and gets an empty outline.
    const i32 rows = rect.bottom > rect.top ? (rect.bottom - rect.top) / i32(CellSize) : 0;
    const i32 cols = rect.right > rect.left ? (rect.right - rect.left) / i32(CellSize) : 0;
    if (rows == 0 || cols == 0)
        return;
    u32 pitch = 0;
    // The address is used as the rectangle's top-left pixel, so the cell offsets below start at 0.
    // Once this succeeds, every way out has to unlock the texture.
    const u8 *bits = static_cast<const u8 *>(texture->lock_rect(&rect, 0, &pitch));
    if (!bits) {
        Log::warning(Category, "can't read the pixels of \"%s\": no outline traced\n", texture->name.text());
        return;
    }

    Array<u8> solid(mem_tmp());
    if (!solid.resize(u32(rows) * u32(cols))) {
        texture->unlock(0);
        Log::error(Category, "no memory for a grid of %i x %i cells\n", rows, cols);
        return;
    }
    // The row-by-row scan makes this the topmost solid cell, and the leftmost in its row. Nothing
    // solid lies above or to the left of it, so the walk can set off to the right with the outside
    // on its left.
    i32 start = -1;
    for (i32 r = 0; r < rows; ++r)
        for (i32 c = 0; c < cols; ++c) {
            const i32 y = r * i32(CellSize), x = c * i32(CellSize);
            const bool s = is_solid_cell(bits, pitch, y, x, y + i32(CellSize), x + i32(CellSize), alpha_level);
            solid[u32(r * cols + c)] = s ? 1 : 0;
            if (s && start < 0)
                start = r * cols + c;
        }
    texture->unlock(0);
    if (start < 0)
        return;

    // Cells beyond the grid count as empty, which makes the frame's edge a boundary and lets the
    // walk probe any neighbour without range checks.
    auto is_solid = [&](i32 r, i32 c) { return r >= 0 && r < rows && c >= 0 && c < cols && solid[u32(r * cols + c)]; };
    const i32 start_row = start / cols, start_col = start % cols;
    i32 row = start_row, col = start_col, heading = 0;
    polygon.append(centre(row, col));
    for (u32 steps = 0;;) {
        i32 taken = -1;
        // Adding 3 modulo 4 is a left turn, so the order is left, ahead, right, back. Preferring
        // left keeps the walk on the edge, and turning back gets it out of arms one cell wide. A
        // solid 2 x 2 block gives (1.5, 1.5), (4.5, 1.5), (4.5, 4.5), (1.5, 4.5).
        for (i32 turn : {3, 0, 1, 2}) {
            const i32 d = (heading + turn) % 4;
            if (is_solid(row + StepRow[d], col + StepCol[d])) {
                taken = d;
                break;
            }
        }
        if (taken < 0)
            break; // a lone cell
        // Only a change of heading adds a vertex, so a straight run adds none, whatever its
        // length.
        if (taken != heading) {
            polygon.append(centre(row, col));
            heading = taken;
        }
        row += StepRow[heading];
        col += StepCol[heading];
        if (++steps >= MaxSteps) {
            // An outline this long is no hit region anyone drew on purpose: take the
            // box round the solid cells rather than stop the program.
            Log::error(Category, "outline of \"%s\" takes %u steps or more: using its bounding box\n",
                       texture->name.text(), u32(MaxSteps));
            // The bounds start inverted so that the first solid cell replaces them all; the start
            // cell guarantees there is one.
            i32 r0 = rows, r1 = -1, c0 = cols, c1 = -1;
            for (i32 r = 0; r < rows; ++r)
                for (i32 c = 0; c < cols; ++c)
                    if (solid[u32(r * cols + c)]) {
                        r0 = r < r0 ? r : r0, r1 = r > r1 ? r : r1;
                        c0 = c < c0 ? c : c0, c1 = c > c1 ? c : c1;
                    }
            polygon.clear();
            polygon.append(centre(r0, c0));
            polygon.append(centre(r0, c1));
            polygon.append(centre(r1, c1));
            polygon.append(centre(r1, c0));
            return;
        }
        if (row == start_row && col == start_col)
            break;
    }
}
