// The lookups, counts, walks and copies that both list kinds offer, and the
// argument checks they share, run once for each kind.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/containers/ylist_cases.hh"
#include "tests/support/ytest.hh"

namespace {

using namespace ylist_cases;

// Each kind's functions under one set of names: their names differ only in
// the prefix, which the check messages carry along with the module.
#define LIST_KIND_CALLS(prefix)                                \
  static constexpr const char *kPrefix = #prefix;              \
  static constexpr auto prepend = prefix##prepend;             \
  static constexpr auto reverse = prefix##reverse;             \
  static constexpr auto free = prefix##free;                   \
  static constexpr auto nth = prefix##nth;                     \
  static constexpr auto nth_data = prefix##nth_data;           \
  static constexpr auto find = prefix##find;                   \
  static constexpr auto find_custom = prefix##find_custom;     \
  static constexpr auto position = prefix##position;           \
  static constexpr auto index = prefix##index;                 \
  static constexpr auto last = prefix##last;                   \
  static constexpr auto length = prefix##length;               \
  static constexpr auto foreach = prefix##foreach;             \
  static constexpr auto copy = prefix##copy;                   \
  static constexpr auto insert_sorted = prefix##insert_sorted; \
  static constexpr auto sort = prefix##sort;

// Gathers the doubly linked functions as static constants, so one test body written against K::
// compiles for each kind. The tests use the type alone; kModule and kPrefix give the module and
// function names expected in a failed check.
struct DoublyLinked {
  using Node = YList;
  static constexpr const char *kModule = "ylist";
  LIST_KIND_CALLS(y_list_)
};

struct SinglyLinked {
  using Node = YSList;
  static constexpr const char *kModule = "yslist";
  LIST_KIND_CALLS(y_slist_)
};

template <typename Kind>
class ListWalks : public testing::Test {
 protected:
  using Node = typename Kind::Node;

  // Prepending stores the elements backwards, so the final reverse restores their order: {1, 2, 3}
  // is built as 3, 2, 1 and comes back as 1, 2, 3. The caller owns the nodes and frees them
  // through the same kind.
  static Node *list_of(std::initializer_list<int> elements) {
    Node *list = nullptr;
    for (int element : elements) list = Kind::prepend(list, P(element));
    return Kind::reverse(list);
  }

  // The elements in order; for a doubly linked list, after checking that
  // every prev link mirrors next.
  static Items items(Node *list) {
    Items out;
    const Node *prev = nullptr;
    for (Node *node = list; node != nullptr; prev = node, node = node->next) {
      // Node depends on Kind, so this branch is dropped at compile time for a node type without a
      // prev member. The local prev trails node by one step and starts as null, so the first
      // node's prev must be null too.
      if constexpr (requires { node->prev; }) {
        EXPECT_EQ(node->prev, prev);
      }
      out.push_back(N(node->data));
    }
    return out;
  }
};

using Kinds = testing::Types<DoublyLinked, SinglyLinked>;
TYPED_TEST_SUITE(ListWalks, Kinds);

// Returns 0 for a match, when the element is double the data. The relation shows which argument is
// which: data 1 matches element 2, but with the two exchanged it would match no integer at all.
int compare_to_twice(const void *element, const void *data) {
  return N(element) == 2 * N(data) ? 0 : 1;
}

void add_to_sum(void *element, void *sum) {
  *static_cast<std::intptr_t *>(sum) += N(element);
}

TYPED_TEST(ListWalks, PositionsAndLookups) {
  using K = TypeParam;
  auto *list = this->list_of({1, 2, 3, 2});
  auto *third = list->next->next;
  EXPECT_EQ(K::nth(list, 2), third);
  EXPECT_EQ(K::nth(list, 4), nullptr);
  // The walk has to end with the list however large the index is; read as a signed number, this
  // one would be -1.
  EXPECT_EQ(K::nth(list, UINT_MAX), nullptr);
  EXPECT_EQ(K::nth(nullptr, 0), nullptr);
  EXPECT_EQ(K::nth_data(list, 3), P(2));
  EXPECT_EQ(K::nth_data(list, 4), nullptr);
  EXPECT_EQ(K::nth_data(list, 9), nullptr);
  // The value 2 sits at positions 1 and 3, and both find and the index call below must settle on
  // the first.
  EXPECT_EQ(K::find(list, P(2)), list->next);
  EXPECT_EQ(K::find(list, P(7)), nullptr);
  // 1 doubled is 2, the second node; 5 and 9 would need elements 10 and 18.
  EXPECT_EQ(K::find_custom(list, P(1), compare_to_twice), list->next);
  EXPECT_EQ(K::find_custom(list, P(5), compare_to_twice), nullptr);
  EXPECT_EQ(K::find_custom(list, P(9), compare_to_twice), nullptr);
  EXPECT_EQ(K::position(list, third), 2);
  // A walk that starts at the third node cannot meet the head, so a node before the start counts
  // as absent.
  EXPECT_EQ(K::position(third, list), -1);
  EXPECT_EQ(K::index(list, P(2)), 1);
  EXPECT_EQ(K::index(list, P(7)), -1);
  EXPECT_EQ(K::last(third), third->next);
  EXPECT_EQ(K::last(nullptr), nullptr);
  EXPECT_EQ(K::length(list), 4u);
  EXPECT_EQ(K::length(third), 2u);
  EXPECT_EQ(K::length(nullptr), 0u);
  std::intptr_t sum = 0;
  K::foreach(list, add_to_sum, &sum);
  EXPECT_EQ(sum, 8);
  K::free(list);
}

TYPED_TEST(ListWalks, CopyHasNodesOfItsOwn) {
  using K = TypeParam;
  auto *list = this->list_of({1, 2, 3});
  auto *copy = K::copy(list);
  EXPECT_EQ(this->items(copy), (Items{1, 2, 3}));
  // Walks both lists in step and compares addresses, since equal contents alone would not show
  // that the nodes are separate.
  for (auto *a = list, *b = copy; a != nullptr; a = a->next, b = b->next)
    EXPECT_NE(a, b);
  EXPECT_EQ(this->items(list), (Items{1, 2, 3}));
  EXPECT_EQ(K::copy(nullptr), nullptr);
  // Freeing both lists is valid only because they share no node.
  K::free(copy);
  K::free(list);
}

TYPED_TEST(ListWalks, NullFunctionsAreRefusedAndTheListReturned) {
  using K = TypeParam;
  using Node = typename K::Node;
  auto *list = this->list_of({2, 1});
  struct Case {
    std::string function;
    const char *expression;
    Node *(*call)(Node *);
  };
  const Case kCases[] = {
      {std::string(K::kPrefix) + "find_custom", "func != NULL",
       [](Node *l) { return K::find_custom(l, P(1), nullptr); }},
      {std::string(K::kPrefix) + "foreach", "func != NULL",
       [](Node *l) {
         // The lambda hands back its own argument so that this call fits the signature the other
         // cases use.
         K::foreach(l, nullptr, nullptr);
         return l;
       }},
      {std::string(K::kPrefix) + "insert_sorted", "func != NULL",
       [](Node *l) { return K::insert_sorted(l, P(1), nullptr); }},
      {std::string(K::kPrefix) + "sort", "compare_func != NULL",
       [](Node *l) { return K::sort(l, nullptr); }},
  };
  for (const Case &c : kCases) {
    ytest::LogRecorder recorder;
    EXPECT_EQ(c.call(list), list) << c.function;
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, K::kModule, c.function,
                                      c.expression));
    EXPECT_EQ(this->items(list), (Items{2, 1})) << c.function;
  }
  K::free(list);
}

}  // namespace
