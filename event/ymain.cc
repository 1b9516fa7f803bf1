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
#include <bit>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "containers/yhook.hh"
#include "core/ycheck.hh"
#include "core/ylock.hh"
#include "core/ypool.hh"
#include "core/yarvo.h"
#include "event/ysource.hh"

namespace {

constexpr char kModuleName[] = "ymain";

using yarvo::internal::LockGuard;
using yarvo::internal::Unlocked;
namespace hooks = yarvo::internal::hooks;

struct YPollRec {
  int priority;
  YPollFD *fd;
  YPollRec *next;
};

constexpr unsigned int kPollRecsPerArea = 32;

int default_poll(YPollFD *ufds, unsigned int nfds, int timeout);
void wake_up_loop();
unsigned int add_source_locked(int priority, unsigned int flags,
                               YSourceFuncs *funcs, void *source_data,
                               void *user_data, YDestroyNotify notify);

// A source flag above those of the interface: its prepare and check are
// asked with the lock held (see add_library_source()).
constexpr unsigned int kAskedLocked = 1u << (Y_HOOK_FLAG_USER_SHIFT + 2);

YStaticMutex main_loop_lock = Y_STATIC_MUTEX_INIT;

// Records of registered descriptors, cut from an allocate-only chunk; a
// removed one waits on the pool's free list, the last removed reused first.
constinit yarvo::internal::FreeListPool<YPollRec, &YPollRec::next>
    poll_rec_pool("YPollRec mem chunks (32)",
                  kPollRecsPerArea * sizeof(YPollRec));

// Guarded by main_loop_lock.
YHookList source_list;  // set up by the first y_source_add()
YHook *list_end = nullptr;  // the source list's end marker
YPollRec *poll_records = nullptr;
unsigned int n_poll_records = 0;
bool poll_changed = false;
bool poll_waiting = false;
// A source was added since the current prepare pass began; the pass may
// have walked past its place, so the poll must not wait without it.
bool sources_added = false;
int wake_up_pipe[2] = {-1, -1};
YPollFD wake_up_rec;
// Iterations under way in every thread, nested ones included.
int iterations_in_progress = 0;

// Prepare and check calls in progress in any thread; changed only under
// the lock, tested without it to refuse iterations that would re-enter them.
std::atomic<int> in_check_or_prepare{0};

// Replaced without the lock.
std::atomic<YPollFunc> poll_func{default_poll};

// Grows one of the arrays the loop keeps between iterations: at least
// doubled, and to at least needed items.
template <typename Item>
void grow_array(Item *&items, unsigned int &capacity, unsigned int needed) {
  capacity = std::max({16u, 2 * capacity, needed});
  items = static_cast<Item *>(y_realloc(items, capacity * sizeof(Item)));
}

// ---- the lock held by this thread -----------------------------------------

// The guard through which this thread holds the main-loop lock, so that the
// source list's free function, called from inside the hook list, can release
// it around the notifications. Nested iterations stack their guards.
thread_local LockGuard *held_guard = nullptr;
// Iterations under way in this thread (guarded by the lock like the total).
thread_local int iterations_here = 0;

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

// Counts an iteration from the point where it may change the loop's state
// to its end; both counts change with the lock held.
class IterationInProgress {
 public:
  IterationInProgress() {
    ++iterations_in_progress;
    ++iterations_here;
  }
  IterationInProgress(const IterationInProgress &) = delete;
  IterationInProgress &operator=(const IterationInProgress &) = delete;
  ~IterationInProgress() {
    --iterations_here;
    --iterations_in_progress;
  }
};

bool iterating_in_another_thread() {
  return iterations_in_progress > iterations_here;
}

// ---- sources by id ----------------------------------------------------------

// The live sources by id, so that removal by id takes no walk of the list:
// open addressing with linear probing over a power-of-two table kept at
// most half full. An id is entered when its source is added and leaves
// when the source is destroyed, as it stops being found by id.
class SourceIndex {
 public:
  YHook *find(unsigned int id) const {
    if (slots_ == nullptr) return nullptr;
    for (unsigned int i = home(id);; i = next(i)) {
      if (slots_[i].id == id) return slots_[i].hook;
      if (slots_[i].id == 0) return nullptr;
    }
  }

  void insert(YHook *hook) {
    Y_DEBUG_ASSERT(find(hook->hook_id) == nullptr);
    if (2 * (count_ + 1) > capacity_) resize(capacity_ == 0 ? kMinCapacity
                                                            : 2 * capacity_);
    place(hook->hook_id, hook);
    count_++;
  }

  void erase(unsigned int id) {
    unsigned int hole = home(id);
    while (slots_[hole].id != id) hole = next(hole);
    // Entries after the hole that may not stay beyond it move into it.
    for (unsigned int i = next(hole); slots_[i].id != 0; i = next(i)) {
      if (!reaches(home(slots_[i].id), hole, i)) continue;
      slots_[hole] = slots_[i];
      hole = i;
    }
    slots_[hole] = Slot{};
    count_--;
    // Far too large: shrunk in one step, to leave room to grow again, and
    // never below a size that sources coming and going would refill.
    if (capacity_ > kShrinkFloor && 32 * count_ < capacity_)
      resize(std::max(kShrinkFloor, std::bit_ceil(4 * count_)));
  }

 private:
  struct Slot {
    unsigned int id = 0;  // 0: free (ids start at 1)
    YHook *hook = nullptr;
  };
  static constexpr unsigned int kMinCapacity = 64;
  static constexpr unsigned int kShrinkFloor = 4096;

  // Fibonacci hashing: the top bits of the id times 2^32 / phi.
  unsigned int home(unsigned int id) const {
    return (id * 2654435769u) >> shift_;
  }
  unsigned int next(unsigned int i) const { return (i + 1) & (capacity_ - 1); }
  // Whether an entry at slot at, whose home is home, may move back to
  // hole: the hole lies on its probe path, from home up to at.
  static bool reaches(unsigned int home, unsigned int hole, unsigned int at) {
    return hole <= at ? home <= hole || home > at : home <= hole && home > at;
  }

