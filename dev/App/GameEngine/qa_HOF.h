// The hall of fame of one tournament: its best results, best first, at most ten
// kept when results are added, read and written as the "HOF" element of the
// tournament's file. The local table takes several results per player, a
// downloaded tournament's table one per player.
#pragma once

#include "App/GameEngine/qa_Layout.h"
#include "Core/Containers/DynArray.h"
#include "Core/Text/AString.h"

class HOF : public LayoutImpl<HOF> {
public:
    enum : i32 { InvalidIndex = -1 };
    enum : u32 { DefaultCapacity = 10 };

    struct Record {
        AString player;    // compared byte for byte
        u32 score = 0;     // the table is ordered by it
        AString score_log; // travels with the result to the web service
        f32 date = 0.0f;   // days from the tournament's start; -1 when a stored record has none
        bool synch = false; // the web service has this result
    };

    HOF();
    ~HOF() override;
    HOF(const HOF &other);
    HOF &operator=(const HOF &other);

    // A copy of the table.
    virtual DynArray<Record> records() const;
    // Removes every record; capacity, local and last_place stay.
    virtual void clear();

    u32 count() const { return _records.count(); }
    Record &record(i32 index);
    const Record &record(i32 index) const;
    // Index of the first record of the same player, or InvalidIndex.
    i32 find_record(const Record &r) const;
    // The 1-based place add_record would give the result, or -1 when it would not enter.
    i32 get_place(const Record &r) const;
    // Stamps the result's date (in `r` too) and puts a copy into the table. False
    // only when a tournament table already holds a better result of that player.
    bool add_record(Record &r);

    // The record binding: the table is a list, so these are its own.
    static void describe(Descriptor &d);
    // Every record removed; capacity 10, not local; last_place stays.
    void reset() override;
    // Adds a "HOF" child to `parent` holding one "record" per result, in table order.
    bool to_tree(DataNode *parent, DataTree *tree) override;
    // Replaces the table by the one stored under `parent`; records that cannot be
    // results are left out, and counted in left_out(). False when there is no "HOF"
    // element.
    bool from_tree(const DataNode *parent) override;
    bool save(const char *) override { return true; }
    bool from_child(DataTree *) override { return true; }
    bool load(const char *) override { return true; }

    // What the last from_tree left out: `count` of the table's `of` records, the
    // first of them record `first` (1-based), which has `why`. Told by the reader in
    // one line that names the table: a table of empty records would otherwise fill
    // the log a line each.
    struct LeftOut {
        u32 count = 0, of = 0, first = 0;
        const char *why = "";
    };
    const LeftOut &left_out() const { return _left_out; }

    // Members of the last from_tree's records of another type than they are written
    // with (a word for a date): each keeps its default and is counted per member,
    // for the reader's one line, as what is left out is: `count` records, the first
    // of them record `first` (1-based), whose member is a `first_is`.
    enum : u32 { MistypedDate, MistypedSynch, MistypedKinds };
    struct Mistyped {
        const char *name; // the member
        u32 type;         // the DataAttribute type it is written with
        u32 count = 0, first = 0;
        const char *first_is = "";
    };
    const Mistyped &mistyped(u32 kind) const;

    // 1-based place of the record added last; 0 when none or when it found no place.
    u32 last_place;
    // The most records adding keeps.
    u32 capacity;
    // Several records per player allowed (the local table).
    bool local;

private:
    // The first index whose score is at or below `score`, or InvalidIndex.
    i32 _find_position(u32 score) const;
    bool _put_record(const Record &r, i32 index, bool replace);
    // The member `kind` of a record when it has its type, else null (counted).
    const DataAttribute *_typed(const DataNode *record, u32 index, u32 kind);

    DynArray<Record> _records;
    LeftOut _left_out;
    Mistyped _mistyped[MistypedKinds] = {{"date", DataAttribute::typeNumber},
                                            {"synch", DataAttribute::typeBool}};
};
