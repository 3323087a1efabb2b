// The player's profile from any bytes; what was read is saved, read again and
// saved again, which must give the same file.
#include "FuzzSupport.h"

#include "App/GameEngine/qa_GameProfile.h"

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
    const std::string file = fuzz::put_file("game-profile.lcfg", data, size);
    GameProfile profile;
    if (!profile.set_file(file.c_str()))
        return 0;
    fuzz::check(profile.save(), "a profile read is saved");
    const std::string first = read_file(file);
    GameProfile again;
    fuzz::check(again.set_file(file.c_str()), "a profile saved reads back", first);
    fuzz::check(again.save(), "a profile read back is saved");
    fuzz::check(read_file(file) == first, "saved, read and saved again: the same file",
                first + "\n---\n" + read_file(file));
    return 0;
}
