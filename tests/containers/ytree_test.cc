/*
 * Checks the height-balanced YTree: insertion, removal, walks, search, size, its shared node pool
 * and its argument checks. Small integers travel in the key and value pointers, and shape() turns
 * a whole tree, balances included, into one string that can be compared. The random tests run the
 * same operations on the tree and on a reference, either an ordered map or a second tree, and
 * compare the two as they go. Trees passed to walk() must hold ten times the key as value, because
 * the visitor checks it. Nodes of destroyed trees return to a common pool, so the pool tests note
 * node addresses before they destroy a tree.
 */
#include "containers/ytree.hh"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

using yarvo::internal::YTreeNode;

// Keys and values are small integers carried in the pointers.
void *P(std::intptr_t n) { return reinterpret_cast<void *>(n); }
std::intptr_t N(const void *p) { return reinterpret_cast<std::intptr_t>(p); }

// Comparing instead of subtracting avoids overflow and the loss of high bits when a pointer-sized
// difference is narrowed to int.
int compare_ints(const void *a, const void *b) {
  return N(a) < N(b) ? -1 : (N(a) > N(b) ? 1 : 0);
}

// The insertion order of the keys decides the resulting shape, so tests that compare shapes depend
// on it.
YTree *tree_of(std::initializer_list<int> keys) {
  YTree *tree = y_tree_new(compare_ints);
  for (int key : keys) y_tree_insert(tree, P(key), P(key * 10));
  return tree;
}

// "key:balance" for every node in pre-order, with "." for absent children.
std::string shape(const YTreeNode *node) {
  if (node == nullptr) return ".";
  // The balance is the height of the right side minus that of the left. A 2 with a single left
  // child 1 gives "(2:-1 (1:0 . .) .)".
  return "(" + std::to_string(N(node->key)) + ":" +
         std::to_string(node->balance) + " " + shape(node->left) + " " +
         shape(node->right) + ")";
}
std::string shape(YTree *tree) { return shape(tree->root); }

struct Visits {
  std::vector<std::intptr_t> keys;
  size_t stop_after = 0;  // 0: never stop
};

int record_visit(void *key, void *value, void *data) {
  auto *visits = static_cast<Visits *>(data);
  EXPECT_EQ(N(value), N(key) * 10);
  visits->keys.push_back(N(key));
  // A nonzero result ends the walk. The key is recorded first, so with stop_after 3 exactly three
  // keys are kept, the stopping one included.
  return visits->stop_after != 0 && visits->keys.size() >= visits->stop_after;
}

std::vector<std::intptr_t> walk(YTree *tree, YTraverseType order,
                                size_t stop_after = 0) {
  Visits visits;
  visits.stop_after = stop_after;
  y_tree_traverse(tree, record_visit, order, &visits);
  return visits.keys;
}

// Every stored balance is -1, 0 or +1 (the consistency walk checks that it
// matches the heights).
bool balances_in_range(const YTreeNode *node) {
  if (node == nullptr) return true;
  return node->balance >= -1 && node->balance <= 1 &&
         balances_in_range(node->left) && balances_in_range(node->right);
}

// Gathers the addresses while the tree is alive; afterwards they may be compared but not followed.
void collect_nodes(const YTreeNode *node, std::set<const YTreeNode *> *out) {
  if (node == nullptr) return;
  out->insert(node);
  collect_nodes(node->left, out);
  collect_nodes(node->right, out);
}

// The greatest height of a height-balanced tree of n nodes.
int balanced_height_bound(int n) {
  // For n = 7 this is 1.4405 * log2(9) - 0.3277, about 4.24, so 4: seven nodes are the fewest that
  // can reach height 4. For n = 1000 the bound is 14.
  return static_cast<int>(std::floor(1.4405 * std::log2(n + 2.0) - 0.3277));
}

// ---- insertion -----------------------------------------------------------

