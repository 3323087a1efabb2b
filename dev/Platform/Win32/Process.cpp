// Process exit, computer name and error texts over POSIX.
#include "Win32/Process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

static thread_local DWORD g_last_error = 0;

void ExitProcess(UINT exit_code) {
    fflush(nullptr);
    _exit(int(exit_code));
}

BOOL GetComputerNameA(char *buffer, DWORD *size) {
    if (!buffer || !size || *size == 0)
        return FALSE;
    char host[256];
    if (gethostname(host, sizeof(host)) != 0) {
        g_last_error = DWORD(errno);
        return FALSE;
    }
    host[sizeof(host) - 1] = 0;
    size_t length = strlen(host);
    if (length > MAX_COMPUTERNAME_LENGTH)
        length = MAX_COMPUTERNAME_LENGTH;
    if (length + 1 > *size) {
        *size = DWORD(length + 1);
        g_last_error = ENOBUFS;
        return FALSE;
    }
    memcpy(buffer, host, length);
    buffer[length] = 0;
    *size = DWORD(length);
    return TRUE;
}

DWORD GetLastError() { return g_last_error; }
void SetLastError(DWORD error) { g_last_error = error; }

DWORD FormatMessageA_text(DWORD error, char *buffer, DWORD size) {
    if (!buffer || size == 0)
        return 0;
    int n = snprintf(buffer, size, "%s", strerror(int(error)));
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    return DWORD(n < int(size) ? n : int(size) - 1);
}
