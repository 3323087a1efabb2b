// LPK2 package streams, laid out field by field in little-endian order, and the
// zip archive around them.
#include "PackageWriter.h"

#include "Core/Text/Hash.h"
#include "Core/Text/StringUtil.h"

#include <lua.hpp>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace packwriter {

namespace {

// Four 32-bit fields, as build() writes them: the length of what follows, the class hash, the
// name's position and a zero. The sizes computed there rely on this value, so a change to the head
// has to be made in both places.
const uint32_t RecordHeadSize = 16;
const size_t MaxPackageName = 31;

// Shifts instead of a memory copy keep the byte order little-endian on any host.
void put_u32(Bytes *out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v >> 16));
    out->push_back(uint8_t(v >> 24));
}

// Overwrites four bytes that must exist already; the vector does not grow.
void set_u32(Bytes *out, size_t at, uint32_t v) {
    (*out)[at] = uint8_t(v);
    (*out)[at + 1] = uint8_t(v >> 8);
    (*out)[at + 2] = uint8_t(v >> 16);
    (*out)[at + 3] = uint8_t(v >> 24);
}

// A name, its NUL and zero padding: (length + 4) rounded down to a multiple of 4.
void put_name(Bytes *out, const std::string &name) {
    // The room exceeds the length by 1 to 4, so there is space for the NUL in each case: 3
    // characters take 4 bytes, 4 take 8, and an empty name takes 4.
    size_t room = (name.size() + 4) & ~size_t(3);
    out->insert(out->end(), name.begin(), name.end());
    out->insert(out->end(), room - name.size(), 0);
}

// Must give the same size as put_name writes, since build() computes name positions from it.
size_t name_room(const std::string &name) { return (name.size() + 4) & ~size_t(3); }

} // namespace

