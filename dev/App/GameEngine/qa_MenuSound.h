// The menus' sound: the music under the menus and the click that confirms a
// control. One instance listens to every menu screen after its stage, so each
// activation of a control plays the click.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Text/AString.h"
#include "Engine/Gui/gui_GuiEventHandler.h"

class DataNode;

class MenuSound : public GuiEventHandler {
public:
    // The one instance, made on first use and kept until the process ends.
    static MenuSound *instance();

    MenuSound();
    ~MenuSound() override;
    MenuSound(const MenuSound &) = delete;
    MenuSound &operator=(const MenuSound &) = delete;

    // Reads the names from a file ("select_sound", "bg_music" of its root), once:
    // later calls do nothing. A file that cannot be read leaves the instance
    // unconstructed, so a later call tries again.
    void construct(const char *file);
    void read_desc(const DataNode *node);
    // Applies the profile's volumes and starts the menu music, looping, unless
    // music already plays (that music goes on, whatever its track).
    void play_music();
    // The click, for Enter, a left click or an event of another device.
    void on_gui_event(GuiEvent &e) override;
    static bool clicks_for(const GuiEvent &e);

    // The music's gain: v clamped to 0..1 (within a millionth of an end, the end);
    // nothing without a music source.
    static void set_music_gain(f32 v);
    // The effects' volume, as it is.
    static void set_effects_volume(f32 v);
    // The volumes the profile asks for: its volume where music or effects are on, else 0.
    static void apply_profile_volumes();
    static f32 clamp_gain(f32 v);

    const AString &select_sound() const { return _select_sound; }
    const AString &bg_music() const { return _bg_music; }
    bool is_constructed() const { return _constructed; }

    // The file the main menu reads the names from.
    static const char *const File;

private:
    AString _select_sound;
    AString _bg_music;
    bool _constructed;
};
