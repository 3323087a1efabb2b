// The listener: the defaults the device gives it, its OpenAL properties, the EAX
// listener properties and flags, and its report.
#include "AudioFixture.h"

#include <cstring>

namespace audio_test {
namespace {

// Reads the listener's start values from a running device, changes them and reads them back, and
// compares its printed report. The EAX part runs without a device: the listener is built on two
// fake functions that keep the flag word and the last property number in variables of this file.
// Those fakes are plain function pointers and carry no object of their own, so the test sets the
// flag word itself before it relies on it.
TEST_F(AudioTest, TheListenerStartsAtRestFacingDown) {
    ASSERT_NE(nullptr, start());
    AudioListener *listener = device->listener();
    ASSERT_NE(nullptr, listener);
    Vector3f p = listener->position(), v = listener->velocity();
    EXPECT_EQ(0.0f, p.x + p.y + p.z);
    EXPECT_EQ(0.0f, v.x + v.y + v.z);
    // Filled with nines so that a component orientation() fails to write can't pass for a default.
    Vector3f at = {9, 9, 9}, up = {9, 9, 9};
    ASSERT_TRUE(listener->orientation(at, up));
    EXPECT_EQ(-1.0f, at.z);
    EXPECT_EQ(0.0f, at.x + at.y);
    EXPECT_EQ(1.0f, up.y);
    EXPECT_EQ(0.0f, up.x + up.z);

    const Vector3f side = {1, 0, 0}, top = {0, 0, 1};
    EXPECT_TRUE(listener->set_orientation(side, top));
    ASSERT_TRUE(listener->orientation(at, up));
    EXPECT_EQ(1.0f, at.x);
    EXPECT_EQ(1.0f, up.z);
    const Vector3f moving = {0, 2, 0};
    EXPECT_TRUE(listener->set_velocity(moving));
    EXPECT_EQ(2.0f, listener->velocity().y);
    EXPECT_TRUE(listener->set_gain(0.5f));
    EXPECT_FLOAT_EQ(0.5f, listener->gain());
    // A gain above 1 is brought down to 1 and the call still succeeds, with no error line.
    EXPECT_TRUE(listener->set_gain(3.0f));
    EXPECT_FLOAT_EQ(1.0f, listener->gain());
    EXPECT_EQ("", all_lines('E'));
}

TEST_F(AudioTest, TheListenerReportShowsItsPlace) {
    ASSERT_NE(nullptr, start());
    CaptureLogOutput::lines().clear();
    static_cast<AudioListenerAL *>(device->listener())->dump();
    EXPECT_EQ("  [AudioListener]:\n"
              "    gain               = 1.000000\n"
              "    position           = 0.000000,0.000000,0.000000\n"
              "    velocity           = 0.000000,0.000000,0.000000\n"
              "    orientation front  = 0.000000,0.000000,-1.000000\n"
              "    orientation top    = 0.000000,1.000000,0.000000\n",
              all_lines('r'));
}

u32 eax_flags = 0;
u32 eax_last_property = 0;
// Accepts single 4-byte values of the listener property set and refuses the rest. The property
// number is noted for each accepted call, but the value is kept only for the flag word.
int listener_eax_set(const GUID *set, u32 property, u32, void *value, u32 size) {
    if (!IsEqualGUID(*set, eax2::ListenerProperties) || size != 4)
        return AL_INVALID_VALUE;
    eax_last_property = property;
    if (property == eax2::ListenerFlags)
        memcpy(&eax_flags, value, 4);
    return AL_NO_ERROR;
}
// Hands back just the flag word. The listener needs this to change one flag, as it has to know the
// other bits before it writes the word again.
int listener_eax_get(const GUID *, u32 property, u32, void *value, u32 size) {
    if (property != eax2::ListenerFlags || size != 4)
        return AL_INVALID_VALUE;
    memcpy(value, &eax_flags, 4);
    return AL_NO_ERROR;
}

TEST(AudioListenerEax, SettersNeedTheExtensionAndFlagsChangeOneBit) {
    // With no EAX functions to call, the setters answer false.
    AudioListenerAL without(nullptr, nullptr);
    EXPECT_FALSE(without.set_eax_room(-1000));
    EXPECT_FALSE(without.set_eax_decay_hf_limit(true));

    AudioListenerAL with(&listener_eax_set, &listener_eax_get);
    EXPECT_TRUE(with.set_eax_room(-1000));
    EXPECT_EQ(2u, eax_last_property);
    EXPECT_TRUE(with.set_eax_air_absorption_hf(-5.0f));
    EXPECT_EQ(14u, eax_last_property);
    // Two bits are set beforehand to show that the others survive. Reverb scale adds 0x08, making
    // 0x29, and takes it away again, making 0x21; clearing the decay limit then removes 0x20 and
    // leaves 0x01.
    eax_flags = 0x21;
    EXPECT_TRUE(with.set_eax_reverb_scale(true));
    EXPECT_EQ(0x29u, eax_flags);
    EXPECT_TRUE(with.set_eax_reverb_scale(false));
    EXPECT_EQ(0x21u, eax_flags);
    EXPECT_TRUE(with.set_eax_decay_hf_limit(false));
    EXPECT_EQ(0x01u, eax_flags);
    // The whole record is 56 bytes: this fake takes single values only.
    eax2::ListenerRecord record = {};
    EXPECT_FALSE(with.set_eax_properties(&record));
}

} // namespace
} // namespace audio_test
