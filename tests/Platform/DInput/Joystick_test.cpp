// Joystick-class devices over SDL virtual joysticks: enumeration and subtypes, objects,
// cooked axis values, hats, buffered records, properties, focus and unplugging.
#include "DInputFixture.h"

#include <cstring>

namespace {

// Plays SDL virtual joysticks into DirectInput devices and checks what a game would read back. A
// typical test attaches a stick by name, makes a device for it, gives the window focus and
// acquires, then moves the stick through SDL and looks at the result as a whole DIJOYSTATE or as
// buffered records. Values in place before Acquire are the starting state and leave no record.
// Other tests stay with enumeration, properties and error codes, where the name picks out the
// test's own stick from the list.
class DInputJoystickTest : public DInputTest {
protected:
    // EnumObjects calls back through a plain function pointer, so the lambda captures nothing and
    // reaches the vector through ref. The objects are copied because the result is used after the
    // enumeration has ended.
    std::vector<DIDEVICEOBJECTINSTANCEA> objects(IDirectInputDevice7A *device, DWORD flags) {
        std::vector<DIDEVICEOBJECTINSTANCEA> found;
        EXPECT_EQ(DI_OK, device->EnumObjects(
                             [](LPCDIDEVICEOBJECTINSTANCEA object, LPVOID ref) -> BOOL {
                                 static_cast<std::vector<DIDEVICEOBJECTINSTANCEA> *>(ref)->push_back(*object);
                                 return DIENUM_CONTINUE;
                             },
                             &found, flags));
        return found;
    }
};

TEST_F(DInputJoystickTest, EnumeratesWithSubtypesFromSdlTypes) {
    struct Case {
        SDL_JoystickType type;
        int axes;
        const char *name;
        DWORD subtype;
    } cases[] = {
        {SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, "a pad", DIDEVTYPEJOYSTICK_GAMEPAD},
        {SDL_JOYSTICK_TYPE_WHEEL, 4, "a wheel", DIDEVTYPEJOYSTICK_WHEEL},
        {SDL_JOYSTICK_TYPE_FLIGHT_STICK, 4, "a flight stick", DIDEVTYPEJOYSTICK_FLIGHTSTICK},
        {SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, "an arcade stick", DIDEVTYPEJOYSTICK_TRADITIONAL},
        {SDL_JOYSTICK_TYPE_UNKNOWN, 6, "something", DIDEVTYPEJOYSTICK_UNKNOWN},
        {SDL_JOYSTICK_TYPE_THROTTLE, 1, "a throttle", DIDEVTYPEJOYSTICK_UNKNOWN},
    };
    // Products are numbered 1 to 6 in table order. The checking loop starts again at 1 and walks
    // the same table, so both loops must advance the number once per row.
    Uint16 product = 1;
    for (const Case &c : cases)
        ASSERT_NE(nullptr, attach(c.type, c.axes, 4, 0, c.name, 0x045E, product++));

    std::vector<DIDEVICEINSTANCEA> found = enumerate(DIDEVTYPE_JOYSTICK);
    for (const DIDEVICEINSTANCEA &instance : found)
        EXPECT_FALSE(IsEqualGUID(GUID_SysMouse, instance.guidInstance)) << "the mouse is not a joystick";
    product = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DIDEVICEINSTANCEA instance;
        ASSERT_TRUE(find(c.name, &instance));
        // The class sits in the low byte, the subtype in the next one and the HID flag above them:
        // a wheel gives 4 | 6 << 8 | 0x10000 = 0x00010604.
        EXPECT_EQ(DIDEVTYPE_JOYSTICK | (c.subtype << 8) | DIDEVTYPE_HID, instance.dwDevType);
        EXPECT_STREQ(c.name, instance.tszProductName);
        // The vendor is the low word and the product the high word, so the pad, product 1, gives
        // 0x0001045E.
        EXPECT_EQ(0x045Eu | (DWORD(product++) << 16), instance.guidProduct.Data1);
        // The expected bytes begin with two zeros, so this needs memcmp with a length; a string
        // comparison would stop at the first byte.
        EXPECT_EQ(0, std::memcmp(instance.guidProduct.Data4, "\0\0PIDVID", 8));
        EXPECT_EQ(sizeof(DIDEVICEINSTANCEA), instance.dwSize);
    }

    // A subtype in the second byte of the type narrows the list to that subtype.
    std::vector<DIDEVICEINSTANCEA> wheels = enumerate(DIDEVTYPE_JOYSTICK | (DIDEVTYPEJOYSTICK_WHEEL << 8));
    // Count by name and not by list size, since other wheels may be attached to the machine.
    int ours = 0;
    for (const DIDEVICEINSTANCEA &instance : wheels) {
        EXPECT_EQ(DWORD(DIDEVTYPEJOYSTICK_WHEEL), GET_DIDEVICE_SUBTYPE(instance.dwDevType));
        ours += std::string(instance.tszInstanceName) == "a wheel";
    }
    EXPECT_EQ(1, ours);
    // Type 0 asks for all classes. The mouse comes first, which makes the list one longer than the
    // joysticks alone.
    std::vector<DIDEVICEINSTANCEA> everything = enumerate(0, DIEDFL_ALLDEVICES);
    ASSERT_EQ(found.size() + 1, everything.size());
    EXPECT_TRUE(IsEqualGUID(GUID_SysMouse, everything[0].guidInstance));
    std::vector<DIDEVICEINSTANCEA> mice = enumerate(DIDEVTYPE_MOUSE);
    ASSERT_EQ(1u, mice.size());

