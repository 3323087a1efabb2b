// Force feedback: what a device reports it can play, the effects it makes, parameters
// collected per effect and sent on download, start and stop, failures, and the
// SDL-backed stand-in playing effects on a recording motor.
#include "JoystickFixture.h"

#include "Core/Base/Assert.h"
#include "Driver/Input/ForceFeedbackDeviceDI7.h"
#include "Driver/Input/GamepadDX7.h"
#include "Driver/Input/WheelDX7.h"

#include <cmath>

namespace {

using input_test::FakeEffect;
using input_test::RecordingMotor;
using input_test::ScriptedJoystick;
typedef ForceFeedbackDeviceDI7::EffectDI7 EffectDI7;

// Both hooks succeed and do nothing, so what a test sees from init() and uninit() comes from the
// base class and the scripted joystick.
class TestFeedbackDevice : public ForceFeedbackDeviceDI7 {
public:
    bool init_feedback() override { return true; }
    bool uninit_feedback() override { return true; }
};

// Holds one device and the effects made from it. A test calls bound() first and then make(); the
// pointers both return stay owned by the fixture.
class ForceFeedbackTest : public input_test::JoystickTest {
protected:
    // The order matters: effects go while their device is still there to release them, then the
    // device lets go of its joystick, and the base fixture is torn down last. The device can be
    // null here, either because a test never called bound() or because it reset the device itself.
    void TearDown() override {
        effects.clear();
        if (device)
            device->uninit();
        device.reset();
        JoystickTest::TearDown();
    }

    // A device bound to a scripted joystick that lists every effect kind.
    TestFeedbackDevice *bound(ScriptedJoystick *joystick) {
        device.reset(new TestFeedbackDevice);
        EXPECT_TRUE(device->init(joystick));
        // Binding logs lines and calls the joystick too. Both records are emptied so that a test
        // compares only what happens after this point.
        CaptureLogOutput::lines().clear();
        joystick->calls.clear();
        return device.get();
    }

    // An effect of `kind` made by the bound device, kept until the test ends.
    EffectDI7 *make(int kind) {
        // Checked with EXPECT and a null return because a gtest ASSERT can't be used in a function
        // that returns a value. Callers therefore do their own ASSERT_NE before using the pointer.
        ForceFeedbackDevice::Effect *effect = device->create_effect(kind);
        EXPECT_NE(nullptr, effect);
        if (!effect)
            return nullptr;
        // Ownership is taken before the pointer is handed out, so an effect is still deleted when
        // a later ASSERT ends the test early.
        effects.emplace_back(effect);
        return static_cast<EffectDI7 *>(effect);
    }

    static std::string text(HRESULT hr) { return dinput_error_text(hr); }
    // Effects and devices log under different tags: this one gives the lines of effects, while
    // tests of the device ask log_of for "ForceFeedbackDeviceDI7".
    static std::vector<std::string> lines() { return log_of("ForceFeedbackDevice::Effect"); }

