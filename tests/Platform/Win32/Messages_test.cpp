// The message queue: posting and peeking, SDL events as messages, characters, signals.
#include "WindowFixture.h"
#include "Platform/ManualClock.h"

#include <csignal>
#include <cstring>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

using Win32Messages = WindowTest;

// Three messages sit in one queue and are taken out of order by filter: the one for b, then the
// one without a window, then the one for a. Each filtered take has to leave the messages it
// skipped in place.
TEST_F(Win32Messages, PostedMessagesFilteredAndDispatched) {
    ManualClock clock;
    // The clock counts nanoseconds and message times are milliseconds: 777000000 / 1000000 gives
    // the 777 expected of both msg.time and GetTickCount.
    clock.now = 777000000; // 777 ms
    platform_set_clock_source(&clock);
    HWND a = make_window(), b = make_window();
    ASSERT_TRUE(PostMessageA(a, WM_USER, 1, 10));
    ASSERT_TRUE(PostMessageA(b, WM_USER + 1, 2, 20));
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 3, 30));
    // The clock's address stands in for a handle that is neither null nor a window. The refused
    // post must leave nothing behind, which the empty peek further down confirms.
    EXPECT_FALSE(PostMessageA(HWND(&clock), WM_USER, 0, 0)); // not a window

    MSG msg;
    // PM_NOREMOVE leaves the message at the head of the queue, so the peek for WM_USER below finds
    // it again.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(msg.time, 777u);
    EXPECT_EQ(GetTickCount(), 777u);
    ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, b);
    EXPECT_EQ(msg.wParam, 2u);
    // The fixture's procedure answers 1000 + wParam: 2 gives 1002 here, and 5 gives 1005 in the
    // SendMessageA call below.
    EXPECT_EQ(DispatchMessageA(&msg), 1002); // the procedure's result
    EXPECT_FALSE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
    // A null window filter matches messages of every window and of none, while HWND(-1) picks out
    // only those posted to a null window.
    ASSERT_TRUE(PeekMessageA(&msg, HWND(-1), 0, 0, PM_REMOVE)); // messages without a window
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, 3u);
    // Without a window there is no procedure to call, so the result is 0.
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    // Only the WM_USER message for a is left, just below this range. The range includes both its
    // ends, so the next peek finds it with WM_USER as minimum and maximum.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER + 1, WM_USER + 5, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, a);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));

    // A sent message calls the procedure directly and brings its result back, with no pass through
    // the queue. A null window has no procedure and gives 0.
    EXPECT_EQ(SendMessageA(a, WM_USER + 1, 5, 0), 1005);
    EXPECT_EQ(SendMessageA(nullptr, WM_USER + 1, 5, 0), 0);
    // The clock is a local of this test, so the global source has to let go of it before the test
    // returns, or later time readings would go through a dangling pointer.
    platform_set_clock_source(nullptr);
}

// The quit is posted first and still comes last: it is held apart from the posted messages and
// handed out when none is left. It carries the exit code 7 in wParam, has no window, and comes
// once, so the last pump finds nothing.
TEST_F(Win32Messages, QuitComesOnceEverythingElseIsTaken) {
    HWND hwnd = make_window();
    PostQuitMessage(7);
    PostMessageA(hwnd, WM_USER, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    auto taken = pump();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].message, WM_USER);
    EXPECT_EQ(taken[1].message, WM_QUIT);
    EXPECT_EQ(taken[1].wParam, 7u);
    EXPECT_EQ(taken[1].hwnd, nullptr);
    EXPECT_TRUE(pump().empty());
}

// One physical key and what it must turn into. The scancode gives the position, which decides the
// scan code; the keycode gives what the layout makes of it, which decides the virtual key of a
// letter.
struct KeyCase {
    SDL_Scancode sc;
    SDL_Keycode key; // SDLK_UNKNOWN: the key's own
    // Only NumLock varies in the table. It decides whether a keypad key gives its digit or its
    // navigation key: keypad 7 is VK_NUMPAD7 with it and VK_HOME without.
    Uint16 mod;
    WPARAM vk;
    DWORD scan; // 0x100: extended
};

