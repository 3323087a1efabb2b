// The game's application object: the engine systems it registers, the per-user
// folder it provides on the first run, its packages and settings, every stage of
// the program made at start-up, the player profile, the boss key, the intro as the
// first stage, and the frame profiler when the settings ask for it.
#pragma once

#include "App/Game/FrameProfiler.h"
#include "App/GameEngine/qa_CasualGameStage.h"
#include "App/GameEngine/qa_Layout.h"
#include "App/GameEngine/qa_MultiStageApp.h"
#include "Core/Containers/Array.h"
#include "Core/Text/AString.h"

class QuorvexApp : public MultiStageApp, public FrameProfiler {
public:
    // The settings of "/config/app" in "Config.lcfg"; read, never written.
    struct Config : LayoutImpl<Config> {
        Config() { reset(); }
        static void describe(Descriptor &d);
        void reset() override;

        bool debug_enabled;
        bool profiling_enabled;
        bool bypass_menu;
        // The saved round's scramble key; empty: the round is kept plain.
        AString round_key;
        // Typed during play with debug_enabled, ends the round; empty: none.
        AString code_word;
    };

    // The game's one application, recorded by app_factory; null before.
    static QuorvexApp *instance();
    static Application *create();

    QuorvexApp();
    // Deletes the stages it made.
    ~QuorvexApp() override;

    // The per-user folder on the first run: "tournaments" with the tournament
    // files that come with the program, "GameSettings" with the default profile.
    // A folder that is there is left as it is, but a missing local table is put back.
    static void _prepare_user_folder();
    // A file of the player's that the game finds damaged goes aside whole, never
    // deleted; the log and the error output say so in one line, with what the game
    // does `instead`.
    static void set_aside_damaged(const char *path, const char *why, const char *instead);
    // A folder standing where a file of the player's belongs goes aside the same way:
    // nothing could be stored in its place. True when there was one.
    static bool set_aside_folder(const char *path, const char *instead);

    const Config &config() const { return _config; }

    // The stages of the program by class name, each with its factory.
    struct StageEntry {
        const char *name;
        StageFactory create;
    };
    static const StageEntry Stages[];
    static const u32 StageCount;

    static const char *const Packages[];
    static const u32 PackageCount;
    static const char *const SoundsPackage;
    static const char *const LocalTableFile;

protected:
    void _register_components() override;
    void _initialize() override;
    void _uninitialize() override;

private:
    // False when sound effects cannot be played.
    bool _start_sound();
    void _read_config();
    void _make_stages();

    static QuorvexApp *_instance;
    Config _config;
    Array<CasualGameStage *> _made;
};
