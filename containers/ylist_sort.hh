// The merge that both list kinds sort with, and the recursive merge sort
// built on it. A doubly linked node gets its prev link rewritten as well.
#ifndef YARVO_CONTAINERS_YLIST_SORT_HH
#define YARVO_CONTAINERS_YLIST_SORT_HH

#include "core/yarvo.h"

namespace yarvo::internal {

template <typename Node>
constexpr bool kHasPrev = requires(Node node) { node.prev; };

// Merges two sorted lists. A tie takes the node of second first, which is
// what makes equal elements come out in reverse input order.
template <typename Node>
Node *merge_lists(Node *first, Node *second, YCompareFunc compare) {
  Node head{};
  Node *tail = &head;
  Node *taken = nullptr;
  while (first != nullptr && second != nullptr) {
    if (compare(first->data, second->data) < 0) {
      tail->next = first;
      first = first->next;
    } else {
      tail->next = second;
      second = second->next;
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

// Splits after floor(n/2) nodes (3 nodes give 1 + 2), sorts the second half,
// then the first, and merges them.
template <typename Node>
Node *merge_sort(Node *list, YCompareFunc compare) {
  if (list == nullptr || list->next == nullptr) return list;
  Node *slow = list;
  Node *fast = list->next;
  while ((fast = fast->next) != nullptr) {
    if ((fast = fast->next) == nullptr) break;
    slow = slow->next;
  }
  Node *second = slow->next;
  slow->next = nullptr;
  second = merge_sort(second, compare);
  Node *first = merge_sort(list, compare);
  return merge_lists(first, second, compare);
}

}  // namespace yarvo::internal

#endif  // YARVO_CONTAINERS_YLIST_SORT_HH
