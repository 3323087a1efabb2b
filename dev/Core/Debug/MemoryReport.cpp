// The allocators' figures as a table in the log.
#include "Core/Debug/MemoryReport.h"

#include "Core/Debug/Log.h"
#include "Core/Memory/Memory.h"
#include "Core/Text/StringUtil.h"

#include <cstring>

// Writes the allocator figures to the log in two passes over the same indexes: a table with a row
// for each allocator and a closing sum, then the text each allocator produces about itself. The
// count is taken once at the start, so an allocator listed in between is in neither pass.
void mem_print_statistics() {
    u32 count = mem_allocator_count();
    char equals[97], dashes[97];
    memset(equals, '=', 96);
    memset(dashes, '-', 96);
    equals[96] = dashes[96] = 0;

    const char *row = "%-15s %-15s %-10s %-10s %-10s %-10s %-10s %-10s\n";
    Log::raw("%s\n", equals);
    Log::raw(row, "name", "peak", "alloc()", "free()", "realloc()", "resize()", "expand()", "shrink()");
    Log::raw("%s\n", equals);

    u32 allocs = 0, frees = 0, reallocs = 0, resizes = 0, expands = 0, shrinks = 0;
    for (u32 i = 0; i < count; ++i) {
        const Allocator *a = mem_allocator(i);
        // All seven texts are arguments of the one Log::raw call below, so they need separate
        // buffers.
        char peak[StringUtil::ThousandsBufferSize], c1[StringUtil::ThousandsBufferSize],
            c2[StringUtil::ThousandsBufferSize], c3[StringUtil::ThousandsBufferSize],
            c4[StringUtil::ThousandsBufferSize], c5[StringUtil::ThousandsBufferSize],
            c6[StringUtil::ThousandsBufferSize];
        StringUtil::format_thousands(peak, i32(a->peak), '\'');
        StringUtil::format_thousands(c1, i32(a->alloc_calls), '\'');
        StringUtil::format_thousands(c2, i32(a->free_calls), '\'');
        StringUtil::format_thousands(c3, i32(a->realloc_calls), '\'');
        StringUtil::format_thousands(c4, i32(a->resize_calls), '\'');
        StringUtil::format_thousands(c5, i32(a->expand_calls), '\'');
        StringUtil::format_thousands(c6, i32(a->shrink_calls), '\'');
        Log::raw(row, a->name(), peak, c1, c2, c3, c4, c5, c6);
        // The sums take the counters themselves, not the formatted texts, and as u32 they wrap
        // past 4294967295.
        allocs += a->alloc_calls;
        frees += a->free_calls;
        reallocs += a->realloc_calls;
        resizes += a->resize_calls;
        expands += a->expand_calls;
        shrinks += a->shrink_calls;
    }

    Log::raw("%s\n", dashes);
    // Peaks are not added up, as allocators may reach theirs at different moments.
    Log::raw("%-15s %-15s %-10u %-10u %-10u %-10u %-10u %-10u\n", "TOTAL", "(no use)", allocs, frees, reallocs,
             resizes, expands, shrinks);
    Log::raw("%s\n", dashes);

    for (u32 i = 0; i < count; ++i) {
        char report[4096];
        // Zeroed first, so an allocator that writes nothing logs an empty string.
        memset(report, 0, sizeof(report));
        mem_allocator(i)->print_statistics(sizeof(report), report);
        Log::raw("%s", report);
    }
}
