// A list of scene nodes drawn together, tagged with a layer number. The nodes are
// only referred to, never owned.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/Array.h"

class Node2D;
class Render2D;

class Scene2D {
public:
    // Empty, layer 1.
    Scene2D();
    ~Scene2D();
    Scene2D(const Scene2D &) = delete;
    Scene2D &operator=(const Scene2D &) = delete;

    // Appends the node unless it is listed already.
    void add(Node2D *node);
    // Takes the node off the list; an absent node is ignored.
    void remove(Node2D *node);
    // Forgets every node (they stay alive).
    void clear() { _nodes.clear(); }
    bool contains(const Node2D *node) const;
    u32 count() const { return _nodes.count(); }
    Node2D *node(u32 index) const { return _nodes[index]; }

    // Every listed node draws itself, in the order they were added. Children are not
    // visited: a node that has some draws them itself.
    void visualize(Render2D *r);

    u32 layer;

private:
    Array<Node2D *> _nodes;
};
