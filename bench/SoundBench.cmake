# The sound benchmark plays through the engine's sound layer; libvorbisfile alone is
# the decoding reference, and its Ogg file is encoded on the spot by the tests'
# sound-file helpers.
target_link_libraries(SoundBench PRIVATE vantas_engine)
