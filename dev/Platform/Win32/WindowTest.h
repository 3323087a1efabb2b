// Hooks for tests and benchmarks on the window layer, built into the test hooks'
// library (vantas_platform_testhooks), which the game never links.
#pragma once

// On: windows get their accelerated renderer even where its OpenGL is drawn by the
// processor, which the window layer otherwise passes over for the window surface.
// Before the first window is made, when that is settled.
void platform_test_keep_any_renderer(bool on);
