# The WinINet stand-in speaks HTTP and HTTPS through libcurl (Debian's libcurl4-openssl-dev),
# which it loads with its first session: only its headers are needed to build.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
target_include_directories(vantas_platform PRIVATE ${CURL_INCLUDE_DIRS})
target_link_libraries(vantas_platform PRIVATE ${CMAKE_DL_LIBS})
