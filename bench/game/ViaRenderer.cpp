// The quiet-frame benchmark's reference: the game as it ships, but presenting through
// whatever renderer SDL gives, OpenGL drawn by the processor included, the path the
// game took before it learnt to tell such a renderer from a real one. It links the
// test hooks to say so; the game never does.
#include "Core/Entry/WinMain.h"
#include "D3D9/D3D9Test.h"
#include "Win32/Module.h"
#include "Win32/Window.h"
#include "Win32/WindowTest.h"

int main(int argc, char **argv) {
    platform_test_keep_any_renderer(true);
    d3d9_test_keep_frames(false); // as the game: no copy of each frame
    platform_set_process_command_line(argc, argv);
    return WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWNORMAL);
}
