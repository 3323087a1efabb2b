// Force-feedback effects: DirectInput effect parameters kept per effect and turned
// into SDL haptic effects when they are downloaded to the joystick's motor.
#include "DInput/Internal.h"

#include "Win32/ComObject.h"
#include "Win32/SysTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dinput {

namespace {

// The size of a DIEFFECT that ends before dwStartDelay. SetParameters accepts it, but then refuses
// DIEP_STARTDELAY, since that field would lie beyond the caller's memory.
const DWORD kEffectDx5Size = offsetof(DIEFFECT, dwStartDelay);

// SDL2 has no square wave: DirectInput programs are told it is not there.
const EffectKind kKinds[] = {
    {&GUID_ConstantForce, SDL_HAPTIC_CONSTANT, DIEFT_CONSTANTFORCE, sizeof(DICONSTANTFORCE), "Constant Force"},
    {&GUID_RampForce, SDL_HAPTIC_RAMP, DIEFT_RAMPFORCE, sizeof(DIRAMPFORCE), "Ramp Force"},
    {&GUID_Square, 0, DIEFT_PERIODIC, sizeof(DIPERIODIC), "Square"},
    {&GUID_Sine, SDL_HAPTIC_SINE, DIEFT_PERIODIC, sizeof(DIPERIODIC), "Sine"},
    {&GUID_Triangle, SDL_HAPTIC_TRIANGLE, DIEFT_PERIODIC, sizeof(DIPERIODIC), "Triangle"},
    {&GUID_SawtoothUp, SDL_HAPTIC_SAWTOOTHUP, DIEFT_PERIODIC, sizeof(DIPERIODIC), "Sawtooth Up"},
    {&GUID_SawtoothDown, SDL_HAPTIC_SAWTOOTHDOWN, DIEFT_PERIODIC, sizeof(DIPERIODIC), "Sawtooth Down"},
};
const int kKindCount = int(sizeof(kKinds) / sizeof(kKinds[0]));

// Converts DirectInput amounts and times to SDL's, noting whether anything had to be
// cut to fit.
struct Converter {
    // The combined gain, from 0 to 1. It must be set before level() is called, as every force
    // amount is multiplied by it.
    double scale;
    // Once set it stays set, and download_locked turns it into DI_TRUNCATED.
    bool cut = false;

    double clamp(double value, double low, double high) {
        if (value < low || value > high) {
            cut = true;
            return value < low ? low : high;
        }
        return value;
    }
    // Maps DirectInput's 10000 to SDL's 32767. With a scale of 0.5, 5000 becomes 5000 * 0.5 *
    // 32767 / 10000 = 8191.75, rounded to 8192. Limiting comes before scaling, so a low gain does
    // not hide an amount that was out of range.
    Sint16 level(double value, double low, double high) {
        return Sint16(std::lround(clamp(value, low, high) * scale * 32767.0 / DI_FFNOMINALMAX));
    }
    Uint16 envelope_level(DWORD value) { return Uint16(level(double(value), 0, DI_FFNOMINALMAX)); }
    // Whole milliseconds only: 1999 microseconds give 1, and the lost fraction does not count as
    // cut. 70000000 microseconds would be 70000 ms, so they become 65535 and do count.
    Uint16 short_ms(DWORD microseconds) {
        DWORD ms = microseconds / 1000;
        if (ms > 0xFFFF) {
            cut = true;
            return 0xFFFF;
        }
        return Uint16(ms);
    }
};

} // namespace

// Null for a guid that is not in the table. The result points into the static table, so nobody has
// to free it.
const EffectKind *effect_kind(REFGUID guid) {
    for (const EffectKind &kind : kKinds)
        if (IsEqualGUID(guid, *kind.guid))
            return &kind;
    return nullptr;
}

const EffectKind *effect_kinds(int *count) {
    *count = kKindCount;
    return kKinds;
}

// Square has SDL type 0 and so adds no bit here, although effect_kinds still lists it.
unsigned int playable_effects_mask() {
    unsigned int mask = 0;
    for (const EffectKind &kind : kKinds)
        mask |= kind.sdl_type;
    return mask;
}

