#include "tests/support/ystress.hh"

#include <latch>
#include <thread>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace ytest {

void run_together(int threads, const std::function<void(int index)> &body) {
  std::latch start(threads);
  std::vector<std::thread> running;
  running.reserve(static_cast<size_t>(threads));
  for (int index = 0; index < threads; ++index) {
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

namespace {

thread_local int locks_held = 0;
void (*real_lock)(YMutex) = nullptr;
void (*real_unlock)(YMutex) = nullptr;

void counting_lock(YMutex mutex) {
  real_lock(mutex);
  ++locks_held;
}

void counting_unlock(YMutex mutex) {
  --locks_held;
  real_unlock(mutex);
}

}  // namespace

void enable_threads_counting_locks() {
  enable_threads();
  if (real_lock != nullptr) return;
  real_lock = Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_lock;
  real_unlock = Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_unlock;
  Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_lock = counting_lock;
  Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_unlock = counting_unlock;
}

int library_locks_held() { return locks_held; }

}  // namespace ytest