// Some keys share a virtual key and differ only in the scan code: Return and keypad Enter are both
// 13, with 0x1C and 0x11C; the Shift keys are both VK_SHIFT, with 0x2A and 0x36. Home and keypad 7
// without NumLock differ in the extended bit, 0x147 against 0x47.
TEST_F(Win32Messages, KeysBecomeVirtualKeysWithScanCodes) {
    const KeyCase cases[] = {
        {SDL_SCANCODE_A, SDLK_UNKNOWN, KMOD_NUM, 'A', 0x1E},
        {SDL_SCANCODE_Q, SDLK_a, KMOD_NUM, 'A', 0x10}, // letters follow the layout
        {SDL_SCANCODE_7, SDLK_UNKNOWN, KMOD_NUM, '7', 0x08},
        {SDL_SCANCODE_RETURN, SDLK_UNKNOWN, KMOD_NUM, 13, 0x1C},
        {SDL_SCANCODE_KP_ENTER, SDLK_UNKNOWN, KMOD_NUM, 13, 0x11C},
        {SDL_SCANCODE_ESCAPE, SDLK_UNKNOWN, KMOD_NUM, 27, 0x01},
        {SDL_SCANCODE_BACKSPACE, SDLK_UNKNOWN, KMOD_NUM, 8, 0x0E},
        {SDL_SCANCODE_TAB, SDLK_UNKNOWN, KMOD_NUM, 9, 0x0F},
        {SDL_SCANCODE_SPACE, SDLK_UNKNOWN, KMOD_NUM, 0x20, 0x39},
        {SDL_SCANCODE_F1, SDLK_UNKNOWN, KMOD_NUM, VK_F1, 0x3B},
        {SDL_SCANCODE_F12, SDLK_UNKNOWN, KMOD_NUM, VK_F12, 0x58},
        {SDL_SCANCODE_F13, SDLK_UNKNOWN, KMOD_NUM, VK_F13, 0x64},
        {SDL_SCANCODE_F24, SDLK_UNKNOWN, KMOD_NUM, VK_F24, 0x76},
        {SDL_SCANCODE_LEFT, SDLK_UNKNOWN, KMOD_NUM, VK_LEFT, 0x14B},
        {SDL_SCANCODE_UP, SDLK_UNKNOWN, KMOD_NUM, VK_UP, 0x148},
        {SDL_SCANCODE_RIGHT, SDLK_UNKNOWN, KMOD_NUM, VK_RIGHT, 0x14D},
        {SDL_SCANCODE_DOWN, SDLK_UNKNOWN, KMOD_NUM, VK_DOWN, 0x150},
        {SDL_SCANCODE_HOME, SDLK_UNKNOWN, KMOD_NUM, VK_HOME, 0x147},
        {SDL_SCANCODE_END, SDLK_UNKNOWN, KMOD_NUM, VK_END, 0x14F},
        {SDL_SCANCODE_PAGEUP, SDLK_UNKNOWN, KMOD_NUM, VK_PRIOR, 0x149},
        {SDL_SCANCODE_PAGEDOWN, SDLK_UNKNOWN, KMOD_NUM, VK_NEXT, 0x151},
        {SDL_SCANCODE_INSERT, SDLK_UNKNOWN, KMOD_NUM, VK_INSERT, 0x152},
        {SDL_SCANCODE_DELETE, SDLK_UNKNOWN, KMOD_NUM, VK_DELETE, 0x153},
        {SDL_SCANCODE_LSHIFT, SDLK_UNKNOWN, KMOD_NUM, VK_SHIFT, 0x2A},
        {SDL_SCANCODE_RSHIFT, SDLK_UNKNOWN, KMOD_NUM, VK_SHIFT, 0x36},
        {SDL_SCANCODE_LCTRL, SDLK_UNKNOWN, KMOD_NUM, VK_CONTROL, 0x1D},
        {SDL_SCANCODE_RCTRL, SDLK_UNKNOWN, KMOD_NUM, VK_CONTROL, 0x11D},
        {SDL_SCANCODE_GRAVE, SDLK_UNKNOWN, KMOD_NUM, VK_OEM_3, 0x29},
        {SDL_SCANCODE_MINUS, SDLK_UNKNOWN, KMOD_NUM, VK_OEM_MINUS, 0x0C},
        {SDL_SCANCODE_EQUALS, SDLK_UNKNOWN, KMOD_NUM, VK_OEM_PLUS, 0x0D},
        {SDL_SCANCODE_LEFTBRACKET, SDLK_UNKNOWN, KMOD_NUM, VK_OEM_4, 0x1A},
        {SDL_SCANCODE_RIGHTBRACKET, SDLK_UNKNOWN, KMOD_NUM, VK_OEM_6, 0x1B},
        {SDL_SCANCODE_BACKSLASH, SDLK_UNKNOWN, KMOD_NUM, VK_OEM_5, 0x2B},
        {SDL_SCANCODE_SEMICOLON, SDLK_UNKNOWN, KMOD_NUM, VK_OEM_1, 0x27},
        {SDL_SCANCODE_APOSTROPHE, SDLK_UNKNOWN, KMOD_NUM, VK_OEM_7, 0x28},
        {SDL_SCANCODE_COMMA, SDLK_UNKNOWN, KMOD_NUM, VK_OEM_COMMA, 0x33},
        {SDL_SCANCODE_PERIOD, SDLK_UNKNOWN, KMOD_NUM, VK_OEM_PERIOD, 0x34},
        {SDL_SCANCODE_SLASH, SDLK_UNKNOWN, KMOD_NUM, VK_OEM_2, 0x35},
        {SDL_SCANCODE_KP_7, SDLK_UNKNOWN, KMOD_NUM, VK_NUMPAD7, 0x47},
        {SDL_SCANCODE_KP_7, SDLK_UNKNOWN, KMOD_NONE, VK_HOME, 0x47}, // NumLock off
        {SDL_SCANCODE_KP_PERIOD, SDLK_UNKNOWN, KMOD_NONE, VK_DELETE, 0x53},
        {SDL_SCANCODE_KP_0, SDLK_UNKNOWN, KMOD_NUM, VK_NUMPAD0, 0x52},
        {SDL_SCANCODE_KP_DIVIDE, SDLK_UNKNOWN, KMOD_NUM, VK_DIVIDE, 0x135},
        {SDL_SCANCODE_KP_MULTIPLY, SDLK_UNKNOWN, KMOD_NUM, VK_MULTIPLY, 0x37},
        {SDL_SCANCODE_KP_MINUS, SDLK_UNKNOWN, KMOD_NUM, VK_SUBTRACT, 0x4A},
        {SDL_SCANCODE_KP_PLUS, SDLK_UNKNOWN, KMOD_NUM, VK_ADD, 0x4E},
    };
    HWND hwnd = make_window();
    for (const KeyCase &c : cases) {
        ASSERT_TRUE(platform_inject_key(hwnd, c.sc, true, false, c.key, c.mod));
        ASSERT_TRUE(platform_inject_key(hwnd, c.sc, false, false, c.key, c.mod));
        // The messages are taken without translation, so keys such as Return or Tab add no WM_CHAR
        // and each case yields exactly a press and a release.
        auto taken = pump(false);
        ASSERT_EQ(taken.size(), 2u) << SDL_GetScancodeName(c.sc);
        // The low word is the repeat count 1, bits 16 to 23 the scan code, bit 24 the extended
        // flag. Right arrow, 0x14D: 1 | 0x4D << 16 | 1 << 24 = 0x014D0001.
        DWORD base = 1u | ((c.scan & 0xFF) << 16) | ((c.scan & 0x100) ? 1u << 24 : 0u);
        EXPECT_EQ(taken[0].message, WM_KEYDOWN) << SDL_GetScancodeName(c.sc);
        EXPECT_EQ(taken[0].hwnd, hwnd);
        EXPECT_EQ(taken[0].wParam, c.vk) << SDL_GetScancodeName(c.sc);
        EXPECT_EQ(DWORD(taken[0].lParam), base) << SDL_GetScancodeName(c.sc);
        EXPECT_EQ(taken[1].message, WM_KEYUP);
        EXPECT_EQ(taken[1].wParam, c.vk);
        // A release also sets bit 30 (the key was down before) and bit 31 (it is going up), so the
        // right arrow's 0x014D0001 becomes 0xC14D0001.
        EXPECT_EQ(DWORD(taken[1].lParam), base | 3u << 30) << SDL_GetScancodeName(c.sc);
    }
}

