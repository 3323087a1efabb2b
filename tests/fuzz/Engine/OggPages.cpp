// Reading and writing Ogg pages, and the mutations that keep them whole.
#include "OggPages.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace ogg_pages {

namespace {

const size_t HeaderSize = 27, MaxSegments = 255, MaxBody = MaxSegments * 255;

uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void put32(std::string *out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(char(v >> (8 * i)));
}

// Segments a piece of `length` bytes takes: a closed piece ends with a value below 255.
size_t segments(size_t length, bool open) { return open ? (length + 254) / 255 : length / 255 + 1; }

// A packet's bytes cut before each Vorbis header word ("\x01vorbis", "\x03vorbis",
// "\x05vorbis") after its first byte; one piece when there is none.
std::vector<std::string> split_at_headers(const std::string &bytes) {
    std::vector<std::string> pieces;
    size_t begin = 0;
    for (size_t at = bytes.find("vorbis", 2); at != std::string::npos; at = bytes.find("vorbis", at + 1)) {
        const char type = bytes[at - 1];
        if ((type == 1 || type == 3 || type == 5) && at - 1 > begin) {
            pieces.push_back(bytes.substr(begin, at - 1 - begin));
            begin = at - 1;
        }
    }
    pieces.push_back(bytes.substr(begin));
    return pieces;
}

} // namespace

uint32_t crc(const uint8_t *data, size_t size, uint32_t value) {
    static uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            table[i] = r;
        }
        made = true;
    }
    for (size_t i = 0; i < size; ++i)
        value = (value << 8) ^ table[((value >> 24) ^ data[i]) & 0xFF];
    return value;
}

Stream read(const uint8_t *data, size_t size) {
    Stream s;
    size_t at = 0;
    while (at + HeaderSize <= size && memcmp(data + at, "OggS", 4) == 0 && data[at + 4] == 0) {
        const uint8_t *h = data + at;
        const size_t count = h[26];
        if (at + HeaderSize + count > size)
            break;
        size_t body = 0;
        for (size_t i = 0; i < count; ++i)
            body += h[HeaderSize + i];
        if (at + HeaderSize + count + body > size)
            break;
        Page page;
        page.flags = h[5];
        page.granule = uint64_t(get32(h + 6)) | uint64_t(get32(h + 10)) << 32;
        page.serial = get32(h + 14);
        page.sequence = get32(h + 18);
        const char *piece = reinterpret_cast<const char *>(h + HeaderSize + count);
        size_t length = 0;
        for (size_t i = 0; i < count; ++i) {
            length += h[HeaderSize + i];
            if (h[HeaderSize + i] < 255) {
                page.packets.emplace_back(piece, length);
                piece += length;
                length = 0;
            }
        }
        page.open_end = count > 0 && h[HeaderSize + count - 1] == 255;
        if (page.open_end)
            page.packets.emplace_back(piece, length);
        s.pages.push_back(page);
        at += HeaderSize + count + body;
    }
    s.tail.assign(reinterpret_cast<const char *>(data + at), size - at);
    return s;
}

std::string write(const Stream &stream) {
    std::string out;
    for (const Page &page : stream.pages) {
        std::string lacing, body;
        for (size_t i = 0; i < page.packets.size(); ++i) {
            std::string piece = page.packets[i];
            // An open piece is whole segments of 255; a changed one that is not ends its packet.
            const bool open = page.open_end && i + 1 == page.packets.size() && !piece.empty() && piece.size() % 255 == 0;
            // What does not fit the segment table is cut off.
            const size_t room = MaxSegments - lacing.size();
            if (room == 0)
                break;
            if (segments(piece.size(), open) > room)
                piece.resize(open ? room * 255 : (room - 1) * 255 + 254);
            size_t left = piece.size();
            for (size_t n = segments(piece.size(), open); n > 0; --n) {
                const size_t value = std::min<size_t>(left, 255);
                lacing.push_back(char(value));
                left -= value;
            }
            body += piece;
        }
        std::string header = "OggS";
        header.push_back(0);
        header.push_back(char(page.flags));
        put32(&header, uint32_t(page.granule));
        put32(&header, uint32_t(page.granule >> 32));
        put32(&header, page.serial);
        put32(&header, page.sequence);
        put32(&header, 0);
        header.push_back(char(lacing.size()));
        std::string whole = header + lacing + body;
        const uint32_t sum = crc(reinterpret_cast<const uint8_t *>(whole.data()), whole.size());
        for (int i = 0; i < 4; ++i)
            whole[22 + i] = char(sum >> (8 * i));
        out += whole;
    }
    return out + stream.tail;
}

namespace {

size_t put_out(const Stream &s, uint8_t *data, size_t max_size) {
    Stream fitted = s;
    std::string bytes = write(fitted);
    while (bytes.size() > max_size && !fitted.pages.empty()) {
        fitted.tail.clear();
        fitted.pages.pop_back();
        bytes = write(fitted);
    }
    bytes.resize(std::min(bytes.size(), max_size));
    memcpy(data, bytes.data(), bytes.size());
    return bytes.size();
}

} // namespace

