// The settings in two layers: the player's files read whole or found damaged, the
// player's settings read over the shipped ones key by key, what the player's file
// keeps, names chosen to crowd one bucket, and damaged files set aside without ever
// replacing an older one.
#include "Core/DataTreeUtil.h"
#include "Core/TestHashKey.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Config/Settings.h"
#include "Core/IO/FileSystem.h"
#include "LogCapture.h"
#include "PlayerFolders.h"
#include "SettingsShapes.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

class SettingsTest : public PlayerFoldersTest {
protected:
    SettingsTest() : PlayerFoldersTest("settings") {}
    static void parse(const char *text, DataTree *tree) {
        DataParser parser;
        ASSERT_TRUE(parser.parse_text(text, u32(strlen(text)), "test", tree)) << text;
    }
    std::string lcfg(const DataTree &tree) const {
        const std::string path = temp.file("tree.lcfg");
        EXPECT_TRUE(tree.save_lcfg(path.c_str()));
        return TempDir::read(path);
    }
};

TEST_F(SettingsTest, APlayersFileIsReadWholeOrFoundDamaged) {
    std::string noise;
    for (int i = 0; i < 3000; ++i)
        noise += char((i * 7919 + 13) % 251);
    const std::string whole = "config\n{\n  video\n  {\n    fullscreen:b = true\n  }\n}\n";
    const struct {
        const char *what;
        std::string text; // "-" for no file, "/" for a folder in its place
        settings::FileState state;
        const char *why;
    } cases[] = {
        {"whole", whole, settings::FileRead, ""},
        {"missing", "-", settings::FileMissing, ""},
        {"random bytes", noise, settings::FileDamaged, "it does not parse"},
        {"cut short", whole.substr(0, 30), settings::FileDamaged, "it ends inside 2 open blocks: cut short"},
        {"cut inside a number", "config\n{\n  port = 80", settings::FileDamaged,
         "it ends inside 1 open block: cut short"},
        {"empty", "", settings::FileDamaged, "it is empty"},
        {"a folder", "/", settings::FileDamaged, "it is a folder"},
        {"XML cut short", "<?xml version=\"1.0\" ?>\n<tournament id=\"0\">\n<HOF local=\"true\"/>\n",
         settings::FileDamaged, "it ends inside 1 open block: cut short"},
    };
    const std::string path = temp.file("user/file.lcfg");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path);
        if (c.text == "/")
            std::filesystem::create_directory(path);
        else if (c.text != "-")
            temp.write("user/file.lcfg", c.text);
        DataTree tree;
        AString why;
        EXPECT_EQ(c.state, settings::read_whole(path.c_str(), &tree, &why, settings::LargestFile));
        EXPECT_STREQ(c.why, why.text());
        EXPECT_EQ(c.state == settings::FileRead, !tree.is_empty());
    }
}

// The player's choice of full screen with blocks nested `levels` deep beside it.
std::string nested_settings(int levels) {
    std::string text = "config { video { fullscreen:b = true } ";
    for (int i = 1; i < levels; ++i)
        text += "a { ";
    text += "b = 1 ";
    for (int i = 0; i < levels; ++i)
        text += "} ";
    return text;
}

