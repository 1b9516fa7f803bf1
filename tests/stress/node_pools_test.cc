// The process-wide node pools under eight threads at once: list, slist and
// n-ary tree nodes from their allocator stacks, hash-table and tree nodes
// from their free lists. A node handed to two threads shows as a structure
// whose contents differ from the thread's own model of it (or as a data
// race under ThreadSanitizer); a node lost in a thread's cache shows in the
// final accounting.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "containers/ytree.hh"
#include "core/yarvo.h"
#include "tests/support/ystress.hh"
#include "tests/support/ytest.hh"

namespace {

using ytest::kStressThreads;

// Data values that name their thread, so that a node taken over by another
// thread is told apart from any of this thread's own.
void *tag(int thread, unsigned int serial) {
  return reinterpret_cast<void *>((static_cast<std::uintptr_t>(thread) << 32) |
                                  (serial + 1));
}

std::vector<void *> list_items(YList *list) {
  std::vector<void *> items;
  for (YList *node = list; node != nullptr; node = node->next) {
    items.push_back(node->data);
    if (node->next != nullptr && node->next->prev != node) break;
  }
  return items;
}

std::vector<void *> slist_items(YSList *list) {
  std::vector<void *> items;
  for (YSList *node = list; node != nullptr; node = node->next)
    items.push_back(node->data);
  return items;
}

int collect_node(YNode *node, void *items) {
  static_cast<std::vector<void *> *>(items)->push_back(node->data);
  return FALSE;
}

std::vector<void *> tree_items(YNode *root) {
  std::vector<void *> items;
  y_node_traverse(root, Y_PRE_ORDER, Y_TRAVERSE_ALL, -1, collect_node, &items);
  return items;
}

// One thread's live structures, each beside the items it must hold.
struct Structures {
  struct List {
    YList *list;
    std::vector<void *> items;
  };
  struct SList {
    YSList *list;
    std::vector<void *> items;
  };
  struct Tree {
    YNode *root;
    std::vector<void *> items;  // in pre-order
  };
  std::vector<List> lists;
  std::vector<SList> slists;
  std::vector<Tree> trees;
};

// A tree built in pre-order: each new node goes under a random node of the
// path from the root to the last one added, as its last child.
Structures::Tree random_tree(std::mt19937 &random, int thread,
                             unsigned int &serial, int size) {
  Structures::Tree tree{y_node_new(tag(thread, serial)), {}};
  tree.items.push_back(tag(thread, serial++));
  std::vector<YNode *> path{tree.root};
  for (int i = 1; i < size; ++i) {
    path.resize(1 + random() % path.size());
    YNode *node = y_node_new(tag(thread, serial));
    tree.items.push_back(tag(thread, serial++));
    y_node_insert(path.back(), -1, node);
    path.push_back(node);
  }
  return tree;
}

// Each thread keeps a window of live lists, slists and trees; every round it
// checks and releases the oldest ones (whole, or node by node) and builds
// new ones, so that its nodes stay in use while the other threads take and
// release theirs.
TEST(NodePoolStress, ListSListAndTreeNodesStayWithTheirThread) {
  ytest::enable_threads();
  constexpr int kRounds = 3000;
  constexpr size_t kWindow = 6;
  int broken[kStressThreads] = {};
  ytest::run_together(kStressThreads, [&](int t) {
    std::mt19937 random = ytest::thread_random(14001, t);
    unsigned int serial = 0;
    Structures live;
    for (int round = 0; round < kRounds; ++round) {
      const int size = 1 + static_cast<int>(random() % 48);

      Structures::List list{nullptr, {}};
      for (int i = 0; i < size; ++i) {
        list.items.push_back(tag(t, serial++));
        list.list = y_list_append(list.list, list.items.back());
      }
      live.lists.push_back(list);

      Structures::SList slist{nullptr, {}};
      for (int i = 0; i < size; ++i) {
        slist.items.insert(slist.items.begin(), tag(t, serial++));
        slist.list = y_slist_prepend(slist.list, slist.items.front());
      }
      live.slists.push_back(slist);

      live.trees.push_back(random_tree(random, t, serial, size));

      if (live.lists.size() <= kWindow) continue;
      Structures::List &old_list = live.lists.front();
      if (list_items(old_list.list) != old_list.items) ++broken[t];
      if (round % 2 == 0) {
        y_list_free(old_list.list);
      } else {
        while (old_list.list != nullptr) {
          YList *first = old_list.list;
          old_list.list = y_list_remove_link(old_list.list, first);
          y_list_free_1(first);
        }
      }
      live.lists.erase(live.lists.begin());

      Structures::SList &old_slist = live.slists.front();
      if (slist_items(old_slist.list) != old_slist.items) ++broken[t];
      if (round % 2 == 0) {
        y_slist_free(old_slist.list);
      } else {
        while (old_slist.list != nullptr) {
          YSList *first = old_slist.list;
          old_slist.list = y_slist_remove_link(old_slist.list, first);
          y_slist_free_1(first);
        }
      }
      live.slists.erase(live.slists.begin());

      Structures::Tree &old_tree = live.trees.front();
      if (tree_items(old_tree.root) != old_tree.items) ++broken[t];
      y_node_destroy(old_tree.root);
      live.trees.erase(live.trees.begin());
    }
    for (Structures::List &list : live.lists) {
      if (list_items(list.list) != list.items) ++broken[t];
      y_list_free(list.list);
    }
    for (Structures::SList &slist : live.slists) {
      if (slist_items(slist.list) != slist.items) ++broken[t];
      y_slist_free(slist.list);
    }
    for (Structures::Tree &tree : live.trees) {
      if (tree_items(tree.root) != tree.items) ++broken[t];
      y_node_destroy(tree.root);
    }
  });
  for (int t = 0; t < kStressThreads; ++t)
    EXPECT_EQ(broken[t], 0) << "structures of thread " << t;
}

// ---- hash tables and trees ---------------------------------------------

int compare_keys(const void *a, const void *b) {
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

void collect_entry(void *key, void *value, void *entries) {
  (*static_cast<std::map<void *, void *> *>(entries))[key] = value;
}

int collect_tree_entry(void *key, void *value, void *entries) {
  (*static_cast<std::map<void *, void *> *>(entries))[key] = value;
  return FALSE;
}

std::map<void *, void *> hash_entries(YHashTable *table) {
  std::map<void *, void *> entries;
  y_hash_table_foreach(table, collect_entry, &entries);
  return entries;
}

std::map<void *, void *> tree_entries(YTree *tree) {
  std::map<void *, void *> entries;
  y_tree_traverse(tree, collect_tree_entry, Y_IN_ORDER, &entries);
  return entries;
}

// Each thread owns a few tables and trees and drives them with random
// insertions, replacements, removals and lookups against a std::map model;
// tables grow and shrink through their resizes, and a table or tree is now
// and then destroyed whole and started again, giving back all its nodes at
// once. Keys are drawn from a range small enough that removals hit.
TEST(NodePoolStress, HashTablesAndTreesOfEveryThreadShareThePools) {
  ytest::enable_threads();
  constexpr int kOperations = 100000;
  constexpr int kContainers = 4;
  constexpr unsigned int kKeyRange = 600;
  int broken[kStressThreads] = {};
  ytest::run_together(kStressThreads, [&](int t) {
    std::mt19937 random = ytest::thread_random(14002, t);
    YHashTable *tables[kContainers];
    YTree *trees[kContainers];
    std::map<void *, void *> table_models[kContainers];
    std::map<void *, void *> tree_models[kContainers];
    for (int c = 0; c < kContainers; ++c) {
      tables[c] = y_hash_table_new(y_direct_hash, nullptr);
      trees[c] = y_tree_new(compare_keys);
    }
    unsigned int serial = 0;
    for (int op = 0; op < kOperations; ++op) {
      const int c = static_cast<int>(random() % kContainers);
      void *key = tag(t, random() % kKeyRange);
      const unsigned int action = random() % 100;
      if (action < 45) {
        void *value = tag(t, serial++);
        y_hash_table_insert(tables[c], key, value);
        table_models[c][key] = value;
        y_tree_insert(trees[c], key, value);
        tree_models[c][key] = value;
      } else if (action < 85) {
        y_hash_table_remove(tables[c], key);
        table_models[c].erase(key);
        y_tree_remove(trees[c], key);
        tree_models[c].erase(key);
      } else if (action < 99) {
        const auto in_table = table_models[c].find(key);
        if (y_hash_table_lookup(tables[c], key) !=
            (in_table != table_models[c].end() ? in_table->second : nullptr))
          ++broken[t];
        const auto in_tree = tree_models[c].find(key);
        if (y_tree_lookup(trees[c], key) !=
            (in_tree != tree_models[c].end() ? in_tree->second : nullptr))
          ++broken[t];
      } else {
        if (hash_entries(tables[c]) != table_models[c]) ++broken[t];
        if (tree_entries(trees[c]) != tree_models[c]) ++broken[t];
        y_hash_table_destroy(tables[c]);
        y_tree_destroy(trees[c]);
        tables[c] = y_hash_table_new(y_direct_hash, nullptr);
        trees[c] = y_tree_new(compare_keys);
        table_models[c].clear();
        tree_models[c].clear();
      }
    }
    for (int c = 0; c < kContainers; ++c) {
      if (hash_entries(tables[c]) != table_models[c]) ++broken[t];
      if (tree_entries(trees[c]) != tree_models[c]) ++broken[t];
      y_hash_table_destroy(tables[c]);
      y_tree_destroy(trees[c]);
    }
  });
  for (int t = 0; t < kStressThreads; ++t)
    EXPECT_EQ(broken[t], 0) << "containers of thread " << t;
}

// ---- threads that come and go while allocators change ------------------

// Every list, slist and n-ary node that one thread slot was handed.
struct Handed {
  std::unordered_set<void *> kinds[3];
};
enum Kind { kList, kSList, kNary };

// One short-lived worker: rounds of a list and an slist built in random
// order, sorted and checked against a sorted model, and freed whole or node
// by node; an n-ary tree built, walked and destroyed; and a hash table and
// a balanced tree driven against their models. Returns the number of
// structures that did not match their model.
int work_a_while(int t, std::mt19937 &random, unsigned int &serial,
                 Handed &handed) {
  constexpr int kRounds = 150;
  int broken = 0;
  YHashTable *table = y_hash_table_new(y_direct_hash, nullptr);
  YTree *tree = y_tree_new(compare_keys);
  std::map<void *, void *> table_model, tree_model;
  for (int round = 0; round < kRounds; ++round) {
    const int size = 1 + static_cast<int>(random() % 48);

    YList *list = nullptr;
    YSList *slist = nullptr;
    std::vector<void *> items;
    for (int i = 0; i < size; ++i) {
      void *item = tag(t, serial++);
      items.push_back(item);
      list = random() % 2 ? y_list_append(list, item) : y_list_prepend(list, item);
      slist = random() % 2 ? y_slist_append(slist, item)
                           : y_slist_prepend(slist, item);
    }
    for (YList *node = list; node != nullptr; node = node->next)
      handed.kinds[kList].insert(node);
    for (YSList *node = slist; node != nullptr; node = node->next)
      handed.kinds[kSList].insert(node);
    list = random() % 2 ? y_list_sort(list, compare_keys)
                        : y_list_sort2(list, compare_keys);
    slist = y_slist_sort(slist, compare_keys);
    std::sort(items.begin(), items.end());
    if (list_items(list) != items) ++broken;
    if (slist_items(slist) != items) ++broken;
    if (round % 2 == 0) {
      y_list_free(list);
      y_slist_free(slist);
    } else {
      while (list != nullptr) {
        YList *first = list;
        list = y_list_remove_link(list, first);
        y_list_free_1(first);
      }
      while (slist != nullptr) {
        YSList *first = slist;
        slist = y_slist_remove_link(slist, first);
        y_slist_free_1(first);
      }
    }

    Structures::Tree nary = random_tree(random, t, serial, size);
    std::vector<void *> nary_items = tree_items(nary.root);
    if (nary_items != nary.items) ++broken;
    std::vector<YNode *> nary_nodes;
    y_node_traverse(
        nary.root, Y_PRE_ORDER, Y_TRAVERSE_ALL, -1,
        [](YNode *node, void *nodes) {
          static_cast<std::vector<YNode *> *>(nodes)->push_back(node);
          return FALSE;
        },
        &nary_nodes);
    handed.kinds[kNary].insert(nary_nodes.begin(), nary_nodes.end());
    y_node_destroy(nary.root);

    for (int op = 0; op < 40; ++op) {
      void *key = tag(t, random() % 200);
      if (random() % 2 == 0) {
        void *value = tag(t, serial++);
        y_hash_table_insert(table, key, value);
        table_model[key] = value;
        y_tree_insert(tree, key, value);
        tree_model[key] = value;
      } else {
        y_hash_table_remove(table, key);
        table_model.erase(key);
        y_tree_remove(tree, key);
        tree_model.erase(key);
      }
    }
    if (round % 50 == 49) {
      if (hash_entries(table) != table_model) ++broken;
      if (tree_entries(tree) != tree_model) ++broken;
      y_hash_table_destroy(table);
      y_tree_destroy(tree);
      table = y_hash_table_new(y_direct_hash, nullptr);
      tree = y_tree_new(compare_keys);
      table_model.clear();
      tree_model.clear();
    }
  }
  if (hash_entries(table) != table_model) ++broken;
  if (tree_entries(tree) != tree_model) ++broken;
  y_hash_table_destroy(table);
  y_tree_destroy(tree);
  return broken;
}

struct StackCalls {
  void (*push)(YAllocator *);
  void (*pop)(void);
};
constexpr StackCalls kStacks[3] = {
    {y_list_push_allocator, y_list_pop_allocator},
    {y_slist_push_allocator, y_slist_pop_allocator},
    {y_node_push_allocator, y_node_pop_allocator},
};

void *take_node(int kind) {
  if (kind == kList) return y_list_alloc();
  if (kind == kSList) return y_slist_alloc();
  return y_node_new(nullptr);
}

void release_node(int kind, void *node) {
  if (kind == kList) y_list_free_1(static_cast<YList *>(node));
  if (kind == kSList) y_slist_free_1(static_cast<YSList *>(node));
  if (kind == kNary) y_node_destroy(static_cast<YNode *>(node));
}

// Pushes a new allocator of one kind, takes a few nodes while it may be on
// top, pops, and releases the nodes to whatever allocator is on top then.
void push_use_and_pop(std::mt19937 &random, Handed &handed,
                      std::vector<YAllocator *> &made) {
  const int kind = static_cast<int>(random() % 3);
  YAllocator *allocator =
      y_allocator_new("stress allocator", 1 + random() % 64);
  made.push_back(allocator);
  kStacks[kind].push(allocator);
  std::vector<void *> nodes;
  const unsigned int count = random() % 8;
  for (unsigned int i = 0; i < count; ++i) {
    void *node = take_node(kind);
    handed.kinds[kind].insert(node);
    nodes.push_back(node);
  }
  std::this_thread::yield();
  kStacks[kind].pop();
  for (void *node : nodes) release_node(kind, node);
}

// The nodes waiting on an allocator's free list, in either shape.
void collect_free_list(int kind, YAllocator *allocator,
                       std::unordered_set<void *> &nodes, int &twice) {
  auto add = [&](void *node) {
    if (!nodes.insert(node).second) ++twice;
  };
  if (kind == kNary) {
    for (auto *node = static_cast<YNode *>(allocator->free_list);
         node != nullptr; node = node->next)
      add(node);
    return;
  }
  // Batches chained through next; a batch head's data is the rest of a
  // released list. Both node kinds keep data and next first.
  for (auto *batch = static_cast<YSList *>(allocator->free_list);
       batch != nullptr; batch = batch->next) {
    add(batch);
    for (auto *rest = static_cast<YSList *>(batch->data); rest != nullptr;
         rest = rest->next)
      add(rest);
  }
}

// "<name>: <bytes> bytes using ..." of a chunk in y_mem_chunk_info(), or -1.
long chunk_bytes(const char *name) {
  ytest::LogRecorder recorder(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_INFO);
  y_mem_chunk_info();
  const std::string prefix = std::string(name) + ": ";
  for (const std::string &line : recorder.messages())
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// Workers run in waves of short-lived threads, so that threads end (and
// hand their caches back) all through the run, while two threads push and
// pop allocators of every kind: the first push turns each kind's caches
// off, and every thread must then hand its cache back at its next node
// operation or at its end. Afterwards, in one thread: every list, slist and
// n-ary node ever handed out waits on a free list, found by allocating from
// the stack or on a popped allocator, once only; and every hash-table and
// balanced-tree atom ever cut is free again, so that as many entries as
// atoms fit without cutting another.
TEST(NodePoolStress, EveryNodeComesBackWhileThreadsEndAndAllocatorsChange) {
  ytest::enable_threads();
  // Nothing else in this process takes hash-table or tree nodes.
  ASSERT_EQ(chunk_bytes("hash node mem chunk"), -1);
  ASSERT_EQ(chunk_bytes("Yarvo YTreeNode mem chunk"), -1);
  constexpr int kPushers = 2;
  constexpr int kWaves = 3;
  constexpr int kWorkers = kStressThreads - kPushers;
  std::vector<Handed> handed(kStressThreads);
  // The pushed allocators are never freed (nor is the list of them, which
  // keeps them reachable): nodes cut from their chunks wait on other
  // allocators' free lists.
  static auto &made = *new std::vector<std::vector<YAllocator *>>(kPushers);
  int broken[kStressThreads] = {};
  std::atomic<int> workers_left{kWorkers};
  ytest::run_together(kStressThreads, [&](int t) {
    std::mt19937 random = ytest::thread_random(14003, t);
    unsigned int serial = 0;
    if (t < kPushers) {
      // The first pushes come once every thread's caches are in use.
      broken[t] += work_a_while(t, random, serial, handed[t]);
      for (int round = 0; round < 40 || workers_left.load() > 0; ++round)
        push_use_and_pop(random, handed[t], made[t]);
      return;
    }
    for (int wave = 0; wave < kWaves; ++wave) {
      std::thread worker(
          [&] { broken[t] += work_a_while(t, random, serial, handed[t]); });
      worker.join();
    }
    workers_left.fetch_sub(1);
  });
  for (int t = 0; t < kStressThreads; ++t)
    EXPECT_EQ(broken[t], 0) << "structures of thread " << t;

  for (int kind : {kList, kSList, kNary}) {
    std::unordered_set<void *> ever;
    for (const Handed &h : handed)
      ever.insert(h.kinds[kind].begin(), h.kinds[kind].end());
    int twice = 0;
    std::unordered_set<void *> waiting;
    for (const std::vector<YAllocator *> &allocators : made)
      for (YAllocator *allocator : allocators)
        if (allocator->kind == kind + 1)
          collect_free_list(kind, allocator, waiting, twice);
    std::vector<void *> drained;
    size_t missing = ever.size();
    for (void *node : ever) missing -= waiting.count(node);
    for (size_t cap = 4 * ever.size() + 100000; missing > 0 && cap > 0; --cap) {
      void *node = take_node(kind);
      if (!waiting.insert(node).second) ++twice;
      if (ever.count(node) != 0) --missing;
      drained.push_back(node);
    }
    EXPECT_EQ(missing, 0u) << "nodes of kind " << kind << " were lost";
    EXPECT_EQ(twice, 0) << "nodes of kind " << kind << " were free twice";
    for (void *node : drained) release_node(kind, node);
  }

  const long hash_bytes = chunk_bytes("hash node mem chunk");
  YHashTable *table = y_hash_table_new(y_direct_hash, nullptr);
  // A node holds a key, a value and the chain link.
  const long hash_atoms = hash_bytes / static_cast<long>(3 * sizeof(void *));
  for (long i = 0; i < hash_atoms; ++i)
    y_hash_table_insert(table, tag(99, static_cast<unsigned int>(i)), nullptr);
  EXPECT_EQ(chunk_bytes("hash node mem chunk"), hash_bytes);
  EXPECT_EQ(y_hash_table_size(table), static_cast<unsigned int>(hash_atoms));
  y_hash_table_destroy(table);

  const long tree_bytes = chunk_bytes("Yarvo YTreeNode mem chunk");
  YTree *tree = y_tree_new(compare_keys);
  const long tree_atoms =
      tree_bytes / static_cast<long>(sizeof(yarvo::internal::YTreeNode));
  for (long i = 0; i < tree_atoms; ++i)
    y_tree_insert(tree, tag(99, static_cast<unsigned int>(i)), nullptr);
  EXPECT_EQ(chunk_bytes("Yarvo YTreeNode mem chunk"), tree_bytes);
  EXPECT_EQ(y_tree_nnodes(tree), static_cast<int>(tree_atoms));
  y_tree_destroy(tree);
}

}  // namespace
