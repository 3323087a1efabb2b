// Growable array of plain elements, moved about as raw bytes.
#pragma once

#include "Core/Base/Assert.h"
#include "Core/Memory/Memory.h"
#include "Core/Base/Types.h"

#include <cstdint>
#include <cstring>

// Reports a failed check under a fixed expression text when the text and the
// tested condition are not spelled alike.
#define ASSERT_AS(file, line, cond, text)                                                      \
    do {                                                                                       \
        if (!(cond))                                                                           \
            assert_throw(file, line, assert_function_name(__PRETTY_FUNCTION__), text);         \
    } while (0)

enum : u32 { ArrayInsertFailed = 0xFFFFFFFFu, ArrayGranularity = 8 };

// Opens room for `count` elements at `pos` (clamped to *used), copying them from
// `source` when given. Returns the position used, or ArrayInsertFailed when no
// memory could be had (nothing changed then).
u32 array_insert(void **data, u32 *total, u32 *used, Allocator *alloc, u32 pos, u32 count,
                 u32 elem_size, const void *source, u32 granularity);

// A block for `count` elements in place of *data for an assignment: the old block
// grown in place when the allocator can, else a new one, and the old one freed.
// False, with *data unchanged, when no memory could be had.
bool array_block_for(void **data, u32 *total, Allocator *alloc, u32 count, u32 elem_size);

// Grows the block to at least `count` elements through the allocator's reallocation.
// *total becomes what the block holds, which a faulty allocator may report as less
// than asked. False, nothing changed, when count * elem_size does not fit 32 bits or
// memory is short.
bool array_grow(void **data, u32 *total, Allocator *alloc, u32 count, u32 elem_size);