  void place(unsigned int id, YHook *hook) {
    unsigned int i = home(id);
    while (slots_[i].id != 0) i = next(i);
    slots_[i] = Slot{id, hook};
  }

  void resize(unsigned int capacity) {
    Slot *old = slots_;
    const unsigned int old_capacity = capacity_;
    slots_ = static_cast<Slot *>(y_malloc0(capacity * sizeof(Slot)));
    capacity_ = capacity;
    shift_ = 32 - static_cast<unsigned int>(__builtin_ctz(capacity));
    for (unsigned int i = 0; i < old_capacity; ++i)
      if (old[i].id != 0) place(old[i].id, old[i].hook);
    y_free(old);
  }

  Slot *slots_ = nullptr;
  unsigned int capacity_ = 0;
  unsigned int count_ = 0;
  unsigned int shift_ = 32;
};

SourceIndex source_index;  // guarded by main_loop_lock

// ---- the walk order -----------------------------------------------------

// The sources that the prepare and check passes visit, in the order of the
// source list: by priority, then by id, since a source goes after every
// one of its priority and ids grow. Every valid source is here, but for
// the timeouts known not to be due, which wait in the timeout heap (below),
// and those being dispatched. A removed entry stays, without its hook, to
// keep the order until the removed ones make up half the array and it is
// compacted. Entries move only then and when one is inserted, which tells
// a walk to find its place again.
class WalkOrder {
 public:
  struct Entry {
    int priority;
    unsigned int id;
    YHook *hook;  // NULL: removed
  };

  unsigned int size() const { return size_; }
  const Entry &operator[](unsigned int i) const { return entries_[i]; }
  // Changes whenever entries move.
  unsigned int version() const { return version_; }

  // The index of the first entry that comes after priority and id.
  unsigned int after(int priority, unsigned int id) const {
    unsigned int low = 0, high = size_;
    while (low < high) {
      const unsigned int middle = low + (high - low) / 2;
      if (comes_after(entries_[middle], priority, id))
        high = middle;
      else
        low = middle + 1;
    }
    return low;
  }

  void insert(YHook *hook) {
    if (size_ == capacity_) grow(size_ + 1);
    const Entry entry = entry_of(hook);
    const unsigned int at = after(entry.priority, entry.id);
    if (at < size_) {
      std::memmove(entries_ + at + 1, entries_ + at,
                   (size_ - at) * sizeof(Entry));
      version_++;
    }
    entries_[at] = entry;
    size_++;
  }

  static Entry entry_of(YHook *hook) {
    return Entry{as_priority(hook), hook->hook_id, hook};
  }
  // Orders entries as the walk does, by priority, then by id, in one
  // comparison: the sign bit flipped orders priorities as unsigned values.
  static std::uint64_t order_key(const Entry &entry) {
    return std::uint64_t{static_cast<std::uint32_t>(entry.priority) ^
                         0x80000000u} << 32 |
           entry.id;
  }

  // Inserts n entries, already in walk order, in one merge from the end.
  void insert_ordered(const Entry *entries, unsigned int n) {
    if (n == 0) return;
    if (size_ + n > capacity_) grow(size_ + n);
    unsigned int from = size_;  // entries still to move: [0, from)
    unsigned int to = size_ + n;  // the slot below is filled next
    size_ += n;
    while (n > 0) {
      const Entry entry = entries[n - 1];
      if (from > 0 && comes_after(entries_[from - 1], entry.priority, entry.id)) {
        entries_[--to] = entries_[--from];
      } else {
        entries_[--to] = entry;
        n--;
      }
    }
    version_++;
  }

  void remove(YHook *hook) {
    remove_at(after(as_priority(hook), hook->hook_id) - 1, hook);
  }

  // The same, for the hook found at index at.
  void remove_at(unsigned int at, YHook *hook) {
    // Every hook removed is here, at its place in the order.
    Y_DEBUG_ASSERT(at < size_ && entries_[at].hook == hook);
    entries_[at].hook = nullptr;
    removed_++;
    if (2 * removed_ >= size_) compact();
  }

 private:
  static int as_priority(YHook *hook) {
    return reinterpret_cast<YSource *>(hook)->priority;
  }
  static bool comes_after(const Entry &entry, int priority, unsigned int id) {
    return entry.priority > priority ||
           (entry.priority == priority && entry.id > id);
  }

  void compact() {
    unsigned int kept = 0;
    for (unsigned int i = 0; i < size_; ++i)
      if (entries_[i].hook != nullptr) entries_[kept++] = entries_[i];
    size_ = kept;
    removed_ = 0;
    version_++;
  }

  void grow(unsigned int needed) { grow_array(entries_, capacity_, needed); }

