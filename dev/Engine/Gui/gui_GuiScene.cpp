// GuiScene: the GUI's scene, made through the 2D world.
#include "Engine/Gui/gui_GuiScene.h"

#include "Engine/Scene/World2D.h"

GuiScene *GuiScene::Instance() {
    static GuiScene *instance = new GuiScene;
    return instance;
}

GuiScene::GuiScene() : _scene(World2D::Instance()->create_scene()) {}
