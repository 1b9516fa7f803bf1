// Thread support on POSIX threads: mutexes and thread-specific keys whose
// destroy function runs when a thread ends.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "thread/ythread.h"

namespace {

void fail(const char *what, int error) {
  std::fprintf(stderr, "ythread: %s failed (error %d)\n", what, error);
  std::abort();
}

YMutex mutex_new() {
  auto *mutex = static_cast<pthread_mutex_t *>(y_malloc(sizeof(pthread_mutex_t)));
  // The pthread calls return their error number instead of setting errno, so the result goes
  // straight to fail().
  if (int error = pthread_mutex_init(mutex, nullptr)) fail("pthread_mutex_init", error);
  return reinterpret_cast<YMutex>(mutex);
}

void mutex_lock(YMutex mutex) {
  if (int error = pthread_mutex_lock(reinterpret_cast<pthread_mutex_t *>(mutex)))
    fail("pthread_mutex_lock", error);
}

void mutex_unlock(YMutex mutex) {
  if (int error = pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t *>(mutex)))
    fail("pthread_mutex_unlock", error);
}

// A key is kept in a small heap record so that it fits the opaque handle.
YPrivate private_new(YDestroyNotify destructor) {
  auto *key = static_cast<pthread_key_t *>(y_malloc(sizeof(pthread_key_t)));
  // The destructor runs at thread end with that thread's value, and only if the value is not null.
  if (int error = pthread_key_create(key, destructor)) fail("pthread_key_create", error);
  return reinterpret_cast<YPrivate>(key);
}

void *private_get(YPrivate private_key) {
  // Gives null in a thread that has not set a value for this key.
  return pthread_getspecific(*reinterpret_cast<pthread_key_t *>(private_key));
}

void private_set(YPrivate private_key, void *value) {
  // Replacing a value does not run the destructor on the old one.
  if (int error = pthread_setspecific(*reinterpret_cast<pthread_key_t *>(private_key), value))
    fail("pthread_setspecific", error);
}

void turn_threads_on() {
  YThreadFunctions &table = Y_THREAD_FUNCTIONS_FOR_YARVO_USE;
  table.mutex_new = mutex_new;
  table.mutex_lock = mutex_lock;
  table.mutex_unlock = mutex_unlock;
  table.reserved_5 = nullptr;
  table.private_new = private_new;
  table.private_get = private_get;
  table.private_set = private_set;
  // The table is filled before these calls, which prepare the library's locks and keys and so need
  // its functions.
  y_mutex_init();
  y_mem_init();
  y_messages_init();
  // Stored last with release order, so a thread that loads TRUE with acquire order also sees the
  // filled table and the finished setup.
  std::atomic_ref<int>(Y_THREADS_GOT_INITIALIZED).store(TRUE, std::memory_order_release);
}

pthread_once_t once = PTHREAD_ONCE_INIT;

}  // namespace

// Concurrent first callers wait here until turn_threads_on() has finished; later calls return
// without running it.
extern "C" void y_thread_support_init(void) { pthread_once(&once, turn_threads_on); }
