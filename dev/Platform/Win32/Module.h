// Modules and the command line: the program's own instance handle, the few
// libraries the engine loads by name, and the arguments the program started with.
#pragma once

#include "Win32/Base.h"

typedef HINSTANCE HMODULE;

#define ERROR_MOD_NOT_FOUND 126u

// Null gives the program's own module; other names are not known (null).
HMODULE GetModuleHandleA(LPCSTR name);
// "riched20.dll" (any letter case) makes the rich-edit window class "RichEdit20A"
// available; every other library is not found (ERROR_MOD_NOT_FOUND).
HMODULE LoadLibraryA(LPCSTR name);
// One reference less; the window class stays registered for windows still open.
BOOL FreeLibrary(HMODULE module);

// A function of one of the system's shared libraries, loaded by its file name
// ("libasound.so.2") and kept loaded; null when the library or the function is missing.
void *platform_library_function(const char *library, const char *function);

// The entry records its arguments here (argv as the C runtime gave them).
void platform_set_command_line(int argc, char **argv);
// What a program's main records: its arguments, the first one being the program's own
// file as the system knows it (as a Windows command line names it), not what the caller
// typed, which may be a link, a name found through PATH or any name at all.
void platform_set_process_command_line(int argc, char **argv);
// The arguments joined with blanks, those holding blanks in double quotes.
LPSTR GetCommandLineA();
// The recorded arguments; *count is 0 (and the result null) when none were recorded.
char **platform_command_line_args(int *count);
// The program's own file as the system knows it (a program found through PATH has
// no folder in its first argument); empty when it cannot be told.
const char *platform_program_file();
