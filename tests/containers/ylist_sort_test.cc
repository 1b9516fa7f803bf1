// The three list sorts against a plain model of their merges on vectors:
// the output order, ties included, and the sequence of comparisons (which
// shows the split points and the order of the merges) must match.
#include <algorithm>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

struct Element {
  int key;
  int id;
};

// Each comparison made, as the ids of its two elements in argument order.
using Trace = std::vector<std::pair<int, int>>;
Trace library_trace;
Trace model_trace;

int compare_keys(const void *a, const void *b) {
  const auto *x = static_cast<const Element *>(a);
  const auto *y = static_cast<const Element *>(b);
  library_trace.emplace_back(x->id, y->id);
  return x->key < y->key ? -1 : (x->key > y->key ? 1 : 0);
}

bool model_less(const Element *x, const Element *y) {
  model_trace.emplace_back(x->id, y->id);
  return x->key < y->key;
}

bool model_descends(const Element *x, const Element *y) {
  model_trace.emplace_back(x->id, y->id);
  return x->key > y->key;
}

using Seq = std::vector<const Element *>;

// A tie takes the element of second.
Seq model_merge(const Seq &first, const Seq &second) {
  Seq out;
  size_t i = 0, j = 0;
  while (i < first.size() && j < second.size())
    out.push_back(model_less(first[i], second[j]) ? first[i++] : second[j++]);
  out.insert(out.end(), first.begin() + i, first.end());
  out.insert(out.end(), second.begin() + j, second.end());
  return out;
}

// The first half holds floor(n/2) elements; the second half is sorted
// first.
Seq model_merge_sort(const Seq &in) {
  if (in.size() < 2) return in;
  size_t half = in.size() / 2;
  Seq second = model_merge_sort(Seq(in.begin() + half, in.end()));
  Seq first = model_merge_sort(Seq(in.begin(), in.begin() + half));
  return model_merge(first, second);
}

// Ascending runs merged pairwise, an odd last run carried to the next pass.
Seq model_natural_sort(const Seq &in) {
  if (in.empty()) return in;
  std::vector<Seq> runs(1);
  for (size_t i = 0; i < in.size(); ++i) {
    if (i > 0 && model_descends(in[i - 1], in[i])) runs.emplace_back();
    runs.back().push_back(in[i]);
  }
  while (runs.size() > 1) {
    std::vector<Seq> merged;
    for (size_t i = 0; i < runs.size(); i += 2)
      merged.push_back(i + 1 < runs.size() ? model_merge(runs[i], runs[i + 1])
                                           : runs[i]);
    runs = merged;
  }
  return runs[0];
}

template <typename Node>
Node *build(const Seq &seq, Node *(*prepend)(Node *, void *),
            Node *(*reverse)(Node *)) {
  Node *list = nullptr;
  for (const Element *element : seq)
    list = prepend(list, const_cast<Element *>(element));
  return reverse(list);
}

Seq contents(YSList *list) {
  Seq out;
  for (; list != nullptr; list = list->next)
    out.push_back(static_cast<const Element *>(list->data));
  return out;
}

// Also checks the prev links of the sorted list.
Seq contents(YList *list) {
  Seq out;
  const YList *prev = nullptr;
  for (; list != nullptr; prev = list, list = list->next) {
    EXPECT_EQ(list->prev, prev);
    out.push_back(static_cast<const Element *>(list->data));
  }
  return out;
}

// Random keys from a small range (many ties), partly presorted inputs so
// that the natural merge sees long runs.
std::vector<Element> random_elements(std::mt19937 &random, int max_length,
                                     int max_key_range) {
  int length = std::uniform_int_distribution<int>(0, max_length)(random);
  int key_range = std::uniform_int_distribution<int>(1, max_key_range)(random);
  std::uniform_int_distribution<int> key(0, key_range - 1);
  std::vector<Element> elements;
  for (int id = 0; id < length; ++id) elements.push_back({key(random), id});
  switch (random() % 3) {
    case 0:
      break;
    case 1: {  // sorted, then a few elements moved
      std::stable_sort(elements.begin(), elements.end(),
                       [](const Element &a, const Element &b) {
                         return a.key < b.key;
                       });
      for (int i = 0; i < 3 && length > 1; ++i)
        std::swap(elements[random() % length], elements[random() % length]);
      break;
    }
    case 2:  // descending: every run has one element
      std::stable_sort(elements.begin(), elements.end(),
                       [](const Element &a, const Element &b) {
                         return a.key > b.key;
                       });
      break;
  }
  return elements;
}

struct Sorted {
  Seq order;
  Trace trace;
};

template <typename Sort>
Sorted run_model(Sort sort, const Seq &input) {
  model_trace.clear();
  Seq order = sort(input);
  return {order, model_trace};
}

// Sorting reads only next links: the prev links of a doubly linked list
// may hold anything.
void scramble_prev_links(YList *list) {
  for (YList *node = list; node != nullptr; node = node->next)
    node->prev = node;
}
void scramble_prev_links(YSList *) {}

template <typename Node>
Sorted run_library(Node *(*sort)(Node *, YCompareFunc), Node *list,
                   bool scramble = false) {
  if (scramble) scramble_prev_links(list);
  library_trace.clear();
  list = sort(list, compare_keys);
  Sorted out{contents(list), library_trace};
  if constexpr (std::is_same_v<Node, YList>)
    y_list_free(list);
  else
    y_slist_free(list);
  return out;
}

void expect_same(const Sorted &library, const Sorted &model, const char *what,
                 int round) {
  EXPECT_EQ(library.order, model.order) << what << ", round " << round;
  EXPECT_EQ(library.trace, model.trace) << what << ", round " << round;
}

void compare_with_models(const std::vector<Element> &elements, int round,
                         bool scramble) {
  Seq input;
  for (const Element &element : elements) input.push_back(&element);
  const Sorted merge_sorted = run_model(model_merge_sort, input);
  const Sorted natural_sorted = run_model(model_natural_sort, input);
  expect_same(run_library(y_list_sort,
                          build(input, y_list_prepend, y_list_reverse),
                          scramble),
              merge_sorted, "y_list_sort", round);
  expect_same(run_library(y_list_sort2,
                          build(input, y_list_prepend, y_list_reverse)),
              natural_sorted, "y_list_sort2", round);
  expect_same(run_library(y_slist_sort,
                          build(input, y_slist_prepend, y_slist_reverse)),
              merge_sorted, "y_slist_sort", round);
}

TEST(ListSortRandom, AllThreeSortsMatchTheModelOfTheirMerges) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 1500; ++round)
    compare_with_models(random_elements(random, 150, 12), round, false);
}

// Long lists, where the doubly linked sort takes its ranges from the end.
TEST(ListSortRandom, LongListsMatchTheModelToo) {
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round)
    compare_with_models(random_elements(random, 40000, 1 << (round % 12)),
                        round, round % 2 == 1);
}

}  // namespace
