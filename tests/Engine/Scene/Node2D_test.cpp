// Node transforms: the local matrix, the angle read back from it, the cached world
// transform through a hierarchy, and the links between parents and children.
#include "Engine/Scene/Node2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct Plain : Node2D {
    void visualize(Render2D *) override {}
};

void expect_rows(const Matrix2D<float> &m, const float (&want)[9], float tolerance = 1e-5f) {
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(want[i], m.m[i], tolerance) << "element " << i;
}

TEST(Node2D, SetTransformBuildsTranslationRotationScale) {
    Plain n;
    EXPECT_EQ(0.0f, n.z);
    EXPECT_EQ(Matrix2D<float>(), n.transform);
    n.set_transform(10, 20, 5, 0, 1, 1);
    expect_rows(n.transform, {1, 0, 10, 0, 1, 20, 0, 0, 1}, 0.0f);
    EXPECT_EQ(5.0f, n.z);
    // A positive angle turns x towards +y; scales apply before the rotation.
    n.set_transform(3, 4, 7, float(M_PI / 2), 2, 3);
    expect_rows(n.transform, {0, -3, 3, 2, 0, 4, 0, 0, 1});
    float x, y;
    n.transform.transform(1, 0, &x, &y);
    EXPECT_NEAR(3.0f, x, 1e-5f);
    EXPECT_NEAR(6.0f, y, 1e-5f);
}

TEST(Node2D, AngleIsReadBackFromTheLocalTransform) {
    struct Case {
        const char *what;
        float angle, sx, sy;
        float want;
    } cases[] = {
        {"no rotation", 0.0f, 1, 1, 0.0f},
        {"rotation with unequal scales", 0.5f, 2, 3, 0.5f},
        {"past a right angle comes back modulo pi", 2.0f, 1, 1, 2.0f - 3.141592f},
        {"a quarter turn", float(M_PI / 2), 1, 1, 1.570796f},
        {"x scaled to nothing", 0.5f, 0, 1, 0.5f},
        {"y scaled to nothing", 0.5f, 1, 0, 0.5f},
        // Both scales 0: no angle to read; any finite angle serves the callers.
        {"scaled to nothing", 1.0f, 0, 0, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Plain n;
        n.set_transform(4, 5, 1, c.angle, c.sx, c.sy);
        EXPECT_NEAR(c.want, n.angle(), 1e-5f);
    }
}

TEST(Node2D, WorldTransformIsParentTimesLocalAndFollowsMoves) {
    Plain root, child, grandchild;
    root.add_child(&child);
    child.add_child(&grandchild);
    root.set_transform(100, 50, 1, 0, 2, 2);
    child.set_transform(10, 0, 1, float(M_PI / 2), 1, 1);
    grandchild.set_transform(5, 0, 1, 0, 1, 1);

    // The grandchild's origin: 5 along the child's x (turned to +y), 10 along the
    // root's x, all doubled by the root, then moved to (100, 50).
    float x, y;
    grandchild.world_transform()->transform(0, 0, &x, &y);
    EXPECT_NEAR(120.0f, x, 1e-4f);
    EXPECT_NEAR(60.0f, y, 1e-4f);
    Matrix2D<float> want = root.transform * child.transform * grandchild.transform;
    expect_rows(*grandchild.world_transform(),
                {want.m[0], want.m[1], want.m[2], want.m[3], want.m[4], want.m[5], want.m[6], want.m[7], want.m[8]});
    // The root's own is its local transform.
    EXPECT_EQ(root.transform, *root.world_transform());

    // Moving the root reaches the grandchild on its next request.
    root.set_transform(0, 0, 1, 0, 1, 1);
    grandchild.world_transform()->transform(0, 0, &x, &y);
    EXPECT_NEAR(10.0f, x, 1e-4f);
    EXPECT_NEAR(5.0f, y, 1e-4f);

    // A direct write is seen once the writer invalidates.
    const Matrix2D<float> *cached = child.world_transform();
    child.transform = Matrix2D<float>::Translation(1, 1);
    EXPECT_EQ(cached, child.world_transform());
    EXPECT_NE(child.transform, *child.world_transform());
    child.invalidate();
    EXPECT_EQ(child.transform, *child.world_transform());
}

TEST(Node2D, ParentsAndChildrenReferToEachOtherWithoutOwning) {
    std::unique_ptr<Plain> parent(new Plain), a(new Plain), b(new Plain), c(new Plain);
    parent->add_child(a.get());
    parent->add_child(b.get());
    parent->add_child(c.get());
    ASSERT_EQ(3u, parent->children.count());
    EXPECT_EQ(parent.get(), b->parent);

    // Deleting a child takes it off its parent's list; the others keep their order.
    b.reset();
    ASSERT_EQ(2u, parent->children.count());
    EXPECT_EQ(a.get(), parent->children[0]);
    EXPECT_EQ(c.get(), parent->children[1]);

    parent->remove_child(a.get());
    EXPECT_EQ(nullptr, a->parent);
    ASSERT_EQ(1u, parent->children.count());

    // Removing a node that hangs under another parent leaves that link alone.
    Plain other;
    other.add_child(a.get());
    parent->remove_child(a.get());
    EXPECT_EQ(&other, a->parent);
    other.remove_child(a.get());

    // Deleting the parent sets its children free, alive.
    parent->add_child(a.get());
    parent.reset();
    EXPECT_EQ(nullptr, a->parent);
    EXPECT_EQ(nullptr, c->parent);
    a->set_transform(1, 2, 3, 0, 1, 1);
    EXPECT_EQ(a->transform, *a->world_transform());
}

} // namespace
