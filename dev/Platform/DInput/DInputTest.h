// Hooks for tests: the force-feedback motor behind a joystick can be replaced, since
// SDL's virtual joysticks have none.
#pragma once

#include "DInput/dinput.h"

#include <SDL.h>

// One joystick's force-feedback motor, as the joystick devices drive it. The SDL
// implementation forwards to SDL_Haptic*; effect ids are those of SDL_HapticNewEffect.
class DInputHaptic {
public:
    virtual ~DInputHaptic() {}
    // SDL_HAPTIC_* bits of what the motor can do.
    virtual unsigned int query() = 0;
    virtual int axes() = 0;
    // A new effect's id, or -1 when the motor has no room or refuses it.
    virtual int create(const SDL_HapticEffect &effect) = 0;
    virtual bool update(int id, const SDL_HapticEffect &effect) = 0;
    virtual bool run(int id, Uint32 iterations) = 0;
    virtual bool stop(int id) = 0;
    virtual void destroy(int id) = 0;
    // 1 playing, 0 not playing, -1 when the motor cannot tell.
    virtual int status(int id) = 0;
    virtual bool set_gain(int percent) = 0;
    virtual bool set_autocenter(int percent) = 0;
    virtual bool stop_all() = 0;
};

// Makes the motor of a joystick that is being opened as a device (and of one that
// EnumDevices asks about for DIEDFL_FORCEFEEDBACK); null for none. The devices own
// and delete what it returns. A null opener goes back to SDL's haptic devices.
typedef DInputHaptic *(*DInputHapticOpener)(SDL_Joystick *joystick);
void dinput_test_set_haptic_opener(DInputHapticOpener opener);
