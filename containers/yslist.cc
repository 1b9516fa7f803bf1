// Singly linked lists of untyped pointers. Nodes come from the YSList
// allocator stack, guarded by the slist-allocator lock.
#include "containers/ylist_sort.hh"
#include "containers/ylist_walk.hh"
#include "containers/ynode_alloc.hh"
#include "core/ycheck.hh"
#include "core/yarvo.h"

namespace {

// Builds and edits singly linked lists whose nodes come from one allocator stack shared by all
// lists. A list is just the pointer to its first node, and a null pointer is the empty list. Calls
// that can change the first node return the new head, which the caller must keep in place of the
// old one. Edits change the links in place, while searches, walks and the merge sort go to shared
// list templates.
constexpr char kModuleName[] = "yslist";

struct SListNodes {
  using Node = YSList;
  using FreeList = yarvo::internal::BatchFreeList;
  static constexpr unsigned int kKind = 2;
  static constexpr yarvo::internal::CacheSlot kSlot =
      yarvo::internal::CacheSlot::kSListNodes;
  static constexpr const char *kModule = kModuleName;
  static constexpr const char *kValidateName = "y_slist_validate_allocator";
  static constexpr const char *kDefaultName = "Yarvo default YSList allocator";
};

// Initialised at compile time, so lists can be used even from constructors of static objects in
// other files.
constinit yarvo::internal::NodeAllocatorStack<SListNodes> slist_allocators;

YSList *new_node(void *data) {
  YSList *node = y_slist_alloc();
  node->data = data;
  return node;
}

}  // namespace

