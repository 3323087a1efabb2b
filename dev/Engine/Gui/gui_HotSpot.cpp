// HotSpot: the polygon from points or a trace, the point test and the outline.
#include "Engine/Gui/gui_HotSpot.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/IO/FileSystem.h"
#include "Driver/Video/Render2D.h"
#include "Engine/Gui/gui_DescKeys.h"
#include "Engine/Gui/gui_HotSpotManager.h"

#include <cmath>

namespace {

// Holds a region as a closed polygon and tests points against it. The polygon comes from points
// listed in the description, or is traced from an image frame with the settings the description
// gave, so the description has to be read before the trace. The point test walks the edges, and
// each edge's verdict rests on which side of it the point lies. The outline is drawn from the same
// vertices the test uses.
const char *const Category = "HotSpot";
const f32 Epsilon = 1e-6f;

u32 colour_byte(i32 component) {
    f32 v = f32(component) / 255.0f;
    // Clamping keeps the cast and the later packing within one byte: -20 gives 0 and 300 gives
    // 255.
    if (v < Epsilon)
        v = 0.0f;
    else if (v > 1.0f - Epsilon)
        v = 1.0f;
    return u32(v * 255.0f);
}

} // namespace

const char *const HotSpot::SettingsFile = "GUI/hot_spot.lcfg";

HotSpot::HotSpot() : defined(false), alpha_level(0.9f), field_x(0.0f), field_y(0.0f), outline_color(0) {
    // Returning early leaves the outline colour 0, which render takes as nothing to draw.
    if (!FileSystem::Instance()->exists(SettingsFile))
        return;
    DataTree tree;
    DataNode *border = nullptr;
    if (LoadConfig(SettingsFile, &tree) && tree.root())
        border = tree.root()->find_child("Border");
    // Without a readable "Border" there is no outline: the file is only a debugging aid.
    if (!border)
        return;
    u32 r = colour_byte(DescKeys::integer(border, "r", 0, Category));
    u32 g = colour_byte(DescKeys::integer(border, "g", 0, Category));
    u32 b = colour_byte(DescKeys::integer(border, "b", 0, Category));
    u32 a = colour_byte(DescKeys::integer(border, "a", 0, Category));
    outline_color = a << 24 | r << 16 | g << 8 | b;
}

void HotSpot::process_desc(const DataNode *node) {
    _polygon.clear();
    if (!node)
        return;
    Array<DataNode *> points(mem_tmp());
    // With fewer than two points the polygon stays empty and only the trace settings are read, for
    // build_from_image to use later.
    if (node->find_children("point", points) >= 2) {
        for (const DataNode *point : points)
            _polygon.append(Vector2<float>(DescKeys::number(point, "x", 0.0f, Category),
                                           DescKeys::number(point, "y", 0.0f, Category)));
        defined = true;
        return;
    }
    alpha_level = DescKeys::number(node, "alpha_level", 0.9f, Category);
    field_x = DescKeys::number(node, "field_x", 0.0f, Category);
    field_y = DescKeys::number(node, "field_y", 0.0f, Category);
    // The common "field" counts only when both axes are about zero; field_x 0 with field_y 3 stays
    // as it is.
    if (std::fabs(field_x) < Epsilon && std::fabs(field_y) < Epsilon)
        field_x = field_y = DescKeys::number(node, "field", 0.0f, Category);
}

void HotSpot::set_polygon(const Array<Vector2<float>> &vertices) {
    _polygon = vertices;
    defined = true;
}

void HotSpot::build_from_image(const TextureImage::Frame &frame) {
    HotSpotManager::Instance()->get(frame, alpha_level, _polygon);
    if (_polygon.count() == 0)
        return;
    defined = true;
    if (std::fabs(field_x) < Epsilon && std::fabs(field_y) < Epsilon)
        return;
    // The centre is the mean of the vertices, and each vertex moves away from it on each axis
    // separately. With a mean x of 10 and field_x 2, a vertex at 4 goes to 2 and one at 16 goes to
    // 18; a negative field pulls them inward.
    f32 cx = 0.0f, cy = 0.0f;
    for (const Vector2<float> &v : _polygon) {
        cx += v.x;
        cy += v.y;
    }
    cx /= f32(_polygon.count());
    cy /= f32(_polygon.count());
    for (Vector2<float> &v : _polygon) {
        v.x += v.x - cx >= 0.0f ? field_x : -field_x;
        v.y += v.y - cy >= 0.0f ? field_y : -field_y;
    }
}

