// Pixel memory from calloc or from anonymous mappings.
#include "D3D9/PixelMemory.h"

#include <cstdlib>
#include <sys/mman.h>

namespace d3d9sw {

bool PixelMemory::reset(size_t size) {
    release();
    if (size == 0)
        return true;
    if (size < MappedBlock) {
        _data = static_cast<uint8_t *>(calloc(size, 1));
        _size = _data ? size : 0;
        return _data != nullptr;
    }
    // A huge block is mapped in whole huge pages and one more, to start on a huge-page
    // boundary.
    const size_t align = size >= HugeBlock ? HugePage : 0;
    size_t map_size = align ? (size + align - 1) / align * align + align : size;
    void *map = mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return false;
    uintptr_t start = reinterpret_cast<uintptr_t>(map);
    if (align) {
        start = (start + align - 1) & ~(uintptr_t)(align - 1);
        madvise(map, map_size, MADV_HUGEPAGE); // a wish: without huge pages it stays as it is
    }
    _map = map;
    _map_size = map_size;
    _data = reinterpret_cast<uint8_t *>(start);
    _size = size;
    return true;
}

void PixelMemory::release() {
    if (_map)
        munmap(_map, _map_size);
    else
        free(_data);
    _map = nullptr;
    _map_size = 0;
    _data = nullptr;
    _size = 0;
}

} // namespace d3d9sw
