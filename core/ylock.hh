// The lock pattern shared by every module: a lock is real only once thread
// support has set Y_THREADS_GOT_INITIALIZED; before that, locking does
// nothing. Every module takes its locks through LockGuard.
#ifndef YARVO_CORE_YLOCK_HH
#define YARVO_CORE_YLOCK_HH

#include <atomic>

#include "core/yarvo.h"

namespace yarvo::internal {

inline bool threads_initialized() {
  return std::atomic_ref<int>(Y_THREADS_GOT_INITIALIZED)
             .load(std::memory_order_acquire) != 0;
}

// Handles that an init function stores once and other threads read later.
inline YMutex load_handle(YMutex &handle) {
  return std::atomic_ref<YMutex>(handle).load(std::memory_order_acquire);
}
inline void store_handle(YMutex &handle, YMutex value) {
  std::atomic_ref<YMutex>(handle).store(value, std::memory_order_release);
}

// Scoped holder of a static mutex, or of a mutex handle created by an init
// function. It remembers whether it really locked, so that the release
// matches the acquisition even if threads were turned on in between.
class LockGuard {
 public:
  explicit LockGuard(YStaticMutex &lock) : field_(&lock.mutex), lazy_(true) {
    acquire();
  }
  explicit LockGuard(YMutex &handle) : field_(&handle), lazy_(false) {
    acquire();
  }
  LockGuard(const LockGuard &) = delete;
  LockGuard &operator=(const LockGuard &) = delete;
  ~LockGuard() { release(); }

  void acquire() {
    if (held_ || !threads_initialized()) return;
    held_mutex_ = current();
    // An init function's lock that was never created cannot be taken.
    if (held_mutex_ == nullptr) return;
    Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_lock(held_mutex_);
    held_ = true;
  }
  void release() {
    if (!held_) return;
    held_ = false;
    Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_unlock(held_mutex_);
  }

 private:
  YMutex current() const {
    return lazy_ ? y_static_mutex_get_mutex_impl(field_) : load_handle(*field_);
  }

  YMutex *field_;
  YMutex held_mutex_ = nullptr;
  bool lazy_;
  bool held_ = false;
};

// Releases a held guard for the length of a scope, typically around a call
// into the application, and takes it again afterwards.
class Unlocked {
 public:
  explicit Unlocked(LockGuard &guard) : guard_(guard) { guard_.release(); }
  Unlocked(const Unlocked &) = delete;
  Unlocked &operator=(const Unlocked &) = delete;
  ~Unlocked() { guard_.acquire(); }

 private:
  LockGuard &guard_;
};

}  // namespace yarvo::internal

#endif  // YARVO_CORE_YLOCK_HH
