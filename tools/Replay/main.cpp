// vantas-replay: plays a game case through the game's own classes, headless, and
// prints one JSON line per event of the rules.
//   vantas-replay [options] CASE.json    (- reads the case from standard input)
//   --deal              print the deal of each of the case's seeds instead
//   --content DIR       the program's folder with its content (default: beside this tool)
//   --log FILE          write the whole program log to FILE
//   --shot MS=FILE.png  save the frame once the game time reaches MS (repeatable)
#include "Replay.h"

#include "Win32/Module.h"

#include <fstream>
#include <iostream>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: vantas-replay [--deal] [--content DIR] [--log FILE] [--shot MS=FILE.png] CASE.json|-\n";
    return 2;
}

std::string program_folder() {
    std::string path = platform_program_file() ? platform_program_file() : "";
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

} // namespace

int main(int argc, char **argv) {
    platform_set_process_command_line(argc, argv);
    replay::Options options;
    std::string case_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--deal") {
            options.deal_only = true;
        } else if ((arg == "--content" || arg == "--log" || arg == "--shot") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--content") {
                options.content_dir = value;
            } else if (arg == "--log") {
                options.log_file = value;
            } else {
                const size_t eq = value.find('=');
                if (eq == std::string::npos || eq == 0)
                    return usage();
                try {
                    options.shots.push_back({unsigned(std::stoul(value.substr(0, eq))), value.substr(eq + 1)});
                } catch (const std::exception &) {
                    return usage();
                }
            }
        } else if (case_file.empty() && (arg == "-" || arg[0] != '-')) {
            case_file = arg;
        } else {
            return usage();
        }
    }
    if (case_file.empty())
        return usage();
    if (options.content_dir.empty())
        options.content_dir = program_folder();

    nlohmann::json game_case;
    try {
        if (case_file == "-") {
            game_case = nlohmann::json::parse(std::cin);
        } else {
            std::ifstream in(case_file);
            if (!in) {
                std::cerr << "cannot read " << case_file << "\n";
                return 1;
            }
            game_case = nlohmann::json::parse(in);
        }
    } catch (const nlohmann::json::exception &e) {
        std::cerr << "the case is not JSON: " << e.what() << "\n";
        return 1;
    }
    return replay::run(game_case, options, std::cout, std::cerr);
}
