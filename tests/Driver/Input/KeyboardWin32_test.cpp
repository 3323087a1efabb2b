// The window-message keyboard: key presses, releases, double releases within 500 ms
// and characters, from injected SDL key and text events through the message loop.
#include "InputFixture.h"

#include "Driver/Input/KeyboardWin32.h"

namespace {

using input_test::Recorder;

// Runs a real KeyboardWin32 behind the test window: an injected key becomes a window message,
// pump() delivers it to the keyboard in the slot, and the recorder writes what comes out into
// events.
class KeyboardTest : public input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        keyboard.init(0);
        keyboard.add_handler(&recorder);
        // Drops the line that init has just logged, so that a test sees only the log lines it
        // causes itself.
        CaptureLogOutput::lines().clear();
    }
    void TearDown() override {
        keyboard.uninit();
        InputTest::TearDown();
    }

    // Pumping after each key means it is handled at the current clock time, so the gaps a test
    // makes with clock.advance are the gaps the keyboard sees.
    void key(SDL_Scancode scancode, bool down, bool repeat = false) {
        ASSERT_TRUE(platform_inject_key(hwnd, scancode, down, repeat));
        pump();
    }
    void tap(SDL_Scancode scancode) {
        key(scancode, true);
        key(scancode, false);
    }
    // The key events only (keys that type a control character also give on_char).
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const std::string &e : events)
            if (e.compare(0, 5, "char ") != 0)
                out.push_back(e);
        return out;
    }

    KeyboardWin32 keyboard;
    Recorder recorder{&events};
};

