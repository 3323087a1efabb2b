# One test program for everything below tests/Engine; scenes are built from packages
# that the package writer makes.
vantas_test_dir(test_engine ${CMAKE_CURRENT_LIST_DIR} vantas_engine vantas_packwriter)
# The sound tests encode their Ogg Vorbis fixtures with libvorbisenc.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
target_link_libraries(test_engine PRIVATE PkgConfig::VORBISENC)
