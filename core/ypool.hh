// Process-wide record pools: a memory chunk created on first use and kept
// for the life of the process, guarded by the pool's own static lock. The
// containers and strings take their records and nodes from these.
#ifndef YARVO_CORE_YPOOL_HH
#define YARVO_CORE_YPOOL_HH

#include "core/ylock.hh"
#include "core/yarvo.h"

namespace yarvo::internal {

// Records handed back to an allocate-and-free chunk one by one.
template <class Record>
class RecordChunk {
 public:
  constexpr RecordChunk(const char *name, unsigned int area_size)
      : name_(name), area_size_(area_size) {}
  RecordChunk(const RecordChunk &) = delete;
  RecordChunk &operator=(const RecordChunk &) = delete;

  Record *take() {
    LockGuard guard(lock_);
    if (chunk_ == nullptr)
      chunk_ = y_mem_chunk_new(name_, sizeof(Record), area_size_,
                               Y_ALLOC_AND_FREE);
    return static_cast<Record *>(y_mem_chunk_alloc(chunk_));
  }
  void give(Record *record) {
    LockGuard guard(lock_);
    y_mem_chunk_free(chunk_, record);
  }

 private:
  const char *name_;
  unsigned int area_size_;
  YStaticMutex lock_ = Y_STATIC_MUTEX_INIT;
  YMemChunk *chunk_ = nullptr;  // guarded by lock_
};

// Nodes cut from an allocate-only chunk and parked, once released, on a
// free list chained through their Link field; the last released is reused
// first.
template <class Node, Node *Node::*Link>
class FreeListPool {
 public:
  constexpr FreeListPool(const char *name, unsigned int area_size)
      : name_(name), area_size_(area_size) {}
  FreeListPool(const FreeListPool &) = delete;
  FreeListPool &operator=(const FreeListPool &) = delete;

  Node *take() {
    LockGuard guard(lock_);
    if (Node *node = free_list_) {
      free_list_ = node->*Link;
      // Released nodes lie anywhere in memory; fetching the next one now
      // hides the miss that the next take would meet.
      __builtin_prefetch(free_list_, 1);
      return node;
    }
    if (chunk_ == nullptr)
      chunk_ = y_mem_chunk_new(name_, sizeof(Node), area_size_, Y_ALLOC_ONLY);
    return static_cast<Node *>(y_mem_chunk_alloc(chunk_));
  }
  void give(Node *node) { give_chain(node, node); }
  // Parks the nodes first..last, already chained through Link, at once.
  void give_chain(Node *first, Node *last) {
    LockGuard guard(lock_);
    last->*Link = free_list_;
    free_list_ = first;
  }

 private:
  const char *name_;
  unsigned int area_size_;
  YStaticMutex lock_ = Y_STATIC_MUTEX_INIT;
  Node *free_list_ = nullptr;  // guarded by lock_
  YMemChunk *chunk_ = nullptr;  // guarded by lock_
};

}  // namespace yarvo::internal

#endif  // YARVO_CORE_YPOOL_HH
