// Open plug-ins: one counted record per loaded library, in a list newest
// first, and the main-program record. The module-list lock guards both, and
// every count, resident bit and unload hook is read and changed under it;
// the module-initialisation lock is held while a fresh library's check runs.
// The module error and the loader's failure text are kept per thread.
#include <dlfcn.h>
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

// The public record and what only this file reads, both under the lock.
struct ModuleRecord {
  YModule module;  // first, so that a YModule pointer is the record's
  // A close is running the unload hook and will release the record once
  // the hook returns, unless the module was opened again or made resident.
  bool unloading;
  // Listed, but its initialisation check has not yet accepted it.
  bool initialising;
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

// ---- initialisation ----------------------------------------------------

// Held by a thread from listing a freshly loaded library until its
// initialisation check has accepted or refused it, so that no other thread
// is handed a module before its check has accepted it. The check runs with
// it held and may itself open modules: the thread then takes it again.
YStaticMutex module_init_lock = Y_STATIC_MUTEX_INIT;
// How many initialisations the calling thread is inside; while above 0 it
// holds module_init_lock, and every record still initialising is its own.
thread_local int init_depth = 0;

// Returns once no other thread is inside an initialisation.
void wait_for_initialisations() {
  yarvo::internal::LockGuard wait(module_init_lock);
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

// A record that another thread is still initialising is waited for and
// looked up again, since its check may refuse it.
YModule *reopen_by_path(const char *path) {
  for (;;) {
    {
      yarvo::internal::LockGuard guard(module_list_lock);
      YModule *module = find_by_path(path);
      if (module == nullptr) return nullptr;
      if (!record_of(module)->initialising || init_depth > 0) {
        module->ref_count++;
        return module;
      }
    }
    wait_for_initialisations();
  }
}

// Lists a freshly loaded library, or, when its handle is already open
// under another name, counts one more opening of that record instead. The
// search and the insertion share one hold of the lock, so two threads
// loading one library at once cannot make two records for it.
YModule *list_or_reopen_by_handle(YModule *fresh) {
  yarvo::internal::LockGuard guard(module_list_lock);
  if (YModule *open = find_by_handle(fresh->os_handle)) {
    open->ref_count++;
    return open;
  }
  record_of(fresh)->initialising = true;
  fresh->next = modules;
  modules = fresh;
  return fresh;
}

void finish_initialisation(YModule *module, YModuleUnloadFunc hook) {
  yarvo::internal::LockGuard guard(module_list_lock);
  module->unload_hook = hook;
  record_of(module)->initialising = false;
}

// A refused module leaves the list before it is closed, so that no other
// thread can find it in between.
void withdraw_refused(YModule *module) {
  yarvo::internal::LockGuard guard(module_list_lock);
  unlink_module(module);
  record_of(module)->initialising = false;
}

// Runs the plug-in's optional entry points on a module just listed; NULL
// when its initialisation check refuses (the module is then closed).
YModule *initialise_module(YModule *module) {
  void *check_init = nullptr;
  if (y_module_symbol(module, "y_module_check_init", &check_init)) {
    const char *refusal =
        reinterpret_cast<YModuleInitCheckFunc>(check_init)(module);
    if (refusal != nullptr) {
      // Built before the close: the refusal text may live in the plug-in.
      char *text = y_strconcat("YModule initialization check failed: ",
                               refusal, nullptr);
      withdraw_refused(module);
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

// Lists a fresh load and runs its initialisation. The same library open
// under another name gets one more opening instead, and the load is
// dropped.
YModule *list_and_initialise_held(YModule *fresh) {
  ++init_depth;
  YModule *module = list_or_reopen_by_handle(fresh);
  if (module != fresh) {
    void *second_load = fresh->os_handle;
    free_module(fresh);
    platform_unload(second_load);
  } else {
    module = initialise_module(module);
  }
  --init_depth;
  return module;
}

YModule *list_and_initialise(YModule *fresh) {
  if (init_depth > 0) return list_and_initialise_held(fresh);
  yarvo::internal::LockGuard guard(module_init_lock);
  return list_and_initialise_held(fresh);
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
  if (YModule *open = reopen_by_path(file_name)) return open;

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