// The double is found on the second release and sent just before its "up". It therefore follows
// the second "down" and "char" instead of replacing them.
TEST_F(KeyboardTest, EscapePressedTwiceQuicklyGivesADoubleBeforeTheSecondRelease) {
    tap(SDL_SCANCODE_ESCAPE);
    clock.advance(200);
    tap(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ((std::vector<std::string>{"down 27", "char 27", "up 27", "down 27", "char 27", "double 27", "up 27"}),
              events);
}

// The gap runs from release to release, since a tap itself takes no time on the test clock. The
// limit is inclusive: 500 ms still pairs, 501 ms does not.
TEST_F(KeyboardTest, DoubleReleaseNeedsTheSameKeyWithin500ms) {
    struct Case {
        int gap_ms;
        bool is_double;
    } cases[] = {{0, true}, {499, true}, {500, true}, {501, false}, {5000, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gap_ms);
        clock.advance(10000); // nothing pairs with what came before
        tap(SDL_SCANCODE_A);
        clock.advance(c.gap_ms);
        // Forgets the first tap, so only what the second one gives is compared.
        events.clear();
        tap(SDL_SCANCODE_A);
        std::vector<std::string> expected = {"down 65"};
        if (c.is_double)
            expected.push_back("double 65");
        expected.push_back("up 65");
        EXPECT_EQ(expected, keys());
    }
}

// The releases come at 0, 100 and 200 ms. The third is only 100 ms after the second, but that one
// was already used up by the double.
TEST_F(KeyboardTest, AThirdQuickReleaseMakesNoSecondDouble) {
    for (int i = 0; i < 3; ++i) {
        tap(SDL_SCANCODE_SPACE);
        clock.advance(100);
    }
    EXPECT_EQ((std::vector<std::string>{"down 32", "up 32", "down 32", "double 32", "up 32", "down 32", "up 32"}),
              keys());
}

TEST_F(KeyboardTest, ReleasesOfDifferentKeysNeverPair) {
    tap(SDL_SCANCODE_A);
    clock.advance(100);
    tap(SDL_SCANCODE_B);
    clock.advance(100);
    // Only the latest release counts: A's first one is just 200 ms old, but B has taken its place.
    tap(SDL_SCANCODE_A); // within 500 ms of A's first release, but B came between
    EXPECT_EQ((std::vector<std::string>{"down 65", "up 65", "down 66", "up 66", "down 65", "up 65"}), keys());
}

// Only the first press is a fresh one; the other two carry the repeat flag and still arrive as
// plain downs. The arrow key types no character, so events can be compared unfiltered.
TEST_F(KeyboardTest, AutoRepeatGivesOneKeyDownPerMessage) {
    key(SDL_SCANCODE_RIGHT, true);
    key(SDL_SCANCODE_RIGHT, true, true);
    key(SDL_SCANCODE_RIGHT, true, true);
    key(SDL_SCANCODE_RIGHT, false);
    EXPECT_EQ((std::vector<std::string>{"down 39", "down 39", "down 39", "up 39"}), events);
}

TEST_F(KeyboardTest, SystemKeysAreKeysToo) {
    tap(SDL_SCANCODE_F10); // WM_SYSKEYDOWN / WM_SYSKEYUP
    EXPECT_EQ((std::vector<std::string>{"down 121", "up 121"}), keys());
}

TEST_F(KeyboardTest, CharactersArriveAsSignedBytes) {
    ASSERT_TRUE(platform_inject_text(hwnd, "\xC3\xA9")); // é, 0xE9 in the window's code page
    ASSERT_TRUE(platform_inject_text(hwnd, "z"));
    pump();
    // The byte 0xE9 is 233, which as a signed byte is 233 - 256 = -23. Values below 128, such as
    // 122 for z, stay as they are.
    EXPECT_EQ((std::vector<std::string>{"char -23", "char 122"}), events);
}

// Calls on_message directly to see its return value. Key messages for the left, right and middle
// mouse buttons give 1 and no event, while VK_XBUTTON1 counts as a key. Characters are cut to
// their low byte, so 0x141 becomes 0x41, or 65, and they return 1 even though they are reported.
TEST_F(KeyboardTest, MessageResults) {
    struct Case {
        UINT message;
        WPARAM wparam;
        LRESULT result;
        const char *event; // "" for none
    } cases[] = {
        {WM_KEYDOWN, VK_LBUTTON, 1, ""}, {WM_KEYDOWN, VK_RBUTTON, 1, ""}, {WM_SYSKEYDOWN, VK_MBUTTON, 1, ""},
        {WM_KEYUP, VK_LBUTTON, 1, ""},   {WM_SYSKEYUP, VK_MBUTTON, 1, ""}, {WM_KEYDOWN, VK_XBUTTON1, 0, "down 5"},
        {WM_KEYDOWN, VK_F1, 0, "down 112"}, {WM_SYSKEYUP, VK_F1, 0, "up 112"}, {WM_CHAR, 0x141, 1, "char 65"},
        {WM_CHAR, 0xFF, 1, "char -1"},   {WM_MOUSEMOVE, 0, 1, ""},         {WM_LBUTTONDOWN, 0, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.message << " " << c.wparam);
        events.clear();
        // More than the 500 ms limit, so a release in one row cannot pair with one from an earlier
        // row.
        clock.advance(1000);
        EXPECT_EQ(c.result, keyboard.on_message(c.message, c.wparam, 0));
        EXPECT_EQ(*c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{}, events);
    }
}

TEST_F(KeyboardTest, TheFirstReleaseIsNeverADouble) {
    clock.ns = int64_t(200) * 1000000; // a tick count close to "no release yet"
    KeyboardWin32 fresh;
    std::vector<std::string> seen;
    Recorder watcher(&seen);
    fresh.add_handler(&watcher);
    // Key 0 is the telling case: a blank record of key 0 at time 0 would look only 200 ms old here
    // and would pair with this release.
    fresh.on_message(WM_KEYUP, 0, 0);
    fresh.on_message(WM_KEYUP, VK_RETURN, 0);
    EXPECT_EQ((std::vector<std::string>{"up 0", "up 13"}), seen);
}

// The late handler is added while the double is being sent out. It must miss that event but get
// the "up 13" that follows from the same message.
TEST_F(KeyboardTest, HandlerAddedDuringTheDoubleGetsTheFollowingRelease) {
    std::vector<std::string> late_events;
    Recorder late(&late_events);
    recorder.react = [&](const std::string &event) {
        if (event == "double 13")
            keyboard.add_handler(&late);
    };
    tap(SDL_SCANCODE_RETURN);
    tap(SDL_SCANCODE_RETURN);
    EXPECT_EQ(std::vector<std::string>{"up 13"}, late_events);
    // late is a local and the keyboard outlives it, so it has to be taken off before the test
    // returns.
    keyboard.remove_handler(&late);
}

TEST_F(KeyboardTest, KeyStateComesFromTheSystemNotFromMessages) {
    ASSERT_TRUE(platform_inject_key(hwnd, SDL_SCANCODE_LSHIFT, true));
    // Asked before any pump, with the key message still waiting. Left shift answers both to its
    // own code and to the general VK_SHIFT.
    EXPECT_TRUE(keyboard.is_key_down(VK_SHIFT));
    EXPECT_TRUE(keyboard.is_key_down(VK_LSHIFT));
    EXPECT_FALSE(keyboard.is_key_down(VK_CONTROL));
    EXPECT_TRUE(events.empty()); // no message was handled
    ASSERT_TRUE(platform_inject_key(hwnd, SDL_SCANCODE_LSHIFT, false));
    EXPECT_FALSE(keyboard.is_key_down(VK_SHIFT));
    pump();
}

TEST_F(KeyboardTest, InitTakesTheKeyboardSlotAndUninitGivesItBack) {
    EXPECT_EQ(static_cast<Win32EventHandler *>(&keyboard), Win32EventHandler::Handler(Win32EventHandler::KeyboardSlot));
    EXPECT_TRUE(keyboard.uninit());
    EXPECT_EQ(nullptr, Win32EventHandler::Handler(Win32EventHandler::KeyboardSlot));
    tap(SDL_SCANCODE_A);
    EXPECT_TRUE(events.empty());
    // SetUp cleared the log after its own init, so only the uninit line is there. Reading the log
    // does not empty it, which is why the next check lists both lines.
    EXPECT_EQ((std::vector<std::string>{"i:un-initialized\n"}), log_of("KeyboardWin32"));
    EXPECT_TRUE(keyboard.init(0));
    EXPECT_EQ((std::vector<std::string>{"i:un-initialized\n", "i:initialized\n"}), log_of("KeyboardWin32"));
}

// init returns true even when the slot is taken, so its result does not tell whether messages will
// arrive. The uninit of the second keyboard must not empty a slot that belongs to the first.
TEST_F(KeyboardTest, ASecondKeyboardFindsTheSlotTakenAndLeavesItAlone) {
    KeyboardWin32 second;
    std::vector<std::string> second_events;
    Recorder watcher(&second_events);
    second.add_handler(&watcher);
    EXPECT_TRUE(second.init(0));
    tap(SDL_SCANCODE_A);
    EXPECT_TRUE(second_events.empty());
    EXPECT_EQ((std::vector<std::string>{"down 65", "up 65"}), events);
    second.uninit();
    EXPECT_EQ(static_cast<Win32EventHandler *>(&keyboard), Win32EventHandler::Handler(Win32EventHandler::KeyboardSlot));
}

TEST_F(KeyboardTest, DestroyingAnInitialisedKeyboardEmptiesItsSlot) {
    // Frees the slot first; otherwise the temporary keyboard would never get it and its destructor
    // would have nothing to give back.
    keyboard.uninit();
    {
        KeyboardWin32 temporary;
        temporary.init(0);
    }
    EXPECT_EQ(nullptr, Win32EventHandler::Handler(Win32EventHandler::KeyboardSlot));
    tap(SDL_SCANCODE_A); // would reach a destroyed object otherwise
    // Takes the slot again so that TearDown finds the keyboard initialised as usual.
    keyboard.init(0);
}

} // namespace