    // At least six sticks are attached, so a count of 1 shows that DIENUM_STOP ended the
    // enumeration. Stopping early still returns DI_OK.
    int calls = 0;
    EXPECT_EQ(DI_OK, di->EnumDevices(
                         DIDEVTYPE_JOYSTICK,
                         [](LPCDIDEVICEINSTANCEA, LPVOID ref) -> BOOL {
                             ++*static_cast<int *>(ref);
                             return DIENUM_STOP;
                         },
                         &calls, DIEDFL_ATTACHEDONLY));
    EXPECT_EQ(1, calls);
    EXPECT_EQ(DIERR_INVALIDPARAM, di->EnumDevices(DIDEVTYPE_JOYSTICK, nullptr, nullptr, 0));
    // The callback is valid here, so the refusal can only come from the device type 5.
    EXPECT_EQ(DIERR_INVALIDPARAM, di->EnumDevices(5, [](LPCDIDEVICEINSTANCEA, LPVOID) -> BOOL { return 1; },
                                                  nullptr, 0));
}

// A callback may make devices while the enumeration runs.
TEST_F(DInputJoystickTest, DevicesCanBeMadeInsideTheEnumeration) {
    attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 10, 1, "first");
    attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 10, 0, "second");
    // The callback gets a single pointer, so the DirectInput object and the list of results travel
    // together.
    struct Made {
        IDirectInput7A *di;
        std::vector<IDirectInputDevice7A *> devices;
    } made{di, {}};
    ASSERT_EQ(DI_OK, di->EnumDevices(
                         DIDEVTYPE_JOYSTICK,
                         [](LPCDIDEVICEINSTANCEA instance, LPVOID ref) -> BOOL {
                             Made *into = static_cast<Made *>(ref);
                             IDirectInputDevice7A *device = nullptr;
                             // This enters the same DirectInput object again while its EnumDevices
                             // is still running. A failure here shows up later as a count below 2.
                             if (into->di->CreateDeviceEx(instance->guidInstance, IID_IDirectInputDevice7A,
                                                          reinterpret_cast<void **>(&device), nullptr) == DI_OK)
                                 into->devices.push_back(device);
                             return DIENUM_CONTINUE;
                         },
                         &made, DIEDFL_ATTACHEDONLY));
    ASSERT_EQ(2u, made.devices.size());
    for (IDirectInputDevice7A *device : made.devices) {
        // These devices came straight from CreateDeviceEx and not from the fixture's helpers, so
        // they are handed over to the fixture here.
        keep(device);
        DIDEVICEINSTANCEA info;
        // The caller fills in dwSize before the call; DirectInput uses it to tell which layout of
        // the structure it was given.
        info.dwSize = sizeof(info);
        EXPECT_EQ(DI_OK, device->GetDeviceInfo(&info));
    }
}

// The last case has more than a DIJOYSTATE can hold: 10 axes are cut to 8, 5 hats to 4 and 40
// buttons to 32. The seventh and eighth axes are both sliders and share one GUID, so only their
// offsets tell them apart.
TEST_F(DInputJoystickTest, ObjectsFollowSdlAxesHatsAndButtons) {
    struct Case {
        int axes, hats, buttons;
        std::vector<const GUID *> axis_guids;
    } cases[] = {
        {2, 0, 3, {&GUID_XAxis, &GUID_YAxis}},
        {6, 1, 12, {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis}},
        {10, 5, 40,
         {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider}},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string name = "plain " + std::to_string(n++);
        SCOPED_TRACE(name);
        attach(SDL_JOYSTICK_TYPE_UNKNOWN, c.axes, c.buttons, c.hats, name.c_str());
        IDirectInputDevice7A *device = make_joystick(name.c_str());
        ASSERT_NE(nullptr, device);
        std::vector<DIDEVICEOBJECTINSTANCEA> axes = objects(device, DIDFT_AXIS);
        ASSERT_EQ(c.axis_guids.size(), axes.size());
        for (size_t i = 0; i < axes.size(); ++i) {
            EXPECT_TRUE(IsEqualGUID(*c.axis_guids[i], axes[i].guidType)) << i;
            // Axes are packed as four-byte values from offset 0, so the two sliders, i = 6 and 7,
            // sit at 24 and 28.
            EXPECT_EQ(DWORD(i * 4), axes[i].dwOfs);
            // DIDFT_AXIS matches relative and absolute axes alike, so the exact kind has to be
            // checked separately.
            EXPECT_EQ(DWORD(DIDFT_ABSAXIS), DIDFT_GETTYPE(axes[i].dwType));
        }
        size_t hats = std::min(c.hats, 4), buttons = std::min(c.buttons, 32);
        std::vector<DIDEVICEOBJECTINSTANCEA> povs = objects(device, DIDFT_POV);
        ASSERT_EQ(hats, povs.size());
        // With no hats, povs would be empty and hats - 1 would wrap around. The buttons need no
        // such guard, since the smallest case has 3.
        if (hats) {
            EXPECT_TRUE(IsEqualGUID(GUID_POV, povs[0].guidType));
            EXPECT_EQ(DIJOFS_POV(hats - 1), povs.back().dwOfs);
        }
        std::vector<DIDEVICEOBJECTINSTANCEA> pushes = objects(device, DIDFT_BUTTON);
        ASSERT_EQ(buttons, pushes.size());
        EXPECT_EQ(DIJOFS_BUTTON(buttons - 1), pushes.back().dwOfs);
        EXPECT_TRUE(objects(device, DIDFT_FFACTUATOR).empty()) << "no motor, no actuators";

        DIDEVCAPS caps = {};
        caps.dwSize = sizeof(caps);
        ASSERT_EQ(DI_OK, device->GetCapabilities(&caps));
        EXPECT_EQ(c.axis_guids.size(), caps.dwAxes);
        EXPECT_EQ(hats, caps.dwPOVs);
        EXPECT_EQ(buttons, caps.dwButtons);
        // Comparing the whole flag word also proves that no other capability, such as force
        // feedback, is claimed.
        EXPECT_EQ(DIDC_ATTACHED, caps.dwFlags);
    }
}