    std::unique_ptr<TestFeedbackDevice> device;
    // Declared after the device so that, with members destroyed in reverse order, effects would
    // still go before it even if TearDown had left some.
    std::vector<std::unique_ptr<ForceFeedbackDevice::Effect>> effects;
};

// Runs init() against joysticks that answer differently and checks four separate outcomes: the
// return value, has_feedback(), the table of supported kinds and the log.
TEST_F(ForceFeedbackTest, CapabilitiesDecideWhatTheDeviceOffers) {
    // A GUID that matches no known kind. The first case lists it between two real ones to show
    // that it is skipped without a log line and without ending the enumeration.
    const GUID other = input_test::fake_guid(77);
    struct Case {
        const char *what;
        // A null script means init() is given no joystick at all, rather than one with default
        // answers.
        std::function<void(ScriptedJoystick &)> script;
        bool result;
        // Kept apart from `result` because the two can differ. A joystick without force feedback
        // still binds (true, false), while a failed enumeration makes init() fail after the
        // capabilities were already read (false, true).
        bool ff;
        // Indexed by effect kind: 0 is the constant force, 1 the ramp, 2 the square and 3 the
        // sine. Listing only GUID_Sine and GUID_ConstantForce therefore sets entries 3 and 0. When
        // the axes can't be listed the table is already full, since the effects were enumerated
        // first.
        std::vector<bool> supported;
        std::vector<std::string> lines;
    } cases[] = {
        {"force feedback with some effects",
         [&other](ScriptedJoystick &j) { j.effects = {&GUID_Sine, &other, &GUID_ConstantForce}; }, true, true,
         {true, false, false, true, false, false, false}, {}},
        {"every effect", [](ScriptedJoystick &) {}, true, true, std::vector<bool>(7, true), {}},
        {"no force feedback", [](ScriptedJoystick &j) { j.caps_flags = DIDC_ATTACHED; }, true, false,
         std::vector<bool>(7, true), {"W:Device do not support Force Feedback\n"}},
        {"capabilities refused", [](ScriptedJoystick &j) { j.fail["caps"] = DIERR_NOTINITIALIZED; }, false, false,
         std::vector<bool>(7, false),
         {"E:FAILED to get device capabilities:\n" + text(DIERR_NOTINITIALIZED) + "\n"}},
        {"effects not listed", [](ScriptedJoystick &j) { j.fail["effects"] = DIERR_INPUTLOST; }, false, true,
         std::vector<bool>(7, false), {"E:FAILED to enumerate supported effects:\n" + text(DIERR_INPUTLOST) + "\n"}},
        {"axes not listed", [](ScriptedJoystick &j) { j.fail["enum-axes"] = DIERR_GENERIC; }, false, true,
         std::vector<bool>(7, true), {"E:FAILED to enumerate supported effects:\n" + text(DIERR_GENERIC) + "\n"}},
        {"no device to bind", nullptr, false, false, std::vector<bool>(7, false), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedJoystick *joystick = scripted_joystick();
        if (c.script)
            c.script(*joystick);
        TestFeedbackDevice made;
        CaptureLogOutput::lines().clear();
        EXPECT_EQ(c.result, made.init(c.script ? joystick : nullptr));
        EXPECT_EQ(c.ff, made.has_feedback());
        EXPECT_EQ(c.supported, std::vector<bool>(made._supported, made._supported + 7));
        EXPECT_EQ(c.lines, log_of("ForceFeedbackDeviceDI7"));
        // The axes are looked at only after a successful init(), because a failed one may have
        // stopped before reaching them. A joystick without force feedback is included: its axes
        // are still recorded.
        if (c.result) {
            EXPECT_TRUE(made.is_actuator(0) && made.is_actuator(1));
            EXPECT_FALSE(made.is_actuator(2) || made.is_actuator(5) || made.is_actuator(6));
        }
        made.uninit();
        // One reference is what the joystick had before init(). The count must return to it on
        // each path, also where init() failed halfway or was given null.
        EXPECT_EQ(1u, joystick->refs);
    }
}

// create_effect() has to return null and log the kind by name when the device doesn't list it.
// Numbers outside the seven kinds, on either side, must give "Unknown" instead of indexing past
// the table.
TEST_F(ForceFeedbackTest, KindsTheDeviceCannotPlayAreRefusedByName) {
    ScriptedJoystick *joystick = scripted_joystick();
    joystick->effects = {&GUID_ConstantForce, &GUID_Sine};
    TestFeedbackDevice *ff = bound(joystick);
    struct Case {
        int kind;
        const char *refusal; // null: made
    } cases[] = {
        {ForceFeedbackDevice::ConstForce, nullptr}, {ForceFeedbackDevice::Sine, nullptr},
        {ForceFeedbackDevice::Square, "Square"},   {ForceFeedbackDevice::RampForce, "RampForce"},
        {ForceFeedbackDevice::SawtoothDown, "SawtoothDown"}, {7, "Unknown"},
        {-1, "Unknown"},                            {100, "Unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        CaptureLogOutput::lines().clear();
        // Owned for one pass of the loop, so a made effect is gone before the device is released
        // further down.
        std::unique_ptr<ForceFeedbackDevice::Effect> effect(ff->create_effect(c.kind));
        EXPECT_EQ(c.refusal == nullptr, effect != nullptr);
        EXPECT_EQ(c.refusal ? std::vector<std::string>{std::string("E:Unsupported effect (") + c.refusal + ")\n"}
                            : std::vector<std::string>{},
                  log_of("ForceFeedbackDeviceDI7"));
    }

    // Listed is not enough without force feedback; a released device offers nothing.
    ScriptedJoystick *quiet = scripted_joystick();
    // Only the capability flags change; the list of effects stays full, so Sine is marked as
    // supported. The refusal below can then come only from the missing force feedback.
    quiet->caps_flags = DIDC_ATTACHED;
    TestFeedbackDevice without;
    ASSERT_TRUE(without.init(quiet));
    CaptureLogOutput::lines().clear();
    EXPECT_EQ(nullptr, without.create_effect(ForceFeedbackDevice::Sine));
    EXPECT_EQ(std::vector<std::string>{"E:Unsupported effect (Sine)\n"}, log_of("ForceFeedbackDeviceDI7"));
    without.uninit();
    // Sine was made without trouble in the loop above, so a refusal now shows that uninit()
    // withdrew what the device offered.
    ff->uninit();
    CaptureLogOutput::lines().clear();
    EXPECT_EQ(nullptr, ff->create_effect(ForceFeedbackDevice::Sine));
    EXPECT_EQ(std::vector<std::string>{"E:Unsupported effect (Sine)\n"}, log_of("ForceFeedbackDeviceDI7"));
}

// Makes one effect of each kind and compares the DIEFFECT handed to CreateEffect field by field,
// then the state the effect reports about itself.
TEST_F(ForceFeedbackTest, ANewEffectIsMadeWithDefaultsAndKeptOffTheDevice) {
    ScriptedJoystick *joystick = scripted_joystick();
    bound(joystick);
    struct Case {
        int kind;
        const GUID *guid;
        int type;
        DWORD params_size;
        // A constant force has one word, its magnitude. A ramp has start and end. A periodic
        // effect has magnitude, offset, phase and period, so {10000, 0, 0, 1000000} is full
        // strength with a period of one second in microseconds.
        std::vector<LONG> params; // as 32-bit words
    } cases[] = {
        {ForceFeedbackDevice::ConstForce, &GUID_ConstantForce, ForceFeedbackDeviceDI7::ParamConstant, 4, {10000}},
        {ForceFeedbackDevice::RampForce, &GUID_RampForce, ForceFeedbackDeviceDI7::ParamRamp, 8, {0, 10000}},
        {ForceFeedbackDevice::Square, &GUID_Square, ForceFeedbackDeviceDI7::ParamPeriodic, 16, {10000, 0, 0, 1000000}},
        {ForceFeedbackDevice::Sine, &GUID_Sine, ForceFeedbackDeviceDI7::ParamPeriodic, 16, {10000, 0, 0, 1000000}},
        {ForceFeedbackDevice::Triangle, &GUID_Triangle, ForceFeedbackDeviceDI7::ParamPeriodic, 16,
         {10000, 0, 0, 1000000}},
        {ForceFeedbackDevice::SawtoothUp, &GUID_SawtoothUp, ForceFeedbackDeviceDI7::ParamPeriodic, 16,
         {10000, 0, 0, 1000000}},
        {ForceFeedbackDevice::SawtoothDown, &GUID_SawtoothDown, ForceFeedbackDeviceDI7::ParamPeriodic, 16,
         {10000, 0, 0, 1000000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(ForceFeedbackDevice::kind_name(c.kind));
        joystick->calls.clear();
        EffectDI7 *effect = make(c.kind);
        ASSERT_NE(nullptr, effect);
        // The unload straight after creation keeps the new effect off the device until download()
        // is called, which is why bound() is still false below.
        EXPECT_EQ((std::vector<std::string>{"acquire", "create effect", "effect unload"}), joystick->calls);
        EXPECT_TRUE(IsEqualGUID(*c.guid, joystick->made_kinds.back()));
        const DIEFFECT &e = joystick->made_with.back().effect;
        EXPECT_EQ(DWORD(sizeof(DIEFFECT)), e.dwSize);
        // DIEFF_OBJECTOFFSETS together with DIEFF_CARTESIAN. The axes below are therefore given as
        // offsets into the joystick data format, and the direction as x and y parts instead of
        // angles.
        EXPECT_EQ(0x12u, e.dwFlags);
        EXPECT_EQ(1000000u, e.dwDuration);
        EXPECT_EQ(0u, e.dwSamplePeriod);
        EXPECT_EQ(10000u, e.dwGain);
        // This is DIEB_NOTRIGGER: no button sets the effect off, so it plays only when started.
        EXPECT_EQ(0xFFFFFFFFu, e.dwTriggerButton);
        EXPECT_EQ(0u, e.dwTriggerRepeatInterval);
        EXPECT_EQ(2u, e.cAxes);
        EXPECT_EQ(DWORD(DIJOFS_X), joystick->made_with.back().axes[0]);
        EXPECT_EQ(DWORD(DIJOFS_Y), joystick->made_with.back().axes[1]);
        EXPECT_EQ(0, joystick->made_with.back().direction[0]);
        EXPECT_EQ(0, joystick->made_with.back().direction[1]);
        EXPECT_EQ(nullptr, e.lpEnvelope);
        EXPECT_EQ(c.params_size, e.cbTypeSpecificParams);
        std::vector<LONG> words(c.params.size());
        // The recorded block is raw bytes, copied into words to compare it for any kind.
        // `params_size` must equal four times the number of expected words (4, 8 or 16 bytes
        // here), or the copy would run past the vector.
        memcpy(words.data(), joystick->made_with.back().params, c.params_size);
        EXPECT_EQ(c.params, words);
        EXPECT_EQ(0u, e.dwStartDelay);
        EXPECT_EQ(c.kind, effect->kind());
        EXPECT_EQ(c.type, effect->type());
        EXPECT_FALSE(effect->bound());
        // DIEP_NODOWNLOAD alone means that nothing has changed since creation. The flag stays set
        // throughout, so SetParameters only stores values and sending them is left to a separate
        // Download call.
        EXPECT_EQ(DIEP_NODOWNLOAD, effect->pending());
    }
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

// One effect object can be created again and again. Each create() drops what the object held
// before, whether or not the new kind is accepted.
TEST_F(ForceFeedbackTest, CreateReleasesWhatTheEffectHeldAndRefusesUnknownKinds) {
    ScriptedJoystick *joystick = scripted_joystick();
    bound(joystick);
    // Built directly rather than through make(), to see the state before create(). Being a local,
    // it is destroyed before TearDown releases the device.
    EffectDI7 effect(device.get());
    EXPECT_EQ(ForceFeedbackDeviceDI7::ParamNone, effect.type());
    EXPECT_EQ(nullptr, effect.description());
    ASSERT_TRUE(effect.create(ForceFeedbackDevice::Sine));
    // The order is attack level, attack time, fade level, fade time, with times in milliseconds.
    // The envelope is set so that there is a second block for the next create() to drop.
    ASSERT_TRUE(effect.set_envelope({1.0f, 10, 0.0f, 10}));
    ASSERT_TRUE(effect.download());
    FakeEffect *sine = joystick->made.back().get();

    // Made again as another kind: the old DirectInput effect and its blocks go.
    ASSERT_TRUE(effect.create(ForceFeedbackDevice::ConstForce));
    // The joystick keeps its fake effects in `made` after they are released, so the count can
    // still be read when it has reached zero.
    EXPECT_EQ(0u, sine->refs);
    EXPECT_EQ(ForceFeedbackDeviceDI7::ParamConstant, effect.type());
    EXPECT_FALSE(effect.bound());
    EXPECT_EQ(nullptr, effect.envelope());
    EXPECT_EQ(DIEP_NODOWNLOAD, effect.pending());

    for (int kind : {7, -3}) {
        SCOPED_TRACE(kind);
        joystick->calls.clear();
        CaptureLogOutput::lines().clear();
        // The refusal comes before the device is asked for anything, yet the constant force held
        // until now is given up: type() falls back to ParamNone and description() to null. The
        // second pass shows the same for an object that is already empty.
        EXPECT_FALSE(effect.create(kind));
        EXPECT_EQ(std::vector<std::string>{"E:unsupported effect-type (Unknown)"}, lines());
        EXPECT_EQ(ForceFeedbackDeviceDI7::ParamNone, effect.type());
        EXPECT_EQ(nullptr, effect.description());
        EXPECT_TRUE(joystick->calls.empty());
    }
}

// Each case calls one setter on a new effect and checks the stored value, the flag added to
// pending(), any warning, and that the joystick saw no call.
TEST_F(ForceFeedbackTest, SettersChangeTheirBlocksAndMarkThemPending) {
    ScriptedJoystick *joystick = scripted_joystick();
    bound(joystick);
    auto gain = [](const EffectDI7 &e) { return LONG(e.description()->dwGain); };
    auto duration = [](const EffectDI7 &e) { return LONG(e.description()->dwDuration); };
    // Reads one 32-bit word of the kind's own parameter block. Word 0 is the magnitude, or the
    // start of a ramp; word 1 is the end of a ramp; word 3 is the period of a periodic effect.
    auto word = [](u32 i) {
        return [i](const EffectDI7 &e) { return static_cast<const LONG *>(e.params())[i]; };
    };
    auto direction = [](u32 i) { return [i](const EffectDI7 &e) { return e.direction(i); }; };
    const std::string periodic_only = "W:set_magnitude(float) can be used only for periodic and constant effects\n";
    const std::string ramp_only = "W:set_magnitude(float, float) can be used only for ramp effects\n";
    typedef ForceFeedbackDevice::Effect Effect;
    // Levels are scaled by 10000 and clamped: a gain of 0.25 gives 2500, 1.5 gives 10000 and NaN
    // gives 0. A constant force or ramp may go down to -10000, but a periodic magnitude stops at
    // 0. Times go from milliseconds to microseconds and stop at the 32-bit limit: 5000000 ms would
    // be 5000000000, so 0xFFFFFFFF is stored.
    struct Case {
        const char *what;
        int kind;
        // Takes the base class, so the setters are reached through the interface and not through
        // EffectDI7.
        std::function<bool(Effect &)> set;
        bool result;
        // Zero where nothing may be marked as changed: a setter that doesn't fit the kind fails
        // and leaves the block as it was, and reserved() succeeds without touching anything.
        DWORD flag;
        // Paired by position with `values`. Refused setters list readers too, which proves that
        // the defaults are still in place.
        std::vector<std::function<LONG(const EffectDI7 &)>> reads;
        std::vector<LONG> values;
        std::string warning;
    } cases[] = {
        {"gain 1.5", 3, [](Effect &e) { return e.set_gain(1.5f); }, true, DIEP_GAIN, {gain}, {10000}, ""},
        {"gain 0.0000005", 3, [](Effect &e) { return e.set_gain(0.0000005f); }, true, DIEP_GAIN, {gain}, {0}, ""},
        {"gain 0.9999995", 3, [](Effect &e) { return e.set_gain(0.9999995f); }, true, DIEP_GAIN, {gain}, {10000}, ""},
        {"gain 0.25", 3, [](Effect &e) { return e.set_gain(0.25f); }, true, DIEP_GAIN, {gain}, {2500}, ""},
        {"gain NaN", 3, [](Effect &e) { return e.set_gain(NAN); }, true, DIEP_GAIN, {gain}, {0}, ""},
        {"duration 250", 0, [](Effect &e) { return e.set_duration(250); }, true, DIEP_DURATION, {duration}, {250000},
         ""},
        {"duration past 32 bits of microseconds", 0, [](Effect &e) { return e.set_duration(5000000); }, true,
         DIEP_DURATION, {duration}, {LONG(0xFFFFFFFF)}, ""},
        {"constant magnitude -2", 0, [](Effect &e) { return e.set_magnitude(-2.0f); }, true,
         DIEP_TYPESPECIFICPARAMS, {word(0)}, {-10000}, ""},
        {"constant magnitude 0.5", 0, [](Effect &e) { return e.set_magnitude(0.5f); }, true,
         DIEP_TYPESPECIFICPARAMS, {word(0)}, {5000}, ""},
        {"periodic magnitude -0.5", 4, [](Effect &e) { return e.set_magnitude(-0.5f); }, true,
         DIEP_TYPESPECIFICPARAMS, {word(0)}, {0}, ""},
        {"periodic magnitude 0.75", 5, [](Effect &e) { return e.set_magnitude(0.75f); }, true,
         DIEP_TYPESPECIFICPARAMS, {word(0)}, {7500}, ""},
        {"one magnitude on a ramp", 1, [](Effect &e) { return e.set_magnitude(0.5f); }, false, 0,
         {word(0), word(1)}, {0, 10000}, periodic_only},
        {"ramp start and end", 1, [](Effect &e) { return e.set_magnitude(-2.0f, 0.5f); }, true,
         DIEP_TYPESPECIFICPARAMS, {word(0), word(1)}, {-10000, 5000}, ""},
        {"start and end on a constant force", 0, [](Effect &e) { return e.set_magnitude(0.1f, 0.2f); }, false, 0,
         {word(0)}, {10000}, ramp_only},
        {"period 20", 6, [](Effect &e) { return e.set_period(20); }, true, DIEP_TYPESPECIFICPARAMS, {word(3)},
         {20000}, ""},
        {"period on a ramp", 1, [](Effect &e) { return e.set_period(20); }, false, 0, {word(1)}, {10000},
         "W:set_period(u32) can be used only for periodic effects\n"},
        {"direction (100, 7, -50)", 3,
         [](Effect &e) {
             // The effect has two axes, so y is dropped and z becomes the second one. The sign of
             // x is turned: (100, 7, -50) is stored as (-100, -50).
             float x = 100, y = 7, z = -50;
             return e.set_direction(x, y, z);
         },
         true, DIEP_DIRECTION, {direction(0), direction(1)}, {-100, -50}, ""},
        {"direction (0.5, 0, 0.5)", 3,
         [](Effect &e) {
             // Directions are whole numbers and these fractions are lost: -0.5 and 0.5 both become
             // 0.
             float x = 0.5f, y = 0, z = 0.5f;
             return e.set_direction(x, y, z);
         },
         true, DIEP_DIRECTION, {direction(0), direction(1)}, {0, 0}, ""},
        {"direction past 32 bits", 3,
         [](Effect &e) {
             // x becomes 1e20 once its sign is turned, far beyond a LONG, and is held at
             // 2147483647. NaN becomes 0 instead of an undefined conversion.
             float x = -1e20f, y = 0, z = NAN;
             return e.set_direction(x, y, z);
         },
         true, DIEP_DIRECTION, {direction(0), direction(1)}, {2147483647, 0}, ""},
        {"reserved", 3, [](Effect &e) { return e.reserved(42); }, true, 0, {gain, duration}, {10000, 1000000}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new effect each time, because flags add up in pending() until a download and would
        // otherwise carry over from the case before.
        EffectDI7 *effect = make(c.kind);
        ASSERT_NE(nullptr, effect);
        CaptureLogOutput::lines().clear();
        joystick->calls.clear();
        EXPECT_EQ(c.result, c.set(*effect));
        EXPECT_EQ(DIEP_NODOWNLOAD | c.flag, effect->pending());
        std::vector<LONG> read;
        for (const auto &r : c.reads)
            read.push_back(r(*effect));
        EXPECT_EQ(c.values, read);
        EXPECT_EQ(c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning}, lines());
        EXPECT_TRUE(joystick->calls.empty()); // nothing reaches the device before a download
    }
}

TEST_F(ForceFeedbackTest, TheEnvelopeIsMadeOnFirstUseAndItsLevelsAreNotClamped) {
    ScriptedJoystick *joystick = scripted_joystick();
    bound(joystick);
    EffectDI7 *effect = make(ForceFeedbackDevice::Sine);
    ASSERT_NE(nullptr, effect);
    EXPECT_EQ(nullptr, effect->envelope());
    ASSERT_TRUE(effect->set_envelope({0.5f, 100, 1.5f, 200}));
    ASSERT_NE(nullptr, effect->envelope());
    // The description must point at this very block, since the description is what a download
    // sends.
    EXPECT_EQ(effect->envelope(), effect->description()->lpEnvelope);
    // The size of DIENVELOPE, five 32-bit fields, which DirectInput requires to be filled in.
    EXPECT_EQ(20u, effect->envelope()->dwSize);
    EXPECT_EQ(5000u, effect->envelope()->dwAttackLevel);
    EXPECT_EQ(100000u, effect->envelope()->dwAttackTime);
    // 1.5 stays 15000 here, while a gain of 1.5 would be cut to 10000.
    EXPECT_EQ(15000u, effect->envelope()->dwFadeLevel);
    EXPECT_EQ(200000u, effect->envelope()->dwFadeTime);
    EXPECT_EQ(DIEP_NODOWNLOAD | DIEP_ENVELOPE, effect->pending());
    // Kept to show that a second set_envelope() rewrites the same block, so the pointer in the
    // description stays valid.
    const DIENVELOPE *first = effect->envelope();
    // A level below nothing is nothing: the field has no sign.
    ASSERT_TRUE(effect->set_envelope({-0.5f, 0, NAN, 4294968}));
    EXPECT_EQ(first, effect->envelope());
    EXPECT_EQ(0u, effect->envelope()->dwAttackLevel);
    EXPECT_EQ(0u, effect->envelope()->dwFadeLevel);
    // 4294968 ms is 4294968000 microseconds, 705 more than 32 bits can hold, so the time stops at
    // the largest value instead of wrapping to a very short one.
    EXPECT_EQ(0xFFFFFFFFu, effect->envelope()->dwFadeTime);
    ASSERT_TRUE(effect->download());
    EXPECT_TRUE(joystick->made.back()->sent.back().has_envelope);
    EXPECT_EQ(DIEP_NODOWNLOAD | DIEP_ENVELOPE, joystick->made.back()->sent.back().flags);
}

// Follows pending() through download(), which first passes the changed fields to SetParameters,
// then acquires the device, then calls Download. The two ways to fail leave pending() in different
// states.
TEST_F(ForceFeedbackTest, ADownloadSendsExactlyWhatChangedSinceTheLastOne) {
    ScriptedJoystick *joystick = scripted_joystick();
    bound(joystick);
    EffectDI7 *effect = make(ForceFeedbackDevice::Sine);
    ASSERT_NE(nullptr, effect);
    FakeEffect *fake = joystick->made.back().get();
    joystick->calls.clear();

    ASSERT_TRUE(effect->download());
    EXPECT_TRUE(effect->bound());
    // The first download calls SetParameters even though nothing was changed, with the bare
    // DIEP_NODOWNLOAD flag.
    EXPECT_EQ((std::vector<std::string>{"effect set 0x80000000", "acquire", "effect download"}), joystick->calls);

    joystick->calls.clear();
    EXPECT_TRUE(effect->set_duration(250));
    EXPECT_TRUE(effect->set_gain(0.5f));
    EXPECT_TRUE(joystick->calls.empty());
    ASSERT_TRUE(effect->download());
    // DIEP_DURATION is 1 and DIEP_GAIN is 4, so both changes travel in one call as 0x80000005. The
    // period set further down is part of the type-specific block, 0x100.
    EXPECT_EQ((std::vector<std::string>{"effect set 0x80000005", "acquire", "effect download"}), joystick->calls);
    EXPECT_EQ(250000u, fake->sent.back().effect.dwDuration);
    EXPECT_EQ(5000u, fake->sent.back().effect.dwGain);
    EXPECT_EQ(DIEP_NODOWNLOAD, effect->pending());

    // A refused SetParameters keeps the changes for the next try.
    joystick->calls.clear();
    fake->fail["set"] = DIERR_INVALIDPARAM;
    EXPECT_TRUE(effect->set_period(10));
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(effect->download());
    EXPECT_EQ(std::vector<std::string>{"W:Couldn`t change effect parameters:" + text(DIERR_INVALIDPARAM) + "\n"},
              lines());
    // The device is neither acquired nor asked to download once SetParameters has failed.
    EXPECT_EQ(std::vector<std::string>{"effect set 0x80000100"}, joystick->calls);
    EXPECT_EQ(DIEP_NODOWNLOAD | DIEP_TYPESPECIFICPARAMS, effect->pending());
    fake->fail.clear();
    joystick->calls.clear();
    ASSERT_TRUE(effect->download());
    EXPECT_EQ(DIEP_NODOWNLOAD | DIEP_TYPESPECIFICPARAMS, fake->sent.back().flags);
    EXPECT_EQ(10000u, reinterpret_cast<const DIPERIODIC *>(fake->sent.back().params)->dwPeriod);

    // A refused Download has already taken the changes.
    fake->fail["download"] = DIERR_NOTEXCLUSIVEACQUIRED;
    EXPECT_TRUE(effect->set_duration(5));
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(effect->download());
    EXPECT_EQ(std::vector<std::string>{"E:Couldn`t download effect:" + text(DIERR_NOTEXCLUSIVEACQUIRED) + "\n"},
              lines());
    // SetParameters succeeded before Download was refused, so the flag for the duration is already
    // cleared. A retry sends the effect again without marking the duration as changed.
    EXPECT_EQ(DIEP_NODOWNLOAD, effect->pending());
}

TEST_F(ForceFeedbackTest, StartAndStopNeedADownloadAndUnloadEndsIt) {
    ScriptedJoystick *joystick = scripted_joystick();
    bound(joystick);
    EffectDI7 *effect = make(ForceFeedbackDevice::ConstForce);
    ASSERT_NE(nullptr, effect);
    joystick->calls.clear();
    CaptureLogOutput::lines().clear();
    // Both calls are refused by the effect itself, before the device is acquired, as the empty
    // call list shows.
    EXPECT_FALSE(effect->start(1));
    EXPECT_FALSE(effect->stop());
    EXPECT_EQ((std::vector<std::string>{"E:Effect is not bound\n", "E:Effect is not bound\n"}), lines());
    EXPECT_TRUE(joystick->calls.empty());

    ASSERT_TRUE(effect->download());
    joystick->calls.clear();
    EXPECT_TRUE(effect->start(3));
    EXPECT_TRUE(effect->stop());
    EXPECT_TRUE(effect->unload());
    EXPECT_FALSE(effect->bound());
    // Each operation acquires the device first. Start carries DIES_NODOWNLOAD, so it depends on
    // the effect being on the device already.
    EXPECT_EQ((std::vector<std::string>{"acquire", "effect start 3 0x80000000", "acquire", "effect stop", "acquire",
                                        "effect unload"}),
              joystick->calls);
    CaptureLogOutput::lines().clear();
    // unload() cleared the bound state, so the effect needs another download() before it can
    // start.
    EXPECT_FALSE(effect->start(1));
    EXPECT_EQ(std::vector<std::string>{"E:Effect is not bound\n"}, lines());
}

// Refuses one DirectInput call per case and checks that the failure is returned, logged once with
// its error text, and leaves the effect in the expected state.
TEST_F(ForceFeedbackTest, FailuresOfTheDirectInputEffect) {
    ScriptedJoystick *joystick = scripted_joystick();
    bound(joystick);
    struct Case {
        const char *what;
        std::function<void(ScriptedJoystick &)> script;
        std::function<bool(EffectDI7 *)> act; // null: the effect cannot even be made
        std::string line;
        // A refused start, stop or unload leaves the effect bound, since it is still on the
        // device.
        bool bound_after;
    } cases[] = {
        {"CreateEffect refused", [](ScriptedJoystick &j) { j.fail["create effect"] = DIERR_DEVICEFULL; }, nullptr,
         "E:Couldn`t create effect:" + text(DIERR_DEVICEFULL) + "\n", false},
        {"Unload after creating refused", [](ScriptedJoystick &j) { j.effect_fail["unload"] = DIERR_GENERIC; },
         nullptr, "E:Couldn`t unload effect after creating:" + text(DIERR_GENERIC) + "\n", false},
        {"Start refused", [](ScriptedJoystick &j) { j.effect_fail["start"] = DIERR_INCOMPLETEEFFECT; },
         [](EffectDI7 *e) { return e->start(1); }, "E:Couldn`t start effect:" + text(DIERR_INCOMPLETEEFFECT) + "\n",
         true},
        {"Stop refused", [](ScriptedJoystick &j) { j.effect_fail["stop"] = DIERR_INPUTLOST; },
         [](EffectDI7 *e) { return e->stop(); }, "E:Couldn`t stop effect:" + text(DIERR_INPUTLOST) + "\n", true},
        {"Unload refused", [](ScriptedJoystick &j) { j.effect_fail["unload later"] = DIERR_NOTACQUIRED; },
         [](EffectDI7 *e) { return e->unload(); }, "E:Couldn`t unload effect:" + text(DIERR_NOTACQUIRED) + "\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the script of the case before. The joystick is shared by the whole loop, so a
        // leftover refusal would break the next creation.
        joystick->fail.erase("create effect");
        joystick->effect_fail.clear();
        c.script(*joystick);
        // Tells the two creation failures apart. When CreateEffect is refused no fake is added;
        // when the unload after it is refused there is one, and its reference must have been given
        // back.
        size_t made_before = joystick->made.size();
        CaptureLogOutput::lines().clear();
        if (!c.act) {
            EXPECT_EQ(nullptr, device->create_effect(ForceFeedbackDevice::Sine));
            EXPECT_EQ(std::vector<std::string>{c.line}, lines());
            if (joystick->made.size() > made_before) {
                EXPECT_EQ(0u, joystick->made.back()->refs); // the half-made effect is released
            }
            continue;
        }
        EffectDI7 *effect = make(ForceFeedbackDevice::Sine);
        ASSERT_NE(nullptr, effect);
        ASSERT_TRUE(effect->download());
        FakeEffect *fake = joystick->made.back().get();
        // Creating an effect already calls Unload, so a refusal set under "unload" from the start
        // would stop make(). The script uses a different key, which is renamed here once the
        // effect exists and has been downloaded.
        if (fake->fail.count("unload later")) {
            fake->fail["unload"] = fake->fail["unload later"];
            fake->fail.erase("unload later");
        }
        CaptureLogOutput::lines().clear();
        EXPECT_FALSE(c.act(effect));
        EXPECT_EQ(std::vector<std::string>{c.line}, lines());
        EXPECT_EQ(c.bound_after, effect->bound());
    }
}

// Unlike the setters of an effect, the gain of the device isn't collected for a later download:
// each set_gain() writes the property straight away. It is scaled by 10000 and held between 0 and
// 10000, with NaN taken as 0.
TEST_F(ForceFeedbackTest, TheDeviceGainIsClampedAndSentAtOnce) {
    ScriptedJoystick *joystick = scripted_joystick();
    TestFeedbackDevice *ff = bound(joystick);
    const struct {
        float gain;
        DWORD sent;
    } cases[] = {{0.75f, 7500}, {1.5f, 10000}, {-1.0f, 0}, {0.9999995f, 10000}, {NAN, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gain);
        // Emptied so that a value left by the case before can't satisfy this one.
        joystick->dword_props.clear();
        EXPECT_TRUE(ff->set_gain(c.gain));
        EXPECT_EQ(c.sent, joystick->dword_props["ff-gain"].dwData);
    }
    joystick->fail["set ff-gain"] = DIERR_UNSUPPORTED;
    // A property the joystick refuses must come back as false.
    EXPECT_FALSE(ff->set_gain(0.5f));
}

// The constructor must reject a null device at once. The assertion arrives as an exception, which
// lets the test look at its fields.
TEST_F(ForceFeedbackTest, AnEffectWithoutADeviceIsAnAssertion) {
    CaptureLogOutput::lines().clear();
    try {
        EffectDI7 effect(nullptr);
        // Reached only if the constructor returned normally.
        ADD_FAILURE() << "no assertion";
    } catch (const AssertionFailure &failure) {
        EXPECT_STREQ("input_ForceFeedbackDeviceDI7", failure.file);
        // The file name and the number are compared literally, here and in the log line below, so
        // both places have to change together with the assertion.
        EXPECT_EQ(292, failure.line);
        EXPECT_STREQ("device", failure.expression);
    }
    EXPECT_EQ((std::vector<std::string>{"E:at ForceFeedbackDeviceDI7::EffectDI7::EffectDI7() in "
                                        "input_ForceFeedbackDeviceDI7:292 \"device\"\n"}),
              log_of("assert failed"));
}

// The caller should delete its effects first; one that outlives its device fails
// cleanly instead of reaching into a device that is gone.
TEST_F(ForceFeedbackTest, AnEffectThatOutlivesItsDeviceFailsCleanly) {
    ScriptedJoystick *joystick = scripted_joystick();
    bound(joystick);
    // Owned by the fixture's `effects`, so it lives on after the device is reset below and is
    // deleted in TearDown, where the device is null.
    EffectDI7 *effect = make(ForceFeedbackDevice::Sine);
    ASSERT_NE(nullptr, effect);
    ASSERT_TRUE(effect->download());
    FakeEffect *fake = joystick->made.back().get();
    device->uninit();
    device.reset();
    // Releasing the device also releases the DirectInput effect that this object was holding, and
    // the object then reports that it is not bound.
    EXPECT_EQ(0u, fake->refs);
    EXPECT_FALSE(effect->bound());
    CaptureLogOutput::lines().clear();
    // The four calls match the four log lines below in order. Each fails with its own message, and
    // create() reports DIERR_NOTINITIALIZED because it has no device left to ask.
    EXPECT_FALSE(effect->start(1));
    EXPECT_FALSE(effect->download());
    EXPECT_FALSE(effect->set_duration(10));
    EXPECT_FALSE(effect->create(ForceFeedbackDevice::Sine));
    EXPECT_EQ((std::vector<std::string>{"E:Effect is not bound\n", "E:Couldn`t download effect: it is not created\n",
                                        "W:set_duration can be used only after the effect is created\n",
                                        "E:Couldn`t create effect:" + text(DIERR_NOTINITIALIZED) + "\n"}),
              lines());
}

// ---- the SDL-backed stand-in and a recording motor -----------------------------------

class ForceFeedbackMotorTest : public input_test::JoystickTest {};

// Takes one effect through its life on the SDL side: made, set, downloaded, started and stopped,
// lost with the focus, brought back by start(), and deleted.
TEST_F(ForceFeedbackMotorTest, EffectsPlayOnTheMotorAndComeBackAfterTheFocusReturns) {
    SDL_Joystick *joystick = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 8, 1, "rumble");
    ASSERT_NE(nullptr, joystick);
    // The motor has to be in place before init(), which reads from it what can be played.
    // Afterwards last_motor gives the one in use.
    next_motor = new RecordingMotor;
    use_sdl();
    GamepadDX7 *pad = own(new GamepadDX7);
    ASSERT_TRUE(pad->init(0));
    RecordingMotor *motor = last_motor;
    ASSERT_NE(nullptr, motor);
    EXPECT_TRUE(pad->has_feedback());
    // SDL has no square wave.
    EXPECT_EQ((std::vector<bool>{true, true, false, true, true, true, true}),
              std::vector<bool>(pad->_supported, pad->_supported + 7));
    EXPECT_TRUE(pad->is_actuator(0) && pad->is_actuator(1));
    EXPECT_TRUE(log_of("ForceFeedbackDeviceDI7").empty());

    Gamepad *gamepad = pad;
    CaptureLogOutput::lines().clear();
    EXPECT_EQ(nullptr, gamepad->create_effect(ForceFeedbackDevice::Square));
    EXPECT_EQ(std::vector<std::string>{"E:Unsupported effect (Square)\n"}, log_of("ForceFeedbackDeviceDI7"));

    std::unique_ptr<ForceFeedbackDevice::Effect> sine(gamepad->create_effect(ForceFeedbackDevice::Sine));
    ASSERT_NE(nullptr, sine);
    // What creation did to the motor doesn't count here. From now on the setters must stay silent,
    // and the first call recorded must come from download().
    motor->calls.clear();
    EXPECT_TRUE(sine->set_magnitude(0.5f));
    EXPECT_TRUE(sine->set_period(20));
    EXPECT_TRUE(sine->set_duration(250));
    EXPECT_TRUE(motor->calls.empty());
    ASSERT_TRUE(sine->download());
    ASSERT_EQ(std::vector<std::string>{"create sine"}, motor->calls);
    // Refers to an entry in the motor's own map, so it may be read only while the effect is on the
    // motor. The id is copied below because it is needed for the start and stop calls.
    const SDL_HapticPeriodic &played = motor->effects.begin()->second.periodic;
    // Back in milliseconds: the 20 ms were stored as 20000 microseconds and are divided again for
    // SDL.
    EXPECT_EQ(20, played.period);
    EXPECT_EQ(250u, played.length);
    // Half of SDL's full scale of 32767 is 16383.5, so the tolerance of 1 accepts either way of
    // rounding.
    EXPECT_NEAR(16384, played.magnitude, 1);
    int id = motor->effects.begin()->first;
    EXPECT_TRUE(sine->start(2));
    EXPECT_TRUE(sine->stop());
    EXPECT_EQ((std::vector<std::string>{"create sine", "run " + std::to_string(id) + " x2",
                                        "stop " + std::to_string(id)}),
              motor->calls);
    EXPECT_TRUE(gamepad->set_gain(0.5f));
    // SDL counts gain from 0 to 100, so 0.5 arrives as 50.
    EXPECT_EQ("gain 50", motor->calls.back());

    // Losing the focus takes the effect off the motor; once the device is acquired
    // again, starting it downloads it again.
    focus(false);
    // An update() follows each change of focus, so that the device first notices the loss and then
    // acquires the joystick again.
    pad->update();
    focus(true);
    pad->update();
    motor->calls.clear();
    CaptureLogOutput::lines().clear();
    EXPECT_TRUE(sine->start(1));
    // Exactly two calls: start() finds the effect missing, creates it on the motor and then runs
    // it. The caller doesn't have to download again, and no error is logged.
    ASSERT_EQ(2u, motor->calls.size());
    EXPECT_EQ("create sine", motor->calls[0]);
    // The effect was created anew and has a new id, the last one the motor gave out; the id saved
    // earlier no longer applies.
    EXPECT_EQ("run " + std::to_string(motor->next_id - 1) + " x1", motor->calls[1]);
    EXPECT_TRUE(log_of("ForceFeedbackDevice::Effect").empty());

    // Deleting the effect must also take it off the motor, leaving no entry behind.
    sine.reset();
    EXPECT_TRUE(motor->effects.empty());
}

// Lacking a motor isn't an init() failure: the wheel and the pad both bind, each logs one warning,
// and only then are requests for effects refused.
TEST_F(ForceFeedbackMotorTest, WithoutAMotorNothingIsOffered) {
    ASSERT_NE(nullptr, attach(SDL_JOYSTICK_TYPE_WHEEL, 6, 4, 0, "plain wheel"));
    ASSERT_NE(nullptr, attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 4, 0, "plain pad"));
    use_sdl();
    WheelDX7 *wheel = own(new WheelDX7);
    GamepadDX7 *pad = own(new GamepadDX7);
    ASSERT_TRUE(wheel->init(0));
    ASSERT_TRUE(pad->init(0));
    EXPECT_EQ((std::vector<std::string>{"W:Device do not support Force Feedback\n",
                                        "W:Device do not support Force Feedback\n"}),
              log_of("ForceFeedbackDeviceDI7"));
    EXPECT_FALSE(wheel->has_feedback() || pad->has_feedback());
    CaptureLogOutput::lines().clear();
    Wheel *as_wheel = wheel;
    EXPECT_EQ(nullptr, as_wheel->create_effect(ForceFeedbackDevice::ConstForce));
    EXPECT_EQ(nullptr, static_cast<Gamepad *>(pad)->create_effect(ForceFeedbackDevice::RampForce));
    EXPECT_EQ((std::vector<std::string>{"E:Unsupported effect (ConstForce)\n", "E:Unsupported effect (RampForce)\n"}),
              log_of("ForceFeedbackDeviceDI7"));
}

// The same path for a wheel, this time with a negative constant force to check that the sign
// survives the conversion.
TEST_F(ForceFeedbackMotorTest, AWheelPlaysEffectsToo) {
    ASSERT_NE(nullptr, attach(SDL_JOYSTICK_TYPE_WHEEL, 6, 4, 0, "wheel"));
    next_motor = new RecordingMotor;
    use_sdl();
    WheelDX7 *wheel = own(new WheelDX7);
    ASSERT_TRUE(wheel->init(0));
    RecordingMotor *motor = last_motor;
    ASSERT_NE(nullptr, motor);
    Wheel *as_wheel = wheel;
    std::unique_ptr<ForceFeedbackDevice::Effect> push(as_wheel->create_effect(ForceFeedbackDevice::ConstForce));
    ASSERT_NE(nullptr, push);
    EXPECT_TRUE(push->set_magnitude(-1.0f));
    ASSERT_TRUE(push->download());
    EXPECT_TRUE(push->start(1));
    ASSERT_FALSE(motor->effects.empty());
    // -1.0 is stored as -10000 and scaled to SDL's range as -32767. The last entry of the map has
    // the highest id, so it is the latest effect created.
    EXPECT_EQ(-32767, motor->effects.rbegin()->second.constant.level);
    EXPECT_EQ("run " + std::to_string(motor->effects.rbegin()->first) + " x1", motor->calls.back());
}

} // namespace
