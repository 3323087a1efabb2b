// Force feedback over DirectInput 7: capabilities, effect creation, parameters
// collected per effect and sent on download, start and stop.
#include "Driver/Input/ForceFeedbackDeviceDI7.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Driver/Input/InputDX7.h"

#include <cstring>

namespace {

// Plays force-feedback effects on a DirectInput joystick. init asks the device which effect kinds
// it offers, and create_effect makes an effect only for one of those. An effect's setters merely
// write into its parameter blocks and mark the change in _pending; download sends the marked parts
// and loads the effect, and only then will start and stop work. The caller owns each effect, while
// the device keeps a list of them so that whichever is destroyed first can cut the link to the
// other.
const char *const kDeviceCategory = "ForceFeedbackDeviceDI7";
const char *const kEffectCategory = "ForceFeedbackDevice::Effect";

// Indexed by Kind, so the order must follow that enum.
const GUID *const kEffectGuids[ForceFeedbackDevice::KindCount] = {
    &GUID_ConstantForce, &GUID_RampForce, &GUID_Square,       &GUID_Sine,
    &GUID_Triangle,      &GUID_SawtoothUp, &GUID_SawtoothDown,
};

// The position in this table is the index into _actuators: X, Y, Z, Rx, Ry, Rz.
const GUID *const kAxisGuids[6] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis};

// Values within a millionth of an end count as that end; NaN as the low end.
float clamped(float value, float low, float high) {
    // NaN is the only value unequal to itself. Without this test it would fail both comparisons
    // below and be returned unchanged.
    if (value != value)
        return low;
    if (value - low < 0.000001f)
        return low;
    // Snapping keeps full strength exact: 0.9999995 becomes 1 and then 10000 units, where plain
    // truncation would give 9999.
    if (value - high > -0.000001f)
        return high;
    return value;
}

// A clamped fraction in DirectInput's units, truncated towards zero.
LONG units(float fraction) { return LONG(fraction * 10000.0f); }

