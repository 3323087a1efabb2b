// Player's settings of unusual shapes, as the tests and the start-up benchmark hand
// them to the program.
#pragma once

#include <string>

namespace settings_shapes {

// "config" holding `count` blocks "nN{b=1}" side by side, one a line, then `more`.
inline std::string side_by_side(int count, const std::string &more = std::string()) {
    std::string text = "config{\n";
    for (int i = 0; i < count; ++i)
        text += "n" + std::to_string(i) + "{b=1}\n";
    return text + more + "}\n";
}

// "config" holding `count` chains of `depth` blocks nested "a{a{...}}", one a line,
// with a setting at the bottom of each.
inline std::string chains(int count, int depth) {
    std::string chain, text = "config{\n";
    for (int i = 0; i < depth; ++i)
        chain += "a{";
    chain += "b=1" + std::string(size_t(depth), '}') + "\n";
    for (int i = 0; i < count; ++i)
        text += chain;
    return text + "}\n";
}

} // namespace settings_shapes
