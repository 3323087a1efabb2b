// Joystick-class devices (gamepads, wheels, sticks) over SDL's joystick API: objects,
// axis ranges, dead zones and saturation as DirectInput applies them, hats as POV
// angles, buffered records from SDL's joystick events.
#include "DInput/Internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dinput {

namespace {

// These are the eight LONGs at the start of DIJOYSTATE, so a slot's byte offset is slot * 4: slot
// 5 is lRz at offset 20.
const int kSlots = 8;
// This is the length of rgbButtons in DIJOYSTATE. write_state indexes that array by button with no
// other check, so the cap must not grow past it.
const int kMaxButtons = 32;
// Likewise the length of rgdwPOV in DIJOYSTATE.
const int kMaxHats = 4;

// DirectInput's axes in data-format order: X, Y, Z, Rx, Ry, Rz, two sliders.
struct SlotInfo {
    const GUID *guid;
    const char *name;
    // HID usage on the Generic Desktop page.
    WORD usage;
};
// Indexed by slot, so the order must agree with the values table in write_state. Both sliders
// carry the same GUID, so a GUID alone does not tell which slot is meant.
const SlotInfo kSlotInfo[kSlots] = {
    {&GUID_XAxis, "X Axis", 0x30},     {&GUID_YAxis, "Y Axis", 0x31},     {&GUID_ZAxis, "Z Axis", 0x32},
    {&GUID_RxAxis, "X Rotation", 0x33}, {&GUID_RyAxis, "Y Rotation", 0x34}, {&GUID_RzAxis, "Z Rotation", 0x35},
    {&GUID_Slider, "Slider", 0x36},     {&GUID_Slider, "Slider", 0x36},
};

// A game controller's sticks go where DirectInput puts a pad's: left stick X/Y, right
// stick Z/Rz, triggers Rx/Ry.
struct PadAxis {
    SDL_GameControllerAxis axis;
    int slot;
};
// The order decides ties: when two pad axes are bound to one joystick axis, open keeps the earlier
// entry. Triggers sharing an axis would therefore land in slot 3 and leave slot 4 free.
const PadAxis kPadAxes[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, 0},       {SDL_CONTROLLER_AXIS_LEFTY, 1},        {SDL_CONTROLLER_AXIS_RIGHTX, 2},
    {SDL_CONTROLLER_AXIS_RIGHTY, 5},      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 3}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 4},
};

// Fills Data4 exactly, the closing zero included. joystick_guid writes it and joystick_of_guid
// compares all eight bytes.
const Uint8 kJoyTail[8] = {'S', 'D', 'L', '-', 'J', 'O', 'Y', 0};

// SDL's own type wins and the controller flag is looked at only in the default case, so a wheel
// that also has a controller mapping stays a wheel.
BYTE subtype_of(SDL_JoystickType type, bool controller) {
    switch (type) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
        return DIDEVTYPEJOYSTICK_GAMEPAD;
    case SDL_JOYSTICK_TYPE_WHEEL:
        return DIDEVTYPEJOYSTICK_WHEEL;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
        return DIDEVTYPEJOYSTICK_FLIGHTSTICK;
    case SDL_JOYSTICK_TYPE_ARCADE_STICK:
        return DIDEVTYPEJOYSTICK_TRADITIONAL;
    default:
        // Throttles, guitars, drums, dance and arcade pads: the callers sort these by
        // their axes.
        return controller ? DIDEVTYPEJOYSTICK_GAMEPAD : DIDEVTYPEJOYSTICK_UNKNOWN;
    }
}