// The four rotation cases on insertion each leave the middle key on top.
TEST(TreeInsert, RotationsRebalanceEveryCase) {
  // The first four orders give a left-left, right-right, left-right and right-left imbalance. In
  // the fifth, inserting 1 makes 5 too heavy on the left: 3 moves up and its right child 4 passes
  // over to 5. The last needs no rotation and checks that balances are updated along the path 5,
  // 8, 7 down to the new 6.
  const struct {
    std::initializer_list<int> keys;
    const char *shape;
  } kCases[] = {
      {{3, 2, 1}, "(2:0 (1:0 . .) (3:0 . .))"},
      {{1, 2, 3}, "(2:0 (1:0 . .) (3:0 . .))"},
      {{3, 1, 2}, "(2:0 (1:0 . .) (3:0 . .))"},
      {{1, 3, 2}, "(2:0 (1:0 . .) (3:0 . .))"},
      {{5, 3, 8, 2, 4, 1},
       "(3:0 (2:-1 (1:0 . .) .) (5:0 (4:0 . .) (8:0 . .)))"},
      {{5, 3, 8, 2, 4, 7, 9, 6},
       "(5:1 (3:0 (2:0 . .) (4:0 . .)) (8:-1 (7:-1 (6:0 . .) .) (9:0 . .)))"},
  };
  for (const auto &c : kCases) {
    YTree *tree = y_tree_new(compare_ints);
    for (int key : c.keys) y_tree_insert(tree, P(key), P(key * 10));
    EXPECT_EQ(shape(tree), c.shape);
    y_tree_destroy(tree);
  }
}

TEST(TreeInsert, EqualKeyReplacesOnlyTheValue) {
  YTree *tree = tree_of({4, 2, 6, 1});
  const std::string before = shape(tree);
  // Equal keys that are different pointers: the first key is kept.
  std::string first = "k", again = "k";
  auto compare_strings = [](const void *a, const void *b) {
    return static_cast<const std::string *>(a)->compare(
        *static_cast<const std::string *>(b));
  };
  // The tree keeps the addresses of the two strings, so both must outlive it.
  YTree *strings = y_tree_new(compare_strings);
  y_tree_insert(strings, &first, P(1));
  y_tree_insert(strings, &again, P(2));
  EXPECT_EQ(strings->root->key, &first);
  EXPECT_EQ(y_tree_lookup(strings, &again), P(2));
  EXPECT_EQ(y_tree_nnodes(strings), 1);

  // The value 99 breaks the ten-times rule, so this tree is checked by lookup and shape and not by
  // walk().
  y_tree_insert(tree, P(2), P(99));
  EXPECT_EQ(y_tree_lookup(tree, P(2)), P(99));
  EXPECT_EQ(y_tree_nnodes(tree), 4);
  EXPECT_EQ(shape(tree), before);
  y_tree_destroy(strings);
  y_tree_destroy(tree);
}

// Ascending keys always extend the right edge, which without rotations would give a chain of
// height 1000. The height is checked after each insertion, so a failure names the first n that
// breaks the bound.
TEST(TreeInsert, AscendingKeysStayBalanced) {
  YTree *tree = y_tree_new(compare_ints);
  std::vector<std::intptr_t> expected;
  for (int n = 1; n <= 1000; ++n) {
    y_tree_insert(tree, P(n), P(n * 10));
    expected.push_back(n);
    ASSERT_LE(y_tree_height(tree), balanced_height_bound(n)) << n;
    // Seven ascending keys must form a complete tree. The general bound would still accept height
    // 4 here.
    if (n == 7) {
      EXPECT_EQ(y_tree_height(tree), 3);
    }
  }
  EXPECT_EQ(walk(tree, Y_IN_ORDER), expected);
  EXPECT_EQ(y_tree_nnodes(tree), 1000);
  y_tree_destroy(tree);
}

// ---- removal ---------------------------------------------------------------

