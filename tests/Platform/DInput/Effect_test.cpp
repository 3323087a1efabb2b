// Force feedback over a recording motor: capabilities, the effect kinds SDL can play,
// parameters turned into SDL effects, download, start, stop and the exclusive rules.
#include "DInputFixture.h"

namespace {

// open_fake receives nothing but the joystick, so these globals carry the abilities in and the
// motor out. The bits are copied when the motor is opened: a test that wants others must set g_can
// before make_pad.
unsigned int g_can = 0;
FakeMotor *g_motor = nullptr;

// The new motor is handed to the caller, and no test deletes it; g_motor merely remembers the one
// opened last.
DInputHaptic *open_fake(SDL_Joystick *) {
    FakeMotor *motor = new FakeMotor;
    motor->can = g_can;
    g_motor = motor;
    return motor;
}

// The gain and autocentre bits are left out on purpose of the set: with it alone, the device gain
// has to be worked into each effect's level.
const unsigned int kAllKinds = SDL_HAPTIC_CONSTANT | SDL_HAPTIC_RAMP | SDL_HAPTIC_SINE | SDL_HAPTIC_TRIANGLE |
                               SDL_HAPTIC_SAWTOOTHUP | SDL_HAPTIC_SAWTOOTHDOWN;

// An effect description as the game's force-feedback device builds one.
struct Description {
    // DIEFFECT holds pointers, so the arrays and parameter blocks live beside it and must last as
    // long as `effect` is in use.
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {0, 0};
    // DirectInput forces run from -10000 to 10000, so this is full strength and becomes 32767 in
    // SDL.
    DICONSTANTFORCE constant = {10000};
    DIRAMPFORCE ramp = {0, 10000};
    // Magnitude, offset, phase and period; the period is in microseconds, so this is one second.
    DIPERIODIC periodic = {10000, 0, 0, 1000000};
    // Stays unused until a test points effect.lpEnvelope at it.
    DIENVELOPE envelope = {sizeof(DIENVELOPE), 0, 0, 0, 0};
    DIEFFECT effect = {};

    // `kind` decides which parameter block is attached. Anything other than a constant or ramp
    // force gets the periodic one, even a GUID that is no effect at all.
    explicit Description(REFGUID kind) {
        effect.dwSize = sizeof(DIEFFECT);
        effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN;
        // Microseconds: one second, which SDL receives as 1000 ms.
        effect.dwDuration = 1000000;
        effect.dwGain = 10000;
        effect.dwTriggerButton = DIEB_NOTRIGGER;
        effect.cAxes = 2;
        effect.rgdwAxes = axes;
        effect.rglDirection = direction;
        if (IsEqualGUID(kind, GUID_ConstantForce)) {
            effect.cbTypeSpecificParams = sizeof(constant);
            effect.lpvTypeSpecificParams = &constant;
        } else if (IsEqualGUID(kind, GUID_RampForce)) {
            effect.cbTypeSpecificParams = sizeof(ramp);
            effect.lpvTypeSpecificParams = &ramp;
        } else {
            effect.cbTypeSpecificParams = sizeof(periodic);
            effect.lpvTypeSpecificParams = &periodic;
        }
    }
    // A copied `effect` would still point into the arrays of the object it was copied from.
    Description(const Description &) = delete;
};

// Runs the fixture with open_fake in place of a real motor. make_pad opens the device, which fills
// `motor`; make creates effects on it; and the tests then compare what the DirectInput calls
// return with what the motor recorded.
class DInputEffectTest : public DInputTest {
protected:
    void SetUp() override {
        // The base comes first, and its TearDown removes the opener again. g_can is reset for each
        // test because some of them change it.
        DInputTest::SetUp();
        g_can = kAllKinds;
        g_motor = nullptr;
        dinput_test_set_haptic_opener(open_fake);
    }

    // A force-feedback pad, acquired exclusively in the foreground unless told not to.
    IDirectInputDevice7A *make_pad(bool acquire = true) {
        attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 10, 1, "rumble pad");
        IDirectInputDevice7A *device = make_joystick("rumble pad");
        // Read after the device has been created, since g_motor stays null until DirectInput has
        // called open_fake.
        motor = g_motor;
        EXPECT_NE(nullptr, motor);
        if (acquire) {
            // A foreground device can be acquired only while its window has the focus, so the
            // event goes first.
            focus(true);
            EXPECT_EQ(DI_OK, device->Acquire());
        }
        return device;
    }

