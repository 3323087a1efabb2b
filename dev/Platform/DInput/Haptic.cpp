// The force-feedback motor of a joystick through SDL's haptic API, and the hook that
// lets tests put their own motor in its place.
#include "DInput/Internal.h"

namespace dinput {

namespace {

// Owns the SDL_Haptic it is given and closes it on destruction. The feature bits are read once at
// construction and decide later whether status, gain and autocenter calls reach SDL at all.
class SdlHaptic final : public DInputHaptic {
public:
    explicit SdlHaptic(SDL_Haptic *haptic) : _haptic(haptic), _query(SDL_HapticQuery(haptic)) {}
    ~SdlHaptic() override { SDL_HapticClose(_haptic); }

    unsigned int query() override { return _query; }
    int axes() override { return SDL_HapticNumAxes(_haptic); }
    int create(const SDL_HapticEffect &effect) override {
        // SDL takes a non-const pointer, so it gets a copy and the caller's effect stays const.
        SDL_HapticEffect copy = effect;
        int id = SDL_HapticNewEffect(_haptic, &copy);
        return id < 0 ? -1 : id;
    }
    bool update(int id, const SDL_HapticEffect &effect) override {
        SDL_HapticEffect copy = effect;
        return SDL_HapticUpdateEffect(_haptic, id, &copy) == 0;
    }
    bool run(int id, Uint32 iterations) override { return SDL_HapticRunEffect(_haptic, id, iterations) == 0; }
    bool stop(int id) override { return SDL_HapticStopEffect(_haptic, id) == 0; }
    void destroy(int id) override { SDL_HapticDestroyEffect(_haptic, id); }
    int status(int id) override {
        // -1 means "cannot tell", both when the motor lacks status reports and when SDL fails.
        if (!(_query & SDL_HAPTIC_STATUS))
            return -1;
        int status = SDL_HapticGetEffectStatus(_haptic, id);
        return status < 0 ? -1 : status;
    }
    bool set_gain(int percent) override { return (_query & SDL_HAPTIC_GAIN) && SDL_HapticSetGain(_haptic, percent) == 0; }
    bool set_autocenter(int percent) override {
        return (_query & SDL_HAPTIC_AUTOCENTER) && SDL_HapticSetAutocenter(_haptic, percent) == 0;
    }
    bool stop_all() override { return SDL_HapticStopAll(_haptic) == 0; }

private:
    SDL_Haptic *_haptic;
    unsigned int _query;
};

// Null selects the real SDL motor.
DInputHapticOpener g_opener = nullptr;

} // namespace

// The caller owns the result and deletes it. An installed opener decides alone: its null is
// returned as is, without falling back to SDL.
DInputHaptic *open_haptic(SDL_Joystick *joystick) {
    if (g_opener)
        return g_opener(joystick);
    // SDL answers 1, 0 or a negative error; comparing with 1 makes an error count as "no motor".
    if (!hub_has_haptic() || SDL_JoystickIsHaptic(joystick) != 1)
        return nullptr;
    SDL_Haptic *haptic = SDL_HapticOpenFromJoystick(joystick);
    return haptic ? new SdlHaptic(haptic) : nullptr;
}

bool joystick_has_ff(int index) {
    SDL_Joystick *joystick = SDL_JoystickOpen(index);
    if (!joystick)
        return false;
    DInputHaptic *motor = open_haptic(joystick);
    bool ff = motor && (motor->query() & playable_effects_mask()) != 0;
    // The motor was opened from the joystick, so it goes first. Deleting null is harmless.
    delete motor;
    SDL_JoystickClose(joystick);
    return ff;
}

} // namespace dinput

void dinput_test_set_haptic_opener(DInputHapticOpener opener) { dinput::g_opener = opener; }
