// Growable array of objects with constructors and destructors.
// Elements are relocated bytewise on growth; they must not point into themselves.
#pragma once

#include "Core/Containers/Array.h"

#include <new>

template <class T> class DynArray : public ArrayHeader<T, DynArray<T>> {
    typedef ArrayHeader<T, DynArray<T>> Header;
    using Header::_alloc;
    using Header::_data;
    using Header::_total;
    using Header::_used;

public:
    explicit DynArray(Allocator *alloc = mem_tmp()) : Header(alloc) { ASSERT_AT("DynArray", 101, _alloc); }

    DynArray(const DynArray &other) : Header(other._alloc) {
        ASSERT_AT("DynArray", 142, _alloc);
        if (other._used) {
            void *_ptr = this->_take_block(other._used);
            ASSERT_AT("DynArray", 150, _ptr);
            for (; _used < other._used; ++_used)
                new (_data + _used) T(other._data[_used]);
        }
    }

    DynArray &operator=(const DynArray &other) {
        if (this == &other)
            return *this;
        clear();
        if (other._used > _total) {
            bool p = this->_block_for(other._used);
            ASSERT_AT("DynArray", 178, p);
        }
        for (; _used < other._used; ++_used)
            new (_data + _used) T(other._data[_used]);
        return *this;
    }

    // The elements go; the header frees the block.
    ~DynArray() { clear(); }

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
        u32 pos = this->_insert_raw(at, nullptr, 1);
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
        if (!reserve(n))
            return false;
        while (_used > n)
            _data[--_used].~T();
        for (; _used < n; ++_used)
            new (_data + _used) T();
        return true;
    }

    // Makes room for n elements without changing the count. False when memory is short.
    bool reserve(u32 n) {
        if (n <= _total)
            return true;
        if (!this->_grow_to(n))
            return false;
        // An allocator that gave less than asked for: what no longer fits is lost.
        if (_total < n) {
            while (_used > _total)
                _data[--_used].~T();
            ASSERT_AS("DynArray", 434, false, "_total >= _used");
        }
        return true;
    }

    // Destroys every element; the block stays.
    void clear() {
        for (u32 i = 0; i < _used; ++i)
            _data[i].~T();
        _used = 0;
    }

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
        if (this->_insert_raw(_used, nullptr, 1) == ArrayInsertFailed)
            return false;
        _used = used;
        return true;
    }
};
