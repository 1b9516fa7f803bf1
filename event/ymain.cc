// The main loop: event sources in one process-wide hook list, registered
// descriptors, the iteration and its wake-up pipe, and the timeout and idle
// sources built on them. The main-loop lock guards all of it and is released
// around the poll and every callback.
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>

#include "core/ycheck.hh"
#include "core/ylock.hh"
#include "core/yarvo.h"

namespace {

constexpr char kModuleName[] = "ymain";

using yarvo::internal::LockGuard;
using yarvo::internal::Unlocked;

constexpr unsigned int kPollRecsPerArea = 32;

struct YPollRec {
  int priority;
  YPollFD *fd;
  YPollRec *next;
};

int default_poll(YPollFD *ufds, unsigned int nfds, int timeout);

YStaticMutex main_loop_lock = Y_STATIC_MUTEX_INIT;

// Guarded by main_loop_lock.
YHookList source_list;  // set up by the first y_source_add()
YHook *list_end = nullptr;  // the source list's end marker (below)
YSList *pending_dispatches = nullptr;
YPollRec *poll_records = nullptr;
YPollRec *poll_free_list = nullptr;
unsigned int n_poll_records = 0;
YMemChunk *poll_chunk = nullptr;
bool poll_changed = false;
bool poll_waiting = false;
// A source was added since the current prepare pass began; the pass may
// have walked past its place, so the poll must not wait without it.
bool sources_added = false;
int wake_up_pipe[2] = {-1, -1};
YPollFD wake_up_rec;

// Prepare and check calls in progress in any thread; changed only under
// the lock, tested without it to refuse iterations that would re-enter them.
std::atomic<int> in_check_or_prepare{0};

// Replaced without the lock.
std::atomic<YPollFunc> poll_func{default_poll};

// ---- the lock held by this thread -----------------------------------------

// The guard through which this thread holds the main-loop lock, so that the
// source list's free function, called from inside the hook list, can release
// it around the notifications. Nested iterations stack their guards.
thread_local LockGuard *held_guard = nullptr;

class GuardInUse {
 public:
  explicit GuardInUse(LockGuard &guard) : previous_(held_guard) {
    held_guard = &guard;
  }
  GuardInUse(const GuardInUse &) = delete;
  GuardInUse &operator=(const GuardInUse &) = delete;
  ~GuardInUse() { held_guard = previous_; }

