# The event benchmark measures libuv's idle handles beside the main loop.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUV REQUIRED IMPORTED_TARGET libuv)
target_link_libraries(${name} PRIVATE PkgConfig::LIBUV)