  Entry *entries_ = nullptr;
  unsigned int size_ = 0;
  unsigned int capacity_ = 0;
  unsigned int removed_ = 0;
  unsigned int version_ = 0;
};

WalkOrder walk_order;  // guarded by main_loop_lock

// ---- timeouts and idle sources ------------------------------------------
//
// Two kinds of source on the interface of this module. A timeout's source
// data is its timing record; an idle source's is the user's function
// itself. The iteration asks sources of these two kinds whether they are
// ready by calling their prepare and check functions directly, with the
// lock held: they call nothing of the application's.
//
// A timeout that its prepare function found not due waits in a heap
// ordered by expiration instead of the walk order, and goes back into the
// walk order once the earliest expirations are due. The remaining time and
// the check rule only grow with the expiration, so the passes skip nothing
// that would be ready and the heap's first timeout gives the poll's limit
// that the others would: see bring_due_timeouts().

// Where the loop keeps a timeout (guarded by main_loop_lock).
enum class TimeoutPlace { kAway, kWalkOrder, kHeap };

struct YTimeoutData {
  YTimeVal expiration;  // the time of day at which the timeout is next due
  int interval;         // milliseconds
  YSourceFunc callback;
  union {
    YHook *hook;               // its source
    YTimeoutData *next_spare;  // while the record is spare (below)
  };
  TimeoutPlace place;   // kAway while added, dispatched or destroyed
  unsigned int heap_index;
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

// The timing records of timeouts that went, kept for the timeouts to come
// (guarded by main_loop_lock): a program that arms timeouts by the thousand
// allocates their records once. Like the library's other pools they are
// kept for the life of the process, so the loop holds as many records as
// it once held timeouts at the same time.
YTimeoutData *spare_timing_records = nullptr;

YTimeoutData *take_timing_record() {
  YTimeoutData *timeout = spare_timing_records;
  if (timeout == nullptr)
    return static_cast<YTimeoutData *>(y_malloc(sizeof(YTimeoutData)));
  spare_timing_records = timeout->next_spare;
  return timeout;
}

// A timeout's record goes when its source is released, after the user's
// notification (see release_source()).
void keep_timing_record(YTimeoutData *timeout) {
  // Its source was destroyed, which took it out of the walk order or heap.
  Y_DEBUG_ASSERT(timeout->place == TimeoutPlace::kAway);
  timeout->next_spare = spare_timing_records;
  spare_timing_records = timeout;
}

// The record goes back under the lock, not through the table's destroy.
YSourceFuncs timeout_funcs = {timeout_prepare, timeout_check,
                              timeout_dispatch, nullptr};

int idle_prepare(void *, YTimeVal *, int *, void *) { return TRUE; }

int idle_check(void *, YTimeVal *, void *) { return TRUE; }

int idle_dispatch(void *source_data, YTimeVal *, void *user_data) {
  return reinterpret_cast<YSourceFunc>(source_data)(user_data);
}

YSourceFuncs idle_funcs = {idle_prepare, idle_check, idle_dispatch, nullptr};

constexpr int kDefaultTimeoutPriority = 0;
constexpr int kDefaultIdlePriority = 200;

bool is_timeout(YHook *hook) {
  return hook->func == static_cast<void *>(&timeout_funcs);
}

bool is_normalised(const YTimeVal &time) {
  return time.tv_usec >= 0 && time.tv_usec <= 999999;
}

// The timeouts known not to be due, earliest expiration first and, among
// equal ones, oldest first, the order in which they then go back into the
// walk order; each knows its index in the heap. Expirations in the heap
// are normalised, so their microseconds since the epoch order them in time.
class TimeoutHeap {
 public:
  bool empty() const { return size_ == 0; }
  YTimeoutData *first() const { return items_[0].timeout; }

  void push(YTimeoutData *timeout) {
    if (size_ == capacity_) grow_array(items_, capacity_, size_ + 1);
    rise(size_++, Item{key(timeout), timeout});
  }

  // Takes out the first timeout. Its hole goes down along the earlier
  // children to a leaf, where the last item rises from: the last item
  // mostly belongs near the leaves, so this takes about half the
  // comparisons of sinking it from the top.
  void pop() {
    const Item last = items_[--size_];
    if (size_ == 0) return;
    unsigned int at = 0;
    for (unsigned int child = 1; child < size_; child = 2 * at + 1) {
      if (child + 1 < size_ && items_[child + 1].before(items_[child])) child++;
      put(at, items_[child]);
      at = child;
    }
    rise(at, last);
  }

  void remove(YTimeoutData *timeout) {
    const unsigned int at = timeout->heap_index;
    Y_DEBUG_ASSERT(at < size_ && items_[at].timeout == timeout);
    const Item last = items_[--size_];
    if (at == size_) return;
    if (at > 0 && last.before(items_[(at - 1) / 2]))
      rise(at, last);
    else
      sink(at, last);
  }

 private:
  // The id, needed only between equal expirations, is read from the
  // source, so that an item takes two words.
  struct Item {
    long long key;
    YTimeoutData *timeout;
    bool before(const Item &other) const {
      return key < other.key ||
             (key == other.key &&
              timeout->hook->hook_id < other.timeout->hook->hook_id);
    }
  };

  static long long key(const YTimeoutData *timeout) {
    return static_cast<long long>(timeout->expiration.tv_sec) * 1000000 +
           timeout->expiration.tv_usec;
  }
  void put(unsigned int at, const Item &item) {
    items_[at] = item;
    item.timeout->heap_index = at;
  }
  // Moves item up from the hole at, then fills the hole.
  void rise(unsigned int at, const Item &item) {
    while (at > 0 && item.before(items_[(at - 1) / 2])) {
      put(at, items_[(at - 1) / 2]);
      at = (at - 1) / 2;
    }
    put(at, item);
  }
  // Moves item down from the hole at, then fills the hole.
  void sink(unsigned int at, const Item &item) {
    for (;;) {
      unsigned int child = 2 * at + 1;
      if (child >= size_) break;
      if (child + 1 < size_ && items_[child + 1].before(items_[child])) child++;
      if (!items_[child].before(item)) break;
      put(at, items_[child]);
      at = child;
    }
    put(at, item);
  }

