#include <pthread.h>

#include <atomic>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

TEST(ThreadHooks, DefaultsBeforeThreadSupport) {
  EXPECT_EQ(Y_THREADS_GOT_INITIALIZED, FALSE);
  EXPECT_EQ(Y_THREAD_USE_DEFAULT_IMPL, TRUE);
  const YThreadFunctions &table = Y_THREAD_FUNCTIONS_FOR_YARVO_USE;
  EXPECT_NE(table.mutex_new, nullptr);
  EXPECT_NE(table.reserved_5, nullptr);
  EXPECT_NE(table.private_new, nullptr);
  EXPECT_EQ(table.mutex_lock, nullptr);
  EXPECT_EQ(table.mutex_unlock, nullptr);
  EXPECT_EQ(table.private_get, nullptr);
  EXPECT_EQ(table.private_set, nullptr);

  YStaticMutex mutex = Y_STATIC_MUTEX_INIT;
  EXPECT_EQ(y_static_mutex_get_mutex_impl(&mutex.mutex), nullptr);
  EXPECT_EQ(mutex.mutex, nullptr);
}

TEST(ThreadHooksDeath, InitWithDefaultTableAborts) {
  const std::string expected =
      "\nYarvo-ERROR **: The thread system is not yet initialized.\n"
      "aborting...\n";
  EXPECT_DEATH(y_mutex_init(), ytest::exactly(expected));
  EXPECT_DEATH(Y_THREAD_FUNCTIONS_FOR_YARVO_USE.reserved_5(),
               ytest::exactly(expected));
  EXPECT_DEATH(Y_THREAD_FUNCTIONS_FOR_YARVO_USE.private_new(nullptr),
               ytest::exactly(expected));
}

// A thread library that fills the table and sets the flag but forgets
// y_mutex_init().
void no_op_lock(YMutex) {}
void *no_value(YPrivate) { return nullptr; }
void no_op_set(YPrivate, void *) {}

TEST(ThreadHooksDeath, StaticMutexBeforeInitIsAnInternalError) {
  EXPECT_DEATH(
      {
        Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_lock = no_op_lock;
        Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_unlock = no_op_lock;
        Y_THREAD_FUNCTIONS_FOR_YARVO_USE.private_get = no_value;
        Y_THREAD_FUNCTIONS_FOR_YARVO_USE.private_set = no_op_set;
        Y_THREADS_GOT_INITIALIZED = TRUE;
        YStaticMutex mutex = Y_STATIC_MUTEX_INIT;
        y_static_mutex_get_mutex_impl(&mutex.mutex);
      },
      "^\nYarvo-ERROR \\*\\*: file ymutex: line [0-9]+ "
      "\\(y_static_mutex_get_mutex_impl\\): assertion failed: "
      "\\(y_mutex_protect_static_mutex_allocation\\)\naborting...\n$");
}

std::atomic<int> mutexes_created{0};
YMutex (*real_mutex_new)(void) = nullptr;
YMutex counting_mutex_new() {
  ++mutexes_created;
  return real_mutex_new();
}

TEST(ThreadHooks, StaticMutexIsCreatedOnceWhenThreadsAreOn) {
  ytest::enable_threads();
  EXPECT_EQ(Y_THREADS_GOT_INITIALIZED, TRUE);
  EXPECT_EQ(Y_THREAD_USE_DEFAULT_IMPL, TRUE);
  real_mutex_new = Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new;
  Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new = counting_mutex_new;

  static YStaticMutex shared = Y_STATIC_MUTEX_INIT;
  std::vector<pthread_t> threads(8);
  static std::atomic<YMutex> seen[8];
  for (size_t i = 0; i < threads.size(); ++i) {
    pthread_create(
        &threads[i], nullptr,
        [](void *slot) -> void * {
          static_cast<std::atomic<YMutex> *>(slot)->store(
              y_static_mutex_get_mutex_impl(&shared.mutex));
          return nullptr;
        },
        &seen[i]);
  }
  for (pthread_t t : threads) pthread_join(t, nullptr);
  EXPECT_EQ(mutexes_created.load(), 1);
  for (auto &handle : seen) EXPECT_EQ(handle.load(), shared.mutex);
  EXPECT_EQ(y_static_mutex_get_mutex_impl(&shared.mutex), shared.mutex);
  EXPECT_EQ(mutexes_created.load(), 1);
  Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new = real_mutex_new;
}

TEST(ThreadHooks, ThreadSupportInitIsIdempotent) {
  ytest::enable_threads();
  YThreadFunctions before = Y_THREAD_FUNCTIONS_FOR_YARVO_USE;
  ytest::enable_threads();
  EXPECT_EQ(before.mutex_new, Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new);
  EXPECT_EQ(Y_THREADS_GOT_INITIALIZED, TRUE);
}

}  // namespace
