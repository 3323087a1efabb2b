# One test program for everything below tests/Engine; scenes are built from packages
# that the package writer makes.
vantas_test_dir(test_engine ${CMAKE_CURRENT_LIST_DIR} vantas_engine vantas_packwriter)