// One press, two repeats and a release. The repeats are not merged into one message with a higher
// count: each is its own WM_KEYDOWN with count 1.
TEST_F(Win32Messages, HeldKeyRepeatsWithPreviousStateBit) {
    HWND hwnd = make_window();
    platform_inject_key(hwnd, SDL_SCANCODE_ESCAPE, true);
    platform_inject_key(hwnd, SDL_SCANCODE_ESCAPE, true, true);
    platform_inject_key(hwnd, SDL_SCANCODE_ESCAPE, true, true);
    platform_inject_key(hwnd, SDL_SCANCODE_ESCAPE, false);
    auto taken = pump(false);
    ASSERT_EQ(taken.size(), 4u);
    const DWORD bit30 = 1u << 30, bit31 = 1u << 31;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(taken[i].message, WM_KEYDOWN);
        EXPECT_EQ(LOWORD(taken[i].lParam), 1); // repeat count
        // Bit 30 tells a repeat from a first press: it is clear at i = 0 and set at 1 and 2. Code
        // that must act once per press can test it.
        EXPECT_EQ((DWORD(taken[i].lParam) & bit30) != 0, i > 0);
        EXPECT_EQ(DWORD(taken[i].lParam) & bit31, 0u);
    }
    EXPECT_EQ(taken[3].message, WM_KEYUP);
    EXPECT_EQ(DWORD(taken[3].lParam) & (bit30 | bit31), bit30 | bit31);
}

