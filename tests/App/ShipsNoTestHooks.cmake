# Fails when the game carries what only tests and benchmarks use: the test hooks'
# functions (found among its symbols), or a switch read from the environment that is
# not one of the player's (found among its strings).
#   cmake -DNM=<nm> -DPROGRAM=<the game> -P ShipsNoTestHooks.cmake
cmake_minimum_required(VERSION 3.25)
set(player_switches VANTAS_DEBUG_OUTPUT)

execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "[^\n]*(d3d9_test_|platform_inject_)[^\n]*" hooks "${symbols}")

file(STRINGS ${PROGRAM} texts REGEX "VANTAS_[A-Z0-9_]+")
set(switches)
foreach(text IN LISTS texts)
  string(REGEX MATCHALL "VANTAS_[A-Z0-9_]+" names "${text}")
  foreach(name IN LISTS names)
    if(NOT name IN_LIST player_switches)
      list(APPEND switches ${name})
    endif()
  endforeach()
endforeach()

set(found)
if(hooks)
  list(JOIN hooks "\n  " hooks)
  string(APPEND found "\ntest hooks:\n  ${hooks}")
endif()
if(switches)
  list(REMOVE_DUPLICATES switches)
  list(JOIN switches " " switches)
  string(APPEND found "\nswitches of tests and benchmarks: ${switches}")
endif()
if(found)
  message(FATAL_ERROR "${PROGRAM} carries what only tests and benchmarks use:${found}")
endif()
