/*
 * Checks the singly linked YSList through its C functions: how nodes are released and handed out
 * again, how the allocator stack feeds them, and how lists are edited and sorted. Tests build
 * lists from small integers stored in the data pointers, then turn them back into vectors for
 * comparison. The node and allocator tests compare addresses, so they depend on the exact order of
 * allocations and releases. Editing calls may return a different head, so the tests carry on with
 * the returned pointer.
 */
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/containers/ylist_cases.hh"
#include "tests/support/ytest.hh"

namespace {

using namespace ylist_cases;

// Prepending and then reversing once avoids walking to the tail for each item. For {1, 2, 3} the
// list is 3, 2, 1 before the reversal.
YSList *slist_of(std::initializer_list<int> items) {
  YSList *list = nullptr;
  for (int item : items) list = y_slist_prepend(list, P(item));
  return y_slist_reverse(list);
}

Items items(YSList *list) {
  Items out;
  for (; list != nullptr; list = list->next) out.push_back(N(list->data));
  return out;
}

// ---- nodes --------------------------------------------------------------

// Each of these runs with the shared pools alone, and again with thread
// caches in use from before the first push: a single thread sees the same
// reuse order and allocator stack either way.
class SListNodes : public ytest::PoolModeTest {};
YTEST_IN_EVERY_POOL_MODE(SListNodes);

// Releasing 1, 2, 3 in one call makes the nodes come back as 2, 3, 1: the head is handed out last.
// The three addresses are saved first, because the links cannot be followed after the release.
TEST_P(SListNodes, ReleasedNodesComeBackClearedInTheDocumentedOrder) {
  YSList *list = slist_of({1, 2, 3});
  YSList *first = list;
  YSList *second = first->next;
  YSList *third = second->next;
  y_slist_free(list);
  const YSList *expected[] = {second, third, first};
  for (const YSList *node : expected) {
    YSList *again = y_slist_alloc();
    EXPECT_EQ(again, node);
    // The nodes held 1, 2 and 3 before, so a null here proves that old contents were wiped.
    EXPECT_EQ(again->data, nullptr);
    EXPECT_EQ(again->next, nullptr);
  }
  y_slist_free(nullptr);
  y_slist_free_1(nullptr);
}

// Removing by value also releases the node, which is why the very next allocation returns the
// address of the old middle node.
TEST_P(SListNodes, RemovedNodeIsTheNextOneAllocated) {
  YSList *list = slist_of({1, 2, 3});
  YSList *middle = list->next;
  list = y_slist_remove(list, P(2));
  EXPECT_EQ(items(list), (Items{1, 3}));
  YSList *again = y_slist_alloc();
  EXPECT_EQ(again, middle);
  EXPECT_EQ(again->data, nullptr);
  y_slist_free_1(again);
  y_slist_free(list);
}

class SListAllocators : public ytest::PoolModeTest {};
YTEST_IN_EVERY_POOL_MODE(SListAllocators);

TEST_P(SListAllocators, OwnStackWithItsOwnChecks) {
  YAllocator *allocator = y_allocator_new("slist nodes", 8);
  y_slist_push_allocator(allocator);
  EXPECT_EQ(allocator->kind, 2u);
  EXPECT_EQ(allocator->mem_chunk->atom_size, sizeof(YSList));
  {
    ytest::LogRecorder recorder;
    // The allocator is already on the stack, so this second push must be refused. The single pop
    // further down marks it unused again, which shows that the refused push left no extra entry.
    y_slist_push_allocator(allocator);
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "yslist",
                                      "y_slist_validate_allocator",
                                      "allocator->is_unused == TRUE"));
  }
  {
    ytest::LogRecorder recorder;
    y_slist_push_allocator(nullptr);
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "yslist",
                                      "y_slist_validate_allocator",
                                      "allocator != NULL"));
  }
  // The YList stack is another stack: list nodes do not come from here.
  YList *list_node = y_list_alloc();
  EXPECT_EQ(allocator->mem_chunk->area_count, 0);
  // The first list node taken from this allocator makes its chunk grow from no areas to one.
  YSList *node = y_slist_alloc();
  EXPECT_EQ(allocator->mem_chunk->area_count, 1);
  y_slist_free_1(node);
  // A released node goes to the free list of the allocator on top of the stack.
  EXPECT_EQ(allocator->free_list, node);
  y_slist_pop_allocator();
  EXPECT_EQ(allocator->is_unused, 1u);
  y_slist_pop_allocator();  // empty: nothing happens
  y_allocator_free(allocator);
  y_list_free_1(list_node);
}

// The node is taken while the allocator is pushed but released after it was popped. It must still
// be kept for reuse, so the next allocation returns it.
TEST_P(SListAllocators, ReleaseWithAnEmptyStackKeepsTheNodes) {
  YAllocator *allocator = y_allocator_new("short-lived", 8);
  y_slist_push_allocator(allocator);
  YSList *node = y_slist_alloc();
  y_slist_pop_allocator();
  y_slist_free(node);
  EXPECT_EQ(y_slist_alloc(), node);
}

// ---- editing ------------------------------------------------------------

