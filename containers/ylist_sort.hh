// The recursive merge sort of both list kinds: the split after floor(n/2)
// nodes, the second half sorted before the first, and a merge whose ties
// take the later node. A doubly linked node gets its prev link rewritten
// as well.
#ifndef YARVO_CONTAINERS_YLIST_SORT_HH
#define YARVO_CONTAINERS_YLIST_SORT_HH

#include "containers/ylist_walk.hh"
#include "core/yarvo.h"

namespace yarvo::internal {

// Merges two sorted lists. A tie takes the node of second first, which is
// what makes equal elements come out in reverse input order. Each new head's
// next node is fetched ahead: on scattered nodes, every step waits on
// memory otherwise.
template <typename Node>
Node *merge_lists(Node *first, Node *second, YCompareFunc compare) {
  Node head{};
  Node *tail = &head;
  Node *taken = nullptr;
  while (first != nullptr && second != nullptr) {
    if (compare(first->data, second->data) < 0) {
      tail->next = first;
      first = first->next;
      if (first != nullptr) __builtin_prefetch(first->next);
    } else {
      tail->next = second;
      second = second->next;
      if (second != nullptr) __builtin_prefetch(second->next);
    }
    tail = tail->next;
    if constexpr (kHasPrev<Node>) tail->prev = taken;
    taken = tail;
  }
  Node *rest = first != nullptr ? first : second;
  tail->next = rest;
  if constexpr (kHasPrev<Node>)
    if (rest != nullptr) rest->prev = taken;
  return head.next;
}

// Sorts the list of length nodes: splits after floor(length/2) nodes (3
// nodes give 1 + 2), sorts the second half, then the first, and merges
// them. Knowing the length, a split walks only the first half.
template <typename Node>
Node *merge_sort(Node *list, unsigned long length, YCompareFunc compare) {
  if (length < 2) return list;
  unsigned long half = length / 2;
  Node *first_end = list;
  for (unsigned long i = 1; i < half; ++i) first_end = first_end->next;
  Node *second = first_end->next;
  first_end->next = nullptr;
  second = merge_sort(second, length - half, compare);
  Node *first = merge_sort(list, half, compare);
  return merge_lists(first, second, compare);
}

// On a long list, the split walks of the upper recursion levels chase
// pointers through memory that no longer fits in a cache. A doubly linked
// list avoids them: the upper kMaxUpperLevels levels at most, down to
// ranges of at least kMinRange nodes, meet their ranges from the last to
// the first, which is the recursion's own order (second half first). Each
// range is cut off the end of the list through prev links, sorted while its
// nodes are still in cache, and merged exactly as the recursion would, so
// the comparisons are the same, in the same order.
constexpr int kMaxUpperLevels = 10;
constexpr unsigned long kMinRange = 512;

inline int upper_levels(unsigned long length) {
  int levels = 0;
  while (levels < kMaxUpperLevels && (length >> (levels + 1)) >= kMinRange)
    ++levels;
  return levels;
}

// Sorts the length nodes that end at end and moves end to the node before
// them. Every prev link up to end must be sound.
template <typename Node>
Node *sort_from_end(Node *&end, unsigned long length, int levels,
                    YCompareFunc compare) {
  if (levels == 0) {
    Node *start = end;
    for (unsigned long i = 1; i < length; ++i) start = start->prev;
    end = start->prev;
    if (end != nullptr) end->next = nullptr;
    return merge_sort(start, length, compare);
  }
  unsigned long half = length / 2;
  Node *second = sort_from_end(end, length - half, levels - 1, compare);
  Node *first = sort_from_end(end, half, levels - 1, compare);
  return merge_lists(first, second, compare);
}

// Measures the list; a doubly linked one gets every prev link rewritten on
// the way (the sort rewrites them all anyway), so that the ranges can be
// found from its end whatever the caller left in them. An empty or
// one-node list is returned untouched, prev link included.
template <typename Node>
Node *merge_sort(Node *list, YCompareFunc compare) {
  if (list == nullptr || list->next == nullptr) return list;
  unsigned long length = 0;
  Node *last = nullptr;
  for (Node *node = list; node != nullptr; last = node, node = node->next) {
    if constexpr (kHasPrev<Node>) node->prev = last;
    ++length;
  }
  if constexpr (kHasPrev<Node>) {
    int levels = upper_levels(length);
    if (levels > 0) return sort_from_end(last, length, levels, compare);
  }
  return merge_sort(list, length, compare);
}

}  // namespace yarvo::internal

#endif  // YARVO_CONTAINERS_YLIST_SORT_HH
