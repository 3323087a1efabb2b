// Zip archives whose headers state what their bytes do not hold, for the tests and
// fuzz seeds of damaged packages: a one-entry archive, made here or by the package
// writer, with the fields that state its entry's sizes set afterwards.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lying_zip {

typedef std::vector<uint8_t> Bytes;

inline void set_u16(Bytes *zip, size_t at, uint32_t v) {
    (*zip)[at] = uint8_t(v);
    (*zip)[at + 1] = uint8_t(v >> 8);
}
inline void set_u32(Bytes *zip, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*zip)[at + i] = uint8_t(v >> (8 * i));
}
inline uint32_t u32_at(const Bytes &zip, size_t at) {
    return uint32_t(zip[at]) | uint32_t(zip[at + 1]) << 8 | uint32_t(zip[at + 2]) << 16 | uint32_t(zip[at + 3]) << 24;
}

// Where a one-entry archive states its entry: the local header at its start, the
// directory's entry and the directory's end, found by their signatures.
struct Fields {
    explicit Fields(const Bytes &zip) {
        const std::string text(zip.begin(), zip.end());
        central = text.rfind("PK\1\2");
        end = text.rfind("PK\5\6");
    }
    // Both headers' stored (compressed) or inflated (uncompressed) size.
    void set_stored(Bytes *zip, uint32_t v) const {
        set_u32(zip, 18, v);
        set_u32(zip, central + 20, v);
    }
    void set_inflated(Bytes *zip, uint32_t v) const {
        set_u32(zip, 22, v);
        set_u32(zip, central + 24, v);
    }
    uint32_t inflated(const Bytes &zip) const { return u32_at(zip, central + 24); }
    // The local header's extra field length, the directory's length of the entry's
    // name, and the end's count of entries (on this disk and in all).
    void set_extra_length(Bytes *zip, uint32_t v) const { set_u16(zip, 28, v); }
    void set_directory_name_length(Bytes *zip, uint32_t v) const { set_u16(zip, central + 28, v); }
    void set_entry_count(Bytes *zip, uint32_t v) const {
        set_u16(zip, end + 8, v);
        set_u16(zip, end + 10, v);
    }
    size_t central, end;
};

// Both headers of a one-entry archive state these sizes.
inline void claim_sizes(Bytes *zip, uint32_t stored, uint32_t inflated) {
    Fields at(*zip);
    at.set_stored(zip, stored);
    at.set_inflated(zip, inflated);
}

// An archive of one entry, `data` stored (not deflated) under `name`, as a zip tool
// writes it: no extra fields, no comment.
inline Bytes stored(const std::string &name, const Bytes &data) {
    Bytes zip;
    auto put = [&zip](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            zip.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t crc = uint32_t(crc32(0, data.data(), uInt(data.size())));
    const uint32_t size = uint32_t(data.size()), name_length = uint32_t(name.size());
    const uint32_t Version = 20, Stored = 0, Time = 0, Date = 0x21; // 1980-01-01
    put(0x04034b50u, 4);
    put(Version, 2), put(0, 2), put(Stored, 2), put(Time, 2), put(Date, 2);
    put(crc, 4), put(size, 4), put(size, 4), put(name_length, 2), put(0, 2);
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), data.begin(), data.end());
    const uint32_t directory = uint32_t(zip.size());
    put(0x02014b50u, 4);
    put(Version, 2), put(Version, 2), put(0, 2), put(Stored, 2), put(Time, 2), put(Date, 2);
    put(crc, 4), put(size, 4), put(size, 4), put(name_length, 2), put(0, 2), put(0, 2), put(0, 2), put(0, 2);
    put(0, 4), put(0, 4); // attributes; the local header's offset
    zip.insert(zip.end(), name.begin(), name.end());
    const uint32_t directory_size = uint32_t(zip.size()) - directory;
    put(0x06054b50u, 4);
    put(0, 2), put(0, 2), put(1, 2), put(1, 2);
    put(directory_size, 4), put(directory, 4), put(0, 2);
    return zip;
}

} // namespace lying_zip
