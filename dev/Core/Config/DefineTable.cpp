// The define table: open addressing over the names' keyed hashes, names compared
// whole.
#include "Core/Config/DefineTable.h"

#include "Core/Containers/ArrayRoom.h"
#include "Core/Text/KeyedHash.h"

#include <cstring>

namespace {

// Looks defines up by linear probing through an array of slots that hold only hashes and indices,
// while the defines themselves sit in a second array in order of arrival. An addition grows the
// slots first if needed, then appends the define and last points a slot at it, so a used slot
// refers to a define already stored.
const u32 FirstSlots = 16;
const u32 MostSlots = 0x80000000u;

u32 name_hash(const char *name, u32 length) { return u32(keyed_hash(name, length)); }

} // namespace

DefineTable::DefineTable(Allocator *alloc) : _defines(alloc), _slots(alloc) {}

u32 DefineTable::_slot(const char *name, u32 length, u32 hash) const {
    const u32 mask = _slots.count() - 1;
    const Slot *slots = _slots.data();
    const Define *defines = _defines.data();
    // The probe has no end test: it relies on add leaving at least a quarter of the slots empty.
    // The mask wraps the index only when the slot count is a power of two, and not zero.
    for (u32 at = hash & mask;; at = (at + 1) & mask) {
        ++_looked_at;
        const Slot &slot = slots[at];
        if (!slot.index)
            return at;
        if (slot.hash != hash)
            continue;
        const Define &d = defines[slot.index - 1];
        if (d.length == length && memcmp(d.name, name, length) == 0)
            return at;
    }
}

DefineTable::Define *DefineTable::find(const char *name, u32 length) {
    if (_defines.is_empty())
        return nullptr;
    const u32 index = _slots[_slot(name, length, name_hash(name, length))].index;
    return index ? &_defines[index - 1] : nullptr;
}

const DefineTable::Define *DefineTable::find(const char *name, u32 length) const {
    return const_cast<DefineTable *>(this)->find(name, length);
}

bool DefineTable::add(const char *name, u32 length, const char *text) {
    // With 16 slots the twelfth define still fits (12 * 4 = 48, not above 48); the thirteenth
    // gives 52 and doubles them to 32.
    if ((u64(_defines.count()) + 1) * 4 > u64(_slots.count()) * 3 && !_grow())
        return false;
    const u32 hash = name_hash(name, length);
    const u32 before = _defines.count();
    array_make_room(_defines);
    _defines.append(Define{name, length, hash, text});
    if (_defines.count() == before)
        return false;
    _slots[_slot(name, length, hash)] = Slot{hash, _defines.count()};
    return true;
}

bool DefineTable::_grow() {
    if (_slots.count() >= MostSlots)
        return false;
    const u32 size = _slots.count() ? _slots.count() * 2 : FirstSlots;
    if (!_slots.resize(size))
        return false;
    memset(static_cast<void *>(_slots.data()), 0, size * sizeof(Slot));
    const u32 mask = size - 1;
    Slot *slots = _slots.data();
    // The held names differ, so the first empty slot will do and no name is compared.
    for (u32 i = 0; i < _defines.count(); ++i) {
        const u32 hash = _defines[i].hash;
        u32 at = hash & mask;
        for (++_looked_at; slots[at].index; ++_looked_at)
            at = (at + 1) & mask;
        slots[at] = Slot{hash, i + 1};
    }
    return true;
}

void DefineTable::clear() {
    _defines.clear();
    _slots.clear();
}
