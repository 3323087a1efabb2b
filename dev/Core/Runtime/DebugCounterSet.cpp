// Debug counters: samples kept in growable arrays, all formatting done in save.
#include "Core/Runtime/DebugCounterSet.h"

#include "Core/IO/FileSystem.h"
#include "Core/Debug/Log.h"
#include "Core/Memory/RegionAlloc.h"
#include "Core/IO/Stream.h"
#include "Core/Text/StringUtil.h"

#include <cstring>
#include <new>

static const char *const Category = "DebugCounterSet";

// Through the file system, which owns the stream until it is closed there.
static OutStream *open_table(const char *path) {
    FileSystem *files = FileSystem::Instance();
    return files ? files->open_output(path) : nullptr;
}

// False when the file did not take the table's place.
static bool close_table(OutStream *out) { return FileSystem::Instance()->close(out); }

DebugCounterSet *DebugCounterSet::Instance() {
    static DebugCounterSet *set = new (std::nothrow) DebugCounterSet;
    return set;
}

DebugCounterSet::DebugCounterSet() : _time(0), _names(nullptr) {
    clear();
    active = 1; // counts from the first tick on
}

DebugCounterSet::~DebugCounterSet() { delete _names; }

void DebugCounterSet::clear() {
    _counters.clear();
    _ids.clear();
    _marker_texts.clear();
    delete _names;
    _names = nullptr;
    _time = 0;
    Counter marker;
    marker.name = "";
    marker.marker = 1;
    _counters.append(marker);
    _ids.append(CounterID{0, KindSingle});
}

void DebugCounterSet::update(int dt) {
    // The clock never runs backwards: the table's rows rely on ordered times.
    if (dt > 0)
        _time += u32(dt);
}

const char *DebugCounterSet::_copy_text(const char *text) {
    if (!_names) {
        _names = RegionAlloc::create(NamePoolSize);
        if (!_names)
            return nullptr;
    }
    size_t length = strlen(text);
    if (length >= 0xFFFFFFFFu)
        return nullptr;
    char *copy = static_cast<char *>(_names->alloc(u32(length) + 1));
    if (copy)
        memcpy(copy, text, length + 1);
    return copy;
}

int DebugCounterSet::add_counter(const char *name, f32 initial) {
    if (!name) {
        Log::warning(Category, "a counter needs a name, none added\n");
        return -1;
    }
    if (_ids.is_empty())
        return -1; // the marker counter could not be made: the set holds nothing

    const char *copy = _copy_text(name);
    if (!copy)
        return -1;
    Counter fresh;
    fresh.name = copy;
    fresh.marker = 0;
    Counter *counter = _counters.append(fresh);
    if (!counter)
        return -1;
    counter->records.append(CounterRecord{_time, initial});
    u32 id = _ids.count();
    if (counter->records.count() == 1)
        _ids.append(CounterID{_counters.count() - 1, KindSingle});
    if (_ids.count() == id) {
        _counters.erase(_counters.count() - 1);
        return -1;
    }
    return int(id);
}

bool DebugCounterSet::add_sample(u32 id, f32 value) {
    // Id 0 is the marker counter: its records are texts, never numbers.
    if (id == 0 || id >= _ids.count() || _ids[id].kind != KindSingle)
        return false;
    Array<CounterRecord> &records = _counters[_ids[id].counter].records;
    u32 before = records.count();
    records.append(CounterRecord{_time, value});
    return records.count() > before;
}

bool DebugCounterSet::add_marker(const char *text) {
    if (!text)
        return false;
    const char *copy = _copy_text(text);
    if (!copy)
        return false;
    u32 before = _marker_texts.count();
    _marker_texts.append(copy);
    if (_marker_texts.count() == before)
        return false;
    Array<CounterRecord> &records = _counters[0].records;
    records.append(CounterRecord{_time, 0.0f});
    if (records.count() != _marker_texts.count()) {
        _marker_texts.erase(before);
        return false;
    }
    return true;
}

