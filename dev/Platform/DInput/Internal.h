// Shared inside the DirectInput stand-in: the process-wide SDL side (event watch,
// focus, clock), the device base and the joystick and effect classes.
#pragma once

#include "DInput/DInputTest.h"
#include "DInput/dinput.h"

#include <SDL.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace dinput {

class Device;

// ---- process-wide side -----------------------------------------------------------
// Everything that the event watch touches (device registry, focus, buffers, device
// and effect state) is guarded by this lock. SDL calls that may queue events (joystick
// updates and opens, relative mouse mode) are never made while holding it.
std::mutex &state_lock();

// Starts SDL's subsystems and the event watch for the first DirectInput object; false
// when SDL's joystick subsystem cannot start.
bool hub_start();
void hub_stop();
bool hub_has_haptic();
// SDL id of the window that has the input focus, 0 for none. Under the lock.
Uint32 hub_focused_window();
// Under the lock.
std::vector<Device *> &hub_devices();
// Relative mouse mode follows the exclusively acquired mice. Not under the lock.
void hub_sync_mouse_mode();

DInputHaptic *open_haptic(SDL_Joystick *joystick);

void copy_text(CHAR *dest, size_t size, const char *text);
// Whether two data formats list the same objects at the same places (flags aside).
bool same_objects(const DIDATAFORMAT &a, const DIDATAFORMAT &b);
// Property number of a DIPROP_* id, 0 for anything else.
int property_number(REFGUID property);

// One object of a device as EnumObjects lists it. `index` is the axis slot (0..7:
// X, Y, Z, Rx, Ry, Rz, two sliders), the button or the hat number.
struct Object {
    const GUID *guid;
    DWORD ofs;
    DWORD type;
    DWORD flags;
    std::string name;
    WORD usage_page;
    WORD usage;
    int index;
};

// ---- the device base ---------------------------------------------------------------
class Device : public IDirectInputDevice7A {
public:
    explicit Device(IDirectInput7A *owner);
    virtual ~Device();

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetCapabilities(LPDIDEVCAPS caps) override;
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) override;
    HRESULT GetProperty(REFGUID property, LPDIPROPHEADER header) override;
    HRESULT SetProperty(REFGUID property, LPCDIPROPHEADER header) override;
    HRESULT Acquire() override;
    HRESULT Unacquire() override;
    HRESULT GetDeviceState(DWORD size, LPVOID data) override;
    HRESULT GetDeviceData(DWORD record_size, LPDIDEVICEOBJECTDATA records, LPDWORD in_out, DWORD flags) override;
    HRESULT SetDataFormat(LPCDIDATAFORMAT format) override;
    HRESULT SetEventNotification(HANDLE event) override;
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override;
    HRESULT GetDeviceInfo(LPDIDEVICEINSTANCEA instance) override;
    HRESULT CreateEffect(REFGUID effect_guid, LPCDIEFFECT effect, LPDIRECTINPUTEFFECT *result,
                         LPUNKNOWN outer) override;
    HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, LPVOID ref, DWORD effect_type) override;
    HRESULT Poll() override;

    // From the event watch, under the lock. `time` is in GetTickCount's milliseconds.
    virtual void on_event(const SDL_Event &event, DWORD time, DWORD sequence) = 0;
    void on_focus(Uint32 focused_window);
    bool is_mouse() const { return _mouse; }
    bool holds_mouse_mode() const; // under the lock

