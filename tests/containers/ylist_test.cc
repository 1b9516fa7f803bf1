/*
 * Exercises the doubly linked list from node reuse up to the two sorts. Lists are built by list_of
 * or keyed_list and read back through items, which compares the prev links with the next links on
 * the way, so a half-finished relink shows up even when the order of the data is right. The node
 * and allocator tests work on shared state, a stack of allocators and their free lists, so the
 * order of push, allocate, release and pop is what they test. A test that pushes an allocator pops
 * it again before it frees it or ends.
 */
#include <pthread.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/containers/ylist_cases.hh"
#include "tests/support/ytest.hh"

namespace {

using namespace ylist_cases;

// Prepends each item and reverses once at the end, so the first item ends up at the head without a
// walk to the tail for each one. The items live in the data pointers themselves, so only the nodes
// need releasing.
YList *list_of(std::initializer_list<int> items) {
  YList *list = nullptr;
  for (int item : items) list = y_list_prepend(list, P(item));
  return y_list_reverse(list);
}

// The elements in order, after checking that every prev link mirrors next.
std::vector<std::intptr_t> items(YList *list) {
  std::vector<std::intptr_t> out;
  const YList *prev = nullptr;
  for (YList *node = list; node != nullptr; prev = node, node = node->next) {
    // The head must have a null prev, since prev starts out null here.
    EXPECT_EQ(node->prev, prev);
    out.push_back(N(node->data));
  }
  return out;
}

// ---- nodes and their reuse ----------------------------------------------

// Each of these runs with the shared pools alone, and again with thread
// caches in use from before the first push: a single thread sees the same
// reuse order and allocator stack either way.
class ListNodes : public ytest::PoolModeTest {};
YTEST_IN_EVERY_POOL_MODE(ListNodes);

// A list released as a whole comes back from its second node on, with the old head last: 1, 2, 3
// is handed out as 2, 3, 1. The lone node is released after that batch, so it comes out before it.
TEST_P(ListNodes, ReleasedNodesComeBackClearedInTheDocumentedOrder) {
  YList *list = list_of({1, 2, 3});
  YList *first = list;
  YList *second = first->next;
  YList *third = second->next;
  YList *lone = y_list_alloc();
  y_list_free(list);
  lone->data = P(9);
  lone->next = lone->prev = lone;  // stale links must not survive reuse
  y_list_free_1(lone);

  EXPECT_EQ(y_list_alloc(), lone);  // the newest batch first
  const YList *expected[] = {second, third, first};
  for (const YList *node : expected) {
    YList *again = y_list_alloc();
    EXPECT_EQ(again, node);
    EXPECT_EQ(again->data, nullptr);
    EXPECT_EQ(again->next, nullptr);
    EXPECT_EQ(again->prev, nullptr);
  }
  // Checked only after the other nodes were taken, so lone must have been cleared when it was
  // handed out and left alone since.
  EXPECT_EQ(lone->data, nullptr);
  EXPECT_EQ(lone->next, nullptr);
  EXPECT_EQ(lone->prev, nullptr);
  y_list_free(nullptr);
  y_list_free_1(nullptr);
}

// Removing an element also releases its node, which becomes the newest entry for reuse. A pointer
// to a removed node may therefore soon refer to another element.
TEST_P(ListNodes, RemovedNodeIsTheNextOneAllocated) {
  YList *list = list_of({1, 2, 3});
  YList *middle = list->next;
  list = y_list_remove(list, P(2));
  EXPECT_EQ(y_list_alloc(), middle);
  y_list_free(list);
}

// The expected text names exactly one memory area, so it holds only while the nodes taken from the
// default allocator so far fit into a single area.
TEST(ListNodeChunk, DefaultAllocatorIsCreatedOnFirstUse) {
  ytest::LogRecorder recorder(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_INFO);
  YList *node = y_list_alloc();
  y_mem_chunk_info();
  bool found = false;
  for (const std::string &message : recorder.messages())
    if (message.rfind("Yarvo default YList allocator: ", 0) == 0) {
      EXPECT_EQ(message,
                "Yarvo default YList allocator: " +
                    std::to_string(sizeof(YList)) + " bytes using 1 mem areas");
      found = true;
    }
  // Without this check the test would pass even if no message had the prefix, as the loop would
  // then compare nothing.
  EXPECT_TRUE(found);
  y_list_free_1(node);
}

// ---- the allocator stack ------------------------------------------------

class ListAllocators : public ytest::PoolModeTest {};
YTEST_IN_EVERY_POOL_MODE(ListAllocators);

// Follows one allocator through push, pop and a second push. The push marks it as used, sets its
// kind to 1 and gives it a chunk with atoms of the size of a YList; the pop clears the mark and
// the stack link but keeps the chunk and the free list.
TEST_P(ListAllocators, PushedAllocatorServesAndKeepsItsNodesAcrossPops) {
  YAllocator *allocator = y_allocator_new("mine", 4);
  y_list_push_allocator(allocator);
  EXPECT_EQ(allocator->kind, 1u);
  EXPECT_EQ(allocator->is_unused, 0u);
  ASSERT_NE(allocator->mem_chunk, nullptr);
  EXPECT_STREQ(allocator->mem_chunk->name, "mine");
  EXPECT_EQ(allocator->mem_chunk->atom_size, sizeof(YList));

  YList *node = y_list_alloc();
  // The first node makes the chunk obtain its first area.
  EXPECT_EQ(allocator->mem_chunk->area_count, 1);
  y_list_free_1(node);
  EXPECT_EQ(allocator->free_list, node);

  y_list_pop_allocator();
  EXPECT_EQ(allocator->is_unused, 1u);
  EXPECT_EQ(allocator->stack_link, nullptr);
  YList *from_default = y_list_alloc();
  // Once popped, the allocator no longer serves requests, although a free node still waits on its
  // list.
  EXPECT_NE(from_default, node);
  EXPECT_EQ(allocator->free_list, node);

  // Pushed again, it continues where it left off.
  YMemChunk *chunk = allocator->mem_chunk;
  y_list_push_allocator(allocator);
  EXPECT_EQ(allocator->mem_chunk, chunk);
  EXPECT_EQ(y_list_alloc(), node);
  // Released before the pop, so that node returns to the allocator whose chunk holds it. The node
  // from the default allocator waits until after the pop for the same reason.
  y_list_free_1(node);
  y_list_pop_allocator();
  y_allocator_free(allocator);
  y_list_free_1(from_default);
}

// A release goes to the allocator on top at that moment, not to the one the node came from. Here a
// node cut from upper's chunk ends up on lower's free list.
TEST_P(ListAllocators, StackRestoresTheAllocatorBelow) {
  YAllocator *lower = y_allocator_new("lower", 8);
  YAllocator *upper = y_allocator_new("upper", 8);
  y_list_push_allocator(lower);
  y_list_push_allocator(upper);
  EXPECT_EQ(upper->stack_link, lower);
  YList *node = y_list_alloc();
  y_list_pop_allocator();
  y_list_free_1(node);  // goes to the top at release time
  EXPECT_EQ(lower->free_list, node);
  EXPECT_EQ(upper->free_list, nullptr);
  // Taking the node again also removes it from lower's free list. Otherwise that list would still
  // point into upper's chunk when upper is freed below.
  EXPECT_EQ(y_list_alloc(), node);
  y_list_pop_allocator();
  EXPECT_EQ(lower->is_unused, 1u);
  y_allocator_free(upper);  // node, from upper's chunk, is gone with it
  y_allocator_free(lower);
}

TEST_P(ListAllocators, RefusedPushesLeaveTheStackAlone) {
  YAllocator *allocator = y_allocator_new("twice", 8);
  y_list_push_allocator(allocator);
  // The default allocator, when nodes were taken before.
  YAllocator *below = allocator->stack_link;
  {
    // Each block has its own recorder, so that the check for a single failure sees only the
    // messages of its own push.
    ytest::LogRecorder recorder;
    y_list_push_allocator(allocator);
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ylist",
                                      "y_list_validate_allocator",
                                      "allocator->is_unused == TRUE"));
  }
  EXPECT_EQ(allocator->stack_link, below);  // not stacked on itself
  EXPECT_NE(allocator->stack_link, allocator);
  {
    ytest::LogRecorder recorder;
    y_list_push_allocator(nullptr);
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ylist",
                                      "y_list_validate_allocator",
                                      "allocator != NULL"));
  }
  {
    ytest::LogRecorder recorder;
    // An allocator in use by one kind of list is refused by the other kind too, and its kind stays
    // 1.
    y_slist_push_allocator(allocator);
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "yslist",
                                      "y_slist_validate_allocator",
                                      "allocator->is_unused == TRUE"));
  }
  EXPECT_EQ(allocator->kind, 1u);
  YSList *snode = y_slist_alloc();  // from the default YSList allocator
  // No area was ever obtained, so the YSList node did not come from this allocator.
  EXPECT_EQ(allocator->mem_chunk->area_count, 0);

  y_list_pop_allocator();
  EXPECT_EQ(allocator->is_unused, 1u);
  y_list_pop_allocator();  // only the empty stack is left: nothing happens
  y_list_pop_allocator();
  y_allocator_free(allocator);
  y_slist_free_1(snode);
}