// Shared by joystick_instance, which works from a device index before opening, and describe, which
// works from an open joystick, so that both build the record the same way. Clearing it first
// leaves guidFFDriver zero.
void fill_instance(SDL_JoystickID id, const char *name, BYTE subtype, WORD vendor, WORD product,
                   DIDEVICEINSTANCEA *out) {
    std::memset(out, 0, sizeof(*out));
    out->dwSize = sizeof(*out);
    out->guidInstance = joystick_guid(id);
    // DirectInput's product id of a HID device: vendor and product, then "PIDVID".
    out->guidProduct = GUID{DWORD(vendor) | (DWORD(product) << 16), 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
    // Type in the low byte, subtype in the next, HID flag above: a gamepad gives 0x00010404.
    out->dwDevType = DIDEVTYPE_JOYSTICK | (DWORD(subtype) << 8) | DIDEVTYPE_HID;
    const char *text = name && *name ? name : "Joystick";
    copy_text(out->tszInstanceName, sizeof(out->tszInstanceName), text);
    copy_text(out->tszProductName, sizeof(out->tszProductName), text);
    out->wUsagePage = 1;
    // On the Generic Desktop page 5 is a game pad and 4 a joystick.
    out->wUsage = subtype == DIDEVTYPEJOYSTICK_GAMEPAD ? 5 : 4;
}

} // namespace

// Puts the SDL instance id in Data1 and the marker in Data4, which joystick_of_guid undoes. SDL
// hands out a new instance id on each connection, so the GUID does not survive unplugging.
GUID joystick_guid(SDL_JoystickID id) {
    GUID guid = {DWORD(id), 0, 0, {}};
    std::memcpy(guid.Data4, kJoyTail, sizeof(kJoyTail));
    return guid;
}

// Accepts just the shape that joystick_guid makes and leaves *id untouched otherwise. A match says
// nothing about whether that joystick is still connected.
bool joystick_of_guid(REFGUID guid, SDL_JoystickID *id) {
    if (guid.Data2 != 0 || guid.Data3 != 0 || std::memcmp(guid.Data4, kJoyTail, sizeof(kJoyTail)) != 0)
        return false;
    *id = SDL_JoystickID(guid.Data1);
    return true;
}

// Reads everything by SDL device index, without opening the joystick. Indices shift as devices
// come and go, which is why the record identifies the device by instance id instead.
void joystick_instance(int index, DIDEVICEINSTANCEA *out) {
    bool controller = SDL_IsGameController(index) == SDL_TRUE;
    fill_instance(SDL_JoystickGetDeviceInstanceID(index), SDL_JoystickNameForIndex(index),
                  subtype_of(SDL_JoystickGetDeviceType(index), controller), SDL_JoystickGetDeviceVendor(index),
                  SDL_JoystickGetDeviceProduct(index), out);
}

// Turns hat bits into hundredths of a degree, clockwise from up, or all ones when centred. Up with
// right gives 4500. Up with left and right first loses the sideways pair and gives 0.
DWORD pov_of_hat(Uint8 hat) {
    bool up = hat & SDL_HAT_UP, down = hat & SDL_HAT_DOWN;
    bool left = hat & SDL_HAT_LEFT, right = hat & SDL_HAT_RIGHT;
    // Opposite directions at once cancel out.
    if (up && down)
        up = down = false;
    if (left && right)
        left = right = false;
    // The vertical tests come first and handle the diagonals, so the plain right and left tests
    // below are reached only with neither up nor down set.
    if (up)
        return right ? 4500 : left ? 31500 : 0;
    if (down)
        return right ? 13500 : left ? 22500 : 18000;
    if (right)
        return 9000;
    if (left)
        return 27000;
    return 0xFFFFFFFFu;
}

Joystick::Joystick(IDirectInput7A *owner) : Device(owner) {
    // Axis 0 is a real SDL axis, so an empty slot has to be marked with -1.
    for (int &source : _source)
        source = -1;
    // Zero would mean "up", so centred needs the all-ones value.
    for (DWORD &pov : _last_pov)
        pov = 0xFFFFFFFFu;
}

