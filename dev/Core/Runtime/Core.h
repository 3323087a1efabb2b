// The engine kernel: the main window, the registered components, the per-tick
// step and the frame statistics.
#pragma once

#include "Core/Text/AString.h"
#include "Core/Runtime/Application.h"
#include "Core/Containers/Array.h"
#include "Core/Runtime/Component.h"
#include "Core/Runtime/Timer.h"
#include "Core/Base/Types.h"
#include "Core/Runtime/Updatable.h"
#include "Win32/Base.h"

class DataTree;

class Core {
public:
    struct ComponentInfo {
        Component *component;
        f64 update_ms; // the component's share of the last pass
    };

    // The program's one Core, made on first use and kept until exit.
    static Core *Instance();

    // Tests make their own; the program uses Instance().
    Core();
    ~Core();
    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;

    // Stores the module instance and logs the start-up report.
    void initialize(HINSTANCE instance);
    void uninitialize();
    // A null caption stores "".
    void set_window(HWND window, bool fullscreen, const char *caption);
    // Client size of the main window, set by the program entry before it exists.
    void set_size(i32 width, i32 height);

    void register_component(Component *component);
    // Each component gets its child of "/config/component" (or null).
    void initialize_components(DataTree *tree);
    // In registration order, like initialisation.
    void uninitialize_components();
    // Forgets every registration (the components themselves live on), so that a run
    // after another in the same process registers its own afresh.
    void unregister_components();

    // One Updatable pass; 0 ms does nothing.
    void update(int dt_ms);
    void begin_frame();
    void end_frame();

    bool show_minimized(bool minimize);
    void print_statistics(const char *title);

    HINSTANCE hinstance() const { return _instance; }
    HWND hwnd() const { return _window; }
    const char *caption() const { return _caption.text(); }
    bool is_fullscreen() const { return _fullscreen != 0; }
    i32 width() const { return _width; }
    i32 height() const { return _height; }
    f32 fps() const { return _fps; }
    f32 frame_ms() const { return _frame_ms; }
    u32 frame_count() const { return _frame_count; }
    u32 component_count() const { return _components.count(); }
    // Null when the index is not below the count.
    const char *component_name(u32 index) const;
    Component *component(u32 index) const;
    // The component's share of the last pass, 0 when out of range.
    f64 component_update_ms(u32 index) const;
    // The last pass net of the components' own update times.
    f64 updatable_update_ms() const { return _updatable_ms; }

    // The start-up report lines, also used by tests.
    static void cpu_line(char *buffer, u32 size);
    // Family, model and stepping from CPUID leaf 1's EAX, extended fields included.
    static void cpu_signature(u32 eax, int *family, int *model, int *stepping);
    static void os_line(char *buffer, u32 size);

private:
    HINSTANCE _instance;
    HWND _window;
    AString _caption;
    u8 _fullscreen;
    i32 _width;
    i32 _height;
    u32 _frame_count;
    f32 _fps;
    f32 _frame_ms;
    Array<ComponentInfo> _components;

    i64 _begin_stamp;
    i64 _end_stamp;
    f64 _updatable_ms;
};

// Wall-clock seconds since 1970 times 1000, kept to 32 bits (it wraps).
u32 get_time_ms();
