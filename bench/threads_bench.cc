// Node allocation and release from 1, 2, 4 and 8 threads at once, with
// thread support on (every take and release holds the node kind's lock),
// against malloc and free of blocks of the same size. Each thread takes a
// batch of nodes and gives them back, over and over; an item is one node
// taken and given back. Rates are of wall-clock time, summed over the
// threads, so a pool that scales grows with the thread count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "core/yarvo.h"
#include "thread/ythread.h"

namespace {

constexpr int kBatch = 64;

void *P(std::intptr_t n) { return reinterpret_cast<void *>(n); }

// Blocks of a node's size from the platform allocator, one call each way.
template <typename Node>
void BM_Malloc(benchmark::State &state) {
  void *nodes[kBatch];
  for (auto _ : state) {
    for (void *&node : nodes) node = std::malloc(sizeof(Node));
    benchmark::DoNotOptimize(nodes);
    for (void *node : nodes) std::free(node);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// One lock to take each node and one to give each back.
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

void BM_TreeNodes_yarvo(benchmark::State &state) {
  YNode *nodes[kBatch];
  for (auto _ : state) {
    for (YNode *&node : nodes) node = y_node_new(nullptr);
    benchmark::DoNotOptimize(nodes);
    for (YNode *node : nodes) y_node_destroy(node);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// A whole list goes back with one lock: taking the nodes is what remains.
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

void add(const char *name, void (*function)(benchmark::State &)) {
  benchmark::RegisterBenchmark(name, function)
      ->Threads(1)
      ->Threads(2)
      ->Threads(4)
      ->Threads(8)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char **argv) {
  y_thread_support_init();
  add("BM_Threads_ListNodes/yarvo", BM_ListNodes_yarvo);
  add("BM_Threads_ListNodes/malloc", BM_Malloc<YList>);
  add("BM_Threads_SListNodes/yarvo", BM_SListNodes_yarvo);
  add("BM_Threads_SListNodes/malloc", BM_Malloc<YSList>);
  add("BM_Threads_TreeNodes/yarvo", BM_TreeNodes_yarvo);
  add("BM_Threads_TreeNodes/malloc", BM_Malloc<YNode>);
  add("BM_Threads_ListBuild/yarvo", BM_ListBuild_yarvo);
  add("BM_Threads_ListBuild/malloc", BM_ListBuild_malloc);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
