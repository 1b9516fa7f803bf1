// Process-wide record and node pools, and the per-thread caches in front of
// them. Each pool is a memory chunk created on first use and kept for the
// life of the process, guarded by the pool's own static lock. The
// containers and strings take their records and nodes from these.
//
// While thread support is off, every take and give goes straight to the
// shared pool. Once it is on, a pool that names a cache slot keeps a small
// cache per thread: released records wait there, newest first, and are
// handed out again by the same thread without the lock. The lock is taken
// only to refill an empty cache (a few dozen records at once), to spill a
// full one (all but a refill's worth of nodes, or all of its records) and to hand a cache back when its thread
// ends. The node allocators' caches keep their free-list shapes, so that a
// single thread sees their documented reuse order; the records of the other
// pools come back in an order no caller sees. What may differ with several
// threads is which released record a thread gets back
// (its own first), and how many records a chunk has handed out (each thread
// holds at most kSpillUnits released ones plus one run of fresh atoms that
// it has not used yet, at most kFreshRun + kFreshRunExtra).
#ifndef YARVO_CORE_YPOOL_HH
#define YARVO_CORE_YPOOL_HH

#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/ylock.hh"
#include "core/yarvo.h"

namespace yarvo::internal {

// ---- per-thread caches ----------------------------------------------------

// One slot per cached pool in every thread's block of caches.
enum class CacheSlot : unsigned char {
  kListNodes,
  kSListNodes,
  kNaryNodes,
  kHashNodes,
  kTreeNodes,
  kArrays,
  kPtrArrays,
  kStrings,
  kCacheNodes,
  kDatasets,
  kDataEntries,
  kNone,  // a pool without a cache: every take and give is locked
};
inline constexpr unsigned int kCacheSlots =
    static_cast<unsigned int>(CacheSlot::kNone);

// A thread caches at most this many units (records, or released lists of
// the list kinds) before it gives all of them back to the shared pool.
inline constexpr unsigned int kSpillUnits = 128;
// An empty cache takes up to this many units from the shared pool at once.
inline constexpr unsigned int kRefillUnits = 32;
// Fresh atoms are cut for one thread this many at a time, and up to
// kFreshRunExtra more until the run ends a cache line, so that threads do
// not write to the same lines.
inline constexpr unsigned int kFreshRun = 16;
inline constexpr unsigned int kFreshRunExtra = 8;
inline constexpr std::uintptr_t kCacheLine = 64;

template <class Node>
bool ends_cache_line(const Node *node) {
  return (reinterpret_cast<std::uintptr_t>(node) + sizeof(Node)) % kCacheLine ==
         0;
}

// Whether next, when there is one, begins in the line where node ends.
template <class Node>
bool shares_cache_line(const Node *node, const Node *next) {
  return next != nullptr &&
         (reinterpret_cast<std::uintptr_t>(node) + sizeof(Node) - 1) /
                 kCacheLine ==
             reinterpret_cast<std::uintptr_t>(next) / kCacheLine;
}

// One thread's cache of one pool. Records are chained through the pool's
// link; the pool gives the pointers their type.
struct ThreadCache {
  void *chain;       // released records, newest first
  void *chain_last;  // the last of them, NULL with the chain
  void *fresh;       // fresh atoms cut for this thread, in the order cut
  unsigned int units;
  bool retired;  // the pool stopped caching and this thread handed back
};

struct ThreadCaches {
  ThreadCache slots[kCacheSlots];
};

// The calling thread's caches: NULL until its first cached take or give,
// the address kEndedThreadCaches once they were handed back at the
// thread's end.
extern constinit thread_local ThreadCaches *current_thread_caches
    [[gnu::tls_model("initial-exec")]];
inline constexpr std::uintptr_t kEndedThreadCaches = 1;

// Creates the calling thread's caches and arranges their hand-back at its
// end; NULL when the thread is ending and has handed them back already.
ThreadCaches *start_thread_caches();

// A pool whose records may wait in thread caches: it gives a cache back to
// its shared part. A pool registers when it creates its chunk, before any
// of its records can be cached, so that a thread's end finds it.
class CachedPool {
 public:
  virtual void hand_back(ThreadCache &cache) = 0;

