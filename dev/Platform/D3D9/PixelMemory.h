// Zeroed memory for a surface's pixels that costs nothing until it is written. A
// surface written whole (a texture filled from a package, a frame drawn) is written
// once, not cleared first, and whatever is never written still reads zero: large
// blocks come straight from the system, which hands out zero pages as they are first
// touched (huge pages where it has them), small ones from calloc.
#pragma once

#include <cstddef>
#include <cstdint>

namespace d3d9sw {

class PixelMemory {
public:
    PixelMemory() = default;
    ~PixelMemory() { release(); }
    PixelMemory(const PixelMemory &) = delete;
    PixelMemory &operator=(const PixelMemory &) = delete;

    // Drops what it held and takes `size` zero bytes; false (and empty) when the
    // system has none to give.
    bool reset(size_t size);
    void release();

    uint8_t *data() { return _data; }
    const uint8_t *data() const { return _data; }
    size_t size() const { return _size; }

    // At this size and above, blocks are mapped from the system rather than taken
    // from the C heap, and at HugeBlock and above laid on huge pages: a frame of
    // 800x600 is a little less than one, its 16-bit depth a little less than half;
    // either faults once there, not some 240 to 470 times.
    static const size_t MappedBlock = 64 * 1024;
    static const size_t HugeBlock = 768 * 1024;
    static const size_t HugePage = 2 * 1024 * 1024;

private:
    uint8_t *_data = nullptr;
    size_t _size = 0;
    void *_map = nullptr; // the mapping behind a mapped block, null for calloc's
    size_t _map_size = 0;
};

} // namespace d3d9sw
