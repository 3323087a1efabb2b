# One test program for everything below tests/Driver.
vantas_test_dir(test_driver ${CMAKE_CURRENT_LIST_DIR} vantas_driver vantas_test_state_driver)
# The video tests read PNG snapshots back with stb_image.
target_link_libraries(test_driver PRIVATE PkgConfig::STB)
