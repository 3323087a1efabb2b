// Start-up, main loop and shutdown of the program, in their fixed order.
#include "Core/Entry/WinMain.h"

#include "Core/Console/ConsoleWindow.h"
#include "Core/Runtime/Core.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Config/Settings.h"
#include "Core/Debug/DebugManager.h"
#include "Core/IO/FileSystem.h"
#include "Core/Debug/HeldLogOutput.h"
#include "Core/Debug/Log.h"
#include "Core/Debug/SystemReason.h"
#include "Core/Console/ConsoleLogOutput.h"
#include "Core/Debug/LogOutput.h"
#include "Core/Debug/MemoryReport.h"
#include "Core/Entry/MainWindow.h"
#include "Core/Memory/Memory.h"
#include "Core/Resource/InputDataFile.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/Script/ScriptEnv.h"
#include "Core/Containers/DynArray.h"
#include "Win32/Display.h"
#include "Win32/FileOps.h"
#include "Win32/InstanceLock.h"
#include "Win32/Module.h"
#include "Win32/MsgBox.h"
#include "Win32/Process.h"
#include "Win32/SysTime.h"
#include "Win32/Window.h"

#include <cstdio>
#include <cstring>

namespace {

enum : u32 { TextSize = 1024 };

// Joins with '/'; an overlong result is refused rather than cut to another path.
bool join(char *out, u32 size, const char *a, const char *b, const char *c = nullptr) {
    int n = c ? snprintf(out, size, "%s/%s/%s", a, b, c) : snprintf(out, size, "%s/%s", a, b);
    if (n < 0 || static_cast<u32>(n) >= size) {
        Log::error("WinMain", "path too long: \"%s/%s%s%s\"\n", a, b, c ? "/" : "", c ? c : "");
        out[0] = 0;
        return false;
    }
    return true;
}

f64 ms_since(i64 begin) {
    return static_cast<f64>(Timer::now() - begin) * 1000.0 / static_cast<f64>(Timer::frequency());
}

// Typed reads that refuse a value of another type with a log line instead of
// stopping the program on a mistyped configuration.
DataAttribute *typed(const DataNode *node, const char *node_path, const char *key, bool (DataAttribute::*is)() const,
                     const char *type_name) {
    DataAttribute *a = node ? node->find_attribute(key) : nullptr;
    if (a && !(a->*is)()) {
        Log::warning("WinMain", "\"%s\" of \"%s\" is not a %s, ignored\n", key, node_path, type_name);
        return nullptr;
    }
    return a;
}

bool read_bool(const DataNode *node, const char *node_path, const char *key, bool fallback) {
    DataAttribute *a = typed(node, node_path, key, &DataAttribute::is_bool, "bool");
    return a ? static_cast<bool>(*a) : fallback;
}

DataAttribute *read_number(const DataNode *node, const char *node_path, const char *key) {
    return typed(node, node_path, key, &DataAttribute::is_number, "number");
}

// Truncated toward zero, kept to a size a window can have.
i32 window_size(const DataAttribute *a, i32 fallback) {
    f32 v = static_cast<f32>(*a);
    if (!settings::side_in_range(v)) {
        Log::warning("main", "window size %g out of range, using %i\n", static_cast<f64>(v), fallback);
        return fallback;
    }
    return static_cast<i32>(v);
}

struct Settings {
    bool log_enabled = false;
    bool console_enabled = false;
    bool fullscreen = false;
    i32 width = 200;
    i32 height = 100;
    bool has_caption = false;
    const char *caption = nullptr; // lives in the configuration tree
    bool has_icon = false;
    const char *icon = nullptr; // null: the system's application icon
    const DataNode *window = nullptr; // "/config/video/window", in the configuration tree
    bool fitted = false;              // the window was made to fit the display's usable area
    RECT usable = {0, 0, 0, 0};       // that area
    i32 asked_width = 0, asked_height = 0; // the window's size before the fit
};

void read_app(DataTree &tree, Settings *s) {
    DataNode *app = tree.get_node_by_path("/config/app");
    s->log_enabled = read_bool(app, "/config/app", "log_enabled", false);
    s->console_enabled = read_bool(app, "/config/app", "console_enabled", false);
}

// The client size of a window: the "window" node's, 200 x 100 without both its sizes.
void read_window_size(Settings *s) {
    s->width = 200;
    s->height = 100;
    DataAttribute *w = read_number(s->window, "/config/video/window", "width");
    DataAttribute *h = read_number(s->window, "/config/video/window", "height");
    if (w && h) {
        s->width = window_size(w, 200);
        s->height = window_size(h, 100);
    }
}

void say_fitted(i32 asked_w, i32 asked_h, const RECT &usable, i32 width, i32 height) {
    Log::warning("WinMain",
                 "a window of %ix%i does not fit the display's usable area of %ix%i: the game plays in a window of "
                 "%ix%i, the picture scaled to it\n",
                 asked_w, asked_h, int(usable.right - usable.left), int(usable.bottom - usable.top), width, height);
}

// A window larger than the display's usable area would reach past it, out of the
// player's reach, and its picture would take memory in proportion: it is made to fit,
// the picture scaled to it as to any size, and one line says so.
bool fit_to_display(i32 *width, i32 *height, RECT *usable) {
    const i32 asked_w = *width, asked_h = *height;
    if (!platform_fit_window(MainWindowStyle, width, height, usable))
        return false;
    say_fitted(asked_w, asked_h, *usable, *width, *height);
    return true;
}

// The window the settings give, made to fit the display with the frame assumed for it:
// the size the game then plays in, unless the frame the window manager draws once the
// window is shown leaves less room (place_window). The line is said there.
void fit_window(Settings *s) {
    s->asked_width = s->width;
    s->asked_height = s->height;
    s->fitted = platform_fit_window(MainWindowStyle, &s->width, &s->height, &s->usable) != FALSE;
    entry::window_width = s->width;
    entry::window_height = s->height;
}

// The shown window at the usable area's corner, its frame as the window manager draws
// it included, and smaller where that frame leaves less room than the one assumed; the
// line on a window made to fit, once, with the size it has.
void place_window(Settings *s, HWND window) {
    int width = s->asked_width, height = s->asked_height;
    if (platform_place_in_usable_area(window, &width, &height)) {
        s->fitted = true;
        s->width = width;
        s->height = height;
        Core::Instance()->set_size(width, height);
        entry::window_width = width;
        entry::window_height = height;
    }
    if (s->fitted)
        say_fitted(s->asked_width, s->asked_height, s->usable, s->width, s->height);
}

void read_video_debug_wnd(DataTree &tree, Settings *s) {
    if (DataNode *video = tree.get_node_by_path("/config/video")) {
        s->fullscreen = read_bool(video, "/config/video", "fullscreen", false);
        s->window = video->find_child("window");
        if (!s->fullscreen) {
            read_window_size(s);
        } else if (DataNode *screen = video->find_child("screen")) {
            DataAttribute *x = read_number(screen, "/config/video/screen", "xres");
            DataAttribute *y = read_number(screen, "/config/video/screen", "yres");
            if (!x || !y) {
                Log::warning("main", "screen resolution not specified, using 640x480\n");
                s->width = 640;
                s->height = 480;
            } else {
                s->width = window_size(x, 640);
                s->height = window_size(y, 480);
            }
        }
        // Read for its type check only: the loop never limits the frame rate.
        (void)read_number(video, "/config/video", "max_fps");
    }
    if (DataNode *debug = tree.get_node_by_path("/config/debug")) {
        Log::set_trace_call_stack_on_error(read_bool(debug, "/config/debug", "trace_call_stack_on_error", false));
        Log::set_trace_call_stack_on_warning(read_bool(debug, "/config/debug", "trace_call_stack_on_warning", false));
        if (read_bool(debug, "/config/debug", "dump_all_scripts", false))
            if (ScriptEnv *env = ScriptEnv::instance())
                env->set_flags(ScriptEnv::FlagListing);
    }
    if (DataNode *wnd = tree.get_node_by_path("/config/wnd")) {
        s->has_caption = true;
        DataAttribute *caption = typed(wnd, "/config/wnd", "caption", &DataAttribute::is_string, "string");
        s->caption = caption ? static_cast<const char *>(*caption) : "App";
        s->has_icon = true;
        DataAttribute *icon = typed(wnd, "/config/wnd", "icon", &DataAttribute::is_string, "string");
        s->icon = icon ? static_cast<const char *>(*icon) : nullptr;
    }
}

} // namespace