// Opens the joystick at an SDL index, lays its axes out in slots and builds the object list, or
// returns null when SDL cannot open it. _slot_of (SDL axis to slot) and _source (slot to SDL axis)
// are inverses and must change together: events go through the first, snapshots through the
// second.
Joystick *Joystick::open(IDirectInput7A *owner, int index) {
    // Opening queues the joystick's first values: never under the state lock.
    SDL_Joystick *joystick = SDL_JoystickOpen(index);
    if (!joystick)
        return nullptr;
    Joystick *device = new Joystick(owner);
    device->_joystick = joystick;
    // Events name the joystick by instance id, not by index, and on_event compares against this.
    device->_id = SDL_JoystickInstanceID(joystick);
    const char *name = SDL_JoystickName(joystick);
    device->_name = name && *name ? name : "Joystick";
    device->_vendor = SDL_JoystickGetVendor(joystick);
    device->_product = SDL_JoystickGetProduct(joystick);
    bool controller = SDL_IsGameController(index) == SDL_TRUE;
    device->_subtype = subtype_of(SDL_JoystickGetType(joystick), controller);

    // SDL reports failure as a negative count, which would become a huge size in assign.
    int axes = std::max(0, SDL_JoystickNumAxes(joystick));
    device->_slot_of.assign(size_t(axes), -1);
    if (controller) {
        // The controller is opened only to read its bindings. SDL counts opens of a joystick, so
        // closing the pad leaves _joystick open.
        if (SDL_GameController *pad = SDL_GameControllerOpen(index)) {
            for (const PadAxis &map : kPadAxes) {
                SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(pad, map.axis);
                // A pad axis may be bound to a button or hat instead, or to nothing. Then no slot
                // is claimed here and the loop below may give it to another axis.
                if (bind.bindType != SDL_CONTROLLER_BINDTYPE_AXIS || bind.value.axis < 0 || bind.value.axis >= axes)
                    continue;
                // The first pad axis bound to a joystick axis keeps it. A second claim would leave
                // two slots reading one axis, while _slot_of can name only one.
                if (device->_slot_of[size_t(bind.value.axis)] >= 0)
                    continue;
                device->_slot_of[size_t(bind.value.axis)] = map.slot;
                device->_source[map.slot] = bind.value.axis;
            }
            SDL_GameControllerClose(pad);
        }
    }
    // Every other axis takes the next free place, in SDL's order.
    for (int axis = 0; axis < axes; ++axis) {
        if (device->_slot_of[size_t(axis)] >= 0)
            continue;
        // A plain stick with three axes gets slots 0, 1 and 2. A pad with seven axes, six of them
        // mapped above, puts the seventh in slot 6, the first slider. Once all eight slots are
        // full an axis keeps -1 and its events are ignored.
        for (int slot = 0; slot < kSlots; ++slot) {
            if (device->_source[slot] < 0) {
                device->_source[slot] = axis;
                device->_slot_of[size_t(axis)] = slot;
                break;
            }
        }
    }
    device->_buttons = std::min(kMaxButtons, std::max(0, SDL_JoystickNumButtons(joystick)));
    device->_hats = std::min(kMaxHats, std::max(0, SDL_JoystickNumHats(joystick)));
    // May be null, so later uses test _haptic first. It has to be set before has_ff() is asked
    // below.
    device->_haptic = open_haptic(joystick);

    // Only slots 0 and 1, X and Y, can be marked as force-feedback actuators, and only X when the
    // motor has a single axis.
    int actuators = device->has_ff() ? std::min(2, device->_haptic->axes()) : 0;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (device->_source[slot] < 0)
            continue;
        bool actuator = slot < actuators;
        // Offset, instance number and index all come from the slot rather than a running count, so
        // empty slots leave gaps in the numbering. set_property and get_property use the index to
        // reach _axes.
        device->_objects.push_back({kSlotInfo[slot].guid, DWORD(slot) * 4,
                                    DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(slot) | (actuator ? DIDFT_FFACTUATOR : 0),
                                    DIDOI_ASPECTPOSITION | (actuator ? DIDOI_FFACTUATOR : 0), kSlotInfo[slot].name, 1,
                                    kSlotInfo[slot].usage, slot});
    }
    for (int hat = 0; hat < device->_hats; ++hat)
        device->_objects.push_back({&GUID_POV, DIJOFS_POV(DWORD(hat)), DIDFT_POV | DIDFT_MAKEINSTANCE(hat), 0,
                                    "Hat Switch " + std::to_string(hat), 1, 0x39, hat});
    // Usages on the HID Button page (9) start at 1, hence button + 1.
    for (int button = 0; button < device->_buttons; ++button)
        device->_objects.push_back({&GUID_Button, DIJOFS_BUTTON(DWORD(button)),
                                    DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(button), 0,
                                    "Button " + std::to_string(button), 9, WORD(button + 1), button});
    return device;
}

