// Shared by the card table's tests: a card manager that writes down the clicks it
// hears, configuration trees from text, and a file system whose working folder is
// the test's own (so a test's "GUI/game.lcfg" is found first) with the shipped
// content behind it.
#pragma once

#include "LogCapture.h"
#include "TempDir.h"

#include "App/Game/CardLayout.h"
#include "App/Game/CardManager.h"
#include "App/Game/CardVisual.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/IO/FileSystem.h"
#include "Engine/Gui/gui_Cursor.h"
#include "Engine/Scene/Scene2D.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace table_test {

// A press reported to the manager: the card's value (-1 for none) and the source.
typedef std::pair<int, u32> Click;

struct RecordingManager : CardManager {
    void on_card_clicked(CardVisual *card, u32 source) override {
        clicks.push_back(Click(card ? int(card->get_value()) : -1, source));
        if (layout)
            seen_node = layout->clicked_node;
    }
    std::vector<Click> clicks;
    // The layout whose clicked place is written down with each click.
    const CardLayout *layout = nullptr;
    u32 seen_node = 0;
};

// A tree read from CFG text.
struct Cfg {
    explicit Cfg(const std::string &text) {
        DataParser parser;
        ok = parser.parse_text(text.data(), u32(text.size()), "test", &tree);
    }
    DataNode *node(const char *path) const { return tree.get_node_by_path(path); }
    DataTree tree;
    bool ok = false;
};

// "node { x = .. y = .. left = .. right = .. }" for each place.
struct Place {
    int x, y, left, right;
};
inline std::string layout_text(const std::vector<Place> &places) {
    std::string text = "card_layout\n{\n";
    for (const Place &p : places)
        text += "  node { x = " + std::to_string(p.x) + " y = " + std::to_string(p.y) + " left = " +
                std::to_string(p.left) + " right = " + std::to_string(p.right) + " }\n";
    return text + "}\n";
}

class TableTest : public testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        ASSERT_TRUE(folder.ok());
        FileSystem *files = FileSystem::Instance();
        files->set_working_dir(folder.path.c_str());
        files->set_program_dir(VANTAS_CONTENT_BIN);
        Cursor::Instance()->hot_point = {0, 0};
    }
    void TearDown() override { Log::close(); }

    // The test's own table file, read by every manager made afterwards.
    void write_table(const std::string &card_manager_children) {
        folder.write("GUI/game.lcfg", "game\n{\ncard_manager\n{\n" + card_manager_children + "\n}\n}\n");
    }
    static void point_at(float x, float y) {
        Cursor::Instance()->position.x = x;
        Cursor::Instance()->position.y = y;
    }
    static std::vector<int> values_of(const Array<CardVisual *> &cards) {
        std::vector<int> out;
        for (const CardVisual *card : cards)
            out.push_back(int(card->get_value()));
        return out;
    }
    static bool in_scene_once(const CardManager &m, const CardVisual *card) {
        u32 n = 0;
        for (u32 i = 0; i < m._scene->count(); ++i)
            n += m._scene->node(i) == card ? 1 : 0;
        return n == 1;
    }

    TempDir folder{"table"};
};

} // namespace table_test