TEST_F(Win32Messages, AltAndF10MakeSystemKeys) {
    HWND hwnd = make_window();
    struct Step {
        SDL_Scancode sc;
        bool down;
        UINT message;
        WPARAM vk;
        bool context; // bit 29: Alt held
    };
    // The context bit shows Alt after the event itself: set on Alt's own press, clear on its
    // release, although that release is still a WM_SYSKEYUP. F10 is a system key by itself, with
    // the bit clear. While Ctrl is held too, the bit stays set but the messages are plain ones.
    const Step steps[] = {
        {SDL_SCANCODE_LALT, true, WM_SYSKEYDOWN, VK_MENU, true},
        {SDL_SCANCODE_X, true, WM_SYSKEYDOWN, 'X', true},
        {SDL_SCANCODE_X, false, WM_SYSKEYUP, 'X', true},
        {SDL_SCANCODE_LALT, false, WM_SYSKEYUP, VK_MENU, false},
        {SDL_SCANCODE_F10, true, WM_SYSKEYDOWN, VK_F10, false},
        {SDL_SCANCODE_F10, false, WM_SYSKEYUP, VK_F10, false},
        // Ctrl with Alt (AltGr) types: plain key messages.
        {SDL_SCANCODE_RCTRL, true, WM_KEYDOWN, VK_CONTROL, false},
        {SDL_SCANCODE_RALT, true, WM_KEYDOWN, VK_MENU, true},
        {SDL_SCANCODE_E, true, WM_KEYDOWN, 'E', true},
        {SDL_SCANCODE_E, false, WM_KEYUP, 'E', true},
        {SDL_SCANCODE_RALT, false, WM_KEYUP, VK_MENU, false},
        {SDL_SCANCODE_RCTRL, false, WM_KEYUP, VK_CONTROL, false},
    };
    // All steps are injected before the first message is read, when every key is already up again.
    // The expected kinds and bits hold only if Alt and Ctrl are followed event by event and not
    // looked up at reading time.
    for (const Step &s : steps)
        platform_inject_key(hwnd, s.sc, s.down);
    auto taken = pump(false);
    ASSERT_EQ(taken.size(), std::size(steps));
    for (size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i].message, steps[i].message) << i;
        EXPECT_EQ(taken[i].wParam, steps[i].vk) << i;
        EXPECT_EQ((DWORD(taken[i].lParam) >> 29) & 1, steps[i].context ? 1u : 0u) << i;
    }
}

// With pass_to_default set, the unhandled messages go on to the default procedure, which turns F4
// under Alt into a single WM_CLOSE and answers that by destroying the window.
TEST_F(Win32Messages, AltF4ClosesThroughTheDefaultProcedure) {
    HWND hwnd = make_window();
    pass_to_default = true;
    platform_inject_key(hwnd, SDL_SCANCODE_LALT, true);
    platform_inject_key(hwnd, SDL_SCANCODE_F4, true);
    auto taken = pump();
    EXPECT_EQ(only(taken, WM_CLOSE).size(), 1u);
    EXPECT_FALSE(IsWindow(hwnd));
    // The keys are let go after the window is gone, so these events name no window.
    platform_inject_key(nullptr, SDL_SCANCODE_F4, false);
    platform_inject_key(nullptr, SDL_SCANCODE_LALT, false);
    EXPECT_TRUE(pump().empty()); // no window left to take them
}

// Text as SDL delivers it and the Windows-1252 bytes it must become, one WM_CHAR for each byte. An
// empty result means that no character arrives.
struct TextCase {
    const char *utf8;
    std::string bytes;
};

TEST_F(Win32Messages, TranslateMessageTypesWindows1252) {
    // The two bytes C3 A9 (U+00E9) become the one byte E9, and the three bytes of the euro sign
    // become 80. E6 97 A5 (U+65E5) has no place in the code page and is dropped without a
    // substitute.
    const TextCase cases[] = {
        {"a", "a"},           {"\xC3\xA9", "\xE9"}, {"\xE2\x82\xAC", "\x80"}, {"\xC5\xB8", "\x9F"},
        {"\xE6\x97\xA5", ""}, {"ab", "ab"},         {"\xC3\xA4x", "\xE4x"},
    };
    HWND hwnd = make_window();
    for (const TextCase &c : cases) {
        platform_inject_key(hwnd, SDL_SCANCODE_A, true);
        platform_inject_text(hwnd, c.utf8);
        platform_inject_key(hwnd, SDL_SCANCODE_A, false);
        auto taken = pump();
        // The two extra messages are the key's press and release, with the characters between
        // them: "ab" gives four messages.
        ASSERT_EQ(taken.size(), c.bytes.size() + 2) << c.utf8;
        EXPECT_EQ(taken.front().message, WM_KEYDOWN);
        EXPECT_EQ(taken.back().message, WM_KEYUP);
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            const MSG &m = taken[i + 1];
            EXPECT_EQ(m.message, WM_CHAR);
            // The byte goes through uint8_t first: where char is signed, 0xE9 would otherwise be
            // widened as a negative number and never match.
            EXPECT_EQ(m.wParam, WPARAM(uint8_t(c.bytes[i]))) << c.utf8;
            // Each character repeats the lParam of the key press it came from, scan code and
            // repeat count included.
            EXPECT_EQ(m.lParam, taken.front().lParam);
            EXPECT_EQ(m.hwnd, hwnd);
        }
    }
}