// The reference keeps the joystick, and with it the motor that drop() needs, alive as long as the
// effect.
Effect::Effect(Joystick *device, const EffectKind *kind) : _device(device), _kind(kind) { _device->AddRef(); }

Effect::~Effect() {}

HRESULT Effect::QueryInterface(REFIID iid, void **object) {
    return query_self(static_cast<IDirectInputEffect *>(this), iid, object, {&IID_IDirectInputEffect});
}

ULONG Effect::AddRef() { return ++_refs; }

ULONG Effect::Release() {
    ULONG left = --_refs;
    if (left == 0) {
        Joystick *device = _device;
        {
            std::lock_guard<std::mutex> hold(state_lock());
            // The effect leaves the motor and the device's list under one hold of the lock, before
            // the object is deleted.
            drop();
            device->forget(this);
        }
        delete this;
        // Comes after the lock is given up, because the last Release of a device takes state_lock
        // itself and a std::mutex cannot be locked twice by one thread. The pointer was copied
        // since the member is gone by now.
        device->Release();
    }
    return left;
}

// Reads only the fields whose DIEP flag is given. It writes as it goes, so a failure can leave
// params half changed; SetParameters therefore passes a copy.
HRESULT Effect::apply(Params *params, const DIEFFECT &effect, DWORD flags) const {
    DWORD given = flags & DIEP_ALLPARAMS;
    if (given & DIEP_DURATION)
        params->duration = effect.dwDuration;
    if (given & DIEP_SAMPLEPERIOD)
        params->sample_period = effect.dwSamplePeriod;
    if (given & DIEP_GAIN)
        params->gain = effect.dwGain;
    // SDL's motors have no trigger buttons.
    if ((given & DIEP_TRIGGERBUTTON) && effect.dwTriggerButton != DIEB_NOTRIGGER)
        return DIERR_UNSUPPORTED;
    if (given & DIEP_TRIGGERREPEATINTERVAL)
        params->repeat_interval = effect.dwTriggerRepeatInterval;
    // Axes are handled before the direction, so one call may set both and the direction is checked
    // against the new axis count.
    if (given & DIEP_AXES) {
        DWORD how = effect.dwFlags & (DIEFF_OBJECTIDS | DIEFF_OBJECTOFFSETS);
        if (effect.cAxes < 1 || effect.cAxes > 3 || !effect.rgdwAxes ||
            (how != DIEFF_OBJECTIDS && how != DIEFF_OBJECTOFFSETS))
            return DIERR_INVALIDPARAM;
        for (DWORD i = 0; i < effect.cAxes; ++i) {
            const Object *axis = _device->axis_object(how, effect.rgdwAxes[i]);
            if (!axis)
                return DIERR_INVALIDPARAM;
            params->axes[i] = axis->index;
        }
        // A direction for another number of axes no longer fits. Forgetting that it was given
        // makes complete() wait for a new one when there are several axes.
        if (params->axis_count != effect.cAxes)
            params->given &= ~DIEP_DIRECTION;
        params->axis_count = effect.cAxes;
    }
    if (given & DIEP_DIRECTION) {
        DWORD coordinates = effect.dwFlags & (DIEFF_CARTESIAN | DIEFF_POLAR | DIEFF_SPHERICAL);
        if ((coordinates != DIEFF_CARTESIAN && coordinates != DIEFF_POLAR && coordinates != DIEFF_SPHERICAL) ||
            params->axis_count == 0 || effect.cAxes != params->axis_count || !effect.rglDirection ||
            (coordinates == DIEFF_POLAR && params->axis_count != 2))
            return DIERR_INVALIDPARAM;
        params->coordinates = coordinates;
        // Entries beyond the axis count are zeroed, so nothing from an earlier, longer direction
        // stays behind.
        for (DWORD i = 0; i < 3; ++i)
            params->direction[i] = i < params->axis_count ? effect.rglDirection[i] : 0;
    }
    if (given & DIEP_ENVELOPE) {
        if (effect.lpEnvelope && effect.lpEnvelope->dwSize != sizeof(DIENVELOPE))
            return DIERR_INVALIDPARAM;
        // A null envelope with DIEP_ENVELOPE is valid and removes the one set before.
        params->has_envelope = effect.lpEnvelope != nullptr;
        if (effect.lpEnvelope)
            params->envelope = *effect.lpEnvelope;
    }
    if (given & DIEP_TYPESPECIFICPARAMS) {
        if (!effect.lpvTypeSpecificParams || effect.cbTypeSpecificParams != _kind->params_size)
            return DIERR_INVALIDPARAM;
        // The size check above makes this copy fit. All periodic kinds share one structure, so
        // anything but constant and ramp goes there.
        void *into = _kind->di_type == DIEFT_CONSTANTFORCE ? static_cast<void *>(&params->constant)
                     : _kind->di_type == DIEFT_RAMPFORCE   ? static_cast<void *>(&params->ramp)
                                                           : static_cast<void *>(&params->periodic);
        std::memcpy(into, effect.lpvTypeSpecificParams, _kind->params_size);
    }
    if (given & DIEP_STARTDELAY)
        params->start_delay = effect.dwStartDelay;
    // Flags add up over calls, so a program may supply the axes in one call and the rest in
    // another.
    params->given |= given;
    return DI_OK;
}

