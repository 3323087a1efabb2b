// Base of the program's application object, driven by the main loop.
#pragma once

#include "Core/Base/Types.h"

class Application {
public:
    Application();
    // Frees the location and working-folder texts.
    virtual ~Application();
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    virtual void register_components() {}
    virtual void initialize() {}
    virtual void uninitialize() {}
    virtual void update(int ms) { (void)ms; }
    virtual void on_deactivate() {}
    virtual void on_activate() {}
    virtual void visualize() {}

    void set_active(bool active) { _active = active ? 1 : 0; }
    // Ends the main loop after the current pass.
    void quit() {
        _quit = 1;
        _active = 0;
    }
    bool is_active() const { return _active != 0; }
    bool is_quitting() const { return _quit != 0; }

    // Store owned copies; the old text is freed. Null stores null.
    void set_location(const char *location);
    void set_working_dir(const char *dir);
    const char *location() const { return _location; }
    const char *working_dir() const { return _working_dir; }

protected:
    u8 _active;
    u8 _quit;
    char *_location;
    char *_working_dir;
};

// The application declaration the game supplies.
typedef Application *(*AppFactory)();
extern const char *const app_id;
extern const char *const app_config_name;
extern const char *const app_folder_name; // may be null: the program's folder is used
Application *app_factory();
