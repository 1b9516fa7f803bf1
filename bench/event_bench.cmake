# The event benchmark measures libuv and libevent beside the main loop.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUV REQUIRED IMPORTED_TARGET libuv)
pkg_check_modules(LIBEVENT REQUIRED IMPORTED_TARGET libevent)
target_link_libraries(${name} PRIVATE PkgConfig::LIBUV PkgConfig::LIBEVENT)
