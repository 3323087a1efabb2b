// Node2D: transforms, the world-transform cache and the parent/child links.
#include "Engine/Scene/Node2D.h"

#include <cmath>

namespace {
const f32 Epsilon = 1e-6f;
const f32 HalfPi = 1.570796f;
const f32 Pi = 3.141592f;
} // namespace

Node2D::Node2D() : z(0.0f), parent(nullptr), children(mem_tmp()), _world_valid(0) {}

Node2D::~Node2D() {
    if (parent)
        parent->remove_child(this);
    for (Node2D *child : children)
        child->parent = nullptr;
}

void Node2D::set_transform(f32 x, f32 y, f32 z_, f32 angle, f32 scale_x, f32 scale_y) {
    f32 c = std::cos(angle), s = std::sin(angle);
    transform = Matrix2D<float>(scale_x * c, -scale_y * s, x, scale_x * s, scale_y * c, y, 0.0f, 0.0f, 1.0f);
    z = z_;
    invalidate();
}

const Matrix2D<float> *Node2D::world_transform() {
    if (!_world_valid) {
        _world = parent ? *parent->world_transform() * transform : transform;
        _world_valid = 1;
    }
    return &_world;
}

void Node2D::invalidate() {
    _world_valid = 0;
    for (Node2D *child : children)
        child->invalidate();
}

f32 Node2D::angle() const {
    const f32 m00 = transform.m[0], m01 = transform.m[1], m10 = transform.m[3], m11 = transform.m[4];
    f32 a;
    if (std::fabs(m00) >= Epsilon || std::fabs(m10) >= Epsilon) {
        a = std::fabs(m00) >= Epsilon ? std::atan(m10 / m00) : HalfPi;
        if (std::fabs(std::cos(a) * m01 + std::sin(a) * m11) >= Epsilon)
            a += Pi;
        return a;
    }
    if (std::fabs(m11) >= Epsilon)
        return std::atan(-m01 / m11);
    if (std::fabs(m01) >= Epsilon)
        return HalfPi;
    // Scaled to nothing: no rotation can be read, and the scales are 0 whatever it is.
    return 0.0f;
}

void Node2D::add_child(Node2D *child) {
    child->parent = this;
    children.append(child);
    child->invalidate();
}

void Node2D::remove_child(Node2D *child) {
    i32 at = children.index_of(child);
    if (at >= 0)
        children.erase(u32(at));
    // A node hanging elsewhere keeps its parent: clearing it would leave that
    // parent listing a node that no longer knows it.
    if (child->parent == this) {
        child->parent = nullptr;
        child->invalidate();
    }
}