// The order is not SDL's: the right stick goes to Z and Rz, and the triggers go to Rx and Ry. A
// plain joystick instead fills X, Y, Z, Rx, Ry, Rz in turn.
TEST_F(DInputJoystickTest, GameControllerSticksLandWhereAPadHasThem) {
    SDL_Joystick *pad = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 11, 1, "mapped pad");
    IDirectInputDevice7A *device = make_joystick("mapped pad");
    focus(true);
    ASSERT_EQ(DI_OK, device->Acquire());
    // SDL's axes: left x, left y, right x, right y, left trigger, right trigger.
    const Sint16 values[6] = {32767, -32768, 16384, -16384, 32767, -32768};
    for (int axis = 0; axis < 6; ++axis)
        SDL_JoystickSetVirtualAxis(pad, axis, values[axis]);
    DIJOYSTATE state = state_of(device);
    EXPECT_EQ(10000, state.lX);
    EXPECT_EQ(-10000, state.lY);
    EXPECT_EQ(5000, state.lZ);
    EXPECT_EQ(-5000, state.lRz);
    EXPECT_EQ(10000, state.lRx);
    EXPECT_EQ(-10000, state.lRy);
}

// The clock moves 5 ms between polls, so a record's time stamp tells which poll picked up the
// change: t0, t0 + 5, t0 + 10 and t0 + 15.
TEST_F(DInputJoystickTest, StateAndRecordsOfAxesButtonsAndHats) {
    SDL_Joystick *stick = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1, "plain");
    IDirectInputDevice7A *device = make_joystick("plain");
    focus(true);
    ASSERT_EQ(DI_OK, device->Acquire());
    // The resting position at Acquire is no change, so the buffer starts empty and the count of
    // records below is exact.
    EXPECT_TRUE(read(device).empty());

    DWORD t0 = clock.ms();
    SDL_JoystickSetVirtualAxis(stick, 0, 32767);
    ASSERT_EQ(DI_OK, device->Poll());
    clock.advance(5);
    SDL_JoystickSetVirtualButton(stick, 2, SDL_PRESSED);
    ASSERT_EQ(DI_OK, device->Poll());
    clock.advance(5);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTUP);
    ASSERT_EQ(DI_OK, device->Poll());
    clock.advance(5);
    SDL_JoystickSetVirtualButton(stick, 2, SDL_RELEASED);
    SDL_JoystickSetVirtualAxis(stick, 1, -32768);
    ASSERT_EQ(DI_OK, device->Poll());

    std::vector<DIDEVICEOBJECTDATA> records = read(device);
    // Four polls give five records, because the last one picks up both a button release and an
    // axis move.
    ASSERT_EQ(5u, records.size());
    struct Expected {
        DWORD ofs, data, time;
    } expected[] = {
        {DIJOFS_X, 10000, t0},
        {DIJOFS_BUTTON(2), 0x80, t0 + 5},
        {DIJOFS_POV(0), 4500, t0 + 10},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(expected[i].ofs, records[i].dwOfs) << i;
        EXPECT_EQ(expected[i].data, records[i].dwData) << i;
        EXPECT_EQ(expected[i].time, records[i].dwTimeStamp) << i;
    }
    // The last poll's two changes, in whichever order SDL reports them.
    bool saw_y = false, saw_release = false;
    for (size_t i = 3; i < 5; ++i) {
        // dwData is unsigned, so a negative axis value has to be cast back to LONG before it is
        // compared.
        saw_y = saw_y || (records[i].dwOfs == DIJOFS_Y && LONG(records[i].dwData) == -10000);
        saw_release = saw_release || (records[i].dwOfs == DIJOFS_BUTTON(2) && records[i].dwData == 0);
        EXPECT_EQ(t0 + 15, records[i].dwTimeStamp);
    }
    EXPECT_TRUE(saw_y);
    EXPECT_TRUE(saw_release);

    DIJOYSTATE state = state_of(device);
    EXPECT_EQ(10000, state.lX);
    EXPECT_EQ(-10000, state.lY);
    EXPECT_EQ(0, state.lZ) << "an axis the device lacks reads 0";
    EXPECT_EQ(4500u, state.rgdwPOV[0]);
    EXPECT_EQ(0xFFFFFFFFu, state.rgdwPOV[1]) << "a hat the device lacks reads centred";
    EXPECT_EQ(0x00, state.rgbButtons[2]);
    // The test does not call Poll itself here: the press must be visible through state_of alone.
    SDL_JoystickSetVirtualButton(stick, 3, SDL_PRESSED);
    state = state_of(device);
    EXPECT_EQ(0x80, state.rgbButtons[3]);
    EXPECT_EQ(0x00, state.rgbButtons[4]);
    // The buffer is large enough; it is the size passed in that does not match the joystick data
    // format.
    EXPECT_EQ(DIERR_INVALIDPARAM, device->GetDeviceState(sizeof(DIMOUSESTATE), &state));
}

