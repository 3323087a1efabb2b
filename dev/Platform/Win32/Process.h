// Process-level services: exit, the computer name, the system's version, the
// processor's identification and the system's random bytes.
#pragma once

#include "Win32/Base.h"

#define MAX_COMPUTERNAME_LENGTH 15

[[noreturn]] void ExitProcess(UINT exit_code);
// The host name cut to MAX_COMPUTERNAME_LENGTH characters. *size holds the buffer
// size on entry and the length written on success.
BOOL GetComputerNameA(char *buffer, DWORD *size);
DWORD GetLastError();
void SetLastError(DWORD error);
// The readable text of an error code (errno values here), FormatMessageA style.
DWORD FormatMessageA_text(DWORD error, char *buffer, DWORD size);

// The system's name, release and build number for the start-up report (what
// GetVersionExA tells there): the build is the leading number of the kernel's
// version text ("#1 SMP ..." gives 1), 0 when it has none. FALSE when the system
// does not say.
struct PLATFORM_OS_VERSION {
    char name[65];
    char release[65];
    DWORD build;
};
BOOL platform_os_version(PLATFORM_OS_VERSION *version);

// The registers CPUID answers for `leaf` (eax, ebx, ecx, edx); FALSE where the
// processor has no CPUID or not that leaf.
BOOL platform_cpuid(DWORD leaf, DWORD registers[4]);
// The processor's time-stamp counter; 0 where it has none.
uint64_t platform_cycle_count();

// `size` bytes from the system's random source, which no other process can foresee.
// FALSE, with the reason as the last error, when the system gave fewer.
BOOL platform_random_bytes(void *buffer, DWORD size);
