// Objects stepped once per tick, kept in one program-wide registry that copes with
// objects made and destroyed while it is being walked.
#pragma once

#include "Core/Base/Types.h"

class Updatable {
public:
    // Registers the object; all flags start cleared, so it is inactive until its
    // owner sets `active`.
    Updatable();
    // Leaves the registry (deferred when a pass is running).
    virtual ~Updatable();
    Updatable(const Updatable &) = delete;
    Updatable &operator=(const Updatable &) = delete;

    // Called by the registry only; the first call after the object becomes
    // eligible (again) always gets 0.
    virtual void update(int dt_ms) = 0;

    // One pass over every registered object; called by Core::update only.
    static void update_all(int dt_ms);
    // Every pausable object gets `paused` := the value after the current or next pass.
    static void pause_all(bool paused);

    // Registry state, for reports and tests.
    static u32 registered_count(); // entries of the list, gaps included
    static bool is_registered(const Updatable *object);
    static bool in_pass();

    u8 active;   // stepped only while set
    u8 spare;    // zero, unused by the registry
    u8 started;  // set after the first update since the object became eligible
    u8 pausable; // takes part in pause_all
    u8 paused;   // not stepped while set
};
