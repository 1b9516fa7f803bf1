// Doubly linked lists of untyped pointers. Nodes come from the YList
// allocator stack, guarded by the list-allocator lock.
#include "containers/ylist_sort.hh"
#include "containers/ylist_walk.hh"
#include "containers/ynode_alloc.hh"
#include "core/ycheck.hh"
#include "core/yarvo.h"

namespace {

// Keeps plain node chains with no list header: an operation that may change the first node returns
// the new head, and callers must store it. Nodes are drawn from and returned to list_allocators,
// whose batch free list reads a released node's data field, so both release functions set that
// field first. Lookups and the recursive sort go to shared templates, while this code keeps the
// prev links sound around each edit. The second sort cuts the list into runs, tracks them in a
// temporary YSList and merges pairs until one is left.
constexpr char kModuleName[] = "ylist";

// BatchFreeList is tied to y_list_free and y_list_free_1, which write data in the form its take()
// expects. kKind decides whether an allocator's chunk already suits these nodes or must be
// replaced.
struct ListNodes {
  using Node = YList;
  using FreeList = yarvo::internal::BatchFreeList;
  static constexpr unsigned int kKind = 1;
  static constexpr yarvo::internal::CacheSlot kSlot =
      yarvo::internal::CacheSlot::kListNodes;
  static constexpr const char *kModule = kModuleName;
  static constexpr const char *kValidateName = "y_list_validate_allocator";
  static constexpr const char *kDefaultName = "Yarvo default YList allocator";
};

// constinit has the stack ready before dynamic initialisation, so static constructors elsewhere
// can already allocate nodes.
constinit yarvo::internal::NodeAllocatorStack<ListNodes> list_allocators;

// Both links are NULL already, so the result is a complete one-node list.
YList *new_node(void *data) {
  YList *node = y_list_alloc();
  node->data = data;
  return node;
}

// Links node between at->prev and at.
void link_before(YList *at, YList *node) {
  node->prev = at->prev;
  node->next = at;
  if (at->prev != nullptr) at->prev->next = node;
  at->prev = node;
}

// Reads at->next twice before overwriting it; storing node there first would lose the rest of the
// list.
void link_after(YList *at, YList *node) {
  node->prev = at;
  node->next = at->next;
  if (at->next != nullptr) at->next->prev = node;
  at->next = node;
}

// Detaches link from its neighbours; returns the list's new first node.
YList *unlink(YList *list, YList *link) {
  if (link->prev != nullptr) link->prev->next = link->next;
  if (link->next != nullptr) link->next->prev = link->prev;
  // The head must move on before link's own next is cleared; the other way round, removing the
  // first node would return NULL.
  if (link == list) list = list->next;
  link->next = nullptr;
  link->prev = nullptr;
  return list;
}

// ---- natural merge sort -------------------------------------------------

// Cuts list into ascending runs and returns a list of their first nodes, in
// order.
YSList *cut_runs(YList *list, YCompareFunc compare) {
  YSList *runs = y_slist_alloc();
  YSList *last_run = runs;
  runs->data = list;
  for (YList *node = list; node->next != nullptr;) {
    YList *next = node->next;
    if (compare(node->data, next->data) <= 0) {
      node = next;
      continue;
    }
    node->next = nullptr;
    last_run->next = y_slist_alloc();
    last_run = last_run->next;
    last_run->data = next;
    node = next;
  }
  return runs;
}

// Merges runs 1 and 2, 3 and 4, ... into the first entries of runs, carries
// an odd last run over, and releases the entries left over.
void merge_pass(YSList *runs, YCompareFunc compare) {
  YSList *out = runs;
  YSList *last_out = runs;
  for (YSList *in = runs; in != nullptr; out = out->next) {
    YList *run = static_cast<YList *>(in->data);
    YSList *partner = in->next;
    if (partner != nullptr) {
      run = yarvo::internal::merge_lists(
          run, static_cast<YList *>(partner->data), compare);
      in = partner->next;
    } else {
      in = nullptr;
    }
    out->data = run;
    last_out = out;
  }
  y_slist_free(last_out->next);
  last_out->next = nullptr;
}

}  // namespace

