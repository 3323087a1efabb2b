// How the program is started: with the C library's heap on huge pages where the
// system gives them on request. Built on the C library alone, so that the small
// launcher players start (App/Launcher) carries nothing else.
#pragma once

#include <cstddef>

// The program's own file, links followed, into `out`; false when the system does
// not say or it does not fit.
bool platform_own_file(char *out, size_t size);

// Adds the wish "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432" to
// GLIBC_TUNABLES where the system gives huge pages on request and the variable does
// not already choose them; true when it was added.
// The C library reads the wish only when a process starts: the sound library's
// buffers then cost a fault per 2 MiB, not per 4 KiB. Blocks up to 32 MiB then
// come from that heap too ("glibc.malloc.mmap_threshold"): a block mapped on its
// own starts at any 4 KiB boundary, and its first and last 2 MiB fault per 4 KiB
// (the sound library's voices, the window's frame). Never under the sanitizers
// (they bring their own heap).
bool platform_wish_huge_pages();

// Starts the program once more (the same file, arguments and process) with the
// wish, where it was not set yet. Returns, having done nothing, when no wish was
// added or the start fails.
void platform_start_on_huge_pages(char **argv);

// Becomes the program `file` lying in the folder of this program's own file
// (however the shell named this one: a link, PATH, another first argument), in
// this process with the same arguments and environment. Returns only when that
// fails, after a line on the error output naming the file and the reason.
void platform_become_program_beside(const char *file, char **argv);
