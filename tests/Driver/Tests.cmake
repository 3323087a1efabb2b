# One test program for everything below tests/Driver.
vantas_test_dir(test_driver ${CMAKE_CURRENT_LIST_DIR} vantas_driver)
