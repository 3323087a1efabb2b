// Warnings counted by kind and file, told once a file has been read.
#include "Core/Config/CountedWarnings.h"

#include "Core/Debug/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

CountedWarnings::CountedWarnings(const char *category) : _category(category), _kept(mem_tmp()) {}

void CountedWarnings::add(const char *file, const char *format, ...) {
    const char *name = file ? file : "";
    // Few kinds and files: the one of the last warning is the likeliest.
    for (u32 i = _kept.count(); i-- > 0;) {
        Kept &kept = _kept[i];
        if (kept.format == format && strcmp(kept.file.text(), name) == 0) {
            ++kept.count;
            return;
        }
    }
    // Formatted as the log would have it; without memory to keep it, told at once.
    char text[Log::BufferSize];
    va_list args;
    va_start(args, format);
    if (vsnprintf(text, sizeof(text), format, args) < 0)
        text[0] = 0;
    va_end(args);
    Kept *kept = _kept.append(Kept());
    if (!kept || !kept->first.set(text) || !kept->file.set(name)) {
        if (kept)
            _kept.erase(_kept.count() - 1);
        Log::warning(_category, "%s\n", text);
        return;
    }
    kept->format = format;
    kept->count = 1;
}

void CountedWarnings::tell() {
    for (const Kept &kept : _kept) {
        if (kept.count == 1)
            Log::warning(_category, "%s\n", kept.first.text());
        else
            Log::warning(_category, "%s (the first of %u such warnings in the file)\n", kept.first.text(), kept.count);
    }
    _kept.clear();
}
