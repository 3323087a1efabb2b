// The package description language: one directive a line, each turned into the
// records of a package. Sounds are read by the engine's own loader (SoundWriter),
// so this part of the writer stands above the engine while the rest needs only the core.
#include "PackageWriter.h"

#include "Core/Text/StringUtil.h"
#include "DeviceWriter.h"
#include "SoundWriter.h"
#include "TextureWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace packwriter {

namespace {

// Splits a line into blank-separated tokens; double quotes group blanks. '#'
// outside quotes ends the line.
bool tokenize(const std::string &line, std::vector<std::string> *tokens, std::string *error) {
    // read_description reuses one vector for each line, so the tokens of the line before have to
    // go first.
    tokens->clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // '\r' counts as a blank, so a line that ends in CRLF gives the same tokens as one that
        // ends in LF.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            // There is no escape character: the next '"' closes the token, and a '#' before it is
            // plain text. The caller passes one line at a time, so a quoted token can't run on
            // into the next line.
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                *error = "missing closing quote";
                return false;
            }
            // The quotes themselves are dropped. "" gives an empty token, which still counts
            // towards the number of tokens a directive needs.
            tokens->push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            // A quote or '#' ends a plain token even without a blank before it: a"b c"#d gives the
            // two tokens a and b c, and the rest is a comment.
            size_t end = line.find_first_of(" \t\r#\"", i);
            if (end == std::string::npos)
                end = line.size();
            tokens->push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

// Takes one to nine decimal digits, without sign or blanks. Nine digits reach 999999999 at most,
// which fits in 32 bits, so stoul can't throw here and the cast loses nothing. On failure *out
// keeps its value.
bool parse_size(const std::string &text, uint32_t *out) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = uint32_t(std::stoul(text));
    return true;
}

// Base "pkg" and path "img/a.png" give "pkg/img/a.png". A path that starts with '/' is taken as it
// is, and an empty path stays empty instead of turning into the base directory.
std::string source_path(const std::string &base_dir, const std::string &path) {
    if (path.empty() || path[0] == '/' || base_dir.empty())
        return path;
    return base_dir + "/" + path;
}