void program_location(const char *first_arg, char *out, u32 size) {
    if (!out || size == 0)
        return;
    snprintf(out, size, "%s", ".");
    if (!first_arg || !*first_arg)
        return;
    char arg[TextSize];
    snprintf(arg, sizeof(arg), "%s", first_arg);
    const char *slash = strrchr(arg, '/');
    const char *back = strrchr(arg, '\\');
    const char *sep = slash > back ? slash : back;
    if (!sep || sep == arg)
        return;
    u32 n = static_cast<u32>(sep - arg);
    if (n >= size)
        return; // "." rather than a cut folder
    memcpy(out, arg, n);
    out[n] = 0;
}

const char *const InstanceLockFile = "instance.lock";
const char *const AlreadyRunningText = "The game is already running.";

namespace {

// What the phases of a run hand on to each other.
struct Run {
    HINSTANCE instance = nullptr;
    const AppDeclaration *declaration = nullptr;
    HMODULE riched = nullptr;
    char location[TextSize] = {};
    char app_data[TextSize] = {};
    AString shipped; // the settings beside the program
    AString player;  // the player's over them; empty when there is no per-user folder
    settings::FileState shipped_state = settings::FileMissing;
    settings::FileState player_state = settings::FileMissing;
    AString shipped_why, why;           // what is wrong with either file
    AString notice;                     // what the log must say once it is open
    DynArray<HeldLogOutput::Line> held; // what was logged before it was
    PlatformInstanceLock *lock = nullptr;
    Settings settings;
    i64 start_stamp = 0;
    Application *app = nullptr;
};

// What the lines for whoever started the program begin with, those of the game
// about the player's files included: the program's id.
const char *speaker(const Run *run) { return run->declaration->id ? run->declaration->id : "program"; }

// The rich-edit library, the program's folder, the file system rooted in the
// per-user folder, and where the settings are.
void find_files(Run *run) {
    const AppDeclaration &d = *run->declaration;
    entry::instance = run->instance;
    run->riched = LoadLibraryA("riched20.dll");

    int argc = 0;
    char **argv = platform_command_line_args(&argc);
    program_location(argc > 0 ? argv[0] : nullptr, run->location, sizeof(run->location));

    FileSystem *files = FileSystem::Instance();
    InputDataFile::register_pool();
    files->set_program_dir(run->location);
    char shell_path[MAX_PATH];
    shell_path[0] = 0;
    if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, shell_path) < 0)
        shell_path[0] = 0;
    snprintf(run->app_data, sizeof(run->app_data), "%s", shell_path);
    char working[TextSize];
    if (!d.folder_name || !join(working, sizeof(working), run->app_data, d.folder_name))
        snprintf(working, sizeof(working), "%s", run->location);
    files->set_working_dir(working);

    const char *name = d.config_name ? d.config_name : "";
    settings::shipped_path(name, &run->shipped);
    settings::player_path(name, &run->player);
}