 protected:
  constexpr CachedPool() = default;
  ~CachedPool() = default;
};
void register_cached_pool(CacheSlot slot, CachedPool *pool);

// The calling thread's cache for slot, thread support being on; NULL once
// the thread has handed its caches back at its end, when the caller uses
// the shared pool under its lock.
inline ThreadCache *thread_cache(CacheSlot slot) {
  ThreadCaches *caches = current_thread_caches;
  if (reinterpret_cast<std::uintptr_t>(caches) <= kEndedThreadCaches)
      [[unlikely]] {
    caches = start_thread_caches();
    if (caches == nullptr) return nullptr;
  }
  return &caches->slots[static_cast<unsigned int>(slot)];
}

// The same for a pool whose slot may be kNone. Pools call it only with
// thread support on: while it is off every lock is a no-op, and they serve
// straight from the shared pool.
template <CacheSlot Slot>
ThreadCache *pool_cache() {
  if constexpr (Slot == CacheSlot::kNone)
    return nullptr;
  else
    return thread_cache(Slot);
}

// ---- chains -----------------------------------------------------------------

// How a pool links its free records: through a member, or through the
// record's first word (where an allocate-and-free chunk links its atoms).
template <class Node, Node *Node::*Member>
struct MemberLink {
  static Node *next(const Node *node) { return node->*Member; }
  static void set_next(Node *node, Node *next) { node->*Member = next; }
};

template <class Record>
struct FirstWordLink {
  static Record *next(const Record *record) {
    Record *next;
    const void *word = record;
    std::memcpy(&next, word, sizeof next);
    return next;
  }
  static void set_next(Record *record, Record *next) {
    void *word = record;
    std::memcpy(word, &next, sizeof next);
  }
};

// Typed access to a thread cache whose records link through Link.
template <class Node, class Link>
class CacheChain {
 public:
  explicit CacheChain(ThreadCache &cache) : cache_(cache) {}

  ThreadCache &cache() const { return cache_; }
  Node *first() const { return static_cast<Node *>(cache_.chain); }
  Node *fresh() const { return static_cast<Node *>(cache_.fresh); }
  bool over_bound() const { return cache_.units > kSpillUnits; }
  unsigned int units() const { return cache_.units; }

  // Puts first..last, already linked, in front of the chain.
  void push(Node *first, Node *last, unsigned int units) {
    Link::set_next(last, this->first());
    if (cache_.chain == nullptr) cache_.chain_last = last;
    cache_.chain = first;
    cache_.units += units;
  }

  Node *pop() {
    Node *node = first();
    set_first(Link::next(node), true);
    return node;
  }

  // After a take of the free-list shape moved the first node on; a unit
  // left the chain when the first node changed.
  void set_first(Node *first, bool unit_taken) {
    cache_.chain = first;
    if (first == nullptr) {
      cache_.chain_last = nullptr;
      cache_.units = 0;
    } else if (unit_taken && cache_.units > 0) {
      cache_.units -= 1;
    }
  }

  // Takes the whole chain off the cache: returns its first node, with its
  // last through last.
  Node *detach(Node *&last) {
    Node *first = this->first();
    last = static_cast<Node *>(cache_.chain_last);
    cache_.chain = nullptr;
    cache_.chain_last = nullptr;
    cache_.units = 0;
    return first;
  }

  // Takes the units after the first keep off the chain, where a unit is one
  // node and the chain holds more than keep: returns the first taken, with
  // the last through last and their number through count.
  Node *detach_beyond(unsigned int keep, Node *&last, unsigned int &count) {
    Node *kept_last = first();
    for (unsigned int i = 1; i < keep; ++i) kept_last = Link::next(kept_last);
    Node *rest = Link::next(kept_last);
    Link::set_next(kept_last, nullptr);
    last = static_cast<Node *>(cache_.chain_last);
    count = cache_.units - keep;
    cache_.chain_last = kept_last;
    cache_.units = keep;
    return rest;
  }

  // Moves up to kRefillUnits units from the front of a shared chain into
  // the empty cache; returns the shared chain's new first node. With
  // to_line_end, nodes go along while they share a cache line with the
  // last one taken, so that no other thread gets a node of that line.
  Node *refill_from(Node *shared, bool to_line_end = false) {
    Node *last = shared;
    unsigned int units = 1;
    for (; units < kRefillUnits && Link::next(last) != nullptr; ++units)
      last = Link::next(last);
    for (; to_line_end && units < kRefillUnits + kFreshRunExtra &&
           shares_cache_line(last, Link::next(last));
         ++units)
      last = Link::next(last);
    Node *rest = Link::next(last);
    Link::set_next(last, nullptr);
    cache_.chain = shared;
    cache_.chain_last = last;
    cache_.units = units;
    return rest;
  }

