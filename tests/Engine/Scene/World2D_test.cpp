// Scenes and the world without a device: membership, drawing order, layers and the
// component's life cycle.
#include "Engine/Scene/Node2D.h"
#include "Engine/Scene/Scene2D.h"
#include "Engine/Scene/World2D.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes its name down when drawn.
struct Recorder : Node2D {
    Recorder(std::string *log, const char *name) : log(log), name(name) {}
    void visualize(Render2D *) override { *log += name; }
    std::string *log;
    const char *name;
};

TEST(Scene2D, ListsANodeOnceAndDrawsInInsertionOrder) {
    std::string log;
    Recorder a(&log, "a"), b(&log, "b"), c(&log, "c"), child(&log, "x");
    a.add_child(&child); // children are the node's own business
    Scene2D scene;
    EXPECT_EQ(1u, scene.layer);
    scene.add(&b);
    scene.add(&a);
    scene.add(&b);
    scene.add(&c);
    EXPECT_EQ(3u, scene.count());
    scene.visualize(nullptr);
    EXPECT_EQ("bac", log);

    Recorder stranger(&log, "s");
    scene.remove(&stranger);
    scene.remove(&a);
    log.clear();
    scene.visualize(nullptr);
    EXPECT_EQ("bc", log);
    EXPECT_FALSE(scene.contains(&a));

    scene.clear();
    EXPECT_EQ(0u, scene.count());
    log.clear();
    scene.visualize(nullptr);
    EXPECT_EQ("", log);
}

TEST(World2D, OwnsItsScenesAndIgnoresOthers) {
    World2D *world = World2D::Instance();
    EXPECT_EQ(world, World2D::Instance());
    EXPECT_STREQ("World2D", world->name());
    u32 before = world->scene_count();
    Scene2D *one = world->create_scene();
    Scene2D *two = world->create_scene();
    EXPECT_EQ(1u, one->layer);
    EXPECT_EQ(before + 2, world->scene_count());

    Scene2D foreign;
    world->destroy_scene(&foreign);
    world->destroy_scene(nullptr);
    EXPECT_EQ(before + 2, world->scene_count());

    world->destroy_scene(one);
    world->destroy_scene(one); // already gone: nothing happens
    EXPECT_EQ(before + 1, world->scene_count());
    world->destroy_scene(two);
    EXPECT_EQ(before, world->scene_count());
}

TEST(World2D, ItsComponentHooksSucceedAndDoNothing) {
    World2D *world = World2D::Instance();
    EXPECT_TRUE(world->on_register());
    EXPECT_TRUE(world->on_initialize(nullptr));
    EXPECT_TRUE(world->on_uninitialize());
    // Without a video system there is no batcher to draw into: nothing is visited.
    std::string log;
    Recorder a(&log, "a");
    Scene2D *scene = world->create_scene();
    scene->add(&a);
    world->visualize(1);
    EXPECT_EQ("", log);
    world->destroy_scene(scene);
}

} // namespace