struct ControlCase {
    SDL_Scancode modifier; // SDL_SCANCODE_UNKNOWN for none
    SDL_Scancode key;
    int expected; // -1: no character
};

TEST_F(Win32Messages, KeysWithoutTextTranslateToControlCharacters) {
    // No text is injected here, so the characters come from the keys alone. Ctrl with a letter
    // gives its place in the alphabet, A 1 and Z 26. Ctrl also changes Return from 13 to 10 and
    // Backspace from 8 to 127, and leaves Tab without a character.
    const ControlCase cases[] = {
        {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_RETURN, 13},   {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_KP_ENTER, 13},
        {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_TAB, 9},
        {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_ESCAPE, 27},   {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_F5, -1},
        {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_LEFT, -1},     {SDL_SCANCODE_LCTRL, SDL_SCANCODE_A, 1},
        {SDL_SCANCODE_LCTRL, SDL_SCANCODE_Z, 26},          {SDL_SCANCODE_RCTRL, SDL_SCANCODE_RETURN, 10},
        {SDL_SCANCODE_LCTRL, SDL_SCANCODE_BACKSPACE, 127}, {SDL_SCANCODE_LCTRL, SDL_SCANCODE_TAB, -1},
    };
    HWND hwnd = make_window();
    for (const ControlCase &c : cases) {
        // The modifier goes down before the key and up after it, so it is held for both key events
        // and does not reach into the next case.
        if (c.modifier != SDL_SCANCODE_UNKNOWN)
            platform_inject_key(hwnd, c.modifier, true);
        platform_inject_key(hwnd, c.key, true);
        platform_inject_key(hwnd, c.key, false);
        if (c.modifier != SDL_SCANCODE_UNKNOWN)
            platform_inject_key(hwnd, c.modifier, false);
        auto chars = only(pump(), WM_CHAR);
        if (c.expected < 0) {
            EXPECT_TRUE(chars.empty()) << SDL_GetScancodeName(c.key);
        } else {
            ASSERT_EQ(chars.size(), 1u) << SDL_GetScancodeName(c.key);
            EXPECT_EQ(chars[0].wParam, WPARAM(c.expected)) << SDL_GetScancodeName(c.key);
        }
    }
    // A key message made by hand still gives the characters that need no layout.
    MSG hand = {hwnd, WM_KEYDOWN, VK_RETURN, 1, 0, {0, 0}};
    // This message never came from an SDL event, so there is no stored text to find and the
    // character has to follow from the virtual key.
    EXPECT_TRUE(TranslateMessage(&hand));
    auto chars = only(pump(), WM_CHAR);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].wParam, 13u);
    MSG mouse = {hwnd, WM_MOUSEMOVE, 0, 0, 0, {0, 0}};
    // TRUE means that the message was a key message; a mouse message or a null pointer gives
    // FALSE.
    EXPECT_FALSE(TranslateMessage(&mouse));
    EXPECT_FALSE(TranslateMessage(nullptr));
}

// Text that belongs to a key waits for TranslateMessage on that key's press. A loop that never
// calls it sees only the press and the release, and the text does not turn up later by itself.
TEST_F(Win32Messages, CharactersNeedTranslateMessage) {
    HWND hwnd = make_window();
    platform_inject_key(hwnd, SDL_SCANCODE_A, true);
    platform_inject_text(hwnd, "a");
    platform_inject_key(hwnd, SDL_SCANCODE_A, false);
    EXPECT_EQ(kinds(pump(false)), (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));

    // Text with no key behind it (an input method) comes as characters at once.
    platform_inject_text(hwnd, "\xC3\xBC");
    auto taken = pump(false);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, WM_CHAR);
    // The bytes C3 BC are U+00FC, which has the same value in Windows-1252.
    EXPECT_EQ(taken[0].wParam, 0xFCu);
}

// The program already holds its copy of the key press when the text arrives. The text must
// therefore be matched to that press later, and cannot be something stored in the message when it
// was taken.
TEST_F(Win32Messages, TextArrivingAfterItsKeyWasTakenStillTranslates) {
    HWND hwnd = make_window();
    platform_inject_key(hwnd, SDL_SCANCODE_E, true);
    MSG key;
    ASSERT_TRUE(PeekMessageA(&key, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(key.message, WM_KEYDOWN);
    platform_inject_text(hwnd, "\xC3\xA8");
    platform_inject_key(hwnd, SDL_SCANCODE_E, false);
    MSG peeked;
    ASSERT_TRUE(PeekMessageA(&peeked, nullptr, 0, 0, PM_NOREMOVE)); // takes SDL's events in
    EXPECT_EQ(peeked.message, WM_KEYUP);
    EXPECT_TRUE(TranslateMessage(&key));
    // WM_KEYUP was already waiting when the key was translated, yet the character comes before it,
    // as it does when the text arrives in time.
    auto taken = pump();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].message, WM_CHAR);
    EXPECT_EQ(taken[0].wParam, 0xE8u);
    EXPECT_EQ(taken[1].message, WM_KEYUP);
    // The return value is still TRUE though no character follows: it reports the kind of message,
    // not whether a character was made.
    EXPECT_TRUE(TranslateMessage(&key)); // once translated, the text is used up
    EXPECT_TRUE(pump().empty());
}

