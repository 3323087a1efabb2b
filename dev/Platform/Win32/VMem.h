// Virtual memory: reserve address space, then commit pages inside it.
#pragma once

#include "Win32/Base.h"

#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_DECOMMIT 0x00004000u
#define MEM_RELEASE 0x00008000u
#define MEM_FREE 0x00010000u
#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u

struct MEMORY_BASIC_INFORMATION {
    void *BaseAddress;
    void *AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
};

struct SYSTEM_INFO {
    DWORD dwPageSize;
    void *lpMinimumApplicationAddress;
    void *lpMaximumApplicationAddress;
    DWORD dwNumberOfProcessors;
    DWORD dwAllocationGranularity;
};

// MEM_RESERVE maps inaccessible address space; MEM_COMMIT makes pages of a
// reservation readable and writable (both at once is allowed).
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type);
// Answers for the region holding the address: reserved and committed ranges made by
// VirtualAlloc, the process's other mappings as committed, the rest as free.
SIZE_T VirtualQuery(const void *address, MEMORY_BASIC_INFORMATION *info, SIZE_T length);
void GetSystemInfo(SYSTEM_INFO *info);
