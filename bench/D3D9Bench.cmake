# pixman is the reference the sprite benchmark measures our rasterizer against.
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(D3D9Bench PRIVATE PkgConfig::PIXMAN vantas_platform)
