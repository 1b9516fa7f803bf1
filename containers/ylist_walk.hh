// The walks that both list kinds share: lookups, counts and copies that
// follow the next links only. Each list module keeps its argument checks in
// its own public functions, which call these after them.
#ifndef YARVO_CONTAINERS_YLIST_WALK_HH
#define YARVO_CONTAINERS_YLIST_WALK_HH

#include "core/yarvo.h"

namespace yarvo::internal {

template <typename Node>
constexpr bool kHasPrev = requires(Node node) { node.prev; };

template <typename Node>
Node *list_nth(Node *list, unsigned int n) {
  while (n > 0 && list != nullptr) {
    list = list->next;
    --n;
  }
  return list;
}

template <typename Node>
void *list_nth_data(Node *list, unsigned int n) {
  list = list_nth(list, n);
  return list != nullptr ? list->data : nullptr;
}

template <typename Node>
Node *list_find(Node *list, const void *data) {
  while (list != nullptr && list->data != data) list = list->next;
  return list;
}

template <typename Node>
Node *list_find_custom(Node *list, const void *data, YCompareFunc func) {
  while (list != nullptr && func(list->data, data) != 0) list = list->next;
  return list;
}

template <typename Node>
int list_position(Node *list, const Node *link) {
  for (int i = 0; list != nullptr; ++i, list = list->next)
    if (list == link) return i;
  return -1;
}

template <typename Node>
int list_index(Node *list, const void *data) {
  for (int i = 0; list != nullptr; ++i, list = list->next)
    if (list->data == data) return i;
  return -1;
}

template <typename Node>
Node *list_last(Node *list) {
  if (list != nullptr)
    while (list->next != nullptr) list = list->next;
  return list;
}

template <typename Node>
unsigned int list_length(Node *list) {
  unsigned int length = 0;
  for (; list != nullptr; list = list->next) ++length;
  return length;
}

template <typename Node>
void list_foreach(Node *list, YFunc func, void *user_data) {
  while (list != nullptr) {
    func(list->data, user_data);
    list = list->next;
  }
}

// A new list of the same elements, its nodes made by new_node(data).
template <typename Node, typename NewNode>
Node *list_copy(Node *list, NewNode new_node) {
  if (list == nullptr) return nullptr;
  Node *copy = new_node(list->data);
  Node *tail = copy;
  for (list = list->next; list != nullptr; list = list->next) {
    Node *node = new_node(list->data);
    tail->next = node;
    if constexpr (kHasPrev<Node>) node->prev = tail;
    tail = node;
  }
  return copy;
}

}  // namespace yarvo::internal

#endif  // YARVO_CONTAINERS_YLIST_WALK_HH