// Both layers into the tree, changing no file: a damaged player's file is only
// noted here, and left out. The only reading of the files during the start: the
// others take the tree (settings::hold).
void read_layers(Run *run, DataTree *tree) {
    run->shipped_state = settings::read_shipped(run->shipped.text(), tree, &run->shipped_why);
    if (run->player.is_empty())
        return;
    DataTree mine;
    run->player_state = settings::read_overrides(run->player.text(), &mine, &run->why);
    if (run->player_state != settings::FileRead)
        return;
    settings::keep_window_sides(tree, &mine, run->player.text());
    settings::overlay(tree, mine, run->player.text());
}

// The window title the settings give, for a message before the window exists.
const char *caption_of(const DataTree &tree) {
    DataNode *config = tree.root() ? tree.root()->find_child("config") : nullptr;
    DataNode *wnd = config ? config->find_child("wnd") : nullptr;
    DataAttribute *caption = wnd ? wnd->find_attribute("caption") : nullptr;
    return caption && caption->is_string() ? static_cast<const char *>(*caption) : "App";
}

// One copy of the program per per-user folder: the lock on a file there, which the
// system drops when the process ends. A second copy asks the first one to bring its
// window forward and say so over it, and ends before it has touched any file. ExitOk
// when this copy may go on, else the exit code.
int hold_user_folder(Run *run, const DataTree &tree) {
    FileSystem *files = FileSystem::Instance();
    const char *folder = files->working_dir();
    char path[TextSize];
    if (!join(path, sizeof(path), folder, InstanceLockFile))
        return ExitOk;
    if (!files->directory_exists(folder))
        files->create_directory(folder);
    DWORD holder = 0;
    run->lock = platform_lock_instance(path, &holder);
    if (run->lock) {
        platform_set_instance_notice(AlreadyRunningText, caption_of(tree));
        return ExitOk;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION) {
        AString line;
        line.format("no lock on \"%s\" (%s): a second copy of the program would not be stopped\n", path,
                    SystemReason(error).text);
        run->notice.append(line.text());
        return ExitOk;
    }
    // The first copy says it in a box over its window, which it keeps above: a box of
    // this one could end below the window raised. Said also where the program was
    // started from, as the lines about the player's files are.
    const bool asked = platform_raise_instance(holder);
    fprintf(stderr, "%s: %s\n", speaker(run), AlreadyRunningText);
    fflush(stderr);
    // A first copy that cannot be asked cannot say it: this one does, in a box for a
    // player without a terminal (headless it would be the same text once more).
    if (!asked && !platform_is_headless())
        MessageBoxA(nullptr, AlreadyRunningText, caption_of(tree), MB_OK | MB_ICONINFORMATION);
    return ExitAlreadyRunning;
}

