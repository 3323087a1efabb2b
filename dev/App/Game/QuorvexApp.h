// The game's application object: it registers the engine systems and draws every
// frame through the video system; the stage machine and the game grow on top of it.
#pragma once

#include "Core/Runtime/Application.h"

class QuorvexApp : public Application {
public:
    // The game's one application, recorded by app_factory; null before.
    static QuorvexApp *instance();

    QuorvexApp();
    ~QuorvexApp() override;

    void register_components() override;
    void initialize() override;
    void uninitialize() override;
    void update(int ms) override;
    void visualize() override;

    u32 ticks() const { return _ticks; }

    // The cursor's settings (node "manager", child "cursor").
    static const char *const CursorFile;

private:
    void _setup_gui_packages();
    // False, with a log line, when the file or its picture is missing.
    bool _setup_cursor();

    friend Application *app_factory();
    static QuorvexApp *_instance;
    u32 _ticks;
};
