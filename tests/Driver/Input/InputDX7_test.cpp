// The DirectInput object, the sorting of joystick-class devices into pools and the
// texts of DirectInput's result codes.
#include "FakeDInput.h"
#include "InputFixture.h"

#include "Driver/Input/InputDX7.h"

namespace {

using input_test::FakeDevice;
using input_test::FakeDirectInput;

// The last two rows of the table fix the form for codes without a text of their own: the number as
// eight upper-case hex digits with leading zeros, so 0xABCD shows as [0000ABCD]. The HRESULT casts
// are needed because values from 0x80000000 up do not fit a signed 32-bit literal.
TEST(DInputErrorText, KnownCodesHaveTheirTextsAndOthersShowTheirNumber) {
    const struct {
        HRESULT code;
        const char *text;
    } cases[] = {
        {DI_OK, "The operation completed successfully. This value is equal to the S_OK standard COM return value."},
        {DI_BUFFEROVERFLOW, "The device buffer overflowed and some input was lost. This value is equal to the "
                            "S_FALSE standard COM return value."},
        {DI_TRUNCATEDANDRESTARTED, "Equal to DI_EFFECTRESTARTED | DI_TRUNCATED."},
        {E_PENDING, "Data is not yet available."},
        {DIERR_INPUTLOST, "Access to the input device has been lost. It must be reacquired."},
        {DIERR_NOTACQUIRED, "The operation cannot be performed unless the device is acquired."},
        {DIERR_NOTFOUND, "The requested object does not exist."},
        {DIERR_HANDLEEXISTS, "The device already has an event notification associated with it. This value is equal "
                             "to the E_ACCESSDENIED standard COM return value."},
        {E_HANDLE, "The HWND parameter is not a valid top-level window that belongs to the process."},
        {DIERR_ALREADYINITIALIZED, "This object is already initialized"},
        {DIERR_REPORTFULL, "More information was requested to be sent than can be sent to the device."},
        {HRESULT(0x80041234), "Unrecongnized DInput error [80041234]"},
        {HRESULT(0x0000ABCD), "Unrecongnized DInput error [0000ABCD]"},
    };
    // Each text is compared before the next one is asked for; collecting the pointers first would
    // leave both unknown rows showing the second number.
    for (const auto &c : cases)
        EXPECT_STREQ(c.text, dinput_error_text(c.code));
    // Unknown codes share one buffer.
    const char *first = dinput_error_text(HRESULT(0x80000001));
    // This compares addresses, not texts: the second call must hand back the very pointer the
    // first one did.
    EXPECT_EQ(first, dinput_error_text(HRESULT(0x80000002)));
    // The pointer was obtained for 80000001 but now reads 80000002. A caller has to use or copy
    // the text of an unknown code before asking for another.
    EXPECT_STREQ("Unrecongnized DInput error [80000002]", first);
}

class InputDX7Test : public input_test::InputTest {
protected:
    // The pools let go of their devices before the object that made them is destroyed, and the
    // window goes last. A test may already have released or destroyed either one, so both calls
    // must also work when there is nothing left to do.
    void TearDown() override {
        DevicePool::release();
        InputDX7::destroy();
        InputTest::TearDown();
    }
};

// Both calls can be repeated: a second create or destroy still returns true, but does no work and
// logs nothing.
TEST_F(InputDX7Test, TheObjectIsMadeOnceAndReleasedOnce) {
    ASSERT_TRUE(InputDX7::create());
    EXPECT_NE(nullptr, InputDX7::object());
    EXPECT_TRUE(InputDX7::create());
    // The log is not cleared between the checks, so each expected list holds all lines since the
    // start of the test. One line after two create calls shows that the second made nothing.
    EXPECT_EQ((std::vector<std::string>{"i:DInput7 created, using version 7.0\n"}), log_of("Input-DX7"));
    EXPECT_TRUE(InputDX7::destroy());
    EXPECT_EQ(nullptr, InputDX7::object());
    EXPECT_TRUE(InputDX7::destroy());
    EXPECT_EQ((std::vector<std::string>{"i:DInput7 created, using version 7.0\n", "i:DInput destroyed\n"}),
              log_of("Input-DX7"));
}

TEST_F(InputDX7Test, EnumerationWithoutTheObjectFindsNothing) {
    // Starts as success, so the check below proves that enumerate wrote the error code itself.
    HRESULT result = DI_OK;
    EXPECT_FALSE(DevicePool::enumerate(&result));
    EXPECT_EQ(DIERR_NOTINITIALIZED, result);
    EXPECT_EQ(0u, DevicePool::gamepad_count());
}

// Short names keep the rows of the device tables readable. They are pointers because a fake device
// lists its axes by GUID address.
const GUID *const X = &GUID_XAxis;
const GUID *const Y = &GUID_YAxis;
const GUID *const Z = &GUID_ZAxis;
const GUID *const Rz = &GUID_RzAxis;
const GUID *const Rx = &GUID_RxAxis;

// The gamepad, wheel and flight-stick subtypes decide the pool alone, whatever the axes. Only the
// unknown subtype is sorted by its objects: X Y Z Rz is a gamepad, X Y Rz a flight stick with a
// hat and a wheel without one, X Y a simple gamepad. Rx does not help, so X with Rx is pooled
// nowhere.
TEST_F(InputDX7Test, DevicesAreSortedByTheirSubtypeOrTheirObjects) {
    enum Pool { None, Pads, Simple, Wheels, Sticks };
    struct Case {
        const char *what;
        BYTE subtype;
        // The order in which a device reports its axes must not matter, which is why one row lists
        // them backwards.
        std::vector<const GUID *> axes;
        int hats;
        Pool pool;
    } cases[] = {
        {"gamepad subtype with X and Y only", DIDEVTYPEJOYSTICK_GAMEPAD, {X, Y}, 0, Pads},
        {"wheel subtype", DIDEVTYPEJOYSTICK_WHEEL, {X}, 0, Wheels},
        {"flight-stick subtype", DIDEVTYPEJOYSTICK_FLIGHTSTICK, {}, 0, Sticks},
        {"unknown, X Y Z Rz", DIDEVTYPEJOYSTICK_UNKNOWN, {Rz, Z, Y, X}, 1, Pads},
        {"unknown, X Y Rz and a hat", DIDEVTYPEJOYSTICK_UNKNOWN, {X, Y, Rz}, 1, Sticks},
        {"unknown, X Y Rz without a hat", DIDEVTYPEJOYSTICK_UNKNOWN, {X, Y, Rz}, 0, Wheels},
        {"unknown, X and Y", DIDEVTYPEJOYSTICK_UNKNOWN, {X, Y, Rx}, 2, Simple},
        {"unknown, X only", DIDEVTYPEJOYSTICK_UNKNOWN, {X, Rx}, 0, None},
        {"traditional subtype", DIDEVTYPEJOYSTICK_TRADITIONAL, {X, Y, Z, Rz}, 0, None},
        {"rudder subtype", DIDEVTYPEJOYSTICK_RUDDER, {X, Y}, 0, None},
        {"head-tracker subtype", DIDEVTYPEJOYSTICK_HEADTRACKER, {X, Y}, 0, None},
    };
    FakeDirectInput dinput;
    // Sized once and never grown: the fake object and the expected lists hold pointers to the
    // elements, which a reallocation would invalidate.
    std::vector<FakeDevice> devices(countof(cases));
    for (size_t i = 0; i < devices.size(); ++i) {
        // DirectInput keeps the device type in the low byte and the subtype in the next one. A
        // wheel, subtype 6 of type 4, becomes 0x0604.
        devices[i].dev_type = DIDEVTYPE_JOYSTICK | (DWORD(cases[i].subtype) << 8);
        devices[i].axes = cases[i].axes;
        devices[i].hats = cases[i].hats;
        dinput.devices.push_back(&devices[i]);
    }
    // The fake stands in for the real object. It lives on this test's stack, so it must be taken
    // out again before the test returns, because TearDown still calls destroy afterwards.
    InputDX7::adopt(&dinput);
    HRESULT result = E_FAIL;
    EXPECT_TRUE(DevicePool::enumerate(&result));
    EXPECT_EQ(DI_OK, result);

    std::vector<IDirectInputDevice7A *> pads, simple, wheels;
    // The <= is deliberate: each loop reads one index past the end, so a pool of two gives a list
    // of three with null last.
    for (u32 i = 0; i <= DevicePool::gamepad_count(); ++i)
        pads.push_back(DevicePool::gamepad(i));
    for (u32 i = 0; i <= DevicePool::simple_gamepad_count(); ++i)
        simple.push_back(DevicePool::simple_gamepad(i));
    for (u32 i = 0; i <= DevicePool::wheel_count(); ++i)
        wheels.push_back(DevicePool::wheel(i));
    // Each pool keeps the enumeration order; one past the end is null.
    EXPECT_EQ((std::vector<IDirectInputDevice7A *>{&devices[0], &devices[3], nullptr}), pads);
    EXPECT_EQ((std::vector<IDirectInputDevice7A *>{&devices[6], nullptr}), simple);
    // The indexes are rows of the table: row 1 is a wheel by its subtype, row 5 by its axes and
    // missing hat.
    EXPECT_EQ((std::vector<IDirectInputDevice7A *>{&devices[1], &devices[5], nullptr}), wheels);
    EXPECT_EQ(2u, DevicePool::flight_stick_count());
    for (size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // A fake device counts one reference of its own. Enumeration has to drop whatever it took
        // on a device that fits no pool, while a pooled one stays at two.
        EXPECT_EQ(cases[i].pool == None ? 1u : 2u, devices[i].refs); // a pooled one keeps its reference
    }
    // A device that fits no pool is not an error and is passed over without a log line.
    EXPECT_TRUE(CaptureLogOutput::lines().empty());

    DevicePool::release();
    for (const FakeDevice &device : devices)
        EXPECT_EQ(1u, device.refs);
    EXPECT_EQ(2u, DevicePool::gamepad_count()); // lengths stay until the next enumeration
    // After a release an index below the count can still give null, so the count alone does not
    // prove that a device is there.
    EXPECT_EQ(nullptr, DevicePool::gamepad(0));
    EXPECT_TRUE(DevicePool::enumerate());
    // Still two and not four: a new enumeration starts its pools afresh instead of adding to the
    // old ones.
    EXPECT_EQ(2u, DevicePool::gamepad_count());
    DevicePool::release();
    InputDX7::adopt(nullptr);
}

// A device that fails a query is left out, yet enumerate still succeeds and goes on to the devices
// after it.
TEST_F(InputDX7Test, DevicesThatCannotBeAskedArePooledNowhere) {
    FakeDirectInput dinput;
    FakeDevice no_axes, no_hats, no_info, fine;
    for (FakeDevice *device : {&no_axes, &no_hats, &no_info})
        device->dev_type = DIDEVTYPE_JOYSTICK | (DIDEVTYPEJOYSTICK_UNKNOWN << 8);
    no_axes.fail["enum-axes"] = DIERR_GENERIC;
    // These axes are needed to reach the hat query at all, since only X Y Rz without Z depends on
    // a hat. With the answer missing, the device must not be taken for a wheel.
    no_hats.axes = {X, Y, Rz};
    no_hats.fail["enum-povs"] = DIERR_INPUTLOST;
    no_info.fail["info"] = DIERR_NOTINITIALIZED;
    dinput.devices = {&no_axes, &no_hats, &no_info, &fine};
    InputDX7::adopt(&dinput);
    EXPECT_TRUE(DevicePool::enumerate());
    EXPECT_EQ(1u, DevicePool::gamepad_count());
    EXPECT_EQ(0u, DevicePool::wheel_count() + DevicePool::flight_stick_count() + DevicePool::simple_gamepad_count());
    for (FakeDevice *device : {&no_axes, &no_hats, &no_info})
        EXPECT_EQ(1u, device->refs);
    // Only the axis and hat failures are logged; the device whose information cannot be read is
    // dropped silently.
    EXPECT_EQ((std::vector<std::string>{
                  std::string("E:FAILED to get device axis information:\n") + dinput_error_text(DIERR_GENERIC) + "\n",
                  std::string("E:FAILED to get device pov information:\n") + dinput_error_text(DIERR_INPUTLOST) + "\n"}),
              log_of("DevicePool"));

    // A device that cannot even be made is skipped.
    dinput.create_result = DIERR_OUTOFMEMORY;
    EXPECT_TRUE(DevicePool::enumerate());
    EXPECT_EQ(0u, DevicePool::gamepad_count());
    // Nothing released the pools before this second enumeration, so the enumeration itself gave
    // back the reference held since the first one.
    EXPECT_EQ(1u, fine.refs);
    InputDX7::adopt(nullptr);
}

// SDL's virtual joysticks through the real DirectInput stand-in.
TEST_F(InputDX7Test, AttachedJoysticksArePooledByKind) {
    ASSERT_TRUE(InputDX7::create());
    struct Stick {
        SDL_JoystickType type;
        int axes, hats;
    } sticks[] = {{SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 1}, {SDL_JOYSTICK_TYPE_WHEEL, 3, 0},
                  {SDL_JOYSTICK_TYPE_FLIGHT_STICK, 4, 1},    {SDL_JOYSTICK_TYPE_UNKNOWN, 2, 0},
                  {SDL_JOYSTICK_TYPE_UNKNOWN, 6, 0},         {SDL_JOYSTICK_TYPE_UNKNOWN, 1, 0},
                  {SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 1}};
    std::vector<SDL_JoystickID> attached;
    for (const Stick &s : sticks) {
        SDL_VirtualJoystickDesc desc = {};
        // SDL refuses a description whose version field is not set.
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = Uint16(s.type);
        desc.naxes = Uint16(s.axes);
        desc.nbuttons = 4;
        desc.nhats = Uint16(s.hats);
        desc.name = "virtual";
        int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        // The instance id is kept because device indexes shift when another joystick is detached,
        // while the id stays the same.
        attached.push_back(SDL_JoystickGetDeviceInstanceID(index));
    }
    EXPECT_TRUE(DevicePool::enumerate());
    // Five of the seven sticks are pooled. The unknown one with a single axis and the arcade stick
    // add to no count.
    EXPECT_EQ(2u, DevicePool::gamepad_count());        // the controller, six unknown axes
    EXPECT_EQ(1u, DevicePool::simple_gamepad_count()); // two unknown axes
    EXPECT_EQ(1u, DevicePool::wheel_count());
    EXPECT_EQ(1u, DevicePool::flight_stick_count());
    // The pools give up their devices before the joysticks behind them are detached.
    DevicePool::release();
    for (SDL_JoystickID id : attached)
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id)
                SDL_JoystickDetachVirtual(i);
}

} // namespace