 private:
  LockGuard *previous_;
};

// ---- sources --------------------------------------------------------------

YSource *as_source(YHook *hook) { return reinterpret_cast<YSource *>(hook); }

YSourceFuncs *funcs_of(YHook *hook) {
  return static_cast<YSourceFuncs *>(hook->func);
}

bool flag_set(const YHook *hook, unsigned int flag) {
  return (hook->flags & flag) != 0;
}

// The source list's hook_free: runs when a source's last reference goes,
// with the lock held by the caller of the hook-list operation.
void release_source(YHookList *, YHook *hook) {
  // Every hook-list call of this module is made under a registered guard.
  Y_ASSERT(held_guard != nullptr);
  YDestroyNotify notify = hook->destroy;
  void *user_data = hook->data;
  YDestroyNotify funcs_destroy = funcs_of(hook)->destroy;
  void *source_data = as_source(hook)->source_data;
  Unlocked unlocked(*held_guard);
  if (notify != nullptr) notify(user_data);
  if (funcs_destroy != nullptr) funcs_destroy(source_data);
}

// The source list ends with a marker record that is never valid and never
// released, so that appending a source takes one step: the hook list
// appends before a known sibling at once but walks to its end to append
// without one, and the record before the marker tells whether a new source
// goes last.
void set_up_end_marker() {
  list_end = y_hook_alloc(&source_list);
  list_end->func = list_end;  // linking needs a func; nothing calls it
  y_hook_insert_before(&source_list, nullptr, list_end);
  y_hook_ref(&source_list, list_end);           // keeps it once destroyed
  y_hook_destroy_link(&source_list, list_end);  // never valid, never found
  source_list.next_id = 1;  // its id went with it, never handed out
}

void set_up_source_list() {
  if (source_list.is_setup) return;
  y_hook_list_init(&source_list, sizeof(YSource));
  source_list.hook_destroy = Y_HOOK_DESTROY_IN_FREE;
  source_list.hook_free = release_source;
  set_up_end_marker();
}

bool is_live(const YHook *hook) { return hook->hook_id != 0; }

// The record before which a new source of priority goes: the first live
// source of a greater priority, so that it goes after every source of its
// own, or the end marker. This is the placement of y_hook_insert_sorted()
// with a priority comparison, found without a reference and a comparison
// call per source. Live sources are in priority order, so a live last one
// that is not greater means the end.
YHook *insertion_point(int priority) {
  YHook *last = list_end->prev;
  if (last == nullptr ||
      (is_live(last) && as_source(last)->priority <= priority))
    return list_end;
  YHook *hook = source_list.hooks;
  while (hook != list_end &&
         (!is_live(hook) || as_source(hook)->priority <= priority))
    hook = hook->next;
  return hook;
}

int has_source_data(YHook *hook, void *source_data) {
  return as_source(hook)->source_data == source_data;
}

// Destroys the source found, if there is one; returns whether there was.
bool destroy_found(YHook *hook) {
  if (hook == nullptr) return false;
  y_hook_destroy_link(&source_list, hook);
  return true;
}

// ---- poll records ---------------------------------------------------------

void wake_up_loop() {
  if (!poll_waiting) return;
  poll_waiting = false;
  [[maybe_unused]] ssize_t written = write(wake_up_pipe[1], "A", 1);
}

YPollRec *new_poll_rec() {
  if (poll_free_list != nullptr) {
    YPollRec *rec = poll_free_list;
    poll_free_list = rec->next;
    return rec;
  }
  if (poll_chunk == nullptr)
    poll_chunk = y_mem_chunk_new("YPollRec mem chunks (32)", sizeof(YPollRec),
                                 kPollRecsPerArea * sizeof(YPollRec),
                                 Y_ALLOC_ONLY);
  return static_cast<YPollRec *>(y_mem_chunk_alloc(poll_chunk));
}

void register_poll(YPollFD *fd, int priority) {
  YPollRec *rec = new_poll_rec();
  rec->fd = fd;
  rec->priority = priority;
  YPollRec **link = &poll_records;
  while (*link != nullptr && (*link)->priority <= priority) link = &(*link)->next;
  rec->next = *link;
  *link = rec;
  n_poll_records++;
  poll_changed = true;
  wake_up_loop();
}

void unregister_poll(YPollFD *fd) {
  for (YPollRec **link = &poll_records; *link != nullptr;
       link = &(*link)->next) {
    YPollRec *rec = *link;
    if (rec->fd != fd) continue;
    *link = rec->next;
    rec->next = poll_free_list;
    poll_free_list = rec;
    n_poll_records--;
    break;
  }
  poll_changed = true;
  wake_up_loop();
}

// ---- the poll step --------------------------------------------------------

void create_wake_up_pipe(LockGuard &guard) {
  if (pipe2(wake_up_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    guard.release();  // no lock is held while a log handler runs
    y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_ERROR,
          "Cannot create pipe main loop wake-up: %s\n", y_strerror(error));
    return;
  }
  wake_up_rec.fd = wake_up_pipe[0];
  wake_up_rec.events = Y_IO_IN;
  register_poll(&wake_up_rec, 0);
}

// Whether rec is left out of a poll limited to priority (when use_priority).
bool beyond_cut_off(const YPollRec *rec, bool use_priority, int priority) {
  return use_priority && rec->priority > priority;
}

// Copies each slot's result back to its record. A record that has no
// result of this poll gets none (revents 0): one left out by the priority
// cut-off, and every one when the records changed during the poll, since
// the slots no longer match them. A result left from an earlier poll would
// report readiness that its data, read meanwhile, no longer has.
void store_results(const YPollFD *fds, unsigned int nfds, bool use_priority,
                   int priority) {
  unsigned int slot = 0;
  for (YPollRec *rec = poll_records; rec != nullptr; rec = rec->next) {
    if (rec->fd->events == 0) continue;
    const bool polled = !poll_changed && slot < nfds &&
                        !beyond_cut_off(rec, use_priority, priority);
    rec->fd->revents = polled ? fds[slot++].revents : 0;
  }
}

// A poll that may not wait has nothing to report when it would watch only
// the wake-up pipe: the pipe is written only while the loop waits in a
// poll, which it cannot do while the lock is held. The default poll
// function is then not called; one installed by the application always is.
bool must_poll(unsigned int nfds, bool only_wake_up, int timeout,
               YPollFunc poll_function) {
  if (timeout != 0) return true;
  if (nfds == 0) return false;
  return !only_wake_up || poll_function != default_poll;
}

void poll_descriptors(LockGuard &guard, int timeout, bool use_priority,
                      int priority) {
  if (wake_up_pipe[0] < 0) create_wake_up_pipe(guard);

  auto *fds = static_cast<YPollFD *>(y_malloc(n_poll_records * sizeof(YPollFD)));
  unsigned int nfds = 0;
  bool only_wake_up = true;
  for (YPollRec *rec = poll_records; rec != nullptr; rec = rec->next) {
    if (beyond_cut_off(rec, use_priority, priority)) break;
    if (rec->fd->events == 0) continue;
    fds[nfds].fd = rec->fd->fd;
    fds[nfds].events = rec->fd->events;
    fds[nfds].revents = 0;
    nfds++;
    if (rec->fd != &wake_up_rec) only_wake_up = false;
  }

  poll_waiting = true;
  poll_changed = false;
  YPollFunc poll_function = poll_func.load(std::memory_order_acquire);
  if (must_poll(nfds, only_wake_up, timeout, poll_function)) {
    Unlocked unlocked(guard);
    poll_function(fds, nfds, timeout);
  }

  if (!poll_waiting) {
    char byte;
    [[maybe_unused]] ssize_t got = read(wake_up_pipe[0], &byte, 1);
  } else {
    poll_waiting = false;
  }

  store_results(fds, nfds, use_priority, priority);
  y_free(fds);
}

// The platform's poll() has the layout and bits of YPollFD.
static_assert(sizeof(YPollFD) == sizeof(pollfd));
static_assert(offsetof(YPollFD, fd) == offsetof(pollfd, fd));
static_assert(offsetof(YPollFD, events) == offsetof(pollfd, events));
static_assert(offsetof(YPollFD, revents) == offsetof(pollfd, revents));
static_assert(Y_IO_IN == POLLIN && Y_IO_PRI == POLLPRI && Y_IO_OUT == POLLOUT);

// poll(2) reports end of input, an error or a closed descriptor whatever
// was asked (POLLHUP, POLLERR, POLLNVAL), and returns at once while it
// lasts; giving it as every condition asked wakes the watch, so that a
// loop never spins past a record that reports nothing.
unsigned short reported_conditions(unsigned short events,
                                   unsigned short revents) {
  unsigned int conditions = revents & (Y_IO_IN | Y_IO_PRI | Y_IO_OUT);
  if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
    conditions |= events & (Y_IO_IN | Y_IO_PRI | Y_IO_OUT);
  return static_cast<unsigned short>(conditions);
}

int default_poll(YPollFD *ufds, unsigned int nfds, int timeout) {
  const int result = poll(reinterpret_cast<pollfd *>(ufds), nfds, timeout);
  if (result > 0)
    for (unsigned int i = 0; i < nfds; ++i)
      ufds[i].revents = reported_conditions(ufds[i].events, ufds[i].revents);
  return result;
}

// ---- the iteration --------------------------------------------------------

// The lock serialises the writers, so the counter needs no atomic
// read-modify-write (it would cost more than the rest of a source's pass).
void add_to_in_check(int delta) {
  in_check_or_prepare.store(
      in_check_or_prepare.load(std::memory_order_relaxed) + delta,
      std::memory_order_release);
}

// Calls a prepare or check function with the lock released and counted.
template <typename Call>
bool counted_call(LockGuard &guard, Call &&call) {
  add_to_in_check(1);
  bool ready;
  {
    Unlocked unlocked(guard);
    ready = call() != FALSE;
  }
  add_to_in_check(-1);
  return ready;
}

bool skipped_while_running(const YHook *hook) {
  return Y_HOOK_IN_CALL(hook) && !flag_set(hook, Y_SOURCE_CAN_RECURSE);
}

// Takes each queued source off the list before calling out, so that an
// iteration nested in a dispatch function dispatches the rest.
void dispatch_pending(LockGuard &guard, YTimeVal *current_time) {
  while (pending_dispatches != nullptr) {
    YSList *link = pending_dispatches;
    YHook *hook = static_cast<YHook *>(link->data);
    pending_dispatches = link->next;
    y_slist_free_1(link);
    if (Y_HOOK_IS_VALID(hook)) {
      YSourceDispatchFunc dispatch = funcs_of(hook)->dispatch;
      void *source_data = as_source(hook)->source_data;
      void *user_data = hook->data;
      const bool was_in_call = Y_HOOK_IN_CALL(hook);
      hook->flags |= Y_HOOK_FLAG_IN_CALL;
      bool keep;
      {
        Unlocked unlocked(guard);
        keep = dispatch(source_data, current_time, user_data) != FALSE;
      }
      if (!was_in_call) hook->flags &= ~Y_HOOK_FLAG_IN_CALL;
      if (!keep && Y_HOOK_IS_VALID(hook))
        y_hook_destroy_link(&source_list, hook);
    }
    y_hook_unref(&source_list, hook);
  }
}

// The outcome of a prepare or check pass.
enum class Pass { kDone, kFoundReady };

// Prepare pass (step 5): marks ready sources and lowers *timeout to what
// they allow. kFoundReady when dispatch is off and a source is ready.
Pass prepare_sources(LockGuard &guard, YTimeVal *current_time, bool dispatch,
                     int *timeout, int *n_ready, int *current_priority) {
  YHook *hook = y_hook_first_valid(&source_list, TRUE);
  while (hook != nullptr) {
    YSource *source = as_source(hook);
    int source_timeout = -1;
    if (*n_ready > 0 && source->priority > *current_priority) {
      y_hook_unref(&source_list, hook);
      break;
    }
    if (!skipped_while_running(hook)) {
      if (!flag_set(hook, Y_SOURCE_READY)) {
        YSourcePrepareFunc prepare = funcs_of(hook)->prepare;
        void *source_data = source->source_data;
        void *user_data = hook->data;
        if (counted_call(guard, [&] {
              return prepare(source_data, current_time, &source_timeout,
                             user_data);
            }))
          hook->flags |= Y_SOURCE_READY;
      }
      if (flag_set(hook, Y_SOURCE_READY)) {
        if (!dispatch) {
          y_hook_unref(&source_list, hook);
          return Pass::kFoundReady;
        }
        ++*n_ready;
        *current_priority = source->priority;
        *timeout = 0;
      }
      if (source_timeout >= 0 && (*timeout < 0 || *timeout > source_timeout))
        *timeout = source_timeout;
    }
    hook = y_hook_next_valid(&source_list, hook, TRUE);
  }
  return Pass::kDone;
}

// Check pass (step 7): queues the ready sources of the best priority on the
// pending list, newest first, each with a reference.
Pass check_sources(LockGuard &guard, YTimeVal *current_time, bool dispatch,
                   int current_priority) {
  int n_ready = 0;
  YHook *hook = y_hook_first_valid(&source_list, TRUE);
  while (hook != nullptr) {
    YSource *source = as_source(hook);
    if (n_ready > 0 && source->priority > current_priority) {
      y_hook_unref(&source_list, hook);
      break;
    }
    if (!skipped_while_running(hook)) {
      if (!flag_set(hook, Y_SOURCE_READY)) {
        YSourceCheckFunc check = funcs_of(hook)->check;
        void *source_data = source->source_data;
        void *user_data = hook->data;
        if (counted_call(guard, [&] {
              return check(source_data, current_time, user_data);
            }))
          hook->flags |= Y_SOURCE_READY;
      }
      if (flag_set(hook, Y_SOURCE_READY)) {
        if (!dispatch) {
          y_hook_unref(&source_list, hook);
          return Pass::kFoundReady;
        }
        hook->flags &= ~Y_SOURCE_READY;
        y_hook_ref(&source_list, hook);
        pending_dispatches = y_slist_prepend(pending_dispatches, hook);
        current_priority = source->priority;
        n_ready++;
      }
    }
    hook = y_hook_next_valid(&source_list, hook, TRUE);
  }
  return Pass::kDone;
}

// The one iteration routine; dispatch FALSE only reports readiness.
int y_main_iterate(int block, int dispatch) {
  Y_RETURN_VAL_IF_FAIL(!block || dispatch, FALSE);
  YTimeVal current_time;
  y_get_current_time(&current_time);
  LockGuard guard(main_loop_lock);
  GuardInUse in_use(guard);

  if (poll_waiting) {
    guard.release();  // no lock is held while a log handler runs
    y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING,
          "y_main_iterate(): main loop already active in another thread");
    return FALSE;
  }

