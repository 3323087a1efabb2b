// World2D: the scene list and the per-layer drawing.
#include "Engine/Scene/World2D.h"

#include "Driver/Video/VideoSystem.h"
#include "Engine/Scene/Scene2D.h"

World2D *World2D::Instance() {
    static World2D *instance = new World2D();
    return instance;
}

World2D::World2D() : _scenes(mem_tmp()) {}

World2D::~World2D() {
    for (Scene2D *scene : _scenes)
        delete scene;
    _scenes.clear();
}

Scene2D *World2D::create_scene() {
    Scene2D *scene = new Scene2D();
    _scenes.append(scene);
    return scene;
}

void World2D::destroy_scene(Scene2D *scene) {
    i32 at = _scenes.index_of(scene);
    if (at < 0)
        return;
    _scenes.erase(u32(at));
    delete scene;
}

void World2D::visualize(u32 layer) {
    Render2D *r = VideoSystem::Instance()->render2d();
    // Without a batcher (no device) there is nothing to draw into.
    if (!r)
        return;
    for (Scene2D *scene : _scenes)
        if (scene->layer == layer)
            scene->visualize(r);
}