    // A null `effect` makes one without parameters. Success is expected, so tests of refused
    // effects call CreateEffect themselves.
    IDirectInputEffect *make(IDirectInputDevice7A *device, REFGUID kind, const DIEFFECT *effect) {
        IDirectInputEffect *made = nullptr;
        EXPECT_EQ(DI_OK, device->CreateEffect(kind, effect, &made, nullptr));
        return made ? keep(made) : nullptr;
    }

    std::vector<GUID> listed(IDirectInputDevice7A *device, DWORD type) {
        std::vector<GUID> guids;
        EXPECT_EQ(DI_OK, device->EnumEffects(
                             [](LPCDIEFFECTINFOA info, LPVOID ref) -> BOOL {
                                 EXPECT_EQ(sizeof(DIEFFECTINFOA), info->dwSize);
                                 static_cast<std::vector<GUID> *>(ref)->push_back(info->guid);
                                 return DIENUM_CONTINUE;
                             },
                             &guids, type));
        return guids;
    }

    // The one SDL effect the motor holds.
    const SDL_HapticEffect &only_effect() {
        // The reference points into the motor's map. An update overwrites the entry in place and
        // shows through it, but destroy ends its life, so fetch it again after an unload.
        EXPECT_EQ(1u, motor->effects.size());
        return motor->effects.begin()->second;
    }

    // Borrowed through g_motor, not owned; look at it while the device is still alive.
    FakeMotor *motor = nullptr;
};

TEST_F(DInputEffectTest, CapabilitiesListWhatSdlCanPlay) {
    attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 10, 1, "rumble pad");
    bool listed_ff = false;
    for (const DIDEVICEINSTANCEA &instance : enumerate(DIDEVTYPE_JOYSTICK, DIEDFL_FORCEFEEDBACK))
        listed_ff = listed_ff || std::string(instance.tszInstanceName) == "rumble pad";
    EXPECT_TRUE(listed_ff);

    // Not acquired: abilities, objects and effect kinds can be listed without owning the device.
    IDirectInputDevice7A *device = make_pad(false);
    DIDEVCAPS caps = {};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(DI_OK, device->GetCapabilities(&caps));
    EXPECT_EQ(DIDC_FORCEFEEDBACK, caps.dwFlags & DIDC_FORCEFEEDBACK);

    std::vector<DIDEVICEOBJECTINSTANCEA> actuators;
    ASSERT_EQ(DI_OK, device->EnumObjects(
                         [](LPCDIDEVICEOBJECTINSTANCEA object, LPVOID ref) -> BOOL {
                             static_cast<std::vector<DIDEVICEOBJECTINSTANCEA> *>(ref)->push_back(*object);
                             return DIENUM_CONTINUE;
                         },
                         &actuators, DIDFT_AXIS | DIDFT_FFACTUATOR));
    // The pad has six axes, but the motor reports two, so just X and Y count as actuators.
    ASSERT_EQ(2u, actuators.size());
    EXPECT_TRUE(IsEqualGUID(GUID_XAxis, actuators[0].guidType));
    EXPECT_TRUE(IsEqualGUID(GUID_YAxis, actuators[1].guidType));
    EXPECT_EQ(DIDOI_FFACTUATOR, actuators[0].dwFlags & DIDOI_FFACTUATOR);

    std::vector<GUID> all = listed(device, DIEFT_ALL);
    const GUID *expected[] = {&GUID_ConstantForce, &GUID_RampForce,    &GUID_Sine,
                              &GUID_Triangle,      &GUID_SawtoothUp, &GUID_SawtoothDown};
    ASSERT_EQ(std::size(expected), all.size()) << "never the square wave";
    // Compared index by index, so the order in which EnumEffects lists the kinds is part of the
    // test.
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_TRUE(IsEqualGUID(*expected[i], all[i])) << i;
    // Sine, triangle and the two sawtooths; with the constant and the ramp force they make up the
    // six above.
    EXPECT_EQ(4u, listed(device, DIEFT_PERIODIC).size());
    EXPECT_EQ(1u, listed(device, DIEFT_RAMPFORCE).size());
    EXPECT_EQ(DIERR_INVALIDPARAM, device->EnumEffects(nullptr, nullptr, DIEFT_ALL));
}

TEST_F(DInputEffectTest, MotorWithoutOurKindsIsNoForceFeedback) {
    // Neither bit is one of the six kinds in kAllKinds. The motor is still opened, as make_pad
    // checks, yet the device must not claim force feedback.
    g_can = SDL_HAPTIC_LEFTRIGHT | SDL_HAPTIC_GAIN;
    IDirectInputDevice7A *device = make_pad(false);
    DIDEVCAPS caps = {};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(DI_OK, device->GetCapabilities(&caps));
    EXPECT_EQ(0u, caps.dwFlags & DIDC_FORCEFEEDBACK);
    EXPECT_TRUE(listed(device, DIEFT_ALL).empty());
}

