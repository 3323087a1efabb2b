# One test program for the content tools and the shipped content below tests/Tools.
vantas_test_dir(test_tools ${CMAKE_CURRENT_LIST_DIR} vantas_fontsheet vantas_driver vantas_packwriter vantas_test_state_driver)
pkg_check_modules(TOOLS_VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
target_link_libraries(test_tools PRIVATE PkgConfig::TOOLS_VORBISFILE)
target_include_directories(test_tools PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Driver ${CMAKE_CURRENT_SOURCE_DIR}/Driver/Video)
target_compile_definitions(test_tools PRIVATE VANTAS_FONT_DIR="/usr/share/fonts/truetype/dejavu"
  VANTAS_CONTENT_BIN="${CMAKE_BINARY_DIR}/bin" VANTAS_CONTENT_SRC="${CMAKE_SOURCE_DIR}/data/content"
  VANTAS_CHECK_LAYERS="${CMAKE_SOURCE_DIR}/tools/check-layers" VANTAS_RUN_ALL="${CMAKE_SOURCE_DIR}/bench/run_all")
# The libraries' include roots keep to the layers.
include(${CMAKE_CURRENT_LIST_DIR}/CheckLayers/Includes.cmake)
