// The one scene that every visible screen item is a node of, drawn with the other
// scenes of layer 1. Made on first use and kept for the rest of the run.
#pragma once

class Scene2D;

class GuiScene {
public:
    static GuiScene *Instance();

    Scene2D *scene() const { return _scene; }

private:
    GuiScene();
    Scene2D *_scene;
};
