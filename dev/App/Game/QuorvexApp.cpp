// The game's application object, and the declaration that tells the engine what
// this program is.
#include "App/Game/QuorvexApp.h"

#include "Core/Debug/Log.h"
#include "Core/Runtime/Core.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/VideoSystem.h"
#include "Win32/SysTime.h"

#include <new>

const char *const app_id = "vantas_pc";
const char *const app_config_name = "Config.lcfg";
const char *const app_folder_name = "vantas_pc";

QuorvexApp *QuorvexApp::_instance = nullptr;

Application *app_factory() {
    QuorvexApp *app = new (std::nothrow) QuorvexApp;
    QuorvexApp::_instance = app;
    return app;
}

QuorvexApp *QuorvexApp::instance() { return _instance; }

QuorvexApp::QuorvexApp() : _ticks(0) {}

QuorvexApp::~QuorvexApp() {
    if (_instance == this)
        _instance = nullptr;
}

void QuorvexApp::register_components() {
    // The engine systems in the order they come up, are stepped and go down. Each
    // system joins the list as it is built: AudioSystem, World2D, InternetSystem.
    Component *const systems[] = {
        InputSystem::instance(),
        VideoSystem::Instance(),
    };
    Core *core = Core::Instance();
    for (Component *system : systems)
        core->register_component(system);
}

void QuorvexApp::initialize() { Log::info("QuorvexApp", "no stages yet\n"); }

void QuorvexApp::uninitialize() {}

void QuorvexApp::update(int) { ++_ticks; }

void QuorvexApp::visualize() {
    VideoSystem *video = VideoSystem::Instance();
    Render *render = video->render();
    if (!render || render->is_device_lost()) {
        // Nothing to draw on until the device is back: give the processor away
        // instead of spinning.
        Sleep(10);
        return;
    }
    render->clear(0xFF000000u, 1.0f);
    if (render->begin()) {
        if (Render2D *batch = video->render2d()) {
            batch->begin();
            // The scene's layer 1 is drawn here: World2D::visualize(1).
            batch->end();
            // The cursor's own pass follows, so that it lies over everything.
        }
        render->end();
    }
    render->present();
}