  Node *pop_fresh() {
    Node *node = fresh();
    cache_.fresh = Link::next(node);
    return node;
  }
  void set_fresh(Node *run) { cache_.fresh = run; }
  // Takes the fresh run off the cache; NULL when there is none.
  Node *detach_fresh() {
    Node *run = fresh();
    cache_.fresh = nullptr;
    return run;
  }

 private:
  ThreadCache &cache_;
};

// Sorts a chain of count nodes by address, lowest first; returns its first
// node, with its last through last.
template <class Link, class Node>
Node *sort_by_address(Node *first, unsigned int count, Node *&last) {
  if (count <= 1) {
    last = first;
    return first;
  }
  Node *middle = first;
  for (unsigned int i = 1; i < count / 2; ++i) middle = Link::next(middle);
  Node *rest = Link::next(middle);
  Node *low_last;
  Node *high_last;
  Node *low = sort_by_address<Link>(first, count / 2, low_last);
  Node *high = sort_by_address<Link>(rest, count - count / 2, high_last);
  Node *head = nullptr;
  Node *tail = nullptr;
  auto append = [&](Node *node) {
    if (tail != nullptr)
      Link::set_next(tail, node);
    else
      head = node;
    tail = node;
  };
  while (low != nullptr && high != nullptr) {
    Node *&lower = reinterpret_cast<std::uintptr_t>(low) <
                           reinterpret_cast<std::uintptr_t>(high)
                       ? low
                       : high;
    Node *taken = lower;
    lower = taken == low_last || taken == high_last ? nullptr
                                                    : Link::next(taken);
    append(taken);
  }
  append(low != nullptr ? low : high);
  last = low != nullptr ? low_last : high_last;
  Link::set_next(last, nullptr);
  return head;
}

// Puts the chain first..(its end) in front of head; returns the new head.
template <class Link, class Node>
Node *prepend_chain(Node *first, Node *head) {
  Node *last = first;
  while (Link::next(last) != nullptr) last = Link::next(last);
  Link::set_next(last, head);
  return first;
}

// Cuts a run of fresh atoms, each from cut(), and links them in the order
// cut. Atoms are cut one after another from an area, so once runs end on
// cache lines they start on them too.
template <class Link, class Cut>
auto cut_fresh_run(Cut cut) {
  auto *run = cut();
  auto *last = run;
  for (unsigned int count = 1;
       count < kFreshRun ||
       (!ends_cache_line(last) && count < kFreshRun + kFreshRunExtra);
       ++count) {
    auto *atom = cut();
    Link::set_next(last, atom);
    last = atom;
  }
  Link::set_next(last, nullptr);
  return run;
}

// ---- records of an allocate-and-free chunk -------------------------------

// Records taken from an allocate-and-free chunk and handed back to it.
// Up to KeptFree released records wait on a free list before they go back
// to the chunk (last released, first reused).
// Slot names the pool's thread caches; without one every take and give
// takes the lock.
template <class Record, unsigned int KeptFree = 0,
          CacheSlot Slot = CacheSlot::kNone>
class RecordChunk final : public CachedPool {
  using Link = FirstWordLink<Record>;
  using Chain = CacheChain<Record, Link>;

 public:
  constexpr RecordChunk(const char *name, unsigned int area_size)
      : name_(name), area_size_(area_size) {}
  RecordChunk(const RecordChunk &) = delete;
  RecordChunk &operator=(const RecordChunk &) = delete;

  Record *take() {
    if (!threads_initialized()) return take_locked();
    if (ThreadCache *cache = pool_cache<Slot>()) {
      Chain chain(*cache);
      if (chain.first() != nullptr) [[likely]]
        return chain.pop();
      return take_refilled(chain);
    }
    LockGuard guard(lock_);
    return take_locked();
  }

  void give(Record *record) {
    if (!threads_initialized()) return give_locked(record);
    if (ThreadCache *cache = pool_cache<Slot>()) {
      Chain chain(*cache);
      chain.push(record, record, 1);
      if (chain.over_bound()) [[unlikely]]
        hand_back(*cache);
      return;
    }
    LockGuard guard(lock_);
    give_locked(record);
  }

  // Creates the chunk now, for a module whose chunk exists from its own
  // initialisation on.
  void create_chunk() {
    LockGuard guard(lock_);
    chunk_locked();
  }

