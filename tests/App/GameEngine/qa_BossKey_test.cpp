// The boss key: the profile's key minimises the main window, read anew at every press.
#include "App/GameEngine/qa_BossKey.h"
#include "App/GameEngine/qa_GameProfile.h"

#include "Core/Runtime/Core.h"
#include "Core/WindowTestUtil.h"
#include "Win32/InputInject.h"
#include "Win32/Window.h"

#include <gtest/gtest.h>

namespace {

LRESULT plain_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

TEST(BossKey, TheProfilesKeyMinimisesTheWindow) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &plain_window_proc;
    wc.lpszClassName = "BossKeyTest";
    ASSERT_NE(0, RegisterClassA(&wc));
    HWND hwnd = CreateWindowExA(0, "BossKeyTest", "boss", WS_POPUP, 0, 0, 32, 24, GetDesktopWindow(), nullptr,
                                nullptr, nullptr);
    ASSERT_NE(nullptr, hwnd);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    Core::Instance()->set_window(hwnd, false, "boss");

    GameProfile::GameSettings &settings = GameProfile::instance()->data.game_settings;
    const u32 before = settings.boss_key;
    // A desktop that minimises what is asked to be: what the key asks shows.
    platform_inject_minimizing_desktop(true);
    BossKey key;
    settings.boss_key = 0;
    key.on_key_down(0); // 0 is no key
    key.on_key_down(112);
    pump_messages();
    EXPECT_FALSE(IsIconic(hwnd));
    settings.boss_key = 113; // F2, changed while running
    key.on_key_down(112);
    pump_messages();
    EXPECT_FALSE(IsIconic(hwnd));
    key.on_key_down(113);
    pump_messages();
    EXPECT_TRUE(IsIconic(hwnd));
    key.on_key_down(113); // again: no further effect
    pump_messages();
    EXPECT_TRUE(IsIconic(hwnd));
    platform_inject_minimizing_desktop(false);
    settings.boss_key = before;
    Core::Instance()->set_window(nullptr, false, "");
    DestroyWindow(hwnd);
}

} // namespace
