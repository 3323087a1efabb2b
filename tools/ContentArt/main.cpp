// vantas-art: draws every picture of the game into PNG files, one folder per atlas:
// OUT/<package>/<atlas>/<image>.png.
#include "Art.h"

#include "Win32/DebugOut.h"

#include <cstdio>
#include <cstring>
#include <fstream>

// Builds the whole picture tree under the single folder argument. The dir lambda makes each folder
// before its path reaches a draw call, and ends the program with 1 if it can't. Themes count from
// 0 in theme() but from 1 in folder names.
int main(int argc, char **argv) {
    platform_set_debug_stderr(false);
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(argc == 2 ? stdout : stderr, "usage: vantas-art OUT_DIR\n"
                "Draws the game's pictures into OUT_DIR/<package>/<atlas>/<image>.png.\n");
        return argc == 2 && strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    const std::string out = argv[1];
    auto dir = [&](const std::string &sub) {
        std::string d = out + "/" + sub;
        if (!art::make_dirs(d)) {
            fprintf(stderr, "vantas-art: can't make \"%s\"\n", d.c_str());
            exit(1);
        }
        return d;
    };
    art::draw_widgets(dir("Common/gui"));
    art::draw_hud(dir("Game/hud"));
    art::draw_cursor(dir("cursor/cursor"));
    art::draw_logos(dir("logo/logo"));
    art::draw_menu_pictures(dir("MainMenu/menu"));
    for (int t = 0; t < 2; ++t) {
        std::string theme = "theme" + std::to_string(t + 1);
        art::draw_cards(art::theme(t), dir(theme + "/cards"));
        art::draw_table(art::theme(t), dir(theme + "/table"));
    }
    // Written last, after the draw calls have returned; a run that dir ends early never gets here.
    std::ofstream(out + "/art.stamp") << "done\n";
    return 0;
}
