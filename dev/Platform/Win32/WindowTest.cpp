// Test hooks of the window layer: linked, they define what the layer asks of them
// (platform_hook_keeps_any_renderer, a weak symbol that stays null in the game).
#include "Win32/WindowTest.h"
#include "Win32/Window.h"

namespace {

bool g_keep_any_renderer = false;

} // namespace

bool platform_hook_keeps_any_renderer() { return g_keep_any_renderer; }

void platform_test_keep_any_renderer(bool on) { g_keep_any_renderer = on; }