size_t mutate(uint8_t *data, size_t size, size_t max_size, unsigned seed, Mutate bytes) {
    std::minstd_rand random(seed);
    auto below = [&random](size_t n) { return n ? size_t(random() % n) : 0; };
    Stream s = read(data, size);
    const size_t choice = below(100);
    // Now and then the bytes as they stand, checksums and all: the page layer's own
    // refusals are fuzzed too.
    if (choice < 5 || !bytes)
        return bytes ? bytes(data, size, max_size) : size;
    if (s.pages.empty()) {
        // Nothing reads as a page (an empty start): the bytes become the packets of a
        // first page, a new packet at each Vorbis header word the dictionary put in, so
        // that the three headers can come about from nothing.
        Page first;
        first.flags = 2;
        first.serial = 0x3039;
        first.packets = split_at_headers(std::string(reinterpret_cast<const char *>(data), size));
        s.pages.push_back(first);
        s.tail.clear();
    }
    Page &page = s.pages[below(s.pages.size())];
    if (choice < 64) {
        // One packet's bytes changed (a packet added when the page has none).
        if (page.packets.empty())
            page.packets.emplace_back();
        std::string &packet = page.packets[below(page.packets.size())];
        const size_t limit = std::min(MaxBody, std::max<size_t>(packet.size() * 2 + 64, 256));
        std::string buffer = packet;
        buffer.resize(limit);
        const size_t n = bytes(reinterpret_cast<uint8_t *>(&buffer[0]), packet.size(), limit);
        buffer.resize(std::min(n, limit));
        packet = buffer;
    } else if (choice < 70) {
        // Packets cut in two (at a header word when one lies inside) or two joined.
        if (page.packets.empty())
            page.packets.emplace_back();
        const size_t at = below(page.packets.size());
        if (below(2) && at + 1 < page.packets.size()) {
            page.packets[at] += page.packets[at + 1];
            page.packets.erase(page.packets.begin() + long(at + 1));
        } else {
            std::vector<std::string> pieces = split_at_headers(page.packets[at]);
            if (pieces.size() == 1) {
                const size_t cut = below(pieces[0].size() + 1);
                pieces = {pieces[0].substr(0, cut), pieces[0].substr(cut)};
            }
            page.packets.erase(page.packets.begin() + long(at));
            page.packets.insert(page.packets.begin() + long(at), pieces.begin(), pieces.end());
        }
    } else if (choice < 82) {
        // One field of the page's header.
        switch (below(6)) {
        case 0: page.flags = uint8_t(below(8)); break;
        case 1: page.flags ^= uint8_t(1u << below(3)); break;
        case 2: page.granule = below(2) ? ~uint64_t(0) : page.granule + below(4096) - 2048; break;
        case 3: page.granule = uint64_t(random()) << below(40); break;
        case 4: page.sequence += uint32_t(below(5)) - 2u; break;
        default: page.serial = below(2) ? s.pages[below(s.pages.size())].serial : uint32_t(random()); break;
        }
    } else if (choice < 94) {
        // Pages themselves: copied, dropped, swapped, or packets moved between them.
        const size_t a = below(s.pages.size()), b = below(s.pages.size());
        switch (below(5)) {
        case 0: s.pages.insert(s.pages.begin() + long(a), s.pages[b]); break;
        case 1:
            if (s.pages.size() > 1)
                s.pages.erase(s.pages.begin() + long(a));
            break;
        case 2: std::swap(s.pages[a], s.pages[b]); break;
        case 3:
            if (!s.pages[a].packets.empty()) {
                s.pages[b].packets.push_back(s.pages[a].packets.back());
                s.pages[a].packets.pop_back();
            }
            break;
        default: page.open_end = !page.open_end; break;
        }
    } else {
        // A packet cut short or dropped.
        if (!page.packets.empty()) {
            std::string &packet = page.packets[below(page.packets.size())];
            if (below(2))
                packet.resize(below(packet.size() + 1));
            else
                page.packets.erase(page.packets.begin() + long(below(page.packets.size())));
        }
    }
    return put_out(s, data, max_size);
}

size_t cross_over(const uint8_t *a, size_t a_size, const uint8_t *b, size_t b_size, uint8_t *out, size_t max_size,
                  unsigned seed) {
    std::minstd_rand random(seed);
    Stream first = read(a, a_size), second = read(b, b_size);
    Stream mixed;
    // The first pages of one stream, then the later pages of the other.
    const size_t keep = first.pages.empty() ? 0 : random() % (first.pages.size() + 1);
    const size_t from = second.pages.empty() ? 0 : random() % (second.pages.size() + 1);
    mixed.pages.assign(first.pages.begin(), first.pages.begin() + long(keep));
    mixed.pages.insert(mixed.pages.end(), second.pages.begin() + long(from), second.pages.end());
    mixed.tail = second.tail;
    return put_out(mixed, out, max_size);
}

} // namespace ogg_pages
