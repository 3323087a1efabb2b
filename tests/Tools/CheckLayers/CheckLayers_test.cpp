// tools/check-layers: an include that points up the layers, or a system header
// above the platform, fails the check and is named with its file and line; the
// tree as it stands passes.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace {

// Writes small source trees into a temporary directory, runs the layer check on them through the
// shell and compares its exit status and report with what each scenario expects. check() gathers
// both into an Outcome, and the scenario table supplies the files, the expected result and a piece
// of the report. The last test names no directory, so the program checks the tree it takes by
// default.
struct Outcome {
    int status;
    std::string output;
};

Outcome check(const std::string &dev) {
    std::string command = std::string(VANTAS_CHECK_LAYERS) + (dev.empty() ? "" : " --dev '" + dev + "'") + " 2>&1";
    // The status stays -1 when the pipe can't be opened, and becomes -1 again below when the shell
    // doesn't exit normally, so it matches neither the 0 nor the 1 the tests expect.
    Outcome run{-1, ""};
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    size_t n;
    // The output is read to its end before pclose, which waits for the child: a child blocked on a
    // full pipe would never exit. The count from fread is passed on because the buffer has no
    // terminating zero.
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.output.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Scenario {
    const char *name;
    std::vector<std::pair<const char *, const char *>> files; // path below dev/, text
    bool passes;
    const char *reported; // a piece of the report, when it fails
};

const Scenario scenarios[] = {
    {"includes downward and beside itself",
     {{"Core/Base/Types.h", "#pragma once\n"},
      {"Core/Text/Hash.h", "#include \"Core/Base/Types.h\"\n#include \"Hash_inline.h\"\n#include <cstdint>\n"},
      {"Engine/Scene/Node.cpp", "#include \"Driver/Video/Render2D.h\"\n#include \"Win32/Base.h\"\n"}},
     true,
     ""},
    {"a base header reaching up to the log",
     {{"Core/Base/Vector2.h", "#pragma once\n\n#include \"Core/Debug/Log.h\"\n"}},
     false,
     "dev/Core/Base/Vector2.h:3: Core/Base/Vector2.h (Core/Base) includes Core/Debug/Log.h (Core/Debug)"},
    {"the platform reaching into the core",
     {{"Platform/Win32/Window.cpp", "#include \"Core/Memory/Memory.h\"\n"}},
     false,
     "dev/Platform/Win32/Window.cpp:1:"},
    {"the game's engine part reaching into the game",
     {{"App/GameEngine/qa_Deck.cpp", "  #  include \"App/Game/Table.h\"\n"}},
     false,
     "(App/GameEngine) includes App/Game/Table.h (App/Game)"},
    {"the platform and the libraries layers are built on",
     {{"Platform/Win32/Sync.cpp", "#include <pthread.h>\n#include <sys/stat.h>\n#include <SDL.h>\n"},
      {"Core/Script/ScriptEnv.h", "#include <lua.hpp>\n#include <cstdio>\n"},
      {"Driver/Audio/AudioDeviceAL.cpp", "#include <AL/al.h>\n#include <cstdlib>\n"}},
     true,
     ""},
    {"a lock taken straight from the system",
     {{"Core/Memory/Memory.h", "#pragma once\n#include <pthread.h>\n"}},
     false,
     "dev/Core/Memory/Memory.h:2: Core/Memory/Memory.h (Core/Memory) includes <pthread.h>"},
    {"a system call's header above the platform",
     {{"Core/Runtime/Core.cpp", "#include <cstdio>\n# include <sys/utsname.h>\n"}},
     false,
     "dev/Core/Runtime/Core.cpp:2:"},
    {"the window library above the platform",
     {{"Engine/Gui/gui_Cursor.cpp", "#include <SDL.h>\n"}},
     false,
     "includes <SDL.h>"},
    {"a source in no layer",
     {{"Extra/Thing.cpp", "\n"}},
     false,
     "dev/Extra/Thing.cpp: in no layer"},
};

} // namespace

TEST(CheckLayers, FailsOnEveryUpwardOrSystemInclude) {
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        // A new directory for each scenario, so that an offending file from one can't fail the
        // next.
        TempDir dir("layers");
        ASSERT_TRUE(dir.ok());
        for (const auto &file : s.files)
            dir.write(std::string("dev/") + file.first, file.second);
        Outcome run = check(dir.file("dev"));
        // Exactly 1 is expected, not just any failure: a shell that can't find the program exits
        // with 127, which must not pass for a reported violation.
        EXPECT_EQ(run.status, s.passes ? 0 : 1) << run.output;
        if (!s.passes) {
            EXPECT_NE(run.output.find(s.reported), std::string::npos) << run.output;
        }
    }
}

TEST(CheckLayers, TheTreePasses) {
    Outcome run = check("");
    EXPECT_EQ(run.status, 0) << run.output;
}
