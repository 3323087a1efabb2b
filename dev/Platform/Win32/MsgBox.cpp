// Message boxes through SDL when a display exists; stderr otherwise. The process SDL
// draws a box in on X ends with the program.
#include "Win32/MsgBox.h"

#include "Win32/Window.h"

#include <SDL.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

static PlatformMessageBoxHook g_hook = nullptr;
static void *g_hook_user = nullptr;

namespace {

// SDL draws a box on X in a process it forks, which waits for the answer. Orphaned,
// that process would keep the box open and, with the copy it holds of this process's
// X connection, this process's windows on the screen: forked by the thread waiting on
// a box, it ends with that thread. Thread-local, so that the copy a fork makes tells
// whether the forking thread is that one.
thread_local bool t_box_open = false;
pid_t g_box_owner = 0; // the process of that thread

void end_with_parent() {
    if (!t_box_open)
        return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that ended before the line above is not told of again.
    if (getppid() != g_box_owner)
        _exit(1);
}

// Shows `data` as SDL does, a forked drawing process ending with this thread.
int show_box(const SDL_MessageBoxData &data, int *pressed) {
    static const bool watched = pthread_atfork(nullptr, nullptr, &end_with_parent) == 0;
    (void)watched;
    g_box_owner = getpid();
    t_box_open = true;
    const int result = SDL_ShowMessageBox(&data, pressed);
    t_box_open = false;
    return result;
}

} // namespace

void platform_set_message_box_hook(PlatformMessageBoxHook hook, void *user) {
    g_hook = hook;
    g_hook_user = user;
}

bool platform_is_headless() {
    const char *driver = getenv("SDL_VIDEODRIVER");
    if (driver && (strcmp(driver, "dummy") == 0 || strcmp(driver, "offscreen") == 0))
        return true;
    const char *x11 = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    return !(x11 && *x11) && !(wayland && *wayland);
}

static int default_answer(UINT type) {
    switch (type & 0xFu) {
    case MB_YESNO:
        return IDYES;
    default:
        return IDOK;
    }
}

int MessageBoxA(HWND owner, const char *text, const char *caption, UINT type) {
    if (!text)
        text = "";
    if (!caption)
        caption = "Error";
    if (g_hook)
        return g_hook(text, caption, type, g_hook_user);
    if (platform_is_headless()) {
        fprintf(stderr, "[%s] %s\n", caption, text);
        fflush(stderr);
        return default_answer(type);
    }

    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    UINT icon = type & 0xF0u;
    if (icon == MB_ICONERROR)
        flags = SDL_MESSAGEBOX_ERROR;
    else if (icon == MB_ICONEXCLAMATION)
        flags = SDL_MESSAGEBOX_WARNING;

    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    switch (type & 0xFu) {
    case MB_OKCANCEL:
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
        count = 2;
        break;
    case MB_YESNO:
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
        count = 2;
        break;
    default:
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"};
        count = 1;
        break;
    }
    // A box of a window is that window's (transient for it): kept above it.
    SDL_Window *parent = platform_window_sdl(owner);
    SDL_MessageBoxData data = {flags, parent, caption, text, count, buttons, nullptr};
    int pressed = default_answer(type);
    if (show_box(data, &pressed) != 0) {
        // No usable display after all: the text must not be lost.
        fprintf(stderr, "[%s] %s\n", caption, text);
        return default_answer(type);
    }
    return pressed;
}