TEST_P(ListAllocators, AllocatorMovedBetweenKindsGetsAFreshChunk) {
  YAllocator *allocator = y_allocator_new("mover", 16);
  y_list_push_allocator(allocator);
  // Leaves one node on the free list, so that the first change of kind has something to discard.
  y_list_free_1(y_list_alloc());
  ASSERT_NE(allocator->free_list, nullptr);
  y_list_pop_allocator();

  struct Move {
    void (*push)(YAllocator *);
    void (*pop)(void);
    unsigned int kind;
    unsigned int atom_size;
  };
  // The allocator arrives with kind 1, and the rows take it through 2, 3 and back to 1, so each
  // push is a change of kind.
  const Move kMoves[] = {
      {y_slist_push_allocator, y_slist_pop_allocator, 2, sizeof(YSList)},
      {y_node_push_allocator, y_node_pop_allocator, 3, sizeof(YNode)},
      {y_list_push_allocator, y_list_pop_allocator, 1, sizeof(YList)},
  };
  for (const Move &move : kMoves) {
    move.push(allocator);
    EXPECT_EQ(allocator->kind, move.kind);
    ASSERT_NE(allocator->mem_chunk, nullptr);
    EXPECT_EQ(allocator->mem_chunk->atom_size, move.atom_size);
    // A chunk serves atoms of one size, so the push must replace it; the new one has no area until
    // a first node is taken.
    EXPECT_EQ(allocator->mem_chunk->area_count, 0);
    EXPECT_EQ(allocator->free_list, nullptr);  // old nodes are not reused
    move.pop();
  }
  y_allocator_free(allocator);
}

