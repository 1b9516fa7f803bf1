/*
 * Starts threads behind a shared latch and gives each a repeatable random stream.
 */
#include "tests/support/ystress.hh"

#include <latch>
#include <thread>
#include <vector>

namespace ytest {

void run_together(int threads, const std::function<void(int index)> &body) {
  std::latch start(threads);
  std::vector<std::thread> running;
  running.reserve(static_cast<size_t>(threads));
  for (int index = 0; index < threads; ++index) {
    // index is copied because the loop changes it; the references stay valid since every thread is
    // joined before return.
    running.emplace_back([&, index] {
      start.arrive_and_wait();
      body(index);
    });
  }
  for (std::thread &thread : running) thread.join();
}

std::mt19937 thread_random(unsigned int test_seed, int index) {
  std::seed_seq seeds{test_seed, static_cast<unsigned int>(index)};
  return std::mt19937(seeds);
}

}  // namespace ytest
