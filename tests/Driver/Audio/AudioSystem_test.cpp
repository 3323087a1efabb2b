// The audio component: the device made by class name, the settings node, the two
// resource pools, packaged buffers, the error texts and the run without a device.
#include "AudioFixture.h"

#include "Core/IO/InMemStream.h"
#include "Core/Text/Hash.h"
#include "PackageWriter.h"
#include "SoundFiles.h"
#include "SpawnProgram.h"

#include <cstdlib>

namespace audio_test {
namespace {

// Pools are filed under the hash of their class name, so a pool that was never registered, or is
// gone again, shows as null here.
bool pool_registered(const char *class_name) {
    return ResourceCache::Instance()->find_pool(hash_string(class_name)) != nullptr;
}

TEST_F(AudioTest, InitializeOpensTheDeviceRegistersThePoolsAndReportsTheVoices) {
    ASSERT_NE(nullptr, start());
    EXPECT_EQ(hash_string("AudioDeviceAL"), device->class_id);
    EXPECT_EQ(1, count_of("created \"AudioDeviceAL\" AudioDevice\n"));
    EXPECT_TRUE(pool_registered("AudioBuffer"));
    EXPECT_TRUE(pool_registered("AudioSource"));
    // OpenAL Soft offers no hardware device: the voices are capped for software.
    EXPECT_FALSE(device->is_hardware());
    EXPECT_EQ(16u, device->max_voices());
    EXPECT_EQ(256u, device->max_buffers());
    // The report is searched as one string, so the padding before each equals sign is part of what
    // is checked.
    std::string report = all_lines('r');
    EXPECT_NE(std::string::npos, report.find("  [AudioDevice]\n"));
    EXPECT_NE(std::string::npos, report.find("    max voices         = 16\n"));
    EXPECT_NE(std::string::npos, report.find("    hardware           = no\n"));
    EXPECT_NE(std::string::npos, report.find("    VENDOR: OpenAL Community\n"));
    // Joining both levels into one string lets a single error or warning fail the check and print
    // its text.
    EXPECT_EQ("", all_lines('E') + all_lines('W'));

    // The first shutdown takes the device and both pools with it. The second finds nothing running
    // and has to return false.
    EXPECT_TRUE(audio->shutdown());
    EXPECT_EQ(nullptr, audio->device());
    EXPECT_FALSE(pool_registered("AudioBuffer"));
    EXPECT_FALSE(pool_registered("AudioSource"));
    EXPECT_FALSE(audio->shutdown());
}

TEST_F(AudioTest, AComponentNodeWithoutAudioChildMeansDefaults) {
    tree.add_root();
    i32 component = tree.add_node(tree.root_id(), "AudioSystem");
    // The node has no children at all, so the four values below can only be the defaults.
    ASSERT_NE(nullptr, start(tree.get_node(component)));
    EXPECT_EQ(44100u, device->samplerate());
    EXPECT_EQ(60u, device->refresh());
    EXPECT_FLOAT_EQ(1.0f, device->doppler_factor());
    EXPECT_FLOAT_EQ(343.0f, device->speed_of_sound());
}

TEST_F(AudioTest, TheComponentGuardRefusesASecondInitialization) {
    // The qualified name runs the version in Component, not an override. That version holds the
    // guard: a second call returns true, yet logs a line and leaves the same device in place.
    ASSERT_TRUE(audio->Component::initialize(nullptr));
    AudioDevice *first = audio->device();
    EXPECT_TRUE(audio->Component::initialize(nullptr));
    EXPECT_EQ(first, audio->device());
    EXPECT_EQ(1, count_of("already initialized, ignoring second initialize()\n"));
    EXPECT_TRUE(audio->Component::uninitialize());
    EXPECT_EQ(nullptr, audio->device());
}

// A package with AudioBuffer records: the good one lands in the pool, the lying
// ones are refused with a line, and unloading the package takes them away.
TEST_F(AudioTest, PackagedBuffersAreFoundByFullNameUntilTheirPackageGoes) {
    ASSERT_NE(nullptr, start());
    sound_files::TempDir dir;
    packwriter::PackageWriter writer("Sounds");
    // Builds one record: rate (4 bytes), a zero word (4), bits (2), channels (2), stated size (4)
    // and 16 zero bytes, so the sound data starts at byte 32. The stated size is passed apart from
    // the data so that a record can claim more than it holds.
    auto record = [](u32 rate, u16 bits, u16 channels, u32 stated, const sound_files::Bytes &data) {
        sound_files::Bytes p;
        sound_files::put32(&p, rate);
        sound_files::put32(&p, 0);
        sound_files::put16(&p, bits);
        sound_files::put16(&p, channels);
        sound_files::put32(&p, stated);
        p.insert(p.end(), 16, 0);
        p.insert(p.end(), data.begin(), data.end());
        return p;
    };
    // Two 16-bit mono samples, 1 and 2, low byte first.
    sound_files::Bytes four = {1, 0, 2, 0};
    writer.add_record("AudioBuffer", "click", record(44100, 16, 1, 4, four));
    writer.add_record("AudioBuffer", "liar", record(44100, 16, 1, 4000, four));
    // The size is honest here; only the 8 bits per sample are at odds with the loader.
    writer.add_record("AudioBuffer", "eight", record(44100, 8, 1, 4, four));
    std::string error;
    ASSERT_TRUE(writer.write(dir.file("Sounds.zip"), &error)) << error;
    ResourceCache::Instance()->add_package_dir(dir.path.c_str());
    // Two of the three records are refused, but the package itself still has to load.
    ASSERT_TRUE(ResourceCache::Instance()->load_package("Sounds"));

    AudioBuffer *click = audio->find_buffer("Sounds:click");
    ASSERT_NE(nullptr, click);
    // The cast is unchecked and relies on the buffer having been made by the OpenAL device.
    EXPECT_TRUE(static_cast<AudioBufferAL *>(click)->is_generated());
    EXPECT_EQ(1u, click->channels());
    EXPECT_EQ(4u, click->size());
    EXPECT_EQ(44100u, click->frequency());
    EXPECT_EQ(nullptr, audio->find_buffer("Sounds:liar"));
    EXPECT_EQ(1, count_of("record of \"Sounds:liar\" says 4000 bytes of sound but holds 4\n"));
    EXPECT_EQ(nullptr, audio->find_buffer("Sounds:eight"));
    EXPECT_EQ(1, count_of("bitrate != 16. must be 16.\n"));

    // The lookup goes by name again, because the pointer in click must not be relied on once its
    // package is unloaded.
    ResourceCache::Instance()->unload_package("Sounds");
    EXPECT_EQ(nullptr, audio->find_buffer("Sounds:click"));
}

TEST_F(AudioTest, ASourceRecordIsRefused) {
    ASSERT_NE(nullptr, start());
    // Twenty-four zero bytes, so the refusal is not merely that of an empty stream.
    std::vector<u8> bytes(16 + 8, 0);
    InMemStream stream(bytes.data(), u32(bytes.size()));
    ResourcePool *pool = ResourceCache::Instance()->find_pool(hash_string("AudioSource"));
    ASSERT_NE(nullptr, pool);
    EXPECT_FALSE(pool->load("Sounds:voice", &stream));
    // A refused load must not leave an entry behind under the name.
    EXPECT_EQ(nullptr, pool->find(hash_string("Sounds:voice")));
}

TEST(AudioErrorTexts, CodesReadAsText) {
    // The flag picks the function: alc_error_text for context codes, al_error_text for the rest.
    // Unknown codes come out as eight upper-case hex digits with a newline, while the known texts
    // have none.
    struct Case {
        bool context;
        int code;
        const char *text;
    } cases[] = {
        {false, 0, "The function completed successfully. there is not currently an error."},
        {false, 0xA004, "The requested operation is not valid."},
        {false, 0x1234, "unknown OpenAL error (00001234)\n"},
        {true, 0xA001, "The device handle or specifier accessible driver/server."},
        {true, 0xA005, "Unable to allocate memory."},
        {true, 0xBEEF, "unknown OpenAL Context error (0000BEEF)\n"},
    };
    // The code is printed in decimal when a row fails, so 0xA004 shows as 40964.
    for (const Case &c : cases)
        EXPECT_STREQ(c.text, c.context ? alc_error_text(c.code) : al_error_text(c.code)) << c.code;
}

// Runs in a child process whose OpenAL knows no backend at all (the choice of
// backends is made once per process): no device opens.
TEST(AudioWithoutDevice, DISABLED_Child) {
    // There is no fixture here, so log capture and the resource cache are set up by hand, capture
    // first so that the lines checked below are caught.
    CaptureLogOutput::install();
    ResourceCache::Instance()->initialize();
    AudioSystem *audio = AudioSystem::Instance();
    EXPECT_FALSE(audio->initialize(nullptr));
    EXPECT_EQ(nullptr, audio->device());
    EXPECT_TRUE(CaptureLogOutput::contains("Sound devices not found"));
    EXPECT_TRUE(CaptureLogOutput::contains("couldn`t initialize audio device\n"));
    // A failed initialize must leave no pool registered, and shutdown then has nothing to undo.
    EXPECT_EQ(nullptr, ResourceCache::Instance()->find_pool(hash_string("AudioBuffer")));
    EXPECT_FALSE(audio->shutdown());
    // The exit code is all the parent test checks, so failed expectations are turned into 1 and
    // the process ends here.
    exit(testing::Test::HasFailure() ? 1 : 0);
}

TEST(AudioWithoutDevice, TheSystemStaysWithoutDeviceAndPools) {
    // The DISABLED_ prefix keeps the child out of a normal run; it is started by name, with OpenAL
    // Soft limited to a backend that does not exist.
    EXPECT_EQ(0, run_test_case("AudioWithoutDevice.DISABLED_Child", {"ALSOFT_DRIVERS=no-such-backend", "ALSOFT_CONF"}));
}

} // namespace
} // namespace audio_test
