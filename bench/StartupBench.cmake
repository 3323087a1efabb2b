# The start-up benchmark starts the real program and, side by side, a bare SDL2
# program that shows one frame (kept out of bench/, which run_all runs whole), each
# with its window on a virtual display it watches.
add_dependencies(StartupBench vantas)
add_executable(BareWindow ${CMAKE_CURRENT_SOURCE_DIR}/bare/BareWindow.cpp)
target_link_libraries(BareWindow PRIVATE PkgConfig::SDL2)
set_target_properties(BareWindow PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/helpers)
add_dependencies(StartupBench BareWindow)
target_link_libraries(StartupBench PRIVATE vantas_frame_watch)
target_compile_definitions(StartupBench PRIVATE VANTAS_PROGRAM="$<TARGET_FILE:vantas>"
                                               BARE_PROGRAM="$<TARGET_FILE:BareWindow>")
