// The menus' music and click, and the volume rule the menus share.
#include "App/GameEngine/qa_MenuSound.h"

#include "App/GameEngine/qa_GameProfile.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Driver/Audio/AudioDevice.h"
#include "Engine/Gui/gui_DescKeys.h"
#include "Engine/Gui/gui_GuiEvent.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/OggPlayer.h"
#include "Win32/Input.h"

namespace {
// Holds the names of the menu track and the click, read once from a description, and plays them
// through the shared music and effects players. The names come first: with an empty name,
// play_music starts no track and on_gui_event plays no click. Volumes come from the player's
// profile and are applied on each play_music, even when the music is already running.
const char *const Category = "MenuSound";
const f32 GainEpsilon = 0.000001f;
const u32 LeftButton = 0;
} // namespace

const char *const MenuSound::File = "./GUI/menu-Sound.lcfg";

MenuSound *MenuSound::instance() {
    static MenuSound *sound = new MenuSound; // kept until the process ends
    return sound;
}

MenuSound::MenuSound() : _constructed(false) {}

MenuSound::~MenuSound() {}

void MenuSound::construct(const char *file) {
    if (_constructed)
        return;
    DataTree tree;
    DataParser parser;
    // Returning here leaves _constructed false, which is what lets a later call read the file
    // again.
    if (!file || !parser.parse(file, &tree) || !tree.root()) {
        // The menus stay silent; the next menu entry tries again.
        Log::error(Category, "can't read \"%s\": the menus have no music and no click\n", file ? file : "");
        return;
    }
    read_desc(tree.root());
}

void MenuSound::read_desc(const DataNode *node) {
    if (_constructed || !node)
        return;
    _select_sound.set(DescKeys::string(node, "select_sound", "", Category));
    _bg_music.set(DescKeys::string(node, "bg_music", "", Category));
    // Set even if a name came out empty: a file that was read is not read again, and the missing
    // sound stays silent.
    _constructed = true;
}

f32 MenuSound::clamp_gain(f32 v) {
    // Written as a negated comparison because NaN fails every comparison. So NaN, -0.5 and
    // 0.0000005 give 0, 0.9999995 gives 1, and 0.4 passes unchanged.
    if (!(v >= GainEpsilon)) // NaN too
        return 0.0f;
    if (v > 1.0f - GainEpsilon)
        return 1.0f;
    return v;
}

void MenuSound::set_music_gain(f32 v) {
    if (AudioSource *source = OggPlayer::Instance()->source())
        source->set_gain(clamp_gain(v));
}

void MenuSound::set_effects_volume(f32 v) { AudioPlayer::Instance()->set_volume(v); }

// With volume 0.7, music off and effects on, the music gets gain 0 and the effects 0.7.
void MenuSound::apply_profile_volumes() {
    const GameProfile::AudioSettings &audio = GameProfile::instance()->data.audio_settings;
    set_music_gain(audio.music ? audio.volume : 0.0f);
    set_effects_volume(audio.effects ? audio.volume : 0.0f);
}

void MenuSound::play_music() {
    // Done before the early return below, so changed settings reach music that is already playing.
    apply_profile_volumes();
    OggPlayer *music = OggPlayer::Instance();
    AudioSource *source = music->source();
    // Turning music off keeps it playing at gain 0, so turning it on again does
    // not start the track over.
    if (music->is_initialized() && source && source->is_playing())
        return;
    if (_bg_music.is_empty())
        return;
    // Emptied first, so that the menu track is the one entry left to loop.
    music->clear_playlist();
    music->add_track(_bg_music.text());
    music->set_mode(OggPlayer::LoopTrack);
    music->play();
}

bool MenuSound::clicks_for(const GuiEvent &e) {
    if (e.device == GuiEvent::DeviceKeyboard)
        return e.code == VK_RETURN;
    if (e.device == GuiEvent::DeviceMouse)
        return e.code == LeftButton && e.extra == 0; // a drag's moves carry 1
    return true;
}

void MenuSound::on_gui_event(GuiEvent &e) {
    if (clicks_for(e) && !_select_sound.is_empty())
        AudioPlayer::Instance()->play_sound(_select_sound.text(), false, true);
}
