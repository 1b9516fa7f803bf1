// Thread hooks: the exported table that a thread library fills, the flags,
// static mutexes created on first use under the protecting mutex, and the
// initialisation entry that prepares the library's own locks and keys.
// Static private data: per-thread values in one array per thread; only the
// assignment of indexes is locked (the static-private index lock). The
// per-thread caches of the pools, and their hand-back when a thread ends.
#include <atomic>

#include "core/ycheck.hh"
#include "core/ylock.hh"
#include "core/ymutex.hh"
#include "core/ypool.hh"
#include "core/yarvo.h"

namespace {

constexpr char kModuleName[] = "ymutex";

YMutex thread_system_not_initialized() {
  y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_ERROR,
        "The thread system is not yet initialized.");
  return nullptr;
}

// Slot 5 and slot 11 share the slot-0 default; their types differ only in
// the arguments the default never reads.
void not_initialized_slot(void) { thread_system_not_initialized(); }
YPrivate not_initialized_private(YDestroyNotify) {
  thread_system_not_initialized();
  return nullptr;
}

// Serialises the lazy creation of static mutexes; a leaf lock.
YMutex protect_static_mutex_allocation = nullptr;

// ---- static private data -------------------------------------------------

// One element of a thread's array; a record with index i uses element i-1.
struct PrivateValue {
  void *data;
  YDestroyNotify notify;
};

// The values of the only thread while thread support is off.
YArray *process_private_values = nullptr;
// Guarded by the static-private index lock.
unsigned int last_private_index = 0;

YArray *current_private_values() {
  if (yarvo::internal::threads_initialized())
    return static_cast<YArray *>(Y_THREAD_FUNCTIONS_FOR_YARVO_USE.private_get(
        yarvo::internal::static_private_key));
  return process_private_values;
}

YArray *new_private_values() {
  YArray *values = y_array_new(FALSE, TRUE, sizeof(PrivateValue));
  if (yarvo::internal::threads_initialized())
    Y_THREAD_FUNCTIONS_FOR_YARVO_USE.private_set(
        yarvo::internal::static_private_key, values);
  else
    process_private_values = values;
  return values;
}

PrivateValue &private_value(YArray *values, unsigned int index) {
  return reinterpret_cast<PrivateValue *>(values->data)[index - 1];
}

// The index is read without the lock first, so every access is atomic.
unsigned int load_index(YStaticPrivate *private_key) {
  return std::atomic_ref<unsigned int>(private_key->index)
      .load(std::memory_order_acquire);
}

unsigned int assign_index(YStaticPrivate *private_key) {
  yarvo::internal::LockGuard guard(yarvo::internal::static_private_index_lock);
  std::atomic_ref<unsigned int> index(private_key->index);
  unsigned int assigned = index.load(std::memory_order_relaxed);
  if (assigned == 0) {
    assigned = ++last_private_index;
    index.store(assigned, std::memory_order_release);
  }
  return assigned;
}

// Destroy function of the thread-private key: runs the notifies a thread
// left behind, in index order, then releases its array. A notify may call
// the library, which can change the values being walked, so their length
// and storage are read anew at each step.
void release_thread_private_values(void *data) {
  auto *values = static_cast<YArray *>(data);
  for (unsigned int i = 1; i <= values->len; ++i) {
    const PrivateValue value = private_value(values, i);
    if (value.notify != nullptr) value.notify(value.data);
  }
  y_array_free(values, TRUE);
}

// ---- per-thread pool caches -----------------------------------------------

using yarvo::internal::CachedPool;
using yarvo::internal::ThreadCache;
using yarvo::internal::ThreadCaches;

// The pools by cache slot, registered when they create their chunks.
std::atomic<CachedPool *> cached_pools[yarvo::internal::kCacheSlots];

// Gives every cache of the ending thread back to its pool. The thread's
// caches count as ended first: records that a hand-back, or any later
// thread-end code (static-private notifications run after this), releases
// go straight to the shared pools.
void hand_back_thread_caches() {
  using namespace yarvo::internal;
  ThreadCaches *caches = current_thread_caches;
  current_thread_caches = reinterpret_cast<ThreadCaches *>(kEndedThreadCaches);
  for (unsigned int slot = 0; slot < kCacheSlots; ++slot) {
    ThreadCache &cache = caches->slots[slot];
    if (cache.chain == nullptr && cache.fresh == nullptr) continue;
    CachedPool *pool = cached_pools[slot].load(std::memory_order_acquire);
    // A record reaches a cache only after its pool made its chunk.
    Y_ASSERT(pool != nullptr);
    pool->hand_back(cache);
  }
  y_free(caches);
}