  Item *items_ = nullptr;
  unsigned int size_ = 0;
  unsigned int capacity_ = 0;
};

TimeoutHeap timeout_heap;  // guarded by main_loop_lock

// Iterations in any thread between the start of their prepare pass and the
// end of their check pass (guarded by main_loop_lock). While one is open,
// a timeout that comes or comes back goes into the walk order, where a pass
// still under way may find it as it would have found it in the list.
int passes_open = 0;

void put_in_walk_order(YTimeoutData *timeout) {
  walk_order.insert(timeout->hook);
  timeout->place = TimeoutPlace::kWalkOrder;
}

void put_in_heap(YTimeoutData *timeout) {
  timeout_heap.push(timeout);
  timeout->place = TimeoutPlace::kHeap;
}

// A timeout added, or re-armed by its dispatch: its prepare function has
// not yet seen its expiration.
void place_timeout(YTimeoutData *timeout) {
  if (passes_open > 0 || !is_normalised(timeout->expiration))
    put_in_walk_order(timeout);
  else
    put_in_heap(timeout);
}

// A timeout at index at of the walk order that its prepare function found
// not due in a pass at a normalised time.
void set_timeout_aside(YTimeoutData *timeout, unsigned int at) {
  if (!is_normalised(timeout->expiration)) return;
  walk_order.remove_at(at, timeout->hook);
  put_in_heap(timeout);
}

// A timeout at index at of the walk order queued for its dispatch.
void take_timeout_out(YTimeoutData *timeout, unsigned int at) {
  walk_order.remove_at(at, timeout->hook);
  timeout->place = TimeoutPlace::kAway;
}

// A timeout whose source is destroyed.
void take_timeout_away(YTimeoutData *timeout) {
  if (timeout->place == TimeoutPlace::kWalkOrder)
    walk_order.remove(timeout->hook);
  else if (timeout->place == TimeoutPlace::kHeap)
    timeout_heap.remove(timeout);
  timeout->place = TimeoutPlace::kAway;
}

// The timeouts that come out of the heap at once, gathered so that they go
// into the walk order in one merge; kept between iterations.
struct DueTimeouts {
  WalkOrder::Entry *entries = nullptr;
  unsigned int size = 0;
  unsigned int capacity = 0;

