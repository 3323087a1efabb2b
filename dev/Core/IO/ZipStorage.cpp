// Zip archives read through minizip: an entry is inflated whole into one block
// and handed out as a memory stream that owns it, or read as it inflates.
#include "Core/IO/ZipStorage.h"

#include "Core/Debug/Log.h"
#include "Core/IO/Stream.h"
#include "Core/IO/InMemStream.h"
#include "Core/IO/OutMemStream.h"
#include "Core/IO/ZipEntryStream.h"
#include "Core/Text/StringUtil.h"
#include "Win32/FileOps.h"
#include "Win32/Files.h"

#include <cstring>
#include <new>
#include <unzip.h>

static const char *const Category = "StorageZip";

namespace {

enum : u32 {
    EntryNameSize = 1024,
    PathSize = 1024,
    ReadChunk = 1u << 30,
    MaxDeflateRatio = 1032,
    MeasureChunk = 16 * 1024
};

inline unzFile archive(void *handle) { return static_cast<unzFile>(handle); }

// The current entry's name, cut to the buffer; false when it cannot be read.
bool current_name(unzFile zip, char *name, u32 size) {
    unz_file_info info;
    if (unzGetCurrentFileInfo(zip, &info, name, size - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    name[info.size_filename < size - 1 ? info.size_filename : size - 1] = 0;
    return true;
}

bool ends_with(const char *text, const char *tail) {
    size_t n = strlen(text), m = strlen(tail);
    return m <= n && memcmp(text + n - m, tail, m) == 0;
}

// Inflates the open entry through a small buffer and opens it again: how many bytes
// it really yields (never more than its header claims), and whether they pass their
// checksum. False when it cannot be opened again.
bool measure_current(unzFile zip, u32 *yielded, bool *sound) {
    u8 scratch[MeasureChunk];
    int result;
    *yielded = 0;
    while ((result = unzReadCurrentFile(zip, scratch, sizeof(scratch))) > 0)
        *yielded += u32(result);
    // The checksum is checked once the whole claimed length has come.
    *sound = unzCloseCurrentFile(zip) == UNZ_OK && result == 0;
    return unzOpenCurrentFile(zip) == UNZ_OK;
}

} // namespace

StorageZip *StorageZip::create(const char *path) {
    StorageZip *storage = new StorageZip;
    if (!storage)
        return nullptr;
    if (!storage->open(path)) {
        delete storage;
        return nullptr;
    }
    return storage;
}

StorageZip::StorageZip()
    : _zip(nullptr), _file(nullptr), _file_size(0), _streamed(nullptr), _streams(mem_tmp()) {}

StorageZip::~StorageZip() { close(); }

bool StorageZip::open(const char *path) {
    close(); // a second open must not lose the first handle
    if (!path)
        return false;
    // The archive is found by the same rules as every other file.
    char native[PathSize];
    if (!platform_native_path(path, native, sizeof(native)))
        return false;
    _zip = unzOpen(native);
    // Without this second handle stored entries go through the library, only slower,
    // and are measured as deflated ones are.
    if (_zip)
        _file = platform_fopen(native, "rb");
    _file_size = 0;
    if (_file && fseeko(static_cast<FILE *>(_file), 0, SEEK_END) == 0) {
        const off_t end = ftello(static_cast<FILE *>(_file));
        _file_size = end > 0 ? u64(end) : 0;
    }
    return _zip != nullptr;
}

bool StorageZip::close() {
    if (!_zip)
        return false;
    if (_streamed) {
        _streamed->detach();
        _streamed = nullptr;
    }
    unzClose(archive(_zip));
    _zip = nullptr;
    if (_file)
        fclose(static_cast<FILE *>(_file));
    _file = nullptr;
    return true;
}

bool StorageZip::_open_current(const char *name, u32 *size, ZipStoredEntry *stored) {
    *size = 0;
    if (!_zip || !name)
        return false;
    if (_streamed) {
        Log::error(Category, "can't open entry \"%s\" while another is read as it inflates\n", name);
        return false;
    }
    unzFile zip = archive(_zip);
    if (unzLocateFile(zip, name, 1) != UNZ_OK)
        return false; // no such entry: the caller decides whether that is worth a word
    unz_file_info info;
    if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        Log::error(Category, "can't read the header of entry \"%s\"\n", name);
        return false;
    }
    if (info.uncompressed_size > 0xFFFFFFFFul) {
        Log::error(Category, "entry \"%s\" is too large (%lu bytes)\n", name, info.uncompressed_size);
        return false;
    }
    // Deflate makes nothing smaller than about a thousandth of itself, and a stored
    // entry keeps its size: a header that claims more lies, and no block of that
    // size is taken (the heap could not give it).
    const u64 most = info.compression_method == 0 ? u64(info.compressed_size)
                                                  : u64(info.compressed_size) * MaxDeflateRatio + 1024;
    if (u64(info.uncompressed_size) > most) {
        Log::error(Category, "entry \"%s\" is damaged (%lu bytes claimed from %lu stored)\n", name,
                   info.uncompressed_size, info.compressed_size);
        return false;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        Log::error(Category, "can't open entry \"%s\"\n", name);
        return false;
    }
    // The sizes in the headers are only claims: what is read for the entry must be
    // in the archive's file before any block of that size is taken.
    const u64 begins = u64(unzGetCurrentFileZStreamPos64(zip));
    const bool bounded = _file && _file_size > 0;
    if (bounded) {
        const u64 there = begins < _file_size ? _file_size - begins : 0;
        if (u64(info.compressed_size) > there) {
            Log::error(Category, "entry \"%s\" is damaged (%lu bytes stored, the archive holds %llu from there on)\n",
                       name, info.compressed_size, static_cast<unsigned long long>(there));
            unzCloseCurrentFile(zip);
            return false;
        }
    }
    // What deflated data yields is known only once it is inflated: it is, once.
    if (info.compression_method != 0 || !bounded) {
        u32 yielded = 0;
        bool sound = false;
        const bool reopened = measure_current(zip, &yielded, &sound);
        if (yielded != info.uncompressed_size || !sound || !reopened) {
            if (yielded != info.uncompressed_size)
                Log::error(Category, "entry \"%s\" is damaged (%u of %lu bytes inflated)\n", name, yielded,
                           info.uncompressed_size);
            else
                Log::error(Category, "entry \"%s\" is damaged (%s)\n", name,
                           reopened ? "checksum mismatch" : "can't open it again");
            if (reopened)
                unzCloseCurrentFile(zip);
            return false;
        }
    }
    *size = u32(info.uncompressed_size);
    if (stored) {
        *stored = ZipStoredEntry{nullptr, 0, 0};
        // Method 0 without encryption: the bytes lie as they are after the local header.
        if (bounded && info.compression_method == 0 && !(info.flag & 1u)) {
            stored->file = static_cast<FILE *>(_file);
            stored->offset = begins;
            stored->crc = u32(info.crc);
        }
    }
    return true;
}

bool StorageZip::_read_entry(const char *name, void **block, u32 *size) {
    *block = nullptr;
    *size = 0;
    u32 total = 0;
    if (!_open_current(name, &total))
        return false;
    unzFile zip = archive(_zip);
    void *data = ::operator new(total ? total : 1, std::nothrow);
    if (!data) {
        Log::error(Category, "out of memory for entry \"%s\" (%u bytes)\n", name, total);
        unzCloseCurrentFile(zip);
        return false;
    }
    // One read for any entry below a gigabyte; the library's count is an int.
    u32 got = 0;
    int result = 0;
    while (got < total) {
        u32 chunk = total - got < ReadChunk ? total - got : ReadChunk;
        result = unzReadCurrentFile(zip, static_cast<u8 *>(data) + got, chunk);
        if (result <= 0)
            break;
        got += u32(result);
    }
    // A short entry is damaged, not a partly filled block; so is a wrong checksum.
    int closed = unzCloseCurrentFile(zip);
    if (result < 0 || got < total || closed == UNZ_CRCERROR) {
        if (closed == UNZ_CRCERROR && result >= 0 && got == total)
            Log::error(Category, "entry \"%s\" is damaged (checksum mismatch)\n", name);
        else
            Log::error(Category, "entry \"%s\" is damaged (%u of %u bytes read, code %d)\n", name, got, total,
                       result);
        ::operator delete(data);
        return false;
    }
    *block = data;
    *size = total;
    return true;
}

template <class S> S *StorageZip::_open_entry(const char *name) {
    void *block;
    u32 size;
    if (!_read_entry(name, &block, &size))
        return nullptr;
    S *stream = new S(block, size, true);
    if (!stream) {
        ::operator delete(block);
        Log::error(Category, "out of memory for entry \"%s\"\n", name);
        return nullptr;
    }
    u32 before = _streams.count();
    _streams.append(stream);
    if (_streams.count() == before) {
        delete stream;
        Log::error(Category, "out of memory for entry \"%s\"\n", name);
        return nullptr;
    }
    return stream;
}

InStream *StorageZip::open_input(const char *name) { return _open_entry<OwnedInMemStream>(name); }

OutStream *StorageZip::open_output(const char *name) { return _open_entry<OwnedOutMemStream>(name); }

ZipEntryStream *StorageZip::open_streamed(const char *name) {
    u32 size = 0;
    ZipStoredEntry stored;
    if (!_open_current(name, &size, &stored))
        return nullptr;
    ZipEntryStream *stream = new (std::nothrow) ZipEntryStream(_zip, size, &stored);
    u32 before = _streams.count();
    if (stream)
        _streams.append(stream);
    if (!stream || _streams.count() == before) {
        delete stream;
        unzCloseCurrentFile(archive(_zip));
        Log::error(Category, "out of memory for entry \"%s\"\n", name);
        return nullptr;
    }
    _streamed = stream;
    return stream;
}

bool StorageZip::verify_streamed(ZipEntryStream *stream, const char *name) {
    if (stream->verify())
        return true;
    Log::error(Category, "entry \"%s\" is damaged (it does not inflate to its size or fails its checksum)\n",
               name ? name : "");
    return false;
}

void StorageZip::close_stream(Stream *stream) {
    i32 at = stream ? _streams.index_of(stream) : -1;
    if (at < 0) {
        Log::warning(Category, "attempt to close not open file, ignoring\n");
        return;
    }
    if (stream == _streamed)
        _streamed = nullptr;
    _streams.erase(u32(at));
    delete stream;
}

bool StorageZip::enum_entries(const char *wildcard, DynArray<AString> *out) {
    if (!_zip || !out)
        return false;
    unzFile zip = archive(_zip);
    unzGoToFirstFile(zip);
    for (;;) {
        char name[EntryNameSize];
        if (!current_name(zip, name, sizeof(name))) {
            unzGoToFirstFile(zip);
            return false;
        }
        if (WildcardMatch(wildcard, name)) {
            AString copy;
            copy.set(name);
            out->append(copy);
        }
        int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE) {
            unzGoToFirstFile(zip);
            return true;
        }
    }
}

bool StorageZip::exists(const char *name) {
    if (!_zip || !name)
        return false;
    // A name with '*' is a pattern; a plain one matches every entry ending in it
    // (compared directly, so a repeated ending cannot hide a match).
    bool pattern = strchr(name, '*') != nullptr;
    AString wildcard;
    if (pattern) {
        if (strlen(name) >= EntryNameSize)
            return false; // longer than any name we read
        wildcard.set("*");
        wildcard.append(name);
    }
    unzFile zip = archive(_zip);
    unzGoToFirstFile(zip);
    for (;;) {
        char entry[EntryNameSize];
        if (!current_name(zip, entry, sizeof(entry)))
            return false;
        if (pattern ? WildcardMatch(wildcard.text(), entry) : ends_with(entry, name))
            return true;
        if (unzGoToNextFile(zip) == UNZ_END_OF_LIST_OF_FILE) {
            unzGoToFirstFile(zip);
            return false;
        }
    }
}
