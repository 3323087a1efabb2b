// Scene2D: the node list and drawing it in insertion order.
#include "Engine/Scene/Scene2D.h"

#include "Engine/Scene/Node2D.h"

// Keeps a duplicate-free list of borrowed node pointers and draws them in list order, so a node
// must be removed before it is deleted.
Scene2D::Scene2D() : layer(1), _nodes(mem_tmp()) {}

Scene2D::~Scene2D() {}

bool Scene2D::contains(const Node2D *node) const {
    for (const Node2D *listed : _nodes)
        if (listed == node)
            return true;
    return false;
}

void Scene2D::add(Node2D *node) {
    if (node && !contains(node))
        _nodes.append(node);
}

void Scene2D::remove(Node2D *node) {
    i32 at = _nodes.index_of(node);
    // Checked before the cast, since a negative index would become a huge u32.
    if (at >= 0)
        _nodes.erase(u32(at));
}

void Scene2D::visualize(Render2D *r) {
    for (Node2D *node : _nodes)
        node->visualize(r);
}
