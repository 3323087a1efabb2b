# The tournament web service: its parts in the test program, the program itself
# and its load test run as child processes by the end-to-end tests.
vantas_test_dir(test_service ${CMAKE_CURRENT_LIST_DIR} vantas_service vantas_engine vantas_test_state_driver vantas_test_state_engine)
add_dependencies(test_service vantas-service vantas-service-load)
target_compile_definitions(test_service PRIVATE VANTAS_SERVICE_LOAD_BINARY="$<TARGET_FILE:vantas-service-load>")
# Its raw client speaks through libcurl itself (the game loads it only when it goes online).
pkg_check_modules(TEST_CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(test_service PRIVATE PkgConfig::TEST_CURL)
# The floods of log-ons, the thousands of connections, the load tests and the
# service started and stopped a hundred times under its clients.
vantas_whole_machine_tests(test_service
  ServiceTest.RefusalsIntoALogNobodyReadsHoldUpNoPlayerAndNoDeadline
  ServiceTest.UnderAFloodFromManyAddressesAFreshAddressIsCheckedNext
  ServiceTest.APlayerWhoMistypedGetsInWhileAFloodFillsTheQueue
  ServiceTest.AFloodOfLogonsHoldsUpNoOtherAddress
  ServiceTest.ClientsThatLeaveTogetherAreLetGoTogether
  ServiceLoadTest.*
  ServiceStop.*)
# The README's example of a backup and a restore is run as it stands.
target_compile_definitions(test_service PRIVATE VANTAS_README="${PROJECT_SOURCE_DIR}/README.md")
