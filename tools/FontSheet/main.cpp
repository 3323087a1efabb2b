// vantas-fontsheet: makes a bitmap font sheet and its "font-info" description from a
// TrueType or OpenType font.
#include "FontSheet.h"

#include "Win32/DebugOut.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Turns a command line into font sheet options, runs the build and writes a PNG and an XML
// description. The small parsers below accept or reject whole strings, and main walks the
// arguments with them, filling one Options value. After that the order is fixed: the character set
// is resolved first because build_sheet reads it, the description is made from the finished sheet,
// and it is read back before either output is written. Errors go to stderr and end the run with a
// nonzero code.
int usage(FILE *out) {
    fprintf(out,
            "usage: vantas-fontsheet FONT SIZE SHEET.png DESCRIPTION.xml [OPTION...]\n"
            "\n"
            "Renders every character of a set at SIZE pixels into SHEET.png (glyph bands, each\n"
            "under a code line whose runs mark the glyphs) and writes the font-info description\n"
            "that lists the characters in sheet order.\n"
            "  --image NAME            the description's image, \"<package>:<atlas>.<image>\"\n"
            "                          (default: Common:fonts.<sheet name>)\n"
            "  --chars SET             text (default), ascii, cp1252, digits, or the characters\n"
            "                          themselves (Windows-1252 bytes)\n"
            "  --color AARRGGBB        fill colour (RRGGBB is opaque); default FFFFFF\n"
            "  --gradient TOP BOTTOM   vertical fill gradient over the line\n"
            "  --outline N             outline width in pixels\n"
            "  --outline-color C       outline colour; default 000000\n"
            "  --shadow DX DY [C]      drop shadow offset and colour (default 80000000)\n"
            "  --kerning N             extra pixels after every glyph, written to the description\n"
            "  --advances              text at the face's own advances: every cell gets the same\n"
            "                          margins, taken back by the kerning (script faces)\n"
            "  --width N               widest sheet allowed (default: near square)\n"
            "  --no-hinting            unhinted outlines\n");
    // Help that was asked for goes to stdout and succeeds; the same text on stderr reports a bad
    // command line.
    return out == stdout ? 0 : 2;
}

// The length decides the form: six digits get full alpha, so FF8000 becomes 0xFFFF8000, while
// eight digits carry their own alpha in front.
bool parse_colour(const char *text, fontsheet::Argb *out) {
    size_t n = strlen(text);
    if (n != 6 && n != 8)
        return false;
    char *end = nullptr;
    unsigned long v = strtoul(text, &end, 16);
    // strtoul stops at the first character it can't use, so anything left over rejects the text.
    if (*end)
        return false;
    *out = n == 6 ? fontsheet::Argb(0xFF000000u | v) : fontsheet::Argb(v);
    return true;
}

bool parse_int(const char *text, int *out) {
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    // Empty text needs its own test because strtol then leaves end on the terminator, as it does
    // after a good number. A number too large for long comes back as the nearest limit and fails
    // the range check.
    if (!*text || *end || v < -4096 || v > 4096)
        return false;
    *out = int(v);
    return true;
}

