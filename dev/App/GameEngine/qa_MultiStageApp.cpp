// The stage machine: stages by id, switches with their history, and the hand-over
// of ticks, frames and activation to the current stage.
#include "App/GameEngine/qa_MultiStageApp.h"

#include "Core/Debug/Log.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/VideoSystem.h"
#include "Win32/SysTime.h"

namespace {
// Keeps a table of stages and forwards ticks, frames and activation changes to the current one.
// Stages are added during initialize, each then gets init, and a switch asked for in that time
// waits for the first update. Later switches happen inside the call: the old stage is left and its
// id recorded before the new one is entered. NoStage marks the absence of a current or pending
// stage.
const char *const Category = "MultiStageApp";
const u32 NoStage = 0xFFFFFFFFu;
} // namespace

MultiStageApp::MultiStageApp()
    : _initialising(false), _stages(mem_std()), _current_id(NoStage), _current(nullptr), _pending(false),
      _pending_id(NoStage), _history(mem_std()) {}

MultiStageApp::~MultiStageApp() {}

void MultiStageApp::register_components() { _register_components(); }

void MultiStageApp::initialize() {
    _initialising = true;
    _initialize();
    if (_stages.is_empty())
        Log::warning(Category, "no stages added\n");
    // Runs after _initialize has added the stages, so an init can already find the others by id.
    for (auto &pair : _stages)
        pair.value->init();
    _initialising = false;
}

void MultiStageApp::uninitialize() { _uninitialize(); }

bool MultiStageApp::add_stage(Stage *stage, u32 id) {
    if (!stage)
        return false;
    if (_stages.contains(id)) {
        Log::warning(Category, "duplicate stage id (%u), ignoring add\n", id);
        return false;
    }
    if (!_stages.insert(id, stage)) {
        Log::error(Category, "out of memory adding stage %u\n", id);
        return false;
    }
    // Set only once the stage is in the table; a refused stage keeps its old app pointer.
    stage->app = this;
    return true;
}

MultiStageApp::Stage *MultiStageApp::find_stage(u32 id) const {
    Stage *const *found = _stages.find(id);
    return found ? *found : nullptr;
}

void MultiStageApp::switch_to(u32 id) {
    // Looked up before anything is left, so an unknown id keeps the current stage running.
    Stage *next = find_stage(id);
    if (!next) {
        Log::warning(Category, "invalid stage id (%i), ignore switch_to\n", i32(id));
        return;
    }
    if (_current) {
        _current->on__leave();
        _history.append(_current_id);
    }
    // Entering now could run on__enter before the stage's init, so the id is only noted. A later
    // request replaces an earlier one.
    if (_initialising) {
        _pending = true;
        _pending_id = id;
        return;
    }
    _current_id = id;
    // Current before on__enter runs, so a stage that switches again while being entered is itself
    // left properly.
    _current = next;
    _current->on__enter();
}

void MultiStageApp::switch_to_previous() {
    if (_history.is_empty())
        Log::fatal(Category, "there is no previous stage\n");
    const u32 id = _history.last();
    // Removed before the switch, which records the stage being left. With history [A] and B
    // current, A is entered and the history becomes [B], so a second call returns to B.
    _history.erase(_history.count() - 1);
    switch_to(id);
}

void MultiStageApp::leave_current() {
    // A switch still waiting is dropped too, or the next update would enter it.
    _pending = false;
    _pending_id = NoStage;
    Stage *left = _current;
    if (!left)
        return;
    // Cleared before on__leave, so the stage is no longer current while it is being left; its id
    // does not go into the history.
    _current = nullptr;
    _current_id = NoStage;
    left->on__leave();
}

void MultiStageApp::update(int ms) {
    if (_pending) {
        if (Stage *next = find_stage(_pending_id)) {
            _current_id = _pending_id;
            _current = next;
            // The request is cleared before on__enter, and the tick below goes to whichever stage
            // is current afterwards.
            _pending = false;
            _pending_id = NoStage;
            _current->on__enter();
        }
    }
    if (_current)
        _current->update(ms);
}

void MultiStageApp::on_deactivate() {
    if (_current)
        _current->on__deactivate();
}

void MultiStageApp::on_activate() {
    if (_current)
        _current->on__activate();
}

void MultiStageApp::visualize() {
    Render *render = VideoSystem::Instance()->render();
    if (!render || render->is_device_lost()) {
        // Nothing to draw on until the device is back: give the processor away
        // instead of spinning.
        Sleep(10);
        return;
    }
    if (_current)
        _current->render();
}
