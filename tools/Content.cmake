# The game's own content, made at build time by the tools of this folder from data/content
# and Debian's fonts, into the packages and files that lie beside the program.
# A build may take it from another build instead (tools/test's sanitizer build does).
set(VANTAS_CONTENT_FROM "" CACHE PATH "Take the content from this build folder of the same sources")
# Playing needs the content, made or taken: building the program builds it.
add_dependencies(vantas content)
# The content test reads what the build made.
if(VANTAS_TESTS)
  add_dependencies(test_tools content)
endif()
if(VANTAS_CONTENT_FROM)
  include(${CMAKE_CURRENT_LIST_DIR}/ContentFrom.cmake)
  return()
endif()
set(CONTENT_SRC ${CMAKE_SOURCE_DIR}/data/content)
set(CONTENT_WORK ${CMAKE_BINARY_DIR}/content)
set(CONTENT_OUT ${CMAKE_BINARY_DIR}/bin)
# Sanitized builds run the tools without leak reports: fonts and faces kept for a
# tool's whole run (and fontconfig's own caches) are not leaks worth failing a build on.
set(CONTENT_RUN)
if(VANTAS_SANITIZE)
  set(CONTENT_RUN ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0)
endif()
file(MAKE_DIRECTORY ${CONTENT_WORK}/fonts ${CONTENT_WORK}/packages ${CONTENT_OUT}/GUI/fonts
  ${CONTENT_OUT}/Themes/theme1 ${CONTENT_OUT}/Themes/theme2)