// Angles are hundredths of a degree clockwise from up, so right-up, 45 degrees, is 4500. Opposite
// directions cancel out: up with down reads as centred, and adding left to them leaves plain left,
// 27000.
TEST_F(DInputJoystickTest, HatsReadAsPovAngles) {
    SDL_Joystick *stick = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 1, "hatted");
    IDirectInputDevice7A *device = make_joystick("hatted");
    focus(true);
    ASSERT_EQ(DI_OK, device->Acquire());
    struct Case {
        Uint8 hat;
        DWORD pov;
    } cases[] = {
        {SDL_HAT_UP, 0},
        {SDL_HAT_RIGHTUP, 4500},
        {SDL_HAT_RIGHT, 9000},
        {SDL_HAT_RIGHTDOWN, 13500},
        {SDL_HAT_DOWN, 18000},
        {SDL_HAT_LEFTDOWN, 22500},
        {SDL_HAT_LEFT, 27000},
        {SDL_HAT_LEFTUP, 31500},
        {SDL_HAT_CENTERED, 0xFFFFFFFFu},
        {SDL_HAT_UP | SDL_HAT_DOWN, 0xFFFFFFFFu},
        {SDL_HAT_UP | SDL_HAT_DOWN | SDL_HAT_LEFT, 27000},
    };
    for (const Case &c : cases) {
        SDL_JoystickSetVirtualHat(stick, 0, c.hat);
        // A Uint8 would be printed as a character, so it is cast to show the number.
        EXPECT_EQ(c.pov, state_of(device).rgdwPOV[0]) << int(c.hat);
    }
}

// Dead zone and saturation are ten-thousandths of the travel on either side of the centre, and
// what lies between them is stretched over the whole range. With 500 and 9000 they fall at 1638
// and 29490 of 32767, so 16384 gives (16384 - 1638) / (29490 - 1638) = 0.5294, which is 5294 in a
// range up to 10000.
TEST_F(DInputJoystickTest, RangeDeadZoneSaturationAndCalibration) {
    SDL_Joystick *stick = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0, "cooked");
    IDirectInputDevice7A *device = make_joystick("cooked", 64, false);
    focus(true);
    ASSERT_EQ(DI_OK, device->Acquire());
    struct Case {
        LONG low, high;
        DWORD dead, saturation, calibration;
        Sint16 value;
        LONG expected;
    } cases[] = {
        {0, 65535, 0, 10000, 0, 0, 32768},           {0, 65535, 0, 10000, 0, 32767, 65535},
        {0, 65535, 0, 10000, 0, -32768, 0},          {-10000, 10000, 0, 10000, 0, 0, 0},
        {-10000, 10000, 0, 10000, 0, 16384, 5000},   {-10000, 10000, 0, 10000, 0, -16384, -5000},
        {-10000, 10000, 0, 10000, 0, 32767, 10000},  {-10000, 10000, 0, 10000, 0, -32768, -10000},
        {-10000, 10000, 500, 10000, 0, 1000, 0},     {-10000, 10000, 500, 10000, 0, 1700, 20},
        {-10000, 10000, 500, 10000, 0, 16384, 4737}, {-10000, 10000, 500, 10000, 0, -3277, -526},
        {-10000, 10000, 0, 9000, 0, 29491, 10000},   {-10000, 10000, 500, 9000, 0, 16384, 5294},
        {0, 100, 0, 10000, 0, 8192, 63},             {-100, 100, 2000, 8000, 0, 8192, 8},
        {-100, 100, 2000, 8000, 1, 8192, 40960},     {-10000, 10000, 0, 10000, 1, -32768, 0},
    };
    for (const Case &c : cases) {
        // All four settings are written for each case, so nothing carries over from the row
        // before. The device stays acquired throughout, and the new settings count from the next
        // reading.
        ASSERT_EQ(DI_OK, set_range(device, c.low, c.high, DIPH_BYOFFSET, DIJOFS_X));
        ASSERT_EQ(DI_OK, set_dword(device, DIPROP_DEADZONE, c.dead, DIPH_BYOFFSET, DIJOFS_X));
        ASSERT_EQ(DI_OK, set_dword(device, DIPROP_SATURATION, c.saturation, DIPH_BYOFFSET, DIJOFS_X));
        // Mode 1 is raw: range, dead zone and saturation are ignored and the value is only shifted
        // to start at 0, so 8192 reads 8192 + 32768 = 40960.
        ASSERT_EQ(DI_OK, set_dword(device, DIPROP_CALIBRATIONMODE, c.calibration, DIPH_BYOFFSET, DIJOFS_X));
        SDL_JoystickSetVirtualAxis(stick, 0, c.value);
        EXPECT_EQ(c.expected, state_of(device).lX) << c.low << ".." << c.high << " dead " << c.dead << " sat "
                                                   << c.saturation << " raw " << c.calibration << " value "
                                                   << c.value;
    }
    // Settings by offset stay with their axis.
    SDL_JoystickSetVirtualAxis(stick, 1, 32767);
    // Y was given no range in this test, so full travel reads 65535 and not the 10000 last set for
    // X.
    EXPECT_EQ(65535, state_of(device).lY);
}

