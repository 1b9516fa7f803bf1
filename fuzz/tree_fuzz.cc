// Sequences of insertions, removals, lookups, searches and walks on two
// balanced trees, checked against std::map: contents, key order, the kept
// first key of equal keys, the shape the walks report, the balance factors
// and the height bound of a height-balanced tree.
//
// Input: a stream of operations, each an opcode byte and its operands.
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "containers/ytree.hh"
#include "core/yarvo.h"
#include "fuzz/yfuzz.hh"

// Calls y_tree_traverse() from C, where any number is a valid order.
extern "C" void yfuzz_tree_traverse(YTree *tree, YTraverseFunc func, int order,
                                    void *data);

namespace {

// A key is a number with a variant bit: keys of one number compare equal
// whatever their variant, so the tree must keep the first one inserted.
uintptr_t make_key(unsigned int number, bool variant) {
  return (uintptr_t{number} << 1 | (variant ? 1 : 0)) + 2;
}
unsigned int number_of(const void *key) {
  return static_cast<unsigned int>((reinterpret_cast<uintptr_t>(key) - 2) >> 1);
}
void *as_pointer(uintptr_t value) { return reinterpret_cast<void *>(value); }

int compare_keys(const void *a, const void *b) {
  const unsigned int x = number_of(a), y = number_of(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// What the model keeps for each number: the stored key and the value.
struct Entry {
  uintptr_t key;
  uintptr_t value;
};
using Model = std::map<unsigned int, Entry>;

struct Visit {
  uintptr_t key;
  uintptr_t value;
};
struct Walk {
  std::vector<Visit> visits;
  size_t stop_after;  // 0: never stop
};

int record_visit(void *key, void *value, void *data) {
  auto *walk = static_cast<Walk *>(data);
  walk->visits.push_back(
      {reinterpret_cast<uintptr_t>(key), reinterpret_cast<uintptr_t>(value)});
  return walk->stop_after != 0 && walk->visits.size() == walk->stop_after;
}

// Search function that looks for one number.
int seek_number(const void *node_key, const void *wanted) {
  return compare_keys(wanted, node_key);
}

// Inserting a pre-order sequence into an unbalanced search tree rebuilds
// the shape it came from; its post-order must be the tree's post-order.
struct Shape {
  unsigned int number;
  std::unique_ptr<Shape> left, right;
};

void insert_shape(std::unique_ptr<Shape> &node, unsigned int number) {
  if (!node) {
    node = std::make_unique<Shape>();
    node->number = number;
    return;
  }
  insert_shape(number < node->number ? node->left : node->right, number);
}

void post_order_of(const Shape *node, std::vector<unsigned int> &out) {
  if (node == nullptr) return;
  post_order_of(node->left.get(), out);
  post_order_of(node->right.get(), out);
  out.push_back(node->number);
}

std::vector<Visit> walk(YTree *tree, int order, size_t stop_after) {
  Walk walk{{}, stop_after};
  yfuzz_tree_traverse(tree, record_visit, order, &walk);
  return walk.visits;
}

// The fewest nodes of a height-balanced tree of the given height.
int fewest_nodes(int height) {
  int shorter = 0, taller = 1;  // heights 0 and 1
  if (height == 0) return 0;
  for (int h = 1; h < height; ++h) {
    const int next = taller + shorter + 1;
    shorter = taller;
    taller = next;
  }
  return taller;
}

// The whole structure against the model, through the public interface and
// the consistency walk.
void check_tree(YTree *tree, const Model &model) {
  const std::vector<Visit> in_order = walk(tree, Y_IN_ORDER, 0);
  YFUZZ_CHECK(in_order.size() == model.size());
  size_t i = 0;
  for (const auto &[number, entry] : model) {
    YFUZZ_CHECK(in_order[i].key == entry.key);
    YFUZZ_CHECK(in_order[i].value == entry.value);
    ++i;
  }

  const std::vector<Visit> pre = walk(tree, Y_PRE_ORDER, 0);
  const std::vector<Visit> post = walk(tree, Y_POST_ORDER, 0);
  YFUZZ_CHECK(pre.size() == model.size() && post.size() == model.size());
  std::unique_ptr<Shape> shape;
  for (const Visit &visit : pre) insert_shape(shape, number_of(as_pointer(visit.key)));
  std::vector<unsigned int> rebuilt;
  post_order_of(shape.get(), rebuilt);
  for (size_t j = 0; j < post.size(); ++j)
    YFUZZ_CHECK(rebuilt[j] == number_of(as_pointer(post[j].key)));

  const int n = static_cast<int>(model.size());
  YFUZZ_CHECK(y_tree_nnodes(tree) == n);
  const int height = y_tree_height(tree);
  // Between a complete tree and the sparsest height-balanced one.
  YFUZZ_CHECK(height >= static_cast<int>(std::ceil(std::log2(n + 1.0))));
  YFUZZ_CHECK(n >= fewest_nodes(height));

  yfuzz::LogCounter log;
  yarvo::internal::y_tree_node_check(tree->root);
  YFUZZ_CHECK(log.total() == 0);
}

constexpr unsigned int kTrees = 2;

struct Trees {
  YTree *tree[kTrees];
  Model model[kTrees];
  Trees() {
    for (YTree *&t : tree) t = y_tree_new(compare_keys);
  }
  ~Trees() {
    for (YTree *t : tree) y_tree_destroy(t);
  }
};

void run_operation(yfuzz::Reader &in, Trees &trees) {
  const uint8_t op = in.byte();
  const unsigned int which = op >> 7;
  YTree *&tree = trees.tree[which];
  Model &model = trees.model[which];
  const unsigned int number = in.byte();
  switch (op % 9) {
    case 0: {  // insert
      const uintptr_t key = make_key(number, op & 0x40);
      const uintptr_t value = in.word() | 1;
      y_tree_insert(tree, as_pointer(key), as_pointer(value));
      auto [slot, fresh] = model.try_emplace(number, Entry{key, value});
      if (!fresh) slot->second.value = value;
      break;
    }
    case 1: {  // insert a run, ascending or descending
      const unsigned int length = in.below(64);
      for (unsigned int k = 0; k < length; ++k) {
        const unsigned int n = (op & 0x40) ? number + k : number + 64 - k;
        const uintptr_t key = make_key(n, false);
        y_tree_insert(tree, as_pointer(key), as_pointer(key));
        model.try_emplace(n, Entry{key, key}).first->second.value = key;
      }
      break;
    }
    case 2:  // remove
      y_tree_remove(tree, as_pointer(make_key(number, op & 0x40)));
      model.erase(number);
      break;
    case 3: {  // remove a run
      const unsigned int length = in.below(64);
      for (unsigned int k = 0; k < length; ++k) {
        y_tree_remove(tree, as_pointer(make_key(number + k, false)));
        model.erase(number + k);
      }
      break;
    }
    case 4: {  // lookup and search
      const auto found = model.find(number);
      void *expected = found == model.end() ? nullptr : as_pointer(found->second.value);
      YFUZZ_CHECK(y_tree_lookup(tree, as_pointer(make_key(number, true))) == expected);
      YFUZZ_CHECK(y_tree_search(tree, seek_number,
                                as_pointer(make_key(number, false))) == expected);
      break;
    }
    case 5: {  // a walk that stops early
      const int order = static_cast<int>(in.byte() % 6) - 1;  // -1 to 4
      const size_t stop_after = in.byte() % 8;
      yfuzz::LogCounter log;
      const std::vector<Visit> visits = walk(tree, order, stop_after);
      const bool supported = order >= Y_IN_ORDER && order <= Y_POST_ORDER;
      const size_t expected = !supported ? 0
                              : stop_after == 0 ? model.size()
                              : std::min(stop_after, model.size());
      YFUZZ_CHECK(visits.size() == expected);
      YFUZZ_CHECK(log.total() ==
                  (order == Y_LEVEL_ORDER && !model.empty() ? 1u : 0u));
      if (order == Y_IN_ORDER) {
        auto it = model.begin();
        for (const Visit &visit : visits) YFUZZ_CHECK(visit.key == (it++)->second.key);
      }
      break;
    }
    case 6:  // a fresh tree; the old nodes go back to the pool
      y_tree_destroy(tree);
      tree = y_tree_new(compare_keys);
      model.clear();
      break;
    default:
      check_tree(tree, model);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  yfuzz::Reader in(data, size);
  Trees trees;
  while (!in.empty()) run_operation(in, trees);
  for (unsigned int i = 0; i < kTrees; ++i) check_tree(trees.tree[i], trees.model[i]);
  return 0;
}
