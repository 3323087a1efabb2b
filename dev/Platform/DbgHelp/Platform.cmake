# The debug-help substitute reads symbols, lines, unwind tables and types through libdw.
pkg_check_modules(LIBDW REQUIRED IMPORTED_TARGET libdw)
target_link_libraries(vantas_platform PRIVATE PkgConfig::LIBDW)
