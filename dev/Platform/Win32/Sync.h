// The critical section: a recursive lock within one process.
#pragma once

#include "Win32/Base.h"

// All zeros is a section ready for use, so one in static storage serves before any
// constructor has run (the heap's lock is taken by the first allocation): it sets
// itself up on its first entry, and no InitializeCriticalSection is needed.
struct CRITICAL_SECTION {
    alignas(16) unsigned char lock[48];
    int state; // 0 untouched, 1 being set up, 2 ready
};

// The thread that holds the section may enter it again; each entry needs its leave.
void EnterCriticalSection(CRITICAL_SECTION *section);
void LeaveCriticalSection(CRITICAL_SECTION *section);
// Frees what the first entry set up; the section is untouched again afterwards.
void DeleteCriticalSection(CRITICAL_SECTION *section);
