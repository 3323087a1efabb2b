# One test program for everything below tests/App; it also starts the real program.
vantas_test_dir(test_app ${CMAKE_CURRENT_LIST_DIR} vantas_game vantas_core vantas_test_state_driver vantas_test_state_engine vantas_test_state_app)
add_dependencies(test_app vantas)
# The real program's window is watched through the X server.
target_link_libraries(test_app PRIVATE vantas_frame_watch)
# What the real program's environment holds as it ends is read from within it.
add_dependencies(test_app vantas_environment_at_exit)
target_compile_definitions(test_app PRIVATE
                           VANTAS_ENVIRONMENT_AT_EXIT="$<TARGET_FILE:vantas_environment_at_exit>")
target_compile_definitions(test_app PRIVATE VANTAS_PROGRAM="$<TARGET_FILE:vantas>"
                           # The card table's tests read the content the build puts beside the program.
                           VANTAS_CONTENT_BIN="${CMAKE_BINARY_DIR}/bin" VANTAS_CONTENT_SRC="${CMAKE_SOURCE_DIR}/data")
# The online runs talk to the real tournament service.
add_dependencies(test_app vantas-service)
# The game carries none of the hooks that tests and tools read frames and feed input
# through (vantas_platform_testhooks), no variable that only they set, and reads no
# switch that only tests set.
add_test(NAME vantas_ships_no_test_hooks
         COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DPROGRAM=$<TARGET_FILE:vantas>
                 -DHOOKS=$<TARGET_FILE:vantas_platform_testhooks>
                 -P ${CMAKE_CURRENT_LIST_DIR}/ShipsNoTestHooks.cmake)
# The real program started as a player starts it, on a display of its own too.
vantas_whole_machine_tests(test_app PlayerRuns.* *ProgramTest.* GameWindowOnX.*)