  void hand_back(ThreadCache &cache) override {
    Chain chain(cache);
    Record *last;
    Record *record = chain.detach(last);
    LockGuard guard(lock_);
    while (record != nullptr) {
      Record *next = Link::next(record);
      give_locked(record);
      record = next;
    }
  }

 private:
  // Every record passes through the chunk first, so a pool whose records
  // a cache may hold is registered by then.
  YMemChunk *chunk_locked() {
    if (chunk_ == nullptr) {
      chunk_ = y_mem_chunk_new(name_, sizeof(Record), area_size_,
                               Y_ALLOC_AND_FREE);
      register_cached_pool(Slot, this);
    }
    return chunk_;
  }

  Record *take_locked() {
    if (Record *record = kept_) {
      kept_ = Link::next(record);
      kept_count_ -= 1;
      return record;
    }
    return static_cast<Record *>(y_mem_chunk_alloc(chunk_locked()));
  }

  void give_locked(Record *record) {
    if (kept_count_ < KeptFree) {
      Link::set_next(record, kept_);
      kept_ = record;
      kept_count_ += 1;
      return;
    }
    y_mem_chunk_free(chunk_, record);
  }

  // Takes kRefillUnits records under one lock; the first is handed out and
  // the others wait in the cache in the order the pool gave them.
  [[gnu::noinline]] Record *take_refilled(Chain &chain) {
    LockGuard guard(lock_);
    Record *first = take_locked();
    Record *rest = nullptr;
    Record *last = nullptr;
    for (unsigned int i = 1; i < kRefillUnits; ++i) {
      Record *record = take_locked();
      if (last != nullptr)
        Link::set_next(last, record);
      else
        rest = record;
      last = record;
    }
    if (rest != nullptr) chain.push(rest, last, kRefillUnits - 1);
    return first;
  }

  const char *name_;
  unsigned int area_size_;
  YStaticMutex lock_ = Y_STATIC_MUTEX_INIT;
  YMemChunk *chunk_ = nullptr;  // guarded by lock_
  Record *kept_ = nullptr;      // guarded by lock_
  unsigned int kept_count_ = 0;  // guarded by lock_
};

// ---- nodes of an allocate-only chunk -----------------------------------

// Nodes cut from an allocate-only chunk and parked, once released, on a
// free list chained through their Link field; the last released is reused
// first. Slot names the pool's thread caches; without one every take and
// give takes the lock. Caches that spill or whose threads end wait whole,
// as magazines, for one thread to take them on: node addresses never leave
// the library, so the order of reuse is free, and a cache line's nodes stay
// with one thread.
template <class Node, Node *Node::*Member, CacheSlot Slot = CacheSlot::kNone>
class FreeListPool final : public CachedPool {
  using Link = MemberLink<Node, Member>;
  using Chain = CacheChain<Node, Link>;

 public:
  constexpr FreeListPool(const char *name, unsigned int area_size)
      : name_(name), area_size_(area_size) {}
  FreeListPool(const FreeListPool &) = delete;
  FreeListPool &operator=(const FreeListPool &) = delete;

  Node *take() {
    if (!threads_initialized()) return take_locked();
    if (ThreadCache *cache = pool_cache<Slot>()) {
      Chain chain(*cache);
      if (chain.first() != nullptr) [[likely]]
        return chain.pop();
      // Fresh atoms come after every released node, the shared ones too.
      if (chain.fresh() != nullptr && !holds_released())
        return chain.pop_fresh();
      return take_refilled(chain);
    }
    LockGuard guard(lock_);
    return take_locked();
  }

  void give(Node *node) { give_chain(node, node, 1); }

  // Take and give under the lock, past the thread's cache, for the nodes of
  // a container that threads share: one thread takes a node that another
  // may give back, which would carry a line of one cache into another.
  Node *take_uncached() {
    LockGuard guard(lock_);
    return take_locked();
  }
  void give_uncached(Node *first, Node *last) {
    LockGuard guard(lock_);
    park_locked(first, last);
  }

  // Parks the count nodes first..last, already chained through Link, at
  // once.
  void give_chain(Node *first, Node *last, unsigned int count) {
    if (!threads_initialized()) return park_locked(first, last);
    if (ThreadCache *cache = pool_cache<Slot>()) {
      Chain chain(*cache);
      chain.push(first, last, count);
      if (chain.over_bound()) [[unlikely]]
        spill(chain);
      return;
    }
    LockGuard guard(lock_);
    park_locked(first, last);
  }