// Nodes released after pops emptied the stack land on a default allocator
// created for them and are reused.
TEST_P(ListAllocators, ReleaseWithAnEmptyStackKeepsTheNodes) {
  YAllocator *allocator = y_allocator_new("short-lived stack", 8);
  y_list_push_allocator(allocator);
  YList *list = list_of({1, 2});
  YList *second = list->next;
  YList *lone = y_list_alloc();
  y_list_pop_allocator();
  y_list_free(list);
  y_list_free_1(lone);
  EXPECT_EQ(allocator->free_list, nullptr);
  // The newest release comes first, then the batch from its second node on with its head last:
  // lone, 2, 1.
  EXPECT_EQ(y_list_alloc(), lone);
  EXPECT_EQ(y_list_alloc(), second);
  EXPECT_EQ(y_list_alloc(), list);
  // The nodes are in use again, so their allocator stays alive.
}

// Run with --sanitize thread: every stack and free-list access is locked.
TEST(ListAllocatorThreads, ThreadsShareTheStack) {
  // Threads are enabled before the first worker starts, so that no worker touches the pools
  // earlier.
  ytest::enable_threads();
  auto work = [](void *) -> void * {
    for (int round = 0; round < 200; ++round) {
      YList *list = nullptr;
      for (int i = 0; i < 50; ++i) list = y_list_prepend(list, P(i));
      // If two threads were handed the same node, their lists would run into each other and the
      // length could differ from 50.
      EXPECT_EQ(y_list_length(list), 50u);
      y_list_free(list);
      YSList *slist = y_slist_prepend(nullptr, P(round));
      y_slist_free(slist);
    }
    return nullptr;
  };
  pthread_t threads[4];
  for (pthread_t &thread : threads)
    ASSERT_EQ(pthread_create(&thread, nullptr, work, nullptr), 0);
  // Never freed: nodes cut from its chunk may wait on another free list.
  static YAllocator *const allocator = y_allocator_new("shared", 32);
  // The allocator on top changes while the workers run, so nodes may be taken under one allocator
  // and released under another.
  y_list_push_allocator(allocator);
  y_list_pop_allocator();
  for (pthread_t &thread : threads) pthread_join(thread, nullptr);
}

// ---- building and editing -----------------------------------------------

TEST(ListEdits, InsertAtEveryKindOfPosition) {
  struct Case {
    int position;
    Items expected;
  };
  // Positions count from 0, and the new node goes before the one now at that position. A negative
  // position, one equal to the length and one beyond it all append.
  const Case kCases[] = {
      {-1, {1, 2, 3, 9}}, {0, {9, 1, 2, 3}}, {1, {1, 9, 2, 3}},
      {2, {1, 2, 9, 3}},  {3, {1, 2, 3, 9}}, {100, {1, 2, 3, 9}},
  };
  for (const Case &c : kCases) {
    YList *list = y_list_insert(list_of({1, 2, 3}), P(9), c.position);
    EXPECT_EQ(items(list), c.expected) << "position " << c.position;
    y_list_free(list);
  }
  YList *alone = y_list_insert(nullptr, P(9), 5);
  EXPECT_EQ(items(alone), Items{9});
  y_list_free(alone);
}

