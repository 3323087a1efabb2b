// Loaded into a program by a test through LD_PRELOAD: as the program ends, writes the
// environment it has then, what it was given and what it set itself, to the file
// named by VANTAS_TEST_ENVIRONMENT_FILE, each variable ended by a NUL as in
// /proc/PID/environ (which shows only what the program was started with).
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern char **environ;

namespace {

// Taken as the program starts: it may change its environment before it ends.
char g_file[4096];

__attribute__((constructor)) void environment_file() {
    const char *file = getenv("VANTAS_TEST_ENVIRONMENT_FILE");
    if (file && strlen(file) < sizeof(g_file))
        strcpy(g_file, file);
}

// Destructors of a preloaded library run after the program's own.
__attribute__((destructor)) void write_environment() {
    if (!g_file[0])
        return;
    int fd = open(g_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    bool whole = true;
    for (char **e = environ; e && *e && whole; ++e) {
        size_t size = strlen(*e) + 1;
        whole = write(fd, *e, size) == ssize_t(size);
    }
    close(fd);
}

} // namespace