// A dead zone of 500 covers about 1638 SDL units either way, so 1000 and -1200 both read as 0, the
// same as at rest. Records follow the cooked value: only the move out to 20000, which reads about
// 5899, and the return to 0 are noted.
TEST_F(DInputJoystickTest, DeadZoneMovementMakesNoRecords) {
    SDL_Joystick *stick = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0, "still");
    IDirectInputDevice7A *device = make_joystick("still");
    ASSERT_EQ(DI_OK, set_dword(device, DIPROP_DEADZONE, 500));
    focus(true);
    ASSERT_EQ(DI_OK, device->Acquire());
    Sint16 moves[] = {1000, -1200, 20000, 1000};
    for (Sint16 value : moves) {
        SDL_JoystickSetVirtualAxis(stick, 0, value);
        // Poll after each move, so that it is seen on its own; one poll at the end would find only
        // the last value.
        ASSERT_EQ(DI_OK, device->Poll());
    }
    std::vector<DIDEVICEOBJECTDATA> records = read(device);
    ASSERT_EQ(2u, records.size());
    EXPECT_GT(LONG(records[0].dwData), 5000);
    EXPECT_EQ(0, LONG(records[1].dwData)) << "back inside the dead zone reads the centre";
}

TEST_F(DInputJoystickTest, PropertiesReadBackWhatWasSet) {
    attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0, "props");
    IDirectInputDevice7A *device = make_joystick("props", 100, false);

    // Set, then read back into the same record, for X by offset and Y by id.
    DIPROPRANGE range = {};
    range.diph = {sizeof(range), sizeof(DIPROPHEADER), DIJOFS_X, DIPH_BYOFFSET};
    range.lMin = -10000;
    range.lMax = 10000;
    ASSERT_EQ(DI_OK, device->SetProperty(DIPROP_RANGE, &range.diph));
    // Cleared first, so that the numbers just written cannot pass for ones read back.
    range.lMin = range.lMax = 0;
    ASSERT_EQ(DI_OK, device->GetProperty(DIPROP_RANGE, &range.diph));
    EXPECT_EQ(-10000, range.lMin);
    EXPECT_EQ(10000, range.lMax);
    // Instance 1 is the second axis. Setting it by id and reading it by the offset of Y proves
    // that both ways of naming reach the same axis.
    ASSERT_EQ(DI_OK, set_range(device, -5, 5, DIPH_BYID, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(1)));
    // The header still says DIPH_BYOFFSET from before, so only the object changes.
    range.diph.dwObj = DIJOFS_Y;
    ASSERT_EQ(DI_OK, device->GetProperty(DIPROP_RANGE, &range.diph));
    EXPECT_EQ(-5, range.lMin);
    EXPECT_EQ(5, range.lMax);

    struct Case {
        const GUID *property;
        DWORD value;
        DWORD how, obj;
    } cases[] = {
        {&DIPROP_DEADZONE, 500, DIPH_BYOFFSET, DIJOFS_X},
        {&DIPROP_SATURATION, 9500, DIPH_BYOFFSET, DIJOFS_Y},
        {&DIPROP_CALIBRATIONMODE, DIPROPCALIBRATIONMODE_RAW, DIPH_BYOFFSET, DIJOFS_X},
        {&DIPROP_AUTOCENTER, DIPROPAUTOCENTER_OFF, DIPH_DEVICE, 0},
        {&DIPROP_FFGAIN, 7500, DIPH_DEVICE, 0},
        {&DIPROP_BUFFERSIZE, 256, DIPH_DEVICE, 0},
        {&DIPROP_AXISMODE, DIPROPAXISMODE_ABS, DIPH_DEVICE, 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(DI_OK, set_dword(device, *c.property, c.value, c.how, c.obj)) << c.property->Data1;
        // 12345 is no value in the table, so a get that reports success without writing is caught.
        DWORD value = 12345;
        EXPECT_EQ(DI_OK, get_dword(device, *c.property, &value, c.how, c.obj)) << c.property->Data1;
        EXPECT_EQ(c.value, value) << c.property->Data1;
    }
}