TEST(TreeRemove, SmallestKeyOfTheRightSubtreeTakesThePlace) {
  YTree *tree = tree_of({2, 1, 3});
  y_tree_remove(tree, P(2));
  EXPECT_EQ(shape(tree), "(3:-1 (1:0 . .) .)");
  EXPECT_EQ(y_tree_lookup(tree, P(2)), nullptr);

  YTree *deeper = tree_of({4, 2, 6, 1, 3, 5, 7});
  // The two-child root 4 is replaced by 5, the smallest key on its right. Node 6 loses its left
  // child and becomes right-heavy, while the root stays even with height 2 on both sides.
  y_tree_remove(deeper, P(4));
  EXPECT_EQ(shape(deeper), "(5:0 (2:0 (1:0 . .) (3:0 . .)) (6:1 . (7:0 . .)))");
  y_tree_remove(deeper, P(7));
  // Without 6 and 7 the root 5 has nothing on the right and height 2 on the left. Its left child 2
  // is itself even, a case that insertion does not produce: one right rotation puts 2 on top,
  // hands 3 to 5, and leaves balances 1 and -1 instead of zeros.
  y_tree_remove(deeper, P(6));  // the root turns left-heavy and rotates
  EXPECT_EQ(shape(deeper), "(2:1 (1:0 . .) (5:-1 (3:0 . .) .))");
  y_tree_destroy(deeper);
  y_tree_destroy(tree);
}

TEST(TreeRemove, AbsentKeyChangesNothingAndLogsNothing) {
  ytest::LogRecorder library;
  YTree *empty = y_tree_new(compare_ints);
  y_tree_remove(empty, P(1));
  EXPECT_EQ(empty->root, nullptr);
  YTree *tree = tree_of({4, 2, 6, 1, 3});
  const std::string before = shape(tree);
  // These keys cover a miss below the smallest key (0), one between 4 and 6 (5), and two above the
  // greatest (7 and 100).
  for (int key : {0, 5, 7, 100}) y_tree_remove(tree, P(key));
  EXPECT_EQ(shape(tree), before);
  EXPECT_TRUE(library.entries().empty());
  y_tree_destroy(tree);
  y_tree_destroy(empty);
}

// Many thousands of random inserts and removes against an ordered map: the
// contents, the in-order walk, every balance and the height bound hold.
TEST(TreeRandom, MatchesAnOrderedMapAndStaysBalanced) {
  // The fixed seed repeats the same sequence of operations on each run, so a failure can be
  // reproduced.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> key_of(1, 5000);
  YTree *tree = y_tree_new(compare_ints);
  std::map<int, int> oracle;
  // The consistency walk reports through log messages at this level, so an empty recorder means
  // that it found nothing.
  ytest::LogRecorder checks(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_INFO);
  for (int step = 1; step <= 60000; ++step) {
    const int key = key_of(random);
    // Each step leaves its key present with a chance of 55 in 100, so the tree settles near 2750
    // of the 5000 possible keys. Many inserts therefore hit a stored key and many removals miss,
    // and both sides must treat these alike.
    if (random() % 100 < 55) {
      y_tree_insert(tree, P(key), P(key * 10));
      oracle[key] = key * 10;
    } else {
      y_tree_remove(tree, P(key));
      oracle.erase(key);
    }
    // The full comparison visits the whole tree and looks up 5000 keys, so it runs on 20 of the
    // 60000 steps.
    if (step % 3000 != 0) continue;
    yarvo::internal::y_tree_node_check(tree->root);
    // The message is read only when the assertion fails, and then there is at least one entry.
    ASSERT_TRUE(checks.entries().empty()) << checks.messages()[0];
    ASSERT_TRUE(balances_in_range(tree->root));
    const int n = static_cast<int>(oracle.size());
    ASSERT_EQ(y_tree_nnodes(tree), n);
    ASSERT_LE(y_tree_height(tree), balanced_height_bound(n));
    std::vector<std::intptr_t> expected;
    for (const auto &[k, v] : oracle) expected.push_back(k);
    ASSERT_EQ(walk(tree, Y_IN_ORDER), expected);
    // Going through the whole key range, not just the stored keys, also shows that removed keys
    // are really gone.
    for (int k = 1; k <= 5000; ++k) {
      auto it = oracle.find(k);
      ASSERT_EQ(y_tree_lookup(tree, P(k)),
                it == oracle.end() ? nullptr : P(it->second))
          << k;
    }
  }
  // Emptying the tree key by key leaves it consistent to the end.
  for (const auto &[k, v] : std::map<int, int>(oracle))
    y_tree_remove(tree, P(k));
  EXPECT_EQ(tree->root, nullptr);
  y_tree_destroy(tree);
}