// The size is what the converter is told about its output buffer, with the closing NUL counted in.
// No case may give more than the 16 bytes the test really has.
struct Utf8Case {
    const char *in;
    int size;
    std::string out;
};

TEST(Win32Text, Utf8ToWindows1252) {
    const Utf8Case cases[] = {
        {"", 16, ""},
        {"A\xC3\xA9\xE2\x82\xAC", 16, "A\xE9\x80"},
        {"\xE2\x80\x9Cq\xE2\x80\x9D", 16, "\x93q\x94"},
        {"\xC3", 16, ""},               // cut short
        {"\xC3z", 16, "z"},             // broken sequence, the next byte survives
        {"\xC0\xAF", 16, ""},           // overlong
        {"\xED\xA0\x80", 16, ""},       // surrogate
        {"\xF4\x90\x80\x80", 16, ""},   // past U+10FFFF
        {"\xF0\x9F\x98\x80!", 16, "!"}, // no such character in Windows-1252
        {"a\x01\x7F", 16, "a"},         // control characters
        {"x\xC2\x81y", 16, "xy"},       // C1 control
        {"abcd", 3, "ab"},              // the buffer holds two and the NUL
        {"abcd", 1, ""},
    };
    for (const Utf8Case &c : cases) {
        char out[16];
        // The buffer starts full of 'Z', so a missing NUL would show up as extra letters in the
        // comparison below.
        memset(out, 'Z', sizeof(out));
        int n = platform_utf8_to_cp1252(c.in, out, c.size);
        // The returned count leaves out the NUL: "abcd" into 3 bytes writes "ab" and a NUL and
        // returns 2; into 1 byte it writes just the NUL and returns 0.
        EXPECT_EQ(n, int(c.out.size())) << c.in;
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }
    EXPECT_EQ(platform_utf8_to_cp1252(nullptr, nullptr, 4), 0);
}

TEST_F(Win32Messages, MouseMessagesCarryClientPointAndButtons) {
    HWND hwnd = make_window();
    platform_inject_mouse_move(hwnd, 10, 20);
    platform_inject_mouse_button(hwnd, SDL_BUTTON_LEFT, true, 11, 21);
    platform_inject_mouse_move(hwnd, -5, 300); // a captured drag beyond the window
    platform_inject_mouse_button(hwnd, SDL_BUTTON_RIGHT, true, 12, 22);
    platform_inject_mouse_button(hwnd, SDL_BUTTON_RIGHT, false, 12, 22);
    platform_inject_mouse_button(hwnd, SDL_BUTTON_LEFT, false, 13, 23);
    platform_inject_key(hwnd, SDL_SCANCODE_LSHIFT, true);
    platform_inject_key(hwnd, SDL_SCANCODE_RCTRL, true);
    platform_inject_mouse_button(hwnd, SDL_BUTTON_MIDDLE, true, 14, 24);
    platform_inject_mouse_button(hwnd, SDL_BUTTON_MIDDLE, false, 14, 24);
    platform_inject_key(hwnd, SDL_SCANCODE_RCTRL, false);
    platform_inject_key(hwnd, SDL_SCANCODE_LSHIFT, false);
    platform_inject_mouse_wheel(hwnd, 1);
    platform_inject_mouse_wheel(hwnd, -2);
    struct Expect {
        UINT message;
        WPARAM flags;
        int x, y;
    };
    // The flags show the buttons after the event: a press already has its own button in them, a
    // release no longer has it. Shift and Ctrl come from the key events injected around the middle
    // click.
    const Expect expected[] = {
        {WM_MOUSEMOVE, 0, 10, 20},
        {WM_LBUTTONDOWN, MK_LBUTTON, 11, 21},
        {WM_MOUSEMOVE, MK_LBUTTON, -5, 300},
        {WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 12, 22},
        {WM_RBUTTONUP, MK_LBUTTON, 12, 22},
        {WM_LBUTTONUP, 0, 13, 23},
        {WM_MBUTTONDOWN, MK_MBUTTON | MK_SHIFT | MK_CONTROL, 14, 24},
        {WM_MBUTTONUP, MK_SHIFT | MK_CONTROL, 14, 24},
    };
    std::vector<MSG> mouse;
    std::vector<MSG> wheel;
    // The Shift and Ctrl presses also arrive as key messages and are left out here. Move and the
    // left, right and middle button messages have adjoining numbers, so one range check covers
    // them; the wheel lies outside it.
    for (const MSG &m : pump())
        if (m.message >= WM_MOUSEMOVE && m.message <= WM_MBUTTONUP)
            mouse.push_back(m);
        else if (m.message == WM_MOUSEWHEEL)
            wheel.push_back(m);
    ASSERT_EQ(mouse.size(), std::size(expected));
    for (size_t i = 0; i < mouse.size(); ++i) {
        EXPECT_EQ(mouse[i].message, expected[i].message) << i;
        EXPECT_EQ(mouse[i].wParam, expected[i].flags) << i;
        // Coordinates are signed 16-bit values. The drag to x = -5 is stored as 0xFFFB, which a
        // plain LOWORD would read as 65531.
        EXPECT_EQ(GET_X_LPARAM(mouse[i].lParam), expected[i].x) << i;
        EXPECT_EQ(GET_Y_LPARAM(mouse[i].lParam), expected[i].y) << i;
        EXPECT_EQ(mouse[i].hwnd, hwnd);
    }
    ASSERT_EQ(wheel.size(), 2u);
    // One wheel step is 120, and several steps in one event stay one message: -2 gives -240. The
    // high word needs the cast to short, or -240 would read as 65296.
    EXPECT_EQ(short(HIWORD(wheel[0].wParam)), 120);
    EXPECT_EQ(short(HIWORD(wheel[1].wParam)), -240);
    // Message points are screen positions of the cursor.
    POINT screen = {13, 23};
    ClientToScreen(hwnd, &screen);
    // Message 5 is the left button's release at client point 13, 23. Its lParam holds that client
    // point, while pt holds the same place in screen coordinates.
    EXPECT_EQ(mouse[5].pt.x, screen.x);
    EXPECT_EQ(mouse[5].pt.y, screen.y);
}