protected:
    enum State { Unacquired, Acquired, Lost };

    // Under the lock unless said otherwise.
    virtual void describe(DIDEVICEINSTANCEA *info) const = 0;
    virtual void fill_caps(DIDEVCAPS *caps) const = 0;
    virtual HRESULT accept_format(LPCDIDATAFORMAT format) = 0;
    virtual DWORD state_size() const = 0;
    virtual void write_state(void *data) = 0;
    virtual bool same_device(const Device *other) const = 0;
    virtual HRESULT check_cooperation(DWORD flags) const;
    virtual HRESULT set_property(int number, LPCDIPROPHEADER header, const Object *object);
    virtual HRESULT get_property(int number, LPDIPROPHEADER header, const Object *object);
    // Reads what the device needs from SDL before the lock is taken (Acquire, state).
    virtual void gather(bool acquiring) { (void)acquiring; }
    virtual bool plugged() const { return true; }
    virtual void begin_acquisition() {}
    virtual void end_acquisition() {}
    // Not under the lock: the device's own poll.
    virtual HRESULT poll_device() { return DI_NOEFFECT; }

    void push_record(DWORD ofs, DWORD data, DWORD time, DWORD sequence);
    bool acquired() const { return _state == Acquired; }
    bool exclusive() const { return (_coop & DISCL_EXCLUSIVE) != 0; }
    void lose();
    const Object *find_object(DWORD how, DWORD obj) const;

    IDirectInput7A *_owner;
    std::atomic<ULONG> _refs{1};
    bool _mouse = false;
    std::vector<Object> _objects;

    State _state = Unacquired;
    DWORD _coop = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    Uint32 _window = 0;
    bool _format_set = false;
    DWORD _buffer_size = 0;
    std::deque<DIDEVICEOBJECTDATA> _buffer;
    bool _overflow = false;
    HANDLE _event = nullptr;

private:
    HRESULT acquire_locked();
    HRESULT readable();
    // The checks SetProperty and GetProperty share: the property's number and the
    // object the header names (null for the whole device). DI_OK when both are valid.
    HRESULT property_target(REFGUID property, const DIPROPHEADER *header, int *number, const Object **object) const;
    void leave_acquisition();
};

Device *create_mouse(IDirectInput7A *owner);

// ---- joysticks ---------------------------------------------------------------------
class Effect;

struct AxisSettings {
    LONG min = 0;
    LONG max = 65535;
    DWORD dead_zone = 0;
    DWORD saturation = 10000;
    bool raw = false;
};

class Joystick final : public Device {
public:
    // Opens SDL joystick `index`; null when SDL cannot.
    static Joystick *open(IDirectInput7A *owner, int index);
    ~Joystick() override;

    HRESULT CreateEffect(REFGUID effect_guid, LPCDIEFFECT effect, LPDIRECTINPUTEFFECT *result,
                         LPUNKNOWN outer) override;
    HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, LPVOID ref, DWORD effect_type) override;
    void on_event(const SDL_Event &event, DWORD time, DWORD sequence) override;

    // For the effects, under the lock.
    DInputHaptic *haptic() const { return _haptic; }
    bool motor_gain() const; // the motor applies the device gain itself
    DWORD ff_gain() const { return _ff_gain; }
    bool ff_ready() const { return acquired() && exclusive(); }
    const Object *axis_object(DWORD how_flags, DWORD id) const;
    void forget(Effect *effect);
    void halt_all();
    // Value that DirectInput reports for SDL value `value` on axis slot `slot`.
    LONG cook(int slot, Sint16 value) const;

protected:
    void describe(DIDEVICEINSTANCEA *info) const override;
    void fill_caps(DIDEVCAPS *caps) const override;
    HRESULT accept_format(LPCDIDATAFORMAT format) override;
    DWORD state_size() const override { return sizeof(DIJOYSTATE); }
    void write_state(void *data) override;
    bool same_device(const Device *other) const override;
    HRESULT set_property(int number, LPCDIPROPHEADER header, const Object *object) override;
    HRESULT get_property(int number, LPDIPROPHEADER header, const Object *object) override;
    void gather(bool acquiring) override;
    bool plugged() const override { return _attached; }
    void begin_acquisition() override;
    void end_acquisition() override;
    HRESULT poll_device() override;

