// "Config.lcfg" as the menus change it: nodes they need are made when the file
// lacks them, mistyped values read as the default, and a file that cannot be read
// is never overwritten.
#include "App/GameEngine/qa_ConfigFile.h"
#include "LogCapture.h"
#include "TempDir.h"

#include "Core/IO/FileSystem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        ASSERT_TRUE(temp.ok());
        FileSystem *files = FileSystem::Instance();
        saved_root = files->working_dir();
        saved_program = files->program_dir();
        files->set_working_dir(temp.make_dir("user").c_str());
        files->set_program_dir(temp.make_dir("program").c_str());
    }
    void TearDown() override {
        FileSystem::Instance()->set_working_dir(saved_root.c_str());
        FileSystem::Instance()->set_program_dir(saved_program.c_str());
        Log::close();
    }
    std::string user_file() const { return TempDir::read(temp.file("user/Config.lcfg")); }

    TempDir temp{"config"};
    std::string saved_root, saved_program;
};

TEST_F(ConfigFileTest, MissingNodesAreMadeWithTheSettingsTheMenusWrite) {
    struct Case {
        const char *shipped; // null: no file at all
        bool confirm, fullscreen;
    } cases[] = {
        {nullptr, true, false},
        {"app { log_enabled:b = true }", true, false},
        {"config { app { log_enabled:b = true } }", true, false},
        {"config { confirm:b = false video { fullscreen:b = true } }", false, true},
        {"config { confirm:s = \"no\" video { fullscreen:n = 1 } }", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shipped ? c.shipped : "(none)");
        std::remove(temp.file("user/Config.lcfg").c_str());
        std::remove(temp.file("program/Config.lcfg").c_str());
        if (c.shipped)
            temp.write("program/Config.lcfg", c.shipped);
        ConfigFile config;
        ASSERT_TRUE(config.load());
        EXPECT_EQ(config.get_bool("/config", "confirm", true), c.confirm);
        EXPECT_EQ(config.get_bool("/config/video", "fullscreen", false), c.fullscreen);
        ASSERT_TRUE(config.set_bool("/config", "confirm", !c.confirm));
        ASSERT_TRUE(config.set_bool("/config/video", "fullscreen", !c.fullscreen));
        ASSERT_TRUE(config.save());

        ConfigFile back;
        ASSERT_TRUE(back.load()); // the per-user copy now
        EXPECT_EQ(back.get_bool("/config", "confirm", c.confirm), !c.confirm);
        EXPECT_EQ(back.get_bool("/config/video", "fullscreen", c.fullscreen), !c.fullscreen);
        if (c.shipped && std::string(c.shipped).find("log_enabled") != std::string::npos) {
            EXPECT_NE(user_file().find("log_enabled:b = true"), std::string::npos) << user_file();
        }
    }
}

TEST_F(ConfigFileTest, AnUnreadableFileIsLeftAsItIs) {
    const std::string broken = "config { video { fullscreen:b = maybe } }\n";
    temp.write("user/Config.lcfg", broken);
    ConfigFile config;
    EXPECT_FALSE(config.load());
    EXPECT_FALSE(config.get_bool("/config/video", "fullscreen", false));
    config.set_bool("/config/video", "fullscreen", true);
    EXPECT_FALSE(config.save());
    EXPECT_EQ(user_file(), broken);
}

} // namespace
