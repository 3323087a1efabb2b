// "Config.lcfg" as the menus change it: the shipped settings with the player's over
// them, nodes they need made when the files lack them, mistyped values read as the
// default, only the player's choices written into the player's file, each setting of
// it once and read back as it was read, and a damaged player's file set aside whole,
// never overwritten.
#include "App/GameEngine/qa_ConfigFile.h"
#include "LogCapture.h"
#include "PlayerFolders.h"
#include "TempDir.h"

#include "Core/Config/Settings.h"
#include "Core/IO/FileSystem.h"
#include "Core/Runtime/Application.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// A setting's value as text, "(none)" when the node or the setting is missing.
std::string value_at(DataTree &tree, const char *path, const std::string &key) {
    DataNode *node = settings::node_at(&tree, path, false);
    const DataAttribute *a = node ? node->find_attribute(key.c_str()) : nullptr;
    char text[DataAttribute::TextFormSize];
    return a ? a->text_form(text) : "(none)";
}

// A node and setting name twice among one node's children or settings, "" when none is.
std::string twice(const DataNode *node) {
    for (u32 i = 0; i < node->child_count(); ++i) {
        for (u32 j = 0; j < i; ++j)
            if (strcmp(node->child(i)->name(), node->child(j)->name()) == 0)
                return std::string("block ") + node->child(i)->name();
        const std::string below = twice(node->child(i));
        if (!below.empty())
            return below;
    }
    for (u32 i = 0; i < node->attribute_count(); ++i)
        for (u32 j = 0; j < i; ++j)
            if (strcmp(node->attribute(i)->name(), node->attribute(j)->name()) == 0)
                return std::string("setting ") + node->attribute(i)->name();
    return "";
}

// A player's file that holds a setting twice, or a name that cannot be written back,
// and one choice of the menus stored over it: the next start, through the menus' store
// and through the start's own reader, reads the choice as stored and every other
// setting as the reader read it before; the file holds each once, and storing it
// succeeds. A name that cannot be written back is left out by the reader, with a
// warning.
TEST_F(ConfigFileTest, WhatTheMenusStoreReadsBackAsStored) {
    temp.write("program/Config.lcfg", "config { confirm:b = true video { fullscreen:b = false max_fps = 60 } }\n");
    const std::string key62(62, 'k'), key63(63, 'k');
    const std::string in_file = "\" in \"" + temp.file("user/Config.lcfg") + "\" is ";
    struct Read {
        const char *path;
        std::string key;
        const char *value; // as read before and after
    };
    struct Case {
        const char *what;
        std::string player;
        const char *path, *key; // the choice
        bool value;
        std::vector<Read> reads;
        std::string warning; // the reader's warning, its start; "" for none
    } cases[] = {
        {"two config blocks, full screen in the first",
         "config\n{\n    video\n    {\n        fullscreen:b = true\n        max_fps = 30\n    }\n}\n"
         "config { video { fullscreen:b = false } }\n",
         "/config", "confirm", false, {{"/config/video", "fullscreen", "false"}, {"/config/video", "max_fps", "30"}},
         ""},
        {"two config blocks, not asking in both",
         "config\n{\n    confirm:b = false\n    video\n    {\n        max_fps = 30\n    }\n}\n"
         "config { confirm:b = false }\n",
         "/config", "confirm", true, {{"/config/video", "max_fps", "30"}}, ""},
        {"two video blocks",
         "config { video { fullscreen:b = true max_fps = 30 } video { fullscreen:b = false max_fps = 50 } }\n",
         "/config", "confirm", false, {{"/config/video", "fullscreen", "false"}, {"/config/video", "max_fps", "50"}},
         ""},
        {"two video blocks, the choice in the second",
         "config { video { max_fps = 30 } video { fullscreen:b = true } }\n", "/config/video", "fullscreen", false, {{"/config/video", "max_fps", "30"}}, ""},
        {"one key twice",
         "config { confirm:b = false confirm:b = true video { fullscreen:b = true fullscreen:b = false } }\n",
         "/config", "confirm", false, {{"/config/video", "fullscreen", "false"}}, ""},
        {"a key of 62 characters without a type", "config { " + key62 + " = 5 confirm:b = false }\n",
         "/config/video", "fullscreen", true, {{"/config", key62, "(none)"}, {"/config", "confirm", "false"}},
         "\"" + key62 + "\" of \"/config" + in_file + "a name no setting can be written with: left out"},
        {"a key of 63 characters without a type", "config { video { " + key63 + " = yes max_fps = 30 } }\n",
         "/config", "confirm", false, {{"/config/video", key63, "(none)"}, {"/config/video", "max_fps", "30"}},
         "\"" + key63 + "\" of \"/config/video" + in_file + "a name no setting can be written with: left out"},
        {"a control character in a key", std::string("config { con\x01") + "firm:b = false video { max_fps = 30 } }\n",
         "/config/video", "fullscreen", true,
         {{"/config", "con\x01" "firm", "(none)"}, {"/config/video", "max_fps", "30"}},
         "\"con?firm\" of \"/config" + in_file + "a name no setting can be written with: left out"},
        {"a control character in a block's name",
         std::string("config { vid\x7f") + "eo { fullscreen:b = true } video { max_fps = 30 } }\n", "/config",
         "confirm", false, {{"/config/vid\x7f" "eo", "fullscreen", "(none)"}, {"/config/video", "max_fps", "30"}},
         "\"vid?eo\" of \"/config" + in_file + "a name no block can be written with: left out with all it holds"},
        {"a setting of another type after one of its type", "config { video { fullscreen:b = true fullscreen = 0 } }\n",
         "/config", "confirm", false, {{"/config/video", "fullscreen", "true"}},
         "\"fullscreen\" of \"/config/video" + in_file + "a number, not a bool: the shipped value stands"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        temp.write("user/Config.lcfg", c.player);
        CaptureLogOutput::lines().clear();
        ConfigFile config;
        ASSERT_TRUE(config.load());
        if (c.warning.empty()) {
            EXPECT_EQ("", CaptureLogOutput::at_level('W'));
        } else {
            EXPECT_TRUE(CaptureLogOutput::contains(c.warning)) << CaptureLogOutput::all_text();
        }
        for (const Read &r : c.reads)
            EXPECT_EQ(r.value, value_at(config.tree(), r.path, r.key)) << "as read: " << r.path << " " << r.key;
        ASSERT_NE(c.value, config.get_bool(c.path, c.key, !c.value)) << "a choice that changes something";
        ASSERT_TRUE(config.set_bool(c.path, c.key, c.value, !c.value));
        EXPECT_TRUE(config.save()) << "the menus would say the settings could not be stored";

        ConfigFile back;
        ASSERT_TRUE(back.load());
        DataTree start;
        ASSERT_TRUE(settings::load(app_config_name, &start));
        EXPECT_EQ(c.value, back.get_bool(c.path, c.key, !c.value)) << user_file();
        EXPECT_EQ(c.value ? "true" : "false", value_at(start, c.path, c.key)) << user_file();
        for (const Read &r : c.reads) {
            EXPECT_EQ(r.value, value_at(back.tree(), r.path, r.key)) << r.path << " " << r.key << "\n" << user_file();
            EXPECT_EQ(r.value, value_at(start, r.path, r.key)) << r.path << " " << r.key << "\n" << user_file();
        }
        DataTree file;
        AString why;
        ASSERT_EQ(settings::FileRead, settings::read_whole(temp.file("user/Config.lcfg").c_str(), &file, &why,
                                                           settings::LargestFile));
        EXPECT_EQ("", twice(file.root())) << user_file();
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