// The haptic device was opened from the joystick, so it goes first. _joystick is tested because
// the constructor alone does not open one.
Joystick::~Joystick() {
    delete _haptic;
    if (_joystick)
        SDL_JoystickClose(_joystick);
}

// A motor counts only if it can play at least one effect that this code can make. Gain or
// auto-centre support alone is not enough.
bool Joystick::has_ff() const { return _haptic && (_haptic->query() & playable_effects_mask()) != 0; }

// Decides in set_property whether the device scales forces itself or each effect has to be
// refreshed with the new gain.
bool Joystick::motor_gain() const { return _haptic && (_haptic->query() & SDL_HAPTIC_GAIN) != 0; }

// Looks the axis up by object id only when how_flags equals DIEFF_OBJECTIDS exactly, otherwise by
// offset, so the caller must mask out the coordinate flags. Returns null for an unknown id and for
// buttons and hats.
const Object *Joystick::axis_object(DWORD how_flags, DWORD id) const {
    const Object *object = find_object(how_flags == DIEFF_OBJECTIDS ? DIPH_BYID : DIPH_BYOFFSET, id);
    return object && (DIDFT_GETTYPE(object->type) & DIDFT_AXIS) ? object : nullptr;
}

// Takes the pointer out of the list without releasing the effect. An effect that is not listed is
// no error.
void Joystick::forget(Effect *effect) { _effects.erase(std::remove(_effects.begin(), _effects.end(), effect), _effects.end()); }

// Walks _effects directly, so halted() must not add or remove entries. The same holds for drop()
// in drop_effects.
void Joystick::halt_all() {
    for (Effect *effect : _effects)
        effect->halted();
}

void Joystick::drop_effects() {
    for (Effect *effect : _effects)
        effect->drop();
}

// Turns an SDL axis value into what the application reads. With range -1000 to 1000, dead zone
// 1000 and saturation 9000, the value 16384 is about 0.5 of full travel, scales to (0.5 - 0.1) /
// 0.8 = 0.5 and returns 500. Raw mode skips all of this and shifts -32768..32767 to 0..65535.
LONG Joystick::cook(int slot, Sint16 value) const {
    const AxisSettings &axis = _axes[slot];
    if (axis.raw)
        return LONG(value) + 32768;
    // The negative side has one step more than the positive. Separate divisors make both ends
    // reach exactly -1 and 1.
    double position = value < 0 ? value / 32768.0 : value / 32767.0;
    double amount = std::fabs(position);
    double dead = axis.dead_zone / 10000.0;
    // The dead zone is tested before the saturation, so the division runs only when amount lies
    // strictly between them and the divisor is positive. With a dead zone at or above the
    // saturation, the axis jumps from nothing to full.
    double saturation = axis.saturation / 10000.0;
    // Nothing inside the dead zone, the full value from the saturation on, a straight
    // line in between.
    double scaled = amount <= dead ? 0.0 : amount >= saturation ? 1.0 : (amount - dead) / (saturation - dead);
    if (position < 0)
        scaled = -scaled;
    // Working in double keeps high - low from overflowing when the range spans most of a LONG.
    double low = axis.min, high = axis.max;
    double result = std::round((low + high) / 2.0 + scaled * (high - low) / 2.0);
    return LONG(std::min(high, std::max(low, result)));
}

void Joystick::describe(DIDEVICEINSTANCEA *info) const {
    fill_instance(_id, _name.c_str(), _subtype, _vendor, _product, info);
}

