// What the game's own layer holds for the whole process and tests change, set back
// after each test by the test programs' main (ProcessState.h). Linked into the
// programs that have that layer.
#include "ProcessState.h"

#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_Messanger.h"
#include "App/GameEngine/qa_Tournament.h"

#include <string>

namespace {

// The one message panel keeps its scene in the world for the process: left in it, its
// pictures (from a cache a test has emptied since) would be drawn by any later test
// that draws the world, and its listener may be a test's stage that is gone. Made
// here before the first test, as the game makes it before the first panel it shows.
const process_state::Register message_panel("Messanger", [] {
    Messanger *panel = Messanger::instance();
    return [panel, listener = panel->listener()] {
        panel->hide();
        panel->set_listener(listener);
    };
});

// The shared tournament and the player's profile: a program run in the test's process,
// or a test of the rules, leaves its table there (with the newest result's place to
// highlight) and its settings, which the next program run would show as its own.
const process_state::Register tournament("Tournament", [] {
    Tournament *shared = Tournament::instance();
    return [shared, data = shared->data, hof = shared->hof] {
        shared->data = data;
        shared->hof = hof;
    };
});

const process_state::Register profile("GameProfile", [] {
    GameProfile *shared = GameProfile::instance();
    return [shared, file = std::string(shared->file()), data = shared->data] {
        if (file != shared->file())
            shared->set_file(file.c_str());
        shared->data = data;
    };
});

} // namespace
