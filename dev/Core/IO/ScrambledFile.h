// Files kept on disk with every byte shifted by a repeating key: written like any
// output file and scrambled on close, unscrambled whole on open and read as usual.
// The key is the owner's (an application setting); the engine holds none.
#pragma once

#include "Core/Text/AString.h"
#include "Core/IO/Stream.h"
#include "Core/IO/InputDiskFile.h"
#include "Core/IO/OutputDiskFile.h"

// A cyclic keyed byte adder. The key position carries over from call to call, so a
// buffer may be worked in pieces; a key of length 0 leaves every byte as it is.
class ByteScrambler {
public:
    ByteScrambler(const u8 *key, u32 length);
    ~ByteScrambler();
    ByteScrambler(const ByteScrambler &) = delete;
    ByteScrambler &operator=(const ByteScrambler &) = delete;

    // byte -= key[position], modulo 256.
    void scramble(u8 *buffer, u32 count);
    // byte += key[position], modulo 256: undoes scramble from the same position.
    void descramble(u8 *buffer, u32 count);

    // False when the key could not be copied (it then acts as an empty key).
    bool has_key_copy() const { return _key || _wanted == 0; }
    u32 position() const { return _position; }

private:
    u8 *_key;
    u32 _length;
    u32 _position;
    u32 _wanted;
};

// The key text the owner gives either scrambled file before opening or closing it.
class ScrambleKey {
public:
    // False when memory is short; the old key then stays.
    bool set_key(const char *key) { return _key.set(key); }

protected:
    AString _key;
};

// Written with the ordinary writes after OutputDiskFile::open; only this close()
// scrambles. Destroyed without it, the file stays plain.
class ScrambledOutputDiskFile : public OutputDiskFile, public ScrambleKey {
public:
    ScrambledOutputDiskFile() {}

    // Scrambles everything written, then flushes and closes. False when anything
    // written was lost (a replacing file then leaves its target as it was), or
    // without a file.
    bool close();
};

// The whole file read into a private block and unscrambled there; the file on disk
// is never changed.
class ScrambledInputDiskFile : public InputDiskFile, public ScrambleKey {
public:
    ScrambledInputDiskFile() {}
    ~ScrambledInputDiskFile() override;

    // False, without a log line and with the stream left empty, for a missing,
    // empty or unreadable file.
    bool open(const char *path) override;

private:
    void _release_block();

    u8 *_block = nullptr;
};