// Writes only the fields this device knows. The sample period, revisions and driver version stay
// as the caller left them.
void Joystick::fill_caps(DIDEVCAPS *caps) const {
    caps->dwSize = sizeof(DIDEVCAPS);
    caps->dwFlags = _attached ? DIDC_ATTACHED : 0;
    if (has_ff()) {
        caps->dwFlags |= DIDC_FORCEFEEDBACK | DIDC_FFATTACK | DIDC_FFFADE | DIDC_STARTDELAY;
        caps->dwFFMinTimeResolution = 1000; // SDL times effects in milliseconds
    }
    caps->dwDevType = DIDEVTYPE_JOYSTICK | (DWORD(_subtype) << 8) | DIDEVTYPE_HID;
    // Counts filled slots, so axes that found no place are not reported.
    caps->dwAxes = DWORD(std::count_if(std::begin(_source), std::end(_source), [](int s) { return s >= 0; }));
    caps->dwButtons = DWORD(_buttons);
    caps->dwPOVs = DWORD(_hats);
}

// Takes only the standard joystick layout, because write_state always writes a DIJOYSTATE. Exactly
// the absolute flag must be set: relative, both or neither is refused.
HRESULT Joystick::accept_format(LPCDIDATAFORMAT format) {
    if (!same_objects(*format, c_dfDIJoystick))
        return DIERR_UNSUPPORTED;
    DWORD axes = format->dwFlags & (DIDF_ABSAXIS | DIDF_RELAXIS);
    return axes == DIDF_ABSAXIS ? DI_OK : DIERR_UNSUPPORTED;
}

// Snapshots the joystick's raw values. write_state and begin_acquisition read only this snapshot,
// so it has to run before them.
void Joystick::gather(bool acquiring) {
    // Records start from the joystick as it is now, not as SDL last saw it.
    if (acquiring)
        SDL_JoystickUpdate();
    _attached = SDL_JoystickGetAttached(_joystick) == SDL_TRUE;
    for (int slot = 0; slot < kSlots; ++slot)
        _raw_axes[slot] = _source[slot] >= 0 ? SDL_JoystickGetAxis(_joystick, _source[slot]) : 0;
    for (int hat = 0; hat < _hats; ++hat)
        _raw_hats[hat] = SDL_JoystickGetHat(_joystick, hat);
    for (int button = 0; button < _buttons; ++button)
        _raw_buttons[button] = SDL_JoystickGetButton(_joystick, button);
}

// Builds the state locally and copies sizeof(DIJOYSTATE) bytes, which data must have room for. An
// axis the joystick lacks stays 0 instead of the middle of its range: with 0 to 1000 it reads 0,
// where a centred axis reads 500.
void Joystick::write_state(void *data) {
    DIJOYSTATE state = {};
    LONG *values[kSlots] = {&state.lX,  &state.lY,  &state.lZ,           &state.lRx,
                            &state.lRy, &state.lRz, &state.rglSlider[0], &state.rglSlider[1]};
    for (int slot = 0; slot < kSlots; ++slot)
        if (_source[slot] >= 0)
            *values[slot] = cook(slot, _raw_axes[slot]);
    // Missing hats must read as centred, since 0 would mean held up.
    for (int hat = 0; hat < kMaxHats; ++hat)
        state.rgdwPOV[hat] = hat < _hats ? pov_of_hat(_raw_hats[hat]) : 0xFFFFFFFFu;
    for (int button = 0; button < _buttons; ++button)
        state.rgbButtons[button] = _raw_buttons[button] ? 0x80 : 0x00;
    std::memcpy(data, &state, sizeof(state));
}

// The mouse test comes first because it is what makes the cast to Joystick valid. Two objects
// opened on one joystick share its instance id.
bool Joystick::same_device(const Device *other) const {
    return !other->is_mouse() && static_cast<const Joystick *>(other)->_id == _id;
}

// Sets the values that on_event compares with, so records cover changes from here on and not the
// position at acquisition. Needs a fresh gather.
void Joystick::begin_acquisition() {
    for (int slot = 0; slot < kSlots; ++slot) {
        // Kept besides the cooked value so that set_property can work out the baseline again under
        // new settings.
        _last_raw[slot] = _raw_axes[slot];
        _last_axis[slot] = cook(slot, _raw_axes[slot]);
    }
    for (int hat = 0; hat < _hats; ++hat)
        _last_pov[hat] = pov_of_hat(_raw_hats[hat]);
    for (int button = 0; button < _buttons; ++button)
        _last_button[button] = _raw_buttons[button] ? 0x80 : 0x00;
}

