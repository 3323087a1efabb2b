// The display SDL's video starts on. A driver the environment names (SDL_VIDEODRIVER)
// is taken as it is; otherwise only a desktop that DISPLAY or WAYLAND_DISPLAY names,
// never a driver that shows nothing: a program without a display fails to make its
// window instead of running unseen.
#pragma once

// SDL_InitSubSystem(SDL_INIT_VIDEO) on those terms, counted as SDL counts it; false
// when video could not be started.
bool platform_start_video();

// Why the last start found no display to use, naming the one it tried ("no X server
// answers at DISPLAY=\":1\"") or the driver named that did not start; empty when it
// found one.
const char *platform_no_display();
