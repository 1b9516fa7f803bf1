# The hash benchmark measures absl::flat_hash_map beside std::unordered_map
# when abseil is installed.
find_package(absl QUIET)
yarvo_bench_peer("${absl_FOUND}" YBENCH_ABSL abseil libabsl-dev
                 absl::flat_hash_map absl::hash)
