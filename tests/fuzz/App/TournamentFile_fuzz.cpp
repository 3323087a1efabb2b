// Tournament files (a tournament with its hall-of-fame table, stored by the game and
// received from the web service) from any bytes; what was read is written, read
// again and written again, which must give the same file.
#include "FuzzSupport.h"

#include "App/GameEngine/qa_Tournament.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_core();
    const std::string file = fuzz::put_file("tournament.xml", data, size);
    Tournament tournament;
    if (!tournament.load(file.c_str()))
        return 0;
    const std::string first = fuzz::scratch_dir() + "first.xml", second = fuzz::scratch_dir() + "second.xml";
    fuzz::check(tournament.save(first.c_str()), "a tournament read is written");
    Tournament again;
    fuzz::check(again.load(first.c_str()), "a tournament written reads back", read_file(first));
    fuzz::check(again.save(second.c_str()), "a tournament read back is written");
    fuzz::check(read_file(first) == read_file(second), "written, read and written again: the same file",
                read_file(first) + "\n---\n" + read_file(second));
    return 0;
}
