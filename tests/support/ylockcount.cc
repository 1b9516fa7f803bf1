/*
 * Swaps the library's lock and unlock for wrappers that keep a count per thread around the real
 * operations.
 */
#include "tests/support/ylockcount.hh"

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

thread_local int held = 0;
void (*real_lock)(YMutex) = nullptr;
void (*real_unlock)(YMutex) = nullptr;

void counting_lock(YMutex mutex) {
  real_lock(mutex);
  ++held;
}

void counting_unlock(YMutex mutex) {
  --held;
  real_unlock(mutex);
}

}  // namespace

namespace ytest {

void enable_threads_counting_locks() {
  enable_threads();
  // A second pass would save counting_lock as real_lock, and it would then call itself without
  // end.
  if (real_lock != nullptr) return;
  real_lock = Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_lock;
  real_unlock = Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_unlock;
  Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_lock = counting_lock;
  Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_unlock = counting_unlock;
}

int locks_held() { return held; }

}  // namespace ytest