// Envelope levels are not clamped, but the field is unsigned: nothing below 0 and
// nothing past its top.
DWORD level_units(float fraction) {
    float value = fraction * 10000.0f;
    // The negated test also catches NaN. Both limits are needed because converting a float outside
    // the target's range is undefined in C++. Inside them 0.5 gives 5000, and 1.5 gives 15000.
    if (!(value > 0.0f))
        return 0;
    if (value >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return DWORD(value);
}

// Milliseconds to DirectInput's microseconds; lengths past what 32 bits hold stay at
// the top instead of wrapping round to a short time.
DWORD microseconds(u32 ms) { return ms > 0xFFFFFFFFu / 1000u ? 0xFFFFFFFFu : ms * 1000u; }

LONG truncated(float value) {
    if (value != value)
        return 0;
    // As a float this constant rounds up to 2147483648, so the test catches every value too large
    // for a LONG.
    if (value >= 2147483647.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return LONG(-2147483647 - 1);
    return LONG(value);
}

} // namespace

// ---- the device ----------------------------------------------------------------------

ForceFeedbackDeviceDI7::ForceFeedbackDeviceDI7() : _ff(false) {
    for (bool &supported : _supported)
        supported = false;
    for (bool &actuator : _actuators)
        actuator = false;
}

// Effects may outlive the device object, because callers own them. Each one is emptied and loses
// both pointers here, so its later calls fail with a log entry, and its destructor does not call
// forget on a list that is gone.
ForceFeedbackDeviceDI7::~ForceFeedbackDeviceDI7() {
    for (u32 i = 0; i < _effects.count(); ++i) {
        EffectDI7 *effect = _effects[i];
        effect->release();
        effect->_device = nullptr;
        effect->_owner = nullptr;
    }
}

const GUID &ForceFeedbackDeviceDI7::effect_guid(int kind) {
    return kind >= 0 && kind < KindCount ? *kEffectGuids[kind] : GUID_Unknown;
}

// A joystick without force feedback still initializes; is_supported then answers false for every
// kind. When one of the later queries fails, the device is already held, so uninit is still due
// after a false result.
bool ForceFeedbackDeviceDI7::init(IDirectInputDevice7A *device) {
    // Nothing learnt from an earlier init is kept.
    _ff = false;
    for (bool &supported : _supported)
        supported = false;
    for (bool &actuator : _actuators)
        actuator = false;
    if (!DeviceDI7::init(device))
        return false;

    DIDEVCAPS caps;
    memset(&caps, 0, sizeof(caps));
    // DirectInput checks the size field before it fills the record, so it has to be set after the
    // clearing.
    caps.dwSize = sizeof(caps);
    HRESULT hr = DeviceDI7::device()->GetCapabilities(&caps);
    if (FAILED(hr)) {
        Log::error(kDeviceCategory, "FAILED to get device capabilities:\n%s\n", dinput_error_text(hr));
        return false;
    }
    if (caps.dwFlags & DIDC_FORCEFEEDBACK)
        _ff = true;
    else
        Log::warning(kDeviceCategory, "Device do not support Force Feedback\n");

    // The enumeration runs its callback before it returns, with this object as the context
    // pointer, so _supported is complete afterwards.
    hr = DeviceDI7::device()->EnumEffects(&ForceFeedbackDeviceDI7::on_effect_listed, this, DIEFT_ALL);
    if (FAILED(hr)) {
        Log::error(kDeviceCategory, "FAILED to enumerate supported effects:\n%s\n", dinput_error_text(hr));
        return false;
    }
    hr = DeviceDI7::device()->EnumObjects(&ForceFeedbackDeviceDI7::on_axis_listed, this, DIDFT_AXIS);
    if (FAILED(hr)) {
        Log::error(kDeviceCategory, "FAILED to enumerate supported effects:\n%s\n", dinput_error_text(hr));
        return false;
    }
    return true;
}

// Runs once per effect the device offers. Effects outside the seven known kinds leave no mark, and
// the enumeration always goes on to the end.
BOOL ForceFeedbackDeviceDI7::on_effect_listed(LPCDIEFFECTINFOA info, LPVOID self) {
    ForceFeedbackDeviceDI7 *device = static_cast<ForceFeedbackDeviceDI7 *>(self);
    for (int kind = 0; kind < KindCount; ++kind)
        if (info && IsEqualGUID(info->guid, *kEffectGuids[kind]))
            device->_supported[kind] = true;
    return DIENUM_CONTINUE;
}

BOOL ForceFeedbackDeviceDI7::on_axis_listed(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID self) {
    ForceFeedbackDeviceDI7 *device = static_cast<ForceFeedbackDeviceDI7 *>(self);
    // An axis counts only if it is one of the six and its flags say it can produce force.
    for (u32 axis = 0; axis < 6; ++axis)
        if (object && IsEqualGUID(object->guidType, *kAxisGuids[axis]) && (object->dwFlags & DIDOI_FFACTUATOR))
            device->_actuators[axis] = true;
    return DIENUM_CONTINUE;
}

// Existing effects are not released here; they stay in the list until they or this object are
// destroyed.
void ForceFeedbackDeviceDI7::uninit() {
    DeviceDI7::uninit();
    // Without the device there is nothing to make effects on.
    _ff = false;
    for (bool &supported : _supported)
        supported = false;
}

// The range test comes before the table access, so any integer may be passed in.
bool ForceFeedbackDeviceDI7::is_supported(int kind) const {
    return _ff && kind >= 0 && kind < KindCount && _supported[kind];
}

ForceFeedbackDevice::Effect *ForceFeedbackDeviceDI7::create_effect(int kind) {
    if (!is_supported(kind)) {
        Log::error(kDeviceCategory, "Unsupported effect (%s)\n", kind_name(kind));
        return nullptr;
    }
    EffectDI7 *effect = new EffectDI7(this);
    // A failed create may leave blocks allocated, and the destructor frees them. _owner is still
    // null at that point, so the destructor does not look for the effect in a list it never
    // joined.
    if (!effect->create(kind)) {
        delete effect;
        return nullptr;
    }
    effect->_owner = this;
    // From here on the list entry and _owner go together: the effect's destructor removes the
    // entry through forget.
    _effects.append(effect);
    return effect;
}

bool ForceFeedbackDeviceDI7::set_gain(float gain) { return set_ff_gain(clamped(gain, 0.0f, 1.0f)); }

void ForceFeedbackDeviceDI7::forget(EffectDI7 *effect) {
    i32 at = _effects.index_of(effect);
    if (at >= 0)
        _effects.erase(u32(at));
}

// ---- one effect ----------------------------------------------------------------------

ForceFeedbackDeviceDI7::EffectDI7::EffectDI7(DeviceDI7 *device)
    : _bound(false), _kind(KindCount), _type(ParamNone), _params(nullptr), _desc(nullptr), _envelope(nullptr),
      _pending(DIEP_NODOWNLOAD), _effect(nullptr), _device(device), _owner(nullptr) {
    ASSERT_AT("input_ForceFeedbackDeviceDI7", 292, device);
    // Every effect acts on the X and Y axes.
    _ff_axes[0] = DIJOFS_X;
    // DIEFFECT will point straight at _ff_axes and _direction, so both have to live as long as the
    // effect and the object must stay at its address.
    _ff_axes[1] = DIJOFS_Y;
    _direction[0] = _direction[1] = 0;
}

// Frees the DirectInput side first, then leaves the device's list, so that the device's destructor
// cannot touch a deleted effect.
ForceFeedbackDeviceDI7::EffectDI7::~EffectDI7() {
    release();
    if (_owner)
        _owner->forget(this);
}

// Brings the effect back to its state before create, except for the direction and the links to
// device and owner. It can run repeatedly, as it does when create begins, when the device goes
// away and again in the destructor.
void ForceFeedbackDeviceDI7::EffectDI7::release() {
    if (_effect) {
        _effect->Release();
        _effect = nullptr;
    }
    // _params has no type of its own; _type records which structure was allocated, and it must be
    // deleted as that same structure. The two must therefore be set together.
    switch (_type) {
    case ParamConstant:
        delete static_cast<DICONSTANTFORCE *>(_params);
        break;
    case ParamRamp:
        delete static_cast<DIRAMPFORCE *>(_params);
        break;
    case ParamPeriodic:
        delete static_cast<DIPERIODIC *>(_params);
        break;
    default:
        break;
    }
    _params = nullptr;
    delete _desc;
    _desc = nullptr;
    delete _envelope;
    _envelope = nullptr;
    _type = ParamNone;
    _kind = KindCount;
    _bound = false;
    _pending = DIEP_NODOWNLOAD;
}

// Builds the type-specific block first, because the general description has to point at it and
// carry its size. The starting values are full strength (10000) and a duration of one second;
// ramps rise from 0 to full.
bool ForceFeedbackDeviceDI7::EffectDI7::create(int kind) {
    release();
    DWORD params_size = 0;
    switch (kind) {
    case ConstForce: {
        DICONSTANTFORCE *constant = new DICONSTANTFORCE;
        constant->lMagnitude = 10000;
        _params = constant;
        _type = ParamConstant;
        params_size = sizeof(DICONSTANTFORCE);
        break;
    }
    case RampForce: {
        DIRAMPFORCE *ramp = new DIRAMPFORCE;
        ramp->lStart = 0;
        ramp->lEnd = 10000;
        _params = ramp;
        _type = ParamRamp;
        params_size = sizeof(DIRAMPFORCE);
        break;
    }
    case Square:
    case Sine:
    case Triangle:
    case SawtoothUp:
    case SawtoothDown: {
        DIPERIODIC *periodic = new DIPERIODIC;
        periodic->dwMagnitude = 10000;
        periodic->lOffset = 0;
        periodic->dwPhase = 0;
        // Microseconds, so one cycle lasts a second until set_period changes it.
        periodic->dwPeriod = 1000000;
        _params = periodic;
        _type = ParamPeriodic;
        params_size = sizeof(DIPERIODIC);
        break;
    }
    default:
        Log::error(kEffectCategory, "unsupported effect-type (%s)", kind_name(kind));
        return false;
    }

    // The device wrapper may exist without a DirectInput device, for example after uninit;
    // CreateEffect is then skipped and an error code takes its place.
    IDirectInputDevice7A *device = _device ? _device->device() : nullptr;
    if (device)
        _device->acquire();

    _desc = new DIEFFECT;
    memset(_desc, 0, sizeof(*_desc));
    _desc->dwSize = sizeof(DIEFFECT);
    // The axes are named by their offsets in the joystick data format, and the direction is given
    // as one coordinate per axis.
    _desc->dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN;
    _desc->dwDuration = 1000000;
    _desc->dwSamplePeriod = 0;
    _desc->dwGain = 10000;
    _desc->dwTriggerButton = DIEB_NOTRIGGER;
    _desc->dwTriggerRepeatInterval = 0;
    _desc->cAxes = 2;
    _desc->rgdwAxes = _ff_axes;
    _desc->rglDirection = _direction;
    // Null at this point, which means no envelope. set_envelope attaches one when it is first
    // called.
    _desc->lpEnvelope = _envelope;
    _desc->cbTypeSpecificParams = params_size;
    _desc->lpvTypeSpecificParams = _params;
    _desc->dwStartDelay = 0;

    // A device that was never bound, or is gone, cannot make effects.
    HRESULT hr = device ? device->CreateEffect(effect_guid(kind), _desc, &_effect, nullptr) : DIERR_NOTINITIALIZED;
    // The other methods take a non-null _effect as proof that the effect exists, so a success
    // without an object is turned into a failure.
    if (SUCCEEDED(hr) && !_effect)
        hr = DIERR_GENERIC;
    if (FAILED(hr)) {
        _effect = nullptr;
        Log::error(kEffectCategory, "Couldn`t create effect:%s\n", dinput_error_text(hr));
        return false;
    }
    // Off the device until the first download.
    hr = _effect->Unload();
    if (FAILED(hr)) {
        Log::error(kEffectCategory, "Couldn`t unload effect after creating:%s\n", dinput_error_text(hr));
        return false;
    }
    _kind = kind;
    // CreateEffect has already received all the starting values, so nothing waits to be sent.
    _pending = DIEP_NODOWNLOAD;
    return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::made(const char *what) const {
    if (_effect)
        return true;
    Log::error(kEffectCategory, "Couldn`t %s effect: it is not created\n", what);
    return false;
}

// Guards the setters that write through _desc, which is null before create and after release.
bool ForceFeedbackDeviceDI7::EffectDI7::has_blocks(const char *what) const {
    if (_desc)
        return true;
    Log::warning(kEffectCategory, "%s can be used only after the effect is created\n", what);
    return false;
}

// Works in two steps: SetParameters passes on the marked parts, then Download loads the effect
// onto the device. _pending always contains DIEP_NODOWNLOAD, so the first step does not start a
// download of its own. After set_gain and set_duration, for example, it also holds DIEP_GAIN and
// DIEP_DURATION, and only those two parts are updated.
bool ForceFeedbackDeviceDI7::EffectDI7::download() {
    if (!made("download"))
        return false;
    HRESULT hr = _effect->SetParameters(_desc, _pending);
    if (FAILED(hr)) {
        Log::warning(kEffectCategory, "Couldn`t change effect parameters:%s\n", dinput_error_text(hr));
        return false;
    }
    // Cleared only after success, so parameters that were refused are sent again by the next
    // download. A failure of the load below does not need them resent.
    _pending = DIEP_NODOWNLOAD;
    // Loading needs the device acquired in exclusive mode, and it may have been lost since the
    // last call.
    if (_device)
        _device->acquire();
    hr = _effect->Download();
    if (FAILED(hr)) {
        Log::error(kEffectCategory, "Couldn`t download effect:%s\n", dinput_error_text(hr));
        return false;
    }
    // start and stop refuse to work until this is set.
    _bound = true;
    return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::unload() {
    if (!made("unload"))
        return false;
    if (_device)
        _device->acquire();
    HRESULT hr = _effect->Unload();
    if (FAILED(hr)) {
        Log::error(kEffectCategory, "Couldn`t unload effect:%s\n", dinput_error_text(hr));
        return false;
    }
    // The parameter blocks and the DirectInput effect stay, so a later download is enough to play
    // it again.
    _bound = false;
    return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::start_once(u32 iterations, HRESULT *result) {
    if (_device)
        _device->acquire();
    *result = _effect->Start(iterations, DIES_NODOWNLOAD);
    // With DIES_NODOWNLOAD, Start does not load a missing effect by itself but reports
    // DIERR_NOTDOWNLOADED, which start handles.
    return SUCCEEDED(*result);
}

// Tries at most twice. Only a missing download leads to the second attempt, and that download also
// sends any parameters changed in the meantime. Other errors are logged at once.
bool ForceFeedbackDeviceDI7::EffectDI7::start(u32 iterations) {
    if (!_bound) {
        Log::error(kEffectCategory, "Effect is not bound\n");
        return false;
    }
    HRESULT hr;
    if (start_once(iterations, &hr))
        return true;
    // Losing the device (focus, unacquire, unplug) unloads its effects; once it is
    // acquired again the effect has to be downloaded again before it can play.
    if (hr == DIERR_NOTDOWNLOADED) {
        if (!download())
            return false;
        if (start_once(iterations, &hr))
            return true;
    }
    Log::error(kEffectCategory, "Couldn`t start effect:%s\n", dinput_error_text(hr));
    return false;
}

// The effect stays loaded after stopping, so start can follow without another download.
bool ForceFeedbackDeviceDI7::EffectDI7::stop() {
    if (!_bound) {
        Log::error(kEffectCategory, "Effect is not bound\n");
        return false;
    }
    if (_device)
        _device->acquire();
    HRESULT hr = _effect->Stop();
    if (FAILED(hr)) {
        Log::error(kEffectCategory, "Couldn`t stop effect:%s\n", dinput_error_text(hr));
        return false;
    }
    return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::set_duration(u32 ms) {
    if (!has_blocks("set_duration"))
        return false;
    // 250 ms becomes 250000. From 4294968 ms upwards the result is 0xFFFFFFFF, which DirectInput
    // takes as an endless duration.
    _desc->dwDuration = microseconds(ms);
    _pending |= DIEP_DURATION;
    return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::set_gain(float gain) {
    if (!has_blocks("set_gain"))
        return false;
    // The clamp keeps the value from being negative before it becomes unsigned: 0.75 gives 7500
    // and -2 gives 0.
    _desc->dwGain = DWORD(units(clamped(gain, 0.0f, 1.0f)));
    _pending |= DIEP_GAIN;
    return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::set_envelope(const Envelope &envelope) {
    if (!has_blocks("set_envelope"))
        return false;
    // The block is made on first use and then reused, so _desc keeps a valid pointer and later
    // calls only overwrite the numbers.
    if (!_envelope) {
        _envelope = new DIENVELOPE;
        memset(_envelope, 0, sizeof(*_envelope));
        _desc->lpEnvelope = _envelope;
    }
    _envelope->dwSize = sizeof(DIENVELOPE);
    _envelope->dwAttackLevel = level_units(envelope.attack_level);
    _envelope->dwAttackTime = microseconds(envelope.attack_time);
    _envelope->dwFadeLevel = level_units(envelope.fade_level);
    _envelope->dwFadeTime = microseconds(envelope.fade_time);
    _pending |= DIEP_ENVELOPE;
    return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::set_direction(const float &x, const float &y, const float &z) {
    (void)y;
    // The caller's x is negated for the device's X axis, and z supplies its Y axis. Fractions are
    // dropped, so x = -3.7 and z = 2.2 give 3 and 2. No block check is needed, because _direction
    // is part of the effect itself.
    _direction[0] = truncated(-x);
    _direction[1] = truncated(z);
    _pending |= DIEP_DIRECTION;
    return true;
}

// Constant forces have a sign and periodic ones do not: -0.5 becomes -5000 for the former and 0
// for the latter. Ramps take the two-value overload.
bool ForceFeedbackDeviceDI7::EffectDI7::set_magnitude(float magnitude) {
    if (_type == ParamConstant) {
        static_cast<DICONSTANTFORCE *>(_params)->lMagnitude = units(clamped(magnitude, -1.0f, 1.0f));
    } else if (_type == ParamPeriodic) {
        static_cast<DIPERIODIC *>(_params)->dwMagnitude = DWORD(units(clamped(magnitude, 0.0f, 1.0f)));
    } else {
        Log::warning(kEffectCategory, "set_magnitude(float) can be used only for periodic and constant effects\n");
        return false;
    }
    _pending |= DIEP_TYPESPECIFICPARAMS;
    return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::set_magnitude(float start, float end) {
    // A matching _type also guarantees that _params is allocated, so no separate null check
    // follows.
    if (_type != ParamRamp) {
        Log::warning(kEffectCategory, "set_magnitude(float, float) can be used only for ramp effects\n");
        return false;
    }
    DIRAMPFORCE *ramp = static_cast<DIRAMPFORCE *>(_params);
    // Start and end are converted independently and may fall as well as rise: 1 and -0.25 give
    // 10000 and -2500.
    ramp->lStart = units(clamped(start, -1.0f, 1.0f));
    ramp->lEnd = units(clamped(end, -1.0f, 1.0f));
    _pending |= DIEP_TYPESPECIFICPARAMS;
    return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::set_period(u32 ms) {
    if (_type != ParamPeriodic) {
        Log::warning(kEffectCategory, "set_period(u32) can be used only for periodic effects\n");
        return false;
    }
    // A period of 20 ms is stored as 20000, which is 50 cycles a second.
    static_cast<DIPERIODIC *>(_params)->dwPeriod = microseconds(ms);
    _pending |= DIEP_TYPESPECIFICPARAMS;
    return true;
}

// Changes nothing and marks nothing for download; it answers true even before create.
bool ForceFeedbackDeviceDI7::EffectDI7::reserved(u32 unused) {
    (void)unused;
    return true;
}