HotSpot::Position HotSpot::classify(const Vector2<float> &a, const Vector2<float> &b, const Vector2<float> &p) {
    const f64 ax = f64(b.x) - f64(a.x), ay = f64(b.y) - f64(a.y);
    const f64 bx = f64(p.x) - f64(a.x), by = f64(p.y) - f64(a.y);
    // The sign of this cross product gives the side: for a (0,0), b (4,0) and p (2,3) it is 4 * 3
    // - 2 * 0 = 12, so Left. Only points exactly on the edge's line reach the tests below.
    const f64 s = ax * by - bx * ay;
    if (s > 0.0)
        return Left;
    if (s < 0.0)
        return Right;
    if (ax * bx < 0.0 || ay * by < 0.0)
        return Behind;
    if (std::sqrt(ax * ax + ay * ay) < std::sqrt(bx * bx + by * by))
        return Beyond;
    if (std::fabs(f64(a.x) - f64(p.x)) < f64(Epsilon) && std::fabs(f64(a.y) - f64(p.y)) < f64(Epsilon))
        return Origin;
    if (std::fabs(f64(b.x) - f64(p.x)) < f64(Epsilon) && std::fabs(f64(b.y) - f64(p.y)) < f64(Epsilon))
        return Destination;
    return Between;
}

HotSpot::EdgeType HotSpot::edge_type(const Vector2<float> &a, const Vector2<float> &b, const Vector2<float> &p) {
    switch (classify(a, b, p)) {
    case Left:
        // The lower end is left out and the upper one counted, so a vertex shared by two rising
        // edges flips the result once, not twice. A horizontal edge never crosses.
        return a.y < p.y && p.y <= b.y ? Crossing : Inessential;
    case Right:
        return b.y < p.y && p.y <= a.y ? Crossing : Inessential;
    case Between:
    case Origin:
    case Destination:
        return Touching;
    default:
        return Inessential;
    }
}

bool HotSpot::contains(const Vector2<float> &point) const {
    const u32 n = _polygon.count();
    if (n == 0)
        return false;
    bool inside = false;
    // Each crossing flips the result, and the modulo closes the polygon. In the square (0,0),
    // (4,0), (4,4), (0,4) the point (2,2) crosses only the edge from (4,0) to (4,4), so it is
    // inside. A point on an edge counts as inside at once.
    for (u32 i = 0; i < n; ++i) {
        switch (edge_type(_polygon[i], _polygon[(i + 1) % n], point)) {
        case Touching:
            return true;
        case Crossing:
            inside = !inside;
            break;
        default:
            break;
        }
    }
    return inside;
}

void HotSpot::transform(const float *m) {
    for (Vector2<float> &v : _polygon) {
        // Both old coordinates are kept because the second row still needs x after v.x is
        // overwritten.
        const f32 x = v.x, y = v.y;
        v.x = m[0] * x + m[1] * y + m[2];
        v.y = m[3] * x + m[4] * y + m[5];
    }
}

void HotSpot::render(Render2D *render) const {
    const u32 n = _polygon.count();
    if (!render || outline_color == 0 || n == 0)
        return;
    const Matrix2D<float> identity;
    for (u32 i = 0; i < n; ++i) {
        const Vector2<float> &a = _polygon[i], &b = _polygon[(i + 1) % n];
        const Render2D::Vertex line[2] = {{a.x, a.y, 2.0f, outline_color}, {b.x, b.y, 2.0f, outline_color}};
        render->Lines(line, 1, identity);
    }
}
