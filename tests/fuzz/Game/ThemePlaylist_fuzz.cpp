// A theme's playlist ("Themes/theme1/playlist.xml") from any text, loaded and played
// by the music player as the game plays it, for a few seconds of ticks. Its tracks
// may name the theme's own music, a damaged file, an empty one, a folder or nothing;
// a track that cannot be played is skipped and the music never stalls the game.
// Input: one byte of switches (bits 0-1: the play mode, bit 2: shuffled), then the
// playlist's text.
#include "FuzzSupport.h"
#include "GameSupport.h"

#include "Engine/Sound/OggPlayer.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

const char *const Playlist = "Themes/theme1/playlist.xml";

// Files a track may name beside the shipped music: the first page of the theme's
// music only, a text, and an empty file.
void put_tracks() {
    const std::string music = std::string(VANTAS_FUZZ_CONTENT) + "/Themes/theme1/theme1.ogg";
    std::ifstream in(music, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fuzz::check(bytes.size() > 4096, "the theme's music is there", music);
    bytes.resize(4096);
    fuzz::put_user_file("Themes/theme1/cut.ogg", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    const char text[] = "<?xml version=\"1.0\"?>\n<playlist/>\n";
    fuzz::put_user_file("Themes/theme1/text.ogg", reinterpret_cast<const uint8_t *>(text), sizeof(text) - 1);
    fuzz::put_user_file("Themes/theme1/empty.ogg", nullptr, 0);
}

} // namespace

// The program's set-up, before the fuzzer times the inputs.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::start_game();
    put_tracks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 1 << 20)
        return 0;
    OggPlayer *music = OggPlayer::Instance();
    fuzz::check(music->is_initialized(), "the music player runs on the null device");
    music->set_mode(data[0] & 3u);
    music->shuffle = (data[0] & 4u) ? 1 : 0;
    music->set_generator(1, 2, 3);
    fuzz::put_user_file(Playlist, data + 1, size - 1);
    music->load_playlist(Playlist, false);
    fuzz::remove_user_file(Playlist);
    music->play();
    for (int pass = 0; pass < 40; ++pass) {
        fuzz::tick(100);
        fuzz::check(music->current() < i32(music->playlist().count()), "the track played is one of the list");
    }
    music->stop();
    music->clear_playlist();
    music->shuffle = 0;
    music->set_mode(OggPlayer::PlayOnce);
    return 0;
}