// The library's own address order, as its memory chunks pass it, is
// inlined into the walks; a tree ordered by it takes exactly the shape of
// one ordered by an equal function called through its pointer.
TEST(TreeRandom, InlinedAddressOrderMatchesACalledOne) {
  // The chunk is created just to read the comparison function from its area tree. The function
  // pointer stays valid after the chunk is destroyed.
  YMemChunk *chunk = y_mem_chunk_new("order", 8, 64, Y_ALLOC_AND_FREE);
  const YCompareFunc library_order = chunk->area_tree->key_compare;
  y_mem_chunk_destroy(chunk);
  std::mt19937 random(11);
  // Keys are positive, so ordering them as addresses and as signed integers gives the same result.
  std::uniform_int_distribution<int> key_of(1, 3000);
  YTree *inlined = y_tree_new(library_order);
  YTree *called = y_tree_new(compare_ints);
  for (int step = 1; step <= 20000; ++step) {
    const int key = key_of(random);
    if (random() % 100 < 55) {
      // Storing the step as value makes each replacement visible: a lookup must return the latest
      // step that inserted the key.
      y_tree_insert(inlined, P(key), P(step));
      y_tree_insert(called, P(key), P(step));
    } else {
      y_tree_remove(inlined, P(key));
      y_tree_remove(called, P(key));
    }
    // The probe may or may not be stored, so hits and misses are both compared between the two
    // trees.
    const int probe = key_of(random);
    ASSERT_EQ(y_tree_lookup(inlined, P(probe)), y_tree_lookup(called, P(probe)));
    if (step % 1000 == 0) {
      ASSERT_EQ(shape(inlined), shape(called));
    }
  }
  y_tree_destroy(inlined);
  y_tree_destroy(called);
}

TEST(TreeCheck, ConsistencyWalkReportsAWrongBalance) {
  YTree *tree = tree_of({2, 1, 3});
  // Both subtrees have height 1, so the right balance is 0. The expected message gives the
  // computed balance first and the stored one in parentheses.
  tree->root->balance = 1;
  ytest::LogRecorder library;
  yarvo::internal::y_tree_node_check(tree->root);
  ASSERT_EQ(library.entries().size(), 1u);
  EXPECT_EQ(library.entries()[0].level, Y_LOG_LEVEL_INFO);
  EXPECT_EQ(library.entries()[0].message,
            "y_tree_node_check: failed: 0 ( 1 )\n");
  // The true balance is put back so that the tree is consistent again before it is destroyed.
  tree->root->balance = 0;
  y_tree_destroy(tree);
}

// Where debug-only invariant checks are built in, a balance out of range
// on the path stops an insertion or a removal before it builds on it.
TEST(TreeCheckDeathTest, BalanceOutOfRangeOnThePathAborts) {
#ifdef YARVO_DEBUG_ASSERTS
  // The line number is matched as a pattern, so edits to the tree source do not break the test.
  // The doubled backslashes make the parentheses literal in the regular expression.
  const auto message = [](const std::string &function) {
    return "file ytree: line [0-9]+ \\(" + function +
           "\\): assertion failed: \\(balance_in_range\\(node\\)\\)";
  };
  // The statement runs in a child process, so the tree is built inside it and its damaged balance
  // never reaches this process. Key 4 has to pass the root, where the bad balance sits.
  EXPECT_DEATH(
      {
        YTree *tree = tree_of({2, 1, 3});
        tree->root->balance = 2;
        y_tree_insert(tree, P(4), P(40));
      },
      message("insert_node"));
  EXPECT_DEATH(
      {
        YTree *tree = tree_of({2, 1, 3});
        tree->root->balance = -2;
        y_tree_remove(tree, P(1));
      },
      message("remove_node"));
#else
  GTEST_SKIP() << "debug-only checks are not built in";
#endif
}

// ---- walks -----------------------------------------------------------------