  void add(YHook *hook) {
    if (size == capacity) grow_array(entries, capacity, size + 1);
    entries[size++] = WalkOrder::entry_of(hook);
  }
};
DueTimeouts due_timeouts;  // guarded by main_loop_lock

// Starts a prepare pass at current_time: the timeouts of the heap that
// their prepare function now finds due go back into the walk order. The
// remaining time grows with a normalised expiration, so the heap's first
// timeout is due when any is, and when none is it has the shortest
// remaining time. At a time that is not normalised every timeout goes back.
void bring_due_timeouts(YTimeVal *current_time) {
  const bool normalised = is_normalised(*current_time);
  int unused;
  due_timeouts.size = 0;
  while (!timeout_heap.empty()) {
    YTimeoutData *first = timeout_heap.first();
    if (normalised && !timeout_prepare(first, current_time, &unused, nullptr))
      break;
    timeout_heap.pop();
    first->place = TimeoutPlace::kWalkOrder;
    due_timeouts.add(first->hook);
  }
  // Often in order already: timeouts of one priority added in turn with
  // one interval come due in turn.
  const auto in_walk_order = [](const WalkOrder::Entry &a,
                                const WalkOrder::Entry &b) {
    return WalkOrder::order_key(a) < WalkOrder::order_key(b);
  };
  WalkOrder::Entry *first = due_timeouts.entries;
  WalkOrder::Entry *last = first + due_timeouts.size;
  if (!std::is_sorted(first, last, in_walk_order))
    std::sort(first, last, in_walk_order);
  walk_order.insert_ordered(first, due_timeouts.size);
}

// The poll's limit that the timeouts of the heap, all not due, set.
int heap_timeout(YTimeVal *current_time) {
  int timeout = -1;
  if (!timeout_heap.empty())
    timeout_prepare(timeout_heap.first(), current_time, &timeout, nullptr);
  return timeout;
}

}  // namespace

extern "C" {

unsigned int y_timeout_add_full(int priority, int interval,
                                YSourceFunc function, void *data,
                                YDestroyNotify notify) {
  Y_RETURN_VAL_IF_FAIL(function != NULL, 0);
  YTimeVal expiration;
  y_get_current_time(&expiration);
  add_interval(&expiration, interval);
  LockGuard guard(main_loop_lock);
  YTimeoutData *timeout = take_timing_record();
  timeout->expiration = expiration;
  timeout->interval = interval;
  timeout->callback = function;
  timeout->hook = nullptr;
  timeout->place = TimeoutPlace::kAway;
  return add_source_locked(priority, kAskedLocked, &timeout_funcs, timeout,
                           data, notify);
}

unsigned int y_timeout_add(int interval, YSourceFunc function, void *data) {
  return y_timeout_add_full(kDefaultTimeoutPriority, interval, function, data,
                            nullptr);
}

unsigned int y_idle_add_full(int priority, YSourceFunc function, void *data,
                             YDestroyNotify notify) {
  Y_RETURN_VAL_IF_FAIL(function != NULL, 0);
  return yarvo::internal::add_library_source(
      priority, FALSE, &idle_funcs, reinterpret_cast<void *>(function), data,
      notify);
}

unsigned int y_idle_add(YSourceFunc function, void *data) {
  return y_idle_add_full(kDefaultIdlePriority, function, data, nullptr);
}

int y_idle_remove_by_data(void *data) {
  return y_source_remove_by_funcs_user_data(&idle_funcs, data);
}

}  // extern "C"

namespace {

// ---- sources ----------------------------------------------------------------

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
  // Every hook-list call of this module that may free is made under a
  // registered guard.
  Y_ASSERT(held_guard != nullptr);
  YDestroyNotify notify = hook->destroy;
  void *user_data = hook->data;
  YDestroyNotify funcs_destroy = funcs_of(hook)->destroy;
  void *source_data = as_source(hook)->source_data;
  const bool timeout = is_timeout(hook);
  {
    Unlocked unlocked(*held_guard);
    if (notify != nullptr) notify(user_data);
    if (funcs_destroy != nullptr) funcs_destroy(source_data);
  }
  if (timeout) keep_timing_record(timeout_of(source_data));
}

void set_up_source_list() {
  if (source_list.is_setup) return;
  y_hook_list_init(&source_list, sizeof(YSource));
  source_list.hook_destroy = Y_HOOK_DESTROY_IN_FREE;
  source_list.hook_free = release_source;
  list_end = hooks::append_end_marker(&source_list);
}

// The record before which a new source of priority goes: the first live
// source of a greater priority, so that it goes after every source of its
// own, or the end marker. This is the placement of y_hook_insert_sorted()
// with a priority comparison, found without a reference and a comparison
// call per source. Live sources are in priority order, so a live last one
// that is not greater means the end.
YHook *insertion_point(int priority) {
  YHook *last = list_end->prev;
  if (last == nullptr ||
      (hooks::is_live(last) && as_source(last)->priority <= priority))
    return list_end;
  YHook *hook = source_list.hooks;
  while (hook != list_end &&
         (!hooks::is_live(hook) || as_source(hook)->priority <= priority))
    hook = hook->next;
  return hook;
}

int has_source_data(YHook *hook, void *source_data) {
  return as_source(hook)->source_data == source_data;
}

// y_source_add() without its checks, the lock held; flags go to the new
// source.
unsigned int add_source_locked(int priority, unsigned int flags,
                               YSourceFuncs *funcs, void *source_data,
                               void *user_data, YDestroyNotify notify) {
  set_up_source_list();
  YHook *hook = y_hook_alloc(&source_list);
  YSource *source = as_source(hook);
  source->priority = priority;
  source->source_data = source_data;
  hook->func = funcs;
  hook->data = user_data;
  hook->destroy = notify;
  hooks::link_before(&source_list, insertion_point(priority), hook);
  hook->flags |= flags;
  source_index.insert(hook);
  if (is_timeout(hook)) {
    YTimeoutData *timeout = timeout_of(source_data);
    timeout->hook = hook;
    place_timeout(timeout);
  } else {
    walk_order.insert(hook);
  }
  sources_added = true;
  wake_up_loop();
  return hook->hook_id;
}

unsigned int add_source(int priority, unsigned int flags, YSourceFuncs *funcs,
                        void *source_data, void *user_data,
                        YDestroyNotify notify) {
  LockGuard guard(main_loop_lock);
  return add_source_locked(priority, flags, funcs, source_data, user_data,
                           notify);
}

unsigned int can_recurse_flag(int can_recurse) {
  return can_recurse ? Y_SOURCE_CAN_RECURSE : 0;
}

// Destroys a live source; it is no longer found by id, nor visited.
void destroy_source(YHook *hook) {
  if (is_timeout(hook))
    take_timeout_away(timeout_of(as_source(hook)->source_data));
  else
    walk_order.remove(hook);
  source_index.erase(hook->hook_id);
  y_hook_destroy_link(&source_list, hook);
}

// Destroys the source found, if there is one; returns whether there was.
bool destroy_found(YHook *hook) {
  if (hook == nullptr) return false;
  destroy_source(hook);
  return true;
}

// ---- poll records -------------------------------------------------------

void wake_up_loop() {
  if (!poll_waiting) return;
  poll_waiting = false;
  [[maybe_unused]] ssize_t written = write(wake_up_pipe[1], "A", 1);
}

void register_poll(YPollFD *fd, int priority) {
  YPollRec *rec = poll_rec_pool.take();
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
    poll_rec_pool.give(rec);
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

// The descriptors handed to the poll function, kept between iterations and
// grown when the records outgrow them. An iteration takes the kept array
// for the length of its poll and gives it back afterwards, so that one that
// another thread starts meanwhile (once a waker has cleared the
// poll-waiting flag) fills an array of its own.
struct PollArray {
  YPollFD *fds = nullptr;
  unsigned int capacity = 0;
};
PollArray kept_poll_array;  // guarded by main_loop_lock

PollArray take_poll_array(unsigned int needed) {
  PollArray array = kept_poll_array;
  kept_poll_array = PollArray{};
  if (array.capacity < needed) {
    y_free(array.fds);
    array.capacity = std::max({needed, 2 * array.capacity, 8u});
    array.fds = static_cast<YPollFD *>(y_malloc(array.capacity * sizeof(YPollFD)));
  }
  return array;
}

void give_back_poll_array(PollArray array) {
  if (array.capacity < kept_poll_array.capacity) std::swap(array, kept_poll_array);
  y_free(kept_poll_array.fds);
  kept_poll_array = array;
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

  PollArray array = take_poll_array(n_poll_records);
  YPollFD *fds = array.fds;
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
  give_back_poll_array(array);
}

// ---- the default poll function ----------------------------------------------

// The platform's poll() has the layout and bits of YPollFD.
static_assert(sizeof(YPollFD) == sizeof(pollfd));
static_assert(offsetof(YPollFD, fd) == offsetof(pollfd, fd));
static_assert(offsetof(YPollFD, events) == offsetof(pollfd, events));
static_assert(offsetof(YPollFD, revents) == offsetof(pollfd, revents));
static_assert(Y_IO_IN == POLLIN && Y_IO_PRI == POLLPRI && Y_IO_OUT == POLLOUT);

constexpr unsigned short kConditions = Y_IO_IN | Y_IO_PRI | Y_IO_OUT;
constexpr unsigned short kTroubles = POLLHUP | POLLERR | POLLNVAL;

// What an entry asking events gets of the revents that poll(2) reported
// for its descriptor: the conditions it asked for that occurred. End of
// input, an error or a closed descriptor (POLLHUP, POLLERR, POLLNVAL) is
// reported whatever was asked and lasts, so poll returns at once while it
// does; giving it as every condition asked wakes the watch, so that a loop
// never spins past a record that reports nothing.
unsigned short reported_conditions(unsigned short events,
                                   unsigned short revents) {
  unsigned int conditions = revents & events & kConditions;
  if ((revents & kTroubles) != 0) conditions |= events & kConditions;
  return static_cast<unsigned short>(conditions);
}

// Whether poll(2) alone would count an entry asking events as ready.
bool counted_ready(unsigned short events, unsigned short revents) {
  return (revents & (events | kTroubles)) != 0;
}

// A poll(2) failure other than an interruption is reported once for each
// run of failing polls: the iteration goes on with nothing ready, and a
// loop that keeps failing does so aloud, but without a message per pass.
std::atomic<bool> poll_failing{false};

void note_poll_result(int result) {
  if (result >= 0) {
    poll_failing.store(false, std::memory_order_relaxed);
    return;
  }
  const int error = errno;
  if (error == EINTR || poll_failing.exchange(true, std::memory_order_relaxed))
    return;
  y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING,
        "y_main_iterate(): poll() failed: %s", y_strerror(error));
}

// Room for a few entries on the stack, more from the heap.
template <typename T>
class Scratch {
 public:
  explicit Scratch(unsigned int n)
      : data_(n <= kOnStack ? on_stack_
                            : static_cast<T *>(y_malloc(n * sizeof(T)))) {}
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  ~Scratch() {
    if (data_ != on_stack_) y_free(data_);
  }
  T &operator[](unsigned int i) { return data_[i]; }
  T *get() { return data_; }

