// WinMain for the game's own declaration; kept apart so that programs with a
// declaration of their own (tests) do not need the game's.
#include "Core/Entry/WinMain.h"

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    AppDeclaration declaration = {app_id, &app_factory, app_config_name, app_folder_name};
    return run_program(instance, declaration);
}
