# The hash benchmark measures absl::flat_hash_map beside std::unordered_map.
find_package(absl REQUIRED)
target_link_libraries(${name} PRIVATE absl::flat_hash_map absl::hash)
