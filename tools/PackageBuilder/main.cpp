// vantas-pack: builds a resource package archive from a description file.
#include "PackageWriter.h"

#include "Win32/DebugOut.h"

#include <cstdio>
#include <cstring>
#include <string>

// Command line front end that turns a description file into a package archive. The description is
// read whole into memory, read_description fills a PackageWriter from it, and the archive is
// written if both steps succeed. The steps share one error string, and the first one that fails
// ends the run. The exit code tells a caller what happened: 0 for success or requested help, 1 for
// a failed step, 2 for a wrong command line. The usage text derives its own code from the stream
// it is given, stdout meaning that help was asked for.
static int usage(FILE *out) {
    fprintf(out,
            "usage: vantas-pack DESCRIPTION ARCHIVE\n"
            "\n"
            "Writes ARCHIVE (for example Common.zip) holding one entry of the same name, a\n"
            "package stream for the package named like the archive without its extension.\n"
            "DESCRIPTION lists one directive a line ('#' starts a comment, double quotes\n"
            "group blanks); source paths are relative to the description's folder:\n"
            "  depends NAME                 a package loaded before this one\n"
            "  file STORED [SOURCE]         a packaged data file, opened by its path STORED\n"
            "  record CLASS NAME SOURCE     a record of CLASS whose payload is SOURCE's bytes\n"
            "  sound NAME WAV               a sound buffer (AudioBuffer) from a WAV or Ogg Vorbis file\n"
            "  script NAME SOURCE           a Lua script (LuaScript) from a .lua file, its syntax checked\n"
            "  texture2d NAME PNG [OPTION...]                   a texture (TEX1) from a PNG image\n"
            "  cubemap NAME PX NX PY NY PZ NZ [OPTION...]       a cube texture ('-' leaves a face out)\n"
            "  atlas NAME PAGE_W PAGE_H SOURCE... [padding=N]   a texture atlas (IMGS) of PNG images\n"
            "  vertexdecl NAME STREAM:OFFSET:TYPE:USAGE[:INDEX]...   a vertex declaration\n"
            "  vertexprog NAME SOURCE       a vertex program of compiled byte code\n"
            "  fragmentshader NAME SOURCE   a fragment shader of compiled byte code\n"
            "  stateblock NAME [STATE=VALUE|sN.STATE=VALUE...]       a state block\n"
            "Texture options: format=argb|dxt1|dxt3|dxt5 mips=N|all address[_u|_v]=wrap|mirror|clamp|\n"
            "border|mirroronce filter=none|point|linear|anisotropic mip_filter=none|point|linear.\n"
            "Atlas sources: FILE.png, IMAGE=FILE.png or a pattern such as cards/*.png.\n"
            "Device records carry the render class \"DX9 \"; names of types, usages, states and\n"
            "values are listed in README.md.\n");
    return out == stdout ? 0 : 2;
}

int main(int argc, char **argv) {
    // The engine's debugger channel (heap notes and the like) is no business of a command.
    platform_set_debug_stderr(false);
    // Tested before the argument count below, which would otherwise answer a lone -h with the
    // usage on stderr and exit code 2.
    if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0))
        return usage(stdout);
    if (argc != 3)
        return usage(stderr);

    std::string description_path = argv[1], archive_path = argv[2], error;
    packwriter::Bytes text;
    if (!packwriter::read_file(description_path, &text, &error)) {
        fprintf(stderr, "vantas-pack: %s\n", error.c_str());
        return 1;
    }
    // Either kind of slash ends the folder part. For "packs/common.txt" cut is 5 and the base
    // folder is "packs"; for plain "common.txt" nothing is found and the current folder is used.
    size_t cut = description_path.find_last_of("/\\");
    std::string base_dir = cut == std::string::npos ? "." : description_path.substr(0, cut);

    packwriter::PackageWriter writer(packwriter::package_name_of(archive_path));
    // The string is built from the begin and end of the buffer, so its length comes from the file
    // and not from a terminating zero, which the buffer need not have.
    if (!packwriter::read_description(std::string(text.begin(), text.end()), base_dir, &writer, &error)) {
        fprintf(stderr, "vantas-pack: %s: %s\n", description_path.c_str(), error.c_str());
        return 1;
    }
    // Reached once the whole description was accepted, so a refused description never gets as far
    // as writing the archive.
    if (!writer.write(archive_path, &error)) {
        fprintf(stderr, "vantas-pack: %s\n", error.c_str());
        return 1;
    }
    printf("%s: package \"%s\", %zu dependencies, %zu records\n", archive_path.c_str(),
           writer.package_name().c_str(), writer.dependencies().size(), writer.records().size());
    return 0;
}