// Force feedback belongs to the exclusive owner: it stops when the device goes.
void Joystick::end_acquisition() { drop_effects(); }

// Makes SDL read the hardware, which queues events for any changes. The records themselves come
// later, through on_event.
HRESULT Joystick::poll_device() {
    SDL_JoystickUpdate();
    return DI_OK;
}

// Turns SDL events for this joystick into buffered records, one for each change in the reported
// value. Input is dropped while the device is not acquired, but removal is noted either way.
void Joystick::on_event(const SDL_Event &event, DWORD time, DWORD sequence) {
    switch (event.type) {
    case SDL_JOYAXISMOTION: {
        if (event.jaxis.which != _id || event.jaxis.axis >= _slot_of.size())
            return;
        int slot = _slot_of[event.jaxis.axis];
        if (slot < 0 || !acquired())
            return;
        // Stored before the comparison below, so the latest position is known even when it causes
        // no record.
        _last_raw[slot] = event.jaxis.value;
        LONG value = cook(slot, event.jaxis.value);
        // Movement inside the dead zone or beyond the saturation cooks to the same value and is
        // not worth a record.
        if (value == _last_axis[slot])
            return;
        _last_axis[slot] = value;
        push_record(DWORD(slot) * 4, DWORD(value), time, sequence);
        break;
    }
    case SDL_JOYHATMOTION: {
        // Also drops hats past kMaxHats, which have no place in the state or in _last_pov.
        if (event.jhat.which != _id || event.jhat.hat >= _hats || !acquired())
            return;
        DWORD pov = pov_of_hat(event.jhat.value);
        // Different bits can mean the same angle: left with right held together reads as centred.
        if (pov == _last_pov[event.jhat.hat])
            return;
        _last_pov[event.jhat.hat] = pov;
        push_record(DIJOFS_POV(DWORD(event.jhat.hat)), pov, time, sequence);
        break;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        if (event.jbutton.which != _id || event.jbutton.button >= _buttons || !acquired())
            return;
        BYTE value = event.jbutton.state == SDL_PRESSED ? 0x80 : 0x00;
        if (value == _last_button[event.jbutton.button])
            return;
        _last_button[event.jbutton.button] = value;
        push_record(DIJOFS_BUTTON(DWORD(event.jbutton.button)), value, time, sequence);
        break;
    }
    case SDL_JOYDEVICEREMOVED:
        if (event.jdevice.which != _id)
            return;
        // Set before lose(), and also when not acquired, so that fill_caps stops reporting the
        // device as attached.
        _attached = false;
        if (acquired())
            lose();
        break;
    default:
        break;
    }
}

namespace {

// One list for both setter and getter, so that they accept the same properties. The cases in
// set_property name each number.
bool joystick_property(int number) {
    return number == 2 || number == 4 || number == 5 || number == 6 || number == 7 || number == 9 || number == 10;
}

} // namespace

