// Ogg pages for the Ogg target's mutator: a stream split into pages and their
// packets, changed packet by packet or field by field, and written back with every
// page's segment table and checksum made right, so that the decoder gets past the
// page layer to what lies inside. Bytes that do not read as pages are kept as they
// are after the last page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ogg_pages {

struct Page {
    uint8_t flags = 0; // 1 continued packet, 2 first page, 4 last page
    uint64_t granule = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    // The packets' pieces on this page; the last is left open (continued on the
    // next page) when `open_end` is set.
    std::vector<std::string> packets;
    bool open_end = false;
};

struct Stream {
    std::vector<Page> pages;
    std::string tail; // what follows the last page that reads
};

// The checksum of the Ogg page format (polynomial 0x04c11db7, no reflection).
uint32_t crc(const uint8_t *data, size_t size, uint32_t value = 0);

Stream read(const uint8_t *data, size_t size);
// Pages whose packets do not fit one segment table are cut to fit.
std::string write(const Stream &stream);

// The mutator's work: `mutate` changes a byte string in place up to `max_size` bytes
// (libFuzzer's own mutation); `random` gives the next random number.
typedef size_t (*Mutate)(uint8_t *data, size_t size, size_t max_size);
size_t mutate(uint8_t *data, size_t size, size_t max_size, unsigned seed, Mutate bytes);
size_t cross_over(const uint8_t *a, size_t a_size, const uint8_t *b, size_t b_size, uint8_t *out, size_t max_size,
                  unsigned seed);

} // namespace ogg_pages
