// The game's application object, and the declaration that tells the engine what
// this program is.
#include "App/Game/QuorvexApp.h"

#include "App/Game/LevelPlayStage.h"
#include "App/GameEngine/qa_BossKey.h"
#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_HallOfFameStage.h"
#include "App/GameEngine/qa_HelpStage.h"
#include "App/GameEngine/qa_IntroStage.h"
#include "App/GameEngine/qa_LoginStage.h"
#include "App/GameEngine/qa_MainMenuStage.h"
#include "App/GameEngine/qa_Messanger.h"
#include "App/GameEngine/qa_OptionsStage.h"
#include "App/GameEngine/qa_Tournament.h"
#include "App/GameEngine/qa_TournamentStage.h"
#include "Core/Config/DataTree.h"
#include "Core/Config/Settings.h"
#include "Core/Debug/Log.h"
#include "Core/Entry/WinMain.h"
#include "Core/IO/FileSystem.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Runtime/Core.h"
#include "Core/Text/StringUtil.h"
#include "Driver/Audio/AudioSystem.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Gui/gui_ScreenItem.h"
#include "Engine/Internet/InternetSystem.h"
#include "Engine/Scene/VOEffectManager.h"
#include "Engine/Scene/World2D.h"
#include "Engine/Sound/AudioPlayer.h"
#include "Engine/Sound/OggPlayer.h"

#include <cstdio>
#include <cstring>
#include <new>

const char *const app_id = "vantas_pc";
const char *const app_config_name = "Config.lcfg";
const char *const app_folder_name = "vantas_pc";

Application *app_factory() { return QuorvexApp::create(); }

namespace {
const char *const Category = "QuorvexApp";
} // namespace

// Every stage of the program, made once at start-up.
const QuorvexApp::StageEntry QuorvexApp::Stages[] = {
    {"HallOfFameStage", &HallOfFameStage::create},
    {"HelpStage", &HelpStage::create},
    {"IntroStage", &IntroStage::create},
    {"LevelPlayStage", &LevelPlayStage::create},
    {"LoginStage", &LoginStage::create},
    {"MainMenuStage", &MainMenuStage::create},
    {"OptionsStage", &OptionsStage::create},
    {"TournamentStage", &TournamentStage::create},
};
const u32 QuorvexApp::StageCount = sizeof(Stages) / sizeof(Stages[0]);

// Loaded in this order at start-up and unloaded at exit, the sounds first.
const char *const QuorvexApp::SoundsPackage = "GameSounds";
const char *const QuorvexApp::Packages[] = {"Common", "MainMenu", "cursor"};
const u32 QuorvexApp::PackageCount = sizeof(Packages) / sizeof(Packages[0]);

const char *const QuorvexApp::LocalTableFile = "tournaments/local_tournament.xml";

QuorvexApp *QuorvexApp::_instance = nullptr;

QuorvexApp *QuorvexApp::instance() { return _instance; }

Application *QuorvexApp::create() {
    QuorvexApp *app = new (std::nothrow) QuorvexApp;
    _instance = app;
    return app;
}

void QuorvexApp::Config::describe(Descriptor &d) {
    d.name = "QuorvexApp::Config";
    d.add("debug_enabled", &Config::debug_enabled);
    d.add("profiling_enabled", &Config::profiling_enabled);
    d.add("bypass_menu", &Config::bypass_menu);
    d.add("round_key", &Config::round_key);
    d.add("code_word", &Config::code_word);
}

void QuorvexApp::Config::reset() {
    debug_enabled = false;
    profiling_enabled = false;
    bypass_menu = false;
    round_key.set("");
    code_word.set("");
}

QuorvexApp::QuorvexApp() : _made(mem_std()) {}

QuorvexApp::~QuorvexApp() {
    for (CasualGameStage *stage : _made)
        delete stage;
    if (_instance == this)
        _instance = nullptr;
}

void QuorvexApp::_register_components() {
    // The engine systems in the order they come up, are stepped and go down.
    Component *const systems[] = {
        InputSystem::instance(), VideoSystem::Instance(), AudioSystem::Instance(),
        World2D::Instance(),     InternetSystem::Instance(),
    };
    Core *core = Core::Instance();
    for (Component *system : systems)
        core->register_component(system);
}