// A line for the log and, as the log may not exist, for whoever started the program.
void say(Run *run, const char *line) {
    fprintf(stderr, "%s: %s", speaker(run), line);
    run->notice.append(line);
}

// What the reading found, now that this copy owns the per-user folder: a damaged
// player's file goes aside. Without settings there is no log to say so: whoever
// started the program is told on the error output.
void report_layers(Run *run) {
    AString line;
    if (run->shipped_state == settings::FileDamaged) {
        line.set("\"");
        line.append(run->shipped.text());
        line.append("\" cannot be used (");
        line.append(run->shipped_why.text());
        line.append(")\n");
        say(run, line.text());
    } else if (run->shipped_state == settings::FileMissing && run->player_state != settings::FileRead) {
        line.set("no settings at \"");
        line.append(run->shipped.text());
        line.append("\": running with the defaults, without a log\n");
        say(run, line.text());
    }
    if (run->player_state == settings::FileDamaged) {
        AString aside;
        settings::set_aside(run->player.text(), &aside);
        settings::damage_line(run->player.text(), run->why.text(), aside.text(), "the shipped settings are used",
                              &line);
        say(run, line.text());
    }
    fflush(stderr);
}

// The first reading: only what decides about the log.
void read_log_settings(Run *run, DataTree *tree) {
    if (!tree->is_empty())
        read_app(*tree, &run->settings);
}

// Until the log is open, what is logged is held for it.
void hold_lines(Run *run) {
    HeldLogOutput::hold_into(&run->held);
    Log::register_output_type(held_log_output_id(), &HeldLogOutput::create);
    Log::add_output(held_log_output_id());
}

void stop_holding_lines() {
    Log::remove_output(held_log_output_id());
    HeldLogOutput::hold_into(nullptr);
}

// The log's outputs, its opening line, what was logged before, and the crash reporter.
void open_log(Run *run) {
    stop_holding_lines();
    if (run->settings.log_enabled) {
        Log::add_output(file_log_output_id());
        Log::add_output(debug_log_output_id());
        Log::enable_output(file_log_output_id(), true);
        Log::enable_output(debug_log_output_id(), true);
    }
    Log::open();
    Log::info("main", "starting up...\n");
    HeldLogOutput::write(run->held);
    run->held.clear();
    if (!run->notice.is_empty())
        Log::warning("main", "%s", run->notice.text());
    run->start_stamp = Timer::now();
    DebugManager::Instance().initialize();
}

