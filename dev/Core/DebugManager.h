// Call stacks for the assertion and fatal reports, and the crash report.
#pragma once

#include "Core/Types.h"

class DebugManager {
public:
    static DebugManager &Instance();

    bool initialize();
    void uninitialize();
    bool is_initialized() const { return _initialized; }

    // The caller's call stack as text (no parameters or locals).
    static void get_call_stack(char *buffer, u32 size);
    // The caller's call stack to the log.
    static void dump_call_stack();

private:
    DebugManager() {}
    bool _initialized = false;
};