template <class T> class Array {
public:
    typedef T value_type;

    explicit Array(Allocator *alloc = mem_tmp()) : _total(0), _used(0), _data(nullptr), _alloc(alloc) {
        ASSERT_AT("Array", 101, _alloc);
    }

    Array(const Array &other) : _total(0), _used(0), _data(nullptr), _alloc(other._alloc) {
        ASSERT_AT("Array", 142, _alloc);
        if (other._used) {
            u32 usable = 0;
            void *_ptr = _alloc->alloc(other._used * static_cast<u32>(sizeof(T)), &usable);
            ASSERT_AT("Array", 150, _ptr);
            _data = static_cast<T *>(_ptr);
            _total = usable / static_cast<u32>(sizeof(T));
            memcpy(static_cast<void *>(_data), other._data, other._used * sizeof(T));
            _used = other._used;
        }
    }

    Array &operator=(const Array &other) {
        if (this == &other)
            return *this;
        if (other._used > _total) {
            bool p = array_block_for(reinterpret_cast<void **>(&_data), &_total, _alloc, other._used,
                                     static_cast<u32>(sizeof(T)));
            ASSERT_AT("Array", 178, p);
        }
        _used = other._used;
        if (_used)
            memcpy(static_cast<void *>(_data), other._data, _used * sizeof(T));
        return *this;
    }

    ~Array() {
        if (_data)
            _alloc->free(_data);
    }

    T &operator[](u32 i) {
        ASSERT_AT("Array", 238, i < _used);
        return _data[i];
    }
    const T &operator[](u32 i) const {
        ASSERT_AT("Array", 238, i < _used);
        return _data[i];
    }

    void append(const T &element) {
        // The element may live in our own block, which the growth below can move.
        alignas(T) unsigned char copy[sizeof(T)];
        memcpy(copy, static_cast<const void *>(&element), sizeof(T));
        if (_used + 1 <= _total) {
            memcpy(static_cast<void *>(_data + _used), copy, sizeof(T));
            ++_used;
            return;
        }
        if (_used < 0xFFFFFFF0u / sizeof(T)) {
            u32 wanted = (_used + 1 + (ArrayGranularity - 1)) & ~(ArrayGranularity - 1);
            u32 usable = 0;
            void *block = _alloc->realloc(_data, wanted * static_cast<u32>(sizeof(T)), &usable);
            if (block) {
                _data = static_cast<T *>(block);
                _total = usable / static_cast<u32>(sizeof(T));
                // An allocator that keeps less than we hold breaks its contract: keep
                // only what is really there, then report.
                bool short_block = _total < _used;
                if (short_block)
                    _used = _total;
                ASSERT_AS("Array", 288, !short_block, "_total >= _used");
                if (_used < _total) {
                    memcpy(static_cast<void *>(_data + _used), copy, sizeof(T));
                    ++_used;
                    return;
                }
            }
        }
        array_insert(reinterpret_cast<void **>(&_data), &_total, &_used, _alloc, _used, 1,
                     static_cast<u32>(sizeof(T)), copy, ArrayGranularity);
    }

    // Inserts `count` elements from `source` (left undefined when null) at `at`,
    // clamped to the end. Returns the position, or ArrayInsertFailed.
    u32 insert(u32 at, const T *source, u32 count) {
        if (count == 0)
            return at < _used ? at : _used;
        uintptr_t from = reinterpret_cast<uintptr_t>(source), own = reinterpret_cast<uintptr_t>(_data);
        if (source && _data && from + count * sizeof(T) > own && from < own + _total * sizeof(T)) {
            // Inserting from our own block: take a private copy first.
            Array<T> copy(_alloc);
            if (copy.insert(0, source, count) == ArrayInsertFailed)
                return ArrayInsertFailed;
            return insert(at, copy._data, count);
        }
        return array_insert(reinterpret_cast<void **>(&_data), &_total, &_used, _alloc, at, count,
                            static_cast<u32>(sizeof(T)), source, ArrayGranularity);
    }
    u32 insert(u32 at, const T &element) {
        alignas(T) unsigned char copy[sizeof(T)];
        memcpy(copy, static_cast<const void *>(&element), sizeof(T));
        return array_insert(reinterpret_cast<void **>(&_data), &_total, &_used, _alloc, at, 1,
                            static_cast<u32>(sizeof(T)), copy, ArrayGranularity);
    }

    void erase(u32 at, u32 count = 1) {
        ASSERT_AS("Array", 360, at <= _used && count <= _used - at, "at + count < _used");
        u32 tail = _used - at - count;
        if (tail)
            memmove(static_cast<void *>(_data + at), _data + at + count, tail * sizeof(T));
        _used -= count;
    }

    // Sets the count; new elements are undefined bytes. False when memory is short.
    bool resize(u32 n) {
        if (n > _total) {
            if (!array_grow(reinterpret_cast<void **>(&_data), &_total, _alloc, n, static_cast<u32>(sizeof(T))))
                return false;
            if (_total < n) {
                _used = _used < _total ? _used : _total;
                ASSERT_AS("Array", 434, false, "_total >= _used");
            }
        }
        _used = n;
        return true;
    }

    // Makes room for n elements without changing the count.
    bool reserve(u32 n) {
        if (n <= _total)
            return true;
        u32 used = _used;
        if (!resize(n))
            return false;
        _used = used;
        return true;
    }

    void clear() { _used = 0; }
    u32 count() const { return _used; }
    u32 capacity() const { return _total; }
    bool is_empty() const { return _used == 0; }
    T *data() { return _data; }
    const T *data() const { return _data; }
    Allocator *allocator() const { return _alloc; }

    T &last() { return (*this)[_used - 1]; }
    const T &last() const { return (*this)[_used - 1]; }

    // Index of the first element equal (bytewise) to `element`, or -1.
    i32 index_of(const T &element) const {
        for (u32 i = 0; i < _used; ++i)
            if (memcmp(static_cast<const void *>(_data + i), static_cast<const void *>(&element), sizeof(T)) == 0)
                return static_cast<i32>(i);
        return -1;
    }

    T *begin() { return _data; }
    T *end() { return _data + _used; }
    const T *begin() const { return _data; }
    const T *end() const { return _data + _used; }

protected:
    u32 _total;
    u32 _used;
    T *_data;
    Allocator *_alloc;
};
