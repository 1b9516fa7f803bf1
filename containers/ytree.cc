// Height-balanced binary search trees over untyped keys and values.
// Nodes come from one process-wide pool (a free list over an allocate-only
// memory chunk) guarded by the tree-node lock.
#include "containers/ytree.hh"

#include <type_traits>

#include "core/yarvo.h"
#include "core/ycheck.hh"
#include "core/yenum.hh"
#include "core/ymem.hh"
#include "core/ypool.hh"

namespace {

constexpr char kModuleName[] = "ytree";

using yarvo::internal::YTreeNode;

// ---- node pool -----------------------------------------------------------

constexpr unsigned int kNodeAreaSize = 1024;

// The tree-node lock is the pool's own; released nodes chain through right.
constinit yarvo::internal::FreeListPool<YTreeNode, &YTreeNode::right,
                                       yarvo::internal::CacheSlot::kTreeNodes>
    node_pool("Yarvo YTreeNode mem chunk", kNodeAreaSize);

// The memory chunks' area trees, the only trees in the library's own area
// order, are shared by every thread that allocates from a chunk: a node one
// thread inserts, another may remove. Their nodes bypass the thread caches,
// so that no cache takes on a node of a cache line that another thread's
// cache holds, and lines of nodes stay with one thread.
bool is_area_order(YCompareFunc compare) {
  return compare == yarvo::internal::compare_addresses;
}

YTreeNode *node_new(void *key, void *value, bool shared) {
  YTreeNode *node = shared ? node_pool.take_uncached() : node_pool.take();
  node->balance = 0;
  node->left = nullptr;
  node->right = nullptr;
  node->key = key;
  node->value = value;
  return node;
}

void node_release(YTreeNode *node, bool shared) {
  if (shared)
    node_pool.give_uncached(node, node);
  else
    node_pool.give(node);
}

// Calls visit for every node in post-order, each after the last read of
// its links.
template <typename Visit>
void visit_post_order(YTreeNode *node, Visit &visit) {
  if (node == nullptr) return;
  visit_post_order(node->right, visit);
  visit_post_order(node->left, visit);
  visit(node);
}

int count_nodes(const YTreeNode *node) {
  if (node == nullptr) return 0;
  return 1 + count_nodes(node->left) + count_nodes(node->right);
}

// A whole tree goes back lowest address first, so that the next trees
// take its nodes one after another in memory.
void node_release_all(YTreeNode *root, bool shared) {
  node_pool.give_all_in_address_order(
      static_cast<unsigned long>(count_nodes(root)), shared,
      [root](auto visit) { visit_post_order(root, visit); });
}

// ---- rotations and rebalancing -------------------------------------------
// Balance factors are updated arithmetically from the two factors before
// the rotation; no height is measured.

YTreeNode *rotate_left(YTreeNode *node) {
  YTreeNode *child = node->right;
  const int a = node->balance;
  const int b = child->balance;
  node->right = child->left;
  child->left = node;
  if (b <= 0) {
    child->balance = a >= 1 ? b - 1 : a + b - 2;
    node->balance = a - 1;
  } else {
    child->balance = a <= b ? a - 2 : b - 1;
    node->balance = a - b - 1;
  }
  return child;
}

YTreeNode *rotate_right(YTreeNode *node) {
  YTreeNode *child = node->left;
  const int a = node->balance;
  const int b = child->balance;
  node->left = child->right;
  child->right = node;
  if (b <= 0) {
    child->balance = b > a ? b + 1 : a + 2;
    node->balance = a - b + 1;
  } else {
    child->balance = a <= -1 ? b + 1 : a + b + 2;
    node->balance = a + 1;
  }
  return child;
}

YTreeNode *rebalance(YTreeNode *node) {
  if (node->balance < -1) {
    if (node->left->balance > 0) node->left = rotate_left(node->left);
    return rotate_right(node);
  }
  if (node->balance > 1) {
    if (node->right->balance < 0) node->right = rotate_right(node->right);
    return rotate_left(node);
  }
  return node;
}

// After the left subtree may have shrunk; old_balance is the left child's
// balance before the change.
YTreeNode *restore_left_balance(YTreeNode *node, int old_balance) {
  if (node->left == nullptr ||
      (node->left->balance != old_balance && node->left->balance == 0))
    node->balance++;
  return node->balance > 1 ? rebalance(node) : node;
}

YTreeNode *restore_right_balance(YTreeNode *node, int old_balance) {
  if (node->right == nullptr ||
      (node->right->balance != old_balance && node->right->balance == 0))
    node->balance--;
  return node->balance < -1 ? rebalance(node) : node;
}

// ---- comparisons -----------------------------------------------------------

// A comparison or search function the tree recognises as one of the
// library's own is called as a compile-time constant, so that the walks
// inline it; any other is called through its pointer. The memory chunks'
// area trees use the library's own pair.
template <YCompareFunc Function>
struct Known {
  int operator()(const void *a, const void *b) const {
    return Function(a, b);
  }
};

template <typename Walk>
decltype(auto) with_compare(YCompareFunc compare, Walk walk) {
  if (compare == yarvo::internal::compare_addresses)
    return walk(Known<yarvo::internal::compare_addresses>{});
  return walk(compare);
}

// Whether a walk compares in the area order, as is_area_order tells.
template <typename Compare>
constexpr bool kAreaOrder =
    std::is_same_v<Compare, Known<yarvo::internal::compare_addresses>>;

template <typename Walk>
decltype(auto) with_search(YCompareFunc search, Walk walk) {
  if (search == yarvo::internal::locate_atom)
    return walk(Known<yarvo::internal::locate_atom>{});
  return walk(search);
}

// Asks for both children while the comparison runs: a walk through a large
// tree meets a cache miss at every level, and the child it takes is then
// on its way before the comparison has chosen it. The insertion's walk
// needs it, as it chooses the link to follow without a branch; the other
// walks branch, and the processor runs ahead on its guess.
void prefetch_children(const YTreeNode *node) {
  __builtin_prefetch(node->left);
  __builtin_prefetch(node->right);
}

// ---- insertion and removal -----------------------------------------------

// A height-balanced tree of n nodes is at most 1.44 log2(n + 2) high; 96
// links cover every tree that fits in a 64-bit address space.
constexpr int kMaxPath = 96;

bool balance_in_range(const YTreeNode *node) {
  return node->balance >= -1 && node->balance <= 1;
}

// Insertion walks down once, keeping the links it passed, and back up only
// as far as a subtree grew: the same balance updates and the same rotation
// as the recursive insertion (a subtree whose balance becomes 0, or that
// is rotated, keeps its height, so nothing above it changes), without a
// call and a store per level on the way back.
template <typename Compare>
void insert_node(YTreeNode **root, Compare compare, void *key, void *value) {
  YTreeNode **path[kMaxPath];
  int depth = 0;
  YTreeNode **link = root;
  while (*link != nullptr) {
    YTreeNode *node = *link;
    prefetch_children(node);
    // The path bound holds while every balance on it is in range.
    Y_DEBUG_ASSERT(balance_in_range(node));
    const int c = compare(key, node->key);
    if (c == 0) {
      node->value = value;
      return;
    }
    Y_DEBUG_ASSERT(depth < kMaxPath);
    path[depth++] = link;
    link = c < 0 ? &node->left : &node->right;
  }
  YTreeNode *grown = node_new(key, value, kAreaOrder<Compare>);
  *link = grown;
  while (depth > 0) {
    YTreeNode **parent_link = path[--depth];
    YTreeNode *parent = *parent_link;
    parent->balance += parent->left == grown ? -1 : 1;
    if (parent->balance == 0) return;
    if (parent->balance < -1 || parent->balance > 1) {
      *parent_link = rebalance(parent);
      // A rotation after an insertion leaves a balanced subtree root.
      Y_DEBUG_ASSERT((*parent_link)->balance == 0);
      return;
    }
    grown = parent;
  }
}

// Detaches the leftmost node of the subtree into *leftmost and returns the
// subtree's new root.
YTreeNode *detach_leftmost(YTreeNode *node, YTreeNode **leftmost) {
  if (node->left == nullptr) {
    *leftmost = node;
    return node->right;
  }
  const int old_balance = node->left->balance;
  node->left = detach_leftmost(node->left, leftmost);
  return restore_left_balance(node, old_balance);
}

// The smallest key of the right subtree takes the removed node's place.
YTreeNode *replace_removed(YTreeNode *node) {
  if (node->right == nullptr) return node->left;
  const int old_balance = node->right->balance;
  YTreeNode *leftmost = nullptr;
  YTreeNode *right = detach_leftmost(node->right, &leftmost);
  leftmost->left = node->left;
  leftmost->right = right;
  leftmost->balance = node->balance;
  return restore_right_balance(leftmost, old_balance);
}

template <typename Compare>
YTreeNode *remove_node(Compare compare, YTreeNode *node, const void *key) {
  if (node == nullptr) return nullptr;
  // The rebalancing on the way back relies on balances in range.
  Y_DEBUG_ASSERT(balance_in_range(node));
  const int c = compare(key, node->key);
  if (c == 0) {
    YTreeNode *replacement = replace_removed(node);
    node_release(node, kAreaOrder<Compare>);
    return replacement;
  }
  if (c < 0) {
    if (node->left == nullptr) return node;
    const int old_balance = node->left->balance;
    node->left = remove_node(compare, node->left, key);
    return restore_left_balance(node, old_balance);
  }
  if (node->right == nullptr) return node;
  const int old_balance = node->right->balance;
  node->right = remove_node(compare, node->right, key);
  return restore_right_balance(node, old_balance);
}

// The walk of a lookup and of a search: toward(node key) is 0 at the node
// sought, negative when it lies to the left.
template <typename Toward>
void *find_value(const YTreeNode *node, Toward toward) {
  while (node != nullptr) {
    const int c = toward(node->key);
    if (c == 0) return node->value;
    node = c < 0 ? node->left : node->right;
  }
  return nullptr;
}

// ---- walks ---------------------------------------------------------------

// Each returns true once the callback asked to stop.
bool traverse_in_order(YTreeNode *node, YTraverseFunc func, void *data) {
  if (node == nullptr) return false;
  return traverse_in_order(node->left, func, data) ||
         func(node->key, node->value, data) ||
         traverse_in_order(node->right, func, data);
}

bool traverse_pre_order(YTreeNode *node, YTraverseFunc func, void *data) {
  if (node == nullptr) return false;
  return func(node->key, node->value, data) ||
         traverse_pre_order(node->left, func, data) ||
         traverse_pre_order(node->right, func, data);
}

bool traverse_post_order(YTreeNode *node, YTraverseFunc func, void *data) {
  if (node == nullptr) return false;
  return traverse_post_order(node->left, func, data) ||
         traverse_post_order(node->right, func, data) ||
         func(node->key, node->value, data);
}

}  // namespace

