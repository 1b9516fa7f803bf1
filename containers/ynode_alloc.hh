// The node-allocator stacks of lists, singly linked lists and n-ary trees.
// Each node kind has one process-wide stack of YAllocators guarded by the
// kind's own static lock; nodes are cut from the top allocator's chunk and
// released nodes wait on the top allocator's free list for reuse.
//
// With thread support on, and as long as no allocator was ever pushed or
// popped for the kind, each thread keeps the nodes it releases in a cache of
// its own (core/ypool.hh) that stands for the top of the default
// allocator's free list: it holds released batches in the free list's own
// shape, newest first, and is refilled from and spilled to the default
// allocator a few dozen batches at a time. A push or pop turns caching off
// for the kind for good: the thread that pushes or pops hands its cache
// back to the default allocator at once, every other thread before its next
// node operation or at its end, so each released node lands where it would
// have without caches. Fresh atoms cut for a thread's run and not yet used
// wait, once handed back, behind the default allocator's free list and
// before its chunk's next atom.
//
// A module describes its node kind once and keeps one stack for it:
//
//     struct ListNodes {
//       using Node = YList;
//       using FreeList = yarvo::internal::BatchFreeList;
//       static constexpr unsigned int kKind = 1;
//       static constexpr yarvo::internal::CacheSlot kSlot =
//           yarvo::internal::CacheSlot::kListNodes;
//       static constexpr const char *kModule = kModuleName;
//       static constexpr const char *kValidateName = "y_list_validate_allocator";
//       static constexpr const char *kDefaultName = "Yarvo default YList allocator";
//     };
//     constinit yarvo::internal::NodeAllocatorStack<ListNodes> list_allocators;
#ifndef YARVO_CONTAINERS_YNODE_ALLOC_HH
#define YARVO_CONTAINERS_YNODE_ALLOC_HH

#include <atomic>

#include "core/ycheck.hh"
#include "core/ylock.hh"
#include "core/ypool.hh"
#include "core/yarvo.h"

namespace yarvo::internal {

// ---- free-list shapes ---------------------------------------------------
// Every shape receives released nodes the same way, as a chain linked
// through next put in front of the free list; the shapes differ in what a
// chain means and so in how one node is taken back. take() is called on a
// non-empty free list and moves head on as needed.

// A stack of batches chained through the batch heads' next. A head's data
// is NULL for a lone node, or holds the rest of a released list, still
// chained through next: a list of any length is released in one step and
// peeled off node by node later.
struct BatchFreeList {
  template <typename Node>
  static Node *take(Node *&head) {
    Node *batch = head;
    if (batch->data == nullptr) {
      head = batch->next;
      return batch;
    }
    Node *node = static_cast<Node *>(batch->data);
    batch->data = node->next;
    return node;
  }
};

// A plain chain of nodes through next.
struct ChainFreeList {
  template <typename Node>
  static Node *take(Node *&head) {
    Node *node = head;
    head = node->next;
    return node;
  }
};

// ---- the allocator stack ------------------------------------------------

template <typename Kind>
class NodeAllocatorStack final : public CachedPool {
 public:
  using Node = typename Kind::Node;

  constexpr NodeAllocatorStack() = default;
  NodeAllocatorStack(const NodeAllocatorStack &) = delete;
  NodeAllocatorStack &operator=(const NodeAllocatorStack &) = delete;

  // Check reports name the module of the kind, so they carry the line of
  // that module's call rather than one of this header.
  void push(YAllocator *allocator, int line = __builtin_LINE()) {
    LockGuard guard(lock_);
    if (!validate(allocator, guard, line)) return;
    stop_caching_locked();
    allocator->stack_link = top_;
    top_ = allocator;
  }

  void pop() {
    LockGuard guard(lock_);
    YAllocator *allocator = top_;
    if (allocator == nullptr) return;
    stop_caching_locked();
    top_ = allocator->stack_link;
    allocator->stack_link = nullptr;
    allocator->is_unused = TRUE;
  }

