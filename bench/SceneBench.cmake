# The scene benchmark draws through the engine and compares with pixman; its atlas
# comes from the package writer.
if(NOT TARGET PkgConfig::PIXMAN)
  pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
endif()
target_link_libraries(SceneBench PRIVATE vantas_engine vantas_packwriter PkgConfig::PIXMAN)