// A path that ends in a separator gives an empty name.
std::string file_name_of(const std::string &path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// In package "cards", the name "king" becomes "cards:king".
void PackageWriter::add_record(const std::string &class_name, const std::string &name, const Bytes &payload) {
    add_record_named(class_name, _package + ":" + name, payload);
}

// Takes the name unchecked; write() later refuses one without ':'. A name added twice gives two
// records.
void PackageWriter::add_record_named(const std::string &class_name, const std::string &full_name,
                                     const Bytes &payload) {
    _records.push_back(Record{class_name, full_name, payload});
}

void PackageWriter::add_data_file(const std::string &path, const Bytes &contents) {
    std::string stored(path);
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    // "data/a.txt" is stored as "DATA/A.TXT", with its separators kept.
    for (char &c : stored)
        c = char(toupper(static_cast<unsigned char>(c)));
    add_record("InputDataFile", stored, contents);
}

void PackageWriter::add_script(const std::string &name, const Bytes &text) {
    Bytes payload;
    // The length counts the text alone, without itself or a closing NUL: 10 bytes of text make a
    // payload of 14.
    put_u32(&payload, uint32_t(text.size()));
    payload.insert(payload.end(), text.begin(), text.end());
    add_record("LuaScript", name, payload);
}

bool check_lua_syntax(const std::string &chunk_name, const Bytes &text, std::string *error) {
    lua_State *L = luaL_newstate();
    if (!L) {
        *error = "no memory to check \"" + chunk_name + "\"";
        return false;
    }
    // "@name" makes the compiler name the file itself in its messages.
    std::string source = "@" + chunk_name;
    int status = luaL_loadbuffer(L, reinterpret_cast<const char *>(text.data()), text.size(), source.c_str());
    if (status != 0) {
        // The message belongs to the Lua state, so it is copied into *error before lua_close frees
        // it.
        const char *message = lua_tostring(L, -1);
        *error = message ? message : "does not compile";
    }
    lua_close(L);
    return status == 0;
}

// Lays out, in order: tag, two zero words, then dependencies, index, names and records, each
// behind its byte count. Example without dependencies, with one record "p:a" of 10 payload bytes:
// the index takes 8 bytes and the name 4, so names_at is 32, table_at is 40, the table has 26
// bytes and the stream 66.
Bytes PackageWriter::build() const {
    Bytes dependencies, names;
    for (const std::string &d : _dependencies)
        put_name(&dependencies, d);
    for (const Record &r : _records)
        put_name(&names, r.full_name);

    const uint32_t d_size = uint32_t(dependencies.size());
    const uint32_t x_size = uint32_t(_records.size() * 8);
    const uint32_t n_size = uint32_t(names.size());
    // 24 is the tag, the two zero words and three counts; table_at adds the fourth count, which
    // stands right before the first record.
    const uint32_t names_at = 24 + d_size + x_size;
    const uint32_t table_at = 28 + d_size + x_size + n_size;

    // Where each record and each name lands.
    std::vector<uint32_t> record_at, name_at;
    uint32_t table_size = 0, name_offset = 0;
    for (const Record &r : _records) {
        record_at.push_back(table_at + table_size);
        name_at.push_back(names_at + name_offset);
        // Payloads are not padded, so a record starts right where the one before it ends.
        table_size += RecordHeadSize + uint32_t(r.payload.size());
        name_offset += uint32_t(name_room(r.full_name));
    }

    // The index: {hash of the full name, record position counted from offset 12},
    // sorted by hash so a reader may search it.
    std::vector<std::pair<uint32_t, uint32_t>> index;
    // Positions are paired with hashes before sorting. The records themselves stay in the order
    // they were added; in the example above the index holds 40 - 12 = 28.
    for (size_t i = 0; i < _records.size(); ++i)
        index.emplace_back(hash_string(_records[i].full_name.c_str()), record_at[i] - 12);
    // Stable, so records with equal hashes keep the order in which they were added.
    std::stable_sort(index.begin(), index.end(),
                     [](const std::pair<uint32_t, uint32_t> &a, const std::pair<uint32_t, uint32_t> &b) {
                         return a.first < b.first;
                     });

    Bytes out;
    out.reserve(table_at + table_size);
    for (char c : {'L', 'P', 'K', '2'})
        out.push_back(uint8_t(c));
    put_u32(&out, 0);
    put_u32(&out, 0);
    put_u32(&out, d_size);
    out.insert(out.end(), dependencies.begin(), dependencies.end());
    put_u32(&out, x_size);
    for (const auto &entry : index) {
        put_u32(&out, entry.first);
        put_u32(&out, entry.second);
    }
    put_u32(&out, n_size);
    out.insert(out.end(), names.begin(), names.end());
    put_u32(&out, table_size);
    for (size_t i = 0; i < _records.size(); ++i) {
        const Record &r = _records[i];
        // The length leaves out its own four bytes: 12 + 10 = 22 for a payload of 10.
        put_u32(&out, uint32_t(RecordHeadSize - 4 + r.payload.size()));
        put_u32(&out, hash_string(r.class_name.c_str()));
        // Counted from the start of the stream, unlike the index positions, which count from
        // offset 12.
        put_u32(&out, name_at[i]);
        put_u32(&out, 0);
        out.insert(out.end(), r.payload.begin(), r.payload.end());
    }
    // Positions were computed up front; the table length must agree with them.
    set_u32(&out, table_at - 4, table_size);
    return out;
}

// "out/cards.v2.zip" gives "cards.v2". A file called ".zip" gives an empty name, which write()
// refuses.
std::string package_name_of(const std::string &archive_path) {
    std::string file = file_name_of(archive_path);
    size_t dot = file.find_last_of('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

// All checks come before write_zip, so a refused package leaves an existing archive as it was.
bool PackageWriter::write(const std::string &archive_path, std::string *error) const {
    std::string name = package_name_of(archive_path);
    if (name != _package) {
        *error = "archive \"" + archive_path + "\" would load as package \"" + name + "\", not \"" + _package + "\"";
        return false;
    }
    // ':' separates the package from the record's own name in a full name, so the package name
    // can't contain one.
    if (_package.empty() || _package.size() > MaxPackageName || _package.find(':') != std::string::npos) {
        *error = "package name \"" + _package + "\" must have 1 to 31 characters and no ':'";
        return false;
    }
    for (const Record &r : _records) {
        if (r.full_name.find(':') == std::string::npos) {
            *error = "record name \"" + r.full_name + "\" has no package prefix";
            return false;
        }
    }
    Bytes stream = build();
    // Stored, not deflated: texture pages are most of a package, and the program
    // copies them several times quicker than it inflates them while the player
    // waits for the first frame; the archive stays a plain zip with its checksum.
    return write_zip(archive_path, file_name_of(archive_path), stream, error, ZipMethod::Store);
}

bool write_zip(const std::string &archive_path, const std::string &entry_name, const Bytes &data,
               std::string *error, ZipMethod method) {
    zipFile zip = zipOpen64(archive_path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) {
        *error = "can't create \"" + archive_path + "\"";
        return false;
    }
    // A fixed date keeps archives of the same content byte for byte the same.
    zip_fileinfo info;
    // Zeroing also leaves dosDate at 0, which makes minizip use tmz_date, and the month at 0,
    // which is January.
    memset(&info, 0, sizeof(info));
    info.tmz_date.tm_year = 2000;
    info.tmz_date.tm_mday = 1;
    bool ok = zipOpenNewFileInZip64(zip, entry_name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    method == ZipMethod::Store ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION,
                                    data.size() >= 0xFFFFFFFFu) == ZIP_OK;
    // Written in slices: the call takes an unsigned count.
    for (size_t at = 0; ok && at < data.size();) {
        // At most 1 MiB a call: 2500000 bytes go out as 1048576, 1048576 and 402848. Empty data
        // skips the loop and leaves an empty entry.
        unsigned slice = unsigned(std::min<size_t>(data.size() - at, 1u << 20));
        ok = zipWriteInFileInZip(zip, data.data() + at, slice) == ZIP_OK;
        at += slice;
    }
    // The close calls stand left of && so that they run even after an earlier failure; the other
    // way round, a failed write would leave the archive open.
    ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok)
        *error = "can't write \"" + archive_path + "\"";
    return ok;
}

bool read_file(const std::string &path, Bytes *out, std::string *error) {
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) {
        *error = "can't open \"" + path + "\"";
        return false;
    }
    // Cleared after the file has opened, so a failed open leaves *out untouched.
    out->clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        out->insert(out->end(), buffer, buffer + n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // has to be asked before fclose.
    bool ok = !ferror(file);
    fclose(file);
    if (!ok)
        *error = "can't read \"" + path + "\"";
    else if (out->size() > 0xFFFFFFF0u) {
        *error = "\"" + path + "\" is too large for a package record";
        ok = false;
    }
    return ok;
}

} // namespace packwriter
