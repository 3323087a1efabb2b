// Test entry: headless, quiet debugger channel, message boxes never block.
#include <gtest/gtest.h>

#include "Win32/DebugOut.h"
#include "Win32/MsgBox.h"

#include <cstdlib>

int main(int argc, char **argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    platform_set_debug_stderr(getenv("VANTAS_TEST_VERBOSE") != nullptr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
