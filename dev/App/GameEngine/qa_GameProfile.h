// The player's lasting settings: volume, music and sound effects, the tournament
// played for, the boss key, the alias the tournament service gave the player and
// the name of the program's per-user folder. One profile, stored as the CFG text
// "GameSettings/game-profile.lcfg" in the per-user folder; its users read and
// assign the members of `data` directly.
#pragma once

#include "App/GameEngine/qa_Layout.h"
#include "Core/Text/AString.h"

class GameProfile {
public:
    struct AudioSettings : LayoutImpl<AudioSettings> {
        AudioSettings() { reset(); }
        static void describe(Descriptor &d);
        void reset() override;

        f32 volume;   // 0 silent to 1 full
        bool music;   // music on
        bool effects; // sound effects on
    };

    struct GameSettings : LayoutImpl<GameSettings> {
        GameSettings() { reset(); }
        static void describe(Descriptor &d);
        void reset() override;

        u32 tournament; // the tournament whose table is in use; 0 the local one
        u32 boss_key;   // the virtual-key code that minimises the window; 0 none
    };

    struct Data : LayoutImpl<Data> {
        static void describe(Descriptor &d);
        // Both sub-records and the alias; `product` keeps its value.
        void reset() override;

        AudioSettings audio_settings;
        GameSettings game_settings;
        AString tournament_owner_alias; // the player's alias on the tournament service
        AString product;                // the program's folder in the application-data folder
    };

    // The profile, made on first use and kept until the process ends.
    static GameProfile *instance();

    GameProfile();
    virtual ~GameProfile();
    GameProfile(const GameProfile &) = delete;
    GameProfile &operator=(const GameProfile &) = delete;

    // Stores the file name, resets the profile and reads it from that file; false
    // (the defaults standing) when the file is missing, unreadable or holds no profile.
    bool set_file(const char *path);
    // Writes the profile to the stored file name; false when it cannot be written.
    bool save();
    const char *file() const { return _file.text(); }

    Data data;

    static const char *const FileName;
    // The node the profile is read from, wherever it stands in the file.
    static const char *const RecordName;

private:
    AString _file;
};
