// Named profiling counters sampled over time, written at the end as one
// ';'-separated table with a row per sample time.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/DynArray.h"
#include "Core/Base/Types.h"
#include "Core/Runtime/Updatable.h"

class OutStream;
class RegionAlloc;

// Stepped once per tick: its clock is the sum of the steps it was given.
class DebugCounterSet : public Updatable {
public:
    struct CounterRecord {
        u32 time; // the set's clock when the sample was taken, ms
        f32 value;
    };
    struct Counter {
        const char *name; // in the set's name pool
        u32 marker;       // 1 for counter 0 only
        Array<CounterRecord> records;
    };
    struct CounterID {
        u32 counter; // index of the (first) counter
        u32 kind;    // 1: one column; 3: the counter and the next two, as .x .y .z
    };
    enum { KindSingle = 1, KindTriple = 3, NamePoolSize = 128 };

    // The program's set, made on first use and kept until exit.
    static DebugCounterSet *Instance();

    DebugCounterSet();
    ~DebugCounterSet() override;
    DebugCounterSet(const DebugCounterSet &) = delete;
    DebugCounterSet &operator=(const DebugCounterSet &) = delete;

    void update(int dt) override;
    // Forgets every counter and sample and starts the clock again from 0, as a new
    // set: for a run after another in the same process.
    void clear();

    // A new counter with a first sample at the current time; its id (1 and up),
    // or -1 when it cannot be added.
    int add_counter(const char *name, f32 initial);
    // False for an id that is not a single counter's, or when memory is short.
    bool add_sample(u32 id, f32 value);
    // A text line written into the table before the rows of the current time.
    bool add_marker(const char *text);

    // Writes the table of the counters whose names match `filter` ('*' wildcards).
    bool save(const char *filter, const char *path);
    // The table writer itself, onto any output stream.
    bool write_table(const char *filter, OutStream *out);

    u32 time() const { return _time; }
    u32 id_count() const { return _ids.count(); }
    const CounterID &id(u32 i) const { return _ids[i]; }
    u32 counter_count() const { return _counters.count(); }
    const Counter &counter(u32 i) const { return _counters[i]; }

private:
    const char *_copy_text(const char *text);
    u32 _width(const CounterID &id) const;
    f32 _value_at(const Counter &counter, u32 p, u32 t) const;

    DynArray<Counter> _counters;
    Array<CounterID> _ids;
    u32 _time;
    RegionAlloc *_names;
    Array<const char *> _marker_texts; // the texts of counter 0's records, one each
};
