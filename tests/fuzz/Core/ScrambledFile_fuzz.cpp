// Scrambled files: a key and a file, unscrambled as the saved round is, read as a
// configuration, and scrambled back, which must give the file again.
// Input: one byte n (taken modulo 16), n key bytes, then the file.
#include "FuzzSupport.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/IO/ScrambledFile.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_core();
    if (size == 0)
        return 0;
    size_t key_length = data[0] % 16;
    if (1 + key_length > size)
        return 0;
    std::string key(reinterpret_cast<const char *>(data + 1), key_length);
    key = key.c_str(); // the key is a text: it ends at a NUL
    const uint8_t *file = data + 1 + key_length;
    size_t file_size = size - 1 - key_length;
    std::string path = fuzz::put_file("pause.lcfg", file, file_size);

    ScrambledInputDiskFile in;
    in.set_key(key.c_str());
    if (!in.open(path.c_str())) {
        fuzz::check(file_size == 0, "a file that is there opens");
        return 0;
    }
    std::vector<u8> plain(in.size());
    fuzz::check(in.read_bytes(u32(plain.size()), plain.data()) == plain.size(), "the whole file reads");
    for (size_t i = 0; i < plain.size(); ++i) {
        u8 want = u8(file[i] + (key.empty() ? 0 : u8(key[i % key.size()])));
        fuzz::check(plain[i] == want, "every byte unscrambled with its key byte");
    }
    in.seek(0);
    DataParser parser;
    DataTree tree;
    parser.parse_stream(&in, &tree);

    std::string out_path = fuzz::scratch_dir() + "pause-out.lcfg";
    ScrambledOutputDiskFile out;
    out.set_key(key.c_str());
    fuzz::check(out.open(out_path.c_str()), "the output file opens");
    out.write_bytes(plain.data(), u32(plain.size()));
    out.close();
    std::ifstream back(out_path, std::ios::binary);
    std::vector<u8> written((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    fuzz::check(written == std::vector<u8>(file, file + file_size), "scrambled back, the file is the same");
    return 0;
}
