// The debugger channel: a sink that tests can read, and stderr when asked for. On
// Windows nobody sees this channel without a debugger attached, so by default
// nothing reaches stderr; VANTAS_DEBUG_OUTPUT=1 in the environment shows it.
#include "Win32/DebugOut.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static PlatformDebugSink g_sink = nullptr;
static void *g_sink_user = nullptr;
static int g_to_stderr = -1; // -1: the environment decides at the first line

void platform_set_debug_sink(PlatformDebugSink sink, void *user) {
    g_sink = sink;
    g_sink_user = user;
}

void platform_set_debug_stderr(bool enabled) { g_to_stderr = enabled ? 1 : 0; }

static bool to_stderr() {
    if (g_to_stderr < 0) {
        const char *asked = getenv("VANTAS_DEBUG_OUTPUT");
        g_to_stderr = asked && *asked && strcmp(asked, "0") != 0 ? 1 : 0;
    }
    return g_to_stderr != 0;
}

void OutputDebugStringA(const char *text) {
    if (!text)
        return;
    // A viewer takes this text as the command to clear its window, not as output.
    if (to_stderr() && strcmp(text, "DBGVIEWCLEAR") != 0)
        fputs(text, stderr);
    if (g_sink)
        g_sink(text, g_sink_user);
}
