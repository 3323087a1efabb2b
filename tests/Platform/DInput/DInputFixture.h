// Shared set-up for the DirectInput tests: a hidden dummy-driver window that gets the
// focus through SDL window events, a hand-driven clock, injected mouse events, SDL
// virtual joysticks and a recording force-feedback motor.
#pragma once

#include "VirtualJoystick.h"

#include "DInput/DInputTest.h"
#include "DInput/dinput.h"
#include "Win32/SysTime.h"
#include "Win32/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// GetTickCount and the record time stamps follow this clock.
struct ManualClock : PlatformClockSource {
    // Time starts at 5000 ms and stands still until sleep_ns or advance adds to it, so tests can
    // check a time limit to the exact millisecond.
    int64_t ns = int64_t(5000) * 1000000;
    int64_t now_ns() override { return ns; }
    // A sleep returns at once and moves the clock on by its span, so code that waits through this
    // source does not hold up the test.
    void sleep_ns(int64_t span) override { ns += span; }
    DWORD ms() const { return DWORD(ns / 1000000); }
    // The cast comes before the multiplication because advance(100000) is 100000000000 ns, far
    // beyond a 32-bit int.
    void advance(int milliseconds) { ns += int64_t(milliseconds) * 1000000; }
};

// A force-feedback motor that records what the devices ask of it.
class FakeMotor : public DInputHaptic {
public:
    // SDL_HAPTIC_* bits that query reports. Zero means no abilities, so the opener has to fill
    // this in before it hands the motor over.
    unsigned int can = 0;
    int axis_count = 2;
    // create refuses once this many effects are held; a test lowers it to play a full motor.
    int capacity = 8;
    // -1 is SDL's answer when the state of an effect cannot be told; 1 means playing. run and stop
    // do not change it, so a test sets it by hand.
    int status_answer = -1;
    std::map<int, SDL_HapticEffect> effects;
    // Ids count up and are not reused after destroy: an effect loaded as 0, unloaded and loaded
    // again comes back as 1.
    int next_id = 0;
    int creates = 0;
    int updates = 0;
    std::vector<std::pair<int, Uint32>> runs;
    std::vector<int> stops;
    std::vector<int> destroyed;
    int stop_alls = 0;
    // -1 here and in autocenter means that no call has arrived yet, which no percentage can be
    // mistaken for.
    int gain = -1;
    int autocenter = -1;

    unsigned int query() override { return can; }
    int axes() override { return axis_count; }
    int create(const SDL_HapticEffect &effect) override {
        // The check comes before any counting, so a refused effect leaves creates, next_id and the
        // map as they were.
        if (int(effects.size()) >= capacity)
            return -1;
        ++creates;
        effects[next_id] = effect;
        return next_id++;
    }
    bool update(int id, const SDL_HapticEffect &effect) override {
        // Without this check effects[id] below would insert a new entry, and a stale id would look
        // like an effect the motor holds.
        if (!effects.count(id))
            return false;
        ++updates;
        effects[id] = effect;
        return true;
    }
    bool run(int id, Uint32 iterations) override {
        // The call is logged before the id is checked, so runs also shows attempts on an effect
        // that is gone.
        runs.push_back({id, iterations});
        return effects.count(id) != 0;
    }
    bool stop(int id) override {
        stops.push_back(id);
        return true;
    }
    void destroy(int id) override {
        destroyed.push_back(id);
        effects.erase(id);
    }
    int status(int) override { return status_answer; }
    bool set_gain(int percent) override {
        gain = percent;
        return true;
    }
    bool set_autocenter(int percent) override {
        autocenter = percent;
        return true;
    }
    bool stop_all() override {
        ++stop_alls;
        return true;
    }
};

