// The replay: a game case played through the program's own game classes on a
// headless window, with the shipped content, the real mouse and keyboard devices
// fed by injected events, and the per-tick list stepped in the program's order.
// Every step of the rules comes out as one JSON line.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace replay {

struct Options {
    std::string content_dir; // the program's folder with its content
    std::string log_file;    // the whole program log goes here when set
    // After the pass that reaches this game time (ms), the frame is saved as a PNG.
    std::vector<std::pair<unsigned, std::string>> shots;
    // Only the deal of each seed, one line per seed.
    bool deal_only = false;
};

// What a case may hold, checked before anything runs; empty when it is sound.
std::string check_case(const nlohmann::json &game_case);

// Plays the case and writes its lines to `out`; the exit status: 0 played, 1 the
// case or the set-up was refused (a line on `err` says why).
int run(const nlohmann::json &game_case, const Options &options, std::ostream &out, std::ostream &err);

} // namespace replay