  // Nested in a dispatch function of an outer iteration.
  if (pending_dispatches != nullptr) {
    if (dispatch) dispatch_pending(guard, &current_time);
    return TRUE;
  }

  int timeout = block ? -1 : 0;
  int n_ready = 0;
  int current_priority = 0;
  sources_added = false;
  if (prepare_sources(guard, &current_time, dispatch, &timeout, &n_ready,
                      &current_priority) == Pass::kFoundReady)
    return TRUE;
  if (sources_added) timeout = 0;

  poll_descriptors(guard, timeout, n_ready > 0, current_priority);

  if (check_sources(guard, &current_time, dispatch, current_priority) ==
      Pass::kFoundReady)
    return TRUE;

  if (pending_dispatches == nullptr) return FALSE;
  pending_dispatches = y_slist_reverse(pending_dispatches);
  dispatch_pending(guard, &current_time);
  return TRUE;
}

bool iteration_refused() {
  return in_check_or_prepare.load(std::memory_order_acquire) != 0;
}

int loop_running(YMainLoop *loop) {
  return std::atomic_ref<int>(loop->is_running).load(std::memory_order_acquire);
}

void set_loop_running(YMainLoop *loop, int is_running) {
  std::atomic_ref<int>(loop->is_running)
      .store(is_running, std::memory_order_release);
}

}  // namespace