// What the main window procedure hears of its window: activation, minimise, restore,
// resize and close, in the order they happened.
TEST_F(Win32Messages, WindowEventsBecomeMessagesInOrder) {
    HWND hwnd = make_window();
    // Showing the window may bring messages of its own, so they are drained before the sequence
    // under test begins.
    ShowWindow(hwnd, SW_SHOWNORMAL);
    pump();
    platform_inject_window_event(hwnd, SDL_WINDOWEVENT_FOCUS_LOST);
    platform_inject_window_event(hwnd, SDL_WINDOWEVENT_FOCUS_LOST); // no change
    platform_inject_key(hwnd, SDL_SCANCODE_B, true);
    platform_inject_window_event(hwnd, SDL_WINDOWEVENT_FOCUS_GAINED);
    platform_inject_window_event(hwnd, SDL_WINDOWEVENT_MINIMIZED);
    platform_inject_window_event(hwnd, SDL_WINDOWEVENT_RESTORED);
    platform_inject_window_event(hwnd, SDL_WINDOWEVENT_RESTORED); // no change
    platform_inject_key(hwnd, SDL_SCANCODE_B, false);
    auto taken = pump();
    // Eight injected events give six messages, as a second focus loss and a second restore change
    // nothing. The B key's press and release are there to show that key and window events keep one
    // common order.
    const std::vector<UINT> order = {WM_ACTIVATE, WM_KEYDOWN, WM_ACTIVATE, WM_SIZE, WM_SIZE, WM_KEYUP};
    ASSERT_EQ(kinds(taken), order);
    EXPECT_EQ(taken[0].wParam, WPARAM(WA_INACTIVE));
    EXPECT_EQ(taken[2].wParam, WPARAM(WA_ACTIVE));
    EXPECT_EQ(taken[3].wParam, WPARAM(SIZE_MINIMIZED));
    EXPECT_EQ(taken[4].wParam, WPARAM(SIZE_RESTORED));
    // A restore reports the client size, width 320 in the low word and height 200 in the high
    // word.
    EXPECT_EQ(taken[4].lParam, MAKELPARAM(320, 200));

    // A resize from outside (the user, or the full-screen switch of the video device).
    SDL_SetWindowSize(platform_window_sdl(hwnd), 400, 300);
    // Both sizes are set before the queue is read, so the program hears only of the last one, 410
    // by 310.
    SDL_SetWindowSize(platform_window_sdl(hwnd), 410, 310);
    platform_inject_window_event(hwnd, SDL_WINDOWEVENT_CLOSE);
    taken = pump();
    ASSERT_EQ(kinds(taken), (std::vector<UINT>{WM_SIZE, WM_CLOSE})); // the stale size is skipped
    EXPECT_EQ(taken[0].wParam, WPARAM(SIZE_RESTORED));
    EXPECT_EQ(taken[0].lParam, MAKELPARAM(410, 310));
    EXPECT_FALSE(IsWindow(hwnd)); // WM_CLOSE reached the default procedure
}

