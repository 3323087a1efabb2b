// SDL virtual joysticks for the tests of the joystick-class devices: attached and
// opened so that a test can move them, closed and detached again when it ends.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

// Attaches a joystick and opens it; null, with the failure recorded, when SDL refuses.
inline SDL_Joystick *attach_virtual_joystick(SDL_JoystickType type, int axes, int buttons, int hats,
                                             const char *name, Uint16 vendor = 0, Uint16 product = 0) {
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = Uint16(type);
    desc.naxes = Uint16(axes);
    desc.nbuttons = Uint16(buttons);
    desc.nhats = Uint16(hats);
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = name;
    int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    if (index < 0)
        return nullptr;
    SDL_Joystick *joystick = SDL_JoystickOpen(index);
    EXPECT_NE(nullptr, joystick) << SDL_GetError();
    return joystick;
}

// Closes and detaches every joystick of the list, which ends empty.
inline void detach_virtual_joysticks(std::vector<SDL_Joystick *> &joysticks) {
    for (SDL_Joystick *joystick : joysticks) {
        SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
        SDL_JoystickClose(joystick);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id)
                SDL_JoystickDetachVirtual(i);
    }
    joysticks.clear();
}
