// What the game's own layer holds for the whole process and tests change, set back
// after each test by the test programs' main (ProcessState.h). Linked into the
// programs that have that layer.
#include "ProcessState.h"

#include "App/GameEngine/qa_Messanger.h"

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

} // namespace
