// The program's version as the main menu shows it; set with the project's version
// in the build.
#pragma once

#ifndef VANTAS_VERSION_MAJOR
#define VANTAS_VERSION_MAJOR 0
#define VANTAS_VERSION_MINOR 0
#define VANTAS_VERSION_BUILD 0
#endif

enum : int {
    VersionMajor = VANTAS_VERSION_MAJOR,
    VersionMinor = VANTAS_VERSION_MINOR,
    VersionBuild = VANTAS_VERSION_BUILD,
};
