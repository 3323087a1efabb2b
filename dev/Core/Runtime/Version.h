// The program's version, the one the log's start-up report and the main menu show;
// the build sets it from the project's version.
#pragma once

struct ProgramVersion {
    int major;
    int minor;
    int build;
};

const ProgramVersion &program_version();