// The call returns the added node, which is not the head here. The old head stays valid, so list
// is not reassigned.
TEST(ListEdits, PrependOnAMiddleNodeLinksBetweenItsNeighbours) {
  YList *list = list_of({1, 2, 3});
  YList *second = list->next;
  YList *added = y_list_prepend(second, P(9));
  EXPECT_EQ(added->prev, list);
  EXPECT_EQ(added->next, second);
  EXPECT_EQ(items(list), (Items{1, 9, 2, 3}));
  y_list_free(list);
}

TEST(ListEdits, AppendAndConcat) {
  YList *list = y_list_append(nullptr, P(1));
  list = y_list_append(list, P(2));
  EXPECT_EQ(items(list), (Items{1, 2}));

  YList *tail = list_of({3, 4});
  list = y_list_concat(list, tail);
  EXPECT_EQ(items(list), (Items{1, 2, 3, 4}));
  EXPECT_EQ(y_list_concat(list, nullptr), list);
  YList *other = list_of({5});
  YList *joined = y_list_concat(nullptr, other);
  EXPECT_EQ(joined, other);
  EXPECT_EQ(joined->prev, nullptr);
  // The nodes of tail belong to list since the concatenation and are released with it. In the same
  // way joined and other are one list, released once.
  y_list_free(list);
  y_list_free(other);
}

TEST(ListEdits, RemoveTakesOnlyTheFirstOccurrence) {
  YList *list = list_of({1, 2, 3, 2});
  list = y_list_remove(list, P(2));
  EXPECT_EQ(items(list), (Items{1, 3, 2}));
  list = y_list_remove(list, P(7));
  EXPECT_EQ(items(list), (Items{1, 3, 2}));
  // Removing the head changes where the list starts, so callers must continue with the returned
  // pointer.
  list = y_list_remove(list, P(1));
  EXPECT_EQ(items(list), (Items{3, 2}));
  y_list_free(list);
}

TEST(ListEdits, RemoveLinkUnlinksWithoutReleasing) {
  YList *list = list_of({1, 2, 3});
  YList *first = list;
  YList *middle = list->next;
  list = y_list_remove_link(list, middle);
  EXPECT_EQ(items(list), (Items{1, 3}));
  EXPECT_EQ(middle->next, nullptr);
  EXPECT_EQ(middle->prev, nullptr);
  EXPECT_EQ(middle->data, P(2));
  list = y_list_remove_link(list, first);
  EXPECT_EQ(items(list), (Items{3}));
  EXPECT_EQ(y_list_remove_link(list, nullptr), list);
  EXPECT_NE(y_list_alloc(), middle);  // not released
  y_list_free(list);
  // Unlinked nodes stay with the caller; releasing the list no longer reaches them.
  y_list_free_1(first);
  y_list_free_1(middle);
}

// Reversal relinks the existing nodes, so the former last node is the new head.
TEST(ListEdits, ReverseAndTheEmptyList) {
  YList *list = list_of({1, 2, 3});
  YList *last = y_list_last(list);
  YList *reversed = y_list_reverse(list);
  EXPECT_EQ(reversed, last);
  EXPECT_EQ(items(reversed), (Items{3, 2, 1}));
  EXPECT_EQ(y_list_reverse(nullptr), nullptr);
  y_list_free(reversed);
}

// ---- queries ------------------------------------------------------------
// The queries and checks both kinds share are in ylist_walk_test.cc.

TEST(ListQueries, FirstWalksBackToTheHead) {
  YList *list = list_of({1, 2, 3});
  YList *third = list->next->next;
  EXPECT_EQ(y_list_first(third), list);
  EXPECT_EQ(y_list_first(list), list);
  EXPECT_EQ(y_list_first(nullptr), nullptr);
  y_list_free(list);
}

TEST(ListChecks, NaturalSortRefusesANullFunction) {
  YList *list = list_of({2, 1});
  ytest::LogRecorder recorder;
  EXPECT_EQ(y_list_sort2(list, nullptr), list);
  EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ylist", "y_list_sort2",
                                    "compare_func != NULL"));
  EXPECT_EQ(items(list), (Items{2, 1}));
  y_list_free(list);
}

// ---- sorted insertion and sorting ---------------------------------------

