// Shared set-up for the joystick-class device tests: a recording handler for gamepads,
// simple gamepads and wheels; a scripted joystick with force feedback and effects on
// top of the scripted DirectInput; a recording force-feedback motor for the SDL-backed
// stand-in; and SDL virtual joysticks to move.
#pragma once

#include "FakeDInput.h"
#include "InputFixture.h"
#include "VirtualJoystick.h"

#include "DInput/DInputTest.h"
#include "Driver/Input/EventHandlers.h"
#include "Driver/Input/InputDX7.h"

#include <memory>

namespace input_test {

inline std::string num(double value) { return fmt("%g", value); }

// Writes every joystick-class event as one line: "down 3 #0", "pov-up 1 #0",
// "stick 0 1 -0.5 16 #0" (gamepad), "stick 1 0 16 #0" (simple gamepad),
// "steer 0.5 16 #0", "pedal 2 -1 16 #0". The number after '#' is the device.
class JoystickRecorder : public GamepadEventHandler, public SimpleGamepadEventHandler, public WheelEventHandler {
public:
    std::vector<std::string> events;

    void on_button_down(int button, int device) override { note("down " + std::to_string(button), device); }
    void on_button_up(int button, int device) override { note("up " + std::to_string(button), device); }
    void on_stick(int stick, float x, float y, int dt, int device) override {
        note("stick " + std::to_string(stick) + " " + num(x) + " " + num(y) + " " + std::to_string(dt), device);
    }
    void on_pov_down(int direction, int device) override { note("pov-down " + std::to_string(direction), device); }
    void on_pov_up(int direction, int device) override { note("pov-up " + std::to_string(direction), device); }
    void on_stick(float x, float y, int dt, int device) override {
        note("stick " + num(x) + " " + num(y) + " " + std::to_string(dt), device);
    }
    void on_steer(float change, int dt, int device) override {
        note("steer " + num(change) + " " + std::to_string(dt), device);
    }
    void on_pedal(int pedal, float change, int dt, int device) override {
        note("pedal " + std::to_string(pedal) + " " + num(change) + " " + std::to_string(dt), device);
    }

    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }

private:
    void note(const std::string &event, int device) { events.push_back(event + " #" + std::to_string(device)); }
};

inline std::string hex(DWORD value) {
    char text[16];
    snprintf(text, sizeof(text), "0x%X", unsigned(value));
    return text;
}

// What one SetParameters call carried.
struct SentParameters {
    DWORD flags = 0;
    DIEFFECT effect = {};
    DWORD axes[2] = {};
    LONG direction[2] = {};
    bool has_envelope = false;
    DIENVELOPE envelope = {};
    BYTE params[16] = {};
};

inline void copy_effect(const DIEFFECT *from, SentParameters *to) {
    to->effect = *from;
    for (DWORD i = 0; i < 2 && i < from->cAxes; ++i) {
        to->axes[i] = from->rgdwAxes ? from->rgdwAxes[i] : 0;
        to->direction[i] = from->rglDirection ? from->rglDirection[i] : 0;
    }
    to->has_envelope = from->lpEnvelope != nullptr;
    if (from->lpEnvelope)
        to->envelope = *from->lpEnvelope;
    if (from->lpvTypeSpecificParams && from->cbTypeSpecificParams <= sizeof(to->params))
        memcpy(to->params, from->lpvTypeSpecificParams, from->cbTypeSpecificParams);
}

// An effect that writes its calls into its device's call record ("effect set 0x...",
// "effect download", "effect unload", "effect start 2 0x80000000", "effect stop") and
// answers with what `fail` says ("set", "download", "unload", "start", "stop").
class FakeEffect : public IDirectInputEffect {
public:
    explicit FakeEffect(std::vector<std::string> *calls) : _calls(calls) {}

    ULONG refs = 1;
    std::map<std::string, HRESULT> fail;
    std::vector<SentParameters> sent;

    HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT SetParameters(LPCDIEFFECT effect, DWORD flags) override {
        _calls->push_back("effect set " + hex(flags));
        SentParameters copy;
        copy.flags = flags;
        copy_effect(effect, &copy);
        sent.push_back(copy);
        return answer("set");
    }
    HRESULT Start(DWORD iterations, DWORD flags) override {
        _calls->push_back("effect start " + std::to_string(iterations) + " " + hex(flags));
        return answer("start");
    }
    HRESULT Stop() override {
        _calls->push_back("effect stop");
        return answer("stop");
    }
    HRESULT GetEffectStatus(LPDWORD status) override {
        *status = 0;
        return DI_OK;
    }
    HRESULT Download() override {
        _calls->push_back("effect download");
        return answer("download");
    }
    HRESULT Unload() override {
        _calls->push_back("effect unload");
        return answer("unload");
    }

private:
    HRESULT answer(const std::string &call) const {
        auto it = fail.find(call);
        return it == fail.end() ? DI_OK : it->second;
    }
    std::vector<std::string> *_calls;
};

