// LPK2 package streams, laid out field by field in little-endian order, and the
// zip archive around them.
#include "PackageWriter.h"

#include "Core/Text/Hash.h"
#include "Core/Text/StringUtil.h"
#include "DeviceWriter.h"
#include "SoundWriter.h"
#include "TextureWriter.h"

#include <lua.hpp>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace packwriter {

namespace {

const uint32_t RecordHeadSize = 16;
const size_t MaxPackageName = 31;

void put_u32(Bytes *out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v >> 16));
    out->push_back(uint8_t(v >> 24));
}

void set_u32(Bytes *out, size_t at, uint32_t v) {
    (*out)[at] = uint8_t(v);
    (*out)[at + 1] = uint8_t(v >> 8);
    (*out)[at + 2] = uint8_t(v >> 16);
    (*out)[at + 3] = uint8_t(v >> 24);
}

// A name, its NUL and zero padding: (length + 4) rounded down to a multiple of 4.
void put_name(Bytes *out, const std::string &name) {
    size_t room = (name.size() + 4) & ~size_t(3);
    out->insert(out->end(), name.begin(), name.end());
    out->insert(out->end(), room - name.size(), 0);
}

size_t name_room(const std::string &name) { return (name.size() + 4) & ~size_t(3); }

std::string file_name_of(const std::string &path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

void PackageWriter::add_record(const std::string &class_name, const std::string &name, const Bytes &payload) {
    add_record_named(class_name, _package + ":" + name, payload);
}

void PackageWriter::add_record_named(const std::string &class_name, const std::string &full_name,
                                     const Bytes &payload) {
    _records.push_back(Record{class_name, full_name, payload});
}

void PackageWriter::add_data_file(const std::string &path, const Bytes &contents) {
    std::string stored(path);
    for (char &c : stored)
        c = char(toupper(static_cast<unsigned char>(c)));
    add_record("InputDataFile", stored, contents);
}

void PackageWriter::add_script(const std::string &name, const Bytes &text) {
    Bytes payload;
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
        const char *message = lua_tostring(L, -1);
        *error = message ? message : "does not compile";
    }
    lua_close(L);
    return status == 0;
}

Bytes PackageWriter::build() const {
    Bytes dependencies, names;
    for (const std::string &d : _dependencies)
        put_name(&dependencies, d);
    for (const Record &r : _records)
        put_name(&names, r.full_name);

    const uint32_t d_size = uint32_t(dependencies.size());
    const uint32_t x_size = uint32_t(_records.size() * 8);
    const uint32_t n_size = uint32_t(names.size());
    const uint32_t names_at = 24 + d_size + x_size;
    const uint32_t table_at = 28 + d_size + x_size + n_size;

    // Where each record and each name lands.
    std::vector<uint32_t> record_at, name_at;
    uint32_t table_size = 0, name_offset = 0;
    for (const Record &r : _records) {
        record_at.push_back(table_at + table_size);
        name_at.push_back(names_at + name_offset);
        table_size += RecordHeadSize + uint32_t(r.payload.size());
        name_offset += uint32_t(name_room(r.full_name));
    }

    // The index: {hash of the full name, record position counted from offset 12},
    // sorted by hash so a reader may search it.
    std::vector<std::pair<uint32_t, uint32_t>> index;
    for (size_t i = 0; i < _records.size(); ++i)
        index.emplace_back(hash_string(_records[i].full_name.c_str()), record_at[i] - 12);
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
        put_u32(&out, uint32_t(RecordHeadSize - 4 + r.payload.size()));
        put_u32(&out, hash_string(r.class_name.c_str()));
        put_u32(&out, name_at[i]);
        put_u32(&out, 0);
        out.insert(out.end(), r.payload.begin(), r.payload.end());
    }
    // Positions were computed up front; the table length must agree with them.
    set_u32(&out, table_at - 4, table_size);
    return out;
}

