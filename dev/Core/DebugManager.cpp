// Call stacks from the frame chain, named through the dynamic symbol table.
#include "Core/DebugManager.h"

#include "Core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

namespace {

// Captures return addresses with backtrace and turns each into a line of text. Both reports run
// the same path: collect takes the addresses, innermost first, and describe finds a name and an
// offset for each. One report appends the lines to the caller's buffer, the other sends them
// straight to the log. An address without a name is printed as bare hexadecimal.
struct Frame {
    const char *name;
    unsigned long long offset;
    void *address;
};

// Skips this module's own frames (the walker and the report function).
const int SkippedFrames = 2;

int collect(void **addresses, int max) { return backtrace(addresses, max); }

// The offset counts from the symbol's start: an address of 0x1024 in a function at 0x1000 gives
// 0x24.
void describe(void *address, char *name, size_t size, unsigned long long *offset, bool *found) {
    Dl_info info;
    *found = false;
    *offset = 0;
    name[0] = 0;
    // dladdr can succeed on the module alone and leave the symbol name null, so both are tested.
    if (!dladdr(address, &info) || !info.dli_sname)
        return;
    int status = 0;
    // Given no buffer, __cxa_demangle allocates one, hence the free below. A plain C name fails to
    // demangle and is shown as it stands.
    char *demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    const char *shown = status == 0 && demangled ? demangled : info.dli_sname;
    // The bare name, without the parameter list.
    snprintf(name, size, "%s", shown);
    if (char *paren = strchr(name, '('))
        *paren = 0;
    free(demangled);
    *offset = (unsigned long long)((const char *)address - (const char *)info.dli_saddr);
    *found = true;
}

// Here used excludes the terminator: with size 10 and used 6, three characters fit and four are
// dropped whole.
void append(char *buffer, u32 size, u32 &used, const char *text) {
    size_t n = strlen(text);
    if (used + n + 1 > size)
        return; // text that does not fit is dropped
    memcpy(buffer + used, text, n);
    used += u32(n);
    buffer[used] = 0;
}

} // namespace

DebugManager &DebugManager::Instance() {
    // Never deleted, so it stays usable while static objects are being destroyed.
    static DebugManager *instance = new DebugManager;
    return *instance;
}

bool DebugManager::initialize() {
    _initialized = true;
    return true;
}

void DebugManager::uninitialize() {
    if (!_initialized)
        return;
    _initialized = false;
    Log::info("DebugManager", "uninitialized\n");
}

void DebugManager::get_call_stack(char *buffer, u32 size) {
    if (!buffer || size == 0)
        return;
    // The report goes after text already in the buffer, which must therefore be terminated on
    // entry.
    u32 used = u32(strlen(buffer));
    if (used >= size)
        used = size - 1, buffer[used] = 0;
    void *addresses[64];
    // At most 64 frames are taken; the outermost ones of a deeper stack are left out.
    int count = collect(addresses, 64);
    char dashes[131];
    memset(dashes, '-', 130);
    dashes[130] = 0;
    for (int i = SkippedFrames - 1; i < count; ++i) {
        char name[256], line[512];
        unsigned long long offset;
        bool found;
        describe(addresses[i], name, sizeof(name), &offset, &found);
        if (found) {
            append(buffer, size, used, dashes);
            append(buffer, size, used, "\n");
            snprintf(line, sizeof(line), "%s() +%llX  at", name, offset);
        } else {
            snprintf(line, sizeof(line), "%08llX", (unsigned long long)(uintptr_t)addresses[i]);
        }
        append(buffer, size, used, line);
        append(buffer, size, used, "\n");
    }
}

void DebugManager::dump_call_stack() {
    void *addresses[64];
    int count = collect(addresses, 64);
    char dashes[71];
    memset(dashes, '-', 70);
    dashes[70] = 0;
    for (int i = SkippedFrames - 1; i < count; ++i) {
        char name[256];
        unsigned long long offset;
        bool found;
        describe(addresses[i], name, sizeof(name), &offset, &found);
        if (found) {
            Log::raw("%s\n", dashes);
            Log::raw("%s() +%llX  at", name, offset);
        } else {
            Log::raw("%08llX", (unsigned long long)(uintptr_t)addresses[i]);
        }
        Log::raw("\n");
    }
}
