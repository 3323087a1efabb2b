// The game's application object, and the declaration that tells the engine what
// this program is.
#include "App/Game/QuorvexApp.h"

#include "Core/Debug/Log.h"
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
    // The engine systems are registered here, in this order, as each one is built:
    // InputSystem, VideoSystem, AudioSystem, World2D, InternetSystem.
}

void QuorvexApp::initialize() { Log::info("QuorvexApp", "no stages yet\n"); }

void QuorvexApp::uninitialize() {}

void QuorvexApp::update(int) { ++_ticks; }

void QuorvexApp::visualize() {
    // Nothing is drawn yet, so nothing waits for the display either: give the
    // processor back for a moment instead of spinning.
    Sleep(1);
}
