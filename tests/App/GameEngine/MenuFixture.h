// Shared by the menu stages' tests: the engine systems on a headless 800 x 600
// window, the program's own screens and packages found beside the built program, an
// empty per-user folder of the test's own, and a stage machine holding the stage
// under test among stand-ins that count how often they are entered.
#pragma once

#include "App/Game/QuorvexApp.h"
#include "App/GameEngine/qa_CasualGameStage.h"
#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_MultiStageApp.h"
#include "HeadlessWindow.h"
#include "LogCapture.h"
#include "TempDir.h"

#include "Core/Config/DataParser.h"
#include "Core/IO/FileSystem.h"
#include "Core/Resource/InputDataFile.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Runtime/Core.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Gui/gui_GuiEvent.h"
#include "Engine/Gui/gui_ScreenItem.h"
#include "Win32/Window.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace menu_test {

// A stage that only counts its entries.
struct CountingStage : MultiStageApp::Stage {
    void on__enter() override { ++entered; }
    int entered = 0;
};

class MenuTest : public testing::Test {
protected:
    static constexpr int W = 800, H = 600;

    void SetUp() override {
        CaptureLogOutput::install();
        ASSERT_TRUE(user.ok());
        hwnd = make_headless_window("MenuStageTest", "menus", W, H);
        ASSERT_NE(nullptr, hwnd);
        Core *core = Core::Instance();
        FileSystem *files = FileSystem::Instance();
        files->set_program_dir(Bin.c_str());
        files->set_working_dir(user.path.c_str());
        Render2D::set_config_file(nullptr);
        ResourceCache::Instance()->uninitialize();
        ResourceCache::Instance()->initialize();
        InputDataFile::register_pool();
        components.register_components();
        core->initialize_components(nullptr);
        ASSERT_NE(nullptr, VideoSystem::Instance()->render());
        ResourceCache *cache = ResourceCache::Instance();
        cache->add_package_dir("GUI");
        for (const char *package : {"Common", "MainMenu", "cursor"})
            ASSERT_TRUE(cache->load_package(package)) << package;
        ScreenItem::register_widget_types();
        user.make_dir("GameSettings"); // as the application provides it
        GameProfile::instance()->set_file(GameProfile::FileName);
        for (const char *name : {"IntroStage", "MainMenuStage", "OptionsStage", "HallOfFameStage", "TournamentStage",
                                 "HelpStage", "LevelPlayStage", "LoginStage"}) {
            others[name].reset(new CountingStage);
            others[name]->id = stage_id(name);
        }
    }

    void TearDown() override {
        ResourceCache::Instance()->uninitialize();
        Core::Instance()->uninitialize_components();
        Core::Instance()->unregister_components();
        DestroyWindow(hwnd);
        Log::close();
    }

    // Holds `stage` under its class name, the stand-ins under theirs, and enters
    // `from` first (so that the stage can go back to it), then the stage.
    void hold(CasualGameStage *stage, const char *name, const char *from = "MainMenuStage") {
        stage->id = stage_id(name);
        ASSERT_TRUE(app.add_stage(stage, stage->id));
        for (auto &other : others)
            if (other.first != name)
                app.add_stage(other.second.get(), other.second->id);
        app.switch_to(stage_id(from));
        app.switch_to(stage->id);
    }
    int entered(const char *name) { return others[name]->entered; }
    bool current_is(const char *name) const { return app.current_id() == stage_id(name); }

    // Events as the screens raise them.
    static GuiEvent key(const char *sender, u32 code, u32 extra = 0) {
        return GuiEvent(sender, GuiEvent::DeviceKeyboard, code, extra);
    }
    static GuiEvent click(const char *sender, u32 button = 0) { return GuiEvent(sender, GuiEvent::DeviceMouse, button); }

    std::string user_file(const std::string &name) const { return TempDir::read(user.file(name)); }

    const std::string Bin = std::string(VANTAS_PROGRAM).substr(0, std::string(VANTAS_PROGRAM).rfind('/'));
    TempDir user{"menus"};
    HWND hwnd = nullptr;
    QuorvexApp components; // registers the engine systems as the program does
    MultiStageApp app;
    std::map<std::string, std::unique_ptr<CountingStage>> others;
};

} // namespace menu_test
