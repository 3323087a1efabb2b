# The font benchmark draws through the engine with a sheet the font-sheet builder
# makes, and compares with SDL2_ttf over the same font file.
pkg_check_modules(SDL2_TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
target_link_libraries(FontBench PRIVATE vantas_engine vantas_fontsheet vantas_packwriter PkgConfig::SDL2_TTF)
