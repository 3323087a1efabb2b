# One test program for everything below tests/Engine; scenes are built from packages
# that the package writer makes.
vantas_test_dir(test_engine ${CMAKE_CURRENT_LIST_DIR} vantas_engine vantas_packwriter vantas_test_state_driver vantas_test_state_engine)
# Sound files kept as they are: damaged ones that no encoder would make.
target_compile_definitions(test_engine PRIVATE VANTAS_SOUND_DATA="${CMAKE_CURRENT_LIST_DIR}/Sound/data")
# Ogg files that would make the decoder lose memory: their tests run once more with
# the leak checker on (the sanitizer runs keep it off for everything else).
get_target_property(engine_tests_left_out test_engine EXCLUDE_FROM_ALL)
if(VANTAS_SANITIZE AND NOT engine_tests_left_out)
  gtest_discover_tests(test_engine TEST_FILTER "OggLeaks.*" TEST_SUFFIX ".leak_checked" DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT
      "SDL_VIDEODRIVER=dummy;ALSOFT_DRIVERS=null;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
endif()