 private:
  static constexpr unsigned int kOnStack = 128;
  T on_stack_[kOnStack];
  T *data_;
};

// The poll(2) entry of each descriptor while the entries of one poll are
// merged: open addressing over at least twice as many places as entries.
class EntryOfDescriptor {
 public:
  explicit EntryOfDescriptor(unsigned int n_entries)
      : size_(std::max(8u, std::bit_ceil(2 * n_entries))), places_(size_) {
    for (unsigned int i = 0; i < size_; ++i) places_[i].fd = -1;
  }
  // The entry of fd, or fresh_entry, which fd then takes, if it has none.
  unsigned int find_or_add(int fd, unsigned int fresh_entry) {
    unsigned int i = (static_cast<unsigned int>(fd) * 2654435769u) & (size_ - 1);
    while (places_[i].fd != fd) {
      if (places_[i].fd < 0) {
        places_[i] = Place{fd, fresh_entry};
        break;
      }
      i = (i + 1) & (size_ - 1);
    }
    return places_[i].entry;
  }

 private:
  struct Place {
    int fd;
    unsigned int entry;
  };
  unsigned int size_;
  Scratch<Place> places_;
};

constexpr unsigned int kNoEntry = UINT_MAX;

// Polls entries that each name a descriptor of their own, in place.
int poll_in_place(YPollFD *ufds, unsigned int nfds, int timeout) {
  const int result = poll(reinterpret_cast<pollfd *>(ufds), nfds, timeout);
  note_poll_result(result);
  if (result > 0)
    for (unsigned int i = 0; i < nfds; ++i)
      ufds[i].revents = reported_conditions(ufds[i].events, ufds[i].revents);
  return result;
}

// Gives the entries of each descriptor one poll(2) entry that asks the
// union of their conditions; each entry then gets what it would have got
// alone.
int poll_merged(YPollFD *ufds, unsigned int nfds, int timeout) {
  Scratch<pollfd> entries(nfds);
  Scratch<unsigned int> entry_of(nfds);
  EntryOfDescriptor entry_of_descriptor(nfds);
  unsigned int n_entries = 0;
  for (unsigned int i = 0; i < nfds; ++i) {
    if (ufds[i].fd < 0) {  // ignored, as poll(2) ignores it
      entry_of[i] = kNoEntry;
      continue;
    }
    const unsigned int entry = entry_of_descriptor.find_or_add(ufds[i].fd, n_entries);
    if (entry == n_entries) entries[n_entries++] = pollfd{ufds[i].fd, 0, 0};
    entries[entry].events = static_cast<short>(entries[entry].events | ufds[i].events);
    entry_of[i] = entry;
  }
  int result = poll(entries.get(), n_entries, timeout);
  note_poll_result(result);
  if (result < 0) return result;
  result = 0;
  for (unsigned int i = 0; i < nfds; ++i) {
    const unsigned short revents =
        entry_of[i] == kNoEntry
            ? 0
            : static_cast<unsigned short>(entries[entry_of[i]].revents);
    ufds[i].revents = reported_conditions(ufds[i].events, revents);
    if (counted_ready(ufds[i].events, revents)) result++;
  }
  return result;
}

// Most polls have a few entries; these are compared pairwise.
constexpr unsigned int kFewEntries = 8;

bool repeats_a_descriptor(const YPollFD *ufds, unsigned int nfds) {
  for (unsigned int i = 1; i < nfds; ++i)
    for (unsigned int j = 0; j < i; ++j)
      if (ufds[i].fd == ufds[j].fd && ufds[i].fd >= 0) return true;
  return false;
}

// poll(2) fails with EINVAL for more entries than RLIMIT_NOFILE, which
// limits descriptors, not records: several records often watch one
// descriptor (an input and an output watch per connection). So the entries
// of one descriptor are merged.
int default_poll(YPollFD *ufds, unsigned int nfds, int timeout) {
  if (nfds <= kFewEntries && !repeats_a_descriptor(ufds, nfds))
    return poll_in_place(ufds, nfds, timeout);
  return poll_merged(ufds, nfds, timeout);
}

}  // namespace

unsigned int yarvo::internal::add_library_source(int priority, int can_recurse,
                                                 YSourceFuncs *funcs,
                                                 void *source_data,
                                                 void *user_data,
                                                 YDestroyNotify notify) {
  return add_source(priority, can_recurse_flag(can_recurse) | kAskedLocked,
                    funcs, source_data, user_data, notify);
}

// ---- the iteration --------------------------------------------------------

