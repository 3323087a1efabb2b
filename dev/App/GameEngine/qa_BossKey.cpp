// The boss key: a key-down equal to the profile's key minimises the window.
#include "App/GameEngine/qa_BossKey.h"

#include "App/GameEngine/qa_GameProfile.h"
#include "Core/Runtime/Core.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Input/Keyboard.h"

BossKey *BossKey::instance() {
    static BossKey *handler = new BossKey; // kept until the process ends
    return handler;
}

BossKey::BossKey() {
    if (Keyboard *keyboard = InputSystem::instance()->keyboard())
        keyboard->add_handler(this);
}

BossKey::~BossKey() {
    if (Keyboard *keyboard = InputSystem::instance()->keyboard())
        keyboard->remove_handler(this);
}

void BossKey::on_key_down(int vk) {
    // 0 is no key: a device that cannot name a key must not minimise with the default.
    const u32 key = GameProfile::instance()->data.game_settings.boss_key;
    if (key == 0 || u32(vk) != key)
        return;
    Core::Instance()->show_minimized(true);
}
