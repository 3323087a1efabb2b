// "Config.lcfg" as the menus change it: the shipped settings with the player's over
// them, nodes they need made when the files lack them, mistyped values read as the
// default, only the player's choices written into the player's file, and a damaged
// player's file set aside whole, never overwritten.
#include "App/GameEngine/qa_ConfigFile.h"
#include "LogCapture.h"
#include "PlayerFolders.h"
#include "TempDir.h"

#include "Core/IO/FileSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class ConfigFileTest : public PlayerFoldersTest {
protected:
    ConfigFileTest() : PlayerFoldersTest("config") {}
    std::string user_file() const { return TempDir::read(temp.file("user/Config.lcfg")); }
};

TEST_F(ConfigFileTest, MissingNodesAreMadeWithTheSettingsTheMenusWrite) {
    struct Case {
        const char *shipped; // null: no file at all
        bool confirm, fullscreen;
    } cases[] = {
        {nullptr, true, false},
        {"config { app { log_enabled:b = true } }", true, false},
        {"config { confirm:b = false video { fullscreen:b = true } }", false, true},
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
        ASSERT_TRUE(config.set_bool("/config", "confirm", !c.confirm, true));
        ASSERT_TRUE(config.set_bool("/config/video", "fullscreen", !c.fullscreen, false));
        ASSERT_TRUE(config.save());

        ConfigFile back;
        ASSERT_TRUE(back.load()); // the shipped file with the player's over it
        EXPECT_EQ(back.get_bool("/config", "confirm", c.confirm), !c.confirm);
        EXPECT_EQ(back.get_bool("/config/video", "fullscreen", c.fullscreen), !c.fullscreen);
        // The player's file holds the player's choices, nothing of the shipped file.
        EXPECT_EQ(std::string::npos, user_file().find("log_enabled")) << user_file();
        if (c.shipped) {
            EXPECT_EQ(std::string(c.shipped), TempDir::read(temp.file("program/Config.lcfg")));
        }
    }
}

// A full copy of the shipped settings from an earlier version: what equals the
// shipped settings goes, what differs from them stays, and the player's choices stay
// even when they equal the shipped ones.
TEST_F(ConfigFileTest, ThePlayersFileKeepsOnlyWhatIsThePlayers) {
    temp.write("program/Config.lcfg", "config\n{\n  app\n  {\n    log_enabled:b = true\n  }\n"
                                      "  video\n  {\n    fullscreen:b = false\n    max_fps = 60\n  }\n"
                                      "  component\n  {\n    InternetSystem\n    {\n      port = 8080\n    }\n  }\n}\n");
    temp.write("user/Config.lcfg", "config\n{\n  confirm:b = true\n  app\n  {\n    log_enabled:b = true\n  }\n"
                                   "  video\n  {\n    fullscreen:b = false\n    max_fps = 60\n  }\n"
                                   "  component\n  {\n    InternetSystem\n    {\n      port = 9090\n    }\n  }\n}\n");
    ConfigFile config;
    ASSERT_TRUE(config.load());
    EXPECT_TRUE(config.get_bool("/config", "confirm", false));
    ASSERT_TRUE(config.set_bool("/config", "confirm", false, true));
    ASSERT_TRUE(config.save());
    const std::string file = user_file();
    EXPECT_NE(std::string::npos, file.find("confirm:b = false")) << file;
    EXPECT_NE(std::string::npos, file.find("fullscreen:b = false")) << file;
    EXPECT_NE(std::string::npos, file.find("port:n = 9090")) << file;
    for (const char *gone : {"log_enabled", "max_fps", "app"})
        EXPECT_EQ(std::string::npos, file.find(gone)) << gone << "\n" << file;
}

// A choice left as the settings give it, with or without a player's file, is no
// reason to write one: nothing is written, and storing it succeeds.
TEST_F(ConfigFileTest, AChoiceLeftAsItWasWritesNothing) {
    temp.write("program/Config.lcfg", "config { video { fullscreen:b = false } }\n");
    const struct {
        const char *what;
        const char *player; // null: none
    } cases[] = {{"no player's file", nullptr}, {"the player's choices", "config { confirm:b = false }\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(temp.file("user/Config.lcfg").c_str());
        if (c.player)
            temp.write("user/Config.lcfg", c.player);
        ConfigFile config;
        ASSERT_TRUE(config.load());
        const bool confirm = config.get_bool("/config", "confirm", true);
        ASSERT_TRUE(config.set_bool("/config", "confirm", confirm, true));
        ASSERT_TRUE(config.set_bool("/config/video", "fullscreen", false, false));
        EXPECT_TRUE(config.save());
        EXPECT_EQ(c.player ? c.player : "", user_file());
    }
}

TEST_F(ConfigFileTest, ADamagedFileIsSetAsideBeforeTheChoicesAreStored) {
    const std::string broken = "config { video { fullscreen:b = maybe } }\n";
    temp.write("user/Config.lcfg", broken);
    temp.write("program/Config.lcfg", "config { video { fullscreen:b = false } }\n");
    ConfigFile config;
    EXPECT_FALSE(config.load());
    EXPECT_FALSE(config.get_bool("/config/video", "fullscreen", true)) << "the shipped setting";
    config.set_bool("/config/video", "fullscreen", true, false);
    EXPECT_TRUE(config.save());
    EXPECT_EQ(broken, TempDir::read(temp.file("user/Config.lcfg.damaged")));
    EXPECT_NE(std::string::npos, user_file().find("fullscreen:b = true")) << user_file();
    EXPECT_TRUE(CaptureLogOutput::contains("Config.lcfg\" is damaged (it does not parse): set aside as \""));
}

} // namespace
