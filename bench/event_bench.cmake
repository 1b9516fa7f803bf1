# The event benchmark measures libuv and libevent beside the main loop, each
# when it is installed.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(LIBUV QUIET IMPORTED_TARGET libuv)
  pkg_check_modules(LIBEVENT QUIET IMPORTED_TARGET libevent)
endif()
yarvo_bench_peer("${LIBUV_FOUND}" YBENCH_WITH_LIBUV libuv libuv1-dev PkgConfig::LIBUV)
yarvo_bench_peer("${LIBEVENT_FOUND}" YBENCH_WITH_LIBEVENT libevent libevent-dev
                 PkgConfig::LIBEVENT)