// The rest of the settings, with the log in place: window, video, debug. The tree
// keeps them for the components.
void read_settings(Run *run, DataTree *tree) {
    const char *name = run->declaration->config_name;
    const bool read = run->shipped_state == settings::FileRead || run->player_state == settings::FileRead;
    if (name && *name && read)
        read_video_debug_wnd(*tree, &run->settings);
    else
        run->settings = Settings{run->settings.log_enabled, run->settings.console_enabled};
    entry::window_width = run->settings.width;
    entry::window_height = run->settings.height;
}

// Full screen in a size the display does not offer cannot be shown: the game plays in
// the window the settings give, and says so in one line.
void play_in_window(Run *run) {
    Settings &settings = run->settings;
    const i32 width = settings.width, height = settings.height;
    settings.fullscreen = false;
    read_window_size(&settings);
    fit_window(&settings);
    AString line;
    line.format("the display offers no full-screen mode of %ix%i: the game plays in a window of %ix%i\n", width, height,
                settings.width, settings.height);
    Log::warning("WinMain", "%s", line.text());
    fprintf(stderr, "%s: %s", speaker(run), line.text());
    fflush(stderr);
}

// The main window's client size as settled here, whatever the settings said (full
// screen's, the window's where the display lacks that mode, a stand-in for a side out
// of range), is the one the readers after it take: the sprite batcher scales the
// picture to it.
void settle_window_size(const Run *run, DataTree *tree) {
    settings::put_number(tree, "/config/video/window", "width", f32(run->settings.width));
    settings::put_number(tree, "/config/video/window", "height", f32(run->settings.height));
    settings::hold(run->declaration->config_name, tree);
}

// The window class, the main window, Core on it, and the console. ExitOk when all
// went well, else the exit code.
int open_window(Run *run) {
    if (run->settings.fullscreen && !platform_display_offers(run->settings.width, run->settings.height)) {
        play_in_window(run);
    } else if (!run->settings.fullscreen) {
        fit_window(&run->settings);
    }
    const Settings &settings = run->settings;
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = &MainWndProc;
    wc.hInstance = run->instance;
    if (settings.has_icon)
        wc.hIcon = settings.icon ? LoadIconA(run->instance, settings.icon) : LoadIconA(nullptr, IDI_APPLICATION);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = MainWindowClass;
    if (!RegisterClassA(&wc)) {
        Log::error("WinMain", "failed to register window class\n");
        return ExitStartupFailed;
    }

    Core *core = Core::Instance();
    core->set_size(settings.width, settings.height);
    DWORD style = settings.fullscreen ? WS_POPUP : MainWindowStyle;
    RECT rect;
    if (!SetRect(&rect, 0, 0, settings.width, settings.height)) {
        Log::error("WinMain", "failed to set rect\n");
        return ExitStartupFailed;
    }
    if (!AdjustWindowRect(&rect, style, FALSE)) {
        Log::error("WinMain", "failed to adjust window rect\n");
        return ExitStartupFailed;
    }

    // A window is made at the usable area's corner, and put there again once its frame
    // can be read (place_window).
    const int x = settings.fullscreen ? 0 : int(settings.usable.left + rect.left);
    const int y = settings.fullscreen ? 0 : int(settings.usable.top + rect.top);
    HWND window = CreateWindowExA(0, MainWindowClass, settings.caption ? settings.caption : "", style, x, y,
                                  rect.right - rect.left, rect.bottom - rect.top, GetDesktopWindow(), nullptr,
                                  run->instance, nullptr);
    if (!window) {
        Log::error("WinMain", "failed to create app window\n");
        // Without a display the game would have nothing to show: whoever started it
        // is told which display it tried and how to run it all the same.
        if (*platform_no_display()) {
            AString line;
            line.format("the game's window cannot be made: %s (SDL_VIDEODRIVER=dummy runs the game without a window)\n",
                        platform_no_display());
            Log::error("WinMain", "%s", line.text());
            fprintf(stderr, "%s: %s", speaker(run), line.text());
            fflush(stderr);
        }
        return ExitNoWindow;
    }
    entry::main_window = window;
    core->initialize(run->instance);
    core->set_window(window, settings.fullscreen, settings.caption);
    ShowWindow(window, SW_SHOWNORMAL);
    if (!settings.fullscreen)
        place_window(&run->settings, window);
    UpdateWindow(window);

    // The console window exists in windowed mode only.
    if (!settings.fullscreen && settings.console_enabled) {
        create_console_window();
        Log::register_output_type(console_log_output_id(), &ConsoleLogOutput::create);
        Log::add_output(console_log_output_id());
        Log::enable_output(console_log_output_id(), true);
    }
    SetFocus(window);
    return ExitOk;
}