// What the motor needs at the least: axes, the kind's own parameters and, with more than one axis,
// a direction. For a single axis, convert() fills in a fixed direction.
bool Effect::complete() const {
    const Params &p = _params;
    return (p.given & DIEP_AXES) && p.axis_count > 0 && (p.given & DIEP_TYPESPECIFICPARAMS) &&
           (p.axis_count == 1 || (p.given & DIEP_DIRECTION));
}

// Builds the whole SDL effect from the stored parameters and returns whether any value had to be
// cut. The motor is not touched.
bool Effect::convert(SDL_HapticEffect *out) const {
    const Params &p = _params;
    Converter to;
    to.scale = 1.0;
    double gain = to.clamp(double(p.gain), 0, DI_FFNOMINALMAX) / DI_FFNOMINALMAX;
    // A motor without a gain control of its own gets the device gain folded in.
    double device_gain = _device->motor_gain() ? 1.0 : double(_device->ff_gain()) / DI_FFNOMINALMAX;
    // With an effect gain of 5000, a device gain of 8000 and a motor without its own gain, the
    // scale is 0.5 * 0.8 = 0.4, so a full force of 10000 is sent as 13107.
    to.scale = gain * device_gain;

    SDL_HapticDirection direction = {};
    if (!(p.given & DIEP_DIRECTION)) {
        direction.type = SDL_HAPTIC_CARTESIAN; // one axis: the sign of the force says it all
        direction.dir[0] = 1;
    } else if (p.coordinates == DIEFF_POLAR) {
        direction.type = SDL_HAPTIC_POLAR;
        direction.dir[0] = p.direction[0];
    } else if (p.coordinates == DIEFF_SPHERICAL) {
        direction.type = SDL_HAPTIC_SPHERICAL;
        // Spherical directions have one angle fewer than axes: three axes use two angles.
        for (DWORD i = 0; i + 1 < p.axis_count; ++i)
            direction.dir[i] = p.direction[i];
    } else {
        direction.type = SDL_HAPTIC_CARTESIAN;
        for (DWORD i = 0; i < p.axis_count; ++i)
            direction.dir[i] = p.direction[i];
    }

    Uint32 length;
    // A finite time is turned into milliseconds, but one above zero never drops to 0: 500
    // microseconds become 1 ms.
    if (p.duration == INFINITE)
        length = SDL_HAPTIC_INFINITY;
    else
        length = std::max<Uint32>(p.duration / 1000, p.duration ? 1 : 0);

    // The effect is a union whose members set different fields, so whatever is not written below,
    // such as a missing envelope, must read as 0.
    std::memset(out, 0, sizeof(*out));
    // Generic because SDL's effect structures have these fields in common but no common base type.
    auto common = [&](auto &effect) {
        effect.type = _kind->sdl_type;
        effect.direction = direction;
        effect.length = length;
        effect.delay = to.short_ms(p.start_delay);
        effect.button = 0;
        effect.interval = to.short_ms(p.repeat_interval);
        if (p.has_envelope) {
            effect.attack_length = to.short_ms(p.envelope.dwAttackTime);
            effect.attack_level = to.envelope_level(p.envelope.dwAttackLevel);
            effect.fade_length = to.short_ms(p.envelope.dwFadeTime);
            effect.fade_level = to.envelope_level(p.envelope.dwFadeLevel);
        }
    };
    switch (_kind->di_type) {
    case DIEFT_CONSTANTFORCE:
        common(out->constant);
        out->constant.level = to.level(p.constant.lMagnitude, -DI_FFNOMINALMAX, DI_FFNOMINALMAX);
        break;
    case DIEFT_RAMPFORCE:
        common(out->ramp);
        out->ramp.start = to.level(p.ramp.lStart, -DI_FFNOMINALMAX, DI_FFNOMINALMAX);
        out->ramp.end = to.level(p.ramp.lEnd, -DI_FFNOMINALMAX, DI_FFNOMINALMAX);
        break;
    default: {
        common(out->periodic);
        DWORD period = p.periodic.dwPeriod / 1000;
        // SDL's period is a 16-bit count of milliseconds. A period below 1 ms is raised to 1 and a
        // too long one lowered to 65535, both noted as cut.
        if (period == 0 || period > 0xFFFF) {
            to.cut = true;
            period = period == 0 ? 1 : 0xFFFF;
        }
        out->periodic.period = Uint16(period);
        out->periodic.magnitude = to.level(double(p.periodic.dwMagnitude), 0, DI_FFNOMINALMAX);
        out->periodic.offset = to.level(p.periodic.lOffset, -DI_FFNOMINALMAX, DI_FFNOMINALMAX);
        // Phases are hundredths of a degree and wrap: 45000 becomes 9000. That is the same angle,
        // so it is not noted as cut.
        out->periodic.phase = Uint16(p.periodic.dwPhase % 36000);
        break;
    }
    }
    return to.cut;
}

