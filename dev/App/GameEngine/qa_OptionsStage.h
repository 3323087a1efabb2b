// The options: full screen or window, music, sound effects, one volume for both,
// the boss key (F1 to F12) and whether a new game asks before it replaces a saved
// round. Sound and window changes act at once; everything is stored when the
// stage is left: sound and boss key in the profile, the rest in "Config.lcfg".
#pragma once

#include "App/GameEngine/qa_MenuStage.h"

class CheckBox;
class Slider;

class OptionsStage : public MenuStage {
public:
    static CasualGameStage *create();

    OptionsStage();

    void on__enter() override;
    void on__leave() override;
    void on_gui_event(GuiEvent &e) override;

    u32 boss_key() const { return _boss_key; }
    // "F<n>" for F1 to F12, empty for none (or a code of no function key).
    static void boss_key_text(u32 key, AString *out);

    static const char *const ScreenFile;

private:
    void _find_controls();
    void _load_settings();
    void _save_settings();
    // Full screen and the confirmation into the player's settings; false when they
    // could not be stored.
    bool _save_config();
    void _show_boss_key();
    void _apply_music_volume();
    void _apply_effects_volume();
    void _apply_full_screen();

    Slider *_volume_slider;
    CheckBox *_music_check_box;
    CheckBox *_effects_check_box;
    CheckBox *_full_screen_check_box;
    CheckBox *_show_confirm_check_box;
    ScreenItem *_boss_key_box;
    u32 _boss_key; // the virtual-key code, 112 (F1) to 123 (F12); 0 none
};