// The application: made by the game's factory, its components registered and
// initialised with the tree, then its own set-up.
int start_application(Run *run, DataTree *tree) {
    Application *app = run->declaration->factory ? run->declaration->factory() : nullptr;
    if (!app) {
        Log::error("WinMain", "failed to create application\n");
        return ExitStartupFailed;
    }
    entry::application = app;
    run->app = app;

    Log::info("main", "started up in %3.2fms\n", ms_since(run->start_stamp));
    app->set_location(run->location);
    char cwd[TextSize];
    DWORD n = GetCurrentDirectoryA(sizeof(cwd), cwd);
    if (n == 0 || n >= sizeof(cwd))
        cwd[0] = 0;
    app->set_working_dir(cwd);
    Log::info("main", "app location : \"%s\"\n", run->location);
    Log::info("main", "app working-dir : \"%s\"\n", cwd);

    app->register_components();
    ResourceCache::Instance()->initialize();
    Core::Instance()->initialize_components(tree);
    i64 init_stamp = Timer::now();
    app->initialize();
    Log::info("main", "App initialized in %3.2fms\n", ms_since(init_stamp));
    app->set_active(true);
    Log::info("WinMain", "app initialized\n");
    Log::info("WinMain", "entering main loop\n");
    return ExitOk;
}

// Everything down in its fixed order (the loop has ended the timer period).
void shut_down(Run *run) {
    Application *app = run->app;
    app->uninitialize();
    Log::info("WinMain", "app un-initialized\n");
    entry::application = nullptr;
    delete app;
    Log::info("WinMain", "app deleted\n");
    Core *core = Core::Instance();
    core->uninitialize_components();
    core->uninitialize();
    ResourceCache::Instance()->uninitialize();
    DebugManager::Instance().uninitialize();
    mem_print_statistics();
    Log::close();
    if (run->riched)
        FreeLibrary(run->riched);
}

} // namespace

void settings_window_size(const DataTree &tree, bool fit, i32 *width, i32 *height) {
    Settings s;
    if (DataNode *video = tree.get_node_by_path("/config/video"))
        s.window = video->find_child("window");
    read_window_size(&s);
    if (fit)
        fit_to_display(&s.width, &s.height, &s.usable);
    *width = s.width;
    *height = s.height;
}

int run_program(HINSTANCE instance, const AppDeclaration &declaration) {
    Run run;
    run.instance = instance;
    run.declaration = &declaration;
    // The configuration stays alive until the end: the components were given it.
    DataTree tree;
    // A stop asked for during the start closes the window once there is one; one during
    // the shut-down lets it finish.
    platform_hold_stop_requests();

    find_files(&run);
    hold_lines(&run);
    read_layers(&run, &tree);
    settings::hold(declaration.config_name, &tree);
    int code = hold_user_folder(&run, tree);
    if (code == ExitOk) {
        report_layers(&run);
        read_log_settings(&run, &tree);
        open_log(&run);
        read_settings(&run, &tree);
        code = open_window(&run);
        if (code == ExitOk)
            settle_window_size(&run, &tree);
    }
    stop_holding_lines();
    if (code == ExitOk)
        code = start_application(&run, &tree);
    // From here on the files are read again where they are wanted: the menus change them.
    settings::hold(nullptr, nullptr);
    if (code == ExitOk) {
        main_loop(run.app);
        shut_down(&run);
    }
    platform_unlock_instance(run.lock);
    platform_release_stop_requests();
    return code;
}