TEST_F(SettingsTest, ThePlayersSettingsAreReadOverTheShippedOnesKeyByKey) {
    const std::string deepest = nested_settings(settings::DeepestBlock);
    const std::string too_deep = nested_settings(settings::DeepestBlock + 1);
    // The choice and a comment: as large as settings may be, and one byte more.
    const std::string largest = "config { video { fullscreen:b = true } }\n//" +
                                std::string(settings::LargestFile - 44, '-') + "\n";
    const std::string too_large = largest + " ";
    // 470 KB that the menus' indented rewrite would make 1.6 MB.
    const std::string grows = settings_shapes::side_by_side(40000);
    temp.write("program/Config.lcfg", "config { app { log_enabled:b = true round_key:s = \"k\" }\n"
                                      "  video { fullscreen:b = false max_fps = 60 window { width = 800 } }\n"
                                      "  component { InternetSystem { port = 8080 } } }\n");
    const struct {
        const char *what;
        const char *player; // null: no file
        bool fullscreen;
        f32 port;
        const char *warning; // a line the reading logs, or null
    } cases[] = {
        {"no player's file", nullptr, false, 8080, nullptr},
        {"the player's choice", "config { video { fullscreen:b = true } }", true, 8080, nullptr},
        // A full copy of an earlier version: what equals the shipped settings changes nothing.
        {"a full copy", "config { app { log_enabled:b = true round_key:s = \"k\" }\n"
                        "  video { fullscreen:b = false max_fps = 60 window { width = 800 } }\n"
                        "  component { InternetSystem { port = 80 } } }\n",
         false, 80, nullptr},
        {"another type", "config { video { fullscreen:n = 1 } }", false, 8080,
         "\"fullscreen\" of \"/config/video\" in \""},
        {"damaged", "config { video { fullscreen:b = true ", false, 8080, "is damaged (it ends inside 2 open blocks"},
        {"outside config", "video { fullscreen:b = true }", false, 8080,
         "is damaged (\"video\" stands outside \"config\"): left out"},
        {"nested as deep as settings may be", deepest.c_str(), true, 8080, nullptr},
        {"nested deeper", too_deep.c_str(), false, 8080, "is damaged (its blocks nest deeper than 64 levels): left out"},
        {"as large as settings may be", largest.c_str(), true, 8080, nullptr},
        {"larger", too_large.c_str(), false, 8080, "is damaged (it is larger than 1 MiB): left out"},
        {"larger once rewritten", grows.c_str(), false, 8080,
         "is damaged (rewritten as the menus store it, it would be larger than 1 MiB): left out"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CaptureLogOutput::lines().clear();
        std::filesystem::remove(temp.file("user/Config.lcfg"));
        if (c.player)
            temp.write("user/Config.lcfg", c.player);
        DataTree tree;
        ASSERT_TRUE(settings::load("Config.lcfg", &tree));
        EXPECT_EQ(c.fullscreen, bool(*tree.get_node_by_path("/config/video")->find_attribute("fullscreen")));
        EXPECT_EQ(c.port, f32(*tree.get_node_by_path("/config/component/InternetSystem")->find_attribute("port")));
        EXPECT_EQ(60.0f, f32(*tree.get_node_by_path("/config/video")->find_attribute("max_fps")));
        EXPECT_STREQ("k", static_cast<const char *>(*tree.get_node_by_path("/config/app")->find_attribute("round_key")));
        if (c.warning) {
            EXPECT_TRUE(CaptureLogOutput::contains(c.warning)) << c.warning;
        }
    }
}

// Settings of another type than the shipped ones, side by side a thousand times,
// are told in one line: the first, and how many there were.
TEST_F(SettingsTest, SettingsOfAnotherTypeAreToldInOneLine) {
    temp.write("program/Config.lcfg", "config { app { bypass_menu:b = false } video { fullscreen:b = false } }\n");
    std::string text = "config{\n";
    for (int i = 0; i < 1000; ++i)
        text += "app { bypass_menu:s = \"on\" }\nvideo { fullscreen:n = 1 }\n";
    temp.write("user/Config.lcfg", text + "}\n");
    DataTree tree;
    ASSERT_TRUE(settings::load("Config.lcfg", &tree));
    EXPECT_FALSE(bool(*tree.get_node_by_path("/config/app")->find_attribute("bypass_menu")));
    EXPECT_FALSE(bool(*tree.get_node_by_path("/config/video")->find_attribute("fullscreen")));
    const std::string file = temp.file("user/Config.lcfg");
    // Shown cut: told a line each, they would be two thousand.
    EXPECT_EQ(CaptureLogOutput::at_level('W').substr(0, 2000),
              "Settings> \"bypass_menu\" of \"/config/app\" in \"" + file +
                  "\" is a string, not a bool: the shipped value stands (the first of 2000 such warnings in the "
                  "file)\n");
}

// While the settings read at start are held, a reader gets them exactly as they
// were read: siblings of one name stay apart, an attribute without a value stays.
TEST_F(SettingsTest, TheHeldSettingsAreCopiedAsTheyAre) {
    DataTree held;
    held.add_root();
    const i32 config = held.add_node(held.root_id(), "config");
    for (int port : {80, 81})
        held.add_attribute(held.add_node(config, "mirror"), "port")->set_number(f32(port));
    held.add_attribute(config, "unset"); // no value
    held.add_attribute(config, "name")->set_string("a \"quoted\" text");
    settings::hold("Config.lcfg", &held);
    DataTree copy;
    const bool loaded = settings::load("Config.lcfg", &copy);
    settings::hold(nullptr, nullptr);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(data_tree_test::dump(held), data_tree_test::dump(copy));
    EXPECT_EQ(held.node_count(), copy.node_count());
}

TEST_F(SettingsTest, OneFolderForBothIsOneLayer) {
    AString player;
    settings::player_path("Config.lcfg", &player);
    EXPECT_EQ(temp.file("user/Config.lcfg"), player.text());
    FileSystem::Instance()->set_working_dir((temp.file("program") + "/").c_str());
    settings::player_path("Config.lcfg", &player);
    EXPECT_TRUE(player.is_empty());
    FileSystem::Instance()->set_working_dir(".");
    FileSystem::Instance()->set_program_dir("");
    settings::player_path("Config.lcfg", &player);
    EXPECT_TRUE(player.is_empty());
}

TEST_F(SettingsTest, ThePlayersFileKeepsWhatChangesSomething) {
    DataTree shipped, player, out;
    parse("config { confirm:b = true app { log_enabled:b = true } video { fullscreen:b = false max_fps = 60 }\n"
          "  wnd { caption:s = \"Vantas\" } }",
          &shipped);
    parse("config { app { log_enabled:b = true } video { fullscreen:b = true max_fps = 60 }\n"
          "  wnd { caption:s = \"Mine\" } extra { a = 1 } }",
          &player);
    ASSERT_TRUE(settings::differences(player, shipped, &out));
    const std::string kept = lcfg(out);
    for (const char *wanted : {"fullscreen:b = true", "caption:s = \"Mine\"", "extra", "a:n = 1"})
        EXPECT_NE(std::string::npos, kept.find(wanted)) << wanted << "\n" << kept;
    for (const char *dropped : {"app", "log_enabled", "max_fps", "confirm"})
        EXPECT_EQ(std::string::npos, kept.find(dropped)) << dropped << "\n" << kept;
    // Nothing that differs: only the root.
    ASSERT_TRUE(settings::differences(shipped, shipped, &out));
    EXPECT_EQ(0u, out.root()->child_count());
}

// A player's tree of blocks nested `levels` deep under "config" ("a" in "a" ...),
// holding `key` at the bottom, or `width` blocks side by side ("n0" ... each holding
// "b = 1").
void deep_settings(DataTree *tree, u32 levels, const char *key) {
    tree->add_root();
    i32 at = tree->add_node(tree->root_id(), "config");
    for (u32 i = 0; i < levels; ++i)
        at = tree->add_node(at, "a");
    tree->add_attribute(at, key)->set_bool(true);
}

void wide_settings(DataTree *tree, u32 width) {
    tree->add_root();
    const i32 config = tree->add_node(tree->root_id(), "config");
    char name[16];
    for (u32 i = 0; i < width; ++i) {
        snprintf(name, sizeof(name), "n%u", i);
        tree->add_attribute(tree->add_node(config, name), "b")->set_number(1.0f);
    }
}

// How deep a chain of last children goes below the root.
u32 chain_depth(const DataTree &tree) {
    u32 depth = 0;
    for (const DataNode *node = tree.root(); node->child_count(); node = node->child(node->child_count() - 1))
        ++depth;
    return depth;
}

// Whatever its shape, a tree is read over another and compared with it whole: blocks
// nested far deeper than a call stack would hold, and thousands side by side, each
// found among its namesakes' siblings by name.
TEST_F(SettingsTest, TreesOfAnyShapeAreReadOverAndComparedWhole) {
    DataTree shipped;
    parse("config { video { fullscreen:b = false } n7 { b = 2 c = 3 } a { x = 1 } }", &shipped);

    DataTree deep, merged, kept;
    deep_settings(&deep, 100000, "bottom");
    ASSERT_TRUE(settings::overlay(&merged, shipped, "shipped"));
    ASSERT_TRUE(settings::overlay(&merged, deep, "deep"));
    EXPECT_EQ(100001u, chain_depth(merged));
    EXPECT_EQ(3u, merged.get_node_by_path("/config")->child_count()) << "\"a\" read over the shipped one";
    EXPECT_NE(nullptr, merged.get_node_by_path("/config/a")->find_attribute("x"));
    ASSERT_TRUE(settings::differences(deep, shipped, &kept));
    EXPECT_EQ(100001u, chain_depth(kept));
    ASSERT_TRUE(settings::replace(&kept, deep));
    EXPECT_EQ(100001u, chain_depth(kept));

    DataTree wide, wide_merged, wide_kept;
    wide_settings(&wide, 10000);
    ASSERT_TRUE(settings::overlay(&wide_merged, shipped, "shipped"));
    ASSERT_TRUE(settings::overlay(&wide_merged, wide, "wide"));
    ASSERT_TRUE(settings::overlay(&wide_merged, wide, "wide")) << "a second time changes nothing";
    const DataNode *config = wide_merged.get_node_by_path("/config");
    EXPECT_EQ(3u + 10000u - 1u, config->child_count());
    const DataNode *n7 = config->find_child("n7");
    EXPECT_EQ(2u, n7->attribute_count());
    EXPECT_EQ(1.0f, f32(*n7->find_attribute("b")));
    EXPECT_EQ(3.0f, f32(*n7->find_attribute("c")));
    ASSERT_TRUE(settings::differences(wide, shipped, &wide_kept));
    EXPECT_EQ(10000u, wide_kept.get_node_by_path("/config")->child_count());
    ASSERT_TRUE(settings::differences(wide_merged, wide_merged, &wide_kept));
    EXPECT_EQ(0u, wide_kept.root()->child_count());
}

} // namespace

