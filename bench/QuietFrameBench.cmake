# The quiet-frame benchmark runs the real program on a virtual X display, and its
# reference: the same game linked with the test hooks that keep SDL's renderer. The
# reference lies beside the game, where it finds the same content.
add_executable(vantas-via-renderer ${CMAKE_CURRENT_SOURCE_DIR}/game/ViaRenderer.cpp)
target_link_libraries(vantas-via-renderer PRIVATE vantas_game vantas_core vantas_platform_testhooks)
set_target_properties(vantas-via-renderer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(vantas-via-renderer vantas)
add_dependencies(QuietFrameBench vantas vantas-via-renderer)
target_link_libraries(QuietFrameBench PRIVATE vantas_frame_watch)
target_compile_definitions(QuietFrameBench PRIVATE VANTAS_PROGRAM="$<TARGET_FILE:vantas>"
                                                   REFERENCE_PROGRAM="$<TARGET_FILE:vantas-via-renderer>")
