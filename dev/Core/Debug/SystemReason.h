// The system's words for an error code (errno, GetLastError), as log lines quote
// them: "(Permission denied)".
#pragma once

#include "Win32/Process.h"

#include <cstdio>

struct SystemReason {
    explicit SystemReason(unsigned long error) {
        if (!FormatMessageA_text(DWORD(error), text, sizeof(text)))
            snprintf(text, sizeof(text), "error %lu", error);
    }
    char text[256];
};