  // An ended thread's nodes, released and fresh, go back together, sorted
  // by address, as one magazine for one other thread to take on.
  void hand_back(ThreadCache &cache) override {
    Chain chain(cache);
    Node *last;
    Node *first = chain.detach(last);
    if (Node *run = chain.detach_fresh()) first = prepend_chain<Link>(run, first);
    unsigned int count = 0;
    for (Node *node = first; node != nullptr; node = Link::next(node))
      count += 1;
    first = sort_by_address<Link>(first, count, last);
    LockGuard guard(lock_);
    give_magazine_locked(first, last, count);
  }

  // Gives back the count nodes of a whole container, lowest address first,
  // so that the pool hands them out again one after another in memory, as
  // it does the atoms of a fresh chunk: a container filled afterwards
  // writes and walks its nodes in order, not in the order of the container
  // before. for_each(visit) calls visit(node) once for every node, and
  // reads no node's link after visiting it. The nodes are binned by address
  // over the span of the pool's atoms in that one walk; a few nodes go back
  // in the walk's order, as they stay in the thread's cache anyway. Those
  // of a shared container go back uncached.
  template <class ForEach>
  void give_all_in_address_order(unsigned long count, bool shared,
                                 ForEach for_each) {
    if (count == 0) return;
    if (count < kOrderedReleaseNodes) {
      Node *first = nullptr;
      Node *last = nullptr;
      for_each([&](Node *node) {
        Link::set_next(node, first);
        first = node;
        if (last == nullptr) last = node;
      });
      give_all(first, last, count, shared);
      return;
    }
    const std::uintptr_t lowest = lowest_.load(std::memory_order_relaxed);
    const std::uintptr_t span = highest_.load(std::memory_order_relaxed) - lowest;
    const std::uintptr_t bins = count / kNodesPerBin;
    unsigned int shift = 0;
    while ((span >> shift) >= bins) ++shift;
    auto **bin = static_cast<Node **>(
        y_malloc0(sizeof(Node *) * static_cast<unsigned long>(bins)));
    for_each([&](Node *node) {
      const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(node) - lowest;
      Node *&head = bin[offset >> shift < bins ? offset >> shift : bins - 1];
      Link::set_next(node, head);
      head = node;
    });
    Node *first = nullptr;
    Node *last = nullptr;
    for (std::uintptr_t b = bins; b-- > 0;) {
      Node *node = bin[b];
      while (node != nullptr) {
        Node *next = Link::next(node);
        Link::set_next(node, first);
        first = node;
        if (last == nullptr) last = node;
        node = next;
      }
    }
    y_free(bin);
    give_all(first, last, count, shared);
  }

  // Whether node lies among the atoms cut so far, as every node the caller
  // holds does.
  bool holds(const Node *node) const {
    const auto address = reinterpret_cast<std::uintptr_t>(node);
    return address >= lowest_.load(std::memory_order_relaxed) &&
           address <= highest_.load(std::memory_order_relaxed);
  }

 private:
  void give_all(Node *first, Node *last, unsigned long count, bool shared) {
    if (shared)
      give_uncached(first, last);
    else
      give_chain(first, last, static_cast<unsigned int>(count));
  }

  Node *take_locked() {
    if (Node *node = free_list_.load(std::memory_order_relaxed)) {
      Node *next = Link::next(node);
      free_list_.store(next, std::memory_order_relaxed);
      // Released nodes lie anywhere in memory; fetching the next one now
      // hides the miss that the next take would meet.
      __builtin_prefetch(next, 1);
      return node;
    }
    const unsigned int magazines =
        magazine_count_.load(std::memory_order_relaxed);
    if (magazines > 0) {
      Magazine &top = magazines_[magazines - 1];
      Node *node = top.first;
      top.first = Link::next(node);
      if (--top.count == 0)
        magazine_count_.store(magazines - 1, std::memory_order_relaxed);
      return node;
    }
    return cut_locked();
  }

  // Whether the shared pool holds released nodes; read without the lock.
  bool holds_released() const {
    return free_list_.load(std::memory_order_relaxed) != nullptr ||
           magazine_count_.load(std::memory_order_relaxed) != 0;
  }