TEST(TreeTraverse, VisitsInEachOrderAndStopsWhenAsked) {
  YTree *tree = tree_of({1, 2, 3, 4, 5, 6, 7});  // 4 on top, complete
  using V = std::vector<std::intptr_t>;
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas; a
  // single-element list needs none.
  EXPECT_EQ(walk(tree, Y_IN_ORDER), (V{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(walk(tree, Y_PRE_ORDER), (V{4, 2, 1, 3, 6, 5, 7}));
  EXPECT_EQ(walk(tree, Y_POST_ORDER), (V{1, 3, 2, 5, 7, 6, 4}));
  EXPECT_EQ(walk(tree, Y_IN_ORDER, 1), V{1});
  EXPECT_EQ(walk(tree, Y_PRE_ORDER, 1), V{4});
  EXPECT_EQ(walk(tree, Y_POST_ORDER, 1), V{1});
  // Stopping at 5 happens inside the right subtree, after the root was visited. The post-order
  // stop below comes in the left subtree, so there the root must not be visited any more.
  EXPECT_EQ(walk(tree, Y_IN_ORDER, 5), (V{1, 2, 3, 4, 5}));
  EXPECT_EQ(walk(tree, Y_POST_ORDER, 3), (V{1, 3, 2}));
  y_tree_destroy(tree);
}

TEST(TreeTraverse, LevelOrderWarnsAndUnknownOrdersDoNothing) {
  YTree *tree = tree_of({1, 2, 3});
  YTree *empty = y_tree_new(compare_ints);
  ytest::FdCapture err(2);
  EXPECT_TRUE(walk(tree, Y_LEVEL_ORDER).empty());
  EXPECT_TRUE(walk(empty, Y_LEVEL_ORDER).empty());
  EXPECT_TRUE(walk(tree, static_cast<YTraverseType>(4)).empty());
  EXPECT_TRUE(walk(tree, static_cast<YTraverseType>(-1)).empty());
  EXPECT_TRUE(walk(empty, Y_IN_ORDER).empty());
  // One warning is expected for all five walks together: the level order warns on the tree that
  // has nodes, while the empty tree and the unknown orders print nothing.
  EXPECT_EQ(err.finish(),
            "\nYarvo-WARNING **: y_tree_traverse(): traverse type "
            "Y_LEVEL_ORDER isn't implemented.\n");
  y_tree_destroy(empty);
  y_tree_destroy(tree);
}

// A search function that finds the interval [key, key + 10) holding data.
int find_decade(const void *node_key, const void *data) {
  // A negative result sends the search to the left, a positive one to the right, and zero accepts
  // the node.
  if (N(data) < N(node_key)) return -1;
  return N(data) < N(node_key) + 10 ? 0 : 1;
}

int must_not_be_called(const void *, const void *) {
  ADD_FAILURE() << "search function called on an empty tree";
  return 0;
}

TEST(TreeSearch, FindsTheNodeTheFunctionAccepts) {
  YTree *tree = tree_of({10, 20, 30, 40, 50});
  // The root is 20, whose decade ends before 37, so the search goes right to 40, then left to 30,
  // whose range 30 to 39 accepts it.
  EXPECT_EQ(y_tree_search(tree, find_decade, P(37)), P(300));
  EXPECT_EQ(y_tree_search(tree, find_decade, P(10)), P(100));
  EXPECT_EQ(y_tree_search(tree, find_decade, P(59)), P(500));
  // 9 lies below the first interval and 60 just past the last, since the upper end is excluded.
  EXPECT_EQ(y_tree_search(tree, find_decade, P(9)), nullptr);
  EXPECT_EQ(y_tree_search(tree, find_decade, P(60)), nullptr);
  YTree *empty = y_tree_new(compare_ints);
  EXPECT_EQ(y_tree_search(empty, must_not_be_called, P(1)), nullptr);
  y_tree_destroy(empty);
  y_tree_destroy(tree);
}

TEST(TreeSize, HeightAndNodeCountOfSmallTrees) {
  YTree *tree = y_tree_new(compare_ints);
  // Height counts nodes along the longest path, so an empty tree has height 0 and a single node
  // has height 1.
  EXPECT_EQ(y_tree_height(tree), 0);
  EXPECT_EQ(y_tree_nnodes(tree), 0);
  EXPECT_EQ(y_tree_lookup(tree, P(1)), nullptr);
  y_tree_insert(tree, P(1), P(10));
  EXPECT_EQ(y_tree_height(tree), 1);
  EXPECT_EQ(y_tree_nnodes(tree), 1);
  y_tree_destroy(tree);
}

// ---- node pool -------------------------------------------------------------

TEST(TreeNodes, DestroyedNodesAreReusedBeforeTheChunkGrows) {
  YTree *first = y_tree_new(compare_ints);
  for (int key = 1; key <= 100; ++key) y_tree_insert(first, P(key), P(key));
  std::set<const YTreeNode *> released;
  collect_nodes(first->root, &released);
  ytest::LogRecorder library;
  // The pool is reported once while the first tree is alive and once while the second is. Each
  // report gives two lines, the second of which is about the tree nodes.
  y_mem_chunk_info();
  y_tree_destroy(first);

  YTree *second = y_tree_new(compare_ints);
  for (int key = 1; key <= 100; ++key)
    y_tree_insert(second, P(key * 3), P(key));
  std::set<const YTreeNode *> reused;
  collect_nodes(second->root, &reused);
  // Both trees have 100 nodes, so equal sets mean that each released node was taken again and no
  // new one was cut.
  EXPECT_EQ(reused, released);
  y_mem_chunk_info();
  const std::vector<std::string> lines = library.messages();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1],
            "Yarvo YTreeNode mem chunk: 4000 bytes using 5 mem areas");
  EXPECT_EQ(lines[3], lines[1]);
  y_tree_destroy(second);
}

// Files each node's address under its key, so that reading the map in order gives the addresses by
// ascending key.
void collect_addresses(const YTreeNode *node,
                       std::map<std::intptr_t, std::uintptr_t> *out) {
  if (node == nullptr) return;
  (*out)[N(node->key)] = reinterpret_cast<std::uintptr_t>(node);
  collect_addresses(node->left, out);
  collect_addresses(node->right, out);
}

// Fresh nodes are cut in insertion order, so the nodes of a tree filled in
// random order lie scattered over its walks; once it is destroyed, the next
// tree still takes them one after another in memory.
TEST(TreeNodes, DestroyedNodesComeBackInAddressOrder) {
  constexpr int kKeys = 4096;
  std::vector<int> keys(kKeys);
  for (int i = 0; i < kKeys; ++i) keys[i] = i + 1;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  YTree *first = y_tree_new(compare_ints);
  for (int key : keys) y_tree_insert(first, P(key), P(key));
  y_tree_destroy(first);

  YTree *second = y_tree_new(compare_ints);
  // Keys go in ascending here, so key order is also the order in which the nodes were taken from
  // the pool.
  for (int key = 1; key <= kKeys; ++key) y_tree_insert(second, P(key), P(key));
  std::map<std::intptr_t, std::uintptr_t> by_key;
  collect_addresses(second->root, &by_key);
  std::vector<std::uintptr_t> taken;
  for (const auto &[key, address] : by_key) taken.push_back(address);
  std::vector<std::uintptr_t> ascending = taken;
  std::sort(ascending.begin(), ascending.end());
  // Nodes within a few cache lines of one another may come in any order.
  long farthest = 0;
  for (size_t i = 0; i < taken.size(); ++i) {
    // The rank is the node's place by address, and i is its place by allocation. Addresses 100,
    // 300, 200 would have ranks 0, 2, 1, so the farthest displacement would be 1.
    const long rank =
        std::lower_bound(ascending.begin(), ascending.end(), taken[i]) -
        ascending.begin();
    farthest = std::max(farthest, std::labs(rank - static_cast<long>(i)));
  }
  // Among 4096 nodes, a displacement below 64 allows small local swaps but not the scattered order
  // that the shuffled first tree would leave.
  EXPECT_LT(farthest, 64);
  y_tree_destroy(second);
}

// Trees of several threads share the node pool under the tree-node lock.
TEST(TreeNodes, ThreadsShareThePool) {
  // Thread support has to be on before the first thread starts using the pool.
  ytest::enable_threads();
  constexpr int kThreads = 4;
  auto work = [](void *seed) -> void * {
    std::mt19937 random(static_cast<unsigned int>(N(seed)));
    for (int round = 0; round < 20; ++round) {
      // Each tree and its reference set belong to one thread, so the trees themselves need no
      // locking here.
      YTree *tree = y_tree_new(compare_ints);
      std::set<int> oracle;
      for (int i = 0; i < 500; ++i) {
        const int key = static_cast<int>(random() % 300);
        if (random() % 3 == 0) {
          y_tree_remove(tree, P(key));
          oracle.erase(key);
        } else {
          y_tree_insert(tree, P(key), P(key * 10));
          oracle.insert(key);
        }
      }
      // A fatal ASSERT would not compile in this function, because it returns a pointer and not
      // void.
      EXPECT_EQ(y_tree_nnodes(tree), static_cast<int>(oracle.size()));
      // Destroying the tree in each round puts its nodes back, so they keep passing between the
      // threads.
      y_tree_destroy(tree);
    }
    return nullptr;
  };
  pthread_t threads[kThreads];
  for (int i = 0; i < kThreads; ++i)
    ASSERT_EQ(pthread_create(&threads[i], nullptr, work, P(i + 1)), 0);
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

// ---- argument checks -------------------------------------------------------

int never_stop(void *, void *, void *) { return FALSE; }

TEST(TreeChecks, NullArgumentsAreReported) {
  YTree *tree = tree_of({1});
  // Each entry names the function and the expression expected in the report, and its call makes
  // that one check fail. Where a result is returned, it must be null or 0.
  const struct {
    const char *function;
    const char *expression;
    void (*call)(YTree *);
  } kChecks[] = {
      {"y_tree_new", "key_compare_func != NULL",
       [](YTree *) { EXPECT_EQ(y_tree_new(nullptr), nullptr); }},
      {"y_tree_destroy", "tree != NULL",
       [](YTree *) { y_tree_destroy(nullptr); }},
      {"y_tree_insert", "tree != NULL",
       [](YTree *) { y_tree_insert(nullptr, P(1), P(1)); }},
      {"y_tree_remove", "tree != NULL",
       [](YTree *) { y_tree_remove(nullptr, P(1)); }},
      {"y_tree_lookup", "tree != NULL",
       [](YTree *) { EXPECT_EQ(y_tree_lookup(nullptr, P(1)), nullptr); }},
      {"y_tree_traverse", "tree != NULL",
       [](YTree *) {
         y_tree_traverse(nullptr, never_stop, Y_IN_ORDER, nullptr);
       }},
      {"y_tree_traverse", "traverse_func != NULL",
       [](YTree *t) { y_tree_traverse(t, nullptr, Y_IN_ORDER, nullptr); }},
      {"y_tree_search", "tree != NULL",
       [](YTree *) {
         EXPECT_EQ(y_tree_search(nullptr, compare_ints, P(1)), nullptr);
       }},
      {"y_tree_search", "search_func != NULL",
       [](YTree *t) { EXPECT_EQ(y_tree_search(t, nullptr, P(1)), nullptr); }},
      {"y_tree_height", "tree != NULL",
       [](YTree *) { EXPECT_EQ(y_tree_height(nullptr), 0); }},
      {"y_tree_nnodes", "tree != NULL",
       [](YTree *) { EXPECT_EQ(y_tree_nnodes(nullptr), 0); }},
  };
  for (const auto &c : kChecks) {
    // A fresh recorder for each call lets the check demand exactly one failure from that call
    // alone.
    ytest::LogRecorder library;
    c.call(tree);
    EXPECT_TRUE(
        ytest::OneCheckFailed(library, "ytree", c.function, c.expression))
        << c.function;
  }
  // The calls that received the real tree with a null function must have left its one node in
  // place.
  EXPECT_EQ(y_tree_nnodes(tree), 1);
  y_tree_destroy(tree);
}

}  // namespace