namespace {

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

// Counts an iteration's passes as open from the start of its prepare pass
// to the end of its check pass.
class PassesOpen {
 public:
  PassesOpen() { ++passes_open; }
  PassesOpen(const PassesOpen &) = delete;
  PassesOpen &operator=(const PassesOpen &) = delete;
  ~PassesOpen() { --passes_open; }
};

enum class Pass { kPrepare, kCheck };

// What a pass over the sources carries: the poll's time limit (set by the
// prepare pass), the number of ready sources found and their priority.
struct PassState {
  int timeout;
  int n_ready = 0;
  int current_priority = 0;
};

// Asks a source of the library's own kinds whether it is ready in this
// pass, with the lock held. The functions of timeouts and idle sources are
// called directly, so that the compiler folds them into the walk.
template <Pass pass, typename Prepare, typename Check>
bool ask(Prepare prepare, Check check, YHook *hook, YTimeVal *current_time,
         int *source_timeout) {
  void *source_data = as_source(hook)->source_data;
  if constexpr (pass == Pass::kPrepare)
    return prepare(source_data, current_time, source_timeout, hook->data);
  return check(source_data, current_time, hook->data);
}

template <Pass pass>
bool ask_locked(YHook *hook, YTimeVal *current_time, int *source_timeout) {
  const YSourceFuncs *funcs = funcs_of(hook);
  if (funcs == &timeout_funcs)
    return ask<pass>(timeout_prepare, timeout_check, hook, current_time,
                     source_timeout);
  if (funcs == &idle_funcs)
    return ask<pass>(idle_prepare, idle_check, hook, current_time,
                     source_timeout);
  return ask<pass>(funcs->prepare, funcs->check, hook, current_time,
                   source_timeout);
}

// Asks any other source, through its table, with the lock released.
template <Pass pass>
bool ask_source(LockGuard &guard, YHook *hook, YTimeVal *current_time,
                int *source_timeout) {
  const YSourceFuncs *funcs = funcs_of(hook);
  void *source_data = as_source(hook)->source_data;
  void *user_data = hook->data;
  if constexpr (pass == Pass::kPrepare) {
    YSourcePrepareFunc prepare = funcs->prepare;
    return counted_call(guard, [&] {
      return prepare(source_data, current_time, source_timeout, user_data);
    });
  }
  YSourceCheckFunc check = funcs->check;
  return counted_call(guard,
                      [&] { return check(source_data, current_time, user_data); });
}

// The sources queued for dispatch by the check pass, each holding a
// reference, in list order: by priority, then by age. Dispatch takes them
// from the front. The storage is kept between iterations, so that queuing
// allocates only to grow.
class PendingQueue {
 public:
  bool empty() const { return head_ == tail_; }
  void push(YHook *hook) {
    if (tail_ == capacity_) make_room();
    items_[tail_++] = hook;
  }
  YHook *pop() { return items_[head_++]; }
  // Starts the storage over once every queued source has been taken.
  void rewind_if_empty() {
    if (head_ == tail_) head_ = tail_ = 0;
  }

 private:
  void make_room() {
    if (head_ > 0) {  // queued while others of a concurrent iteration wait
      std::memmove(items_, items_ + head_, (tail_ - head_) * sizeof(YHook *));
      tail_ -= head_;
      head_ = 0;
      if (tail_ < capacity_) return;
    }
    grow_array(items_, capacity_, tail_ + 1);
  }

  YHook **items_ = nullptr;
  unsigned int head_ = 0;
  unsigned int tail_ = 0;
  unsigned int capacity_ = 0;
};

PendingQueue pending;  // guarded by main_loop_lock

// Lowers the poll's limit to what a source allows (-1: no limit).
void lower_timeout(int &timeout, int source_timeout) {
  if (source_timeout >= 0 && (timeout < 0 || timeout > source_timeout))
    timeout = source_timeout;
}

// One walk over the walk order, that is over the valid sources in list
// order, in-call ones included, for the prepare pass or the check pass. It
// ends at the first source of a worse priority than a ready one. The
// prepare pass lowers the poll's limit to what the sources allow, 0 once
// one is ready, and sets aside the timeouts not due; the check pass queues
// the ready sources. Returns true when dispatch is off and a source is
// ready. The walk holds a reference on a source only while it calls out;
// the walk order may change meanwhile, so the walk then finds its place
// again by the source's priority and id.
template <Pass pass>
bool walk_sources(LockGuard &guard, YTimeVal *current_time, bool dispatch,
                  PassState &state) {
  unsigned int i = 0;
  while (i < walk_order.size()) {
    YHook *hook = walk_order[i].hook;
    if (hook == nullptr) {
      ++i;
      continue;
    }
    // A source leaves the walk order when it is destroyed.
    Y_DEBUG_ASSERT(Y_HOOK_IS_VALID(hook));
    YSource *source = as_source(hook);
    if (state.n_ready > 0 && source->priority > state.current_priority)
      return false;
    if (skipped_while_running(hook)) {
      ++i;
      continue;
    }
    const int priority = source->priority;
    const unsigned int id = hook->hook_id;
    const unsigned int version = walk_order.version();
    bool called_out = false;
    bool may_move = false;  // whether the walk order may have moved
    int source_timeout = -1;
    if (!flag_set(hook, Y_SOURCE_READY)) {
      bool ready;
      if (flag_set(hook, kAskedLocked)) {
        ready = ask_locked<pass>(hook, current_time, &source_timeout);
        if (pass == Pass::kPrepare && !ready && is_timeout(hook)) {
          set_timeout_aside(timeout_of(source->source_data), i);
          may_move = true;
        }
      } else {
        hooks::ref(hook);
        called_out = true;
        ready = ask_source<pass>(guard, hook, current_time, &source_timeout);
      }
      if (ready) hook->flags |= Y_SOURCE_READY;
    }
    if (flag_set(hook, Y_SOURCE_READY)) {
      if (!dispatch) {
        if (called_out) hooks::unref(&source_list, hook);
        return true;
      }
      if constexpr (pass == Pass::kPrepare) {
        state.timeout = 0;
      } else {
        hook->flags &= ~Y_SOURCE_READY;
        hooks::ref(hook);
        pending.push(hook);
        // Placed again once its dispatch has re-armed it.
        if (is_timeout(hook)) {
          take_timeout_out(timeout_of(source->source_data), i);
          may_move = true;
        }
      }
      state.current_priority = priority;
      state.n_ready++;
    }
    if (pass == Pass::kPrepare) lower_timeout(state.timeout, source_timeout);
    if (called_out) {
      hooks::unref(&source_list, hook);
      may_move = true;
    }
    if (may_move && walk_order.version() != version)
      i = walk_order.after(priority, id);
    else
      i++;
  }
  return false;
}

// Takes each queued source off the queue before calling out, so that an
// iteration nested in a dispatch function dispatches the rest.
void dispatch_pending(LockGuard &guard, YTimeVal *current_time) {
  while (!pending.empty()) {
    YHook *hook = pending.pop();
    // The queue's reference keeps the source until it is let go here.
    Y_DEBUG_ASSERT(hook->ref_count > 0);
    if (Y_HOOK_IS_VALID(hook)) {
      YSourceDispatchFunc dispatch = funcs_of(hook)->dispatch;
      void *source_data = as_source(hook)->source_data;
      void *user_data = hook->data;
      const bool keep = hooks::call_in_hook(hook, [&] {
        Unlocked unlocked(guard);
        return dispatch(source_data, current_time, user_data) != FALSE;
      });
      if (!keep) {
        if (Y_HOOK_IS_VALID(hook)) destroy_source(hook);
      } else if (is_timeout(hook) && Y_HOOK_IS_VALID(hook)) {
        place_timeout(timeout_of(source_data));
      }
    }
    hooks::unref(&source_list, hook);
  }
  pending.rewind_if_empty();
}

void warn_active_elsewhere(LockGuard &guard) {
  guard.release();  // no lock is held while a log handler runs
  y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING,
        "y_main_iterate(): main loop already active in another thread");
}