// SetUp gives each test its own clock, window and DirectInput object. Devices and effects made
// through the helpers land in `owned`, and TearDown takes everything down in the opposite order. A
// test that releases such an object itself must first remove it from `owned`.
class DInputTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER); }

    void SetUp() override {
        // The clock goes in before the DirectInput object exists, so time stamps follow it from
        // the start.
        platform_set_clock_source(&clock);
        window = SDL_CreateWindow("dinput", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        ASSERT_NE(nullptr, window) << SDL_GetError();
        hwnd = platform_window_wrap(window);
        ASSERT_NE(nullptr, hwnd);
        ASSERT_EQ(DI_OK, DirectInputCreateEx(nullptr, 0x0700, IID_IDirectInput7A, reinterpret_cast<void **>(&di),
                                             nullptr));
    }

    void TearDown() override {
        // Newest first: effects go before the device that made them, and devices before `di`.
        for (auto object = owned.rbegin(); object != owned.rend(); ++object)
            (*object)->Release();
        owned.clear();
        if (di)
            di->Release();
        // The joysticks are detached after the devices opened on them have been released.
        detach_virtual_joysticks(joysticks);
        // A derived fixture may have installed its own motor opener; clearing it keeps that from
        // reaching the next test.
        dinput_test_set_haptic_opener(nullptr);
        platform_window_unwrap(hwnd);
        SDL_DestroyWindow(window);
        // SDL's event queue outlives the test, so leftover focus or mouse events would otherwise
        // be seen by the next one.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // The platform holds a pointer to `clock`, a member that dies with this fixture, so it has
        // to let go here.
        platform_set_clock_source(nullptr);
    }

    // ---- events --------------------------------------------------------------------
    static void push(SDL_Event event) { ASSERT_EQ(1, SDL_PushEvent(&event)) << SDL_GetError(); }

    // Sends the focus change to the fixture's window unless another is given. The effect tests
    // rely on a loss taking effect during the push itself, with no poll afterwards.
    void focus(bool gained, SDL_Window *which = nullptr) {
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(which ? which : window);
        event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        push(event);
    }
    static void motion(int dx, int dy) {
        SDL_Event event = {};
        event.type = SDL_MOUSEMOTION;
        event.motion.xrel = dx;
        event.motion.yrel = dy;
        push(event);
    }
    static void button(Uint8 which, bool down) {
        SDL_Event event = {};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = which;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        push(event);
    }
    // The whole and the precise amounts are independent here: wheel(1) leaves preciseY at 0.
    static void wheel(int y, float precise = 0.0f, bool flipped = false) {
        SDL_Event event = {};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.y = y;
        event.wheel.preciseY = precise;
        event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        push(event);
    }

    // ---- devices -------------------------------------------------------------------
    template <class T> T *keep(T *object) {
        // Takes over the caller's reference, which TearDown gives back, and returns the pointer so
        // that the call can wrap an expression.
        owned.push_back(object);
        return object;
    }

    IDirectInputDevice7A *create(REFGUID guid) {
        IDirectInputDevice7A *device = nullptr;
        EXPECT_EQ(DI_OK, di->CreateDeviceEx(guid, IID_IDirectInputDevice7A, reinterpret_cast<void **>(&device),
                                            nullptr));
        return device ? keep(device) : nullptr;
    }

    // By default the property addresses the whole device, for which `obj` must be 0. A single axis
    // needs DIPH_BYOFFSET or DIPH_BYID together with its offset or id.
    static HRESULT set_dword(IDirectInputDevice7A *device, REFGUID property, DWORD value, DWORD how = DIPH_DEVICE,
                             DWORD obj = 0) {
        DIPROPDWORD prop = {};
        prop.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), obj, how};
        prop.dwData = value;
        return device->SetProperty(property, &prop.diph);
    }
    static HRESULT get_dword(IDirectInputDevice7A *device, REFGUID property, DWORD *value, DWORD how = DIPH_DEVICE,
                             DWORD obj = 0) {
        DIPROPDWORD prop = {};
        prop.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), obj, how};
        HRESULT result = device->GetProperty(property, &prop.diph);
        *value = prop.dwData;
        return result;
    }
    static HRESULT set_range(IDirectInputDevice7A *device, LONG low, LONG high, DWORD how = DIPH_DEVICE,
                             DWORD obj = 0) {
        DIPROPRANGE prop = {};
        prop.diph = {sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), obj, how};
        prop.lMin = low;
        prop.lMax = high;
        return device->SetProperty(DIPROP_RANGE, &prop.diph);
    }

    // The system mouse as the game sets it up: exclusive, foreground, buffered.
    IDirectInputDevice7A *make_mouse(DWORD buffer = 16) {
        IDirectInputDevice7A *mouse = create(GUID_SysMouse);
        if (!mouse)
            return nullptr;
        EXPECT_EQ(DI_OK, mouse->SetDataFormat(&c_dfDIMouse));
        EXPECT_EQ(DI_OK, mouse->SetCooperativeLevel(hwnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND));
        // The buffer size cannot be changed on an acquired device, so it is set here and Acquire
        // is left to the test.
        EXPECT_EQ(DI_OK, set_dword(mouse, DIPROP_BUFFERSIZE, buffer));
        return mouse;
    }

    static std::vector<DIDEVICEOBJECTDATA> read(IDirectInputDevice7A *device, HRESULT *result = nullptr,
                                                DWORD room = 256, DWORD flags = 0) {
        std::vector<DIDEVICEOBJECTDATA> records(room);
        DWORD count = room;
        HRESULT got = device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records.data(), &count, flags);
        if (result)
            *result = got;
        else
            EXPECT_EQ(DI_OK, got);
        // `count` goes in as the room and comes back as the number of records: 256 in and 3 out
        // leaves 3. An overflow is a success code, so its records are kept, but a caller expecting
        // one must pass `result`.
        records.resize(SUCCEEDED(got) ? count : 0);
        return records;
    }

    // A virtual joystick, opened so that the test can move it; `name` finds it again.
    SDL_Joystick *attach(SDL_JoystickType type, int axes, int buttons, int hats, const char *name,
                         Uint16 vendor = 0x1234, Uint16 product = 0xABCD) {
        SDL_Joystick *joystick = attach_virtual_joystick(type, axes, buttons, hats, name, vendor, product);
        if (joystick)
            joysticks.push_back(joystick);
        return joystick;
    }

    std::vector<DIDEVICEINSTANCEA> enumerate(DWORD type = DIDEVTYPE_JOYSTICK, DWORD flags = DIEDFL_ATTACHEDONLY) {
        std::vector<DIDEVICEINSTANCEA> found;
        EXPECT_EQ(DI_OK, di->EnumDevices(
                             type,
                             [](LPCDIDEVICEINSTANCEA instance, LPVOID ref) -> BOOL {
                                 static_cast<std::vector<DIDEVICEINSTANCEA> *>(ref)->push_back(*instance);
                                 return DIENUM_CONTINUE;
                             },
                             &found, flags));
        return found;
    }

    // Looks through all device types, attached or not. The first exact match wins, and `out` stays
    // untouched when there is none.
    bool find(const char *name, DIDEVICEINSTANCEA *out) {
        for (const DIDEVICEINSTANCEA &instance : enumerate(0, DIEDFL_ALLDEVICES))
            if (std::string(instance.tszInstanceName) == name) {
                *out = instance;
                return true;
            }
        return false;
    }

    // The joystick named `name` as the game sets one up: joystick format, exclusive
    // foreground, a buffer, the range -10000..10000.
    IDirectInputDevice7A *make_joystick(const char *name, DWORD buffer = 64, bool range = true) {
        DIDEVICEINSTANCEA instance;
        if (!find(name, &instance)) {
            ADD_FAILURE() << "no joystick " << name;
            return nullptr;
        }
        IDirectInputDevice7A *device = create(instance.guidInstance);
        if (!device)
            return nullptr;
        EXPECT_EQ(DI_OK, device->SetCooperativeLevel(hwnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND));
        EXPECT_EQ(DI_OK, device->SetDataFormat(&c_dfDIJoystick));
        EXPECT_EQ(DI_OK, set_dword(device, DIPROP_BUFFERSIZE, buffer));
        // Pass false to test the range the device has by itself.
        if (range) {
            EXPECT_EQ(DI_OK, set_range(device, -10000, 10000));
        }
        return device;
    }

    // Needs an acquired device; Poll comes first so that the state read is fresh.
    static DIJOYSTATE state_of(IDirectInputDevice7A *device) {
        DIJOYSTATE state = {};
        EXPECT_EQ(DI_OK, device->Poll());
        EXPECT_EQ(DI_OK, device->GetDeviceState(sizeof(state), &state));
        return state;
    }

    ManualClock clock;
    SDL_Window *window = nullptr;
    HWND hwnd = nullptr;
    IDirectInput7A *di = nullptr;
    std::vector<IUnknown *> owned;
    std::vector<SDL_Joystick *> joysticks;
};
