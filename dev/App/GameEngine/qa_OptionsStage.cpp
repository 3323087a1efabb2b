// The options stage: its controls, what acts at once, and what is stored on leaving.
#include "App/GameEngine/qa_OptionsStage.h"

#include "App/GameEngine/qa_ConfigFile.h"
#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_MenuSound.h"
#include "App/GameEngine/qa_Messanger.h"
#include "Core/Config/Settings.h"
#include "Core/Debug/Log.h"
#include "Core/Entry/WinMain.h"
#include "Core/Runtime/Application.h"
#include "Core/Runtime/Core.h"
#include "Core/Text/Hash.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Gui/gui_CheckBox.h"
#include "Engine/Gui/gui_Cursor.h"
#include "Engine/Gui/gui_GuiEvent.h"
#include "Engine/Gui/gui_Slider.h"
#include "Engine/Gui/gui_WinEditBox.h"
#include "Win32/Input.h"

#include <cstdio>
#include <new>

namespace {
const char *const Category = "OptionsStage";
const char *const SettingsNotStored = "The settings could not be stored";

const u32 PlayStageId = stage_id("LevelPlayStage");

const u32 PlayId = hash_string("PUSH_BUTTON_PLAY");
const u32 MenuId = hash_string("PUSH_BUTTON_MENU");
const u32 FullScreenId = hash_string("CHECK_BOX_FULL_SCREEN");
const u32 MusicId = hash_string("CHECK_BOX_MUSIC");
const u32 EffectsId = hash_string("CHECK_BOX_EFFECTS");
const u32 VolumeId = hash_string("SLIDER_VOLUME");
const u32 BossKeyId = hash_string("BOSS_KEY_EDIT_BOX");

const u32 LeftButton = 0;
const u32 TypedCharacter = 2; // an edit box's event for a typed character
} // namespace

const char *const OptionsStage::ScreenFile = "./GUI/menu-Options.lcfg";

CasualGameStage *OptionsStage::create() { return new (std::nothrow) OptionsStage; }

OptionsStage::OptionsStage()
    : _volume_slider(nullptr), _music_check_box(nullptr), _effects_check_box(nullptr),
      _full_screen_check_box(nullptr), _show_confirm_check_box(nullptr), _boss_key_box(nullptr), _boss_key(0) {}

void OptionsStage::boss_key_text(u32 key, AString *out) {
    out->set("");
    if (key >= VK_F1 && key <= VK_F12)
        out->format("F%i", int(key - VK_F1 + 1));
}

void OptionsStage::on__enter() {
    _build_screen(root, ScreenFile);
    setup_cursor();
    show_screen(root, true);
    _find_controls();
    _load_settings();
}

void OptionsStage::_find_controls() {
    _volume_slider = find<Slider>(root, "SLIDER_VOLUME", ScreenFile);
    _music_check_box = find<CheckBox>(root, "CHECK_BOX_MUSIC", ScreenFile);
    _effects_check_box = find<CheckBox>(root, "CHECK_BOX_EFFECTS", ScreenFile);
    _full_screen_check_box = find<CheckBox>(root, "CHECK_BOX_FULL_SCREEN", ScreenFile);
    _show_confirm_check_box = find<CheckBox>(root, "CHECK_BOX_SHOW_CONFIRM", ScreenFile);
    _boss_key_box = find<WinEditBox>(root, "BOSS_KEY_EDIT_BOX", ScreenFile);
}

void OptionsStage::_load_settings() {
    const GameProfile::Data &profile = GameProfile::instance()->data;
    if (_volume_slider)
        _volume_slider->value = profile.audio_settings.volume;
    if (_music_check_box)
        _music_check_box->checked = profile.audio_settings.music ? 1 : 0;
    if (_effects_check_box)
        _effects_check_box->checked = profile.audio_settings.effects ? 1 : 0;
    _boss_key = profile.game_settings.boss_key;
    _show_boss_key();

    // The box shows what the game is in: a start in full screen that the display could
    // not show plays in a window, and the box shows the window.
    if (_full_screen_check_box)
        _full_screen_check_box->checked = Core::Instance()->is_fullscreen() ? 1 : 0;
    ConfigFile config;
    config.load();
    if (_show_confirm_check_box)
        _show_confirm_check_box->checked = config.get_bool("/config", "confirm", true) ? 1 : 0;
}

void OptionsStage::_show_boss_key() {
    AString text;
    boss_key_text(_boss_key, &text);
    set_item_text(_boss_key_box, text.text());
}

void OptionsStage::on__leave() {
    show_screen(root, false);
    _save_settings();
}

