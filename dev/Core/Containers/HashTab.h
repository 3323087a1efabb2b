// Table of values sorted by a 32-bit key (a hash_string of some name).
#pragma once

#include "Core/Containers/Array.h"

template <class V, template <class> class ArrayT = Array> class HashTab {
public:
    struct Pair {
        u32 key;
        V value;
    };

    explicit HashTab(Allocator *alloc = mem_tmp()) : _pairs(alloc) {}

    // Stores value under key, replacing an existing one. Returns the stored value,
    // or null when no memory could be had (nothing is added then).
    V *insert(u32 key, const V &value) {
        u32 at = lower_bound(key);
        if (at < _pairs.count() && _pairs[at].key == key) {
            _pairs[at].value = value;
            return &_pairs[at].value;
        }
        Pair pair;
        pair.key = key;
        pair.value = value;
        if (at == _pairs.count()) {
            _pairs.append(pair);
            if (_pairs.count() == at)
                return nullptr;
        } else if (_pairs.insert(at, pair) == ArrayInsertFailed) {
            return nullptr;
        }
        return &_pairs[at].value;
    }

    V *find(u32 key) {
        u32 at = lower_bound(key);
        return at < _pairs.count() && _pairs[at].key == key ? &_pairs[at].value : nullptr;
    }
    const V *find(u32 key) const { return const_cast<HashTab *>(this)->find(key); }

    bool contains(u32 key) const { return find(key) != nullptr; }

    void erase(u32 key) {
        u32 at = lower_bound(key);
        if (at < _pairs.count() && _pairs[at].key == key)
            _pairs.erase(at);
    }

    // Index of the first pair whose key is not below `key` (count() when none).
    u32 lower_bound(u32 key) const {
        i32 lo = -1;
        i32 hi = static_cast<i32>(_pairs.count());
        const Pair *pairs = _pairs.data();
        while (hi - lo >= 2) {
            i32 mid = (lo + hi) / 2;
            if (key <= pairs[mid].key)
                hi = mid;
            else
                lo = mid;
        }
        return static_cast<u32>(hi);
    }

    u32 count() const { return _pairs.count(); }
    bool is_empty() const { return _pairs.count() == 0; }
    void clear() { _pairs.clear(); }

    Pair &operator[](u32 i) { return _pairs[i]; }
    const Pair &operator[](u32 i) const { return _pairs[i]; }

    Pair *begin() { return _pairs.begin(); }
    Pair *end() { return _pairs.end(); }
    const Pair *begin() const { return _pairs.begin(); }
    const Pair *end() const { return _pairs.end(); }

    ArrayT<Pair> &pairs() { return _pairs; }
    const ArrayT<Pair> &pairs() const { return _pairs; }

private:
    ArrayT<Pair> _pairs;
};