extern "C" {

// ---- time -----------------------------------------------------------------

void y_get_current_time(YTimeVal *result) {
  Y_RETURN_IF_FAIL(result != NULL);
  timeval now;
  gettimeofday(&now, nullptr);
  result->tv_sec = now.tv_sec;
  result->tv_usec = now.tv_usec;
}

// ---- sources --------------------------------------------------------------

unsigned int y_source_add(int priority, int can_recurse, YSourceFuncs *funcs,
                          void *source_data, void *user_data,
                          YDestroyNotify notify) {
  Y_RETURN_VAL_IF_FAIL(funcs != NULL, 0);
  Y_RETURN_VAL_IF_FAIL(funcs->prepare != NULL, 0);
  Y_RETURN_VAL_IF_FAIL(funcs->check != NULL, 0);
  Y_RETURN_VAL_IF_FAIL(funcs->dispatch != NULL, 0);
  LockGuard guard(main_loop_lock);
  GuardInUse in_use(guard);
  set_up_source_list();
  YHook *hook = y_hook_alloc(&source_list);
  YSource *source = as_source(hook);
  source->priority = priority;
  source->source_data = source_data;
  hook->func = funcs;
  hook->data = user_data;
  hook->destroy = notify;
  y_hook_insert_before(&source_list, insertion_point(priority), hook);
  if (can_recurse) hook->flags |= Y_SOURCE_CAN_RECURSE;
  sources_added = true;
  wake_up_loop();
  return hook->hook_id;
}

int y_source_remove(unsigned int tag) {
  Y_RETURN_VAL_IF_FAIL(tag > 0, FALSE);
  LockGuard guard(main_loop_lock);
  GuardInUse in_use(guard);
  return destroy_found(y_hook_get(&source_list, tag));
}

int y_source_remove_by_user_data(void *user_data) {
  LockGuard guard(main_loop_lock);
  GuardInUse in_use(guard);
  return destroy_found(y_hook_find_data(&source_list, TRUE, user_data));
}

int y_source_remove_by_source_data(void *source_data) {
  LockGuard guard(main_loop_lock);
  GuardInUse in_use(guard);
  return destroy_found(
      y_hook_find(&source_list, TRUE, has_source_data, source_data));
}

int y_source_remove_by_funcs_user_data(YSourceFuncs *funcs, void *user_data) {
  Y_RETURN_VAL_IF_FAIL(funcs != NULL, FALSE);
  LockGuard guard(main_loop_lock);
  GuardInUse in_use(guard);
  return destroy_found(
      y_hook_find_func_data(&source_list, TRUE, funcs, user_data));
}

// ---- loops ----------------------------------------------------------------

YMainLoop *y_main_new(int is_running) {
  auto *loop = static_cast<YMainLoop *>(y_malloc0(sizeof(YMainLoop)));
  loop->is_running = is_running != FALSE;
  return loop;
}

void y_main_run(YMainLoop *loop) {
  Y_RETURN_IF_FAIL(loop != NULL);
  if (iteration_refused()) {
    y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING,
          "y_main_run(): called recursively from within a source's check() or "
          "prepare() member or from a second thread, iteration not possible");
    return;
  }
  set_loop_running(loop, TRUE);
  do {
    y_main_iterate(TRUE, TRUE);
  } while (loop_running(loop));
}

