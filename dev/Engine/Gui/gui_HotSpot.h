// The hit region of a screen item (or of a card): a polygon in screen coordinates,
// given as points, set by a widget, or traced from the alpha of the item's image;
// it can draw its outline when "GUI/hot_spot.lcfg" gives an outline colour.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Base/Vector2.h"
#include "Core/Containers/Array.h"
#include "Driver/Video/TextureImage.h"

class DataNode;
class Render2D;

class HotSpot {
public:
    // Where a point lies against a directed edge.
    enum Position : u32 { Left = 0, Right = 1, Beyond = 2, Behind = 3, Between = 4, Origin = 5, Destination = 6 };
    enum EdgeType : u32 { Touching = 0, Crossing = 1, Inessential = 2 };

    static const char *const SettingsFile; // "GUI/hot_spot.lcfg"

    // Empty and undefined; the outline colour comes from the settings file when it exists.
    HotSpot();

    // A "hot_spot" node: two or more "point" children give the polygon; otherwise
    // the node only sets how the image is traced (alpha level and field).
    void process_desc(const DataNode *node);
    void set_polygon(const Array<Vector2<float>> &vertices);
    // Traces the frame at the alpha level and pushes the result out by the field;
    // an empty trace leaves the region undefined.
    void build_from_image(const TextureImage::Frame &frame);
    // A crossing count; a point on the boundary is inside.
    bool contains(const Vector2<float> &point) const;
    // Maps every vertex by a 3 x 3 matrix (nine floats, row by row).
    void transform(const float *m);
    // Queues the outline in screen coordinates; nothing when the colour is 0.
    void render(Render2D *render) const;

    const Array<Vector2<float>> &polygon() const { return _polygon; }

    static Position classify(const Vector2<float> &a, const Vector2<float> &b, const Vector2<float> &p);
    static EdgeType edge_type(const Vector2<float> &a, const Vector2<float> &b, const Vector2<float> &p);

    bool defined;
    f32 alpha_level;
    f32 field_x;
    f32 field_y;
    u32 outline_color; // ARGB

private:
    Array<Vector2<float>> _polygon;
};
