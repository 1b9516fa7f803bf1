# The hash benchmark measures absl::flat_hash_map beside std::unordered_map
# when abseil is installed.
find_package(absl QUIET)
if(absl_FOUND)
  target_link_libraries(${name} PRIVATE absl::flat_hash_map absl::hash)
  target_compile_definitions(${name} PRIVATE YBENCH_ABSL)
else()
  yarvo_bench_without(abseil libabsl-dev)
endif()