extern "C" {

// ---- allocator stack and nodes ------------------------------------------

void y_slist_push_allocator(YAllocator *allocator) {
  slist_allocators.push(allocator);
}

void y_slist_pop_allocator(void) { slist_allocators.pop(); }

YSList *y_slist_alloc(void) {
  YSList *node = slist_allocators.take();
  // A reused node can carry old contents, as y_slist_free stores a link in data; clearing both
  // fields makes the node a valid list of one element.
  node->data = nullptr;
  node->next = nullptr;
  return node;
}

void y_slist_free(YSList *list) {
  if (list == nullptr) return;
  // The rest of the list moves to data and the chain is parked under its first node, so no walk
  // over the list is needed here.
  list->data = list->next;
  slist_allocators.park(list, list, 1);
}

void y_slist_free_1(YSList *list) {
  if (list == nullptr) return;
  // A null data marks a batch of one node: whatever next still points to isn't released with it.
  list->data = nullptr;
  slist_allocators.park(list, list, 1);
}

// ---- building and editing -----------------------------------------------

YSList *y_slist_append(YSList *list, void *data) {
  YSList *node = new_node(data);
  if (list == nullptr) return node;
  // Finding the end walks the whole list, so building a long list by appends takes quadratic time;
  // prepending and one final reverse gives the same order in linear time.
  y_slist_last(list)->next = node;
  return list;
}

YSList *y_slist_prepend(YSList *list, void *data) {
  YSList *node = new_node(data);
  node->next = list;
  return node;
}

YSList *y_slist_insert(YSList *list, void *data, int position) {
  if (position < 0) return y_slist_append(list, data);
  if (position == 0 || list == nullptr) return y_slist_prepend(list, data);
  // Stops at the node that will precede the new one. For position 2 in A, B, C it steps once, to
  // B, and the new node lands between B and C. A position past the end stops at the last node and
  // so appends.
  YSList *before = list;
  while (--position > 0 && before->next != nullptr) before = before->next;
  YSList *node = new_node(data);
  node->next = before->next;
  before->next = node;
  return list;
}

YSList *y_slist_concat(YSList *list1, YSList *list2) {
  if (list2 == nullptr) return list1;
  if (list1 == nullptr) return list2;
  // The nodes of list2 are linked in, not copied, so both lists now share them. The two must be
  // different lists, or the chain would become a ring.
  y_slist_last(list1)->next = list2;
  return list1;
}

// Removes only the first node whose data is this very pointer; later duplicates stay, and without
// a match the list comes back unchanged.
YSList *y_slist_remove(YSList *list, const void *data) {
  YSList *before = nullptr;
  for (YSList *node = list; node != nullptr; before = node, node = node->next) {
    if (node->data != data) continue;
    if (before != nullptr)
      before->next = node->next;
    else
      list = node->next;
    // Cut off before the release, because y_slist_free takes along everything that follows through
    // next.
    node->next = nullptr;
    y_slist_free(node);
    break;
  }
  return list;
}

// Unlinks the node without releasing it: it stays with the caller as a list of one element. A link
// that isn't in the list changes nothing.
YSList *y_slist_remove_link(YSList *list, YSList *link) {
  YSList *before = nullptr;
  for (YSList *node = list; node != nullptr; before = node, node = node->next) {
    if (node != link) continue;
    if (before != nullptr)
      before->next = node->next;
    else
      list = node->next;
    node->next = nullptr;
    break;
  }
  return list;
}

YSList *y_slist_copy(YSList *list) {
  return yarvo::internal::list_copy(list, new_node);
}

YSList *y_slist_reverse(YSList *list) {
  YSList *reversed = nullptr;
  while (list != nullptr) {
    // Saved first, because the following line overwrites the only pointer to the unreversed rest.
    YSList *next = list->next;
    list->next = reversed;
    reversed = list;
    list = next;
  }
  return reversed;
}

// ---- queries ------------------------------------------------------------

YSList *y_slist_nth(YSList *list, unsigned int n) {
  return yarvo::internal::list_nth(list, n);
}

void *y_slist_nth_data(YSList *list, unsigned int n) {
  return yarvo::internal::list_nth_data(list, n);
}

YSList *y_slist_find(YSList *list, const void *data) {
  return yarvo::internal::list_find(list, data);
}

YSList *y_slist_find_custom(YSList *list, const void *data,
                            YCompareFunc func) {
  Y_RETURN_VAL_IF_FAIL(func != NULL, list);
  return yarvo::internal::list_find_custom(list, data, func);
}

int y_slist_position(YSList *list, YSList *link) {
  return yarvo::internal::list_position(list, link);
}

int y_slist_index(YSList *list, const void *data) {
  return yarvo::internal::list_index(list, data);
}

YSList *y_slist_last(YSList *list) { return yarvo::internal::list_last(list); }

unsigned int y_slist_length(YSList *list) {
  return yarvo::internal::list_length(list);
}

void y_slist_foreach(YSList *list, YFunc func, void *user_data) {
  Y_RETURN_IF_FAIL(func != NULL);
  yarvo::internal::list_foreach(list, func, user_data);
}

// ---- sorting ------------------------------------------------------------

YSList *y_slist_insert_sorted(YSList *list, void *data, YCompareFunc func) {
  Y_RETURN_VAL_IF_FAIL(func != NULL, list);
  if (list == nullptr) return new_node(data);
  YSList *before = nullptr;
  YSList *at = list;
  int order = func(data, at->data);
  // Stops at the first element not smaller than data, so a new element goes before its equals:
  // inserting 5 into 3, 5, 7 puts it right after 3.
  while (at->next != nullptr && order > 0) {
    before = at;
    at = at->next;
    order = func(data, at->data);
  }
  YSList *node = new_node(data);
  // The loop also ends at the last node, so only order tells whether data belongs after that node
  // or before it.
  if (order > 0) {  // past the last element
    at->next = node;
    return list;
  }
  node->next = at;
  if (before == nullptr) return node;
  before->next = node;
  return list;
}

// Sorting can change the first node, so the old head may end up in the middle of the result.
// Without a comparison function the list is returned unsorted.
YSList *y_slist_sort(YSList *list, YCompareFunc compare_func) {
  Y_RETURN_VAL_IF_FAIL(compare_func != NULL, list);
  return yarvo::internal::merge_sort(list, compare_func);
}

}  // extern "C"
