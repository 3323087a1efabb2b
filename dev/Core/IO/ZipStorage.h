// Read access to the entries of one zip archive: an entry is decompressed whole
// into memory and handed out as a memory stream that the storage keeps track of.
#pragma once

#include "Core/Text/AString.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/DynArray.h"
#include "Core/Base/Types.h"

class Stream;
class InStream;
class OutStream;
class ZipEntryStream;
struct ZipStoredEntry;

// A set of named entries readable (and writable) as streams.
class Storage {
public:
    virtual ~Storage() {}
    virtual bool close() = 0;
    virtual InStream *open_input(const char *name) = 0;
    virtual OutStream *open_output(const char *name) = 0;
    virtual void close_stream(Stream *stream) = 0;
    // Appends the matching entry names to `out`, which keeps what it held.
    virtual bool enum_entries(const char *wildcard, DynArray<AString> *out) = 0;
    virtual bool exists(const char *name) = 0;
    virtual bool open(const char *path) = 0;
};

class StorageZip : public Storage {
public:
    // A storage over the archive at `path`, or null when it cannot be opened.
    static StorageZip *create(const char *path);

    StorageZip();
    // Closes the archive; streams still handed out stay valid and are not deleted.
    ~StorageZip() override;
    StorageZip(const StorageZip &) = delete;
    StorageZip &operator=(const StorageZip &) = delete;

    bool close() override;
    // The entry named exactly `name` ('/' separators, letter case included),
    // decompressed whole; null when missing or damaged.
    InStream *open_input(const char *name) override;
    // A writable copy of the entry in memory; the archive is never changed.
    OutStream *open_output(const char *name) override;
    void close_stream(Stream *stream) override;
    bool enum_entries(const char *wildcard, DynArray<AString> *out) override;
    // True when some entry's name ends in `name`; the archive's current entry
    // then stays on it.
    bool exists(const char *name) override;
    bool open(const char *path) override;

    // The entry named exactly `name`, inflated as it is read: large reads go
    // straight into the reader's memory. While it is open the archive serves no other
    // entry; it is closed with close_stream. Null when missing or refused.
    ZipEntryStream *open_streamed(const char *name);
    // Reads what is left of a streamed entry and checks its length and checksum;
    // false, with a line naming the entry, when it is damaged.
    bool verify_streamed(ZipEntryStream *stream, const char *name);

    bool is_open() const { return _zip != nullptr; }
    // How many entry streams are handed out and not yet closed.
    u32 stream_count() const { return _streams.count(); }

private:
    // Decompresses the named entry into a block from ::operator new; false when
    // the entry is missing, too large or does not decompress to its full size.
    bool _read_entry(const char *name, void **block, u32 *size);
    // Finds the named entry, checks what its header claims against the archive (a
    // stored entry's bytes must be in the file, a deflated one must inflate to its
    // size) and opens it as the archive's current one; false after the log line
    // (silent when missing).
    // With `stored`, also where a stored entry's bytes lie in the file (its file
    // stays null for a deflated one).
    bool _open_current(const char *name, u32 *size, ZipStoredEntry *stored = nullptr);
    // The entry read whole into a stream of kind S that owns the block, kept among the
    // open streams; null after the log line when it cannot be.
    template <class S> S *_open_entry(const char *name);

    void *_zip;              // the minizip archive handle
    void *_file;             // the archive's file again, for reading stored entries straight
    u64 _file_size;          // its length, which bounds what any entry can hold
    ZipEntryStream *_streamed; // the entry being read as it inflates, if any
    Array<Stream *> _streams;
};
