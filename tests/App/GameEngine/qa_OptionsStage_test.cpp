// The options on their shipped screen: the settings shown on entering, the boss
// key taken from F1 to F12 only, everything stored on leaving by any way, and
// right clicks ignored.
#include "MenuFixture.h"

#include "App/FramePixels.h"
#include "App/GameEngine/qa_OptionsStage.h"
#include "Engine/Gui/gui_CheckBox.h"
#include "Engine/Gui/gui_Slider.h"
#include "Engine/Gui/gui_WinEditBox.h"

namespace menu_test {
namespace {

class OptionsTest : public MenuTest {
protected:
    void enter() { hold(&stage, "OptionsStage", "MainMenuStage"); }
    template <class W> W *control(const char *id) {
        return static_cast<W *>(stage.root_item().find_child_by_name(id));
    }
    CheckBox *box(const char *id) { return control<CheckBox>(id); }
    std::string boss_text() { return control<WinEditBox>("BOSS_KEY_EDIT_BOX")->text(); }
    void send(GuiEvent e) { stage.on_gui_event(e); }

    OptionsStage stage;
};

TEST_F(OptionsTest, ShowsTheStoredSettings) {
    GameProfile::Data &profile = GameProfile::instance()->data;
    profile.audio_settings.volume = 0.35f;
    profile.audio_settings.music = false;
    profile.audio_settings.effects = true;
    profile.game_settings.boss_key = 123;
    user.write("Config.lcfg", "config\n{\n  confirm:b = false\n  video\n  {\n    fullscreen:b = true\n  }\n}\n");
    enter();
    EXPECT_FLOAT_EQ(0.35f, control<Slider>("SLIDER_VOLUME")->value);
    EXPECT_FALSE(box("CHECK_BOX_MUSIC")->checked);
    EXPECT_TRUE(box("CHECK_BOX_EFFECTS")->checked);
    // The box shows what the game is in, here a window, whatever the settings say.
    EXPECT_FALSE(box("CHECK_BOX_FULL_SCREEN")->checked);
    EXPECT_FALSE(box("CHECK_BOX_SHOW_CONFIRM")->checked);
    EXPECT_EQ("F12", boss_text());
    // And seen: the key's name drawn in its box, in front of the screen's panel.
    stage.render();
    WinEditBox *boss = control<WinEditBox>("BOSS_KEY_EDIT_BOX");
    EXPECT_GT(frame_pixels_like(boss->hot_spot(), boss->text_colour()), 10);
}

TEST_F(OptionsTest, TheBossKeyIsAFunctionKeyOrNone) {
    struct Case {
        u32 device, code, extra;
        u32 key;
        const char *text;
    } cases[] = {
        {GuiEvent::DeviceKeyboard, 116, 0, 116, "F5"}, // F5
        {GuiEvent::DeviceKeyboard, 65, 1, 116, "F5"},  // a key the box used: the key stays
        {GuiEvent::DeviceKeyboard, 112, 0, 112, "F1"},
        {GuiEvent::DeviceKeyboard, 8, 1, 0, ""},       // Backspace
        {GuiEvent::DeviceKeyboard, 123, 0, 123, "F12"},
        {GuiEvent::DeviceKeyboard, 'p', 2, 0, ""},     // typed 'p', whose code is F1's
        {GuiEvent::DeviceMouse, 0, 0, 0, ""},          // a click shows it again
    };
    enter();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        send(GuiEvent("BOSS_KEY_EDIT_BOX", c.device, c.code, c.extra));
        EXPECT_EQ(c.key, stage.boss_key());
        EXPECT_EQ(c.text, boss_text());
    }
}

TEST_F(OptionsTest, EverySettingIsStoredWhicheverWayTheScreenIsLeft) {
    struct Way {
        const char *sender;
        u32 device, code;
        const char *to;
    } ways[] = {{"PUSH_BUTTON_MENU", GuiEvent::DeviceMouse, 0, "MainMenuStage"},
                {"CHECK_BOX_MUSIC", GuiEvent::DeviceKeyboard, 27, "MainMenuStage"},
                {"PUSH_BUTTON_PLAY", GuiEvent::DeviceKeyboard, 13, "LevelPlayStage"}};
    bool on = false;
    for (const Way &way : ways) {
        SCOPED_TRACE(way.sender);
        app.switch_to(stage_id("MainMenuStage"));
        if (!app.find_stage(stage_id("OptionsStage")))
            enter();
        else
            app.switch_to(stage.id);
        on = !on;
        box("CHECK_BOX_MUSIC")->checked = on;
        box("CHECK_BOX_EFFECTS")->checked = !on;
        box("CHECK_BOX_FULL_SCREEN")->checked = 0; // switching the window is not what is tested here
        box("CHECK_BOX_SHOW_CONFIRM")->checked = on;
        control<Slider>("SLIDER_VOLUME")->value = on ? 0.25f : 0.75f;
        send(GuiEvent("BOSS_KEY_EDIT_BOX", GuiEvent::DeviceKeyboard, on ? 113 : 8));
        send(GuiEvent(way.sender, way.device, way.code));
        EXPECT_TRUE(current_is(way.to));

        const std::string profile = user_file("GameSettings/game-profile.lcfg");
        EXPECT_NE(std::string::npos, profile.find(on ? "volume:n=0.250000" : "volume:n=0.750000")) << profile;
        EXPECT_NE(std::string::npos, profile.find(on ? "music:b=true" : "music:b=false")) << profile;
        EXPECT_NE(std::string::npos, profile.find(on ? "effects:b=false" : "effects:b=true")) << profile;
        EXPECT_NE(std::string::npos, profile.find(on ? "boss_key:n=113" : "boss_key:n=0")) << profile;
        // The settings file only once a choice differs from what the settings gave:
        // the first way leaves both as shipped.
        const std::string config = user_file("Config.lcfg");
        if (&way == &ways[0]) {
            EXPECT_EQ("", config) << "nothing chosen, nothing stored";
            continue;
        }
        EXPECT_NE(std::string::npos, config.find(on ? "confirm:b = true" : "confirm:b = false")) << config;
        EXPECT_NE(std::string::npos, config.find("fullscreen:b = false")) << config;
    }
}

TEST_F(OptionsTest, RightClicksAndOtherKeysChangeNothing) {
    enter();
    const u8 music = box("CHECK_BOX_MUSIC")->checked;
    send(click("PUSH_BUTTON_MENU", 1));
    send(click("PUSH_BUTTON_PLAY", 2));
    send(key("PUSH_BUTTON_PLAY", 32));
    send(click("BOSS_KEY_EDIT_BOX", 1));
    EXPECT_TRUE(current_is("OptionsStage"));
    EXPECT_EQ(music, box("CHECK_BOX_MUSIC")->checked);
    EXPECT_EQ("", boss_text());
}

} // namespace
} // namespace menu_test
