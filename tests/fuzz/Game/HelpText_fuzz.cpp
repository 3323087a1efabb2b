// A help text ("GUI/help/playing.txt") from any bytes, shown by the help stage as
// the player meets it: the help screen entered from the menus, drawn, its text
// scrolled with the keys and the wheel, drawn again and left.
// Input: the text file.
#include "FuzzSupport.h"
#include "GameSupport.h"

#include "App/GameEngine/qa_HelpStage.h"
#include "Core/Resource/ResourceCache.h"

#include <SDL.h>

namespace {
CasualGameStage *help = nullptr;
} // namespace

// The program's set-up, before the fuzzer times the inputs. The help is entered from
// the main menu, whose package is loaded then.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::start_game();
    fuzz::check(ResourceCache::Instance()->load_package("MainMenu"), "the menus' package loaded");
    help = HelpStage::create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20)
        return 0;
    fuzz::put_user_file("GUI/help/playing.txt", data, size);
    fuzz::enter_stage(help, "HelpStage");
    fuzz::draw();
    for (int scancode : {SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP})
        fuzz::key(scancode);
    fuzz::wheel(-3);
    fuzz::tick(100);
    fuzz::draw();
    fuzz::leave_stage();
    fuzz::remove_user_file("GUI/help/playing.txt");
    return 0;
}
