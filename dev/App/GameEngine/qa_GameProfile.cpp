// The player profile: its three records and its file.
#include "App/GameEngine/qa_GameProfile.h"

#include "Core/Debug/Log.h"

// Names the fields under which the player's settings are stored and keeps them in one object
// shared by the whole process. set_file has to run before save, since it records the path that
// save writes to. Each describe binds members to attribute names, and Data's describe nests the
// two smaller records beside its own texts. The resets supply the defaults that stand wherever a
// load brings nothing.
const char *const GameProfile::FileName = "GameSettings/game-profile.lcfg";
const char *const GameProfile::RecordName = "game-profile";

void GameProfile::AudioSettings::describe(Descriptor &d) {
    d.name = "audio-settings";
    d.add("volume", &AudioSettings::volume);
    d.add("music", &AudioSettings::music);
    d.add("effects", &AudioSettings::effects);
}

void GameProfile::AudioSettings::reset() {
    volume = 1.0f;
    music = true;
    effects = true;
}

void GameProfile::GameSettings::describe(Descriptor &d) {
    d.name = "game-settings";
    d.add("tournament", &GameSettings::tournament);
    d.add("boss_key", &GameSettings::boss_key);
}

void GameProfile::GameSettings::reset() {
    tournament = 0;
    boss_key = 0;
}

void GameProfile::Data::describe(Descriptor &d) {
    d.name = RecordName;
    d.add("tournament_owner_alias", &Data::tournament_owner_alias);
    d.add("product", &Data::product);
    d.add<AudioSettings>(nullptr, &Data::audio_settings);
    d.add<GameSettings>(nullptr, &Data::game_settings);
}

void GameProfile::Data::reset() {
    audio_settings.reset();
    game_settings.reset();
    tournament_owner_alias.clear();
}

GameProfile *GameProfile::instance() {
    static GameProfile *profile = new GameProfile; // kept until the process ends
    return profile;
}

GameProfile::GameProfile() {}

GameProfile::~GameProfile() {}

bool GameProfile::set_file(const char *path) {
    _file.set(path);
    // Reset comes before the load, so values from an earlier file cannot show through when this
    // one is missing.
    data.reset();
    const bool loaded = data.load(_file.text());
    // The volume is a share of full loudness, whatever the file says.
    f32 &volume = data.audio_settings.volume;
    // Written as a negated range test so that a NaN, which fails both comparisons, is caught too.
    if (!(volume >= 0.0f && volume <= 1.0f)) {
        // 1.5 becomes 1, -0.2 becomes 0, and a NaN falls through both tests to the default 1.
        const f32 taken = volume > 1.0f ? 1.0f : volume < 0.0f ? 0.0f : 1.0f;
        Log::warning("GameProfile", "volume %g of \"%s\" is outside 0 to 1: %g taken\n", double(volume), path,
                     double(taken));
        volume = taken;
    }
    return loaded;
}

bool GameProfile::save() { return data.save(_file.text()); }
