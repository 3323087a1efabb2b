// Process-level services: exit and the computer name.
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
