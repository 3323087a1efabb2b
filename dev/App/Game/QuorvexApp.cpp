// The game's application object, and the declaration that tells the engine what
// this program is.
#include "App/Game/QuorvexApp.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Runtime/Core.h"
#include "Driver/Audio/AudioSystem.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Gui/gui_Cursor.h"
#include "Engine/Gui/gui_ScreenItem.h"
#include "Engine/Internet/InternetSystem.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/OggPlayer.h"
#include "Engine/Scene/VOEffectManager.h"
#include "Engine/Scene/World2D.h"
#include "Win32/SysTime.h"

#include <new>

const char *const app_id = "vantas_pc";
const char *const app_config_name = "Config.lcfg";
const char *const app_folder_name = "vantas_pc";

QuorvexApp *QuorvexApp::_instance = nullptr;
const char *const QuorvexApp::CursorFile = "GUI/cursor.lcfg";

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
    // The engine systems in the order they come up, are stepped and go down.
    Component *const systems[] = {
        InputSystem::instance(),
        VideoSystem::Instance(),
        AudioSystem::Instance(),
        World2D::Instance(),
        InternetSystem::Instance(),
    };
    Core *core = Core::Instance();
    for (Component *system : systems)
        core->register_component(system);
}

void QuorvexApp::initialize() {
    // The music and sound-effects players come up once the components are; without
    // an audio device they answer false and the game stays silent.
    if (!OggPlayer::Initialize())
        Log::warning("QuorvexApp", "no music: the music player did not initialize\n");
    if (!AudioPlayer::Initialize())
        Log::warning("QuorvexApp", "no sound effects: the sound-effects player did not initialize\n");
    ScreenItem::register_widget_types();
    _setup_gui_packages();
    _setup_cursor();
    // The effect manager joins the per-tick list now, so that effects handed to it
    // are stepped from the next tick on.
    VOEffectManager::Instance();
    Log::info("QuorvexApp", "no stages yet\n");
}

void QuorvexApp::_setup_gui_packages() {
    // The GUI's packages lie in "GUI" beside the program; a "GUI" folder in the
    // current folder, searched last, wins.
    ResourceCache *cache = ResourceCache::Instance();
    if (location() && *location()) {
        AString beside(location());
        beside += "/GUI";
        cache->add_package_dir(beside.text());
    }
    cache->add_package_dir("GUI");
    cache->load_package("cursor");
}

bool QuorvexApp::_setup_cursor() {
    DataTree tree;
    DataParser parser;
    const DataNode *node = nullptr;
    if (parser.parse(CursorFile, &tree))
        node = tree.get_node_by_path("/manager/cursor");
    if (!node || !Cursor::Instance()->process_desc(node)) {
        Log::error("QuorvexApp", "no cursor from \"%s\": the pointer is not drawn\n", CursorFile);
        return false;
    }
    return true;
}

void QuorvexApp::uninitialize() {
    // Every pending effect tells its handlers before the objects that handle them go.
    VOEffectManager::Instance()->clear();
    AudioPlayer::Uninitialize();
    OggPlayer::Uninitialize();
}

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
        // The 2D pass's states: depth kept, textures a little sharper, and vertex
        // colours taken as they are (with lighting on and no lights they come out black).
        render->set_z_enable(true);
        render->set_z_write(true);
        render->set_z_func(4); // less-or-equal
        render->set_mip_bias(0, -0.5f);
        render->set_lighting(false);
        if (Render2D *batch = video->render2d()) {
            batch->begin();
            World2D::Instance()->visualize(1);
            batch->end();
            // The cursor's own pass, so that it lies over everything.
            batch->begin();
            Cursor::Instance()->visualize(batch);
            batch->end();
        }
        render->end();
    }
    render->present();
}
