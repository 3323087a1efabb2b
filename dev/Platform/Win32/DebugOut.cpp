// The debugger channel: stderr plus a sink that tests can read.
#include "Win32/DebugOut.h"

#include <cstdio>
#include <cstring>

static PlatformDebugSink g_sink = nullptr;
static void *g_sink_user = nullptr;
static bool g_to_stderr = true;

void platform_set_debug_sink(PlatformDebugSink sink, void *user) {
    g_sink = sink;
    g_sink_user = user;
}

void platform_set_debug_stderr(bool enabled) { g_to_stderr = enabled; }

void OutputDebugStringA(const char *text) {
    if (!text)
        return;
    // A viewer takes this text as the command to clear its window, not as output.
    if (g_to_stderr && strcmp(text, "DBGVIEWCLEAR") != 0)
        fputs(text, stderr);
    if (g_sink)
        g_sink(text, g_sink_user);
}