namespace {

// One folder of the per-user folder and what comes with the program for it.
void provide(const AString &user_folder, const char *folder, const char *shipped) {
    FileSystem *files = FileSystem::Instance();
    AString target(user_folder.text());
    target.append(folder);
    if (!files->create_directory(target.text()))
        Log::error(Category, "can't create \"%s\"\n", target.text());
    AString source;
    files->content_path(shipped, &source);
    if (!files->copy_files(source.text(), target.text()))
        Log::error(Category, "can't copy \"%s\" into \"%s\"\n", source.text(), target.text());
}

// A folder that is not there, or holds the running copy's lock and nothing else
// (the program's entry made it for the lock), is a first run's.
bool is_new(const AString &folder) {
    FileSystem *files = FileSystem::Instance();
    if (!files->directory_exists(folder.text()))
        return true;
    AString pattern(folder.text());
    pattern.append("/*");
    DynArray<AString> found(mem_tmp());
    files->enum_dirs(pattern.text(), &found);
    if (!found.is_empty())
        return false;
    files->enum_files(pattern.text(), &found);
    if (found.count() != 1)
        return false;
    AString name;
    StringUtil::split_path(found[0].text(), nullptr, &name);
    return strcmp(name.text(), InstanceLockFile) == 0;
}

// The profile: whole, and holding the profile record.
void check_profile(const AString &folder) {
    AString path(folder.text());
    path.append("/");
    path.append(GameProfile::FileName);
    DataTree tree;
    AString why;
    settings::FileState state = settings::read_whole(path.text(), &tree, &why, settings::LargestFile);
    if (state == settings::FileRead && !tree.find_node(GameProfile::RecordName)) {
        why.format("it holds no \"%s\"", GameProfile::RecordName);
        state = settings::FileDamaged;
    }
    if (state == settings::FileDamaged)
        QuorvexApp::set_aside_damaged(path.text(), why.text(), "the shipped profile is used");
}

// A tournament's file: whole, and a table the game can read.
void check_table(const char *path, const char *instead) {
    DataTree tree;
    AString why;
    settings::FileState state = settings::read_whole(path, &tree, &why, Tournament::LargestFile);
    if (state == settings::FileRead) {
        tree.clear(); // not held while the table reads it again
        Tournament table;
        if (!table.load(path)) {
            why.set("it holds no tournament table the game can read");
            state = settings::FileDamaged;
        }
    }
    if (state == settings::FileDamaged)
        QuorvexApp::set_aside_damaged(path, why.text(), instead);
}

void check_tables(const AString &folder) {
    AString local(folder.text());
    local.append("/");
    local.append(QuorvexApp::LocalTableFile);
    check_table(local.text(), "an empty local table takes its place");
    AString pattern(folder.text());
    pattern.append("/tournaments/tournament*.xml");
    DynArray<AString> found(mem_tmp());
    FileSystem *files = FileSystem::Instance();
    files->enum_files(pattern.text(), &found);
    for (const AString &file : found)
        check_table(file.text(), "the tournament comes again with the next synchronization");
    // A folder of a table's name would keep the tournament from being stored.
    files->enum_dirs(pattern.text(), &found);
    for (const AString &file : found)
        check_table(file.text(), "the tournament comes again with the next synchronization");
}

} // namespace

void QuorvexApp::set_aside_damaged(const char *path, const char *why, const char *instead) {
    AString aside, line;
    settings::set_aside(path, &aside);
    settings::damage_line(path, why, aside.text(), instead, &line);
    Log::warning(Category, "%s", line.text());
    fprintf(stderr, "%s: %s", app_id, line.text());
    fflush(stderr);
}

bool QuorvexApp::set_aside_folder(const char *path, const char *instead) {
    FileSystem *files = FileSystem::Instance();
    // directory_exists is true of a file too.
    if (!files->directory_exists(path) || files->is_file(path))
        return false;
    set_aside_damaged(path, "it is a folder", instead);
    return true;
}