namespace {
u64 g_names_looked_at = 0;
} // namespace

// The settings' side of their hook: the entries each search of names looked at.
void settings_hook_names_looked_at(u64 entries) { g_names_looked_at += entries; }

namespace {

// Settings whose names a file chose so that the hash it knows puts them in one bucket
// of a few (lookup2, the names' hash on every machine, or the keyed hash under the key
// of another run) are read over the shipped ones and compared with them looking at
// about one entry a name, as in a table of as many buckets as entries whatever the
// names. The bound is the same for ordinary names, so that a hash that crowds every
// name (however it is made) fails it too. The test sets the key of the tables, so
// that the count is the same at every run.
TEST_F(SettingsTest, NamesChosenToShareABucketCostWhatOtherNamesCost) {
    const u32 count = 3000;
    const u64 most_per_name = 2;
    // 4,096 buckets at the end, the names alike in all of them but the lowest three.
    const std::vector<NamesToCrowd> cases = names_to_crowd(count, 0xFFF, 8);
    DataTree shipped;
    parse("config { video { fullscreen:b = false } app { log_enabled:b = true } }", &shipped);
    const TestHashKey key;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.names.size(), count);
        DataTree player, merged, kept;
        player.add_root();
        const i32 config = player.add_node(player.root_id(), "config");
        for (const std::string &name : c.names)
            player.add_attribute(config, name.c_str())->set_number(1.0f);
        g_names_looked_at = 0;
        ASSERT_TRUE(settings::overlay(&merged, shipped, "shipped"));
        ASSERT_TRUE(settings::overlay(&merged, player, "player"));
        ASSERT_TRUE(settings::differences(player, shipped, &kept));
        EXPECT_EQ(count, merged.get_node_by_path("/config")->attribute_count());
        EXPECT_EQ(count, kept.get_node_by_path("/config")->attribute_count());
        EXPECT_LE(g_names_looked_at, most_per_name * count) << "entries looked at for " << count << " names";
    }
}