// The one iteration routine; dispatch FALSE only reports readiness. Any
// iteration is refused while another thread waits in the poll; a readiness
// query also while another thread is anywhere in an iteration, so that its
// poll does not overwrite the results of a dispatch in progress there. An
// iteration that dispatches is let through then, as it always was.
int y_main_iterate(int block, int dispatch) {
  Y_RETURN_VAL_IF_FAIL(!block || dispatch, FALSE);
  YTimeVal current_time;
  y_get_current_time(&current_time);
  LockGuard guard(main_loop_lock);
  if (poll_waiting || (!dispatch && iterating_in_another_thread())) {
    warn_active_elsewhere(guard);
    return FALSE;
  }
  GuardInUse in_use(guard);
  IterationInProgress in_progress;

  // Nested in a dispatch function of an outer iteration.
  if (!pending.empty()) {
    if (dispatch) dispatch_pending(guard, &current_time);
    return TRUE;
  }

  {
    PassesOpen open;
    PassState state{block ? -1 : 0};
    bring_due_timeouts(&current_time);
    sources_added = false;
    if (walk_sources<Pass::kPrepare>(guard, &current_time, dispatch, state))
      return TRUE;
    lower_timeout(state.timeout, heap_timeout(&current_time));
    if (sources_added) state.timeout = 0;

    poll_descriptors(guard, state.timeout, state.n_ready > 0,
                     state.current_priority);

    state.n_ready = 0;
    if (walk_sources<Pass::kCheck>(guard, &current_time, dispatch, state))
      return TRUE;
  }

  if (pending.empty()) return FALSE;
  dispatch_pending(guard, &current_time);
  return TRUE;
}

bool iteration_refused() {
  return in_check_or_prepare.load(std::memory_order_acquire) != 0;
}

// ---- loop handles -----------------------------------------------------------

// A loop handle and the references that keep it: one of its owner's,
// dropped by y_main_destroy(), and one of each y_main_run() on it, so that
// a run whose callback quits and destroys the loop returns after that
// iteration without reading freed memory. The handle is freed when the
// last reference goes.
struct LoopRecord {
  YMainLoop loop;  // first: what callers see and read
  std::atomic<int> references;
};
static_assert(offsetof(LoopRecord, loop) == 0);

LoopRecord *record_of(YMainLoop *loop) {
  return reinterpret_cast<LoopRecord *>(loop);
}

void ref_loop(YMainLoop *loop) {
  record_of(loop)->references.fetch_add(1, std::memory_order_relaxed);
}

void unref_loop(YMainLoop *loop) {
  LoopRecord *record = record_of(loop);
  if (record->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  record->~LoopRecord();
  y_free(record);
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
  return add_source(priority, can_recurse_flag(can_recurse), funcs,
                    source_data, user_data, notify);
}

int y_source_remove(unsigned int tag) {
  Y_RETURN_VAL_IF_FAIL(tag > 0, FALSE);
  LockGuard guard(main_loop_lock);
  GuardInUse in_use(guard);
  return destroy_found(source_index.find(tag));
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
  void *memory = y_malloc0(sizeof(LoopRecord));
  auto *record = new (memory) LoopRecord{{is_running != FALSE}, {1}};
  return &record->loop;
}

void y_main_run(YMainLoop *loop) {
  Y_RETURN_IF_FAIL(loop != NULL);
  if (iteration_refused()) {
    y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING,
          "y_main_run(): called recursively from within a source's check() or "
          "prepare() member or from a second thread, iteration not possible");
    return;
  }
  ref_loop(loop);
  set_loop_running(loop, TRUE);
  do {
    y_main_iterate(TRUE, TRUE);
  } while (loop_running(loop));
  unref_loop(loop);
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
  unref_loop(loop);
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
