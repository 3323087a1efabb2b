// The display SDL's video starts on. A driver the environment names (SDL_VIDEODRIVER)
// is taken as it is; otherwise only a desktop that DISPLAY or WAYLAND_DISPLAY names,
// never a driver that shows nothing: a program without a display fails to make its
// window instead of running unseen. Also the display's full-screen modes.
#pragma once

#include <vector>

// SDL_InitSubSystem(SDL_INIT_VIDEO) on those terms, counted as SDL counts it; false
// when video could not be started.
bool platform_start_video();

// Why the last start found no display to use, naming the one it tried ("no X server
// answers at DISPLAY=\":1\"") or the driver named that did not start; empty when it
// found one.
const char *platform_no_display();

// A mode of the display: its size and refresh rate in Hz.
struct PlatformDisplayMode {
    unsigned width, height, refresh;
};

// The full-screen modes of the first display with at least 24 bits a pixel, by size
// and then rate, none twice; `desktop` gets the desktop's own (1024x768 at 60 Hz where
// SDL does not say). Where SDL lists fewer than two (the dummy driver, a server of one
// size) the usual sizes from 640x480 to 1920x1080 stand in at the desktop's rate, with
// the desktop's own. Video must have been started; without it only those stand in.
std::vector<PlatformDisplayMode> platform_display_modes(PlatformDisplayMode *desktop);
