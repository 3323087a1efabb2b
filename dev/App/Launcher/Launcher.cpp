// What players start: a launcher that needs only the C library. It sets the C
// library's wish for huge pages (read only when a process starts) and becomes the
// game beside it, in the same process with the same arguments. Otherwise the game
// would start itself a second time for the wish, loading its sixty-odd libraries
// twice before its first frame.
#include "Win32/Start.h"

int main(int, char **argv) {
    platform_wish_huge_pages();
    platform_become_program_beside("vantas-game", argv);
    return 127; // said on the error output
}
