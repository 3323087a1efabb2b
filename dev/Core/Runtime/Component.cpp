// The component life cycle, logged under each component's own name.
#include "Core/Runtime/Component.h"

#include "Core/Debug/Log.h"
#include "Core/Runtime/Timer.h"

Component::Component() : initialized(0), _update_ms(0.0f) {}

Component::~Component() {}

// Ticks are divided by the timer's frequency: 5000 ticks at 1000000 per second store 5.0 ms. The
// figure replaces the previous one, so it is no average.
void Component::update(int dt_ms) {
    i64 freq = Timer::frequency();
    i64 begin = Timer::now();
    on_update(dt_ms);
    i64 end = Timer::now();
    _update_ms = static_cast<f32>(static_cast<f64>(end - begin) * 1000.0 / static_cast<f64>(freq));
}

// A refusal leaves the active flag as it was instead of clearing it.
void Component::_register() {
    if (on_register())
        active = 1;
}

bool Component::initialize(DataNode *node) {
    const char *category = name();
    if (initialized) {
        Log::warning(category, "already initialized, ignoring second initialize()\n");
        return true;
    }
    Log::info(category, "initializing...\n");
    i64 freq = Timer::frequency();
    i64 begin = Timer::now();
    bool ok = on_initialize(node);
    i64 end = Timer::now();
    active = 1;
    if (ok) {
        Log::info(category, "initialized in %3.2fms\n", static_cast<f64>(end - begin) * 1000.0 / static_cast<f64>(freq));
        // Set only on success: after a failure initialize() can be tried again, and uninitialize()
        // returns early without calling on_uninitialize().
        initialized = 1;
    } else {
        Log::error(category, "initialization FAILED\n");
    }
    return ok;
}

bool Component::uninitialize() {
    const char *category = name();
    if (!initialized) {
        Log::warning(category, "not initialized, ignoring uninitialize()\n");
        return true;
    }
    Log::info(category, "un-initializing...\n");
    bool ok = on_uninitialize();
    // Both flags change only once on_uninitialize() agrees. After a refusal the component still
    // counts as initialized, so a later uninitialize() runs the hook again.
    if (ok) {
        active = 0;
        Log::info(category, "un-initialized\n");
        initialized = 0;
    } else {
        Log::error(category, "un-initialization FAILED\n");
    }
    return ok;
}