TEST(SListEdits, InsertAtEveryKindOfPosition) {
  // A negative position or one past the end appends, 0 makes a new head, and otherwise the item
  // ends up at that index: position 1 in {1, 2, 3} gives {1, 9, 2, 3}.
  struct Case {
    Items list;
    int position;
    Items expected;
  };
  const Case kCases[] = {
      {{1, 2, 3}, -1, {1, 2, 3, 9}}, {{1, 2, 3}, 0, {9, 1, 2, 3}},
      {{1, 2, 3}, 1, {1, 9, 2, 3}},  {{1, 2, 3}, 3, {1, 2, 3, 9}},
      {{1, 2, 3}, 50, {1, 2, 3, 9}}, {{1}, 1, {1, 9}},
      {{}, 4, {9}},                  {{}, -1, {9}},
  };
  for (const Case &c : kCases) {
    YSList *list = nullptr;
    for (std::intptr_t item : c.list) list = y_slist_append(list, P(item));
    list = y_slist_insert(list, P(9), c.position);
    EXPECT_EQ(items(list), c.expected) << "position " << c.position;
    y_slist_free(list);
  }
}

TEST(SListEdits, AppendPrependConcatRemove) {
  YSList *list = y_slist_append(nullptr, P(2));
  list = y_slist_append(list, P(3));
  YSList *head = y_slist_prepend(list, P(1));
  // The old head is still in `list` here, so it must be the node right behind the new one.
  EXPECT_EQ(head->next, list);
  list = y_slist_concat(head, slist_of({2, 4}));
  EXPECT_EQ(items(list), (Items{1, 2, 3, 2, 4}));
  EXPECT_EQ(y_slist_concat(list, nullptr), list);
  YSList *other = slist_of({5});
  EXPECT_EQ(y_slist_concat(nullptr, other), other);

  // Only the first match goes: {1, 2, 3, 2, 4} keeps its second 2.
  list = y_slist_remove(list, P(2));
  EXPECT_EQ(items(list), (Items{1, 3, 2, 4}));
  list = y_slist_remove(list, P(1));
  // No node holds 7, so the list stays as it was.
  list = y_slist_remove(list, P(7));
  EXPECT_EQ(items(list), (Items{3, 2, 4}));
  y_slist_free(list);
  y_slist_free(other);
}

TEST(SListEdits, RemoveLinkOfANodeElsewhereChangesNothing) {
  YSList *list = slist_of({1, 2, 3});
  YSList *elsewhere = slist_of({8, 9});
  // A node that is not in the list leaves the head unchanged.
  EXPECT_EQ(y_slist_remove_link(list, elsewhere), list);
  EXPECT_EQ(items(list), (Items{1, 2, 3}));
  EXPECT_EQ(items(elsewhere), (Items{8, 9}));  // its next is untouched

  YSList *middle = list->next;
  list = y_slist_remove_link(list, middle);
  EXPECT_EQ(items(list), (Items{1, 3}));
  // The unlinked node no longer leads into the list, and it is not released: the test does that
  // itself at the end.
  EXPECT_EQ(middle->next, nullptr);
  YSList *first = list;
  list = y_slist_remove_link(list, first);
  EXPECT_EQ(items(list), (Items{3}));
  EXPECT_EQ(first->next, nullptr);
  y_slist_free(list);
  y_slist_free(elsewhere);
  y_slist_free_1(middle);
  y_slist_free_1(first);
}

TEST(SListEdits, Reverse) {
  YSList *list = slist_of({1, 2, 3});
  YSList *last = y_slist_last(list);
  list = y_slist_reverse(list);
  // Reversal relinks the existing nodes, so the former last node is the new head.
  EXPECT_EQ(list, last);
  EXPECT_EQ(items(list), (Items{3, 2, 1}));
  EXPECT_EQ(y_slist_reverse(nullptr), nullptr);
  y_slist_free(list);
}

// ---- sorting --------------------------------------------------------------
// The queries and checks both kinds share are in ylist_walk_test.cc.

TEST(SListSorting, InsertSortedAndTheSortsTieOrder) {
  // The lists store pointers to these locals, and releasing a list releases its nodes alone.
  Keyed a{1, 'a'}, b{1, 'b'}, c{1, 'c'}, low{0, 'L'}, high{5, 'H'};
  YSList *list = nullptr;
  list = y_slist_insert_sorted(list, &a, compare_keys);
  list = y_slist_insert_sorted(list, &high, compare_keys);
  list = y_slist_insert_sorted(list, &b, compare_keys);  // before a
  list = y_slist_insert_sorted(list, &low, compare_keys);
  list = y_slist_insert_sorted(list, &c, compare_keys);  // before b
  EXPECT_EQ(tags(list), "LcbaH");
  y_slist_free(list);

  list = y_slist_append(y_slist_append(y_slist_append(nullptr, &a), &b), &c);
  // Three equal keys come out in reverse of their input order, so the sort is not stable.
  list = y_slist_sort(list, compare_keys);
  EXPECT_EQ(tags(list), "cba");
  y_slist_free(list);

  list = y_slist_sort(slist_of({3, 1, 2}), compare_ints);
  EXPECT_EQ(items(list), (Items{1, 2, 3}));
  y_slist_free(list);
  EXPECT_EQ(y_slist_sort(nullptr, compare_ints), nullptr);
}

}  // namespace
