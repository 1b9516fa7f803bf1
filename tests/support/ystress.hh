// Test support for the stress tests: threads that start at once and a fixed
// random stream per thread.
#ifndef YARVO_TESTS_SUPPORT_YSTRESS_HH
#define YARVO_TESTS_SUPPORT_YSTRESS_HH

#include <functional>
#include <random>

namespace ytest {

// Every stress test hammers the library from this many threads at once.
inline constexpr int kStressThreads = 8;

// Runs body(index) for index 0 to threads - 1, each on a thread of its own;
// all threads are released together once every one has started. Returns
// when all have ended.
void run_together(int threads, const std::function<void(int index)> &body);

// The random stream of one thread of a test: fixed by the test's seed and
// the thread's index, so that a failing run can be repeated.
std::mt19937 thread_random(unsigned int test_seed, int index);

}  // namespace ytest

#endif  // YARVO_TESTS_SUPPORT_YSTRESS_HH
