// The start on huge pages: the environment's wish and the start once more.
#include "Win32/Start.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const char Variable[] = "GLIBC_TUNABLES";
const char Wish[] = "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432";

// GLIBC_TUNABLES before the wish was added, to give it back.
char g_kept[1024];
bool g_had = false;

#if !defined(__SANITIZE_ADDRESS__)
// True when the system gives transparent huge pages to the memory that asks for
// them and not to the rest.
bool huge_pages_on_request() {
    FILE *mode = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!mode)
        return false;
    char text[128] = {0};
    bool asked = fgets(text, sizeof(text), mode) && strstr(text, "[madvise]");
    fclose(mode);
    return asked;
}
#endif

// Takes the wish back, leaving GLIBC_TUNABLES as it was before.
void unwish_huge_pages() {
    if (g_had)
        setenv(Variable, g_kept, 1);
    else
        unsetenv(Variable);
}

} // namespace

bool platform_own_file(char *out, size_t size) {
    if (!out || size < 2)
        return false;
    ssize_t length = readlink("/proc/self/exe", out, size - 1);
    if (length <= 0)
        return false;
    out[length] = 0;
    return true;
}

bool platform_wish_huge_pages() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    const char *before = getenv(Variable);
    if ((before && strstr(before, "glibc.malloc.hugetlb")) || !huge_pages_on_request())
        return false;
    char value[1024];
    int length = before && *before ? snprintf(value, sizeof(value), "%s:%s", before, Wish)
                                   : snprintf(value, sizeof(value), "%s", Wish);
    if (length <= 0 || size_t(length) >= sizeof(value))
        return false;
    g_had = before != nullptr;
    snprintf(g_kept, sizeof(g_kept), "%s", before ? before : "");
    return setenv(Variable, value, 1) == 0;
#endif
}

void platform_start_on_huge_pages(char **argv) {
    if (!argv || !argv[0] || !platform_wish_huge_pages())
        return;
    execv("/proc/self/exe", argv);
    // Not started again: go on as we are, with the environment as it was.
    unwish_huge_pages();
}

void platform_become_program_beside(const char *file, char **argv) {
    char self[PATH_MAX];
    char *slash = platform_own_file(self, sizeof(self)) ? strrchr(self, '/') : nullptr;
    if (!slash) {
        fprintf(stderr, "%s: can't find the folder this program lies in\n", argv && argv[0] ? argv[0] : "");
        return;
    }
    slash[1] = 0;
    char program[PATH_MAX];
    int written = snprintf(program, sizeof(program), "%s%s", self, file);
    if (written <= 0 || size_t(written) >= sizeof(program)) {
        fprintf(stderr, "%s: the path of \"%s\" is too long\n", argv && argv[0] ? argv[0] : "", file);
        return;
    }
    char *none[] = {program, nullptr};
    execv(program, argv && argv[0] ? argv : none);
    fprintf(stderr, "%s: can't start \"%s\": %s\n", argv && argv[0] ? argv[0] : "", program, strerror(errno));
}