extern "C" {

YTree *y_tree_new(YCompareFunc key_compare_func) {
  Y_RETURN_VAL_IF_FAIL(key_compare_func != NULL, NULL);
  auto *tree = static_cast<YTree *>(y_malloc(sizeof(YTree)));
  tree->root = nullptr;
  tree->key_compare = key_compare_func;
  return tree;
}

void y_tree_destroy(YTree *tree) {
  Y_RETURN_IF_FAIL(tree != NULL);
  node_release_all(tree->root, is_area_order(tree->key_compare));
  y_free(tree);
}

void y_tree_insert(YTree *tree, void *key, void *value) {
  Y_RETURN_IF_FAIL(tree != NULL);
  with_compare(tree->key_compare, [&](auto compare) {
    insert_node(&tree->root, compare, key, value);
  });
}

void y_tree_remove(YTree *tree, const void *key) {
  Y_RETURN_IF_FAIL(tree != NULL);
  tree->root = with_compare(tree->key_compare, [&](auto compare) {
    return remove_node(compare, tree->root, key);
  });
}

void *y_tree_lookup(YTree *tree, const void *key) {
  Y_RETURN_VAL_IF_FAIL(tree != NULL, NULL);
  return with_compare(tree->key_compare, [&](auto compare) {
    return find_value(tree->root, [&](const void *node_key) {
      return compare(key, node_key);
    });
  });
}

void y_tree_traverse(YTree *tree, YTraverseFunc traverse_func,
                     YTraverseType traverse_type, void *data) {
  Y_RETURN_IF_FAIL(tree != NULL);
  Y_RETURN_IF_FAIL(traverse_func != NULL);
  if (tree->root == nullptr) return;
  switch (yarvo::internal::passed_number(traverse_type)) {
    case Y_IN_ORDER:
      traverse_in_order(tree->root, traverse_func, data);
      break;
    case Y_PRE_ORDER:
      traverse_pre_order(tree->root, traverse_func, data);
      break;
    case Y_POST_ORDER:
      traverse_post_order(tree->root, traverse_func, data);
      break;
    case Y_LEVEL_ORDER:
      y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING,
            "y_tree_traverse(): traverse type Y_LEVEL_ORDER isn't "
            "implemented.");
      break;
    default:
      break;
  }
}

void *y_tree_search(YTree *tree, YCompareFunc search_func, const void *data) {
  Y_RETURN_VAL_IF_FAIL(tree != NULL, NULL);
  Y_RETURN_VAL_IF_FAIL(search_func != NULL, NULL);
  return with_search(search_func, [&](auto search) {
    return find_value(tree->root, [&](const void *node_key) {
      return search(node_key, data);
    });
  });
}

int y_tree_height(YTree *tree) {
  Y_RETURN_VAL_IF_FAIL(tree != NULL, 0);
  return yarvo::internal::tree_node_height(tree->root);
}

int y_tree_nnodes(YTree *tree) {
  Y_RETURN_VAL_IF_FAIL(tree != NULL, 0);
  return count_nodes(tree->root);
}

}  // extern "C"
