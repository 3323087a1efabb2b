// Message boxes. A box is shown only when a display exists and no test hook is set;
// a headless run writes the text to stderr instead and never blocks.
#pragma once

#include "Win32/Base.h"

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNO 0x00000004u
#define MB_ICONERROR 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#define MB_TASKMODAL 0x00002000u

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// A top-level `owner` owns the box: the window manager keeps the box above it.
int MessageBoxA(HWND owner, const char *text, const char *caption, UINT type);

typedef int (*PlatformMessageBoxHook)(const char *text, const char *caption, UINT type, void *user);
void platform_set_message_box_hook(PlatformMessageBoxHook hook, void *user);

// True when no display can be used: SDL's dummy (or offscreen) driver, or no
// X11/Wayland display in the environment.
bool platform_is_headless();
