// The node-allocator stacks of lists, singly linked lists and n-ary trees.
// Each node kind has one process-wide stack of YAllocators guarded by the
// kind's own static lock; nodes are cut from the top allocator's chunk and
// released nodes wait on the top allocator's free list for reuse.
//
// A module describes its node kind once and keeps one stack for it:
//
//     struct ListNodes {
//       using Node = YList;
//       using FreeList = yarvo::internal::BatchFreeList;
//       static constexpr unsigned int kKind = 1;
//       static constexpr const char *kModule = kModuleName;
//       static constexpr const char *kValidateName = "y_list_validate_allocator";
//       static constexpr const char *kDefaultName = "Yarvo default YList allocator";
//     };
//     constinit yarvo::internal::NodeAllocatorStack<ListNodes> list_allocators;
#ifndef YARVO_CONTAINERS_YNODE_ALLOC_HH
#define YARVO_CONTAINERS_YNODE_ALLOC_HH

#include "core/ycheck.hh"
#include "core/ylock.hh"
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
class NodeAllocatorStack {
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
    allocator->stack_link = top_;
    top_ = allocator;
  }

  void pop() {
    LockGuard guard(lock_);
    YAllocator *allocator = top_;
    if (allocator == nullptr) return;
    top_ = allocator->stack_link;
    allocator->stack_link = nullptr;
    allocator->is_unused = TRUE;
  }

  // A node whose fields the caller sets: a recycled one when the top
  // allocator has any, else a fresh atom of its chunk.
  Node *take() {
    LockGuard guard(lock_);
    YAllocator *allocator = top_or_default();
    Node *head = free_list(allocator);
    if (head == nullptr)
      return static_cast<Node *>(y_mem_chunk_alloc(allocator->mem_chunk));
    Node *node = Kind::FreeList::take(head);
    set_free_list(allocator, head);
    return node;
  }

  // Puts the chain first..last (linked through next) in front of the top
  // allocator's free list; last's next is overwritten.
  void park(Node *first, Node *last) {
    LockGuard guard(lock_);
    YAllocator *allocator = top_or_default();
    last->next = free_list(allocator);
    set_free_list(allocator, first);
  }

 private:
  static constexpr unsigned int kDefaultPreallocs = 128;

  // free_list is an untyped field of the allocator record.
  static Node *free_list(YAllocator *allocator) {
    return static_cast<Node *>(allocator->free_list);
  }
  static void set_free_list(YAllocator *allocator, Node *head) {
    allocator->free_list = head;
  }

  // Releases may come before any allocation, or after pops emptied the
  // stack: both find the default allocator, so no node is ever dropped.
  YAllocator *top_or_default() {
    if (top_ == nullptr) {
      YAllocator *allocator =
          y_allocator_new(Kind::kDefaultName, kDefaultPreallocs);
      prepare(allocator);
      top_ = allocator;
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
      allocator->free_list = nullptr;
    }
    allocator->is_unused = FALSE;
  }

  YStaticMutex lock_ = Y_STATIC_MUTEX_INIT;
  YAllocator *top_ = nullptr;  // guarded by lock_
};

}  // namespace yarvo::internal

#endif  // YARVO_CONTAINERS_YNODE_ALLOC_HH
