// The player profile: its defaults, its sixteen-line file, and what a partial,
// nested or missing file gives.
#include "App/GameEngine/qa_GameProfile.h"
#include "LogCapture.h"
#include "TempDir.h"

#include "Core/IO/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>

namespace {

// Saves and loads a GameProfile through real files in a temporary working directory and checks the
// values it ends up with. The fixture makes the folder and redirects FileSystem before a test body
// runs, because the profile's file name is relative. The tests write a text or call save, then
// call set_file and compare the data; its result tells whether the file was read, and the defaults
// stand when it was not. Save writes to the name given to set_file, so set_file comes first even
// where no file exists yet.
const char *const DefaultFile = "game-profile\n{\ntournament_owner_alias:s=\"\"\nproduct:s=\"\"\n"
                                "audio-settings\n{\nvolume:n=1.000000\nmusic:b=true\neffects:b=true\n}\n"
                                "game-settings\n{\ntournament:n=0\nboss_key:n=0\n}\n}\n";

class GameProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        ASSERT_TRUE(temp.ok());
        // The file name begins with "GameSettings/", so this folder has to exist before a test
        // writes or saves the profile.
        temp.make_dir("GameSettings");
        FileSystem::Instance()->set_working_dir(temp.path.c_str());
    }
    void TearDown() override { Log::close(); }
    std::string file() const { return TempDir::read(temp.file(GameProfile::FileName)); }

    TempDir temp{"profile"};
    GameProfile profile;
};

TEST_F(GameProfileTest, WithoutAFileTheDefaultsStandAndTheSaveWritesThem) {
    // A value other than the default, so the empty alias expected below shows that a failed load
    // resets the data.
    profile.data.tournament_owner_alias = "old";
    EXPECT_FALSE(profile.set_file(GameProfile::FileName));
    const GameProfile::Data &d = profile.data;
    EXPECT_FLOAT_EQ(d.audio_settings.volume, 1.0f);
    EXPECT_TRUE(d.audio_settings.music);
    EXPECT_TRUE(d.audio_settings.effects);
    EXPECT_EQ(d.game_settings.tournament, 0u);
    EXPECT_EQ(d.game_settings.boss_key, 0u);
    EXPECT_STREQ(d.tournament_owner_alias.text(), "");
    EXPECT_TRUE(CaptureLogOutput::contains("failed to open config file \"GameSettings/game-profile.lcfg\""));
    ASSERT_TRUE(profile.save());
    // Compared as a whole text, so the order of the members, the six decimals and the line breaks
    // are all fixed by this test.
    EXPECT_EQ(file(), DefaultFile);
}

TEST_F(GameProfileTest, EveryMemberComesBack) {
    profile.set_file(GameProfile::FileName);
    profile.data.audio_settings.volume = 0.35f;
    // Only one of the two switches is changed: if music and effects were mixed up in the file, the
    // checks on the second profile would show it.
    profile.data.audio_settings.music = false;
    profile.data.game_settings.tournament = 12;
    profile.data.game_settings.boss_key = 113;
    // The quotes inside the alias would end the string early if they were written as they stand.
    profile.data.tournament_owner_alias = "OK \"the\" player";
    profile.data.product = "vantas_pc";
    ASSERT_TRUE(profile.save());
    EXPECT_NE(file().find("volume:n=0.350000\n"), std::string::npos);

    GameProfile again;
    ASSERT_TRUE(again.set_file(GameProfile::FileName));
    EXPECT_FLOAT_EQ(again.data.audio_settings.volume, 0.35f);
    EXPECT_FALSE(again.data.audio_settings.music);
    EXPECT_TRUE(again.data.audio_settings.effects);
    EXPECT_EQ(again.data.game_settings.tournament, 12u);
    EXPECT_EQ(again.data.game_settings.boss_key, 113u);
    EXPECT_STREQ(again.data.tournament_owner_alias.text(), "OK \"the\" player");
    EXPECT_STREQ(again.data.product.text(), "vantas_pc");
}

TEST_F(GameProfileTest, PartialAndNestedFilesReadWhatTheyHold) {
    struct Case {
        const char *text;
        u32 tournament;
        f32 volume;
        bool read;
        // The text itself stays valid with tournament 3, so the expected 0 shows that nothing of
        // the oversized file was taken.
        uintmax_t size = 0; // the file made this large (sparse) when not 0
    } cases[] = {
        {"game-profile { game-settings { tournament:n = 3 boss_key:n = 114 } }", 3, 1.0f, true},
        {"saved { game-profile { audio-settings { volume:n = 0.5 } } }", 0, 0.5f, true},
        {"game-settings { tournament:n = 9 }", 0, 1.0f, false}, // no profile node: the defaults
        {"game-profile { ", 0, 1.0f, true},
        {"game-profile { } }", 0, 1.0f, false}, // unreadable: the defaults
        // A volume beyond full loudness, or below silence, is brought to the nearer end.
        {"game-profile { audio-settings { volume:n = 1000000000000000000000000000000 } }", 0, 1.0f, true},
        {"game-profile { audio-settings { volume:n = -5 } }", 0, 0.0f, true},
        // A player's file names no other to read.
        {"#include \"more.lcfg\"\n", 0, 1.0f, false},
        // Larger than the heap: measured, never read.
        {"game-profile { game-settings { tournament:n = 3 } }", 0, 1.0f, false, 300000000},
    };
    // If the include were followed, the tournament would read 4 instead of the expected 0.
    temp.write("GameSettings/more.lcfg", "game-profile { game-settings { tournament:n = 4 } }");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = temp.write(GameProfile::FileName, c.text);
        if (c.size)
            std::filesystem::resize_file(path, c.size);
        // No case expects 77, so a value left over from before the load cannot pass for a default
        // or for one read.
        profile.data.game_settings.tournament = 77;
        EXPECT_EQ(profile.set_file(GameProfile::FileName), c.read);
        EXPECT_EQ(profile.data.game_settings.tournament, c.tournament);
        EXPECT_FLOAT_EQ(profile.data.audio_settings.volume, c.volume);
    }
}

TEST_F(GameProfileTest, LoadingAgainResetsTheAliasButKeepsTheProduct) {
    temp.write(GameProfile::FileName, "game-profile { tournament_owner_alias:s = \"Ann\" product:s = \"vantas_pc\" }");
    ASSERT_TRUE(profile.set_file(GameProfile::FileName));
    EXPECT_STREQ(profile.data.tournament_owner_alias.text(), "Ann");
    // The second file names neither member: the alias falls back to empty, while the product keeps
    // "vantas_pc" from the first load.
    temp.write(GameProfile::FileName, "game-profile { }");
    ASSERT_TRUE(profile.set_file(GameProfile::FileName));
    EXPECT_STREQ(profile.data.tournament_owner_alias.text(), "");
    EXPECT_STREQ(profile.data.product.text(), "vantas_pc");
}

TEST_F(GameProfileTest, SavingWithoutAFileNameFails) {
    // This profile was never given a name through set_file, so save has nowhere to write and
    // returns false.
    EXPECT_FALSE(profile.save());
    EXPECT_TRUE(CaptureLogOutput::contains("FAILED to open"));
    EXPECT_EQ(GameProfile::instance(), GameProfile::instance());
}

} // namespace
