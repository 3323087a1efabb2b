// Test helper: the whole program run in this process as WinMain runs it (the first
// command-line element naming the program, time from the given clock), then what
// the process would have dropped at its end is dropped, so that it can run again.
#pragma once

#include "Core/Entry/MainWindow.h"
#include "Core/Entry/WinMain.h"
#include "Core/Runtime/Application.h"
#include "Core/Runtime/Core.h"
#include "Win32/Module.h"
#include "Win32/SysTime.h"
#include "Win32/Window.h"

#include <string>

extern Application *app_factory();

inline int run_program_in_process(const std::string &program_path, PlatformClockSource *clock) {
    std::string program = program_path;
    char *argv[] = {&program[0], nullptr};
    platform_set_command_line(1, argv);
    platform_set_clock_source(clock);
    AppDeclaration d = {app_id, &app_factory, "Config.lcfg", app_id};
    const int code = run_program(GetModuleHandleA(nullptr), d);
    if (IsWindow(entry::main_window))
        DestroyWindow(entry::main_window);
    UnregisterClassA(MainWindowClass, nullptr);
    Core::Instance()->set_window(nullptr, false, nullptr);
    platform_set_clock_source(nullptr);
    platform_set_command_line(0, nullptr);
    entry::reset();
    return code;
}
