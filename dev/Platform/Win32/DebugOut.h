// The debugger channel. Lines go to an optional sink (tests read it), and to stderr
// when the environment has VANTAS_DEBUG_OUTPUT=1.
#pragma once

#include "Win32/Base.h"

void OutputDebugStringA(const char *text);

typedef void (*PlatformDebugSink)(const char *text, void *user);
void platform_set_debug_sink(PlatformDebugSink sink, void *user);
// Overrides the environment; when off, nothing reaches stderr (the sink still gets
// everything).
void platform_set_debug_stderr(bool enabled);