void y_main_quit(YMainLoop *loop) {
  Y_RETURN_IF_FAIL(loop != NULL);
  set_loop_running(loop, FALSE);
}

int y_main_is_running(YMainLoop *loop) {
  Y_RETURN_VAL_IF_FAIL(loop != NULL, FALSE);
  return loop_running(loop);
}

void y_main_destroy(YMainLoop *loop) {
  Y_RETURN_IF_FAIL(loop != NULL);
  y_free(loop);
}

int y_main_iteration(int may_block) {
  if (iteration_refused()) {
    y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING,
          "y_main_iteration(): called recursively from within a source's "
          "check() or prepare() member or from a second thread, iteration not "
          "possible");
    return FALSE;
  }
  return y_main_iterate(may_block, TRUE);
}

int y_main_pending(void) {
  if (iteration_refused()) return FALSE;
  return y_main_iterate(FALSE, FALSE);
}

// ---- descriptors ----------------------------------------------------------

void y_main_add_poll(YPollFD *fd, int priority) {
  Y_RETURN_IF_FAIL(fd != NULL);
  LockGuard guard(main_loop_lock);
  register_poll(fd, priority);
}

void y_main_remove_poll(YPollFD *fd) {
  LockGuard guard(main_loop_lock);
  unregister_poll(fd);
}

