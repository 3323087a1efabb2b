// Virtual memory over mmap and mprotect. The heap calls this before anything else
// exists, so it keeps its bookkeeping in static tables and never allocates.
#include "Win32/VMem.h"
#include "Win32/Process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Imitates reserving, committing and querying address space with mmap, mprotect and madvise. Each
// reservation is one mapping recorded in a fixed table, together with the runs of pages committed
// in it; VirtualAlloc adds to these runs, decommitting cuts them, and VirtualQuery answers from
// them. Addresses outside the table are looked up in the process's own map list. The tables have
// no lock here, so calls that change them must not overlap. Failures pass errno values to
// SetLastError, not Windows error codes.
const int MaxReservations = 32;
const int MaxCommitRuns = 64;
const size_t HugePageSize = size_t(2) << 20;

// Half-open: end is the first address past the run.
struct CommitRun {
    uintptr_t begin, end;
};

struct Reservation {
    uintptr_t begin, end;
    int run_count;
    CommitRun runs[MaxCommitRuns]; // sorted, disjoint, merged when adjacent
};

Reservation g_reservations[MaxReservations];
int g_reservation_count = 0;

// Asked of the system once and then kept; the masks built from it rely on a power of two.
size_t page_size() {
    static size_t size = 0;
    if (!size)
        size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

Reservation *find_reservation(uintptr_t address) {
    for (int i = 0; i < g_reservation_count; ++i)
        if (address >= g_reservations[i].begin && address < g_reservations[i].end)
            return &g_reservations[i];
    return nullptr;
}

// Gathers the runs that overlap or touch the new one into a single run and copies the others. With
// 0..4 and 8..12 present, adding 4..8 leaves just 0..12. The work happens in a local copy, so a
// false answer leaves the reservation's runs as they were.
bool add_run(Reservation &r, uintptr_t begin, uintptr_t end) {
    CommitRun merged = {begin, end};
    CommitRun kept[MaxCommitRuns];
    int kept_count = 0;
    for (int i = 0; i < r.run_count; ++i) {
        const CommitRun &run = r.runs[i];
        if (run.end < merged.begin || run.begin > merged.end) {
            kept[kept_count++] = run;
        } else {
            if (run.begin < merged.begin)
                merged.begin = run.begin;
            if (run.end > merged.end)
                merged.end = run.end;
        }
    }
    // Leaves room for the merged run, so the shift by one below stays inside the array.
    if (kept_count >= MaxCommitRuns)
        return false;
    // Insertion by start address keeps the runs sorted, which VirtualQuery's search needs.
    int at = 0;
    while (at < kept_count && kept[at].begin < merged.begin)
        ++at;
    memmove(&kept[at + 1], &kept[at], sizeof(CommitRun) * size_t(kept_count - at));
    kept[at] = merged;
    ++kept_count;
    memcpy(r.runs, kept, sizeof(CommitRun) * size_t(kept_count));
    r.run_count = kept_count;
    return true;
}

void remove_run(Reservation &r, uintptr_t begin, uintptr_t end) {
    CommitRun kept[MaxCommitRuns];
    int kept_count = 0;
    for (int i = 0; i < r.run_count; ++i) {
        CommitRun run = r.runs[i];
        if (run.end <= begin || run.begin >= end) {
            kept[kept_count++] = run;
            continue;
        }
        if (run.begin < begin && kept_count < MaxCommitRuns)
            kept[kept_count++] = {run.begin, begin};
        if (run.end > end && kept_count < MaxCommitRuns)
            kept[kept_count++] = {end, run.end};
    }
    memcpy(r.runs, kept, sizeof(CommitRun) * size_t(kept_count));
    r.run_count = kept_count;
}

int to_prot(DWORD protect) {
    switch (protect) {
    case PAGE_READONLY:
        return PROT_READ;
    case PAGE_READWRITE:
        return PROT_READ | PROT_WRITE;
    // Any other protection value gives pages that can't be touched.
    default:
        return PROT_NONE;
    }
}

// Finds the mapping of the process that holds the address, or the gap before the
// next one, from /proc/self/maps read into a stack buffer (no allocation).
bool query_process_maps(uintptr_t address, uintptr_t *begin, uintptr_t *end, bool *mapped, bool *accessible) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    char line[512];
    // The partial line lives outside the read loop, as a line may be split between two reads.
    size_t line_len = 0;
    uintptr_t previous_end = 0;
    bool found = false;
    ssize_t n;
    while (!found && (n = read(fd, buffer, sizeof(buffer))) > 0) {
        for (ssize_t i = 0; i < n && !found; ++i) {
            char c = buffer[i];
            if (c != '\n') {
                // The tail of an overlong line is dropped; the addresses and permissions stand at
                // its front.
                if (line_len < sizeof(line) - 1)
                    line[line_len++] = c;
                continue;
            }
            line[line_len] = 0;
            line_len = 0;
            char *p = line;
            // A line begins like "7f00-7f80 rw-p": two hex addresses, then the permissions.
            uintptr_t lo = uintptr_t(strtoull(p, &p, 16));
            if (*p == '-')
                ++p;
            uintptr_t hi = uintptr_t(strtoull(p, &p, 16));
            while (*p == ' ')
                ++p;
            bool readable = p[0] == 'r' || p[1] == 'w' || p[2] == 'x';
            // The list ascends, so the first mapping that starts above the address shows that it
            // lies in the gap after the previous one.
            if (address < lo) {
                *begin = previous_end;
                *end = lo;
                *mapped = false;
                *accessible = false;
                found = true;
            } else if (address < hi) {
                *begin = lo;
                *end = hi;
                *mapped = true;
                *accessible = readable;
                found = true;
            }
            previous_end = hi;
        }
    }
    close(fd);
    // Above the last mapping: the gap runs to the last page boundary of the address space. False
    // is kept for a list that can't be opened.
    if (!found) {
        *begin = previous_end;
        *end = ~uintptr_t(0) & ~(page_size() - 1);
        *mapped = false;
        *accessible = false;
    }
    return true;
}

} // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    const size_t page = page_size();
    if (size == 0 || !(type & (MEM_RESERVE | MEM_COMMIT))) {
        SetLastError(EINVAL);
        return nullptr;
    }
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192.
    size = (size + page - 1) & ~(page - 1);

    // A commit without an address has no reservation to go into, so it makes one of its own.
    if ((type & MEM_RESERVE) || !address) {
        if (g_reservation_count >= MaxReservations) {
            SetLastError(ENOMEM);
            return nullptr;
        }
        bool commit = (type & MEM_COMMIT) != 0;
        // Pages that are only reserved get PROT_NONE, so touching them before a commit faults. The
        // address is a hint without MAP_FIXED: the mapping may lie elsewhere, and callers must use
        // the returned pointer.
        void *p = mmap(address, size, commit ? to_prot(protect) : PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            SetLastError(DWORD(errno));
            return nullptr;
        }
        // A large reservation (the heap's) asks for huge pages: each fresh small page
        // costs a fault of its own on first touch, which dominates reading packages.
        if (size >= HugePageSize)
            madvise(p, size, MADV_HUGEPAGE); // a wish: without huge pages it stays as it is
        Reservation &r = g_reservations[g_reservation_count++];
        r.begin = uintptr_t(p);
        r.end = r.begin + size;
        r.run_count = 0;
        if (commit)
            add_run(r, r.begin, r.end);
        return p;
    }

    // Commit inside an existing reservation.
    uintptr_t begin = uintptr_t(address) & ~(page - 1);
    uintptr_t end = begin + size;
    // The whole range must lie in one reservation, even where two are neighbours.
    Reservation *r = find_reservation(begin);
    if (!r || end > r->end) {
        SetLastError(EINVAL);
        return nullptr;
    }
    if (mprotect(reinterpret_cast<void *>(begin), end - begin, to_prot(protect)) != 0) {
        SetLastError(DWORD(errno));
        return nullptr;
    }
    if (!add_run(*r, begin, end)) {
        SetLastError(ENOMEM);
        return nullptr;
    }
    return reinterpret_cast<void *>(begin);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
    Reservation *r = find_reservation(uintptr_t(address));
    if (!r) {
        SetLastError(EINVAL);
        return FALSE;
    }
    if (type & MEM_RELEASE) {
        // A release gives back the whole reservation, so it takes only its base address and a size
        // of 0.
        if (size != 0 || uintptr_t(address) != r->begin) {
            SetLastError(EINVAL);
            return FALSE;
        }
        // The last table entry then moves into the freed slot, so neither the order of entries nor
        // a pointer to one survives a release.
        munmap(reinterpret_cast<void *>(r->begin), r->end - r->begin);
        *r = g_reservations[--g_reservation_count];
        return TRUE;
    }
    if (type & MEM_DECOMMIT) {
        const size_t page = page_size();
        uintptr_t begin = uintptr_t(address) & ~(page - 1);
        // Size 0 means up to the reservation's end. Otherwise the end is rounded up, so each page
        // the range touches is decommitted.
        uintptr_t end = size ? (uintptr_t(address) + size + page - 1) & ~(page - 1) : r->end;
        if (end > r->end)
            end = r->end;
        mprotect(reinterpret_cast<void *>(begin), end - begin, PROT_NONE);
        // Drops the contents and returns the memory while the addresses stay reserved; committed
        // again, the pages read as zeros.
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
        remove_run(*r, begin, end);
        return TRUE;
    }
    SetLastError(EINVAL);
    return FALSE;
}

