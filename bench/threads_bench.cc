// The library's node and record pools from 1, 2, 4 and 8 threads at once
// (up to the machine's core count), with thread support on, against malloc
// and free of blocks of the same sizes; and quark lookups of interned
// strings. Each thread takes a batch of nodes or records and gives them
// back, over and over; an item is one node or record taken and given back.
// Quark lookups and keyed data show how the locks of those modules scale.
// Rates are of wall-clock time, summed over the threads, so a pool that
// scales grows with the thread count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "containers/ytree.hh"
#include "core/yarvo.h"
#include "thread/ythread.h"

namespace {

constexpr int kBatch = 64;

void *P(std::intptr_t n) { return reinterpret_cast<void *>(n); }

int compare_pointers(const void *a, const void *b) {
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Blocks of the given sizes from the platform allocator, one call each way.
template <size_t... Sizes>
void BM_Malloc(benchmark::State &state) {
  constexpr size_t kBlocks = sizeof...(Sizes);
  void *blocks[kBatch][kBlocks];
  for (auto _ : state) {
    for (auto &record : blocks) {
      size_t i = 0;
      ((record[i++] = std::malloc(Sizes)), ...);
    }
    benchmark::DoNotOptimize(blocks);
    for (auto &record : blocks)
      for (void *block : record) std::free(block);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// ---- nodes --------------------------------------------------------------

void BM_ListNodes_yarvo(benchmark::State &state) {
  YList *nodes[kBatch];
  for (auto _ : state) {
    for (YList *&node : nodes) node = y_list_alloc();
    benchmark::DoNotOptimize(nodes);
    for (YList *node : nodes) y_list_free_1(node);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_SListNodes_yarvo(benchmark::State &state) {
  YSList *nodes[kBatch];
  for (auto _ : state) {
    for (YSList *&node : nodes) node = y_slist_alloc();
    benchmark::DoNotOptimize(nodes);
    for (YSList *node : nodes) y_slist_free_1(node);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_NaryNodes_yarvo(benchmark::State &state) {
  YNode *nodes[kBatch];
  for (auto _ : state) {
    for (YNode *&node : nodes) node = y_node_new(nullptr);
    benchmark::DoNotOptimize(nodes);
    for (YNode *node : nodes) y_node_destroy(node);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// A whole list goes back in one step: taking the nodes is what remains.
void BM_ListBuild_yarvo(benchmark::State &state) {
  for (auto _ : state) {
    YList *list = nullptr;
    for (int i = 0; i < kBatch; ++i) list = y_list_prepend(list, P(i));
    benchmark::DoNotOptimize(list);
    y_list_free(list);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The same list of malloc'ed nodes, freed node by node.
void BM_ListBuild_malloc(benchmark::State &state) {
  for (auto _ : state) {
    YList *list = nullptr;
    for (int i = 0; i < kBatch; ++i) {
      auto *node = static_cast<YList *>(std::malloc(sizeof(YList)));
      node->data = P(i);
      node->prev = nullptr;
      node->next = list;
      if (list != nullptr) list->prev = node;
      list = node;
    }
    benchmark::DoNotOptimize(list);
    while (list != nullptr) {
      YList *next = list->next;
      std::free(list);
      list = next;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Entries removed from and put back into a table whose buckets outnumber
// them (it is frozen once grown): each node is given back and taken again.
void BM_HashNodes_yarvo(benchmark::State &state) {
  YHashTable *table = y_hash_table_new(y_direct_hash, nullptr);
  const std::intptr_t base = 16 * kBatch * (1 + state.thread_index());
  for (int i = 0; i < kBatch; ++i) y_hash_table_insert(table, P(base + i), P(i));
  y_hash_table_freeze(table);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) y_hash_table_remove(table, P(base + i));
    for (int i = 0; i < kBatch; ++i)
      y_hash_table_insert(table, P(base + i), P(i));
    benchmark::DoNotOptimize(table);
  }
  y_hash_table_destroy(table);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// One entry in each of a batch of trees: an insertion takes a node without
// a comparison, a removal gives it back after one.
void BM_TreeNodes_yarvo(benchmark::State &state) {
  YTree *trees[kBatch];
  for (YTree *&tree : trees) tree = y_tree_new(compare_pointers);
  for (auto _ : state) {
    for (YTree *tree : trees) y_tree_insert(tree, P(1), P(1));
    benchmark::DoNotOptimize(trees);
    for (YTree *tree : trees) y_tree_remove(tree, P(1));
  }
  for (YTree *tree : trees) y_tree_destroy(tree);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// ---- records --------------------------------------------------------------

void BM_Arrays_yarvo(benchmark::State &state) {
  YArray *arrays[kBatch];
  for (auto _ : state) {
    for (YArray *&array : arrays) array = y_array_new(FALSE, FALSE, 4);
    benchmark::DoNotOptimize(arrays);
    for (YArray *array : arrays) y_array_free(array, TRUE);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// A string buffer for 15 bytes is its record and a block of 16 for the
// text and its NUL.
constexpr unsigned int kStringSize = 15;
constexpr size_t kStringBlock = 16;

void BM_Strings_yarvo(benchmark::State &state) {
  YString *strings[kBatch];
  for (auto _ : state) {
    for (YString *&string : strings) string = y_string_sized_new(kStringSize);
    benchmark::DoNotOptimize(strings);
    for (YString *string : strings) y_string_free(string, TRUE);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// ---- quarks ---------------------------------------------------------------

constexpr int kQuarks = 1000;

const std::vector<std::string> &quark_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> made;
    for (int i = 0; i < kQuarks; ++i)
      made.push_back("benchmark quark " + std::to_string(i));
    for (const std::string &name : made) y_quark_from_string(name.c_str());
    return made;
  }();
  return names;
}

// Lookups of strings interned before: every thread reads the same table.
void BM_QuarkLookup_yarvo(benchmark::State &state) {
  const std::vector<std::string> &names = quark_names();
  for (auto _ : state) {
    YQuark sum = 0;
    for (const std::string &name : names) sum += y_quark_try_string(name.c_str());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQuarks);
}

// Keyed data set and removed at locations of the thread's own: the dataset
// lock is sharded by location, so threads at different locations seldom
// meet. An item is one set and one removal.
void BM_KeyedData_yarvo(benchmark::State &state) {
  static const YQuark key = y_quark_from_static_string("benchmark key");
  char locations[kBatch];
  for (auto _ : state) {
    for (char &location : locations)
      y_dataset_id_set_data_full(&location, key, &location, nullptr);
    for (char &location : locations)
      y_dataset_id_remove_no_notify(&location, key);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// ---- registration ---------------------------------------------------------

void add(const char *name, void (*function)(benchmark::State &)) {
  const int cores =
      std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  benchmark::internal::Benchmark *benchmark =
      benchmark::RegisterBenchmark(name, function);
  for (int threads = 1; threads <= 8 && threads <= cores; threads *= 2)
    benchmark->Threads(threads);
  benchmark->UseRealTime();
}

}  // namespace

int main(int argc, char **argv) {
  y_thread_support_init();
  quark_names();
  add("BM_Threads_ListNodes/yarvo", BM_ListNodes_yarvo);
  add("BM_Threads_ListNodes/malloc", BM_Malloc<sizeof(YList)>);
  add("BM_Threads_SListNodes/yarvo", BM_SListNodes_yarvo);
  add("BM_Threads_SListNodes/malloc", BM_Malloc<sizeof(YSList)>);
  add("BM_Threads_NaryNodes/yarvo", BM_NaryNodes_yarvo);
  add("BM_Threads_NaryNodes/malloc", BM_Malloc<sizeof(YNode)>);
  add("BM_Threads_ListBuild/yarvo", BM_ListBuild_yarvo);
  add("BM_Threads_ListBuild/malloc", BM_ListBuild_malloc);
  add("BM_Threads_HashNodes/yarvo", BM_HashNodes_yarvo);
  // A hash node holds a key, a value and its chain link.
  add("BM_Threads_HashNodes/malloc", BM_Malloc<3 * sizeof(void *)>);
  add("BM_Threads_TreeNodes/yarvo", BM_TreeNodes_yarvo);
  add("BM_Threads_TreeNodes/malloc",
      BM_Malloc<sizeof(yarvo::internal::YTreeNode)>);
  add("BM_Threads_Arrays/yarvo", BM_Arrays_yarvo);
  add("BM_Threads_Arrays/malloc", BM_Malloc<sizeof(YArray)>);
  add("BM_Threads_Strings/yarvo", BM_Strings_yarvo);
  add("BM_Threads_Strings/malloc", BM_Malloc<sizeof(YString), kStringBlock>);
  add("BM_Threads_QuarkLookup/yarvo", BM_QuarkLookup_yarvo);
  add("BM_Threads_KeyedData/yarvo", BM_KeyedData_yarvo);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