// A null object means the whole device. Per-axis settings then apply to all eight slots, while
// device-wide settings refuse an object. Axis settings leave through the loop at the end, which
// cooks the last positions again; the others return early.
HRESULT Joystick::set_property(int number, LPCDIPROPHEADER header, const Object *object) {
    if (!joystick_property(number))
        return DIERR_UNSUPPORTED;
    // Read for every property, though the range case ignores it and casts the header again.
    DWORD value = reinterpret_cast<const DIPROPDWORD *>(header)->dwData;
    bool per_axis = number == 4 || number == 5 || number == 6 || number == 10;
    if (per_axis && object && !(DIDFT_GETTYPE(object->type) & DIDFT_AXIS))
        return DIERR_UNSUPPORTED;
    if (!per_axis && object)
        return DIERR_INVALIDPARAM;
    switch (number) {
    case 2: // axis mode
        if (acquired())
            return DIERR_ACQUIRED;
        // Absolute is the only mode this device has, so asking for it changes nothing. Relative is
        // a valid value but not supported, which gets a different error from a meaningless one.
        if (value == DIPROPAXISMODE_ABS)
            return DI_OK;
        return value == DIPROPAXISMODE_REL ? DIERR_UNSUPPORTED : DIERR_INVALIDPARAM;
    case 4: { // range
        const DIPROPRANGE *range = reinterpret_cast<const DIPROPRANGE *>(header);
        // Equal limits are refused too, so cook always has a range to spread the axis over.
        if (range->lMin >= range->lMax)
            return DIERR_INVALIDPARAM;
        for (int slot = 0; slot < kSlots; ++slot) {
            if (object && object->index != slot)
                continue;
            _axes[slot].min = range->lMin;
            _axes[slot].max = range->lMax;
        }
        break;
    }
    case 5:  // dead zone
    case 6:  // saturation
    case 10: // calibration mode
        // Calibration mode is 0 or 1; the other two are in ten-thousandths of full travel, the
        // unit cook divides by.
        if (value > (number == 10 ? DWORD(DIPROPCALIBRATIONMODE_RAW) : DWORD(10000)))
            return DIERR_INVALIDPARAM;
        for (int slot = 0; slot < kSlots; ++slot) {
            if (object && object->index != slot)
                continue;
            if (number == 5)
                _axes[slot].dead_zone = value;
            else if (number == 6)
                _axes[slot].saturation = value;
            else
                _axes[slot].raw = value == DIPROPCALIBRATIONMODE_RAW;
        }
        break;
    case 7: // force-feedback gain
        if (value > 10000)
            return DIERR_INVALIDPARAM;
        _ff_gain = value;
        // DirectInput counts gain to 10000 and SDL to 100, so 7550 becomes 75. Without a motor
        // gain, the effects have to take the new value in themselves.
        if (motor_gain())
            _haptic->set_gain(int(value / 100));
        else
            for (Effect *effect : _effects)
                effect->refresh();
        return DI_OK;
    case 9: // auto-centre
        if (value > DIPROPAUTOCENTER_ON)
            return DIERR_INVALIDPARAM;
        _autocenter = value == DIPROPAUTOCENTER_ON;
        // The setting is remembered even when the motor cannot centre itself, and get_property
        // reports it back.
        if (_haptic && (_haptic->query() & SDL_HAPTIC_AUTOCENTER))
            _haptic->set_autocenter(_autocenter ? 100 : 0);
        return DI_OK;
    default:
        return DIERR_UNSUPPORTED;
    }
    // Later records compare with what the axes report under the new settings.
    for (int slot = 0; slot < kSlots; ++slot)
        _last_axis[slot] = cook(slot, _last_raw[slot]);
    return DI_OK;
}

// Unlike the setter, a per-axis property needs an object here, as the slots may hold different
// values.
HRESULT Joystick::get_property(int number, LPDIPROPHEADER header, const Object *object) {
    if (!joystick_property(number))
        return DIERR_UNSUPPORTED;
    DWORD &value = reinterpret_cast<DIPROPDWORD *>(header)->dwData;
    bool per_axis = number == 4 || number == 5 || number == 6 || number == 10;
    if (per_axis && !object)
        return DIERR_INVALIDPARAM;
    if (per_axis && !(DIDFT_GETTYPE(object->type) & DIDFT_AXIS))
        return DIERR_UNSUPPORTED;
    if (!per_axis && object)
        return DIERR_INVALIDPARAM;
    switch (number) {
    case 2:
        value = DIPROPAXISMODE_ABS;
        return DI_OK;
    case 4: {
        DIPROPRANGE *range = reinterpret_cast<DIPROPRANGE *>(header);
        range->lMin = _axes[object->index].min;
        range->lMax = _axes[object->index].max;
        return DI_OK;
    }
    case 5:
        value = _axes[object->index].dead_zone;
        return DI_OK;
    case 6:
        value = _axes[object->index].saturation;
        return DI_OK;
    case 10:
        value = _axes[object->index].raw ? DIPROPCALIBRATIONMODE_RAW : DIPROPCALIBRATIONMODE_COOKED;
        return DI_OK;
    case 7:
        value = _ff_gain;
        return DI_OK;
    case 9:
        value = _autocenter ? DIPROPAUTOCENTER_ON : DIPROPAUTOCENTER_OFF;
        return DI_OK;
    default:
        return DIERR_UNSUPPORTED;
    }
}