// The tags of a list of Keyed elements, after checking its prev links.
std::string linked_tags(YList *list) {
  // Called only for its checks. It never dereferences the data, so it works for pointers to Keyed
  // as well.
  items(list);
  return tags(list);
}

// The nodes point into records, so the vector must outlive the list and must not be resized
// meanwhile.
YList *keyed_list(std::vector<Keyed> &records) {
  YList *list = nullptr;
  for (Keyed &record : records) list = y_list_prepend(list, &record);
  return y_list_reverse(list);
}

// A new element goes before the first one that is not smaller. X with key 2 lands before b, and M
// with key 3 lands between c and d, whose keys are 2 and 4.
TEST(ListSorting, InsertSortedGoesBeforeEqualElements) {
  std::vector<Keyed> records = {{1, 'a'}, {2, 'b'}, {2, 'c'}, {4, 'd'}};
  Keyed equal{2, 'X'}, first{0, 'F'}, last{9, 'L'}, middle{3, 'M'};
  YList *list = keyed_list(records);
  list = y_list_insert_sorted(list, &equal, compare_keys);
  EXPECT_EQ(linked_tags(list), "aXbcd");
  list = y_list_insert_sorted(list, &first, compare_keys);
  list = y_list_insert_sorted(list, &last, compare_keys);
  list = y_list_insert_sorted(list, &middle, compare_keys);
  EXPECT_EQ(linked_tags(list), "FaXbcMdL");
  // The same element now sits in two lists, which is fine because releasing a list releases its
  // nodes and not their data.
  YList *alone = y_list_insert_sorted(nullptr, &first, compare_keys);
  EXPECT_EQ(linked_tags(alone), "F");
  y_list_free(alone);
  y_list_free(list);
}

TEST(ListSorting, TieOrdersOfBothSorts) {
  struct Case {
    std::vector<Keyed> input;
    const char *merge_sorted;
    const char *natural_sorted;
  };
  // With three equal keys the merge sort splits into a and b, c. A tie takes the element of the
  // later half, which gives c, b and then c, b, a. The natural sort sees a single ascending run
  // and leaves a, b, c as it is.
  const Case kCases[] = {
      {{{1, 'a'}, {1, 'b'}, {1, 'c'}}, "cba", "abc"},
      // Runs "ab" and "c": the later run's equal element goes first.
      {{{1, 'a'}, {2, 'b'}, {1, 'c'}}, "cab", "cab"},
      {{{2, 'a'}, {1, 'b'}}, "ba", "ba"},
      {{{5, 'a'}}, "a", "a"},
  };
  for (const Case &c : kCases) {
    std::vector<Keyed> records = c.input;
    YList *sorted = y_list_sort(keyed_list(records), compare_keys);
    EXPECT_EQ(linked_tags(sorted), c.merge_sorted);
    y_list_free(sorted);
    // Built anew, since the first sort relinked its nodes and they were released.
    sorted = y_list_sort2(keyed_list(records), compare_keys);
    EXPECT_EQ(linked_tags(sorted), c.natural_sorted);
    y_list_free(sorted);
  }
  EXPECT_EQ(y_list_sort(nullptr, compare_keys), nullptr);
  EXPECT_EQ(y_list_sort2(nullptr, compare_keys), nullptr);
}

// A single node is returned as it is, prev link included, by both sorts:
// sorting the one-node tail of a list keeps it linked to the node before.
TEST(ListSorting, SingleNodeComesBackUnchanged) {
  for (YList *(*sort)(YList *, YCompareFunc) : {y_list_sort, y_list_sort2}) {
    YList *list = list_of({1, 2});
    YList *tail = list->next;
    EXPECT_EQ(sort(tail, compare_ints), tail);
    EXPECT_EQ(tail->prev, list);
    EXPECT_EQ(items(list), (Items{1, 2}));
    y_list_free(list);
  }
}

// Equal neighbours do not end a run, so 1, 2, 2, 5 has nothing to merge. The nodes are compared
// rather than the data, because a swap of the two 2s would not show in the values.
TEST(ListSorting, SortedInputIsOneRunAndComesBackUnchanged) {
  YList *list = list_of({1, 2, 2, 5});
  std::vector<YList *> nodes;
  for (YList *node = list; node != nullptr; node = node->next)
    nodes.push_back(node);
  YList *sorted = y_list_sort2(list, compare_ints);
  EXPECT_EQ(sorted, list);
  size_t i = 0;
  for (YList *node = sorted; node != nullptr; node = node->next)
    EXPECT_EQ(node, nodes[i++]);
  y_list_free(sorted);
}

}  // namespace
