// The defines of one CFG parse, kept by their names: a look-up or an addition costs
// the same however many defines there are, whatever their names, and they stay in
// the order they came.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/Array.h"

class DefineTable {
public:
    struct Define {
        const char *name; // `length` bytes, kept by the caller while the table holds it
        u32 length;
        u32 hash; // keyed_hash of the name, which places it
        const char *text;
    };

    explicit DefineTable(Allocator *alloc = mem_tmp());

    // The define of the name's `length` bytes, or null.
    Define *find(const char *name, u32 length);
    const Define *find(const char *name, u32 length) const;
    // Adds the define of a name the table does not hold; the name's bytes and the
    // text must outlive it there. False, nothing added, when memory is short.
    bool add(const char *name, u32 length, const char *text);

    u32 count() const { return _defines.count(); }
    // In the order they were added.
    const Define &operator[](u32 i) const { return _defines[i]; }
    // Every define gone; the blocks stay for the next parse.
    void clear();
    // How many slots the searches and growths so far have looked at: what the
    // table's work comes to.
    u64 slots_looked_at() const { return _looked_at; }

private:
    DefineTable(const DefineTable &) = delete;
    DefineTable &operator=(const DefineTable &) = delete;

    // The slot that holds the name, or the empty one it would take.
    u32 _slot(const char *name, u32 length, u32 hash) const;
    // Twice the slots (16 at first), every define placed again.
    bool _grow();

    // A define's index + 1 (0: an empty slot) beside its name's hash, so that a search
    // looks at another define only when the hashes are alike.
    struct Slot {
        u32 hash;
        u32 index;
    };

    Array<Define> _defines;
    // A power of two of them, at most three quarters used, so that a search meets an
    // empty one within a few steps: the names' hashes are keyed, so a file cannot
    // choose names that crowd into one run of them.
    Array<Slot> _slots;
    mutable u64 _looked_at = 0; // counted by the const searches too
};
