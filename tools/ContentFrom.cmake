# Content taken from another build of the same sources instead of made here
# (-DVANTAS_CONTENT_FROM=<that build's folder>): tools/test makes it once, in the build
# on our own heap, and the sanitizer build takes it, so the content tools neither run
# twice nor run sanitized. Run with -P (FROM, TO, SOURCE) it is the copy itself:
# every file beside that build's program but the programs and the copies of data/,
# which this build makes itself.
if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT EXISTS ${FROM}/bin)
    message(FATAL_ERROR "no built content in ${FROM}/bin: build that folder first")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${FROM}/bin ${FROM}/bin/*)
  foreach(file IN LISTS files)
    if(EXISTS ${SOURCE}/data/${file})
      continue()
    endif()
    file(READ ${FROM}/bin/${file} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      continue()
    endif()
    get_filename_component(dir ${TO}/bin/${file} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${FROM}/bin/${file} ${TO}/bin/${file} ONLY_IF_DIFFERENT)
  endforeach()
  return()
endif()

get_filename_component(from ${VANTAS_CONTENT_FROM} ABSOLUTE)
add_custom_target(content ALL
  COMMAND ${CMAKE_COMMAND} -DFROM=${from} -DTO=${CMAKE_BINARY_DIR} -DSOURCE=${CMAKE_SOURCE_DIR}
          -P ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Content from ${from}" VERBATIM)
# Nothing here runs the programs that make it.
foreach(tool IN ITEMS vantas-fontsheet vantas-art vantas-sfx vantas-music vantas-contact vantas_synth)
  set_target_properties(${tool} PROPERTIES EXCLUDE_FROM_ALL ON)
endforeach()