# Package descriptions are copied next to the work folders their sources lie in.
file(GLOB CONTENT_DESCS CONFIGURE_DEPENDS ${CONTENT_SRC}/packages/*.desc)
foreach(desc IN LISTS CONTENT_DESCS)
  get_filename_component(leaf ${desc} NAME)
  configure_file(${desc} ${CONTENT_WORK}/packages/${leaf} COPYONLY)
endforeach()

# Fonts: one sheet and one description per line of fonts.txt.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CONTENT_SRC}/fonts.txt)
file(STRINGS ${CONTENT_SRC}/fonts.txt font_lines REGEX "^[a-z]")
set(CONTENT_FONT_SHEETS)
set(CONTENT_FONT_INFOS)
foreach(line IN LISTS font_lines)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(POP_FRONT fields name file size)
  set(sheet ${CONTENT_WORK}/fonts/${name}.png)
  set(info ${CONTENT_OUT}/GUI/fonts/${name}.xml)
  add_custom_command(OUTPUT ${sheet} ${info}
    COMMAND ${CONTENT_RUN} $<TARGET_FILE:vantas-fontsheet> ${file} ${size} ${sheet} ${info} --image Common:fonts.${name} ${fields}
    DEPENDS vantas-fontsheet ${CONTENT_SRC}/fonts.txt ${file}
    COMMENT "Font sheet ${name}" VERBATIM)
  list(APPEND CONTENT_FONT_SHEETS ${sheet})
  list(APPEND CONTENT_FONT_INFOS ${info})
endforeach()

# The fonts' licences go beside the descriptions made from them.
set(CONTENT_LICENSES)
foreach(pair IN ITEMS "fonts-dejavu-core;DejaVu" "fonts-lobster;Lobster")
  list(GET pair 0 deb)
  list(GET pair 1 label)
  set(target_file ${CONTENT_OUT}/GUI/fonts/LICENSE-${label}.txt)
  add_custom_command(OUTPUT ${target_file}
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/${deb}/copyright ${target_file}
    DEPENDS /usr/share/doc/${deb}/copyright VERBATIM)
  list(APPEND CONTENT_LICENSES ${target_file})
endforeach()
configure_file(${CONTENT_SRC}/FONTS.md ${CONTENT_OUT}/GUI/fonts/README.md COPYONLY)

# Packages: vantas-pack over the copied descriptions.
function(content_package name archive)
  add_custom_command(OUTPUT ${CONTENT_OUT}/${archive}
    COMMAND ${CONTENT_RUN} $<TARGET_FILE:vantas-pack> ${CONTENT_WORK}/packages/${name}.desc ${CONTENT_OUT}/${archive}
    DEPENDS vantas-pack ${CONTENT_SRC}/packages/${name}.desc ${ARGN}
    COMMENT "Package ${archive}" VERBATIM)
  set_property(GLOBAL APPEND PROPERTY CONTENT_PACKAGES ${CONTENT_OUT}/${archive})
endfunction()

# Pictures: one run of vantas-art draws them all.
set(CONTENT_ART_STAMP ${CONTENT_WORK}/art/art.stamp)
file(GLOB CONTENT_ART_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ContentArt/*)
add_custom_command(OUTPUT ${CONTENT_ART_STAMP}
  COMMAND ${CONTENT_RUN} $<TARGET_FILE:vantas-art> ${CONTENT_WORK}/art
  DEPENDS vantas-art ${CONTENT_ART_SOURCES}
  COMMENT "Pictures" VERBATIM)

# Sounds: one run of vantas-sfx makes every effect and its picture.
set(CONTENT_SOUND_STAMP ${CONTENT_WORK}/sounds/card_move.wav)
file(MAKE_DIRECTORY ${CONTENT_WORK}/sounds ${CONTENT_WORK}/plots ${CONTENT_OUT}/music)
add_custom_command(OUTPUT ${CONTENT_SOUND_STAMP}
  COMMAND ${CONTENT_RUN} $<TARGET_FILE:vantas-sfx> ${CONTENT_WORK}/sounds ${CONTENT_WORK}/plots
  DEPENDS vantas-sfx
  COMMENT "Sound effects" VERBATIM)
content_package(GameSounds GameSounds.pak ${CONTENT_SOUND_STAMP})

# Music: the menus' track and one per theme, each with its playlist.
set(CONTENT_MUSIC)
foreach(pair IN ITEMS "menu;music/menu.ogg" "theme1;Themes/theme1/theme1.ogg" "theme2;Themes/theme2/theme2.ogg")
  list(GET pair 0 name)
  list(GET pair 1 ogg)
  add_custom_command(OUTPUT ${CONTENT_OUT}/${ogg}
    COMMAND ${CONTENT_RUN} $<TARGET_FILE:vantas-music> ${CONTENT_SRC}/music/${name}.notes ${CONTENT_OUT}/${ogg} ${CONTENT_WORK}/plots/music-${name}.png
    DEPENDS vantas-music ${CONTENT_SRC}/music/${name}.notes
    COMMENT "Music ${name}" VERBATIM)
  list(APPEND CONTENT_MUSIC ${CONTENT_OUT}/${ogg})
endforeach()
foreach(t IN ITEMS 1 2)
  configure_file(${CONTENT_SRC}/playlist-theme${t}.xml ${CONTENT_OUT}/Themes/theme${t}/playlist.xml COPYONLY)
endforeach()

content_package(Common GUI/Common.pak ${CONTENT_FONT_SHEETS} ${CONTENT_ART_STAMP})
content_package(Game GUI/Game.pak ${CONTENT_ART_STAMP})
content_package(MainMenu GUI/MainMenu.pak ${CONTENT_ART_STAMP})
content_package(cursor GUI/cursor.pak ${CONTENT_ART_STAMP})
content_package(logo GUI/logo.pak ${CONTENT_ART_STAMP})
content_package(theme1 Themes/theme1/theme.data ${CONTENT_ART_STAMP})
content_package(theme2 Themes/theme2/theme.data ${CONTENT_ART_STAMP})

get_property(content_packages GLOBAL PROPERTY CONTENT_PACKAGES)
set(content_atlas_packages ${content_packages})
list(FILTER content_atlas_packages EXCLUDE REGEX "GameSounds")

# The contact sheet a person looks at: build/content/contact-sheet.png.
set(CONTENT_CONTACT ${CONTENT_WORK}/contact-sheet.png)
add_custom_command(OUTPUT ${CONTENT_CONTACT}
  COMMAND ${CONTENT_RUN} $<TARGET_FILE:vantas-contact> ${CONTENT_CONTACT} ${CONTENT_OUT}/GUI/fonts ${content_atlas_packages}
  DEPENDS vantas-contact ${content_packages} ${CONTENT_FONT_INFOS}
  COMMENT "Contact sheet" VERBATIM)

add_custom_target(content ALL DEPENDS ${CONTENT_FONT_INFOS} ${CONTENT_LICENSES} ${content_packages}
  ${CONTENT_CONTACT} ${CONTENT_MUSIC})