// The caller holds state_lock and has checked ff_ready() and complete(). The first download
// creates the effect and keeps its id; later ones update it in place under the same id.
HRESULT Effect::download_locked() {
    SDL_HapticEffect effect;
    bool cut = convert(&effect);
    DInputHaptic *motor = _device->haptic();
    if (_id < 0) {
        int id = motor->create(effect);
        if (id < 0)
            return DIERR_DEVICEFULL;
        _id = id;
    } else if (!motor->update(_id, effect)) {
        return DIERR_GENERIC;
    }
    // DI_TRUNCATED is a success code, so callers that test with FAILED carry on with the shortened
    // effect.
    return cut ? DI_TRUNCATED : DI_OK;
}

HRESULT Effect::start_locked(DWORD iterations, DWORD flags) {
    if (!_device->ff_ready())
        return DIERR_NOTEXCLUSIVEACQUIRED;
    // An effect already on the motor runs as it was last sent; only one without an id is
    // downloaded first.
    if (_id < 0) {
        if (flags & DIES_NODOWNLOAD)
            return DIERR_NOTDOWNLOADED;
        if (!complete())
            return DIERR_INCOMPLETEEFFECT;
        HRESULT downloaded = download_locked();
        if (FAILED(downloaded))
            return downloaded;
    }
    DInputHaptic *motor = _device->haptic();
    // The others are stopped before run(), so the effect does not stop itself.
    if (flags & DIES_SOLO) {
        motor->stop_all();
        _device->halt_all();
    }
    if (!motor->run(_id, iterations))
        return DIERR_GENERIC;
    _playing = true;
    // The start time and the iteration count feed the estimate in GetEffectStatus.
    _started = timeGetTime();
    _iterations = iterations;
    return DI_OK;
}

