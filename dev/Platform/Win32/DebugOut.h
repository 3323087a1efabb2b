// The debugger channel. Lines go to stderr and to an optional sink (tests read it).
#pragma once

#include "Win32/Base.h"

void OutputDebugStringA(const char *text);

typedef void (*PlatformDebugSink)(const char *text, void *user);
void platform_set_debug_sink(PlatformDebugSink sink, void *user);
// When off, nothing reaches stderr (the sink still gets everything).
void platform_set_debug_stderr(bool enabled);
