# The sound benchmark plays through the engine's sound layer; libvorbisfile alone is
# the decoding reference, and its Ogg file is encoded on the spot with libvorbisenc
# by the tests' sound-file helpers.
pkg_check_modules(VORBISENC_BENCH REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
target_link_libraries(SoundBench PRIVATE vantas_engine PkgConfig::VORBISENC_BENCH)
target_include_directories(SoundBench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