TEST_F(DInputEffectTest, KindsThatCannotPlayAreRefused) {
    g_can = SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SINE;
    IDirectInputDevice7A *device = make_pad();
    // The same periodic block goes with each kind. For the ramp force it has the wrong size, yet
    // DIERR_UNSUPPORTED is expected, so the kind has to be judged before the parameters.
    Description periodic(GUID_Square);
    struct Case {
        const GUID *kind;
        HRESULT expected;
    } cases[] = {
        {&GUID_Square, DIERR_UNSUPPORTED},
        {&GUID_RampForce, DIERR_UNSUPPORTED},
        {&GUID_Triangle, DIERR_UNSUPPORTED},
        {&GUID_XAxis, DIERR_DEVICENOTREG},
        {&GUID_Sine, DI_OK},
    };
    for (const Case &c : cases) {
        // Starts as a non-null junk value to prove that a refused CreateEffect sets the pointer to
        // null. It is not dereferenced.
        IDirectInputEffect *effect = reinterpret_cast<IDirectInputEffect *>(1);
        EXPECT_EQ(c.expected, device->CreateEffect(*c.kind, &periodic.effect, &effect, nullptr)) << c.kind->Data1;
        if (SUCCEEDED(c.expected))
            keep(effect);
        else
            EXPECT_EQ(nullptr, effect);
    }
    IDirectInputEffect *effect = nullptr;
    EXPECT_EQ(DIERR_INVALIDPARAM, device->CreateEffect(GUID_Sine, nullptr, nullptr, nullptr));
    // Any non-null outer object asks for aggregation; `di` merely serves as one.
    EXPECT_EQ(DIERR_NOAGGREGATION, device->CreateEffect(GUID_Sine, nullptr, &effect, reinterpret_cast<LPUNKNOWN>(di)));
}

// The game's way: create, unload, change with DIEP_NODOWNLOAD, download, start
// without download, stop, release.
TEST_F(DInputEffectTest, GameSequenceReachesTheMotor) {
    IDirectInputDevice7A *device = make_pad();
    Description constant(GUID_ConstantForce);
    IDirectInputEffect *effect = make(device, GUID_ConstantForce, &constant.effect);
    ASSERT_NE(nullptr, effect);
    EXPECT_EQ(1, motor->creates) << "an exclusive device downloads at once";
    // Unload frees the place on the motor, but the effect keeps its parameters, so the later
    // Download needs only the changed ones.
    ASSERT_EQ(DI_OK, effect->Unload());
    EXPECT_TRUE(motor->effects.empty());
    EXPECT_EQ(DIERR_NOTDOWNLOADED, effect->Start(1, DIES_NODOWNLOAD));

    constant.effect.dwGain = 5000;
    constant.effect.dwDuration = 250000;
    constant.direction[0] = -100;
    constant.direction[1] = -50;
    // DIEP_NODOWNLOAD stores the values without touching the motor. Only the three named groups
    // are taken over; the magnitude stays at 10000 from the creation.
    ASSERT_EQ(DI_OK, effect->SetParameters(&constant.effect, DIEP_NODOWNLOAD | DIEP_GAIN | DIEP_DURATION |
                                                                 DIEP_DIRECTION));
    EXPECT_TRUE(motor->effects.empty()) << "nothing before the download";
    ASSERT_EQ(DI_OK, effect->Download());
    const SDL_HapticEffect &sent = only_effect();
    EXPECT_EQ(SDL_HAPTIC_CONSTANT, sent.type);
    // Magnitude 10000 at gain 5000 leaves 5000 of 10000; times 32767 that is 16383.5, rounded to
    // 16384.
    EXPECT_EQ(16384, sent.constant.level);
    // 250000 microseconds are 250 ms.
    EXPECT_EQ(250u, sent.constant.length);
    EXPECT_EQ(SDL_HAPTIC_CARTESIAN, sent.constant.direction.type);
    // Cartesian directions pass through unscaled, since only their ratio matters.
    EXPECT_EQ(-100, sent.constant.direction.dir[0]);
    EXPECT_EQ(-50, sent.constant.direction.dir[1]);

    // Taken after the second download, because the unload gave up the first id and the motor hands
    // out a new one.
    int id = motor->effects.begin()->first;
    ASSERT_EQ(DI_OK, effect->Start(3, DIES_NODOWNLOAD));
    ASSERT_EQ(1u, motor->runs.size());
    EXPECT_EQ(id, motor->runs[0].first);
    EXPECT_EQ(3u, motor->runs[0].second);
    // With a definite answer from the motor, the status comes from there and not from the clock.
    motor->status_answer = 1;
    DWORD status = 0;
    ASSERT_EQ(DI_OK, effect->GetEffectStatus(&status));
    EXPECT_EQ(DIEGES_PLAYING, status);
    ASSERT_EQ(DI_OK, effect->Stop());
    ASSERT_EQ(1u, motor->stops.size());
    EXPECT_EQ(id, motor->stops[0]);

    // A later change waits for the next download, which updates the same effect.
    constant.constant.lMagnitude = -10000;
    ASSERT_EQ(DI_OK, effect->SetParameters(&constant.effect, DIEP_NODOWNLOAD | DIEP_TYPESPECIFICPARAMS));
    EXPECT_EQ(16384, only_effect().constant.level);
    ASSERT_EQ(DI_OK, effect->Download());
    // -16383.5 rounds away from zero, mirroring the positive case. The update count below shows
    // that the effect was changed in place, not created anew.
    EXPECT_EQ(-16384, only_effect().constant.level);
    EXPECT_EQ(1, motor->updates);

    // The effect was the last object kept. It leaves `owned` first, or TearDown would release it a
    // second time.
    owned.pop_back();
    EXPECT_EQ(0u, effect->Release());
    EXPECT_TRUE(motor->effects.empty()) << "releasing the effect frees it on the motor";
}

