// The engine kernel: components, the per-tick step, frame statistics and the
// start-up report.
#include "Core/Runtime/Core.h"

#include "Core/Base/Assert.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/Runtime/Version.h"
#include "Win32/Process.h"
#include "Win32/Window.h"

#include <cstdio>
#include <cstring>
#include <ctime>

// Keeps the list of components, runs the engine's per-tick step and times it. Components must be
// registered before initialize_components, which walks the list and hands each one its config
// node. update runs one Updatable pass and splits its time between the components and the
// remainder, while begin_frame and end_frame separately time the span between them.
// print_statistics sets the first group of figures against the second, so it needs both a finished
// update and a finished frame to show real values. The list holds plain pointers and never deletes
// a component.
Core *Core::Instance() {
    // Kept until exit: components and windows refer to it to the very end.
    static Core *core = new Core;
    return core;
}

Core::Core()
    : _instance(nullptr), _window(nullptr), _fullscreen(0), _width(0), _height(0), _frame_count(0), _fps(0.0f),
      _frame_ms(0.0f), _components(mem_tmp()), _begin_stamp(0), _end_stamp(0), _updatable_ms(0.0) {}

Core::~Core() {}

namespace {

struct CpuInfo {
    char vendor[13];
    int family, model, stepping;
    bool fpu, mmx, tsc, cmov;
};

// Clearing first gives every field a defined value when a CPUID leaf is unavailable: an empty
// vendor, zero numbers and no features.
void read_cpu(CpuInfo *info) {
    memset(info, 0, sizeof(*info));
    DWORD r[4]; // eax, ebx, ecx, edx
    if (platform_cpuid(0, r)) {
        // Leaf 0 spreads the twelve vendor letters over EBX, EDX and ECX in that order, hence the
        // indices 1, 3, 2. The thirteenth byte stays zero from the memset and ends the string.
        memcpy(info->vendor + 0, &r[1], 4);
        memcpy(info->vendor + 4, &r[3], 4);
        memcpy(info->vendor + 8, &r[2], 4);
    }
    if (platform_cpuid(1, r)) {
        Core::cpu_signature(r[0], &info->family, &info->model, &info->stepping);
        info->fpu = (r[3] & (1u << 0)) != 0;
        info->tsc = (r[3] & (1u << 4)) != 0;
        info->cmov = (r[3] & (1u << 15)) != 0;
        info->mmx = (r[3] & (1u << 23)) != 0;
    }
}

// Time-stamp ticks over an empty spin, against the performance counter. Run at the
// process's own priority: taking a real-time class could starve the whole machine.
f64 measure_mhz() {
    // A zero count means there is no usable cycle counter, and the result 0 is then printed as 0
    // MHz.
    if (!platform_cycle_count())
        return 0.0;
    i64 freq = Timer::frequency();
    i64 c0 = Timer::now();
    u64 t0 = platform_cycle_count();
    // The volatile counter keeps the compiler from removing the empty loop, which would leave
    // nothing to time.
    for (volatile u32 i = 0; i < 10000000u; i = i + 1) {
    }
    u64 t1 = platform_cycle_count();
    i64 c1 = Timer::now();
    f64 ms = static_cast<f64>(c1 - c0) * 1000.0 / static_cast<f64>(freq);
    if (ms <= 0.0)
        return 0.0;
    // Ticks per millisecond divided by 1000 are MHz: 30,000,000 ticks in 10 ms give 3,000,000 per
    // ms, so 3000.
    return static_cast<f64>(t1 - t0) / ms / 1000.0;
}

} // namespace

// Splits the packed signature by shifts and masks. 0x000306A9 has base family 6, base model 10,
// extended model 3 and stepping 9, so the model is 10 + (3 << 4) = 58 and the report shows 6.58.9.
void Core::cpu_signature(u32 eax, int *family, int *model, int *stepping) {
    int base_family = static_cast<int>((eax >> 8) & 0xF);
    int base_model = static_cast<int>((eax >> 4) & 0xF);
    // The extended fields count only where the base ones ran out: family 15 takes
    // the extended family, families 6 and 15 the extended model.
    *family = base_family == 0xF ? base_family + static_cast<int>((eax >> 20) & 0xFF) : base_family;
    *model = base_family == 0x6 || base_family == 0xF ? base_model + (static_cast<int>((eax >> 16) & 0xF) << 4)
                                                       : base_model;
    *stepping = static_cast<int>(eax & 0xF);
}

void Core::cpu_line(char *buffer, u32 size) {
    if (!buffer || !size)
        return;
    CpuInfo cpu;
    read_cpu(&cpu);
    f64 mhz = measure_mhz();
    // An absent feature prints as an empty string, so only its separating space remains. snprintf
    // cuts the line to the buffer and still terminates it.
    snprintf(buffer, size, "detected CPU: \"%s\" %i.%i.%i  @%4.0f MHz,  %s %s %s %s\n", cpu.vendor, cpu.family,
             cpu.model, cpu.stepping, mhz, cpu.fpu ? "FPU" : "", cpu.mmx ? "MMX" : "", cpu.tsc ? "TSC" : "",
             cpu.cmov ? "CMOV" : "");
}

void Core::os_line(char *buffer, u32 size) {
    if (!buffer || !size)
        return;
    PLATFORM_OS_VERSION os;
    if (!platform_os_version(&os)) {
        snprintf(buffer, size, "detected OS:   build 0\n");
        return;
    }
    snprintf(buffer, size, "detected OS: %s %s build %i\n", os.name, os.release, int(os.build));
}

