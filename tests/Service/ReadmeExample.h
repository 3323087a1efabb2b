// The README's example of a backup and a restore, as an operator copies it: the
// first block whose first line takes a backup into backup.db.
#pragma once

#include "TempDir.h"

#include <sstream>
#include <string>
#include <vector>

#ifndef VANTAS_README
#error "the build names the project's README in VANTAS_README"
#endif

// Its backup, the first line, and its restore, the lines after it (run in a shell in
// the service's folder, where the backup is backup.db); false when the README has none.
inline bool readme_backup_and_restore(std::string *backup, std::string *restore) {
    const char *const backup_line = "backup backup.db";
    std::istringstream readme(TempDir::read(VANTAS_README));
    std::vector<std::string> block;
    bool inside = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("```", 0) == 0) {
            if (inside && !block.empty() && block[0].find(backup_line) != std::string::npos)
                break;
            inside = !inside;
            block.clear();
        } else if (inside) {
            block.push_back(line);
        }
    }
    if (block.size() < 2 || block[0].find(backup_line) == std::string::npos)
        return false;
    *backup = block[0];
    restore->clear();
    for (size_t i = 1; i < block.size(); ++i)
        *restore += block[i] + "\n";
    return true;
}
