# The window stand-in asks an X window manager for the main window through Xlib, the
# library SDL's X driver is built on (Debian's libx11-dev, which libsdl2-dev needs).
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(vantas_platform PRIVATE PkgConfig::X11)
