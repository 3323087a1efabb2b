// The 2D world component: owns the scenes and draws the scenes of one layer per call,
// in the order they were created.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/Array.h"
#include "Core/Runtime/Component.h"

class Scene2D;

class World2D : public Component {
public:
    // Made on first call and kept until the process ends.
    static World2D *Instance();

    World2D();
    // Deletes the scenes still held.
    ~World2D() override;

    const char *name() const override { return "World2D"; }

    // A new empty scene of layer 1, owned by the world.
    Scene2D *create_scene();
    // Deletes the scene when the world holds it; any other pointer is ignored.
    void destroy_scene(Scene2D *scene);
    u32 scene_count() const { return _scenes.count(); }

    // Draws every scene of this layer with the video system's batcher, between its
    // begin and end.
    void visualize(u32 layer);

private:
    Array<Scene2D *> _scenes;
};