TEST_F(SettingsTest, ADamagedFileIsSetAsideNeverOverAnOlderOne) {
    const std::string path = temp.write("user/Config.lcfg", "first");
    AString aside;
    ASSERT_TRUE(settings::set_aside(path.c_str(), &aside));
    EXPECT_EQ(path + ".damaged", aside.text());
    temp.write("user/Config.lcfg", "second");
    ASSERT_TRUE(settings::set_aside(path.c_str(), &aside));
    EXPECT_EQ(path + ".damaged.1", aside.text());
    EXPECT_EQ("first", TempDir::read(path + ".damaged"));
    EXPECT_EQ("second", TempDir::read(path + ".damaged.1"));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(settings::set_aside(path.c_str(), &aside)) << "nothing left to move";
    EXPECT_TRUE(aside.is_empty());

    AString line;
    settings::damage_line("/u/Config.lcfg", "it is empty", "/u/Config.lcfg.damaged", "the shipped settings are used",
                          &line);
    EXPECT_STREQ("\"/u/Config.lcfg\" is damaged (it is empty): set aside as \"/u/Config.lcfg.damaged\", "
                 "the shipped settings are used\n",
                 line.text());
    settings::damage_line("/u/Config.lcfg", "it is empty", "", "the shipped settings are used", &line);
    EXPECT_STREQ("\"/u/Config.lcfg\" is damaged (it is empty) and could not be set aside: the shipped settings are "
                 "used\n",
                 line.text());
}

} // namespace
