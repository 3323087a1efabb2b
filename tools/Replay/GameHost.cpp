// The headless program around the card game, shared by the replay and the fuzz
// targets of the game's files.
#include "GameHost.h"

#include "App/Game/QuorvexApp.h"
#include "App/GameEngine/qa_Tournament.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Entry/Win32EventHandler.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Runtime/Core.h"
#include "Driver/Video/Render2D.h"
#include "Engine/Scene/VOEffectManager.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/OggPlayer.h"
#include "Win32/InputInject.h"

namespace game_host {

// Brings the game up without a player at the screen and feeds it input. The replay first calls
// start_app, which parses the settings and initializes the components, then load_shipped_content,
// then host_stage, and after that drives the game with click. Input is injected as window events
// and handed on by PumpInput, so host_stage and click both pump before they return.
QuorvexApp *start_app(const std::string &content_dir, DataTree *settings, std::string *error) {
    // The batcher keeps the path, so it lives as long as the process.
    static std::string config;
    config = content_dir + "/Config.lcfg";
    Render2D::set_config_file(config.c_str());
    DataParser parser;
    if (!parser.parse(config.c_str(), settings)) {
        *error = "cannot read " + config;
        // Fails before the app is created, so the caller has nothing to release.
        return nullptr;
    }
    QuorvexApp *app = new QuorvexApp;
    app->register_components();
    Core::Instance()->initialize_components(settings);
    return app;
}

bool load_shipped_content(std::string *error) {
    VOEffectManager::Instance();
    OggPlayer::Initialize();
    AudioPlayer::Initialize();
    ResourceCache *cache = ResourceCache::Instance();
    cache->add_package_dir("GUI");
    bool loaded = true;
    for (const char *package : {"GameSounds", "Common", "cursor", "Game"}) {
        // The call stands before the loaded test so that it runs for each package, while the
        // message is written for the first failure alone: if Common and Game both fail, the error
        // names Common.
        if (!cache->load_package(package) && loaded) {
            *error = std::string("cannot load the package ") + package;
            loaded = false;
        }
    }
    Tournament::load_by_id(Tournament::LocalId);
    return loaded;
}

void host_stage(QuorvexApp *app, CasualGameStage *stage, const char *name, HWND window) {
    app->add_stage(stage, stage_id(name));
    app->switch_to(stage_id(name));
    platform_inject_window_event(window, SDL_WINDOWEVENT_FOCUS_GAINED);
    Win32EventHandler::PumpInput();
}

void click(HWND window, int x, int y, bool right) {
    const Uint8 button = right ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
    // The move is pumped by itself, so the pointer is already at the point when the press and
    // release arrive together.
    platform_inject_mouse_move(window, x, y);
    Win32EventHandler::PumpInput();
    platform_inject_mouse_button(window, button, true, x, y);
    platform_inject_mouse_button(window, button, false, x, y);
    Win32EventHandler::PumpInput();
}

} // namespace game_host
