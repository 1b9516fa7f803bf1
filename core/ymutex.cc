// Thread hooks: the exported table that a thread library fills, the flags,
// static mutexes created on first use under the protecting mutex, and the
// initialisation entry that prepares the library's own locks and keys.
#include "core/ycheck.hh"
#include "core/ylock.hh"
#include "core/ymutex.hh"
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

}  // namespace

namespace yarvo::internal {
YMutex static_private_index_lock = nullptr;
YPrivate static_private_key = nullptr;
// ---- static private data -------------------------------------------------

void static_private_hand_over_to_first_thread() {
  static_private_key = Y_THREAD_FUNCTIONS_FOR_YARVO_USE.private_new(nullptr);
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
  Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_lock(protect);
  existing = load_handle(*mutex);
  if (existing == nullptr) {
    existing = Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new();
    store_handle(*mutex, existing);
  }
  Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_unlock(protect);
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

}  // extern "C"
