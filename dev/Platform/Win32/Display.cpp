// SDL's video started on the display the environment names, or not at all, and the
// full-screen modes of that display.
#include "Win32/Display.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

static char g_no_display[512];

static const char *variable(const char *name) {
    const char *value = getenv(name);
    return value && *value ? value : nullptr;
}

// Whether SDL has a driver of one of the comma-separated names in `named`, which it
// compares regardless of case.
static bool sdl_has_driver(const char *named) {
    for (const char *name = named; *name;) {
        const size_t length = strcspn(name, ",");
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
            const char *driver = SDL_GetVideoDriver(i);
            if (driver && strlen(driver) == length && strncasecmp(driver, name, length) == 0)
                return true;
        }
        name += length + (name[length] == ',' ? 1 : 0);
    }
    return false;
}

// The reason a driver the environment names gave no video: a driver SDL lacks is told
// from one that SDL has but that found nothing to show on (SDL says only "not available").
static void named_driver_failed(const char *named) {
    if (sdl_has_driver(named)) {
        snprintf(g_no_display, sizeof(g_no_display),
                 strchr(named, ',') ? "none of the video drivers \"%s\" that SDL_VIDEODRIVER names starts here"
                                    : "the video driver \"%s\" that SDL_VIDEODRIVER names does not start here",
                 named);
        return;
    }
    int used = snprintf(g_no_display, sizeof(g_no_display),
                        "SDL_VIDEODRIVER names \"%s\", which is none of SDL's video drivers: ", named);
    for (int i = 0; i < SDL_GetNumVideoDrivers() && used >= 0 && size_t(used) < sizeof(g_no_display); ++i)
        used += snprintf(g_no_display + used, sizeof(g_no_display) - size_t(used), "%s%s", i ? ", " : "",
                         SDL_GetVideoDriver(i));
}

bool platform_start_video() {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    g_no_display[0] = 0;
    // SDL's hint reads SDL_VIDEODRIVER too; empty names nothing, as SDL takes it.
    const char *named = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (named && *named) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return true;
        named_driver_failed(named);
        return false;
    }
    const char *x11 = variable("DISPLAY");
    const char *wayland = variable("WAYLAND_DISPLAY");
    if (!x11 && !wayland) {
        snprintf(g_no_display, sizeof(g_no_display), "neither DISPLAY nor WAYLAND_DISPLAY is set");
        SDL_SetError("%s", g_no_display);
        return false;
    }
    // Only the drivers of the displays named, in SDL's own order; left to the
    // environment again afterwards, so that a later start asks the same way.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
    const bool up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    if (up)
        return true;
    if (x11 && wayland)
        snprintf(g_no_display, sizeof(g_no_display), "no display answers at DISPLAY=\"%s\" or WAYLAND_DISPLAY=\"%s\"",
                 x11, wayland);
    else if (x11)
        snprintf(g_no_display, sizeof(g_no_display), "no X server answers at DISPLAY=\"%s\"", x11);
    else
        snprintf(g_no_display, sizeof(g_no_display), "no Wayland compositor answers at WAYLAND_DISPLAY=\"%s\"",
                 wayland);
    return false;
}

const char *platform_no_display() { return g_no_display; }

// Used when the display reports too few modes (no display, the dummy driver).
static const unsigned FallbackModes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1280, 720},
                                            {1280, 800},  {1280, 1024}, {1366, 768},  {1440, 900},
                                            {1600, 900},  {1680, 1050}, {1920, 1080}};

std::vector<PlatformDisplayMode> platform_display_modes(PlatformDisplayMode *desktop) {
    std::vector<PlatformDisplayMode> modes;
    PlatformDisplayMode own = {1024, 768, 60};
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_DisplayMode dm;
        if (SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.w > 0 && dm.h > 0)
            own = {unsigned(dm.w), unsigned(dm.h), dm.refresh_rate > 0 ? unsigned(dm.refresh_rate) : 60u};
        const int n = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < n; ++i)
            if (SDL_GetDisplayMode(0, i, &dm) == 0 && dm.w > 0 && dm.h > 0 && SDL_BITSPERPIXEL(dm.format) >= 24)
                modes.push_back(
                    {unsigned(dm.w), unsigned(dm.h), dm.refresh_rate > 0 ? unsigned(dm.refresh_rate) : 60u});
    }
    if (modes.size() < 2) {
        for (const auto &m : FallbackModes)
            modes.push_back({m[0], m[1], own.refresh});
        modes.push_back(own);
    }
    std::sort(modes.begin(), modes.end(), [](const PlatformDisplayMode &a, const PlatformDisplayMode &b) {
        if (a.width != b.width)
            return a.width < b.width;
        if (a.height != b.height)
            return a.height < b.height;
        return a.refresh < b.refresh;
    });
    modes.erase(std::unique(modes.begin(), modes.end(),
                            [](const PlatformDisplayMode &a, const PlatformDisplayMode &b) {
                                return a.width == b.width && a.height == b.height && a.refresh == b.refresh;
                            }),
                modes.end());
    if (desktop)
        *desktop = own;
    return modes;
}