std::string package_name_of(const std::string &archive_path) {
    std::string file = file_name_of(archive_path);
    size_t dot = file.find_last_of('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

bool PackageWriter::write(const std::string &archive_path, std::string *error) const {
    std::string name = package_name_of(archive_path);
    if (name != _package) {
        *error = "archive \"" + archive_path + "\" would load as package \"" + name + "\", not \"" + _package + "\"";
        return false;
    }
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
    return write_zip(archive_path, file_name_of(archive_path), stream, error);
}

bool write_zip(const std::string &archive_path, const std::string &entry_name, const Bytes &data,
               std::string *error) {
    zipFile zip = zipOpen64(archive_path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) {
        *error = "can't create \"" + archive_path + "\"";
        return false;
    }
    // A fixed date keeps archives of the same content byte for byte the same.
    zip_fileinfo info;
    memset(&info, 0, sizeof(info));
    info.tmz_date.tm_year = 2000;
    info.tmz_date.tm_mday = 1;
    bool ok = zipOpenNewFileInZip64(zip, entry_name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, data.size() >= 0xFFFFFFFFu) == ZIP_OK;
    // Written in slices: the call takes an unsigned count.
    for (size_t at = 0; ok && at < data.size();) {
        unsigned slice = unsigned(std::min<size_t>(data.size() - at, 1u << 20));
        ok = zipWriteInFileInZip(zip, data.data() + at, slice) == ZIP_OK;
        at += slice;
    }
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
    out->clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        out->insert(out->end(), buffer, buffer + n);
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

namespace {

// Splits a line into blank-separated tokens; double quotes group blanks. '#'
// outside quotes ends the line.
bool tokenize(const std::string &line, std::vector<std::string> *tokens, std::string *error) {
    tokens->clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                *error = "missing closing quote";
                return false;
            }
            tokens->push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = line.find_first_of(" \t\r#\"", i);
            if (end == std::string::npos)
                end = line.size();
            tokens->push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

bool parse_size(const std::string &text, uint32_t *out) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = uint32_t(std::stoul(text));
    return true;
}

std::string source_path(const std::string &base_dir, const std::string &path) {
    if (path.empty() || path[0] == '/' || base_dir.empty())
        return path;
    return base_dir + "/" + path;
}


std::string base_name_of(const std::string &path) {
    std::string file = file_name_of(path);
    size_t dot = file.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// "texture2d NAME PNG [options]"
bool texture_directive(const std::vector<std::string> &tokens, const std::string &base_dir, PackageWriter *writer,
                       std::string *problem) {
    TextureOptions options;
    for (size_t i = 3; i < tokens.size(); ++i)
        if (!parse_texture_option(tokens[i], &options, problem))
            return false;
    Image image;
    Bytes payload;
    if (!load_png(source_path(base_dir, tokens[2]), &image, problem) ||
        !make_texture(image, options, &payload, problem))
        return false;
    writer->add_record("Texture", tokens[1], payload);
    return true;
}

// "cubemap NAME +X -X +Y -Y +Z -Z [options]", a face given as "-" left out.
bool cubemap_directive(const std::vector<std::string> &tokens, const std::string &base_dir, PackageWriter *writer,
                       std::string *problem) {
    TextureOptions options;
    for (size_t i = 8; i < tokens.size(); ++i)
        if (!parse_texture_option(tokens[i], &options, problem))
            return false;
    Image images[6];
    const Image *faces[6] = {nullptr};
    for (int f = 0; f < 6; ++f) {
        if (tokens[2 + f] == "-")
            continue;
        if (!load_png(source_path(base_dir, tokens[2 + f]), &images[f], problem))
            return false;
        faces[f] = &images[f];
    }
    Bytes payload;
    if (!make_cube_texture(faces, options, &payload, problem))
        return false;
    writer->add_record("Texture", tokens[1], payload);
    return true;
}

// One atlas source: "FILE.png", "IMAGE=FILE.png", or a '*' pattern in the file
// name ("cards/*.png"), which adds every match in name order.
bool atlas_sources(const std::string &token, const std::string &base_dir, std::vector<AtlasImage> *images,
                   std::string *problem) {
    size_t eq = token.find('=');
    std::string image_name = eq == std::string::npos ? "" : token.substr(0, eq);
    std::string file = eq == std::string::npos ? token : token.substr(eq + 1);
    std::vector<std::string> paths;
    if (file_name_of(file).find('*') != std::string::npos) {
        size_t cut = file.find_last_of("/\\");
        std::string dir = source_path(base_dir, cut == std::string::npos ? "." : file.substr(0, cut));
        std::string pattern = file_name_of(file);
        std::error_code failed;
        for (const auto &entry : std::filesystem::directory_iterator(dir, failed))
            if (entry.is_regular_file() && WildcardMatch(pattern.c_str(), entry.path().filename().c_str()))
                paths.push_back(entry.path().string());
        if (failed || paths.empty()) {
            *problem = "no file matches \"" + file + "\"";
            return false;
        }
        if (!image_name.empty()) {
            *problem = "a pattern (\"" + file + "\") takes no image name";
            return false;
        }
        std::sort(paths.begin(), paths.end());
    } else {
        paths.push_back(source_path(base_dir, file));
    }
    for (const std::string &path : paths) {
        AtlasImage image;
        image.name = image_name.empty() ? base_name_of(path) : image_name;
        if (!load_png(path, &image.image, problem))
            return false;
        images->push_back(image);
    }
    return true;
}

// "atlas NAME PAGE_W PAGE_H SOURCE... [padding=N]"
bool atlas_directive(const std::vector<std::string> &tokens, const std::string &base_dir, PackageWriter *writer,
                     std::string *problem) {
    AtlasOptions options;
    if (!parse_size(tokens[2], &options.page_width) || !parse_size(tokens[3], &options.page_height)) {
        *problem = "page size \"" + tokens[2] + " " + tokens[3] + "\" is not two numbers";
        return false;
    }
    std::vector<AtlasImage> images;
    for (size_t i = 4; i < tokens.size(); ++i) {
        if (tokens[i].rfind("padding=", 0) == 0) {
            if (!parse_size(tokens[i].substr(8), &options.padding)) {
                *problem = "bad option \"" + tokens[i] + "\"";
                return false;
            }
        } else if (!atlas_sources(tokens[i], base_dir, &images, problem)) {
            return false;
        }
    }
    Bytes payload;
    if (!make_atlas(images, options, &payload, problem))
        return false;
    writer->add_record("TextureAtlas", tokens[1], payload);
    return true;
}

// "vertexdecl NAME ELEMENT...", "vertexprog NAME SOURCE", "fragmentshader NAME SOURCE",
// "stateblock NAME [SETTING...]": the device records, each a "DX9 " payload.
bool device_directive(const std::vector<std::string> &tokens, const std::string &base_dir, PackageWriter *writer,
                      std::string *problem) {
    const std::string &directive = tokens[0];
    std::vector<std::string> rest(tokens.begin() + 2, tokens.end());
    Bytes payload;
    if (directive == "vertexdecl") {
        if (!make_vertex_decl(rest, &payload, problem))
            return false;
        writer->add_record("VertexDecl", tokens[1], payload);
    } else if (directive == "stateblock") {
        if (!make_state_block(rest, &payload, problem))
            return false;
        writer->add_record("Driver3DState", tokens[1], payload);
    } else {
        bool vertex = directive == "vertexprog";
        Bytes code;
        if (!read_file(source_path(base_dir, tokens[2]), &code, problem) ||
            !make_shader(vertex ? ShaderKind::Vertex : ShaderKind::Fragment, code, &payload, problem))
            return false;
        writer->add_record(vertex ? "VertexProg" : "FragmentShader", tokens[1], payload);
    }
    return true;
}

} // namespace

bool read_description(const std::string &text, const std::string &base_dir, PackageWriter *writer,
                      std::string *error) {
    size_t line_no = 0;
    size_t at = 0;
    std::vector<std::string> tokens;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++line_no;

        std::string problem;
        if (!tokenize(line, &tokens, &problem)) {
            *error = "line " + std::to_string(line_no) + ": " + problem;
            return false;
        }
        if (tokens.empty())
            continue;
        const std::string &directive = tokens[0];
        Bytes bytes;
        if (directive == "depends" && tokens.size() == 2) {
            writer->add_dependency(tokens[1]);
        } else if (directive == "file" && (tokens.size() == 2 || tokens.size() == 3)) {
            if (!read_file(source_path(base_dir, tokens.back()), &bytes, &problem)) {
                *error = "line " + std::to_string(line_no) + ": " + problem;
                return false;
            }
            writer->add_data_file(tokens[1], bytes);
        } else if (directive == "record" && tokens.size() == 4) {
            if (!read_file(source_path(base_dir, tokens[3]), &bytes, &problem)) {
                *error = "line " + std::to_string(line_no) + ": " + problem;
                return false;
            }
            writer->add_record(tokens[1], tokens[2], bytes);
        } else if (directive == "sound" && tokens.size() == 3) {
            if (!make_sound(source_path(base_dir, tokens[2]), &bytes, &problem)) {
                *error = "line " + std::to_string(line_no) + ": " + problem;
                return false;
            }
            writer->add_record("AudioBuffer", tokens[1], bytes);
        } else if (directive == "script" && tokens.size() == 3) {
            if (!read_file(source_path(base_dir, tokens[2]), &bytes, &problem) ||
                !check_lua_syntax(tokens[2], bytes, &problem)) {
                *error = "line " + std::to_string(line_no) + ": " + problem;
                return false;
            }
            writer->add_script(tokens[1], bytes);
        } else if ((directive == "texture2d" && tokens.size() >= 3) || (directive == "cubemap" && tokens.size() >= 8) ||
                   (directive == "atlas" && tokens.size() >= 4)) {
            bool done = directive == "texture2d" ? texture_directive(tokens, base_dir, writer, &problem)
                        : directive == "cubemap" ? cubemap_directive(tokens, base_dir, writer, &problem)
                                                 : atlas_directive(tokens, base_dir, writer, &problem);
            if (!done) {
                *error = "line " + std::to_string(line_no) + ": " + problem;
                return false;
            }
        } else if ((directive == "vertexdecl" && tokens.size() >= 3) ||
                   (directive == "stateblock" && tokens.size() >= 2) ||
                   ((directive == "vertexprog" || directive == "fragmentshader") && tokens.size() == 3)) {
            if (!device_directive(tokens, base_dir, writer, &problem)) {
                *error = "line " + std::to_string(line_no) + ": " + problem;
                return false;
            }
        } else {
            *error = "line " + std::to_string(line_no) +
                     ": expected \"depends NAME\", \"file STORED [SOURCE]\", \"record CLASS NAME SOURCE\", "
                     "\"sound NAME WAV\", \"script NAME SOURCE\", \"texture2d NAME PNG [OPTION...]\", "
                     "\"cubemap NAME PNG*6 [OPTION...]\", "
                     "\"atlas NAME PAGE_W PAGE_H SOURCE... [padding=N]\", \"vertexdecl NAME ELEMENT...\", "
                     "\"vertexprog NAME SOURCE\", \"fragmentshader NAME SOURCE\" or \"stateblock NAME [SETTING...]\", "
                     "not \"" + line + "\"";
            return false;
        }
    }
    return true;
}

} // namespace packwriter
