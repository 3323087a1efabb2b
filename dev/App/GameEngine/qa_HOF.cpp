// The hall-of-fame table: ordering, places, and its element in a tournament file.
#include "App/GameEngine/qa_HOF.h"

#include "App/GameEngine/qa_Tournament.h"
#include "Core/Debug/Log.h"
#include "Core/Runtime/Clock.h"

#include <cstring>

namespace {

const char *const Category = "HOF";

} // namespace

HOF::HOF() : last_place(0), capacity(DefaultCapacity), local(false), _records(mem_tmp()) { reset(); }

HOF::~HOF() {}

HOF::HOF(const HOF &other)
    : LayoutImpl<HOF>(other), last_place(other.last_place), capacity(other.capacity), local(other.local),
      _records(other._records) {}

HOF &HOF::operator=(const HOF &other) {
    if (this == &other)
        return *this;
    _records = other._records;
    last_place = other.last_place;
    capacity = other.capacity;
    local = other.local;
    return *this;
}

DynArray<HOF::Record> HOF::records() const { return _records; }

void HOF::clear() { _records.clear(); }

HOF::Record &HOF::record(i32 index) {
    ASSERT(index != InvalidIndex);
    return _records[u32(index)];
}

const HOF::Record &HOF::record(i32 index) const {
    ASSERT(index != InvalidIndex);
    return _records[u32(index)];
}

i32 HOF::find_record(const Record &r) const {
    const char *player = r.player.text();
    for (u32 i = 0; i < _records.count(); ++i)
        if (strcmp(_records[i].player.text(), player) == 0)
            return i32(i);
    return InvalidIndex;
}

i32 HOF::_find_position(u32 score) const {
    // In front of every equal score: among equals the newest comes first.
    for (u32 i = 0; i < _records.count(); ++i)
        if (_records[i].score <= score)
            return i32(i);
    return InvalidIndex;
}

i32 HOF::get_place(const Record &r) const {
    if (!local) {
        const i32 found = find_record(r);
        if (found != InvalidIndex) {
            if (r.score < _records[u32(found)].score)
                return -1;
            // An improved result moves up to its rank, never down: the player's own
            // record scores no more than it, so the rank lies at or before it.
            return _find_position(r.score) + 1;
        }
    }
    const i32 at = _find_position(r.score);
    if (at != InvalidIndex)
        return at + 1;
    return _records.count() == capacity ? -1 : i32(_records.count()) + 1;
}

bool HOF::add_record(Record &r) {
    r.date = Tournament::instance()->data.days_since_start(get_time_seconds());
    if (!local) {
        const i32 found = find_record(r);
        if (found != InvalidIndex) {
            if (r.score < _records[u32(found)].score)
                return false;
            // The better result takes the rank its score earns; the old one goes.
            const i32 at = _find_position(r.score);
            if (at == found)
                return _put_record(r, at, true);
            Record copy(r);
            _records.erase(u32(found));
            return _put_record(copy, at, false);
        }
    }
    return _put_record(r, _find_position(r.score), false);
}

bool HOF::_put_record(const Record &r, i32 index, bool replace) {
    if (index >= 0 && !replace) {
        if (!_records.insert(u32(index), r)) {
            Log::error(Category, "no memory for a new record: the table is unchanged\n");
            last_place = 0;
            return true;
        }
        if (_records.count() > capacity)
            _records.erase(_records.count() - 1);
        last_place = u32(index) + 1;
    } else if (index >= 0) {
        _records[u32(index)] = r;
        last_place = u32(index) + 1;
    } else if (_records.count() < capacity && _records.append(r)) {
        last_place = _records.count();
    } else {
        last_place = 0;
    }
    return true;
}

void HOF::describe(Descriptor &d) { d.name = "HOF"; }

void HOF::reset() {
    _records.clear();
    _left_out = LeftOut();
    for (Mistyped &m : _mistyped) {
        m.count = m.first = 0;
        m.first_is = "";
    }
    capacity = DefaultCapacity;
    local = false;
}

bool HOF::to_tree(DataNode *parent, DataTree *tree) {
    if (!tree)
        return false;
    const i32 parent_id = tree->get_node_id(parent);
    const i32 id = parent_id < 0 ? -1 : tree->add_node(parent_id, "HOF");
    if (id < 0)
        return false;
    if (!layout::put_bool(tree, id, "local", local))
        return false;
    for (const Record &r : _records) {
        const i32 node = tree->add_node(id, "record");
        if (node < 0)
            return false;
        // Scores pass through the tree's 32-bit float, as every number does.
        if (!layout::put_text(tree, node, "player", r.player) ||
            !layout::put_float(tree, node, "score", f32(r.score)) ||
            !layout::put_text(tree, node, "score_log", r.score_log) ||
            !layout::put_float(tree, node, "date", r.date) || !layout::put_bool(tree, node, "synch", r.synch))
            return false;
    }
    return true;
}

namespace {

// The score of a stored record: a positive whole number of points, or 0 when the
// attribute is missing or cannot be one.
u32 stored_score(const DataAttribute *a) {
    if (!a || !a->is_number())
        return 0;
    const f32 value = static_cast<f32>(*a);
    if (!(value >= 1.0f))
        return 0; // zero, negative, or not a number
    if (value >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return u32(value);
}

} // namespace

const HOF::Mistyped &HOF::mistyped(u32 kind) const {
    ASSERT(kind < MistypedKinds);
    return _mistyped[kind];
}

const DataAttribute *HOF::_typed(const DataNode *record, u32 index, u32 kind) {
    Mistyped &m = _mistyped[kind];
    const DataAttribute *a = record->find_attribute(m.name);
    if (!a || a->type() == m.type)
        return a;
    if (m.count++ == 0) {
        m.first = index;
        m.first_is = DataAttribute::type_name(a->type());
    }
    return nullptr;
}

bool HOF::from_tree(const DataNode *parent) {
    reset();
    const DataNode *table = parent ? parent->find_child("HOF") : nullptr;
    if (!table)
        return false;
    Array<DataNode *> nodes(mem_tmp());
    table->find_children("record", nodes);
    _left_out.of = nodes.count();
    layout::read_bool(table, "HOF", "local", &local);
    // One block for the whole table: grown a few records at a time, a long table
    // would be copied over and over. Without room for it, the appends say so.
    _records.reserve(nodes.count());

    char buffer[DataAttribute::TextFormSize];
    for (u32 i = 0; i < nodes.count(); ++i) {
        const DataNode *node = nodes[i];
        const DataAttribute *player = node->find_attribute("player");
        const u32 score = stored_score(node->find_attribute("score"));
        // One damaged record costs only itself, never the rest of the table.
        if (!player || score == 0) {
            if (_left_out.count++ == 0) {
                _left_out.first = i + 1;
                _left_out.why = !player ? "no player" : "no score above 0";
            }
            continue;
        }
        Record r;
        // A name like "007" or "yes" is read back as the text it was written as.
        r.player.set(player->text_form(buffer));
        r.score = score;
        layout::read_text(node, "score_log", &r.score_log);
        r.date = -1.0f;
        if (const DataAttribute *date = _typed(node, i + 1, MistypedDate))
            r.date = static_cast<f32>(*date);
        if (const DataAttribute *synch = _typed(node, i + 1, MistypedSynch))
            r.synch = static_cast<bool>(*synch);
        if (!_records.append(r)) {
            Log::error(Category, "no memory for record %u of the table: the rest is left out\n", i + 1);
            break;
        }
    }
    return true;
}
