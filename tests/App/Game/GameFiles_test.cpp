// The game's own files against the content the program ships: every picture, font
// and sound they name is one the content manifest promises, and the saved rounds'
// number font is the flying digits' font.
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

const std::string Bin = VANTAS_CONTENT_BIN;

// The manifest's names by kind ("image", "font", "sound", ...).
std::map<std::string, std::set<std::string>> manifest() {
    std::map<std::string, std::set<std::string>> out;
    std::ifstream in(std::string(VANTAS_CONTENT_SRC) + "/content/manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ss(line);
        std::string kind, name;
        ss >> kind >> name;
        out[kind].insert(name);
    }
    return out;
}

// An image name is promised when the manifest names it, or names a pattern
// ("...-*") it is one frame of.
bool promised_image(const std::set<std::string> &images, const std::string &name) {
    for (const std::string &promised : images) {
        if (promised == name)
            return true;
        if (!promised.empty() && promised.back() == '*' &&
            name.compare(0, promised.size() - 1, promised, 0, promised.size() - 1) == 0)
            return true;
    }
    return false;
}

// Every text attribute of the tree with its node's name, depth first.
void texts(const DataNode *node, std::vector<std::pair<std::string, std::pair<std::string, std::string>>> *out) {
    for (u32 i = 0; i < node->attribute_count(); ++i) {
        const DataAttribute *a = node->attribute(i);
        if (a->is_string())
            out->push_back({node->name(), {a->name(), static_cast<const char *>(*a)}});
    }
    for (u32 i = 0; i < node->child_count(); ++i)
        texts(node->child(i), out);
}

TEST(GameFiles, EveryNameTheyUseIsShipped) {
    const auto names = manifest();
    ASSERT_FALSE(names.at("image").empty());
    int images = 0, fonts = 0, sounds = 0, texts_shown = 0;
    for (const char *file : {"GUI/game.lcfg", "GUI/cards.lcfg", "GUI/GameMessanger.lcfg", "GUI/Messanger.lcfg",
                             "GUI/fly_number_to_score.lcfg", "GUI/fly_number_to_hi_score.lcfg", "GUI/vantas.lcfg",
                             "GUI/orden.lcfg", "GUI/bonuses.lcfg"}) {
        SCOPED_TRACE(file);
        DataParser parser;
        DataTree tree;
        ASSERT_TRUE(parser.parse((Bin + "/" + file).c_str(), &tree));
        std::vector<std::pair<std::string, std::pair<std::string, std::string>>> found;
        texts(tree.root(), &found);
        for (const auto &entry : found) {
            const std::string &node = entry.first, &key = entry.second.first, &value = entry.second.second;
            if (key == "image" || key == "background") {
                ++images;
                EXPECT_TRUE(promised_image(names.at("image"), value)) << key << " " << value;
            } else if (key == "font") {
                ++fonts;
                EXPECT_TRUE(names.at("font").count(value)) << value;
            } else if (key == "str") {
                ++texts_shown;
            } else if (node == "sounds") {
                ++sounds;
                EXPECT_TRUE(names.at("sound").count(value)) << key << " " << value;
                EXPECT_EQ("GameSounds:" + key, value);
            } else {
                ADD_FAILURE() << "a text the test does not know: " << node << "/" << key << " = " << value;
            }
        }
    }
    EXPECT_EQ(images, 8);
    EXPECT_EQ(fonts, 11 + 3 + 18);
    EXPECT_EQ(texts_shown, 11); // the bonus panel's labels
    EXPECT_EQ(sounds, 12); // every sound the game plays; three keys stay unnamed
}

TEST(GameFiles, TheSavedNumbersFontIsTheFlyingDigits) {
    DataParser parser;
    DataTree ours, shipped;
    ASSERT_TRUE(parser.parse((Bin + "/GUI/message_font.lcfg").c_str(), &ours));
    ASSERT_TRUE(parser.parse((Bin + "/GUI/fonts/digits_fly.xml").c_str(), &shipped));
    const DataNode *a = ours.get_node_by_path("/font-info"), *b = shipped.get_node_by_path("/font-info");
    ASSERT_TRUE(a && b);
    for (const char *key : {"image", "char_set"})
        EXPECT_STREQ(static_cast<const char *>(*b->find_attribute(key)),
                     static_cast<const char *>(*a->find_attribute(key)))
            << key;
    for (const char *key : {"kerning", "row_num", "char_height"})
        EXPECT_EQ(int(*b->find_attribute(key)), int(*a->find_attribute(key))) << key;
}

} // namespace