TEST_F(DInputEffectTest, ParametersBecomeSdlEffects) {
    IDirectInputDevice7A *device = make_pad();
    {
        Description ramp(GUID_RampForce);
        ramp.ramp = {-5000, 10000};
        // INFINITE must map to SDL's own infinity. Divided by 1000 like other durations, it would
        // become 4294967 ms, a finite length.
        ramp.effect.dwDuration = INFINITE;
        // After the size come attack level, attack time, fade level and fade time. Levels scale
        // like forces, so 2500 gives 8191.75 and is sent as 8192; times turn from microseconds
        // into milliseconds.
        ramp.envelope = {sizeof(DIENVELOPE), 5000, 100000, 2500, 50000};
        ramp.effect.lpEnvelope = &ramp.envelope;
        ramp.effect.dwStartDelay = 30000;
        IDirectInputEffect *effect = make(device, GUID_RampForce, &ramp.effect);
        const SDL_HapticRamp &sent = only_effect().ramp;
        EXPECT_EQ(SDL_HAPTIC_RAMP, sent.type);
        // -5000 of 10000 is -16383.5, rounded away from zero; the end value 10000 reaches the full
        // 32767.
        EXPECT_EQ(-16384, sent.start);
        EXPECT_EQ(32767, sent.end);
        EXPECT_EQ(SDL_HAPTIC_INFINITY, sent.length);
        EXPECT_EQ(30, sent.delay);
        EXPECT_EQ(100, sent.attack_length);
        EXPECT_EQ(16384, sent.attack_level);
        EXPECT_EQ(50, sent.fade_length);
        EXPECT_EQ(8192, sent.fade_level);
        // Emptying the motor matters here and at the end of the loop below, because only_effect
        // expects exactly one effect.
        ASSERT_EQ(DI_OK, effect->Unload());
    }
    struct Periodic {
        const GUID *kind;
        Uint16 type;
    } kinds[] = {{&GUID_Sine, SDL_HAPTIC_SINE},
                 {&GUID_Triangle, SDL_HAPTIC_TRIANGLE},
                 {&GUID_SawtoothUp, SDL_HAPTIC_SAWTOOTHUP},
                 {&GUID_SawtoothDown, SDL_HAPTIC_SAWTOOTHDOWN}};
    for (const Periodic &kind : kinds) {
        Description wave(*kind.kind);
        // Magnitude 5000 becomes 16384 and offset -2500 becomes -8192. The phase stays 9000, as
        // both sides count hundredths of a degree, and the period of 20000 microseconds becomes 20
        // ms.
        wave.periodic = {5000, -2500, 9000, 20000};
        wave.effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_POLAR;
        // 270 degrees in hundredths. A polar direction for two axes uses just the first entry.
        wave.direction[0] = 27000;
        IDirectInputEffect *effect = make(device, *kind.kind, &wave.effect);
        const SDL_HapticPeriodic &sent = only_effect().periodic;
        EXPECT_EQ(kind.type, sent.type);
        EXPECT_EQ(16384, sent.magnitude);
        EXPECT_EQ(-8192, sent.offset);
        EXPECT_EQ(9000, sent.phase);
        EXPECT_EQ(20, sent.period);
        EXPECT_EQ(1000u, sent.length);
        EXPECT_EQ(SDL_HAPTIC_POLAR, sent.direction.type);
        EXPECT_EQ(27000, sent.direction.dir[0]);
        ASSERT_EQ(DI_OK, effect->Unload());
    }
}

