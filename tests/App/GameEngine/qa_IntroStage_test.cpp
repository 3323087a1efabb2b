// The intro: the logos faded in their turn, the main menu after the last; the
// interval from the screen file.
#include "App/GameEngine/qa_IntroStage.h"
#include "LogCapture.h"
#include "TempDir.h"

#include "Core/IO/FileSystem.h"
#include "Engine/Gui/gui_ScreenItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Logos as plain screen items: only their place in the root's child list matters.
ScreenItem *make_logo() { return new ScreenItem; }

class EnteredStage : public MultiStageApp::Stage {
public:
    void on__enter() override { ++entered; }
    int entered = 0;
};

class IntroStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        ASSERT_TRUE(temp.ok());
        ScreenItem::register_widget("TestLogo", &make_logo);
        FileSystem::Instance()->set_working_dir(temp.path.c_str());
        intro = static_cast<IntroStage *>(IntroStage::create());
        app.add_stage(intro, stage_id("IntroStage"));
        app.add_stage(&menu, stage_id("MainMenuStage"));
    }
    void TearDown() override {
        delete intro;
        Log::close();
    }
    // A logo screen of `logos` children and the given interval line, entered.
    void enter(int logos, const std::string &interval_line) {
        std::string screen = interval_line + "\n";
        for (int i = 0; i < logos; ++i)
            screen += "TestLogo { id:s = \"LOGO_" + std::to_string(i) + "\" }\n";
        temp.write("GUI/menu-DevLogo.lcfg", screen);
        app.switch_to(stage_id("IntroStage"));
    }
    // The transparency of a logo in percent, from its colour's alpha.
    f32 transparency(u32 logo) const {
        return 100.0f * (1.0f - f32(intro->root_item().child_item(logo)->color() >> 24) / 255.0f);
    }

    TempDir temp{"intro"};
    MultiStageApp app;
    IntroStage *intro = nullptr;
    EnteredStage menu;
};

TEST_F(IntroStageTest, OneLogoFadesInAndOut) {
    enter(1, "present_interval = 4000");
    EXPECT_EQ(intro->interval(), 4000);
    EXPECT_NEAR(transparency(0), 100.0f, 0.5f);
    app.update(1000);
    EXPECT_NEAR(transparency(0), 29.3f, 0.5f);
    app.update(1000);
    EXPECT_NEAR(transparency(0), 0.0f, 0.5f);
    app.update(0); // changes nothing
    EXPECT_NEAR(transparency(0), 0.0f, 0.5f);
    app.update(1999);
    EXPECT_EQ(menu.entered, 0);
    app.update(1);
    EXPECT_EQ(menu.entered, 1);
    EXPECT_EQ(app.current(), &menu);
}

TEST_F(IntroStageTest, SeveralLogosEachFadeOutInTheirTurn) {
    enter(3, "");
    EXPECT_EQ(intro->interval(), IntroStage::DefaultInterval);
    app.update(3999);
    EXPECT_NEAR(transparency(0), 99.98f, 0.5f);
    EXPECT_NEAR(transparency(1), 100.0f, 0.5f);
    app.update(1);
    EXPECT_NEAR(transparency(1), 0.0f, 0.5f);
    app.update(4000);
    EXPECT_NEAR(transparency(2), 0.0f, 0.5f);
    app.update(3999);
    EXPECT_EQ(menu.entered, 0);
    app.update(5);
    EXPECT_EQ(menu.entered, 1);
}

TEST_F(IntroStageTest, NoLogosGoStraightToTheMainMenu) {
    enter(0, "present_interval = 4000");
    app.update(0);
    EXPECT_EQ(menu.entered, 1);
}

TEST_F(IntroStageTest, TheIntervalFromTheScreenFile) {
    struct Case {
        const char *line;
        i32 interval;
        bool warned;
    } cases[] = {
        {"present_interval = 2500.9", 2500, false},
        {"", 4000, false},
        {"present_interval = 0", 4000, true}, // every step divides by it
        {"present_interval = -10", 4000, true},
        {"present_interval:s = \"soon\"", 4000, true},
        {"present_interval = 3000000000", 600000, true}, // the logos' time adds up in 32 bits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        CaptureLogOutput::lines().clear();
        enter(2, c.line);
        EXPECT_EQ(intro->interval(), c.interval);
        EXPECT_EQ(CaptureLogOutput::contains("present_interval"), c.warned);
        app.update(1); // a step that must not divide by zero
        EXPECT_EQ(menu.entered, 0);
    }
}

TEST_F(IntroStageTest, LeavingHidesTheLogosAndEnteringAgainStartsOver) {
    enter(2, "present_interval = 100");
    app.update(150);
    ASSERT_EQ(intro->root_item().child_count(), 2u);
    EXPECT_TRUE(intro->root_item().is_visible());
    app.update(100);
    EXPECT_EQ(app.current(), &menu);
    EXPECT_FALSE(intro->root_item().is_visible());
    app.switch_to(stage_id("IntroStage"));
    EXPECT_EQ(intro->elapsed(), 0);
    EXPECT_EQ(intro->root_item().child_count(), 2u); // built anew, not twice
    EXPECT_NEAR(transparency(1), 100.0f, 0.5f);
}

} // namespace