  // A whole cache, count nodes, kept together for the next thread that
  // refills; beyond kMagazines, or when large, its nodes join the free
  // list.
  void give_magazine_locked(Node *first, Node *last, unsigned int count) {
    if (first == nullptr) return;
    const unsigned int magazines =
        magazine_count_.load(std::memory_order_relaxed);
    if (magazines == kMagazines || count > kMagazineNodes) {
      park_locked(first, last);
      return;
    }
    magazines_[magazines] = {first, last, count};
    magazine_count_.store(magazines + 1, std::memory_order_relaxed);
  }

  // Every atom of the pool lies between the lowest and the highest cut.
  Node *cut_locked() {
    auto *atom = static_cast<Node *>(y_mem_chunk_alloc(chunk_locked()));
    const auto address = reinterpret_cast<std::uintptr_t>(atom);
    if (address < lowest_.load(std::memory_order_relaxed))
      lowest_.store(address, std::memory_order_relaxed);
    if (address > highest_.load(std::memory_order_relaxed))
      highest_.store(address, std::memory_order_relaxed);
    return atom;
  }

  void park_locked(Node *first, Node *last) {
    Link::set_next(last, free_list_.load(std::memory_order_relaxed));
    free_list_.store(first, std::memory_order_relaxed);
  }

  YMemChunk *chunk_locked() {
    if (chunk_ == nullptr) {
      chunk_ = y_mem_chunk_new(name_, sizeof(Node), area_size_, Y_ALLOC_ONLY);
      register_cached_pool(Slot, this);
    }
    return chunk_;
  }

  // The cache is empty of released nodes: takes a whole magazine, or a
  // share of the shared free list, or, when both are empty, a run of fresh
  // atoms. Nodes of one thread's cache so stay with one thread, and no two
  // threads are handed nodes of one cache line.
  [[gnu::noinline]] Node *take_refilled(Chain &chain) {
    LockGuard guard(lock_);
    const unsigned int magazines =
        magazine_count_.load(std::memory_order_relaxed);
    if (magazines > 0) {
      const Magazine &top = magazines_[magazines - 1];
      chain.push(top.first, top.last, top.count);
      magazine_count_.store(magazines - 1, std::memory_order_relaxed);
      return chain.pop();
    }
    if (Node *shared = free_list_.load(std::memory_order_relaxed)) {
      free_list_.store(chain.refill_from(shared, true),
                       std::memory_order_relaxed);
      return chain.pop();
    }
    if (chain.fresh() == nullptr)
      chain.set_fresh(cut_fresh_run<Link>([this] { return cut_locked(); }));
    return chain.pop_fresh();
  }

  // The newest kRefillUnits nodes stay: a cache spilled whole, or refilled
  // with a magazine above the bound, would be refilled and spilled again
  // at every turn of a thread that alternates takes and gives.
  [[gnu::noinline]] void spill(Chain &chain) {
    unsigned int count;
    Node *last;
    Node *first = chain.detach_beyond(kRefillUnits, last, count);
    LockGuard guard(lock_);
    give_magazine_locked(first, last, count);
  }

  // A cache whose nodes wait together in the shared pool.
  struct Magazine {
    Node *first;
    Node *last;
    unsigned int count;
  };
  static constexpr unsigned int kMagazines = 32;
  // Larger chains (a whole table given back at once) join the free list.
  static constexpr unsigned int kMagazineNodes = 4 * kSpillUnits;
  // Below this many nodes a container's nodes go back in its walk's order.
  static constexpr unsigned long kOrderedReleaseNodes = 256;
  // Nodes per address bin, on average: a bin spans a few cache lines.
  static constexpr unsigned long kNodesPerBin = 8;

  const char *name_;
  unsigned int area_size_;
  YStaticMutex lock_ = Y_STATIC_MUTEX_INIT;
  // Guarded by lock_; read without it only to see whether it is empty.
  std::atomic<Node *> free_list_ = nullptr;
  Magazine magazines_[kMagazines] = {};  // guarded by lock_
  // Guarded by lock_; read without it only to see whether it is 0.
  std::atomic<unsigned int> magazine_count_ = 0;
  YMemChunk *chunk_ = nullptr;  // guarded by lock_
  // Changed under lock_, read without it.
  std::atomic<std::uintptr_t> lowest_ = UINTPTR_MAX;
  std::atomic<std::uintptr_t> highest_ = 0;
};

}  // namespace yarvo::internal

#endif  // YARVO_CORE_YPOOL_HH
