// The version numbers, given by the build to this file alone.
#include "Core/Runtime/Version.h"

#if !defined(VANTAS_VERSION_MAJOR) || !defined(VANTAS_VERSION_MINOR) || !defined(VANTAS_VERSION_BUILD)
#error "the build sets VANTAS_VERSION_MAJOR, VANTAS_VERSION_MINOR and VANTAS_VERSION_BUILD"
#endif

const ProgramVersion &program_version() {
    static const ProgramVersion version = {VANTAS_VERSION_MAJOR, VANTAS_VERSION_MINOR, VANTAS_VERSION_BUILD};
    return version;
}
