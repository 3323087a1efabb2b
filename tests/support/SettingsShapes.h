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

// "b{}b{}…" of 255 characters: the longest text a define keeps, each three of them a
// block once it is read.
inline std::string blocks_define() {
    std::string text;
    while (text.size() + 3 <= 255)
        text += "b{}";
    return text;
}

// Blocks "b{b{…}}" `depth` deep, on one line.
inline std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "b{";
    return text + std::string(size_t(depth), '}');
}

// "#define A <text>", then `before`, `count` references "$(A)" and `after`: a few
// bytes that, the references replaced, come to `count` times the define.
inline std::string references(const std::string &text, int count, const std::string &before = std::string(),
                              const std::string &after = std::string()) {
    std::string out = "#define A " + text + "\n" + before;
    for (int i = 0; i < count; ++i)
        out += "$(A)";
    return out + after;
}

// `defines` defines "dN 1", then "config" holding `evals` settings "eN", each the sum
// of `terms` of those defines spread over all of them.
inline std::string evaluations(int defines, int evals, int terms) {
    std::string text;
    for (int i = 0; i < defines; ++i)
        text += "#define d" + std::to_string(i) + " 1\n";
    text += "config{\n";
    for (int i = 0; i < evals; ++i) {
        text += "e" + std::to_string(i) + "=$(eval ";
        for (int j = 0; j < terms; ++j)
            text += (j ? "+d" : "d") + std::to_string((i * 7 + j * 7919) % defines);
        text += ")\n";
    }
    return text + "}\n";
}

} // namespace settings_shapes
