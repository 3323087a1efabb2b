// Module handles, the rich-edit library and the recorded command line.
#include "Win32/Module.h"

#include "Win32/Process.h"
#include "Win32/RichEdit.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <strings.h>
#include <sys/auxv.h>
#include <unistd.h>
#include <vector>

namespace {

// Only the addresses of the two objects matter: they serve as the module handles, so they have
// static storage and stay distinct for the whole run.
struct ModuleTag {
    int id;
};
ModuleTag g_program = {1};
ModuleTag g_riched = {2};
// Counts successful loads of the rich-edit library not yet matched by FreeLibrary; it does not
// control the registration of the window class.
int g_riched_refs = 0;

// g_args owns the argument text and g_argv points into it, so the two must be rebuilt together.
std::vector<std::string> g_args;
std::vector<char *> g_argv;
std::string g_command_line;

// The dynamic loader the program names (its PT_INTERP); the program is the first
// object listed.
int program_interpreter(dl_phdr_info *info, size_t, void *out) {
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        // The header's address is relative to where the object was loaded, hence the added base.
        // Without such a header the caller's pointer stays null.
        if (header.p_type == PT_INTERP)
            *static_cast<const char **>(out) = reinterpret_cast<const char *>(info->dlpi_addr + header.p_vaddr);
    }
    // A nonzero result ends the iteration, so only the first object is looked at.
    return 1;
}

std::string own_file() {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so its returned length bounds the string; a failure gives an
    // empty name.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    std::string file(buffer, n > 0 ? size_t(n) : 0);
    // Started as the loader's argument ("ld.so PROGRAM"), the process's file is the
    // loader, which tells the program's file as the one it was given to run.
    const char *interpreter = nullptr;
    dl_iterate_phdr(program_interpreter, &interpreter);
    char resolved[PATH_MAX];
    // The link in /proc is already resolved, so the interpreter's path, often a symbolic link
    // itself, must be resolved before the two can compare equal.
    if (interpreter && realpath(interpreter, resolved) && file == resolved) {
        const char *given = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
        if (given && realpath(given, resolved))
            file = resolved;
    }
    return file;
}

} // namespace

HMODULE GetModuleHandleA(LPCSTR name) {
    if (!name)
        return reinterpret_cast<HMODULE>(&g_program);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE LoadLibraryA(LPCSTR name) {
    if (name && strcasecmp(name, "riched20.dll") == 0) {
        if (!platform_richedit_register())
            return nullptr;
        ++g_riched_refs;
        return reinterpret_cast<HMODULE>(&g_riched);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    // The count keeps frees paired with loads: after two loads, a third free fails.
    if (module == reinterpret_cast<HMODULE>(&g_riched) && g_riched_refs > 0) {
        --g_riched_refs;
        return TRUE;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
}

void *platform_library_function(const char *library, const char *function) {
    if (!library || !function)
        return nullptr;
    void *handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    return handle ? dlsym(handle, function) : nullptr;
}

void platform_set_command_line(int argc, char **argv) {
    g_args.clear();
    g_argv.clear();
    g_command_line.clear();
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        g_args.emplace_back(argv[i]);
    // Pointers are taken only once g_args is complete, because a growing vector may move its
    // strings. Arguments "/opt/a b" and "-x" give the line "/opt/a b" -x, with only the first in
    // quotes.
    for (std::string &a : g_args) {
        g_argv.push_back(&a[0]);
        if (!g_command_line.empty())
            g_command_line += ' ';
        bool quote = a.find_first_of(" \t") != std::string::npos;
        g_command_line += quote ? "\"" + a + "\"" : a;
    }
    // The closing null matches the usual argv layout and is not part of the count given out.
    g_argv.push_back(nullptr);
}

void platform_set_process_command_line(int argc, char **argv) {
    const char *file = platform_program_file();
    if (argc < 1 || !argv || !*file) {
        platform_set_command_line(argc, argv);
        return;
    }
    // Works on a copy of the pointers, leaving the caller's argv unchanged. The copy has no
    // closing null, so argc alone ends the loop that reads it.
    std::vector<char *> args(argv, argv + argc);
    args[0] = const_cast<char *>(file);
    platform_set_command_line(argc, args.data());
}

// Points into the stored string, so the pointer holds only until the command line is recorded
// again.
LPSTR GetCommandLineA() { return &g_command_line[0]; }

char **platform_command_line_args(int *count) {
    int n = int(g_args.size());
    if (count)
        *count = n;
    return n ? g_argv.data() : nullptr;
}

const char *platform_program_file() {
    // Worked out at the first call and kept, so the returned pointer stays valid and later calls
    // cost nothing.
    static std::string file = own_file();
    return file.c_str();
}