  // A node whose fields the caller sets: a recycled one when the top
  // allocator has any, else a fresh atom of its chunk.
  Node *take() {
    // Without thread support the pools are plain free lists: that path
    // goes straight through.
    if (!threads_initialized()) [[likely]]
      return take_locked();
    if (ThreadCache *cache = thread_cache(Kind::kSlot)) {
      if (caching_.load(std::memory_order_acquire)) [[likely]] {
        Chain chain(*cache);
        if (chain.first() != nullptr) [[likely]]
          return take_cached(chain);
        // Fresh atoms come after every released node, the shared ones too.
        if (chain.fresh() != nullptr && !default_has_free_nodes())
          return chain.pop_fresh();
        return take_refilled(chain);
      }
      if (!cache->retired) retire(*cache);
    }
    LockGuard guard(lock_);
    return take_locked();
  }

  // Puts the chain first..last (linked through next), units batches of the
  // kind's free-list shape, in front of the top allocator's free list;
  // last's next is overwritten.
  void park(Node *first, Node *last, unsigned int units) {
    if (!threads_initialized()) [[likely]]
      return park_locked(top_or_default(), first, last);
    if (ThreadCache *cache = thread_cache(Kind::kSlot)) {
      if (caching_.load(std::memory_order_acquire)) [[likely]] {
        Chain chain(*cache);
        chain.push(first, last, units);
        if (chain.over_bound()) [[unlikely]]
          spill(chain);
        return;
      }
      if (!cache->retired) retire(*cache);
    }
    LockGuard guard(lock_);
    park_locked(top_or_default(), first, last);
  }

  void hand_back(ThreadCache &cache) override {
    LockGuard guard(lock_);
    hand_back_locked(cache);
  }

 private:
  using Link = MemberLink<Node, &Node::next>;
  using Chain = CacheChain<Node, Link>;

  static constexpr unsigned int kDefaultPreallocs = 128;

  // free_list is an untyped field of the allocator record. The default
  // allocator's is read without the lock to see whether it is empty, so
  // every access is atomic.
  static Node *free_list(YAllocator *allocator) {
    return static_cast<Node *>(std::atomic_ref<void *>(allocator->free_list)
                                   .load(std::memory_order_relaxed));
  }
  static void set_free_list(YAllocator *allocator, Node *head) {
    std::atomic_ref<void *>(allocator->free_list)
        .store(head, std::memory_order_relaxed);
  }

  bool default_has_free_nodes() const {
    YAllocator *allocator = default_.load(std::memory_order_relaxed);
    return allocator != nullptr && free_list(allocator) != nullptr;
  }

  // Takes a node of the first cached batch in the free list's own way; a
  // unit leaves the cache when the batch head itself was taken.
  static Node *take_cached(Chain &chain) {
    Node *head = chain.first();
    Node *node = Kind::FreeList::take(head);
    chain.set_first(head, head != chain.first());
    return node;
  }

  Node *take_locked() {
    YAllocator *allocator = top_or_default();
    Node *head = free_list(allocator);
    if (head != nullptr) {
      Node *node = Kind::FreeList::take(head);
      set_free_list(allocator, head);
      return node;
    }
    if (reserve_ != nullptr && allocator == default_.load()) {
      Node *node = reserve_;
      reserve_ = node->next;
      return node;
    }
    return static_cast<Node *>(y_mem_chunk_alloc(allocator->mem_chunk));
  }

  static void park_locked(YAllocator *allocator, Node *first, Node *last) {
    last->next = free_list(allocator);
    set_free_list(allocator, first);
  }

  // The cache holds no released node: takes a share of the default
  // allocator's free list, or, when that is empty, a run of fresh atoms.
  [[gnu::noinline]] Node *take_refilled(Chain &chain) {
    LockGuard guard(lock_);
    if (!caching_.load(std::memory_order_relaxed)) {
      hand_back_locked(chain.cache());
      return take_locked();
    }
    YAllocator *allocator = top_or_default();
    if (Node *shared = free_list(allocator)) {
      set_free_list(allocator, chain.refill_from(shared));
      return take_cached(chain);
    }
    if (chain.fresh() == nullptr) chain.set_fresh(fresh_run_locked(allocator));
    return chain.pop_fresh();
  }

  Node *fresh_run_locked(YAllocator *allocator) {
    if (Node *run = reserve_) {
      Node *last = run;
      for (unsigned int i = 1; i < kFreshRun && last->next != nullptr; ++i)
        last = last->next;
      reserve_ = last->next;
      last->next = nullptr;
      return run;
    }
    return cut_fresh_run<Link>([allocator] {
      return static_cast<Node *>(y_mem_chunk_alloc(allocator->mem_chunk));
    });
  }