// DIERR_NOTFOUND means the device has no such object. DIERR_UNSUPPORTED means the property is not
// offered, or not for that object or value, and DIERR_INVALIDPARAM means the request itself is
// malformed or out of bounds.
TEST_F(DInputJoystickTest, PropertyErrors) {
    attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0, "strict");
    IDirectInputDevice7A *device = make_joystick("strict");
    struct Case {
        const char *what;
        // Set and get are judged apart. A bad value spoils only the set, while a bad header or
        // object spoils both. Range and saturation belong to single axes, so reading them for the
        // whole device is refused, though a range may be set that way.
        HRESULT set, get;
        const GUID *property;
        DWORD size, header_size, obj, how, value;
    } cases[] = {
        {"range on a missing axis", DIERR_NOTFOUND, DIERR_NOTFOUND, &DIPROP_RANGE, 24, 16, DIJOFS_Z, DIPH_BYOFFSET, 0},
        {"range on a button", DIERR_UNSUPPORTED, DIERR_UNSUPPORTED, &DIPROP_RANGE, 24, 16, DIJOFS_BUTTON(0),
         DIPH_BYOFFSET, 0},
        {"range of the whole device", DI_OK, DIERR_INVALIDPARAM, &DIPROP_RANGE, 24, 16, 0, DIPH_DEVICE, 0},
        {"dead zone past 10000", DIERR_INVALIDPARAM, DI_OK, &DIPROP_DEADZONE, 20, 16, DIJOFS_X, DIPH_BYOFFSET, 10001},
        {"saturation past 10000", DIERR_INVALIDPARAM, DIERR_INVALIDPARAM, &DIPROP_SATURATION, 20, 16, 0, DIPH_DEVICE,
         10001},
        {"relative joystick axes", DIERR_UNSUPPORTED, DI_OK, &DIPROP_AXISMODE, 20, 16, 0, DIPH_DEVICE,
         DIPROPAXISMODE_REL},
        {"buffer size of one axis", DIERR_INVALIDPARAM, DIERR_INVALIDPARAM, &DIPROP_BUFFERSIZE, 20, 16, DIJOFS_X,
         DIPH_BYOFFSET, 8},
        {"calibration mode 2", DIERR_INVALIDPARAM, DI_OK, &DIPROP_CALIBRATIONMODE, 20, 16, DIJOFS_X, DIPH_BYOFFSET, 2},
        {"auto-centre 2", DIERR_INVALIDPARAM, DI_OK, &DIPROP_AUTOCENTER, 20, 16, 0, DIPH_DEVICE, 2},
        {"gain past 10000", DIERR_INVALIDPARAM, DI_OK, &DIPROP_FFGAIN, 20, 16, 0, DIPH_DEVICE, 10001},
        {"gain of one axis", DIERR_INVALIDPARAM, DIERR_INVALIDPARAM, &DIPROP_FFGAIN, 20, 16, DIJOFS_X, DIPH_BYOFFSET,
         0},
        {"short header", DIERR_INVALIDPARAM, DIERR_INVALIDPARAM, &DIPROP_DEADZONE, 20, 12, 0, DIPH_DEVICE, 0},
        {"range record size for a number", DIERR_INVALIDPARAM, DIERR_INVALIDPARAM, &DIPROP_DEADZONE, 24, 16, 0,
         DIPH_DEVICE, 0},
        {"device with an object", DIERR_INVALIDPARAM, DIERR_INVALIDPARAM, &DIPROP_DEADZONE, 20, 16, 4, DIPH_DEVICE, 0},
        {"unknown way", DIERR_INVALIDPARAM, DIERR_INVALIDPARAM, &DIPROP_DEADZONE, 20, 16, 0, 7, 0},
        {"unknown id", DIERR_NOTFOUND, DIERR_NOTFOUND, &DIPROP_DEADZONE, 20, 16, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(5),
         DIPH_BYID, 0},
        {"not a property", DIERR_UNSUPPORTED, DIERR_UNSUPPORTED, &GUID_XAxis, 20, 16, 0, DIPH_DEVICE, 0},
        {"granularity", DIERR_UNSUPPORTED, DIERR_UNSUPPORTED, &DIPROP_GRANULARITY, 20, 16, DIJOFS_X, DIPH_BYOFFSET, 0},
    };
    for (const Case &c : cases) {
        // Large enough for either record; the header says how much of it counts.
        struct {
            DIPROPHEADER header;
            // The 16-byte header and two LONGs make 24 bytes, the size of a range record. A single
            // number uses 20 of them, and its second LONG is not part of the record.
            LONG values[2];
        } prop = {{c.size, c.header_size, c.obj, c.how}, {LONG(c.value), LONG(c.value) + 1}};
        // Turns the pair into a range around zero: the rows use value 0, which gives -1..1, a
        // range that is not empty and so cannot be the reason for a failure.
        if (c.property == &DIPROP_RANGE)
            prop.values[0] = -LONG(c.value) - 1;
        EXPECT_EQ(c.set, device->SetProperty(*c.property, &prop.header)) << c.what;
        EXPECT_EQ(c.get, device->GetProperty(*c.property, &prop.header)) << c.what;
    }
    EXPECT_EQ(DIERR_INVALIDPARAM, device->SetProperty(DIPROP_DEADZONE, nullptr));
    // The low end must lie below the high end; equal ends are refused.
    EXPECT_EQ(DIERR_INVALIDPARAM, set_range(device, 5, 5)) << "an empty range";
    // The engine's way of asking for a missing axis: the record keeps its request.
    DIPROPRANGE range = {{sizeof(range), sizeof(DIPROPHEADER), DIJOFS_RZ, DIPH_BYOFFSET}, -10000, 10000};
    EXPECT_EQ(DIERR_NOTFOUND, device->SetProperty(DIPROP_RANGE, &range.diph));
    EXPECT_EQ(DIERR_NOTFOUND, device->GetProperty(DIPROP_RANGE, &range.diph));
    // A failed get must leave the caller's numbers alone, so the limits asked for are still there.
    EXPECT_EQ(-10000, range.lMin);
    EXPECT_EQ(10000, range.lMax);
}

