// Process exit, computer name, error texts, the system's version and its random
// bytes over POSIX; the processor's identification and time-stamp counter.
#include "Win32/Process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define VANTAS_X86 1
#endif

// One value per thread, so a failure in one thread does not overwrite the code another is about to
// read.
static thread_local DWORD g_last_error = 0;

void ExitProcess(UINT exit_code) {
    // _exit runs no exit handlers or static destructors and does not flush stdio, so buffered
    // output has to be written out first.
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
    // A name that was cut to fit may come without a terminator, and strlen below needs one.
    host[sizeof(host) - 1] = 0;
    size_t length = strlen(host);
    if (length > MAX_COMPUTERNAME_LENGTH)
        length = MAX_COMPUTERNAME_LENGTH;
    // The length is cut before this test, so a buffer of 16 always suffices. A host name of 20
    // characters counts as 15: with *size at 10 the call fails and sets it to 16, with 16 it
    // succeeds and sets it to 15.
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
    // snprintf returns the length of the whole text, even when cut. A text of 13 characters in a
    // buffer of 8 is therefore reported as 7, the characters really stored.
    return DWORD(n < int(size) ? n : int(size) - 1);
}

BOOL platform_os_version(PLATFORM_OS_VERSION *version) {
    if (!version)
        return FALSE;
    struct utsname u;
    if (uname(&u) != 0) {
        g_last_error = DWORD(errno);
        return FALSE;
    }
    snprintf(version->name, sizeof(version->name), "%s", u.sysname);
    snprintf(version->release, sizeof(version->release), "%s", u.release);
    DWORD build = 0;
    const char *v = u.version;
    while (*v && (*v < '0' || *v > '9'))
        ++v;
    // The bound stops after at most nine digits without leading zeros, so the largest result,
    // 999999999, still fits a DWORD. A text starting "#42-" gives 42.
    while (*v >= '0' && *v <= '9' && build < 100000000)
        build = build * 10 + DWORD(*v++ - '0');
    version->build = build;
    return TRUE;
}

BOOL platform_cpuid(DWORD leaf, DWORD registers[4]) {
#ifdef VANTAS_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid checks the highest supported leaf first; on failure the caller's registers are
    // left as they were.
    if (!registers || !__get_cpuid(leaf, &a, &b, &c, &d))
        return FALSE;
    registers[0] = a;
    registers[1] = b;
    registers[2] = c;
    registers[3] = d;
    return TRUE;
#else
    (void)leaf;
    (void)registers;
    return FALSE;
#endif
}

uint64_t platform_cycle_count() {
#ifdef VANTAS_X86
    // The read does not serialise, so the processor may move neighbouring instructions across it;
    // very short measurements are blurred by that.
    return __rdtsc();
#else
    return 0;
#endif
}

// getrandom where the kernel has it, else the device; a read cut short by a signal
// is taken up again.
BOOL platform_random_bytes(void *buffer, DWORD size) {
    if (!buffer)
        return FALSE;
    unsigned char *out = static_cast<unsigned char *>(buffer);
    // Shared by both loops: if getrandom stops after 100 of 256 bytes, the device supplies the
    // other 156. A size of 0 succeeds without any call.
    DWORD got = 0;
    while (got < size) {
        const ssize_t n = getrandom(out + got, size - got, 0);
        if (n > 0)
            got += DWORD(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    if (got == size)
        return TRUE;
    const int device = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (device < 0) {
        g_last_error = DWORD(errno);
        return FALSE;
    }
    while (got < size) {
        const ssize_t n = read(device, out + got, size - got);
        if (n > 0) {
            got += DWORD(n);
        } else if (n == 0 || errno != EINTR) {
            // The end of the file sets no errno, so EIO stands for it. The code is stored here,
            // before close can change errno.
            g_last_error = n == 0 ? DWORD(EIO) : DWORD(errno);
            break;
        }
    }
    close(device);
    return got == size;
}
