# The build enforces the layers too: each library of dev/ lets its users include its
# own headers and those of the libraries below it, and no other. Each case compiles
# one include against one library (a target left out of the build, which the test
# builds): a header below or beside it compiles, one above it is not found.
function(vantas_layer_include_case name library header reachable)
  set(target layer_include_${name})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/layer_include/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${target} PRIVATE ${library})
  add_test(NAME ${target} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${target})
  # One build at a time in the build folder.
  set_tests_properties(${target} PROPERTIES RESOURCE_LOCK build_folder)
  if(NOT reachable)
    # Not found, rather than failing for any other reason.
    set_tests_properties(${target} PROPERTIES PASS_REGULAR_EXPRESSION "${header}(: No such file|' file not found)")
  endif()
endfunction()

vantas_layer_include_case(game_sees_game_engine vantas_game App/GameEngine/qa_HOF.h TRUE)
vantas_layer_include_case(game_engine_sees_engine vantas_game_engine Engine/Scene/Fly.h TRUE)
vantas_layer_include_case(engine_sees_driver vantas_engine Driver/Video/Matrix2D.h TRUE)
vantas_layer_include_case(driver_sees_core vantas_driver Core/Base/Types.h TRUE)
vantas_layer_include_case(core_sees_platform vantas_core Win32/Base.h TRUE)
vantas_layer_include_case(platform_sees_no_core vantas_platform Core/Base/Types.h FALSE)
vantas_layer_include_case(core_sees_no_driver vantas_core Driver/Video/Matrix2D.h FALSE)
vantas_layer_include_case(driver_sees_no_engine vantas_driver Engine/Scene/Fly.h FALSE)
vantas_layer_include_case(engine_sees_no_game_engine vantas_engine App/GameEngine/qa_HOF.h FALSE)
vantas_layer_include_case(game_engine_sees_no_game vantas_game_engine App/Game/DealRandom.h FALSE)