TEST_F(DInputEffectTest, ValuesBeyondTheMotorAreCutAndSaid) {
    IDirectInputDevice7A *device = make_pad();
    Description constant(GUID_ConstantForce);
    // Twice the allowed force. CreateEffect still answers DI_OK, as make checks, the level is held
    // at 32767, and Download reports the cut with DI_TRUNCATED, which is a success code.
    constant.constant.lMagnitude = 20000;
    IDirectInputEffect *effect = make(device, GUID_ConstantForce, &constant.effect);
    EXPECT_EQ(32767, only_effect().constant.level);
    EXPECT_EQ(DI_TRUNCATED, effect->Download());

    Description sine(GUID_Sine);
    // That is 70000 ms, and SDL keeps the period in 16 bits, which end at 65535.
    sine.periodic.dwPeriod = 70000000; // 70 s
    IDirectInputEffect *wave = make(device, GUID_Sine, &sine.effect);
    EXPECT_EQ(DI_TRUNCATED, wave->Download());
    sine.periodic.dwPeriod = 50000;
    // 50 ms fits. Without DIEP_NODOWNLOAD the call downloads at once, so DI_OK shows that the
    // effect is no longer cut.
    EXPECT_EQ(DI_OK, wave->SetParameters(&sine.effect, DIEP_TYPESPECIFICPARAMS));
}

TEST_F(DInputEffectTest, BadParametersChangeNothing) {
    IDirectInputDevice7A *device = make_pad();
    Description good(GUID_ConstantForce);
    // Half force at full gain gives level 16384, the value that has to survive each refused call
    // below.
    good.constant.lMagnitude = 5000;
    IDirectInputEffect *effect = make(device, GUID_ConstantForce, &good.effect);
    ASSERT_NE(nullptr, effect);

    // Each case spoils one thing in an otherwise valid description. `flags` matters as much as
    // `spoil`, since it names the parameters SetParameters has to look at.
    struct Case {
        const char *what;
        HRESULT expected;
        DWORD flags;
        void (*spoil)(Description &);
    } cases[] = {
        {"record size", DIERR_INVALIDPARAM, DIEP_ALLPARAMS, [](Description &d) { d.effect.dwSize = 40; }},
        {"unknown flag", DIERR_INVALIDPARAM, DIEP_GAIN | 0x1000, [](Description &) {}},
        {"parameter block size", DIERR_INVALIDPARAM, DIEP_ALLPARAMS,
         [](Description &d) { d.effect.cbTypeSpecificParams = sizeof(DIPERIODIC); }},
        {"no parameter block", DIERR_INVALIDPARAM, DIEP_TYPESPECIFICPARAMS,
         [](Description &d) { d.effect.lpvTypeSpecificParams = nullptr; }},
        {"trigger button", DIERR_UNSUPPORTED, DIEP_ALLPARAMS,
         [](Description &d) { d.effect.dwTriggerButton = DIJOFS_BUTTON(0); }},
        {"axis the pad lacks", DIERR_INVALIDPARAM, DIEP_ALLPARAMS,
         [](Description &d) { d.axes[1] = DIJOFS_SLIDER(0); }},
        {"no axes", DIERR_INVALIDPARAM, DIEP_ALLPARAMS, [](Description &d) { d.effect.cAxes = 0; }},
        {"four axes", DIERR_INVALIDPARAM, DIEP_AXES, [](Description &d) { d.effect.cAxes = 4; }},
        {"axes neither by id nor offset", DIERR_INVALIDPARAM, DIEP_ALLPARAMS,
         [](Description &d) { d.effect.dwFlags = DIEFF_CARTESIAN; }},
        {"two coordinate systems", DIERR_INVALIDPARAM, DIEP_DIRECTION,
         [](Description &d) { d.effect.dwFlags |= DIEFF_POLAR; }},
        {"direction for other axes", DIERR_INVALIDPARAM, DIEP_DIRECTION, [](Description &d) { d.effect.cAxes = 3; }},
        {"envelope size", DIERR_INVALIDPARAM, DIEP_ALLPARAMS, [](Description &d) {
             // The record is five DWORDs, 20 bytes, so 16 is too short. The pointer must be set
             // here as well, because a Description has no envelope attached by default.
             d.envelope.dwSize = 16;
             d.effect.lpEnvelope = &d.envelope;
         }},
        {"start delay in the short record", DIERR_INVALIDPARAM, DIEP_STARTDELAY,
         [](Description &d) { d.effect.dwSize = offsetof(DIEFFECT, dwStartDelay); }},
    };
    for (const Case &c : cases) {
        Description bad(GUID_ConstantForce);
        // Together with the gain of 1000 this would give about -3277. If a refused call stored
        // even one of the two values, the level would no longer be 16384.
        bad.constant.lMagnitude = -10000;
        bad.effect.dwGain = 1000;
        c.spoil(bad);
        EXPECT_EQ(c.expected, effect->SetParameters(&bad.effect, c.flags)) << c.what;
        // Download is called after the refusal so that a half-stored change would reach the motor
        // and show.
        EXPECT_EQ(DI_OK, effect->Download()) << c.what;
        EXPECT_EQ(16384, only_effect().constant.level) << c.what;
    }
    EXPECT_EQ(DIERR_INVALIDPARAM, effect->SetParameters(nullptr, DIEP_ALLPARAMS));

    // Axes by id work as well as by offset.
    Description by_id(GUID_ConstantForce);
    by_id.effect.dwFlags = DIEFF_OBJECTIDS | DIEFF_CARTESIAN;
    // An id joins the object type with an instance number, whereas a DIJOFS value is an offset
    // into the data format. dwFlags tells which of the two the array holds.
    by_id.axes[0] = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0);
    by_id.axes[1] = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(1);
    EXPECT_EQ(DI_OK, effect->SetParameters(&by_id.effect, DIEP_ALLPARAMS));
}

