// XML subset: any bytes through the reader, and whatever it read through the
// writer and the reader again, which must give the same tree.
#include "FuzzSupport.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/IO/InMemStream.h"
#include "Core/IO/OutMemStream.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_core();
    if (size > 0xFFFFFF)
        return 0;
    DataParser parser;
    DataTree tree;
    parser.xml().parse_text(reinterpret_cast<const char *>(data), u32(size), "fuzz.xml", &tree);

    std::vector<char> block(size * 8 + 4096);
    OutMemStream out(block.data(), u32(block.size()));
    if (!tree.write_xml(&out))
        return 0; // an empty tree, or something left out with a log line
    DataTree again;
    // Through a stream, as the program reads its files.
    InMemStream in(block.data(), out.cur_pos());
    bool read = parser.parse_stream(&in, &again);
    std::string text(block.data(), out.cur_pos());
    fuzz::check(read, "written XML reads back", text);
    fuzz::check(fuzz::dump(tree) == fuzz::dump(again), "XML reads back as the same tree",
                fuzz::dump(tree) + "\n---\n" + fuzz::dump(again) + "\n---\n" + text);
    return 0;
}
