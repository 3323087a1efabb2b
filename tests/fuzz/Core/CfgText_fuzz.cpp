// CFG text: any bytes through the reader, and whatever it read through the writer
// and the reader again, which must give the same tree.
#include "FuzzSupport.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/IO/OutMemStream.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_core();
    static std::string file;
    if (file.empty()) {
        // Relative includes are looked for beside the file: give them one to find.
        static const char include[] = "included { from = file }\n#define INC 7\n";
        fuzz::put_file("inc.lcfg", reinterpret_cast<const uint8_t *>(include), sizeof(include) - 1);
        file = fuzz::scratch_dir() + "fuzz.lcfg";
    }
    if (size > 0xFFFFFF)
        return 0;
    DataParser parser;
    DataTree tree;
    parser.cfg().parse_text(reinterpret_cast<const char *>(data), u32(size), file.c_str(), &tree);

    std::vector<char> block(size * 8 + 4096);
    OutMemStream out(block.data(), u32(block.size()));
    if (!tree.write_lcfg(&out))
        return 0; // something had no CFG form and was left out, with a log line
    DataTree again;
    bool read = parser.cfg().parse_text(block.data(), out.cur_pos(), file.c_str(), &again);
    std::string text(block.data(), out.cur_pos());
    fuzz::check(read, "written CFG text reads back", text);
    fuzz::check(fuzz::dump(tree) == fuzz::dump(again), "CFG text reads back as the same tree",
                fuzz::dump(tree) + "\n---\n" + fuzz::dump(again) + "\n---\n" + text);
    return 0;
}