  [[gnu::noinline]] void spill(Chain &chain) {
    Node *last;
    Node *first = chain.detach(last);
    LockGuard guard(lock_);
    park_locked(default_.load(std::memory_order_relaxed), first, last);
  }

  [[gnu::noinline]] void retire(ThreadCache &cache) {
    LockGuard guard(lock_);
    hand_back_locked(cache);
  }

  // The cached batches go back on top of the default allocator's free
  // list, the unused fresh atoms behind it; the cache is not used again.
  void hand_back_locked(ThreadCache &cache) {
    Chain chain(cache);
    Node *last;
    if (Node *first = chain.detach(last))
      park_locked(default_.load(std::memory_order_relaxed), first, last);
    if (Node *run = chain.detach_fresh())
      reserve_ = prepend_chain<Link>(run, reserve_);
    cache.retired = !caching_.load(std::memory_order_relaxed);
  }

  // A push or pop changes where nodes come from and go to: from now on
  // every node passes the lock, and this thread's cache goes back at once.
  void stop_caching_locked() {
    if (!caching_.load(std::memory_order_relaxed)) return;
    caching_.store(false, std::memory_order_release);
    if (!threads_initialized()) return;
    if (ThreadCache *cache = thread_cache(Kind::kSlot))
      hand_back_locked(*cache);
  }

  // Releases may come before any allocation, or after pops emptied the
  // stack: both find the default allocator, so no node is ever dropped.
  YAllocator *top_or_default() {
    if (top_ == nullptr) {
      YAllocator *allocator =
          y_allocator_new(Kind::kDefaultName, kDefaultPreallocs);
      prepare(allocator);
      top_ = allocator;
      // Caches stand for the first default allocator only.
      if (default_.load(std::memory_order_relaxed) == nullptr) {
        default_.store(allocator, std::memory_order_relaxed);
        register_cached_pool(Kind::kSlot, this);
      }
    }
    return top_;
  }

  bool validate(YAllocator *allocator, LockGuard &guard, int line) {
    if (allocator == nullptr) return refuse(guard, line, "allocator != NULL");
    if (allocator->is_unused != TRUE)
      return refuse(guard, line, "allocator->is_unused == TRUE");
    prepare(allocator);
    return true;
  }

  // The check report runs log handlers, which must not see the lock held.
  static bool refuse(LockGuard &guard, int line, const char *expression) {
    Unlocked unlocked(guard);
    check_failed(Y_CHECK_DOMAIN, Kind::kModule, line, Kind::kValidateName,
                 expression);
    return false;
  }

  // Gives a valid allocator a chunk of this kind's nodes, dropping the chunk
  // of another kind (its nodes die with it), and marks it in use.
  static void prepare(YAllocator *allocator) {
    if (allocator->kind != Kind::kKind) {
      allocator->kind = Kind::kKind;
      if (allocator->mem_chunk != nullptr) {
        y_mem_chunk_destroy(allocator->mem_chunk);
        allocator->mem_chunk = nullptr;
      }
    }
    if (allocator->mem_chunk == nullptr) {
      allocator->mem_chunk = y_mem_chunk_new(
          allocator->name, static_cast<int>(sizeof(Node)),
          static_cast<unsigned int>(sizeof(Node)) * allocator->prealloc_count,
          Y_ALLOC_ONLY);
      set_free_list(allocator, nullptr);
    }
    allocator->is_unused = FALSE;
  }

  YStaticMutex lock_ = Y_STATIC_MUTEX_INIT;
  YAllocator *top_ = nullptr;  // guarded by lock_
  // The default allocator that thread caches stand for; set once, under
  // lock_.
  std::atomic<YAllocator *> default_ = nullptr;
  // Fresh atoms of the default allocator's chunk that threads cut and
  // handed back unused; guarded by lock_.
  Node *reserve_ = nullptr;
  // Until the first push or pop; changed under lock_.
  std::atomic<bool> caching_ = true;
};

}  // namespace yarvo::internal

#endif  // YARVO_CONTAINERS_YNODE_ALLOC_HH
