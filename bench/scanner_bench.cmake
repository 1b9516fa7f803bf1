# The scanner benchmark measures a flex-generated scanner for the same token
# classes beside the library's, where flex is installed; without flex it
# runs without that peer.
find_package(FLEX QUIET)
if(FLEX_FOUND)
  flex_target(scanner_peer ${CMAKE_CURRENT_SOURCE_DIR}/scanner_bench_flex.l
              ${CMAKE_CURRENT_BINARY_DIR}/scanner_bench_flex.c)
  # Generated code: its warnings are flex's, not ours.
  set_source_files_properties(${FLEX_scanner_peer_OUTPUTS} PROPERTIES
    COMPILE_OPTIONS -w
    INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR})
  target_sources(${name} PRIVATE ${FLEX_scanner_peer_OUTPUTS})
  target_compile_definitions(${name} PRIVATE SCANNER_BENCH_FLEX=1)
else()
  message(STATUS "flex not found: the scanner benchmark runs without its flex peer")
endif()