void OptionsStage::_save_settings() {
    GameProfile *profile = GameProfile::instance();
    GameProfile::AudioSettings &audio = profile->data.audio_settings;
    if (_volume_slider)
        audio.volume = _volume_slider->value;
    if (_music_check_box)
        audio.music = _music_check_box->checked != 0;
    if (_effects_check_box)
        audio.effects = _effects_check_box->checked != 0;
    profile->data.game_settings.boss_key = _boss_key;
    bool stored = profile->save();
    if (!stored)
        Log::error(Category, "the profile could not be stored\n");
    if (_full_screen_check_box || _show_confirm_check_box)
        stored = _save_config() && stored;
    if (!stored)
        Messanger::instance()->warn(SettingsNotStored);
}

bool OptionsStage::_save_config() {
    ConfigFile config;
    config.load();
    bool stored = true;
    if (_full_screen_check_box)
        stored = config.set_bool("/config/video", "fullscreen", _full_screen_check_box->checked != 0, false) && stored;
    if (_show_confirm_check_box)
        stored = config.set_bool("/config", "confirm", _show_confirm_check_box->checked != 0, true) && stored;
    if (!stored || !config.save()) {
        Log::error(Category, "the window and confirmation settings could not be stored\n");
        return false;
    }
    return true;
}

void OptionsStage::_apply_music_volume() {
    if (!_volume_slider)
        return;
    const bool on = !_music_check_box || _music_check_box->checked;
    MenuSound::set_music_gain(on ? _volume_slider->value : 0.0f);
}

void OptionsStage::_apply_effects_volume() {
    if (!_volume_slider)
        return;
    const bool on = !_effects_check_box || _effects_check_box->checked;
    MenuSound::set_effects_volume(on ? _volume_slider->value : 0.0f);
}

void OptionsStage::_apply_full_screen() {
    Render *render = VideoSystem::Instance()->render();
    if (!_full_screen_check_box || !render)
        return;
    const bool full = _full_screen_check_box->checked != 0;
    Core *core = Core::Instance();
    const i32 was_w = core->width(), was_h = core->height();
    // Full screen goes to a mode of the window's size as the settings give it; out of
    // it the window is the one they give, as the next start gives it. The two differ
    // for a window made to fit the display.
    if (full != core->is_fullscreen()) {
        DataTree settings;
        i32 width = was_w, height = was_h;
        if (settings::load(app_config_name, &settings))
            settings_window_size(settings, !full, &width, &height);
        core->set_size(width, height);
    }
    const i32 asked_w = core->width(), asked_h = core->height();
    const bool switched = render->switch_full_screen(full);
    // A display without a mode of the window's size keeps the window, and the device
    // said why: the box shows the window, and that is what is stored.
    const bool now = core->is_fullscreen();
    if (full && !now)
        core->set_size(was_w, was_h);
    // The picture is drawn to the new size, and the cursor reads the pointer so.
    Render2D *r2d = VideoSystem::Instance()->render2d();
    if (r2d && (core->width() != was_w || core->height() != was_h)) {
        r2d->scale_to_window(core->width(), core->height());
        Cursor::Instance()->inverse_screen_transform = r2d->screen_transform.inverse();
    }
    _full_screen_check_box->checked = now ? 1 : 0;
    if (!switched && now == full)
        Log::error(Category, "can't switch to %s\n", full ? "full screen" : "a window");
    // Said to whoever started the game too, as at a start in full screen.
    if (full && !now) {
        fprintf(stderr, "%s: the display offers no full-screen mode of %ix%i: the game stays in its window\n", app_id,
                asked_w, asked_h);
        fflush(stderr);
    }
}

void OptionsStage::on_gui_event(GuiEvent &e) {
    if (is_escape(e)) {
        app->switch_to_previous();
        return;
    }
    const u32 sender = hash_string(e.sender_id.text());
    if (e.device == GuiEvent::DeviceMouse && e.code != LeftButton)
        return;
    if (sender == BossKeyId && e.device <= GuiEvent::DeviceMouse) {
        if (e.device == GuiEvent::DeviceKeyboard) {
            if (e.code >= VK_F1 && e.code <= VK_F12)
                _boss_key = e.code;
            else if (e.code == VK_BACK)
                _boss_key = 0;
        }
        // A typed character is no key: the box never keeps other text.
        if (e.extra == TypedCharacter)
            _boss_key = 0;
        _show_boss_key();
    }
    const bool arrow = e.device == GuiEvent::DeviceKeyboard && (e.code == VK_LEFT || e.code == VK_RIGHT);
    if (sender == VolumeId && (arrow || e.device == GuiEvent::DeviceMouse)) {
        _apply_music_volume();
        _apply_effects_volume();
    }
    if (!is_activation(e))
        return;
    if (sender == PlayId)
        app->switch_to(PlayStageId);
    else if (sender == MenuId)
        app->switch_to_previous();
    else if (sender == FullScreenId)
        _apply_full_screen();
    else if (sender == MusicId)
        _apply_music_volume();
    else if (sender == EffectsId)
        _apply_effects_volume();
}
