// The program entry: start-up, main loop and shutdown in their fixed order.
#pragma once

#include "Core/Runtime/Application.h"
#include "Core/Base/Types.h"
#include "Win32/Base.h"
#include "Win32/Window.h"

class DataTree;

// The main window's style out of full screen: the frame a window made to fit the
// display is fitted with.
constexpr DWORD MainWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The four values through which a game tells the engine what it is.
struct AppDeclaration {
    const char *id;
    Application *(*factory)();
    const char *config_name;
    const char *folder_name; // may be null: the program's own folder is used
};

// Exit codes: a normal end, and the start-up failures; a second copy of the program
// on the same per-user folder ends as a start-up failure.
enum : int { ExitOk = 0, ExitStartupFailed = 13, ExitNoWindow = -13, ExitAlreadyRunning = ExitStartupFailed };

// The file in the per-user folder whose lock the running copy holds.
extern const char *const InstanceLockFile;
// What a second copy says before it ends.
extern const char *const AlreadyRunningText;

// The whole life of the process for the game's declaration (app_id, app_factory,
// app_config_name, app_folder_name). Only the instance is used; the program
// location comes from the recorded command line.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);

// The same for any declaration (tests bring their own applications).
int run_program(HINSTANCE instance, const AppDeclaration &declaration);

// The main window's client size as the settings `tree` give it: the sides of
// "/config/video/window" (200 x 100 without both). With `fit`, as a start in a window
// gives it: made to fit the display's usable area, with one line, where the window
// would be larger.
void settings_window_size(const DataTree &tree, bool fit, i32 *width, i32 *height);

// The folder part of the first command-line element: "." without one.
void program_location(const char *first_arg, char *out, u32 size);

