// The README's example of a backup and a restore, as an operator follows it: the
// first block whose first line takes a backup with tools/service. That line runs in
// the checkout, the lines after it in any folder; ~ is the operator's home folder,
// below which the default database lies.
#pragma once

#include "SpawnProgram.h"
#include "TempDir.h"

#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#ifndef VANTAS_README
#error "the build names the project's README in VANTAS_README"
#endif
#ifndef VANTAS_SERVICE_BINARY
#error "the build names the service program in VANTAS_SERVICE_BINARY"
#endif

// Its backup, the first line, and its restore, the lines after it; false when the
// README has none.
inline bool readme_backup_and_restore(std::string *backup, std::string *restore) {
    const char *const backup_line = "tools/service backup ";
    std::istringstream readme(TempDir::read(VANTAS_README));
    std::vector<std::string> block;
    bool inside = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("```", 0) == 0) {
            if (inside && !block.empty() && block[0].rfind(backup_line, 0) == 0)
                break;
            inside = !inside;
            block.clear();
        } else if (inside) {
            block.push_back(line);
        }
    }
    if (block.size() < 2 || block[0].rfind(backup_line, 0) != 0)
        return false;
    *backup = block[0];
    restore->clear();
    for (size_t i = 1; i < block.size(); ++i)
        *restore += block[i] + "\n";
    return true;
}

// A stand-in of the checkout in the folder "checkout" of `dir`: its tools/service runs
// the service built here with the words it is given, as the checkout's runs the one
// it builds. The checkout's folder.
inline std::string checkout_in(const TempDir &dir) {
    const std::string tool = dir.write("checkout/tools/service", "#!/bin/sh\nexec '" +
                                                                     std::string(VANTAS_SERVICE_BINARY) + "' \"$@\"\n");
    chmod(tool.c_str(), 0700);
    return dir.file("checkout");
}

// Runs `script` with /bin/sh in `folder` as the operator whose home folder is `home`
// (XDG_DATA_HOME unset: the default database is below it) and whose runtime folder,
// where the services it runs are found, is `runtime`. Its exit status, and what it
// wrote in `said`.
inline int operator_runs(const std::string &folder, const std::string &home, const std::string &runtime,
                         const std::string &script, std::string *said) {
    const std::string output = home + "/shell.out";
    const pid_t pid = spawn_program("/bin/sh",
                                    environment_with({"HOME=" + home, "XDG_DATA_HOME", "XDG_RUNTIME_DIR=" + runtime}),
                                    folder, output, {"sh", "-c", "exec >&2; " + script});
    int status = -1;
    if (pid > 0)
        waitpid(pid, &status, 0);
    *said = TempDir::read(output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