extern "C" {

// ---- allocator stack and nodes ------------------------------------------

void y_list_push_allocator(YAllocator *allocator) {
  // The first push or pop also ends per-thread caching of list nodes for good.
  list_allocators.push(allocator);
}

void y_list_pop_allocator(void) { list_allocators.pop(); }

// take() leaves the fields as they were, so a recycled node would otherwise carry old links.
YList *y_list_alloc(void) {
  YList *node = list_allocators.take();
  node->data = nullptr;
  node->next = nullptr;
  node->prev = nullptr;
  return node;
}

void y_list_free(YList *list) {
  if (list == nullptr) return;
  // Parking overwrites next, so the rest of the list moves to data. Releasing A B C in this one
  // step later hands out B, C and then A.
  list->data = list->next;
  list_allocators.park(list, list, 1);
}

void y_list_free_1(YList *list) {
  if (list == nullptr) return;
  // A NULL data marks a lone node; a leftover element pointer would be taken for a chain of nodes.
  // Neighbours are not touched, so a node still in use by a list must be unlinked first.
  list->data = nullptr;
  list_allocators.park(list, list, 1);
}

// ---- building and editing -----------------------------------------------

YList *y_list_append(YList *list, void *data) {
  YList *node = new_node(data);
  if (list == nullptr) return node;
  link_after(y_list_last(list), node);
  return list;
}

YList *y_list_prepend(YList *list, void *data) {
  YList *node = new_node(data);
  if (list != nullptr) link_before(list, node);
  return node;
}

// Negative positions and those past the end append. With three elements, position 2 links before
// the third, and 3 finds no node and appends.
YList *y_list_insert(YList *list, void *data, int position) {
  if (position < 0) return y_list_append(list, data);
  if (position == 0) return y_list_prepend(list, data);
  YList *at = y_list_nth(list, static_cast<unsigned int>(position));
  if (at == nullptr) return y_list_append(list, data);
  link_before(at, new_node(data));
  return list;
}

YList *y_list_concat(YList *list1, YList *list2) {
  if (list2 == nullptr) return list1;
  YList *last = y_list_last(list1);
  if (last != nullptr)
    last->next = list2;
  else
    list1 = list2;
  // With an empty list1, last is NULL, which is the right prev for a head.
  list2->prev = last;
  return list1;
}

// Removes the first node holding this very pointer; the element itself is not released.
YList *y_list_remove(YList *list, const void *data) {
  YList *node = y_list_find(list, data);
  if (node == nullptr) return list;
  list = unlink(list, node);
  y_list_free_1(node);
  return list;
}

YList *y_list_remove_link(YList *list, YList *link) {
  if (link == nullptr) return list;
  return unlink(list, link);
}

// Copies the element pointers, not what they point to.
YList *y_list_copy(YList *list) {
  return yarvo::internal::list_copy(list, new_node);
}

// Swaps next and prev in each node, so the prev links must be sound: they become the new order.
YList *y_list_reverse(YList *list) {
  YList *last = nullptr;
  while (list != nullptr) {
    last = list;
    list = last->next;
    last->next = last->prev;
    last->prev = list;
  }
  return last;
}

// ---- queries ------------------------------------------------------------

YList *y_list_nth(YList *list, unsigned int n) {
  return yarvo::internal::list_nth(list, n);
}

void *y_list_nth_data(YList *list, unsigned int n) {
  return yarvo::internal::list_nth_data(list, n);
}

YList *y_list_find(YList *list, const void *data) {
  return yarvo::internal::list_find(list, data);
}

YList *y_list_find_custom(YList *list, const void *data, YCompareFunc func) {
  Y_RETURN_VAL_IF_FAIL(func != NULL, list);
  return yarvo::internal::list_find_custom(list, data, func);
}

int y_list_position(YList *list, YList *link) {
  return yarvo::internal::list_position(list, link);
}

int y_list_index(YList *list, const void *data) {
  return yarvo::internal::list_index(list, data);
}

YList *y_list_last(YList *list) { return yarvo::internal::list_last(list); }

YList *y_list_first(YList *list) {
  if (list != nullptr)
    while (list->prev != nullptr) list = list->prev;
  return list;
}

unsigned int y_list_length(YList *list) {
  return yarvo::internal::list_length(list);
}

// The next link is read after func returns, so func must not release the node being visited.
void y_list_foreach(YList *list, YFunc func, void *user_data) {
  Y_RETURN_IF_FAIL(func != NULL);
  yarvo::internal::list_foreach(list, func, user_data);
}

// ---- sorting ------------------------------------------------------------

YList *y_list_insert_sorted(YList *list, void *data, YCompareFunc func) {
  Y_RETURN_VAL_IF_FAIL(func != NULL, list);
  if (list == nullptr) return new_node(data);
  YList *at = list;
  int order = func(data, at->data);
  // Stops at the first element not less than data, so a new 3 goes before the 3 in 1 3 5. Only a
  // walk that ran off the end leaves order positive.
  while (at->next != nullptr && order > 0) {
    at = at->next;
    order = func(data, at->data);
  }
  YList *node = new_node(data);
  if (order > 0) {  // past the last element
    link_after(at, node);
    return list;
  }
  link_before(at, node);
  return at == list ? node : list;
}

// Equal elements come out in reverse input order: 2a 2b 1 becomes 1 2b 2a.
YList *y_list_sort(YList *list, YCompareFunc compare_func) {
  Y_RETURN_VAL_IF_FAIL(compare_func != NULL, list);
  return yarvo::internal::merge_sort(list, compare_func);
}

// Equal elements keep their order within a run, but a later run's go first in a merge: 2a 2b 1 2c
// becomes 1 2c 2a 2b.
YList *y_list_sort2(YList *list, YCompareFunc compare_func) {
  Y_RETURN_VAL_IF_FAIL(compare_func != NULL, list);
  if (list == nullptr) return nullptr;
  YSList *runs = cut_runs(list, compare_func);
  while (runs->next != nullptr) merge_pass(runs, compare_func);
  YList *sorted = static_cast<YList *>(runs->data);
  y_slist_free(runs);
  return sorted;
}

}  // extern "C"
