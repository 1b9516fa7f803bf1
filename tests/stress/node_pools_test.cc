// The process-wide node pools under eight threads at once: list, slist and
// n-ary tree nodes from their allocator stacks, hash-table and tree nodes
// from their free lists. A node handed to two threads shows as a structure
// whose contents differ from the thread's own model of it (or as a data
// race under ThreadSanitizer).
#include <cstdint>
#include <map>
#include <random>
#include <vector>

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

}  // namespace