private:
    explicit Joystick(IDirectInput7A *owner);
    bool has_ff() const;
    void drop_effects();

    SDL_Joystick *_joystick = nullptr;
    SDL_JoystickID _id = -1;
    std::string _name;
    WORD _vendor = 0;
    WORD _product = 0;
    BYTE _subtype = DIDEVTYPEJOYSTICK_UNKNOWN;
    int _source[8];             // SDL axis behind each slot, -1 for none
    std::vector<int> _slot_of;  // slot of each SDL axis, -1 for none
    int _buttons = 0;
    int _hats = 0;
    AxisSettings _axes[8];
    std::atomic<bool> _attached{true};

    // Raw SDL state read by gather().
    Sint16 _raw_axes[8] = {};
    Uint8 _raw_hats[4] = {};
    Uint8 _raw_buttons[32] = {};

    // Last values reported, so that records come only for changes, and the SDL value
    // behind each axis's (to report again after a property change).
    LONG _last_axis[8] = {};
    Sint16 _last_raw[8] = {};
    DWORD _last_pov[4] = {};
    BYTE _last_button[32] = {};

    DInputHaptic *_haptic = nullptr;
    DWORD _ff_gain = 10000;
    bool _autocenter = true;
    std::vector<Effect *> _effects;
};

DWORD pov_of_hat(Uint8 hat);
// The instance GUID of SDL joystick instance `id`, and back (false: not one of ours).
GUID joystick_guid(SDL_JoystickID id);
bool joystick_of_guid(REFGUID guid, SDL_JoystickID *id);
// What EnumDevices reports for SDL joystick `index`, without opening it.
void joystick_instance(int index, DIDEVICEINSTANCEA *out);
void mouse_instance(DIDEVICEINSTANCEA *out);
// Whether the motor of SDL joystick `index` plays any effect kind we offer.
bool joystick_has_ff(int index);
unsigned int playable_effects_mask();

// ---- effects -----------------------------------------------------------------------
struct EffectKind {
    const GUID *guid;
    Uint16 sdl_type; // also its SDL_HapticQuery bit; 0: SDL cannot play it
    DWORD di_type;
    DWORD params_size;
    const char *name;
};
const EffectKind *effect_kind(REFGUID guid);
const EffectKind *effect_kinds(int *count);

class Effect final : public IDirectInputEffect {
public:
    Effect(Joystick *device, const EffectKind *kind);
    ~Effect();

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetParameters(LPCDIEFFECT effect, DWORD flags) override;
    HRESULT Start(DWORD iterations, DWORD flags) override;
    HRESULT Stop() override;
    HRESULT GetEffectStatus(LPDWORD status) override;
    HRESULT Download() override;
    HRESULT Unload() override;

    // Under the lock: the motor lets go of the effect (device unacquired or lost).
    void drop();
    // Under the lock: parameters again after the device gain changed.
    void refresh();
    // Under the lock: the motor stopped every effect.
    void halted() { _playing = false; }

private:
    struct Params {
        DWORD given = 0; // DIEP_* bits set at least once
        DWORD duration = INFINITE;
        DWORD sample_period = 0;
        DWORD gain = DI_FFNOMINALMAX;
        DWORD repeat_interval = 0;
        DWORD start_delay = 0;
        DWORD coordinates = 0;
        DWORD axis_count = 0;
        int axes[3] = {-1, -1, -1};
        LONG direction[3] = {0, 0, 0};
        bool has_envelope = false;
        DIENVELOPE envelope = {};
        DICONSTANTFORCE constant = {};
        DIRAMPFORCE ramp = {};
        DIPERIODIC periodic = {};
    };

    HRESULT apply(Params *params, const DIEFFECT &effect, DWORD flags) const;
    bool complete() const;
    bool convert(SDL_HapticEffect *out) const;
    HRESULT download_locked();
    HRESULT start_locked(DWORD iterations, DWORD flags);

    std::atomic<ULONG> _refs{1};
    Joystick *_device;
    const EffectKind *_kind;
    Params _params;
    int _id = -1;
    bool _playing = false;
    DWORD _started = 0;
    DWORD _iterations = 0;
};

} // namespace dinput