void QuorvexApp::_prepare_user_folder() {
    FileSystem *files = FileSystem::Instance();
    AString folder;
    FileSystem::get_app_data_dir(&folder);
    if (folder.is_empty()) {
        Log::error(Category, "no application-data folder: nothing of the player's is kept\n");
        return;
    }
    folder.append("/");
    folder.append(app_id);
    if (is_new(folder)) {
        provide(folder, "/tournaments/", "./tournaments/*.xml");
        provide(folder, "/GameSettings/", "./GameSettings/game-profile.lcfg");
    }
    // What the game reads of the player's must be whole: a damaged file goes aside
    // and the shipped one, or an empty table, takes its place.
    check_profile(folder);
    check_tables(folder);
    // Results are recorded into the local table: without its file they would go
    // to a table of no tournament. The empty one that comes with the program takes
    // its place.
    AString local(folder.text());
    local.append("/");
    local.append(LocalTableFile);
    if (files->exists(local.text()))
        return;
    Log::warning(Category, "\"%s\" is missing: an empty local table takes its place\n", local.text());
    provide(folder, "/tournaments/", LocalTableFile);
}

void QuorvexApp::_initialize() {
    _prepare_user_folder();
    ScreenItem::register_widget_types();
    // The effect manager joins the per-tick list now, so that effects handed to it
    // are stepped from the next tick on.
    VOEffectManager::Instance();
    for (const StageEntry &entry : Stages)
        StageRegistry::add(stage_id(entry.name), entry.create);
    ResourceCache *cache = ResourceCache::Instance();
    if (_start_sound())
        cache->load_package(SoundsPackage);

    FileSystem *files = FileSystem::Instance();
    AString settings(files->working_dir());
    settings.append("/GameSettings");
    if (!files->directory_exists(settings.text()) && !files->create_directory(settings.text()))
        Log::error(Category, "can't create \"%s\"\n", settings.text());

    _read_config();
    cache->add_package_dir("GUI");
    for (const char *package : Packages)
        cache->load_package(package);
    _make_stages();
    GameProfile::instance()->set_file(GameProfile::FileName);
    BossKey::instance();
    switch_to(stage_id("IntroStage"));
    if (_config.profiling_enabled)
        start();
}

bool QuorvexApp::_start_sound() {
    // Without a sound device the players stay silent and the game plays on; the
    // sounds are then not loaded, as nothing could hold them. The audio system has
    // logged why; the game says once what that means.
    const bool music = OggPlayer::Initialize();
    const bool effects = AudioPlayer::Initialize();
    if (!AudioSystem::Instance()->device()) {
        Log::warning(Category, "no sound device: the game plays silently\n");
        return false;
    }
    if (!music)
        Log::error(Category, "OggPlayer didn't initialize!!! The game plays without music\n");
    if (!effects)
        Log::error(Category, "AudioPlayer didn't initialize!!! The game plays without sound effects\n");
    return effects;
}

void QuorvexApp::_read_config() {
    DataTree tree;
    if (!settings::load(app_config_name, &tree) || !tree.root())
        return;
    if (const DataNode *app = tree.get_node_by_path("/config/app"))
        _config.from_tree(app);
}

void QuorvexApp::_make_stages() {
    for (u32 i = 0; i < StageRegistry::count(); ++i) {
        CasualGameStage *stage = StageRegistry::factory(i)();
        if (!stage) {
            Log::error(Category, "out of memory making stage %u\n", StageRegistry::id(i));
            continue;
        }
        stage->id = StageRegistry::id(i);
        _made.append(stage);
    }
    for (CasualGameStage *stage : _made)
        add_stage(stage, stage->id);
}

void QuorvexApp::_uninitialize() {
    // However the program ends (the window closed, a signal, a quit button), the
    // current stage is left first: the play stage keeps its round.
    leave_current();
    if (_config.profiling_enabled)
        stop();
    // Every pending effect tells its handlers before the objects that handle them go.
    VOEffectManager::Instance()->clear();
    // A warning still shown draws with the packages' fonts: it goes before they do.
    Messanger::instance()->clear();
    OggPlayer::Uninitialize();
    AudioPlayer::Uninitialize();
    ResourceCache *cache = ResourceCache::Instance();
    cache->unload_package(SoundsPackage);
    for (const char *package : Packages)
        cache->unload_package(package);
    GameProfile::instance()->save();
}
