// The menus' sound: which events click, the names read once from their file, and
// the clamping of the music's gain.
#include "App/GameEngine/qa_MenuSound.h"
#include "LogCapture.h"
#include "TempDir.h"

#include "Engine/Gui/gui_GuiEvent.h"

#include <gtest/gtest.h>

namespace {

// Checks three separate parts of the menu sound against small tables and files. The click rule and
// the gain clamp are called without an object and depend on their arguments alone. The sound names
// need construct() first, and the first file that loads settles them for the life of the object.
TEST(MenuSound, ClicksForEnterALeftPressAndOtherDevicesOnly) {
    struct Case {
        u32 device, code, extra;
        bool clicks;
    } cases[] = {
        {GuiEvent::DeviceKeyboard, 13, 0, true},  // Enter
        {GuiEvent::DeviceKeyboard, 27, 0, false}, // Escape
        {GuiEvent::DeviceKeyboard, 39, 0, false}, // an arrow on a slider
        {GuiEvent::DeviceMouse, 0, 0, true},      // left press
        {GuiEvent::DeviceMouse, 0, 1, false},     // a slider dragged on
        {GuiEvent::DeviceMouse, 1, 0, false},     // right
        {GuiEvent::DeviceMouse, 2, 0, false},     // middle
        {2, 5, 0, true},                          // a device of its own
    };
    for (const Case &c : cases) {
        // The sender is the same in all cases, so only device, code and extra can make the
        // difference.
        GuiEvent e("PUSH_BUTTON_PLAY", c.device, c.code, c.extra);
        EXPECT_EQ(c.clicks, MenuSound::clicks_for(e)) << c.device << " " << c.code << " " << c.extra;
    }
}

TEST(MenuSound, NamesAreReadOnceAndAnUnreadableFileIsTriedAgain) {
    CaptureLogOutput::install();
    TempDir temp("menusound");
    MenuSound sound;
    // A file that does not load leaves the object unconstructed, which is why the next call with a
    // readable file is still accepted.
    sound.construct(temp.file("missing.lcfg").c_str());
    EXPECT_FALSE(sound.is_constructed());
    EXPECT_TRUE(CaptureLogOutput::contains("missing.lcfg"));

    sound.construct(temp.write("a.lcfg", "select_sound:s = \"GameSounds:select\"\nbg_music:s = \"music/menu.ogg\"\n").c_str());
    EXPECT_TRUE(sound.is_constructed());
    EXPECT_STREQ("GameSounds:select", sound.select_sound().text());
    EXPECT_STREQ("music/menu.ogg", sound.bg_music().text());

    sound.construct(temp.write("b.lcfg", "select_sound:s = \"other\"\n").c_str());
    EXPECT_STREQ("GameSounds:select", sound.select_sound().text()) << "later files are ignored";

    MenuSound plain;
    // The entry is a bare number instead of a string. The file itself loads, so the object counts
    // as constructed although both names stay empty.
    plain.construct(temp.write("c.lcfg", "select_sound = 3\n").c_str());
    EXPECT_TRUE(plain.is_constructed());
    EXPECT_STREQ("", plain.select_sound().text()) << "a mistyped name is none";
    EXPECT_STREQ("", plain.bg_music().text());
    Log::close();
}

TEST(MenuSound, MusicGainIsClampedWithinAMillionthOfEitherEnd) {
    struct Case {
        f32 in, out;
    } cases[] = {{0.0000005f, 0.0f}, {-0.5f, 0.0f}, {0.5f, 0.5f}, {0.9999995f, 1.0f}, {1.5f, 1.0f}, {0.000002f, 0.000002f}};
    // The results are compared exactly: 0.0000005 is less than a millionth from 0 and becomes 0,
    // 0.9999995 becomes 1, while 0.000002 lies outside that margin and passes unchanged.
    for (const Case &c : cases)
        EXPECT_EQ(c.out, MenuSound::clamp_gain(c.in)) << c.in;
}

} // namespace