void y_main_set_poll_func(YPollFunc func) {
  poll_func.store(func != nullptr ? func : default_poll,
                  std::memory_order_release);
}

}  // extern "C"

// ---- timeouts and idle sources --------------------------------------------
//
// Two kinds of source on the interface above. A timeout's source data is
// its timing record; an idle source's is the user's function itself.

namespace {

struct YTimeoutData {
  YTimeVal expiration;  // the time of day at which the timeout is next due
  int interval;         // milliseconds
  YSourceFunc callback;
};

// Adds interval milliseconds, carrying into the seconds once: a normalised
// time stays normalised for any interval that is not negative.
void add_interval(YTimeVal *time, int interval) {
  const int seconds = interval / 1000;
  const int rest = interval - seconds * 1000;
  time->tv_sec += seconds;
  time->tv_usec += rest * 1000;
  if (time->tv_usec > 999999) {
    time->tv_usec -= 1000000;
    time->tv_sec += 1;
  }
}

// Milliseconds from now to expiration, the sub-second difference truncated
// toward zero.
long long remaining_ms(const YTimeVal &expiration, const YTimeVal &now) {
  return (static_cast<long long>(expiration.tv_sec) - now.tv_sec) * 1000 +
         (expiration.tv_usec - now.tv_usec) / 1000;
}

YTimeoutData *timeout_of(void *source_data) {
  return static_cast<YTimeoutData *>(source_data);
}

int timeout_prepare(void *source_data, YTimeVal *current_time, int *timeout,
                    void *) {
  const long long remaining =
      remaining_ms(timeout_of(source_data)->expiration, *current_time);
  // A wall clock set back by weeks must not wrap the poll's limit.
  *timeout = static_cast<int>(std::clamp<long long>(remaining, 0, INT_MAX));
  return remaining <= 0;
}

int timeout_check(void *source_data, YTimeVal *current_time, void *) {
  const YTimeVal &expiration = timeout_of(source_data)->expiration;
  return expiration.tv_sec < current_time->tv_sec ||
         (expiration.tv_sec == current_time->tv_sec &&
          expiration.tv_usec <= current_time->tv_usec);
}

// Re-arms from the iteration's time, read before the sources were
// prepared, so that calls are spaced from the start of their iterations.
int timeout_dispatch(void *source_data, YTimeVal *current_time,
                     void *user_data) {
  YTimeoutData *timeout = timeout_of(source_data);
  if (!timeout->callback(user_data)) return FALSE;
  timeout->expiration = *current_time;
  add_interval(&timeout->expiration, timeout->interval);
  return TRUE;
}

void timeout_destroy(void *source_data) { y_free(source_data); }

YSourceFuncs timeout_funcs = {timeout_prepare, timeout_check,
                              timeout_dispatch, timeout_destroy};

int idle_prepare(void *, YTimeVal *, int *, void *) { return TRUE; }

int idle_check(void *, YTimeVal *, void *) { return TRUE; }

int idle_dispatch(void *source_data, YTimeVal *, void *user_data) {
  return reinterpret_cast<YSourceFunc>(source_data)(user_data);
}

YSourceFuncs idle_funcs = {idle_prepare, idle_check, idle_dispatch, nullptr};

constexpr int kDefaultTimeoutPriority = 0;
constexpr int kDefaultIdlePriority = 200;

}  // namespace