// A lost device answers DIERR_INPUTLOST once, to whichever call notices first, and
// DIERR_NOTACQUIRED after that, until it is acquired again.
TEST_F(DInputJoystickTest, FocusLossAndUnplugging) {
    attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 10, 1, "leaving");
    IDirectInputDevice7A *device = make_joystick("leaving");
    DIJOYSTATE state;
    EXPECT_EQ(DIERR_NOTACQUIRED, device->GetDeviceState(sizeof(state), &state));
    EXPECT_EQ(DIERR_NOTACQUIRED, device->Poll());
    focus(true);
    ASSERT_EQ(DI_OK, device->Acquire());
    focus(false);
    EXPECT_EQ(DIERR_INPUTLOST, device->Poll());
    EXPECT_EQ(DIERR_NOTACQUIRED, device->GetDeviceState(sizeof(state), &state));
    // Without focus the device cannot be taken back, and the error differs from that of a device
    // which is merely not acquired.
    EXPECT_EQ(DIERR_OTHERAPPHASPRIO, device->Acquire());
    focus(true);
    ASSERT_EQ(DI_OK, device->Acquire());

    // Pulling it out.
    SDL_JoystickID id = SDL_JoystickInstanceID(joysticks.back());
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            ASSERT_EQ(0, SDL_JoystickDetachVirtual(i));
        }
    }
    // The loss shows up in the same way as a loss of focus. The Acquire that follows tells them
    // apart: focus is still held, yet it fails with DIERR_UNPLUGGED.
    EXPECT_EQ(DIERR_INPUTLOST, device->GetDeviceState(sizeof(state), &state));
    EXPECT_EQ(DIERR_UNPLUGGED, device->Acquire());
    DIDEVCAPS caps = {};
    caps.dwSize = sizeof(caps);
    // The device object outlives its stick and still describes itself, with only the attached flag
    // gone.
    ASSERT_EQ(DI_OK, device->GetCapabilities(&caps));
    EXPECT_EQ(0u, caps.dwFlags & DIDC_ATTACHED);
    DIDEVICEINSTANCEA info;
    EXPECT_FALSE(find("leaving", &info));
}

TEST_F(DInputJoystickTest, OneExclusiveOwnerPerJoystick) {
    attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0, "one");
    attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0, "two");
    IDirectInputDevice7A *first = make_joystick("one");
    // A second device object for the same stick. Ownership goes by joystick and not by device
    // object, so this one is refused while first holds it, yet the other stick and the mouse are
    // free.
    IDirectInputDevice7A *again = make_joystick("one");
    IDirectInputDevice7A *other = make_joystick("two");
    IDirectInputDevice7A *mouse = make_mouse();
    focus(true);
    ASSERT_EQ(DI_OK, first->Acquire());
    EXPECT_EQ(DIERR_OTHERAPPHASPRIO, again->Acquire());
    EXPECT_EQ(DI_OK, other->Acquire());
    EXPECT_EQ(DI_OK, mouse->Acquire());
    // Letting go is enough to free the stick; first need not be released.
    ASSERT_EQ(DI_OK, first->Unacquire());
    EXPECT_EQ(DI_OK, again->Acquire());
}

TEST_F(DInputJoystickTest, DataFormats) {
    attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0, "formats");
    DIDEVICEINSTANCEA instance;
    ASSERT_TRUE(find("formats", &instance));
    // Made with create() and not make_joystick(), so that the test chooses the data format itself.
    IDirectInputDevice7A *device = create(instance.guidInstance);
    EXPECT_EQ(DIERR_UNSUPPORTED, device->SetDataFormat(&c_dfDIMouse));
    // A copy that differs from the standard format only in its flags, so the flags alone decide
    // the outcome: relative axes are refused and absolute ones accepted.
    DIDATAFORMAT copy = c_dfDIJoystick;
    copy.dwFlags = DIDF_RELAXIS;
    EXPECT_EQ(DIERR_UNSUPPORTED, device->SetDataFormat(&copy));
    copy.dwFlags = DIDF_ABSAXIS;
    EXPECT_EQ(DI_OK, device->SetDataFormat(&copy));
    DIJOYSTATE state;
    // A valid format alone does not make the device readable; it still has to be acquired.
    EXPECT_EQ(DIERR_NOTACQUIRED, device->GetDeviceState(sizeof(state), &state));
}

TEST_F(DInputJoystickTest, NoForceFeedbackWithoutAMotor) {
    attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 10, 1, "plain pad");
    IDirectInputDevice7A *device = make_joystick("plain pad");
    DIDEVCAPS caps = {};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(DI_OK, device->GetCapabilities(&caps));
    EXPECT_EQ(0u, caps.dwFlags & DIDC_FORCEFEEDBACK);
    // Having no effects is not an error: the enumeration succeeds without calling back.
    int listed = 0;
    EXPECT_EQ(DI_OK, device->EnumEffects(
                         [](LPCDIEFFECTINFOA, LPVOID ref) -> BOOL {
                             ++*static_cast<int *>(ref);
                             return DIENUM_CONTINUE;
                         },
                         &listed, DIEFT_ALL));
    EXPECT_EQ(0, listed);
    // A non-null junk value again, to show that the refused CreateEffect sets the pointer to null.
    IDirectInputEffect *effect = reinterpret_cast<IDirectInputEffect *>(1);
    EXPECT_EQ(DIERR_UNSUPPORTED, device->CreateEffect(GUID_Sine, nullptr, &effect, nullptr));
    EXPECT_EQ(nullptr, effect);
    // The force-feedback filter may let through other sticks on the machine, so only the absence
    // of this one is checked.
    for (const DIDEVICEINSTANCEA &instance : enumerate(DIDEVTYPE_JOYSTICK, DIEDFL_FORCEFEEDBACK))
        EXPECT_STRNE("plain pad", instance.tszInstanceName);
    // Without a motor the force-feedback properties are only kept.
    EXPECT_EQ(DI_OK, set_dword(device, DIPROP_AUTOCENTER, DIPROPAUTOCENTER_OFF));
    EXPECT_EQ(DI_OK, set_dword(device, DIPROP_FFGAIN, 5000));
}