// A quit request for the whole program arrives as WM_CLOSE to its main window, here the first one
// made, and not as WM_QUIT. The program can thus still decide how to end, and the second window is
// left alone.
TEST_F(Win32Messages, QuitRequestClosesTheMainWindow) {
    HWND first = make_window(), second = make_window();
    platform_inject_quit();
    auto taken = pump();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, WM_CLOSE);
    EXPECT_EQ(taken[0].hwnd, first);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindow(second));
}

// The events are still waiting in SDL's queue when their window is destroyed. They must be dropped
// when read, or the program would get messages for a handle that is no longer valid.
TEST_F(Win32Messages, EventsOfDestroyedWindowsAreDropped) {
    HWND hwnd = make_window();
    platform_inject_mouse_move(hwnd, 1, 1);
    platform_inject_window_event(hwnd, SDL_WINDOWEVENT_CLOSE);
    DestroyWindow(hwnd);
    EXPECT_TRUE(pump().empty());
}

TEST_F(Win32Messages, SignalsCloseTheMainWindow) {
    for (int sig : {SIGTERM, SIGINT}) {
        struct sigaction before;
        // The process's own handling is noted before the first window exists, as windows bring the
        // signal handler with them.
        sigaction(sig, nullptr, &before);
        HWND main = make_window();
        HWND other = make_window();
        // The second round shows that the handler stays in place after a signal was served, and
        // that a request already taken does not count against the next one.
        for (int round = 0; round < 2; ++round) {
            // raise returns after the handler has run, so the request is already noted when the
            // queue is read.
            ASSERT_EQ(raise(sig), 0);
            MSG msg;
            ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << sig;
            EXPECT_EQ(msg.message, WM_CLOSE);
            EXPECT_EQ(msg.hwnd, main); // not dispatched: the window stays for the next round
            EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        }
        DestroyWindow(main);
        DestroyWindow(other);
        // With no window left the signal is the process's own again.
        struct sigaction after;
        sigaction(sig, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler);
    }
}

// A terminal's Ctrl+C ends a main loop the way its close button does.
TEST_F(Win32Messages, SignalEndsTheMainLoopCleanly) {
    HWND hwnd = make_window();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    quit_on_close = true;
    ASSERT_EQ(raise(SIGINT), 0);
    MSG msg;
    int passes = 0;
    for (;;) {
        // An empty queue sends the loop round again at once, so a lost signal would spin forever.
        // The limit turns that into a failed test.
        ASSERT_LT(++passes, 100);
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            continue;
        if (msg.message == WM_QUIT)
            break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_FALSE(IsWindow(hwnd));
}

using Win32MessagesDeathTest = WindowTest;

// A request sent twice at once (as `timeout` signals the program, then its process
// group) is one request: one close, and the process lives to take it.
TEST_F(Win32Messages, ASignalSentTwiceAtOnceClosesOnce) {
    // Both signals arrive before the queue is read and almost at the same moment. That gap
    // separates this case from the death test below, where the second signal comes over a second
    // later and kills.
    HWND main = make_window();
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGTERM), 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CLOSE);
    EXPECT_EQ(msg.hwnd, main);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// A program holds the requests for its whole run: one that comes while it has no
// window (its start, its shut-down) neither ends it nor is lost, and the next main
// window hears it. Released, the signal is the process's own again.
TEST_F(Win32Messages, HeldStopRequestsOutliveTheWindows) {
    struct sigaction before;
    sigaction(SIGTERM, nullptr, &before);
    platform_hold_stop_requests();
    // Destroying the last window would normally give the signal back to the process, and the raise
    // below would then kill the test. The hold taken before it prevents that.
    DestroyWindow(make_window());
    ASSERT_EQ(raise(SIGTERM), 0);
    MSG msg;
    // With no window to address there is no message yet, but this peek must not use up the
    // request: the next main window still gets its WM_CLOSE.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    HWND main = make_window();
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CLOSE);
    EXPECT_EQ(msg.hwnd, main);
    DestroyWindow(main);
    // The hold is released after the last window is gone, since either of them keeps the handler
    // in place.
    platform_release_stop_requests();
    struct sigaction after;
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A second request while the first has waited a second means nobody reads the
// queue: the signal then ends the process as it would without us.
TEST_F(Win32MessagesDeathTest, SecondSignalEndsAProgramThatIsNotListening) {
    // The block runs in a child process, so the signal does not end the test program. The sleep of
    // 1.1 seconds takes the second signal just past the one-second limit, and _exit(0) is reached
    // only if that signal did not kill, which fails the test.
    EXPECT_EXIT(
        {
            make_window();
            raise(SIGTERM);
            usleep(1100000);
            raise(SIGTERM);
            _exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}

} // namespace