// The directory is cut off first, so a dot in a folder name is not taken for an extension. Only
// the last extension goes: out/title.big.png gives title.big.
std::string stem_of(const std::string &path) {
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

// Returns 2 for a command line it can't use and 1 when resolving, building, checking or writing
// fails.
int main(int argc, char **argv) {
    platform_set_debug_stderr(false);
    if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0))
        return usage(stdout);
    if (argc < 5)
        return usage(stderr);

    fontsheet::Options options;
    options.font_path = argv[1];
    int size = 0;
    // parse_int runs first, so the range test sees a size that was really read.
    if (!parse_int(argv[2], &size) || size < 4 || size > 512) {
        fprintf(stderr, "vantas-fontsheet: size \"%s\" is not a pixel size from 4 to 512\n", argv[2]);
        return 2;
    }
    options.pixel_size = uint32_t(size);
    std::string sheet_path = argv[3], info_path = argv[4];
    // For out/ui.png the default image name is Common:fonts.ui; --image replaces it whole.
    std::string image = "Common:fonts." + stem_of(sheet_path), chars_spec = "text";

    // Options are read only after the four fixed arguments, and a repeated option overwrites its
    // earlier value.
    for (int i = 5; i < argc; ++i) {
        std::string opt = argv[i];
        // Call this before advancing i: i + n is the index of the last value wanted. With argc 6
        // and an option at index 5, one value would sit at index 6, so the run ends.
        auto need = [&](int n) {
            if (i + n >= argc) {
                fprintf(stderr, "vantas-fontsheet: %s needs %d value%s\n", opt.c_str(), n, n > 1 ? "s" : "");
                exit(2);
            }
        };
        // Call this after advancing i, so that argv[i] is the value just rejected and not the
        // option.
        auto bad = [&](const char *what) {
            fprintf(stderr, "vantas-fontsheet: %s: bad %s \"%s\"\n", opt.c_str(), what, argv[i]);
            exit(2);
        };
        if (opt == "--image") {
            need(1);
            image = argv[++i];
        } else if (opt == "--chars") {
            need(1);
            chars_spec = argv[++i];
        } else if (opt == "--color") {
            need(1);
            if (!parse_colour(argv[++i], &options.colour))
                bad("colour");
        } else if (opt == "--gradient") {
            need(2);
            // Evaluation stops at the first colour that fails, which leaves i on it for the
            // message.
            if (!parse_colour(argv[++i], &options.colour) || !parse_colour(argv[++i], &options.colour_bottom))
                bad("colour");
        } else if (opt == "--outline") {
            need(1);
            int n = 0;
            if (!parse_int(argv[++i], &n) || n < 0 || n > 32)
                bad("width");
            options.outline = uint32_t(n);
        } else if (opt == "--outline-color") {
            need(1);
            if (!parse_colour(argv[++i], &options.outline_colour))
                bad("colour");
        } else if (opt == "--shadow") {
            need(2);
            // Values are taken by position, so a negative offset such as -2 is not mistaken for an
            // option.
            if (!parse_int(argv[++i], &options.shadow_dx) || !parse_int(argv[++i], &options.shadow_dy))
                bad("offset");
            // The colour is optional: a following argument that starts with a dash is left for the
            // next round of the loop. Anything else is consumed here and has to be a colour.
            if (i + 1 < argc && argv[i + 1][0] != '-' && !parse_colour(argv[++i], &options.shadow_colour))
                bad("colour");
        } else if (opt == "--kerning") {
            need(1);
            if (!parse_int(argv[++i], &options.kerning))
                bad("number");
        } else if (opt == "--width") {
            need(1);
            int n = 0;
            // parse_int caps the width at 4096 as well.
            if (!parse_int(argv[++i], &n) || n < 8)
                bad("width");
            options.max_width = uint32_t(n);
        } else if (opt == "--advances") {
            options.own_advances = true;
        } else if (opt == "--no-hinting") {
            options.hinting = false;
        } else {
            fprintf(stderr, "vantas-fontsheet: unknown option \"%s\"\n", opt.c_str());
            return usage(stderr);
        }
    }

    std::string error;
    if (!fontsheet::resolve_chars(chars_spec, &options.chars, &error)) {
        fprintf(stderr, "vantas-fontsheet: %s\n", error.c_str());
        return 1;
    }
    fontsheet::Sheet sheet;
    if (!fontsheet::build_sheet(options, &sheet, &error)) {
        fprintf(stderr, "vantas-fontsheet: %s\n", error.c_str());
        return 1;
    }
    // With no slash in the path, npos + 1 wraps to 0 and the whole path is kept.
    std::string font_name = options.font_path.substr(options.font_path.find_last_of('/') + 1);
    std::string text = fontsheet::description_text(
        sheet, image, "made by vantas-fontsheet from " + font_name + " at " + std::to_string(size) + " px");
    // Checked before anything is written, so a description that doesn't match the sheet leaves
    // existing output files alone.
    if (!fontsheet::verify_description(text, sheet, image, &error)) {
        fprintf(stderr, "vantas-fontsheet: %s\n", error.c_str());
        return 1;
    }
    if (!packwriter::write_png(sheet_path, sheet.image, &error)) {
        fprintf(stderr, "vantas-fontsheet: %s\n", error.c_str());
        return 1;
    }
    // Binary mode keeps the line ends exactly as description_text made them.
    std::ofstream info(info_path, std::ios::binary);
    info << text;
    // A stream that failed to open also refuses the insertion, so this one test covers both cases.
    if (!info.good()) {
        fprintf(stderr, "vantas-fontsheet: can't write \"%s\"\n", info_path.c_str());
        return 1;
    }
    printf("%s: %zu glyphs in %u bands of %u lines, %ux%u\n", sheet_path.c_str(), sheet.glyphs.size(),
           sheet.row_num, sheet.char_height, sheet.image.width, sheet.image.height);
    return 0;
}