// Cuts at the last dot, so "cards/king.red.png" gives "king.red". A dot in first place does not
// start an extension: ".png" stays whole, which keeps the name from becoming empty.
std::string base_name_of(const std::string &path) {
    std::string file = file_name_of(path);
    size_t dot = file.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// "texture2d NAME PNG [options]"
bool texture_directive(const std::vector<std::string> &tokens, const std::string &base_dir, PackageWriter *writer,
                       std::string *problem) {
    TextureOptions options;
    // Tokens 0 to 2 are the directive, NAME and PNG, whose presence read_description has checked.
    // Options come first, so a bad one fails before the image is read.
    for (size_t i = 3; i < tokens.size(); ++i)
        if (!parse_texture_option(tokens[i], &options, problem))
            return false;
    Image image;
    Bytes payload;
    // make_texture needs the image that load_png fills, and || stops at the first failure. The
    // record is added after both, so a failed line leaves no record behind.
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
    // The six faces take tokens 2 to 7, so options start at 8.
    for (size_t i = 8; i < tokens.size(); ++i)
        if (!parse_texture_option(tokens[i], &options, problem))
            return false;
    Image images[6];
    // Entries point into images, which therefore has to live until make_cube_texture returns.
    const Image *faces[6] = {nullptr};
    for (int f = 0; f < 6; ++f) {
        // A face left out keeps its null pointer and its place; the later ones don't move up. With
        // "-" as the third face, faces[2] is null and -Y is still faces[3].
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
    // The first '=' splits the token: "king=img/k1.png" gives the name "king" and the file
    // "img/k1.png". Without a name in front, the image is named after its file further down.
    size_t eq = token.find('=');
    std::string image_name = eq == std::string::npos ? "" : token.substr(0, eq);
    std::string file = eq == std::string::npos ? token : token.substr(eq + 1);
    std::vector<std::string> paths;
    // The '*' is looked for in the last path part alone; in a directory part it is an ordinary
    // character.
    if (file_name_of(file).find('*') != std::string::npos) {
        size_t cut = file.find_last_of("/\\");
        // A pattern without a directory, such as "*.png", searches "." under base_dir: base "pkg"
        // gives "pkg/.".
        std::string dir = source_path(base_dir, cut == std::string::npos ? "." : file.substr(0, cut));
        std::string pattern = file_name_of(file);
        std::error_code failed;
        // With the error code passed in, a directory that can't be opened gives a loop without
        // entries instead of an exception; the check below then reports it.
        for (const auto &entry : std::filesystem::directory_iterator(dir, failed))
            if (entry.is_regular_file() && WildcardMatch(pattern.c_str(), entry.path().filename().c_str()))
                paths.push_back(entry.path().string());
        // A pattern without a match is an error, so a mistyped one can't quietly leave images out
        // of the atlas.
        if (failed || paths.empty()) {
            *problem = "no file matches \"" + file + "\"";
            return false;
        }
        // One name can't serve several images. The rule holds even when the pattern happens to
        // match a single file.
        if (!image_name.empty()) {
            *problem = "a pattern (\"" + file + "\") takes no image name";
            return false;
        }
        // The order of directory iteration is unspecified, so sorting is what gives the same image
        // order on each run. Names compare by character, which puts "card10.png" before
        // "card2.png".
        std::sort(paths.begin(), paths.end());
    } else {
        paths.push_back(source_path(base_dir, file));
    }
    for (const std::string &path : paths) {
        AtlasImage image;
        // For a pattern image_name is empty at this point, so each match takes its own file's
        // name: "cards/king.png" becomes "king".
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
        // The option may stand anywhere after the page size, and the last one wins. It is tested
        // before the sources, so IMAGE=FILE can't be used for an image called "padding".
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
    // The atlas is made after the whole line has been read, because padding may follow the sources
    // it applies to.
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
    // Needs at least two tokens, which the caller's conditions ensure. For a "stateblock NAME"
    // without settings, rest is empty.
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
        // The caller lets just the two shader directives reach this branch, so whatever isn't
        // "vertexprog" is "fragmentshader". A new device directive needs a branch of its own
        // above.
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

// Stops at the first bad line and returns false. Records and dependencies of the lines before it
// stay in the writer, which is then only partly filled.
bool read_description(const std::string &text, const std::string &base_dir, PackageWriter *writer,
                      std::string *error) {
    size_t line_no = 0;
    size_t at = 0;
    std::vector<std::string> tokens;
    // The <= gives the text's end a pass of its own: "a\n" has size 2, so the second pass sees an
    // empty line at 2 and sets at to 3, which ends the loop. A last line without a newline is read
    // the same way.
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
        // Refers into tokens, so it holds until the next tokenize call clears them.
        const std::string &directive = tokens[0];
        Bytes bytes;
        // The token count is part of each condition. A known directive with the wrong count falls
        // through to the last branch and its usage message, and the code inside the branches can
        // index tokens without checking again.
        if (directive == "depends" && tokens.size() == 2) {
            writer->add_dependency(tokens[1]);
        } else if (directive == "file" && (tokens.size() == 2 || tokens.size() == 3)) {
            // back() is SOURCE when there are three tokens and STORED when there are two, so "file
            // data/a.txt" reads that path and also stores under it.
            if (!read_file(source_path(base_dir, tokens.back()), &bytes, &problem)) {
                *error = "line " + std::to_string(line_no) + ": " + problem;
                return false;
            }
            writer->add_data_file(tokens[1], bytes);
        } else if (directive == "record" && tokens.size() == 4) {
            // The bytes become the payload as they are; nothing here compares them with what CLASS
            // expects.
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
            // The check runs only on a file that was read. It gets the path as written in the
            // description, not the joined one, so compiler messages name the script that way.
            if (!read_file(source_path(base_dir, tokens[2]), &bytes, &problem) ||
                !check_lua_syntax(tokens[2], bytes, &problem)) {
                *error = "line " + std::to_string(line_no) + ": " + problem;
                return false;
            }
            // What goes into the package is the source text; the result of the compile check is
            // thrown away.
            writer->add_script(tokens[1], bytes);
        } else if ((directive == "texture2d" && tokens.size() >= 3) || (directive == "cubemap" && tokens.size() >= 8) ||
                   (directive == "atlas" && tokens.size() >= 4)) {
            // Each helper adds its own record on success and fills problem without a line number,
            // which is put in front below.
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
