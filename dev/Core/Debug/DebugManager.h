// The crash reporter: call stacks for the assertion and fatal reports, call stacks with
// parameters and locals in the log, and the crash report of the unhandled-exception filter.
#pragma once

#include "Core/Base/Types.h"

struct EXCEPTION_POINTERS;

class DebugManager {
public:
    // Created on first use, never destroyed: reports may come during exit.
    static DebugManager &Instance();

    // Installs the exception filter and starts the symbol handler; always true.
    bool initialize();
    void uninitialize();
    bool is_initialized() const { return _initialized != 0; }

    // The caller's call stack as text, appended to what the buffer holds; always
    // NUL-terminated. The listing starts at the code that asked for the report: the
    // frames of the reporter and of the log's report functions are left out.
    static void get_call_stack(char *buffer, u32 size);
    // The same call stack to the log; once initialised with each frame's parameters
    // and locals. Texts are never written: a text shows its address only.
    static void dump_call_stack();

    // The crash report: the exception and the faulting call stack to the log. Returns
    // what the filter installed before us answers, else "continue search".
    static i32 exception_filter(EXCEPTION_POINTERS *exception);

private:
    DebugManager() {}
    u8 _initialized = 0;
};
