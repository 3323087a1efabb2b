// Warnings a file can give once per item (a name defined again, a value cut, a
// setting of another type): of each kind and file the first is kept and the others
// only counted, and each kind is told in one line once the file has been read, so
// that a file of a million such items writes one line, not a million.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/DynArray.h"
#include "Core/Text/AString.h"

class CountedWarnings {
public:
    // Told as warnings under `category`, a text that outlives this.
    explicit CountedWarnings(const char *category);

    // A warning about `file`, of the kind its format (a literal, without the line
    // end) stands for: the first of a kind and file is kept as formatted, the
    // others only counted.
    void add(const char *file, const char *format, ...) PRINTF_LIKE(3, 4);
    // One line per kind and file, in the order of their first warnings: the first
    // as it was and, when more came, how many there were. Then they are forgotten.
    void tell();
    // Forgotten untold.
    void clear() { _kept.clear(); }

private:
    struct Kept {
        const char *format = nullptr; // the kind
        AString file;
        AString first;
        u32 count = 0;
    };

    const char *_category;
    DynArray<Kept> _kept;
};
