# One test program for the content tools below tests/Tools.
vantas_test_dir(test_tools ${CMAKE_CURRENT_LIST_DIR} vantas_fontsheet)
if(TARGET test_tools)
  target_compile_definitions(test_tools PRIVATE VANTAS_FONT_DIR="/usr/share/fonts/truetype/dejavu")
endif()