// The scripted DirectInput device with what joysticks add: an immediate state, force-
// feedback capabilities, listed effects, actuator axes and the effects it makes.
// `fail` also answers "effects" (EnumEffects) and "create effect" (CreateEffect).
class ScriptedJoystick : public FakeDevice {
public:
    ScriptedJoystick() {
        axes = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RzAxis};
        for (DWORD &pov : state.rgdwPOV)
            pov = 0xFFFFFFFFu;
    }

    DIJOYSTATE state = {};
    DWORD caps_flags = DIDC_ATTACHED | DIDC_FORCEFEEDBACK;
    std::vector<const GUID *> effects = {&GUID_ConstantForce, &GUID_RampForce, &GUID_Square,      &GUID_Sine,
                                         &GUID_Triangle,      &GUID_SawtoothUp, &GUID_SawtoothDown};
    std::vector<const GUID *> actuators = {&GUID_XAxis, &GUID_YAxis};

    // Every effect made, in order, and what each was made with.
    std::vector<std::unique_ptr<FakeEffect>> made;
    std::vector<GUID> made_kinds;
    std::vector<SentParameters> made_with;
    std::map<std::string, HRESULT> effect_fail; // copied into each new effect

    HRESULT GetCapabilities(LPDIDEVCAPS caps) override {
        if (HRESULT hr = FakeDevice::GetCapabilities(caps))
            return hr;
        caps->dwFlags = caps_flags;
        caps->dwDevType = dev_type;
        return DI_OK;
    }
    HRESULT GetDeviceState(DWORD size, LPVOID data) override {
        HRESULT hr = FakeDevice::GetDeviceState(size, data);
        if (SUCCEEDED(hr) && size == sizeof(DIJOYSTATE))
            memcpy(data, &state, sizeof(state));
        return hr;
    }
    HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, LPVOID ref, DWORD) override {
        if (fail.count("effects"))
            return fail["effects"];
        for (const GUID *guid : effects) {
            DIEFFECTINFOA info = {};
            info.dwSize = sizeof(info);
            info.guid = *guid;
            if (callback(&info, ref) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) override {
        if (flags != DIDFT_AXIS)
            return FakeDevice::EnumObjects(callback, ref, flags);
        if (fail.count("enum-axes"))
            return fail["enum-axes"];
        for (const GUID *axis : axes) {
            DIDEVICEOBJECTINSTANCEA object = {};
            object.dwSize = sizeof(object);
            object.guidType = *axis;
            for (const GUID *actuator : actuators)
                if (actuator == axis)
                    object.dwFlags |= DIDOI_FFACTUATOR;
            if (callback(&object, ref) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }
    HRESULT CreateEffect(REFGUID kind, LPCDIEFFECT effect, LPDIRECTINPUTEFFECT *result, LPUNKNOWN) override {
        calls.push_back("create effect");
        if (fail.count("create effect"))
            return fail["create effect"];
        made.emplace_back(new FakeEffect(&calls));
        made.back()->fail = effect_fail;
        made_kinds.push_back(kind);
        SentParameters copy;
        copy_effect(effect, &copy);
        made_with.push_back(copy);
        *result = made.back().get();
        return DI_OK;
    }

    // Records of one frame.
    void axis(DWORD ofs, LONG value, DWORD time) { add_record(ofs, DWORD(value), time); }
};

// A force-feedback motor for the SDL-backed stand-in that notes what it is asked:
// "create sine", "update 0 sine", "run 0 x2", "stop 0", "destroy 0", "gain 50".
class RecordingMotor : public DInputHaptic {
public:
    unsigned int can = SDL_HAPTIC_CONSTANT | SDL_HAPTIC_RAMP | SDL_HAPTIC_SINE | SDL_HAPTIC_TRIANGLE |
                       SDL_HAPTIC_SAWTOOTHUP | SDL_HAPTIC_SAWTOOTHDOWN | SDL_HAPTIC_GAIN;
    std::vector<std::string> calls;
    std::map<int, SDL_HapticEffect> effects;
    int next_id = 0;

    static std::string kind(const SDL_HapticEffect &effect) {
        switch (effect.type) {
        case SDL_HAPTIC_CONSTANT:
            return "constant";
        case SDL_HAPTIC_RAMP:
            return "ramp";
        case SDL_HAPTIC_SINE:
            return "sine";
        case SDL_HAPTIC_TRIANGLE:
            return "triangle";
        case SDL_HAPTIC_SAWTOOTHUP:
            return "sawtooth-up";
        case SDL_HAPTIC_SAWTOOTHDOWN:
            return "sawtooth-down";
        default:
            return "other";
        }
    }

    unsigned int query() override { return can; }
    int axes() override { return 2; }
    int create(const SDL_HapticEffect &effect) override {
        calls.push_back("create " + kind(effect));
        effects[next_id] = effect;
        return next_id++;
    }
    bool update(int id, const SDL_HapticEffect &effect) override {
        calls.push_back("update " + std::to_string(id) + " " + kind(effect));
        effects[id] = effect;
        return true;
    }
    bool run(int id, Uint32 iterations) override {
        calls.push_back("run " + std::to_string(id) + " x" + std::to_string(iterations));
        return effects.count(id) != 0;
    }
    bool stop(int id) override {
        calls.push_back("stop " + std::to_string(id));
        return true;
    }
    void destroy(int id) override {
        calls.push_back("destroy " + std::to_string(id));
        effects.erase(id);
    }
    int status(int) override { return -1; }
    bool set_gain(int percent) override {
        calls.push_back("gain " + std::to_string(percent));
        return true;
    }
    bool set_autocenter(int percent) override {
        calls.push_back("autocenter " + std::to_string(percent));
        return true;
    }
    bool stop_all() override { return true; }
};

class JoystickTest : public InputTest {
protected:
    // The motor the next opened joystick gets; null for none. The device deletes it.
    static inline RecordingMotor *next_motor = nullptr;
    static inline RecordingMotor *last_motor = nullptr;
    static DInputHaptic *open_motor(SDL_Joystick *) {
        last_motor = next_motor;
        next_motor = nullptr;
        return last_motor;
    }

    void SetUp() override {
        InputTest::SetUp();
        ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_JOYSTICK)) << SDL_GetError();
        next_motor = last_motor = nullptr;
        dinput_test_set_haptic_opener(&JoystickTest::open_motor);
    }

    void TearDown() override {
        for (auto done = cleanup.rbegin(); done != cleanup.rend(); ++done)
            (*done)();
        cleanup.clear();
        DevicePool::release();
        if (adopted)
            InputDX7::adopt(nullptr);
        else
            InputDX7::destroy();
        detach_virtual_joysticks(opened);
        delete next_motor;
        next_motor = nullptr;
        dinput_test_set_haptic_opener(nullptr);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        InputTest::TearDown();
    }

    // The scripted DirectInput with these devices, enumerated into the pools.
    void use_scripted(std::vector<FakeDevice *> devices) {
        scripted.devices = devices;
        InputDX7::adopt(&scripted);
        adopted = true;
        ASSERT_TRUE(DevicePool::enumerate());
        CaptureLogOutput::lines().clear();
    }

    // The SDL-backed DirectInput, enumerated, with the window focused as it knows it.
    void use_sdl() {
        ASSERT_TRUE(InputDX7::create());
        ASSERT_TRUE(DevicePool::enumerate());
        focus(true);
        pump();
        CaptureLogOutput::lines().clear();
    }

    // A virtual joystick the test can move (SDL's axes, buttons and hats).
    SDL_Joystick *attach(SDL_JoystickType type, int axes, int buttons, int hats, const char *name = "virtual") {
        SDL_Joystick *joystick = attach_virtual_joystick(type, axes, buttons, hats, name);
        if (joystick)
            opened.push_back(joystick);
        return joystick;
    }

    // A scripted joystick that lives as long as the test.
    ScriptedJoystick *scripted_joystick(BYTE subtype = DIDEVTYPEJOYSTICK_GAMEPAD) {
        joysticks.emplace_back(new ScriptedJoystick);
        joysticks.back()->dev_type = DIDEVTYPE_JOYSTICK | (DWORD(subtype) << 8);
        return joysticks.back().get();
    }

    // A device under test, uninitialised and deleted when the test ends.
    template <class D> D *own(D *device) {
        cleanup.push_back([device] {
            device->uninit();
            delete device;
        });
        return device;
    }

    FakeDirectInput scripted;
    bool adopted = false;
    std::vector<std::unique_ptr<ScriptedJoystick>> joysticks;
    std::vector<std::function<void()>> cleanup;
    std::vector<SDL_Joystick *> opened;
    JoystickRecorder recorder;
};

} // namespace input_test