bool DebugCounterSet::save(const char *filter, const char *path) {
    if (!path) {
        Log::error(Category, "no file name to save the counters to\n");
        return false;
    }
    OutStream *out = open_table(path);
    if (!out)
        return false;
    bool written = write_table(filter, out);
    return close_table(out) && written;
}

u32 DebugCounterSet::_width(const CounterID &id) const {
    return id.kind == KindTriple && id.counter + 2 < _counters.count() ? 3 : 1;
}

f32 DebugCounterSet::_value_at(const Counter &counter, u32 p, u32 t) const {
    const Array<CounterRecord> &records = counter.records;
    if (records.is_empty())
        return 0.0f;
    if (p >= records.count())
        return records.last().value;
    const CounterRecord &at = records[p];
    if (at.time == t || p == 0)
        return at.value;
    const CounterRecord &before = records[p - 1];
    f32 span = f32(at.time) - f32(before.time);
    if (span == 0.0f)
        return at.value;
    return before.value + (f32(t) - f32(before.time)) * (at.value - before.value) / span;
}

bool DebugCounterSet::write_table(const char *filter, OutStream *out) {
    if (!filter || !out || _ids.is_empty())
        return false;

    Array<u32> columns;
    u32 wanted = 1;
    columns.append(0);
    for (u32 id = 1; id < _ids.count(); ++id)
        if (WildcardMatch(filter, _counters[_ids[id].counter].name)) {
            columns.append(id);
            ++wanted;
        }
    Array<u32> position;
    if (columns.count() != wanted || !position.resize(columns.count())) {
        Log::error(Category, "no memory to write the counters\n");
        return false;
    }
    for (u32 &p : position)
        p = 0;

    // Every write puts out at least one byte; a 0 means the stream failed.
    bool failed = false;
    auto put = [&failed](u32 written) { failed |= written == 0; };

    // One field per value, one ";" between two: the time, then each counter (a
    // three-part counter in three fields). The marker counter's texts are lines of
    // their own and have no field.
    static const char *const Axis[3] = {".x", ".y", ".z"};
    put(out->printf("time"));
    for (u32 c = 1; c < columns.count(); ++c) {
        const CounterID &id = _ids[columns[c]];
        const char *name = _counters[id.counter].name;
        if (_width(id) == 3)
            for (const char *axis : Axis)
                put(out->printf(";%s%s", name, axis));
        else
            put(out->printf(";%s", name));
    }
    put(out->printf("\n"));

    const Counter &marker = _counters[_ids[0].counter];
    for (;;) {
        bool any = false;
        u32 t = 0;
        for (u32 c = 0; c < columns.count(); ++c) {
            const Array<CounterRecord> &records = _counters[_ids[columns[c]].counter].records;
            if (position[c] < records.count() && (!any || records[position[c]].time < t)) {
                t = records[position[c]].time;
                any = true;
            }
        }
        if (!any)
            break;

        if (position[0] < marker.records.count() && marker.records[position[0]].time == t) {
            while (position[0] < marker.records.count() && marker.records[position[0]].time == t) {
                const char *text = position[0] < _marker_texts.count() ? _marker_texts[position[0]] : "";
                put(out->printf("%s\n", text));
                ++position[0];
            }
            continue;
        }

        put(out->printf("%f", f32(t) * 0.001));
        for (u32 c = 1; c < columns.count(); ++c) {
            const CounterID &id = _ids[columns[c]];
            u32 p = position[c];
            for (u32 k = 0; k < _width(id); ++k)
                put(out->printf(";%f", _value_at(_counters[id.counter + k], p, t)));
            // Steps on when its own record was this row's: the row time then always
            // moves on, even for a triple whose parts were sampled apart.
            const Array<CounterRecord> &records = _counters[id.counter].records;
            if (p < records.count() && records[p].time == t)
                ++position[c];
        }
        put(out->printf("\n"));
    }

    if (failed)
        Log::error(Category, "failed to write the counters\n");
    return !failed;
}