// How the game finds, sorts and sets up a wheel with three axes, then reads a frame.
TEST_F(DInputJoystickTest, GameSetUpSequence) {
    SDL_Joystick *stick = attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, 0, "game wheel");
    // The callback has only ref to work with, so this carries the DirectInput object in and the
    // device and its subtype out.
    struct Found {
        IDirectInput7A *di;
        IDirectInputDevice7A *device = nullptr;
        DWORD subtype = 0;
    } found{di};
    ASSERT_EQ(DI_OK, di->EnumDevices(
                         DIDEVTYPE_JOYSTICK,
                         [](LPCDIDEVICEINSTANCEA instance, LPVOID ref) -> BOOL {
                             Found *into = static_cast<Found *>(ref);
                             if (std::string(instance->tszInstanceName) != "game wheel")
                                 return DIENUM_CONTINUE;
                             // The result is not looked at here: on failure the device stays null,
                             // which skips the GetDeviceInfo call and stops the test at the check
                             // after the enumeration.
                             into->di->CreateDeviceEx(instance->guidInstance, IID_IDirectInputDevice7A,
                                                      reinterpret_cast<void **>(&into->device), nullptr);
                             DIDEVICEINSTANCEA info = {};
                             // The size of DIDEVICEINSTANCEA as a literal: 4 + 16 + 16 + 4 + 260 +
                             // 260 + 16 + 2 + 2 = 580 bytes.
                             info.dwSize = 580;
                             if (into->device && into->device->GetDeviceInfo(&info) == DI_OK)
                                 into->subtype = GET_DIDEVICE_SUBTYPE(info.dwDevType);
                             return DIENUM_CONTINUE;
                         },
                         &found, DIEDFL_ATTACHEDONLY));
    ASSERT_NE(nullptr, found.device);
    IDirectInputDevice7A *device = keep(found.device);
    EXPECT_EQ(DWORD(DIDEVTYPEJOYSTICK_WHEEL), found.subtype);

    ASSERT_EQ(DI_OK, device->SetCooperativeLevel(hwnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND));
    ASSERT_EQ(DI_OK, device->SetDataFormat(&c_dfDIJoystick));
    DIDEVCAPS caps = {};
    // DIDEVCAPS is eleven DWORDs, 44 bytes.
    caps.dwSize = 44;
    ASSERT_EQ(DI_OK, device->GetCapabilities(&caps));
    EXPECT_EQ(3u, caps.dwAxes);
    // Ask every axis for -10000..10000 and read back what it has: the missing ones
    // answer DIERR_NOTFOUND and keep the request.
    const HRESULT expected[6] = {DI_OK, DI_OK, DI_OK, DIERR_NOTFOUND, DIERR_NOTFOUND, DIERR_NOTFOUND};
    // Offsets step by 4 from X at 0 to Rz at 20. The limits are checked for present and missing
    // axes alike, so a caller that ignores the errors still ends up with -10000..10000.
    for (DWORD axis = 0; axis < 6; ++axis) {
        DIPROPRANGE range = {{sizeof(range), sizeof(DIPROPHEADER), axis * 4, DIPH_BYOFFSET}, -10000, 10000};
        EXPECT_EQ(expected[axis], device->SetProperty(DIPROP_RANGE, &range.diph)) << axis;
        EXPECT_EQ(expected[axis], device->GetProperty(DIPROP_RANGE, &range.diph)) << axis;
        EXPECT_EQ(-10000, range.lMin);
        EXPECT_EQ(10000, range.lMax);
    }
    EXPECT_EQ(DI_OK, set_dword(device, DIPROP_BUFFERSIZE, 256));
    EXPECT_EQ(DI_OK, set_dword(device, DIPROP_AXISMODE, DIPROPAXISMODE_ABS));
    EXPECT_EQ(DI_OK, set_dword(device, DIPROP_CALIBRATIONMODE, DIPROPCALIBRATIONMODE_COOKED));
    EXPECT_EQ(DI_OK, set_dword(device, DIPROP_DEADZONE, 500));
    EXPECT_EQ(DI_OK, set_dword(device, DIPROP_AUTOCENTER, DIPROPAUTOCENTER_OFF));

    focus(true);
    // Moved before Acquire, so the full deflection belongs to the starting state: GetDeviceState
    // shows it, but the buffer has no record of it.
    SDL_JoystickSetVirtualAxis(stick, 2, -32768);
    ASSERT_EQ(DI_OK, device->Acquire());
    ASSERT_EQ(DI_OK, device->Poll());
    DIJOYSTATE state;
    ASSERT_EQ(DI_OK, device->GetDeviceState(sizeof(state), &state));
    EXPECT_EQ(-10000, state.lZ);
    EXPECT_TRUE(read(device).empty()) << "the state at acquisition is no change";
    SDL_JoystickSetVirtualAxis(stick, 2, 0);
    ASSERT_EQ(DI_OK, device->Poll());
    std::vector<DIDEVICEOBJECTDATA> records = read(device);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(DIJOFS_Z, records[0].dwOfs);
    // SDL's 0 is the middle of the travel and lies inside the dead zone, so it reads as exactly
    // the centre of -10000..10000.
    EXPECT_EQ(0u, records[0].dwData);
}

} // namespace