// Creates the effect, lists it with the device and applies the optional parameters. Once result is
// known to be non-null it is cleared, so every later failure leaves it null.
HRESULT Joystick::CreateEffect(REFGUID effect_guid, LPCDIEFFECT effect, LPDIRECTINPUTEFFECT *result,
                               LPUNKNOWN outer) {
    if (!result)
        return DIERR_INVALIDPARAM;
    *result = nullptr;
    if (outer)
        return DIERR_NOAGGREGATION;
    const EffectKind *kind = effect_kind(effect_guid);
    if (!kind)
        return DIERR_DEVICENOTREG;
    Effect *made;
    {
        // A std::mutex cannot be locked twice by one thread, so nothing that takes the state lock
        // may run inside this block. SetParameters and Release come after it.
        std::lock_guard<std::mutex> hold(state_lock());
        if (!_haptic || !kind->sdl_type || !(_haptic->query() & kind->sdl_type))
            return DIERR_UNSUPPORTED;
        made = new Effect(this, kind);
        _effects.push_back(made);
    }
    if (effect) {
        // The older DIEFFECT ends before dwStartDelay, so for any other size the start-delay flag
        // is left out.
        DWORD all = effect->dwSize == sizeof(DIEFFECT) ? DIEP_ALLPARAMS : DIEP_ALLPARAMS_DX5;
        HRESULT set = made->SetParameters(effect, all);
        if (FAILED(set)) {
            made->Release();
            return set;
        }
    }
    *result = made;
    return DI_OK;
}

// Collects the matching effects under the lock and calls back after letting it go, so the callback
// may call CreateEffect, which takes the same lock.
HRESULT Joystick::EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, LPVOID ref, DWORD effect_type) {
    if (!callback)
        return DIERR_INVALIDPARAM;
    std::vector<DIEFFECTINFOA> listed;
    {
        std::lock_guard<std::mutex> hold(state_lock());
        unsigned int can = _haptic ? _haptic->query() : 0;
        int count = 0;
        const EffectKind *kinds = effect_kinds(&count);
        for (int i = 0; i < count; ++i) {
            const EffectKind &kind = kinds[i];
            if (!kind.sdl_type || !(can & kind.sdl_type))
                continue;
            // Only the low byte filters, and zero there lists every kind the motor can play.
            if (DIEFT_GETTYPE(effect_type) && DIEFT_GETTYPE(effect_type) != DIEFT_GETTYPE(kind.di_type))
                continue;
            DIEFFECTINFOA info = {};
            info.dwSize = sizeof(info);
            info.guid = *kind.guid;
            info.dwEffType = kind.di_type | DIEFT_FFATTACK | DIEFT_FFFADE | DIEFT_STARTDELAY;
            info.dwStaticParams = DIEP_DURATION | DIEP_SAMPLEPERIOD | DIEP_GAIN | DIEP_TRIGGERREPEATINTERVAL |
                                  DIEP_AXES | DIEP_DIRECTION | DIEP_ENVELOPE | DIEP_TYPESPECIFICPARAMS |
                                  DIEP_STARTDELAY;
            info.dwDynamicParams = info.dwStaticParams;
            copy_text(info.tszName, sizeof(info.tszName), kind.name);
            listed.push_back(info);
        }
    }
    // The records live in this local vector, so a callback that wants one later must copy it.
    for (const DIEFFECTINFOA &info : listed)
        if (callback(&info, ref) == DIENUM_STOP)
            break;
    return DI_OK;
}

} // namespace dinput
