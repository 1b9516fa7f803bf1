// Open plug-ins: one counted record per loaded library, in a list newest
// first, and the main-program record. The module-list lock guards both, and
// every count, resident bit and unload hook is read and changed under it;
// a fresh library's check runs under a check lock of its own, which only
// the openers of that library wait for. The module error and the loader's
// failure text are kept per thread.
#include <dlfcn.h>
#include <sched.h>
#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "module/ymodule.h"

#define Y_CHECK_DOMAIN Y_LOG_DOMAIN_YMODULE
#include "core/ycheck.hh"
#include "core/ylock.hh"

namespace {

constexpr char kModuleName[] = "ymodule";

// ---- loader interface --------------------------------------------------
//
// The only code that talks to the system loader. Every operation records
// whether it failed; platform_take_error() hands out the failure text once.

// Names of this many characters or more are refused without a load.
constexpr std::size_t kNameLimit = 5120;
// Loader texts are cut to fit this buffer, its NUL included.
constexpr std::size_t kLoaderMessageSize = 10240;

struct LoaderState {
  bool failed;  // the last operation of this thread failed, not yet taken
  char message[kLoaderMessageSize];
};

// Kept per thread, so that threads failing at once never see each other's
// text; created by a thread's first failure.
YStaticPrivate loader_state_key = Y_STATIC_PRIVATE_INIT;

LoaderState *current_loader_state() {
  return static_cast<LoaderState *>(y_static_private_get(&loader_state_key));
}

void record_success() {
  if (LoaderState *state = current_loader_state()) state->failed = false;
}

Y_PRINTF(1, 2) void record_failure(const char *format, ...) {
  LoaderState *state = current_loader_state();
  if (state == nullptr) {
    state = static_cast<LoaderState *>(y_malloc(sizeof(LoaderState)));
    y_static_private_set(&loader_state_key, state, y_free);
  }
  state->failed = true;
  va_list args;
  va_start(args, format);
  y_vsnprintf(state->message, sizeof state->message, format, args);
  va_end(args);
}

// After a failed call, the loader's own text for it.
void record_loader_failure() {
  const char *text = dlerror();
  record_failure("%s", text != nullptr ? text : "unknown loader failure");
}

void *platform_load(const char *name, bool lazily) {
  std::size_t length = std::strlen(name);
  if (length >= kNameLimit) {
    record_failure("module name too long (%zu characters, at most %zu)",
                   length, kNameLimit - 1);
    return nullptr;
  }
  void *handle = dlopen(name, (lazily ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL);
  if (handle == nullptr)
    record_loader_failure();
  else
    record_success();
  return handle;
}

void *platform_find_symbol(void *handle, const char *name) {
  // A symbol may have the address NULL, so only dlerror() tells a failure;
  // drop any text an earlier call left.
  dlerror();
  void *address = dlsym(handle, name);
  if (const char *text = dlerror())
    record_failure("%s", text);
  else
    record_success();
  return address;
}

int platform_unload(void *handle) {
  if (dlclose(handle) != 0) {
    record_loader_failure();
    return -1;
  }
  record_success();
  return 0;
}

void *platform_self() {
  void *handle = dlopen(nullptr, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    record_loader_failure();
  else
    record_success();
  return handle;
}

// The text of the last operation's failure, or NULL when it succeeded or
// its text was already taken. Owned by the thread's loader state.
const char *platform_take_error() {
  LoaderState *state = current_loader_state();
  if (state == nullptr || !state->failed) return nullptr;
  state->failed = false;
  return state->message;
}

// ---- module error ------------------------------------------------------

YStaticPrivate module_error_key = Y_STATIC_PRIVATE_INIT;

// Takes ownership of text (NULL clears the error).
void replace_module_error(char *text) {
  // A thread that never failed keeps no per-thread values at all.
  if (text != nullptr || y_module_error() != nullptr)
    y_static_private_set(&module_error_key, text, y_free);
  errno = 0;
}

void set_module_error(const char *text) {
  replace_module_error(y_strdup(text));
}

void clear_module_error() { replace_module_error(nullptr); }

// ---- records -----------------------------------------------------------

struct CheckLock;

// The public record and what only this file reads, both under the lock.
struct ModuleRecord {
  YModule module;  // first, so that a YModule pointer is the record's
  // A close is running the unload hook and will release the record once
  // the hook returns, unless the module was opened again or made resident.
  bool unloading;
  // While the record is listed but its initialisation check has not yet
  // accepted it: the thread running the check, and the check lock that
  // thread holds meanwhile (NULL when the check began before thread
  // support was on). Both NULL once it is accepted.
  const void *checker;
  CheckLock *check_lock;
};

ModuleRecord *record_of(YModule *module) {
  return reinterpret_cast<ModuleRecord *>(module);
}

YStaticMutex module_list_lock = Y_STATIC_MUTEX_INIT;
// Guarded by module_list_lock.
YModule *modules = nullptr;
YModule *main_module = nullptr;

YModule *new_module(const char *path, void *handle) {
  auto *record = static_cast<ModuleRecord *>(y_malloc0(sizeof(ModuleRecord)));
  record->module.path = y_strdup(path);
  record->module.os_handle = handle;
  record->module.ref_count = 1;
  return &record->module;
}

void free_module(YModule *module) {
  y_free(module->path);
  y_free(record_of(module));
}

// The lock is held by the callers of the helpers down to unlink_module().

YModule *find_by_path(const char *path) {
  for (YModule *module = modules; module != nullptr; module = module->next)
    if (std::strcmp(module->path, path) == 0) return module;
  return nullptr;
}

YModule *find_by_handle(void *handle) {
  if (main_module != nullptr && main_module->os_handle == handle)
    return main_module;
  for (YModule *module = modules; module != nullptr; module = module->next)
    if (module->os_handle == handle) return module;
  return nullptr;
}

void unlink_module(YModule *module) {
  for (YModule **link = &modules; *link != nullptr; link = &(*link)->next) {
    if (*link == module) {
      *link = module->next;
      module->next = nullptr;
      return;
    }
  }
}

// ---- check locks -------------------------------------------------------
//
// The thread that runs a fresh library's initialisation check holds a
// check lock for the length of the check. Another thread opening that
// library meanwhile takes the lock once the check lets it go and looks
// again, or, when the check refused the library, takes its refusal; other
// libraries are opened, closed and looked up as usual. The thread table
// makes mutexes but cannot destroy them, so check locks are kept for reuse:
// there are as many as the most checks that ran at once.

struct CheckLock {
  YMutex mutex;
  // The fields below are guarded by module_list_lock.
  bool checking;    // a check holds the mutex or is about to take it
  int waiters;      // threads that will take the mutex to wait for it
  // The refused check's module error, left for its waiters; the last of
  // them frees it, so that an idle lock holds none.
  char *refusal;
  CheckLock *next;  // all check locks, in the order they were made
};

// Guarded by module_list_lock.
CheckLock *check_locks = nullptr;
CheckLock **check_locks_end = &check_locks;

// The check lock of the innermost check the calling thread runs, if any.
thread_local CheckLock *innermost_check = nullptr;

// Its address tells the calling thread from the others.
thread_local char this_thread_tag;
const void *this_thread() { return &this_thread_tag; }

// A check nested in another (one whose check opens a fresh library) takes
// a lock made after the outer check's, so that each thread takes check
// locks in the order they were made, never the other way round.
CheckLock *claim_spare_check_lock() {
  yarvo::internal::LockGuard guard(module_list_lock);
  CheckLock *lock =
      innermost_check != nullptr ? innermost_check->next : check_locks;
  for (; lock != nullptr; lock = lock->next) {
    if (!lock->checking && lock->waiters == 0) {
      lock->checking = true;
      return lock;
    }
  }
  return nullptr;
}

CheckLock *make_check_lock() {
  auto *lock = static_cast<CheckLock *>(y_malloc0(sizeof(CheckLock)));
  lock->mutex = Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new();
  lock->checking = true;
  yarvo::internal::LockGuard guard(module_list_lock);
  *check_locks_end = lock;
  check_locks_end = &lock->next;
  return lock;
}

// A check lock held while one fresh library is listed and checked. While
// thread support is off there is no other thread to wait, and none is held.
class CheckHold {
 public:
  CheckHold() : outer_(innermost_check) {
    if (!yarvo::internal::threads_initialized()) return;
    lock_ = claim_spare_check_lock();
    if (lock_ == nullptr) lock_ = make_check_lock();
    // Taken without the module-list lock, which the check may take.
    Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_lock(lock_->mutex);
    innermost_check = lock_;
  }
  CheckHold(const CheckHold &) = delete;
  CheckHold &operator=(const CheckHold &) = delete;
  ~CheckHold() { release(); }

  CheckLock *lock() const { return lock_; }

  // Lets the waiters go; the record, if listed, must already be accepted
  // or withdrawn, so that they find what its check decided.
  void release() {
    if (lock_ == nullptr) return;
    Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_unlock(lock_->mutex);
    {
      yarvo::internal::LockGuard guard(module_list_lock);
      lock_->checking = false;
    }
    innermost_check = outer_;
    lock_ = nullptr;
  }

 private:
  CheckLock *outer_;
  CheckLock *lock_ = nullptr;
};

// Under the lock: counts one more opening of a listed module and returns
// it, unless another thread is still checking it; then returns NULL and
// leaves in *wait_for the lock to wait for (NULL: the check holds none).
// The checking thread itself gets its record, so a check may open its own
// library.
YModule *claim_listed(YModule *module, CheckLock **wait_for) {
  const ModuleRecord *record = record_of(module);
  if (record->checker != nullptr && record->checker != this_thread()) {
    *wait_for = record->check_lock;
    if (*wait_for != nullptr) (*wait_for)->waiters++;
    return nullptr;
  }
  module->ref_count++;
  return module;
}

// Under the lock, for a waiter that has finished waiting: a copy of the
// refusal the check lock holds, or NULL when the check accepted.
char *take_refusal(CheckLock *lock) {
  char *copy = lock->refusal != nullptr ? y_strdup(lock->refusal) : nullptr;
  if (--lock->waiters == 0) {
    y_free(lock->refusal);
    lock->refusal = nullptr;
  }
  return copy;
}

// Returns once the check that claim_listed() named has let its lock go:
// true when the caller should look again, false when the check refused
// the library; its refusal is then the calling thread's module error too.
// A check that holds no lock began while thread support was off; a thread
// it started since then gives the others a turn before it looks again.
bool wait_for_check(CheckLock *lock) {
  if (lock == nullptr) {
    sched_yield();
    return true;
  }
  Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_lock(lock->mutex);
  Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_unlock(lock->mutex);
  char *refusal;
  {
    yarvo::internal::LockGuard guard(module_list_lock);
    refusal = take_refusal(lock);
  }
  if (refusal == nullptr) return true;
  replace_module_error(refusal);
  return false;
}

// ---- opening -----------------------------------------------------------

// The loader is asked without the lock; should two threads both ask, the
// first to take the lock again makes the record, and the other's handle of
// the main program needs no release.
YModule *open_main_program() {
  {
    yarvo::internal::LockGuard guard(module_list_lock);
    if (main_module != nullptr) return main_module;
  }
  void *handle = platform_self();
  if (handle == nullptr) return nullptr;
  yarvo::internal::LockGuard guard(module_list_lock);
  if (main_module == nullptr) {
    main_module = new_module(nullptr, handle);
    main_module->resident = TRUE;
  }
  return main_module;
}

// A record that another thread is still checking is waited for and looked
// up again once accepted. NULL when no record has the path, or, with
// *refused set, when the check waited for refused the library.
YModule *reopen_by_path(const char *path, bool *refused) {
  for (;;) {
    CheckLock *wait_for = nullptr;
    {
      yarvo::internal::LockGuard guard(module_list_lock);
      YModule *module = find_by_path(path);
      if (module == nullptr) return nullptr;
      if (claim_listed(module, &wait_for) != nullptr) return module;
    }
    if (!wait_for_check(wait_for)) {
      *refused = true;
      return nullptr;
    }
  }
}

// Lists a freshly loaded library as checked by this thread under
// check_lock, or, when its handle is already open under another name,
// claims that record instead (see claim_listed()). The search and the
// insertion share one hold of the lock, so two threads loading one library
// at once cannot make two records for it.
YModule *list_or_claim_by_handle(YModule *fresh, CheckLock *check_lock,
                                 CheckLock **wait_for) {
  yarvo::internal::LockGuard guard(module_list_lock);
  if (YModule *open = find_by_handle(fresh->os_handle))
    return claim_listed(open, wait_for);
  ModuleRecord *record = record_of(fresh);
  record->checker = this_thread();
  record->check_lock = check_lock;
  fresh->next = modules;
  modules = fresh;
  return fresh;
}

void finish_initialisation(YModule *module, YModuleUnloadFunc hook) {
  yarvo::internal::LockGuard guard(module_list_lock);
  module->unload_hook = hook;
  record_of(module)->checker = nullptr;
  record_of(module)->check_lock = nullptr;
}

// A refused module leaves the list before it is closed, so that no other
// thread can find it in between. The threads already waiting for its check
// find the refusal on the check lock; no other can start waiting on it.
void withdraw_refused(YModule *module, const char *refusal) {
  yarvo::internal::LockGuard guard(module_list_lock);
  unlink_module(module);
  ModuleRecord *record = record_of(module);
  CheckLock *lock = record->check_lock;
  if (lock != nullptr && lock->waiters > 0) lock->refusal = y_strdup(refusal);
  record->checker = nullptr;
  record->check_lock = nullptr;
}

// Runs the plug-in's optional entry points on a module just listed under
// hold; NULL when its initialisation check refuses (the module is then
// closed).
YModule *initialise_module(YModule *module, CheckHold &hold) {
  void *check_init = nullptr;
  if (y_module_symbol(module, "y_module_check_init", &check_init)) {
    const char *refusal =
        reinterpret_cast<YModuleInitCheckFunc>(check_init)(module);
    if (refusal != nullptr) {
      // Built before the close: the refusal text may live in the plug-in.
      char *text = y_strconcat("YModule initialization check failed: ",
                               refusal, nullptr);
      withdraw_refused(module, text);
      hold.release();
      y_module_close(module);
      replace_module_error(text);
      return nullptr;
    }
  }
  void *unload_hook = nullptr;
  y_module_symbol(module, "y_module_unload", &unload_hook);
  finish_initialisation(module,
                        reinterpret_cast<YModuleUnloadFunc>(unload_hook));
  // The error was absent when the module was listed; plug-ins without the
  // optional entry points leave a failed lookup behind, which is no error.
  clear_module_error();
  return module;
}

// A second load of a library already listed under another name.
void drop_second_load(YModule *fresh) {
  void *second_load = fresh->os_handle;
  free_module(fresh);
  platform_unload(second_load);
}

// Lists a fresh load and runs its initialisation. The same library open
// under another name gets one more opening instead, and the load is
// dropped; while another thread checks that record, this one lets its own
// check lock go, waits, and tries again, unless that check refused the
// library: then the load is dropped too and the result is NULL.
YModule *list_and_initialise(YModule *fresh) {
  for (;;) {
    CheckLock *wait_for = nullptr;
    YModule *module;
    {
      CheckHold hold;
      module = list_or_claim_by_handle(fresh, hold.lock(), &wait_for);
      if (module == fresh) return initialise_module(fresh, hold);
    }
    if (module != nullptr || !wait_for_check(wait_for)) {
      drop_second_load(fresh);
      return module;
    }
  }
}

// ---- closing -----------------------------------------------------------

enum class CloseStep {
  kNotOpen,      // the count was already 0: nothing changed
  kStillInUse,   // other openings remain, or it stays loaded anyway
  kLastOpening,  // this close runs the hook and may release the module
};

CloseStep drop_opening(YModule *module, YModuleUnloadFunc *hook) {
  yarvo::internal::LockGuard guard(module_list_lock);
  if (module->ref_count == 0) return CloseStep::kNotOpen;
  module->ref_count--;
  // While another close runs the hook, that close decides the release.
  if (module->ref_count > 0 || module->resident ||
      record_of(module)->unloading)
    return CloseStep::kStillInUse;
  record_of(module)->unloading = true;
  *hook = module->unload_hook;
  module->unload_hook = nullptr;
  return CloseStep::kLastOpening;
}

// After the hook: true when the module is still unused and was unlinked,
// so that the caller releases it.
bool unlink_if_unused(YModule *module) {
  yarvo::internal::LockGuard guard(module_list_lock);
  record_of(module)->unloading = false;
  if (module->ref_count > 0 || module->resident) return false;
  unlink_module(module);
  return true;
}

void release_module(YModule *module) {
  if (platform_unload(module->os_handle) != 0)
    set_module_error(platform_take_error());
  free_module(module);
}

// ---- paths -------------------------------------------------------------

bool has_module_suffix(const char *module_name) {
  const char *extension = std::strrchr(module_name, '.');
  return extension != nullptr && strcasecmp(extension, ".dll") == 0;
}

}  // namespace

// ---- public interface --------------------------------------------------

extern "C" {

const char *const Y_LOG_DOMAIN_YMODULE = "YModule";

int y_module_supported(void) {
  clear_module_error();
  return TRUE;
}

YModule *y_module_open(const char *file_name, unsigned int flags) {
  clear_module_error();
  if (file_name == nullptr) return open_main_program();
  bool refused = false;
  if (YModule *open = reopen_by_path(file_name, &refused)) return open;
  if (refused) return nullptr;

  void *handle =
      platform_load(file_name, (flags & Y_MODULE_RESOLVE_LAZILY) != 0);
  if (handle == nullptr) {
    set_module_error(platform_take_error());
    return nullptr;
  }
  return list_and_initialise(new_module(file_name, handle));
}

int y_module_close(YModule *module) {
  clear_module_error();
  Y_RETURN_VAL_IF_FAIL(module != NULL, FALSE);
  YModuleUnloadFunc hook = nullptr;
  CloseStep step = drop_opening(module, &hook);
  Y_RETURN_VAL_IF_FAIL_AS(step != CloseStep::kNotOpen, "module->ref_count > 0",
                          FALSE);
  if (step == CloseStep::kLastOpening) {
    // The hook may open its module again or make it resident.
    if (hook != nullptr) hook(module);
    if (unlink_if_unused(module)) release_module(module);
  }
  return y_module_error() == nullptr;
}

void y_module_make_resident(YModule *module) {
  Y_RETURN_IF_FAIL(module != NULL);
  yarvo::internal::LockGuard guard(module_list_lock);
  module->resident = TRUE;
}

const char *y_module_error(void) {
  return static_cast<const char *>(y_static_private_get(&module_error_key));
}

int y_module_symbol(YModule *module, const char *symbol_name, void **symbol) {
  if (symbol != nullptr) *symbol = nullptr;
  clear_module_error();
  Y_RETURN_VAL_IF_FAIL(module != NULL, FALSE);
  Y_RETURN_VAL_IF_FAIL(symbol_name != NULL, FALSE);
  Y_RETURN_VAL_IF_FAIL(symbol != NULL, FALSE);

  void *address = platform_find_symbol(module->os_handle, symbol_name);
  if (const char *text = platform_take_error()) {
    replace_module_error(y_strconcat("`", symbol_name, "': ", text, nullptr));
    return FALSE;
  }
  *symbol = address;
  return TRUE;
}

const char *y_module_name(YModule *module) {
  Y_RETURN_VAL_IF_FAIL(module != NULL, nullptr);
  // Only the main-program record has no path.
  return module->path != nullptr ? module->path : "main";
}

char *y_module_build_path(const char *directory, const char *module_name) {
  Y_RETURN_VAL_IF_FAIL(module_name != NULL, nullptr);
  const char *suffix = has_module_suffix(module_name) ? "" : ".dll";
  if (directory != nullptr && directory[0] != '\0')
    return y_strconcat(directory, "/", module_name, suffix, nullptr);
  return y_strconcat(module_name, suffix, nullptr);
}

}  // extern "C"