extern "C" {

unsigned int y_timeout_add_full(int priority, int interval,
                                YSourceFunc function, void *data,
                                YDestroyNotify notify) {
  Y_RETURN_VAL_IF_FAIL(function != NULL, 0);
  auto *timeout = static_cast<YTimeoutData *>(y_malloc(sizeof(YTimeoutData)));
  timeout->interval = interval;
  timeout->callback = function;
  y_get_current_time(&timeout->expiration);
  add_interval(&timeout->expiration, interval);
  return y_source_add(priority, FALSE, &timeout_funcs, timeout, data, notify);
}

unsigned int y_timeout_add(int interval, YSourceFunc function, void *data) {
  return y_timeout_add_full(kDefaultTimeoutPriority, interval, function, data,
                            nullptr);
}

unsigned int y_idle_add_full(int priority, YSourceFunc function, void *data,
                             YDestroyNotify notify) {
  Y_RETURN_VAL_IF_FAIL(function != NULL, 0);
  return y_source_add(priority, FALSE, &idle_funcs,
                      reinterpret_cast<void *>(function), data, notify);
}

unsigned int y_idle_add(YSourceFunc function, void *data) {
  return y_idle_add_full(kDefaultIdlePriority, function, data, nullptr);
}

int y_idle_remove_by_data(void *data) {
  return y_source_remove_by_funcs_user_data(&idle_funcs, data);
}

}  // extern "C"
