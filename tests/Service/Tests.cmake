# The tournament web service: its parts in the test program, the program itself
# run as a child process by the end-to-end tests.
vantas_test_dir(test_service ${CMAKE_CURRENT_LIST_DIR} vantas_service vantas_engine)
if(TARGET test_service)
  add_dependencies(test_service vantas-service)
endif()
