# The WinINet stand-in speaks HTTP and HTTPS through libcurl (Debian's libcurl4-openssl-dev).
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(vantas_platform PRIVATE PkgConfig::CURL)
