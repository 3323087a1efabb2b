// The stand-in stage: the frame and the cursor, and Escape to get out again.
#include "App/GameEngine/qa_StandInStage.h"

#include "Core/Debug/Log.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Input/Keyboard.h"
#include "Win32/Input.h"

#include <new>

namespace {
const u32 MainMenuId = stage_id("MainMenuStage");
} // namespace

CasualGameStage *StandInStage::create() { return new (std::nothrow) StandInStage; }

// The keyboard is handed a plain pointer to this stage, so a stage destroyed without on__leave()
// still has to be taken off. After a normal leave this asks for the removal a second time.
StandInStage::~StandInStage() { _listen(false); }

void StandInStage::_listen(bool on) {
    Keyboard *keyboard = InputSystem::instance()->keyboard();
    if (!keyboard)
        return;
    if (on)
        keyboard->add_handler(this);
    else
        keyboard->remove_handler(this);
}

void StandInStage::on__enter() {
    Log::info("StandInStage", "stage %u has no screens yet: Escape leaves it\n", id);
    setup_cursor();
    _listen(true);
}

void StandInStage::on__leave() { _listen(false); }

void StandInStage::on_key_down(int vk) {
    // Keys arrive straight from the keyboard, not through the stage's GUI events, so a stage that
    // is registered but not current has to ignore them itself.
    if (vk != VK_ESCAPE || !app || app->current() != this)
        return;
    if (id == MainMenuId)
        app->quit();
    else
        app->switch_to_previous();
}
