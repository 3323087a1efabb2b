// The program's entry: records the command line and hands over to WinMain.
#include "Core/Entry/WinMain.h"
#include "Win32/Module.h"
#include "Win32/Window.h"

int main(int argc, char **argv) {
    platform_set_process_command_line(argc, argv);
    return WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWNORMAL);
}