void Core::initialize(HINSTANCE instance) {
    _instance = instance;
    // The version as the main menu shows it.
    const ProgramVersion &version = program_version();
    Log::info("Core", "version %i.%i.%i compiled %s at %s\n", version.major, version.minor, version.build, __DATE__,
              __TIME__);
    char line[256];
    cpu_line(line, sizeof(line));
    // The finished line goes in as an argument, not as the format, so a percent sign in it would
    // be printed literally.
    Log::info("Core", "%s", line);
    os_line(line, sizeof(line));
    Log::info("Core", "%s", line);
    Log::info("Core", "initialized\n");
}

void Core::uninitialize() { Log::info("Core", "uninitialized\n"); }

void Core::set_window(HWND window, bool fullscreen, const char *caption) {
    _window = window;
    _fullscreen = fullscreen ? 1 : 0;
    _caption.set(caption ? caption : "");
}

void Core::set_size(i32 width, i32 height) {
    _width = width;
    _height = height;
}

void Core::register_component(Component *comp) {
    if (!comp)
        assert_throw("Core", __LINE__, "Core::register_component", "comp");
    ComponentInfo info = {comp, 0.0};
    // The entry joins the list before _register runs, so the component can already be found
    // through this Core at that point. Its time share is 0 until the first update.
    _components.append(info);
    comp->_register();
    Log::info("Core", "\"%s\" component registered\n", comp->name());
}

void Core::initialize_components(DataTree *tree) {
    DataNode *config = tree ? tree->get_node_by_path("/config/component") : nullptr;
    // The count is read again on each round, so a component registered from inside another's
    // initialize is still reached by this loop.
    for (u32 i = 0; i < _components.count(); ++i) {
        Component *comp = _components[i].component;
        DataNode *node = config ? config->find_child(comp->name()) : nullptr;
        comp->initialize(node);
    }
}

void Core::uninitialize_components() {
    for (u32 i = 0; i < _components.count(); ++i)
        _components[i].component->uninitialize();
}

void Core::unregister_components() { _components.clear(); }

void Core::update(int dt_ms) {
    // Leaving early keeps the timings of the last real pass for the statistics.
    if (dt_ms == 0)
        return;
    i64 freq = Timer::frequency();
    i64 begin = Timer::now();
    Updatable::update_all(dt_ms);
    i64 end = Timer::now();
    f64 pass = static_cast<f64>(end - begin) * 1000.0 / static_cast<f64>(freq);
    for (u32 i = 0; i < _components.count(); ++i) {
        ComponentInfo &info = _components[i];
        info.update_ms = info.component->last_update_ms();
        // What remains after each component's own time is taken off is the share of the other
        // Updatable objects: a pass of 5 ms with components at 1.5 and 2 ms leaves 1.5 ms.
        pass -= info.update_ms;
    }
    _updatable_ms = pass;
}

void Core::begin_frame() { _begin_stamp = Timer::now(); }

// Relies on begin_frame having set the start stamp for this frame. A span of 20 ms gives 1000 / 20
// = 50 frames per second.
void Core::end_frame() {
    _end_stamp = Timer::now();
    ++_frame_count;
    _frame_ms = static_cast<f32>(static_cast<f64>(_end_stamp - _begin_stamp) * 1000.0 /
                                 static_cast<f64>(Timer::frequency()));
    // A frame too short to measure has no rate rather than an infinite one.
    _fps = _frame_ms > 0.0f ? 1000.0f / _frame_ms : 0.0f;
}

bool Core::show_minimized(bool minimize) {
    // IsWindow turns away a null handle and one whose window has been destroyed. ShowWindow's own
    // result tells the earlier visibility, not success, so it is not passed on.
    if (!IsWindow(_window))
        return false;
    ShowWindow(_window, minimize ? SW_MINIMIZE : SW_RESTORE);
    return true;
}

const char *Core::component_name(u32 index) const {
    return index < _components.count() ? _components[index].component->name() : nullptr;
}

Component *Core::component(u32 index) const {
    return index < _components.count() ? _components[index].component : nullptr;
}

f64 Core::component_update_ms(u32 index) const {
    return index < _components.count() ? _components[index].update_ms : 0.0;
}

void Core::print_statistics(const char *title) {
    static const char dashes[] = "----------------------------------------";
    f64 frame = _frame_ms;
    f64 fps = frame > 0.0 ? 1000.0 / frame : 0.0;
    Log::raw("%s\n", title ? title : "");
    Log::raw("fps: %f\n", fps);
    Log::raw("%s\n", dashes);
    Log::raw("%-20s %-4s   %-5s\n", "Name", "t,ms", "%");
    Log::raw("%s\n", dashes);
    // Percentages are of the frame, not of the pass: 2 ms in a 20 ms frame prints 10. They need
    // not add up to 100, and a frame of zero length prints 0 instead of dividing by it.
    Log::raw("%-20s %3.2f   %3.2f\n", "Updatable update", _updatable_ms,
             frame > 0.0 ? _updatable_ms / frame * 100.0 : 0.0);
    for (u32 i = 0; i < _components.count(); ++i) {
        const ComponentInfo &info = _components[i];
        Log::raw("%-20s %3.2f   %3.2f\n", info.component->name(), info.update_ms,
                 frame > 0.0 ? info.update_ms / frame * 100.0 : 0.0);
    }
}

// time() counts whole seconds, so the result moves in steps of 1000 and cannot measure short
// spans; Timer does that.
u32 get_time_ms() { return static_cast<u32>(static_cast<u64>(time(nullptr)) * 1000u); }
