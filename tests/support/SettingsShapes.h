// Player's settings of unusual shapes, as the tests and the start-up benchmark hand
// them to the program.
#pragma once

#include "Core/Text/Hash.h"

#include <cstdint>
#include <string>
#include <vector>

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

// Every name of letters and digits in turn, shortest first ("0" to "z", then "00"
// and on), to `take` until it answers false.
template <class Take> void each_name(Take take) {
    static const char symbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const size_t count = sizeof(symbols) - 1;
    for (size_t length = 1;; ++length) {
        std::string name(length, symbols[0]);
        std::vector<size_t> at(length, 0);
        for (size_t k = length; k > 0;) {
            if (!take(name))
                return;
            // The next name of this length, the last symbol turning fastest.
            for (k = length; k > 0; --k) {
                at[k - 1] = (at[k - 1] + 1) % count;
                name[k - 1] = symbols[at[k - 1]];
                if (at[k - 1])
                    break;
            }
        }
    }
}

// Lines "#define <name><rest>" of the names each_name gives that `pick` takes, as
// many as fit in `bytes` before `more`, and `more`.
template <class Pick>
std::string defines_of(size_t bytes, const std::string &more, const std::string &rest, Pick pick) {
    std::string text;
    each_name([&](const std::string &name) {
        if (!pick(name))
            return true;
        const std::string line = "#define " + name + rest + "\n";
        if (text.size() + line.size() + more.size() > bytes)
            return false;
        text += line;
        return true;
    });
    return text + more;
}

// A tournament table in the settings' form, at most `bytes` long: defines
// "#define <name> 1", nothing referenced, of every name of letters and digits,
// shortest first, as many as fit before `table`.
inline std::string defined_table(size_t bytes, const std::string &table) {
    return defines_of(bytes, table, " 1", [](const std::string &) { return true; });
}

// The first `count` names of letters and digits (shortest first) whose `hash` (of a
// name's bytes and length) is below `below` in the bits of `mask`: names that a file
// can choose, knowing the hash, so that a table placing names by it puts them all in
// one run of slots, or a few buckets, at every size up to `mask` + 1.
template <class Hash>
std::vector<std::string> alike_names(size_t count, Hash hash, uint32_t mask, uint32_t below) {
    std::vector<std::string> names;
    each_name([&](const std::string &name) {
        if ((hash(name.data(), uint32_t(name.size())) & mask) < below)
            names.push_back(name);
        return names.size() < count;
    });
    return names;
}

// Defines "#define <name>", as many as fit in `bytes` before `more`, of names whose
// lookup2 (hash_bytes, the names' hash on every machine) is below 4,096 in its low 19
// bits: a table of up to 2^19 slots that placed them by it would start every one
// within its first 4,096 slots, where they run together into one run.
inline std::string alike_defines(size_t bytes, const std::string &more = std::string()) {
    return defines_of(bytes, more, "", [](const std::string &name) {
        return (hash_bytes(name.data(), uint32_t(name.size())) & 0x7FFFFu) < 4096;
    });
}

// A tournament's table of one record, in the settings' form.
inline std::string seven_table() {
    return "tournament{id=7 title=\"Seven\" HOF{local=false record{player=Ann score=7500}}}\n";
}

} // namespace settings_shapes