TEST_F(DInputEffectTest, TheMotorBelongsToTheExclusiveOwner) {
    // Starts unacquired, because creating an effect must work in that state while playing it must
    // not.
    IDirectInputDevice7A *device = make_pad(false);
    Description sine(GUID_Sine);
    IDirectInputEffect *effect = make(device, GUID_Sine, &sine.effect);
    ASSERT_NE(nullptr, effect);
    EXPECT_EQ(0, motor->creates) << "not acquired: kept, not downloaded";
    EXPECT_EQ(DIERR_NOTEXCLUSIVEACQUIRED, effect->Download());
    EXPECT_EQ(DIERR_NOTEXCLUSIVEACQUIRED, effect->Start(1, 0));
    EXPECT_EQ(DIERR_NOTEXCLUSIVEACQUIRED, effect->Stop());
    DWORD status;
    EXPECT_EQ(DIERR_NOTEXCLUSIVEACQUIRED, effect->GetEffectStatus(&status));
    // A success code: the new parameters are kept, and just the download is left out.
    EXPECT_EQ(DI_DOWNLOADSKIPPED, effect->SetParameters(&sine.effect, DIEP_GAIN));

    // A shared owner may not play either.
    ASSERT_EQ(DI_OK, device->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
    focus(true);
    ASSERT_EQ(DI_OK, device->Acquire());
    EXPECT_EQ(DIERR_NOTEXCLUSIVEACQUIRED, effect->Download());

    // The cooperative level cannot be changed while the device is acquired, so it is let go first.
    // The focus gained above still holds for the next Acquire.
    ASSERT_EQ(DI_OK, device->Unacquire());
    ASSERT_EQ(DI_OK, device->SetCooperativeLevel(hwnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND));
    ASSERT_EQ(DI_OK, device->Acquire());
    // Flags 0 allow the download; with DIES_NODOWNLOAD the same call would fail, as the effect has
    // not been on the motor yet.
    EXPECT_EQ(DI_OK, effect->Start(1, 0)) << "start downloads what is not there yet";
    EXPECT_EQ(1, motor->creates);

    // An effect without parameters cannot be downloaded.
    IDirectInputEffect *empty = make(device, GUID_Sine, nullptr);
    EXPECT_EQ(DIERR_INCOMPLETEEFFECT, empty->Download());
    EXPECT_EQ(DIERR_INCOMPLETEEFFECT, empty->Start(1, 0));
    // Zero iterations are refused, and so is 4 in the next line, a bit that is neither DIES_SOLO
    // nor DIES_NODOWNLOAD.
    EXPECT_EQ(DIERR_INVALIDPARAM, effect->Start(0, 0));
    EXPECT_EQ(DIERR_INVALIDPARAM, effect->Start(1, 4));
    EXPECT_EQ(DIERR_INVALIDPARAM, effect->GetEffectStatus(nullptr));
}

TEST_F(DInputEffectTest, LosingTheDeviceStopsAndUnloadsAtOnce) {
    IDirectInputDevice7A *device = make_pad();
    Description sine(GUID_Sine);
    IDirectInputEffect *effect = make(device, GUID_Sine, &sine.effect);
    // make has already downloaded the effect to the exclusively held device, so starting without a
    // download works.
    ASSERT_EQ(DI_OK, effect->Start(INFINITE, DIES_NODOWNLOAD));
    int id = motor->runs.at(0).first;
    // The effect has to leave the motor during this event, before any DirectInput call is made, or
    // it would go on playing while another window has the focus.
    focus(false);
    ASSERT_EQ(1u, motor->destroyed.size()) << "no call of ours needed";
    EXPECT_EQ(id, motor->destroyed[0]);

    focus(true);
    // Regaining the focus is followed by an explicit Acquire. That does not bring the effect back
    // to the motor: the start without download fails and the plain start creates it again.
    ASSERT_EQ(DI_OK, device->Acquire());
    EXPECT_EQ(DIERR_NOTDOWNLOADED, effect->Start(1, DIES_NODOWNLOAD));
    EXPECT_EQ(DI_OK, effect->Start(1, 0));
    EXPECT_EQ(2, motor->creates);
    ASSERT_EQ(DI_OK, device->Unacquire());
    EXPECT_EQ(2u, motor->destroyed.size()) << "unacquiring lets go as well";
}

TEST_F(DInputEffectTest, DeviceGainAndAutoCentre) {
    // Set before make_pad, as the motor copies the bits when it is opened.
    g_can = kAllKinds | SDL_HAPTIC_GAIN | SDL_HAPTIC_AUTOCENTER;
    IDirectInputDevice7A *device = make_pad();
    Description constant(GUID_ConstantForce);
    make(device, GUID_ConstantForce, &constant.effect);
    ASSERT_EQ(DI_OK, set_dword(device, DIPROP_FFGAIN, 7500));
    // DirectInput counts the gain to 10000 and SDL to 100, so 7500 becomes 75.
    EXPECT_EQ(75, motor->gain);
    // Scaling the level as well, to about 24575, would apply the gain twice.
    EXPECT_EQ(32767, only_effect().constant.level) << "the motor applies its gain itself";
    ASSERT_EQ(DI_OK, set_dword(device, DIPROP_AUTOCENTER, DIPROPAUTOCENTER_OFF));
    EXPECT_EQ(0, motor->autocenter);
    ASSERT_EQ(DI_OK, set_dword(device, DIPROP_AUTOCENTER, DIPROPAUTOCENTER_ON));
    // DirectInput knows just on and off, so on becomes full strength, 100 percent.
    EXPECT_EQ(100, motor->autocenter);
}

TEST_F(DInputEffectTest, DeviceGainFoldedInWhenTheMotorHasNone) {
    // The default kinds lack SDL_HAPTIC_GAIN, so the gain must go into the level and set_gain must
    // not be called, which leaves it at -1.
    IDirectInputDevice7A *device = make_pad();
    Description constant(GUID_ConstantForce);
    make(device, GUID_ConstantForce, &constant.effect);
    ASSERT_EQ(DI_OK, set_dword(device, DIPROP_FFGAIN, 5000));
    EXPECT_EQ(-1, motor->gain);
    EXPECT_EQ(1, motor->updates) << "downloaded effects follow at once";
    // The device gain multiplies the effect's own: full force times 10000/10000 times 5000/10000
    // is 16383.5, rounded to 16384.
    EXPECT_EQ(16384, only_effect().constant.level);
}

TEST_F(DInputEffectTest, StatusByTheClockWhenTheMotorCannotTell) {
    IDirectInputDevice7A *device = make_pad();
    Description sine(GUID_Sine);
    sine.effect.dwDuration = 100000;
    sine.effect.dwStartDelay = 20000;
    IDirectInputEffect *effect = make(device, GUID_Sine, &sine.effect);
    // Two runs of 100 ms after a delay of 20 ms end at 220 ms. status_answer stays at -1, so the
    // device has to work this out from the clock.
    ASSERT_EQ(DI_OK, effect->Start(2, 0));
    struct Step {
        int advance;
        DWORD status;
    } steps[] = {{0, DIEGES_PLAYING}, {150, DIEGES_PLAYING}, {69, DIEGES_PLAYING}, {1, 0}};
    for (const Step &step : steps) {
        clock.advance(step.advance);
        // 99 is no valid status, so a call that forgets to write the result is noticed.
        DWORD status = 99;
        ASSERT_EQ(DI_OK, effect->GetEffectStatus(&status));
        EXPECT_EQ(step.status, status) << step.advance;
    }
    ASSERT_EQ(DI_OK, effect->Start(INFINITE, 0));
    // 100 seconds on, far beyond a single run: with INFINITE iterations only Stop ends the effect.
    clock.advance(100000);
    DWORD status = 0;
    ASSERT_EQ(DI_OK, effect->GetEffectStatus(&status));
    EXPECT_EQ(DIEGES_PLAYING, status);
    ASSERT_EQ(DI_OK, effect->Stop());
    ASSERT_EQ(DI_OK, effect->GetEffectStatus(&status));
    EXPECT_EQ(0u, status);
}

TEST_F(DInputEffectTest, SoloStopsTheOthers) {
    IDirectInputDevice7A *device = make_pad();
    Description first(GUID_Sine), second(GUID_ConstantForce);
    IDirectInputEffect *one = make(device, GUID_Sine, &first.effect);
    IDirectInputEffect *two = make(device, GUID_ConstantForce, &second.effect);
    ASSERT_EQ(DI_OK, one->Start(INFINITE, 0));
    // DIES_SOLO has to silence the motor through a single stop_all and also mark the first effect
    // as stopped. The motor answers -1 here, so the status below rests on what the device
    // remembers.
    ASSERT_EQ(DI_OK, two->Start(1, DIES_SOLO));
    EXPECT_EQ(1, motor->stop_alls);
    DWORD status = 99;
    ASSERT_EQ(DI_OK, one->GetEffectStatus(&status));
    EXPECT_EQ(0u, status);
    ASSERT_EQ(DI_OK, two->GetEffectStatus(&status));
    EXPECT_EQ(DIEGES_PLAYING, status);
}

TEST_F(DInputEffectTest, FullMotorAndStartFromSetParameters) {
    IDirectInputDevice7A *device = make_pad();
    // The motor exists only after make_pad, so its capacity is lowered here. The first effect then
    // takes the only place.
    motor->capacity = 1;
    Description sine(GUID_Sine);
    IDirectInputEffect *one = make(device, GUID_Sine, &sine.effect);
    ASSERT_NE(nullptr, one);
    IDirectInputEffect *two = nullptr;
    // The parameters are valid, but the download that comes with creation on an exclusive device
    // fails. The whole call fails with it and hands out no effect.
    EXPECT_EQ(DIERR_DEVICEFULL, device->CreateEffect(GUID_Sine, &sine.effect, &two, nullptr));
    EXPECT_EQ(nullptr, two);
    // DIEP_START plays the effect right after the change, with one iteration, as the recorded run
    // shows.
    ASSERT_EQ(DI_OK, one->SetParameters(&sine.effect, DIEP_GAIN | DIEP_START));
    ASSERT_EQ(1u, motor->runs.size());
    EXPECT_EQ(1u, motor->runs[0].second);
}

TEST_F(DInputEffectTest, EffectKeepsItsDeviceAlive) {
    IDirectInputDevice7A *device = make_pad();
    Description sine(GUID_Sine);
    IDirectInputEffect *effect = nullptr;
    // Made without the helper, so the effect is not in `owned` and the test decides when it is
    // released.
    ASSERT_EQ(DI_OK, device->CreateEffect(GUID_Sine, &sine.effect, &effect, nullptr));
    IUnknown *unknown = nullptr;
    // QueryInterface adds a reference, which the Release below gives back; otherwise the count at
    // the end would not reach zero.
    ASSERT_EQ(S_OK, effect->QueryInterface(IID_IDirectInputEffect, reinterpret_cast<void **>(&unknown)));
    EXPECT_EQ(static_cast<IUnknown *>(effect), unknown);
    unknown->Release();
    EXPECT_EQ(E_NOINTERFACE, effect->QueryInterface(IID_IDirectInputDevice7A, reinterpret_cast<void **>(&unknown)));
    // The game releases its device first; the effect still has one to talk to.
    owned.pop_back();
    device->Release();
    // Works because the effect holds a reference of its own to the device, which stays acquired.
    EXPECT_EQ(DI_OK, effect->Start(1, 0));
    EXPECT_EQ(0u, effect->Release());
}

} // namespace