SIZE_T VirtualQuery(const void *address, MEMORY_BASIC_INFORMATION *info, SIZE_T length) {
    if (!info || length < sizeof(MEMORY_BASIC_INFORMATION))
        return 0;
    const size_t page = page_size();
    uintptr_t at = uintptr_t(address) & ~(page - 1);
    memset(info, 0, sizeof(*info));

    if (Reservation *r = find_reservation(at)) {
        info->AllocationBase = reinterpret_cast<void *>(r->begin);
        info->AllocationProtect = PAGE_READWRITE;
        // The region starts at the asked page, not at the start of its run. In a reservation 0..16
        // with 4..8 committed, page 2 gives reserved up to 4, page 5 committed up to 8, and page 9
        // reserved up to 16.
        uintptr_t region_end = r->end;
        DWORD state = MEM_RESERVE;
        for (int i = 0; i < r->run_count; ++i) {
            const CommitRun &run = r->runs[i];
            if (at >= run.begin && at < run.end) {
                state = MEM_COMMIT;
                region_end = run.end;
                break;
            }
            // The runs are sorted, so the first one past the address ends the uncommitted stretch.
            if (run.begin > at) {
                region_end = run.begin;
                break;
            }
        }
        info->BaseAddress = reinterpret_cast<void *>(at);
        info->RegionSize = region_end - at;
        info->State = state;
        info->Protect = state == MEM_COMMIT ? PAGE_READWRITE : PAGE_NOACCESS;
        return sizeof(*info);
    }

    uintptr_t begin, end;
    bool mapped, accessible;
    // Not one of our reservations: a library, a stack or free space. Walking the address space
    // region by region works through these too, as RegionSize leads to the next boundary.
    if (!query_process_maps(at, &begin, &end, &mapped, &accessible))
        return 0;
    info->BaseAddress = reinterpret_cast<void *>(at);
    info->RegionSize = end - at;
    if (mapped) {
        info->AllocationBase = reinterpret_cast<void *>(begin);
        // A mapping without any permission is reported as reserved, one with at least one as
        // committed.
        info->State = accessible ? MEM_COMMIT : MEM_RESERVE;
        info->Protect = accessible ? PAGE_READWRITE : PAGE_NOACCESS;
    } else {
        info->State = MEM_FREE;
        info->Protect = PAGE_NOACCESS;
    }
    return sizeof(*info);
}

void GetSystemInfo(SYSTEM_INFO *info) {
    if (!info)
        return;
    memset(info, 0, sizeof(*info));
    info->dwPageSize = DWORD(page_size());
    info->lpMinimumApplicationAddress = reinterpret_cast<void *>(uintptr_t(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<void *>(uintptr_t(0x7ffffffeffffULL));
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it can't tell; callers get at least one processor.
    info->dwNumberOfProcessors = cpus > 0 ? DWORD(cpus) : 1;
    info->dwAllocationGranularity = 65536;
}
