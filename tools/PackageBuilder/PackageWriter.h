// Writes resource packages: an LPK2 package stream inside a zip archive whose one
// entry is named like the archive. Shared by the vantas-pack command and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packwriter {

typedef std::vector<uint8_t> Bytes;

struct Record {
    std::string class_name; // its hash_string is the record's class id
    std::string full_name;  // "<package>:<own name>"
    Bytes payload;          // the bytes after the 16-byte record head
};

class PackageWriter {
public:
    // The package name is the archive's file name without its extension.
    explicit PackageWriter(const std::string &package_name) : _package(package_name) {}

    const std::string &package_name() const { return _package; }
    const std::vector<std::string> &dependencies() const { return _dependencies; }
    const std::vector<Record> &records() const { return _records; }

    void add_dependency(const std::string &name) { _dependencies.push_back(name); }
    // A record of any class under "<package>:<name>".
    void add_record(const std::string &class_name, const std::string &name, const Bytes &payload);
    // A record under a full name given whole (a test may name another package).
    void add_record_named(const std::string &class_name, const std::string &full_name, const Bytes &payload);
    // A packaged data file ("InputDataFile"), stored under its path upper-cased,
    // which is how the file system asks for it.
    void add_data_file(const std::string &path, const Bytes &contents);
    // A "LuaScript" record under "<package>:<name>": the text's length, then the text.
    void add_script(const std::string &name, const Bytes &text);

    // The LPK2 package stream.
    Bytes build() const;
    // Writes the archive; its file name without extension must be the package name.
    bool write(const std::string &archive_path, std::string *error) const;

private:
    std::string _package;
    std::vector<std::string> _dependencies;
    std::vector<Record> _records;
};

enum class ZipMethod { Deflate, Store };

// A zip archive (replaced when it exists) holding one entry, deflated unless told.
bool write_zip(const std::string &archive_path, const std::string &entry_name, const Bytes &data,
               std::string *error, ZipMethod method = ZipMethod::Deflate);

bool read_file(const std::string &path, Bytes *out, std::string *error);

// Compiles a Lua text without running it; false with the compiler's message
// ("boot.lua:3: ...") when it does not compile.
bool check_lua_syntax(const std::string &chunk_name, const Bytes &text, std::string *error);

// The last part of a path, after its last '/' or '\\'.
std::string file_name_of(const std::string &path);

// The package name of an archive path: its file name up to the last '.'.
std::string package_name_of(const std::string &archive_path);

// Reads a package description into `writer`. One directive a line, '#' starts a
// comment, a token with blanks goes in double quotes; relative source paths are
// taken against base_dir:
//   depends NAME                  a package loaded before this one
//   file STORED [SOURCE]          a packaged data file; SOURCE defaults to STORED
//   record CLASS NAME SOURCE      a record of CLASS whose payload is SOURCE's bytes
//   sound NAME WAV                an "AudioBuffer" record from a WAV (or Ogg Vorbis) file
//   script NAME SOURCE            a "LuaScript" record from a Lua file (its syntax checked)
//   texture2d NAME PNG [OPTION...]          a "Texture" record (TEX1) from a PNG image
//   cubemap NAME PNG PNG PNG PNG PNG PNG [OPTION...]   a cube "Texture" record ("-": no face)
//   atlas NAME PAGE_W PAGE_H SOURCE... [padding=N]  a "TextureAtlas" record (IMGS)
//   vertexdecl NAME ELEMENT...    a "VertexDecl" record; ELEMENT is STREAM:OFFSET:TYPE:USAGE[:INDEX]
//   vertexprog NAME SOURCE        a "VertexProg" record of SOURCE's compiled byte code
//   fragmentshader NAME SOURCE    a "FragmentShader" record of SOURCE's compiled byte code
//   stateblock NAME [SETTING...]  a "Driver3DState" record; SETTING is STATE=VALUE or sN.STATE=VALUE
// (see README.md for the options and sources).
// Errors name the line: "line 3: ...". It comes with vantas_packwriter (it reads sounds
// through the engine); the rest of this header needs only vantas_packwriter_core.
bool read_description(const std::string &text, const std::string &base_dir, PackageWriter *writer,
                      std::string *error);

} // namespace packwriter
