// Linked lists against the standard lists: building a list of 1M elements
// and releasing it, and sorting 1M random ints.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <forward_list>
#include <list>
#include <random>
#include <vector>

#include "core/yarvo.h"
#include "thread/ythread.h"

namespace {

constexpr int kElements = 1 << 20;

void *P(std::intptr_t n) { return reinterpret_cast<void *>(n); }
std::intptr_t N(const void *p) { return reinterpret_cast<std::intptr_t>(p); }

int compare_ints(const void *a, const void *b) {
  return N(a) < N(b) ? -1 : (N(a) > N(b) ? 1 : 0);
}

std::vector<int> random_ints() {
  std::mt19937 random(42);
  std::vector<int> values(kElements);
  for (int &value : values) value = static_cast<int>(random() >> 1);
  return values;
}

// ---- building (and releasing) -------------------------------------------

// Prepend and one reverse, the documented way to build a long list; the
// release is one constant-time call.
void build_yarvo(benchmark::State &state) {
  for (auto _ : state) {
    YList *list = nullptr;
    for (int i = 0; i < kElements; ++i) list = y_list_prepend(list, P(i));
    list = y_list_reverse(list);
    benchmark::DoNotOptimize(list);
    y_list_free(list);
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_Lists_Build_yarvo(benchmark::State &state) { build_yarvo(state); }

void BM_Lists_Build_std_list(benchmark::State &state) {
  for (auto _ : state) {
    std::list<int> list;
    for (int i = 0; i < kElements; ++i) list.push_back(i);
    benchmark::DoNotOptimize(list.back());
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_Lists_Build_std_forward_list(benchmark::State &state) {
  for (auto _ : state) {
    std::forward_list<int> list;
    for (int i = 0; i < kElements; ++i) list.push_front(i);
    list.reverse();
    benchmark::DoNotOptimize(list.front());
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

// With thread support on, every node allocation takes the list lock. This
// turns thread support on for the rest of the process, so it is registered
// last (and must be filtered out of runs with random interleaving).
void BM_Lists_Build_yarvo_threads(benchmark::State &state) {
  y_thread_support_init();
  build_yarvo(state);
}

// ---- sorting 1M random ints ---------------------------------------------
// Each iteration refills the same nodes with the same random values (not
// timed). One untimed sort first scatters the nodes in memory, as in a list
// that has lived for a while, so that every timed sort sees the same kind of
// list.

// The yarvo lists take their nodes from a private allocator, so that the
// scattered nodes do not land on the default free list that the building
// benchmarks reuse.
template <YList *(*sort)(YList *, YCompareFunc)>
void sort_yarvo(benchmark::State &state) {
  const std::vector<int> values = random_ints();
  YAllocator *allocator = y_allocator_new("sort benchmark", 1024);
  y_list_push_allocator(allocator);
  YList *list = nullptr;
  for (int value : values) list = y_list_prepend(list, P(value));
  list = sort(list, compare_ints);
  for (auto _ : state) {
    state.PauseTiming();
    size_t i = 0;
    for (YList *node = list; node != nullptr; node = node->next)
      node->data = P(values[i++]);
    state.ResumeTiming();
    list = sort(list, compare_ints);
    benchmark::DoNotOptimize(list);
  }
  y_list_free(list);
  y_list_pop_allocator();
  y_allocator_free(allocator);
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_Lists_Sort_yarvo(benchmark::State &state) {
  sort_yarvo<y_list_sort>(state);
}

void BM_Lists_Sort_yarvo_sort2(benchmark::State &state) {
  sort_yarvo<y_list_sort2>(state);
}

template <typename List, typename Sort>
void sort_std(benchmark::State &state, Sort sort) {
  const std::vector<int> values = random_ints();
  List list(values.begin(), values.end());
  sort(list);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(values.begin(), values.end(), list.begin());
    state.ResumeTiming();
    sort(list);
    benchmark::DoNotOptimize(list.front());
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_Lists_Sort_std_list(benchmark::State &state) {
  sort_std<std::list<int>>(state, [](std::list<int> &list) { list.sort(); });
}

// The same comparison through a function pointer, as the C interface calls
// it.
bool less_through_pointer(int a, int b) { return a < b; }

void BM_Lists_Sort_std_list_function_pointer(benchmark::State &state) {
  bool (*volatile less)(int, int) = less_through_pointer;
  sort_std<std::list<int>>(state,
                           [less](std::list<int> &list) { list.sort(less); });
}

void BM_Lists_Sort_std_forward_list(benchmark::State &state) {
  sort_std<std::forward_list<int>>(
      state, [](std::forward_list<int> &list) { list.sort(); });
}

}  // namespace

BENCHMARK(BM_Lists_Build_yarvo)->Name("BM_Lists_Build/yarvo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lists_Build_std_list)->Name("BM_Lists_Build/std_list")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lists_Build_std_forward_list)->Name("BM_Lists_Build/std_forward_list")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lists_Sort_yarvo)->Name("BM_Lists_Sort/yarvo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lists_Sort_yarvo_sort2)->Name("BM_Lists_Sort/yarvo_sort2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lists_Sort_std_list)->Name("BM_Lists_Sort/std_list")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lists_Sort_std_list_function_pointer)->Name("BM_Lists_Sort/std_list_function_pointer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lists_Sort_std_forward_list)->Name("BM_Lists_Sort/std_forward_list")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lists_Build_yarvo_threads)->Name("BM_Lists_Build/yarvo_threads")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
