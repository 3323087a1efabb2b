// Growable array of objects with constructors and destructors.
// Elements are relocated bytewise on growth; they must not point into themselves.
#pragma once

#include "Core/Containers/Array.h"

#include <new>

template <class T> class DynArray {
public:
    typedef T value_type;

    explicit DynArray(Allocator *alloc = mem_tmp()) : _total(0), _used(0), _data(nullptr), _alloc(alloc) {
        ASSERT_AT("DynArray", 101, _alloc);
    }

    DynArray(const DynArray &other) : _total(0), _used(0), _data(nullptr), _alloc(other._alloc) {
        ASSERT_AT("DynArray", 142, _alloc);
        if (other._used) {
            u32 usable = 0;
            void *_ptr = _alloc->alloc(other._used * static_cast<u32>(sizeof(T)), &usable);
            ASSERT_AT("DynArray", 150, _ptr);
            _data = static_cast<T *>(_ptr);
            _total = usable / static_cast<u32>(sizeof(T));
            for (; _used < other._used; ++_used)
                new (_data + _used) T(other._data[_used]);
        }
    }

    DynArray &operator=(const DynArray &other) {
        if (this == &other)
            return *this;
        clear();
        if (other._used > _total) {
            bool p = array_block_for(reinterpret_cast<void **>(&_data), &_total, _alloc, other._used,
                                     static_cast<u32>(sizeof(T)));
            ASSERT_AT("DynArray", 178, p);
        }
        for (; _used < other._used; ++_used)
            new (_data + _used) T(other._data[_used]);
        return *this;
    }

    ~DynArray() {
        clear();
        if (_data)
            _alloc->free(_data);
    }

    T &operator[](u32 i) {
        ASSERT_AT("DynArray", 268, i < _used);
        return _data[i];
    }
    const T &operator[](u32 i) const {
        ASSERT_AT("DynArray", 268, i < _used);
        return _data[i];
    }

    // Copy-constructs a new last element; returns it, or null when memory was short.
    T *append(const T &element) {
        if (_owns(&element)) {
            // Growth may move the block under the argument.
            T copy(element);
            return append(copy);
        }
        if (_used + 1 > _total && !_grow())
            return nullptr;
        T *slot = new (_data + _used) T(element);
        ++_used;
        return slot;
    }

    // Copy-constructs a new element at `at` (clamped to the end); returns it or null.
    T *insert(u32 at, const T &element) {
        if (_owns(&element)) {
            T copy(element);
            return insert(at, copy);
        }
        u32 pos = array_insert(reinterpret_cast<void **>(&_data), &_total, &_used, _alloc, at, 1,
                               static_cast<u32>(sizeof(T)), nullptr, ArrayGranularity);
        if (pos == ArrayInsertFailed)
            return nullptr;
        return new (_data + pos) T(element);
    }

    void erase(u32 at, u32 count = 1) {
        ASSERT_AS("DynArray", 450, at <= _used && count <= _used - at, "at + count < _used");
        for (u32 i = 0; i < count; ++i)
            _data[at + i].~T();
        u32 tail = _used - at - count;
        if (tail)
            memmove(static_cast<void *>(_data + at), static_cast<const void *>(_data + at + count), tail * sizeof(T));
        _used -= count;
    }

    // Default-constructs new elements or destroys removed ones. False when memory is short.
    bool resize(u32 n) {
        if (n > _total) {
            if (!array_grow(reinterpret_cast<void **>(&_data), &_total, _alloc, n, static_cast<u32>(sizeof(T))))
                return false;
            if (_total < n) {
                while (_used > _total)
                    _data[--_used].~T();
                ASSERT_AS("DynArray", 434, false, "_total >= _used");
            }
        }
        while (_used > n)
            _data[--_used].~T();
        for (; _used < n; ++_used)
            new (_data + _used) T();
        return true;
    }

    // Destroys every element; the block stays.
    void clear() {
        for (u32 i = 0; i < _used; ++i)
            _data[i].~T();
        _used = 0;
    }

    u32 count() const { return _used; }
    u32 capacity() const { return _total; }
    bool is_empty() const { return _used == 0; }
    T *data() { return _data; }
    const T *data() const { return _data; }
    Allocator *allocator() const { return _alloc; }

    T &last() { return (*this)[_used - 1]; }
    const T &last() const { return (*this)[_used - 1]; }

    T *begin() { return _data; }
    T *end() { return _data + _used; }
    const T *begin() const { return _data; }
    const T *end() const { return _data + _used; }

private:
    bool _owns(const T *p) const {
        uintptr_t at = reinterpret_cast<uintptr_t>(p), own = reinterpret_cast<uintptr_t>(_data);
        return _data && at >= own && at < own + _total * sizeof(T);
    }

    // One more slot: grow in place when the block allows, else move to a new block.
    bool _grow() {
        u32 wanted = _total + 8 > _used + 1 ? _total + 8 : _used + 1;
        if (static_cast<u64>(wanted) * sizeof(T) <= 0xFFFFFFFFu) {
            u32 usable = 0;
            if (_alloc->expand(_data, wanted * static_cast<u32>(sizeof(T)), &usable)) {
                u32 total = usable / static_cast<u32>(sizeof(T));
                if (total > _used) {
                    _total = total;
                    return true;
                }
            }
        }
        u32 used = _used;
        if (array_insert(reinterpret_cast<void **>(&_data), &_total, &_used, _alloc, _used, 1,
                         static_cast<u32>(sizeof(T)), nullptr, ArrayGranularity) == ArrayInsertFailed)
            return false;
        _used = used;
        return true;
    }

    u32 _total;
    u32 _used;
    T *_data;
    Allocator *_alloc;
};
