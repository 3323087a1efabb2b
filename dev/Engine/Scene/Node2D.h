// The abstract node of the 2D scene: a local transform, a cached world transform,
// a depth and a parent with its children (none of them owned).
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/Array.h"
#include "Driver/Video/Matrix2D.h"

class Render2D;

class Node2D {
public:
    Node2D();
    // Leaves its parent's children and sets its own children free; deletes nobody.
    virtual ~Node2D();
    Node2D(const Node2D &) = delete;
    Node2D &operator=(const Node2D &) = delete;

    virtual void visualize(Render2D *r) = 0;

    // Local transform := translation(x, y) x rotation(angle) x scale(sx, sy); the
    // depth becomes z. The node and its whole subtree recompute their world transforms.
    void set_transform(f32 x, f32 y, f32 z, f32 angle, f32 scale_x, f32 scale_y);
    // The parent's world transform x the local one, computed once between invalidations.
    const Matrix2D<float> *world_transform();
    // Marks the world transform of this node and of every descendant stale. Whoever
    // writes `transform` or `parent` directly calls it afterwards.
    void invalidate();
    // The rotation read back from the local transform (radians, modulo pi for
    // positive scales); 0 for a node scaled to nothing.
    f32 angle() const;

    // The child hangs under this node from now on (appended; no check for a former parent).
    void add_child(Node2D *child);
    // Takes the child off the list if it is there, and clears its parent.
    void remove_child(Node2D *child);

    Matrix2D<float> transform; // local
    f32 z;                     // depth handed to Render2D
    Node2D *parent;
    Array<Node2D *> children; // in the order they were attached

private:
    Matrix2D<float> _world;
    u8 _world_valid;
};
