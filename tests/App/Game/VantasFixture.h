// Shared by the game class's tests: the game with its theme loads written down, on
// the shipped game files copied beside a program folder of the test's own, with
// theme folders the test makes.
#pragma once

#include "TableFixture.h"

#include "App/Game/Vantas.h"
#include "App/GameEngine/qa_Messanger.h"
#include "Engine/Scene/VOEffectManager.h"

namespace table_test {

// The game with the theme loads written down.
struct Game : Vantas {
    void load(const char *path) override {
        loads.push_back(path);
        Vantas::load(path);
    }
    std::vector<std::string> loads;
};

class VantasTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        VOEffectManager::Instance()->clear();
        // The shipped table beside a program folder of the test's own.
        for (const char *file : {"GUI/game.lcfg", "GUI/cards.lcfg", "GUI/GameMessanger.lcfg", "GUI/bonuses.lcfg",
                                 "GUI/fly_number_to_score.lcfg", "GUI/fly_number_to_hi_score.lcfg",
                                 "GUI/vantas.lcfg", "GUI/orden.lcfg"})
            folder.write(file, TempDir::read(std::string(VANTAS_CONTENT_BIN) + "/" + file));
        FileSystem::Instance()->set_program_dir(folder.path.c_str());
    }
    void TearDown() override {
        Messanger::instance()->clear();
        VOEffectManager::Instance()->clear();
        TableTest::TearDown();
    }
    void themes(const std::vector<std::string> &names) {
        for (const std::string &n : names)
            folder.make_dir("Themes/" + n);
    }
    // Cards back into the loose pool, as the rules do at a round's end.
    static void gather(Vantas &g) {
        for (CardVisual *c : g._layout->take_all())
            g._cards.append(c);
        for (CardList *pile : g._lists)
            while (CardVisual *c = pile->pop())
                g._cards.append(c);
    }
};

} // namespace table_test