// Its destructor runs when the thread ends. Whatever the thread releases
// after it (in other thread-local destructors, or in the static-private
// notifications, which come later still) goes to the shared pools.
struct ThreadCachesReaper {
  ThreadCachesReaper() = default;
  ThreadCachesReaper(const ThreadCachesReaper &) = delete;
  ThreadCachesReaper &operator=(const ThreadCachesReaper &) = delete;
  ~ThreadCachesReaper() { hand_back_thread_caches(); }
  void arm() {}
};
thread_local ThreadCachesReaper thread_caches_reaper;

}  // namespace

namespace yarvo::internal {
YMutex static_private_index_lock = nullptr;
YPrivate static_private_key = nullptr;

constinit thread_local ThreadCaches *current_thread_caches = nullptr;

ThreadCaches *start_thread_caches() {
  if (reinterpret_cast<std::uintptr_t>(current_thread_caches) ==
      kEndedThreadCaches)
    return nullptr;
  auto *caches = static_cast<ThreadCaches *>(y_malloc0(sizeof(ThreadCaches)));
  current_thread_caches = caches;
  thread_caches_reaper.arm();
  return caches;
}

void register_cached_pool(CacheSlot slot, CachedPool *pool) {
  if (slot == CacheSlot::kNone) return;
  cached_pools[static_cast<unsigned int>(slot)].store(
      pool, std::memory_order_release);
}

void static_private_hand_over_to_first_thread() {
  YArray *values = process_private_values;
  static_private_key = Y_THREAD_FUNCTIONS_FOR_YARVO_USE.private_new(
      release_thread_private_values);
  Y_THREAD_FUNCTIONS_FOR_YARVO_USE.private_set(static_private_key, values);
}

}  // namespace yarvo::internal

extern "C" {

YThreadFunctions Y_THREAD_FUNCTIONS_FOR_YARVO_USE = {
    thread_system_not_initialized,  // mutex_new
    nullptr,                        // mutex_lock
    nullptr,                        // reserved_2
    nullptr,                        // mutex_unlock
    nullptr,                        // reserved_4
    not_initialized_slot,           // reserved_5: a second object kind
    nullptr,                        // reserved_6
    nullptr,                        // reserved_7
    nullptr,                        // reserved_8
    nullptr,                        // reserved_9
    nullptr,                        // reserved_10
    not_initialized_private,        // private_new
    nullptr,                        // private_get
    nullptr,                        // private_set
};

int Y_THREADS_GOT_INITIALIZED = FALSE;
int Y_THREAD_USE_DEFAULT_IMPL = TRUE;

YMutex y_static_mutex_get_mutex_impl(YMutex *mutex) {
  using namespace yarvo::internal;
  if (!threads_initialized()) return nullptr;
  YMutex protect = load_handle(protect_static_mutex_allocation);
  // Thread support turned on without y_mutex_init() having run.
  Y_ASSERT_AS(protect != nullptr, "y_mutex_protect_static_mutex_allocation");
  YMutex existing = load_handle(*mutex);
  if (existing != nullptr) return existing;
  LockGuard guard(protect_static_mutex_allocation);
  existing = load_handle(*mutex);
  if (existing == nullptr) {
    existing = Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new();
    store_handle(*mutex, existing);
  }
  return existing;
}

void y_mutex_init(void) {
  using namespace yarvo::internal;
  static_private_hand_over_to_first_thread();
  store_handle(protect_static_mutex_allocation,
               Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new());
  store_handle(static_private_index_lock,
               Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new());
}

void *y_static_private_get(YStaticPrivate *private_key) {
  YArray *values = current_private_values();
  const unsigned int index = load_index(private_key);
  if (values == nullptr || index == 0 || values->len < index) return nullptr;
  return private_value(values, index).data;
}

void y_static_private_set(YStaticPrivate *private_key, void *data,
                          YDestroyNotify notify) {
  YArray *values = current_private_values();
  if (values == nullptr) values = new_private_values();
  unsigned int index = load_index(private_key);
  if (index == 0) index = assign_index(private_key);
  if (values->len < index) y_array_set_size(values, index);

  PrivateValue &slot = private_value(values, index);
  const PrivateValue old = slot;
  slot = {data, notify};
  // The old notify sees the new value in place.
  if (old.notify != nullptr) old.notify(old.data);
}

}  // extern "C"
