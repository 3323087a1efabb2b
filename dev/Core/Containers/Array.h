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

// The header Array and DynArray share: capacity, count, block and allocator, the
// queries over them, and the block's release. Derived is the array itself, whose
// own index operator (and its check) last() goes through.
template <class T, class Derived> class ArrayHeader {
public:
    typedef T value_type;

    ArrayHeader(const ArrayHeader &) = delete;
    ArrayHeader &operator=(const ArrayHeader &) = delete;

    u32 count() const { return _used; }
    u32 capacity() const { return _total; }
    bool is_empty() const { return _used == 0; }
    T *data() { return _data; }
    const T *data() const { return _data; }
    Allocator *allocator() const { return _alloc; }

    T &last() { return static_cast<Derived &>(*this)[_used - 1]; }
    const T &last() const { return static_cast<const Derived &>(*this)[_used - 1]; }

    T *begin() { return _data; }
    T *end() { return _data + _used; }
    const T *begin() const { return _data; }
    const T *end() const { return _data + _used; }

protected:
    explicit ArrayHeader(Allocator *alloc) : _total(0), _used(0), _data(nullptr), _alloc(alloc) {}
    ~ArrayHeader() {
        if (_data)
            _alloc->free(_data);
    }

    // A first block for a copy of `count` elements; null when memory is short.
    void *_take_block(u32 count) {
        u32 usable = 0;
        void *block = _alloc->alloc(count * static_cast<u32>(sizeof(T)), &usable);
        if (block) {
            _data = static_cast<T *>(block);
            _total = usable / static_cast<u32>(sizeof(T));
        }
        return block;
    }
    // Room for `count` elements before an assignment (the old elements are given up).
    bool _block_for(u32 count) {
        return array_block_for(reinterpret_cast<void **>(&_data), &_total, _alloc, count, static_cast<u32>(sizeof(T)));
    }
    // Grows to at least `count` elements; false, nothing changed, when memory is short.
    bool _grow_to(u32 count) {
        return array_grow(reinterpret_cast<void **>(&_data), &_total, _alloc, count, static_cast<u32>(sizeof(T)));
    }
    // Opens room for `count` elements at `at`, copied from `source` when given.
    u32 _insert_raw(u32 at, const void *source, u32 count) {
        return array_insert(reinterpret_cast<void **>(&_data), &_total, &_used, _alloc, at, count,
                            static_cast<u32>(sizeof(T)), source, ArrayGranularity);
    }

    u32 _total;
    u32 _used;
    T *_data;
    Allocator *_alloc;
};

template <class T> class Array : public ArrayHeader<T, Array<T>> {
    typedef ArrayHeader<T, Array<T>> Header;

protected:
    using Header::_alloc;
    using Header::_data;
    using Header::_total;
    using Header::_used;

public:
    explicit Array(Allocator *alloc = mem_tmp()) : Header(alloc) { ASSERT_AT("Array", 101, _alloc); }

    Array(const Array &other) : Header(other._alloc) {
        ASSERT_AT("Array", 142, _alloc);
        if (other._used) {
            void *_ptr = this->_take_block(other._used);
            ASSERT_AT("Array", 150, _ptr);
            memcpy(static_cast<void *>(_data), other._data, other._used * sizeof(T));
            _used = other._used;
        }
    }

    Array &operator=(const Array &other) {
        if (this == &other)
            return *this;
        if (other._used > _total) {
            bool p = this->_block_for(other._used);
            ASSERT_AT("Array", 178, p);
        }
        _used = other._used;
        if (_used)
            memcpy(static_cast<void *>(_data), other._data, _used * sizeof(T));
        return *this;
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
        this->_insert_raw(_used, copy, 1);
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
        return this->_insert_raw(at, source, count);
    }
    u32 insert(u32 at, const T &element) {
        alignas(T) unsigned char copy[sizeof(T)];
        memcpy(copy, static_cast<const void *>(&element), sizeof(T));
        return this->_insert_raw(at, copy, 1);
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
            if (!this->_grow_to(n))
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

    // Index of the first element equal (bytewise) to `element`, or -1.
    i32 index_of(const T &element) const {
        for (u32 i = 0; i < _used; ++i)
            if (memcmp(static_cast<const void *>(_data + i), static_cast<const void *>(&element), sizeof(T)) == 0)
                return static_cast<i32>(i);
        return -1;
    }
};