HRESULT Effect::SetParameters(LPCDIEFFECT effect, DWORD flags) {
    if (!effect || (effect->dwSize != sizeof(DIEFFECT) && effect->dwSize != kEffectDx5Size))
        return DIERR_INVALIDPARAM;
    if (flags & ~(DIEP_ALLPARAMS | DIEP_START | DIEP_NORESTART | DIEP_NODOWNLOAD))
        return DIERR_INVALIDPARAM;
    if ((flags & DIEP_STARTDELAY) && effect->dwSize != sizeof(DIEFFECT))
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(state_lock());
    // A call that fails changes nothing.
    Params next = _params;
    HRESULT applied = apply(&next, *effect, flags);
    if (FAILED(applied))
        return applied;
    _params = next;
    HRESULT result = DI_OK;
    if (!(flags & DIEP_NODOWNLOAD)) {
        // A device not ready for force feedback, or an effect still lacking parameters, is no
        // error here: the parameters are kept for a later Download or Start.
        result = _device->ff_ready() && complete() ? download_locked() : DI_DOWNLOADSKIPPED;
        if (FAILED(result))
            return result;
    }
    if (flags & DIEP_START) {
        // Plays once. With no flags passed, start_locked may download the effect even if
        // DIEP_NODOWNLOAD was given. A successful start does not replace result, so DI_TRUNCATED
        // still reaches the caller.
        HRESULT started = start_locked(1, 0);
        if (FAILED(started))
            return started;
    }
    return result;
}

HRESULT Effect::Download() {
    std::lock_guard<std::mutex> hold(state_lock());
    if (!_device->ff_ready())
        return DIERR_NOTEXCLUSIVEACQUIRED;
    if (!complete())
        return DIERR_INCOMPLETEEFFECT;
    return download_locked();
}

HRESULT Effect::Unload() {
    std::lock_guard<std::mutex> hold(state_lock());
    // Needs no exclusive acquisition. The parameters stay, so the effect can be downloaded again.
    drop();
    return DI_OK;
}

HRESULT Effect::Start(DWORD iterations, DWORD flags) {
    if (iterations == 0 || (flags & ~(DIES_SOLO | DIES_NODOWNLOAD)))
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(state_lock());
    return start_locked(iterations, flags);
}

HRESULT Effect::Stop() {
    std::lock_guard<std::mutex> hold(state_lock());
    if (!_device->ff_ready())
        return DIERR_NOTEXCLUSIVEACQUIRED;
    // An effect that is not on the motor has nothing to stop, and the call succeeds.
    if (_id >= 0 && !_device->haptic()->stop(_id))
        return DIERR_GENERIC;
    _playing = false;
    return DI_OK;
}

HRESULT Effect::GetEffectStatus(LPDWORD status) {
    if (!status)
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(state_lock());
    if (!_device->ff_ready())
        return DIERR_NOTEXCLUSIVEACQUIRED;
    *status = 0;
    // An effect that was never downloaded, or was unloaded, is reported as not playing.
    if (_id < 0)
        return DI_OK;
    int playing = _device->haptic()->status(_id);
    if (playing < 0) {
        // The motor cannot tell: judge by the clock from the last start.
        playing = 0;
        if (_playing) {
            // Without an end in either the iterations or the duration, the effect counts as
            // playing until _playing is cleared.
            if (_iterations == INFINITE || _params.duration == INFINITE) {
                playing = 1;
            } else {
                // The delay counts once and the duration once per iteration: 500 ms of delay and
                // three rounds of 200 ms give 1100 ms. 64 bits keep a large iteration count from
                // overflowing.
                uint64_t total = uint64_t(_params.start_delay / 1000) + uint64_t(_params.duration / 1000) * _iterations;
                // Subtracting as DWORD stays right when timeGetTime wraps: from 0xFFFFFFF0 to 0x10
                // is 32 ms.
                playing = uint64_t(DWORD(timeGetTime() - _started)) < total;
            }
        }
    }
    if (playing > 0)
        *status = DIEGES_PLAYING;
    return DI_OK;
}

// Takes the effect off the motor and marks it as not downloaded; calling it again does nothing
// more. The caller holds state_lock, and the motor must still exist while _id is 0 or above.
void Effect::drop() {
    if (_id >= 0)
        _device->haptic()->destroy(_id);
    _id = -1;
    _playing = false;
}

// Sends the stored parameters again, for a change outside the effect such as a device gain that
// convert() folds in. An effect not on the motor can be skipped, since its next download converts
// afresh.
void Effect::refresh() {
    if (_id < 0)
        return;
    SDL_HapticEffect effect;
    convert(&effect);
    _device->haptic()->update(_id, effect);
}

} // namespace dinput
