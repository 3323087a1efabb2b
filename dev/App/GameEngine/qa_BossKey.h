// The boss key: the profile's `boss_key`, pressed anywhere in the program,
// minimises the main window. Read at every key press, so a new key works at once.
#pragma once

#include "Driver/Input/EventHandlers.h"

class BossKey : public KeyboardEventHandler {
public:
    // The handler, made on first use (listening from then on) and kept until the
    // process ends.
    static BossKey *instance();

    // Listens to the input system's keyboard; without one there is no boss key.
    BossKey();
    ~BossKey() override;
    BossKey(const BossKey &) = delete;
    BossKey &operator=(const BossKey &) = delete;

    void on_key_down(int vk) override;
};
