// N-ary trees: nodes with parent, sibling and first-child links, their
// edits, queries and traversals. Nodes come from the YNode allocator stack,
// guarded by the node-allocator lock.
#include "containers/ynode_alloc.hh"
#include "core/ycheck.hh"
#include "core/yenum.hh"
#include "core/yarvo.h"

namespace {

// Builds trees in which a node points to its first child and the children form a doubly linked
// chain, each with a link back to the parent. Insertions check their arguments and then share
// link_child, which counts on the new node being a root with clear links. The traversals are
// templates over a visitor that returns true to stop; the public walk, search and count functions
// supply different visitors to them. Destroying a tree unlinks it first and then parks its sibling
// chains, children before parents, on the allocator stack. The elements stay the caller's: only
// nodes are released.
constexpr char kModuleName[] = "ynode";

// With ChainFreeList each node counts as one unit, so data needs no preparation before release,
// unlike a free list made of batches.
struct TreeNodes {
  using Node = YNode;
  using FreeList = yarvo::internal::ChainFreeList;
  static constexpr unsigned int kKind = 3;
  static constexpr yarvo::internal::CacheSlot kSlot =
      yarvo::internal::CacheSlot::kNaryNodes;
  static constexpr const char *kModule = kModuleName;
  static constexpr const char *kValidateName = "y_node_validate_allocator";
  static constexpr const char *kDefaultName = "Yarvo default YNode allocator";
};

constinit yarvo::internal::NodeAllocatorStack<TreeNodes> node_allocators;

// ---- structure ----------------------------------------------------------

// Releases a sibling chain with everything below it: each node's children
// first, then the whole chain in one step.
void release_chain(YNode *first) {
  YNode *last = first;
  unsigned int count = 0;
  for (YNode *node = first; node != nullptr; node = node->next) {
    // This must come before the node's own chain is parked, while its children link still belongs
    // to the tree.
    if (node->children != nullptr) release_chain(node->children);
    last = node;
    count += 1;
  }
  node_allocators.park(first, last, count);
}

YNode *last_sibling(YNode *node) {
  while (node->next != nullptr) node = node->next;
  return node;
}

// Links the root node into parent's children before sibling (at the end
// when sibling is NULL).
void link_child(YNode *parent, YNode *sibling, YNode *node) {
  node->parent = parent;
  if (sibling != nullptr) {
    node->prev = sibling->prev;
    if (sibling->prev != nullptr)
      sibling->prev->next = node;
    else
      parent->children = node;
    node->next = sibling;
    sibling->prev = node;
  } else if (parent->children != nullptr) {
    YNode *last = last_sibling(parent->children);
    last->next = node;
    node->prev = last;
  } else {
    parent->children = node;
  }
}

// ---- traversal ----------------------------------------------------------
// Depth is the number of levels still to enter, counting the node's own;
// -1 is unlimited. A walk returns true when the callback stopped it. Each
// walk reads a node's next sibling before visiting or entering the node.

int next_depth(int depth) { return depth == -1 ? -1 : depth - 1; }

// Whether a node is a leaf is judged at the moment of the call, so a callback that adds or removes
// children changes how a node visited later is classed.
bool selected(const YNode *node, YTraverseFlags flags) {
  return (flags & (node->children != nullptr ? Y_TRAVERSE_NON_LEAVES
                                              : Y_TRAVERSE_LEAVES)) != 0;
}

// A node that flags leave out returns false, so the walk goes on past it and still enters its
// children.
template <typename Visit>
bool visit(YNode *node, YTraverseFlags flags, Visit &func) {
  return selected(node, flags) && func(node);
}

// The children are read after the node's own visit, so the callback must not release the node it
// is given.
template <typename Visit>
bool pre_order(YNode *node, YTraverseFlags flags, int depth, Visit &func) {
  if (visit(node, flags, func)) return true;
  if (depth == 1) return false;
  for (YNode *child = node->children; child != nullptr;) {
    YNode *current = child;
    child = current->next;
    if (pre_order(current, flags, next_depth(depth), func)) return true;
  }
  return false;
}

// Nothing reads node after its visit, and the caller already holds the next sibling, so here a
// callback may release the node it is given.
template <typename Visit>
bool post_order(YNode *node, YTraverseFlags flags, int depth, Visit &func) {
  if (depth != 1) {
    for (YNode *child = node->children; child != nullptr;) {
      YNode *current = child;
      child = current->next;
      if (post_order(current, flags, next_depth(depth), func)) return true;
    }
  }
  return visit(node, flags, func);
}

// The node comes after its first child's subtree and before the others: A with children B, C and D
// gives B A C D.
template <typename Visit>
bool in_order(YNode *node, YTraverseFlags flags, int depth, Visit &func) {
  if (node->children == nullptr || depth == 1)
    return visit(node, flags, func);
  YNode *first = node->children;
  // Fetched before the first child is entered, so a callback may unlink that child without losing
  // the rest.
  YNode *child = first->next;
  if (in_order(first, flags, next_depth(depth), func)) return true;
  if (visit(node, flags, func)) return true;
  while (child != nullptr) {
    YNode *current = child;
    child = current->next;
    if (in_order(current, flags, next_depth(depth), func)) return true;
  }
  return false;
}

// Visits all children of node, then repeats below each child that has
// children; depth counts the children's level.
template <typename Visit>
bool level_below(YNode *node, YTraverseFlags flags, int depth, Visit &func) {
  for (YNode *child = node->children; child != nullptr;) {
    YNode *current = child;
    child = current->next;
    if (visit(current, flags, func)) return true;
  }
  if (depth == 1) return false;
  for (YNode *child = node->children; child != nullptr;) {
    YNode *current = child;
    child = current->next;
    if (current->children != nullptr &&
        level_below(current, flags, next_depth(depth), func))
      return true;
  }
  return false;
}

// level_below starts with the children, so the root needs its own visit here.
template <typename Visit>
bool level_order(YNode *root, YTraverseFlags flags, int depth, Visit &func) {
  if (visit(root, flags, func)) return true;
  if (depth == 1) return false;
  return level_below(root, flags, next_depth(depth), func);
}

// The stop result is dropped; visitors report through what they capture. Callers have already
// limited order to these four values.
template <typename Visit>
void traverse(YNode *root, unsigned int order, YTraverseFlags flags,
              int depth, Visit &func) {
  switch (order) {
    case Y_PRE_ORDER:
      pre_order(root, flags, depth, func);
      return;
    case Y_POST_ORDER:
      post_order(root, flags, depth, func);
      return;
    case Y_IN_ORDER:
      in_order(root, flags, depth, func);
      return;
    case Y_LEVEL_ORDER:
      level_order(root, flags, depth, func);
      return;
  }
}

}  // namespace

extern "C" {

// ---- allocator stack and nodes ------------------------------------------

void y_node_push_allocator(YAllocator *allocator) {
  node_allocators.push(allocator);
}

void y_node_pop_allocator(void) { node_allocators.pop(); }

YNode *y_node_new(void *data) {
  // take() leaves old contents in a recycled node. Clearing all four links makes it a root without
  // children, as the insertion functions require.
  YNode *node = node_allocators.take();
  node->data = data;
  node->next = nullptr;
  node->prev = nullptr;
  node->parent = nullptr;
  node->children = nullptr;
  return node;
}

void y_node_destroy(YNode *root) {
  Y_RETURN_IF_FAIL(root != NULL);
  // Unlinking clears next; without it, release_chain would run on into the node's siblings and
  // release them as well.
  if (!Y_NODE_IS_ROOT(root)) y_node_unlink(root);
  release_chain(root);
}

// The node keeps its children and becomes the root of its own tree. When it was the first child,
// the parent's children link moves on to the next sibling.
void y_node_unlink(YNode *node) {
  Y_RETURN_IF_FAIL(node != NULL);
  if (node->prev != nullptr)
    node->prev->next = node->next;
  else if (node->parent != nullptr)
    node->parent->children = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  node->parent = nullptr;
  node->next = nullptr;
  node->prev = nullptr;
}

// ---- insertion ----------------------------------------------------------

YNode *y_node_insert(YNode *parent, int position, YNode *node) {
  Y_RETURN_VAL_IF_FAIL(parent != NULL, node);
  Y_RETURN_VAL_IF_FAIL(node != NULL, NULL);
  Y_RETURN_VAL_IF_FAIL_AS(Y_NODE_IS_ROOT(node), "Y_NODE_IS_ROOT (node)", node);
  // node is a root, so the only way to close a cycle is to insert it into its own tree, which this
  // check refuses.
  Y_RETURN_VAL_IF_FAIL_AS(y_node_get_root(parent) != node,
                          "y_node_get_root (parent) != node", node);
  // A NULL sibling means append, which covers negative positions, positions past the end and a
  // parent without children. With two children, position 1 links before the second and 2 appends.
  YNode *sibling = nullptr;
  if (position == 0)
    sibling = parent->children;
  else if (position > 0)
    sibling = y_node_nth_child(parent, static_cast<unsigned int>(position));
  link_child(parent, sibling, node);
  return node;
}

// Returns node whether it was linked or refused. A NULL sibling appends; any other must be a child
// of parent, or node would be spliced into a different family's chain.
YNode *y_node_insert_before(YNode *parent, YNode *sibling, YNode *node) {
  Y_RETURN_VAL_IF_FAIL(parent != NULL, node);
  Y_RETURN_VAL_IF_FAIL(node != NULL, node);
  Y_RETURN_VAL_IF_FAIL_AS(Y_NODE_IS_ROOT(node), "Y_NODE_IS_ROOT (node)", node);
  if (sibling != nullptr)
    Y_RETURN_VAL_IF_FAIL(sibling->parent == parent, node);
  Y_RETURN_VAL_IF_FAIL_AS(y_node_get_root(parent) != node,
                          "y_node_get_root (parent) != node", node);
  link_child(parent, sibling, node);
  return node;
}

YNode *y_node_prepend(YNode *parent, YNode *node) {
  // Checked here because parent->children is read before the call below can make its own check.
  // Without children, the NULL sibling makes this an append, which is the same place.
  Y_RETURN_VAL_IF_FAIL(parent != NULL, node);
  return y_node_insert_before(parent, parent->children, node);
}

// ---- ancestry and shape -------------------------------------------------

YNode *y_node_get_root(YNode *node) {
  Y_RETURN_VAL_IF_FAIL(node != NULL, NULL);
  while (node->parent != nullptr) node = node->parent;
  return node;
}

// The climb starts at the parent, so a node is not its own ancestor.
int y_node_is_ancestor(YNode *node, YNode *descendant) {
  Y_RETURN_VAL_IF_FAIL(node != NULL, FALSE);
  Y_RETURN_VAL_IF_FAIL(descendant != NULL, FALSE);
  for (YNode *up = descendant->parent; up != nullptr; up = up->parent)
    if (up == node) return TRUE;
  return FALSE;
}

// Counts the node itself: a root has depth 1, its children 2, and NULL gives 0.
unsigned int y_node_depth(YNode *node) {
  unsigned int depth = 0;
  for (; node != nullptr; node = node->parent) ++depth;
  return depth;
}

// Swaps next and prev in each child, then makes the old last child the first. Only this level
// turns round; the subtrees move along unchanged.
void y_node_reverse_children(YNode *node) {
  Y_RETURN_IF_FAIL(node != NULL);
  YNode *last = nullptr;
  for (YNode *child = node->children; child != nullptr;) {
    last = child;
    child = last->next;
    last->next = last->prev;
    last->prev = child;
  }
  node->children = last;
}

// Counts levels, so a lone node has height 1 and NULL has 0. It visits the whole tree and recurses
// as deep as it goes.
unsigned int y_node_max_height(YNode *root) {
  if (root == nullptr) return 0;
  unsigned int tallest = 0;
  for (YNode *child = root->children; child != nullptr; child = child->next) {
    unsigned int height = y_node_max_height(child);
    if (height > tallest) tallest = height;
  }
  return tallest + 1;
}

// ---- traversal ----------------------------------------------------------

void y_node_traverse(YNode *root, YTraverseType order_type,
                     YTraverseFlags flags, int depth, YNodeTraverseFunc func,
                     void *data) {
  const unsigned int order = yarvo::internal::passed_number(order_type);
  Y_RETURN_IF_FAIL(root != NULL);
  Y_RETURN_IF_FAIL(func != NULL);
  // order is unsigned, so this single comparison bounds it on both sides.
  Y_RETURN_IF_FAIL(order <= Y_LEVEL_ORDER);
  Y_RETURN_IF_FAIL(flags <= Y_TRAVERSE_MASK);
  // 0 must be refused: next_depth would turn it into -1, which means unlimited.
  Y_RETURN_IF_FAIL(depth == -1 || depth > 0);
  auto call = [func, data](YNode *node) { return func(node, data) != FALSE; };
  traverse(root, order, flags, depth, call);
}

// Compares element pointers, not contents, and returns the first match in the chosen order. Nodes
// left out by flags are not compared, though their children are still searched.
YNode *y_node_find(YNode *root, YTraverseType order_type,
                   YTraverseFlags flags, void *data) {
  const unsigned int order = yarvo::internal::passed_number(order_type);
  Y_RETURN_VAL_IF_FAIL(root != NULL, NULL);
  Y_RETURN_VAL_IF_FAIL(order <= Y_LEVEL_ORDER, NULL);
  Y_RETURN_VAL_IF_FAIL(flags <= Y_TRAVERSE_MASK, NULL);
  YNode *found = nullptr;
  auto match = [&found, data](YNode *node) {
    if (node->data != data) return false;
    found = node;
    return true;
  };
  traverse(root, order, flags, -1, match);
  return found;
}

unsigned int y_node_n_nodes(YNode *root, YTraverseFlags flags) {
  Y_RETURN_VAL_IF_FAIL(root != NULL, 0);
  Y_RETURN_VAL_IF_FAIL(flags <= Y_TRAVERSE_MASK, 0);
  unsigned int count = 0;
  auto add = [&count](YNode *) {
    // Returning false throughout keeps the walk going to the end. A root with two leaves counts 3
    // with both flags, 2 for leaves and 1 for non-leaves.
    ++count;
    return false;
  };
  pre_order(root, flags, -1, add);
  return count;
}

// ---- children -----------------------------------------------------------

YNode *y_node_last_child(YNode *node) {
  Y_RETURN_VAL_IF_FAIL(node != NULL, NULL);
  return node->children != nullptr ? last_sibling(node->children) : nullptr;
}

// Counts from 0 and returns NULL past the end, which y_node_insert relies on to append.
YNode *y_node_nth_child(YNode *node, unsigned int n) {
  Y_RETURN_VAL_IF_FAIL(node != NULL, NULL);
  YNode *child = node->children;
  while (n > 0 && child != nullptr) {
    child = child->next;
    --n;
  }
  return child;
}

unsigned int y_node_n_children(YNode *node) {
  Y_RETURN_VAL_IF_FAIL(node != NULL, 0);
  unsigned int count = 0;
  for (YNode *child = node->children; child != nullptr; child = child->next)
    ++count;
  return count;
}

// Looks at direct children only; y_node_find searches the whole tree.
YNode *y_node_find_child(YNode *node, YTraverseFlags flags, void *data) {
  Y_RETURN_VAL_IF_FAIL(node != NULL, NULL);
  Y_RETURN_VAL_IF_FAIL(flags <= Y_TRAVERSE_MASK, NULL);
  for (YNode *child = node->children; child != nullptr; child = child->next)
    if (child->data == data && selected(child, flags)) return child;
  return nullptr;
}

int y_node_child_position(YNode *node, YNode *child) {
  Y_RETURN_VAL_IF_FAIL(node != NULL, -1);
  Y_RETURN_VAL_IF_FAIL(child != NULL, -1);
  // Answers at once for a node from another family, without walking the chain.
  Y_RETURN_VAL_IF_FAIL(child->parent == node, -1);
  int position = 0;
  for (YNode *at = node->children; at != nullptr; at = at->next, ++position)
    if (at == child) return position;
  return -1;
}

// Gives the first child holding this pointer, counted from 0, or -1 when there is none.
int y_node_child_index(YNode *node, void *data) {
  Y_RETURN_VAL_IF_FAIL(node != NULL, -1);
  int position = 0;
  for (YNode *at = node->children; at != nullptr; at = at->next, ++position)
    if (at->data == data) return position;
  return -1;
}

YNode *y_node_first_sibling(YNode *node) {
  Y_RETURN_VAL_IF_FAIL(node != NULL, NULL);
  while (node->prev != nullptr) node = node->prev;
  return node;
}

YNode *y_node_last_sibling(YNode *node) {
  Y_RETURN_VAL_IF_FAIL(node != NULL, NULL);
  return last_sibling(node);
}

void y_node_children_foreach(YNode *node, YTraverseFlags flags,
                             YNodeForeachFunc func, void *data) {
  Y_RETURN_IF_FAIL(node != NULL);
  Y_RETURN_IF_FAIL(flags <= Y_TRAVERSE_MASK);
  Y_RETURN_IF_FAIL(func != NULL);
  for (YNode *child = node->children; child != nullptr;) {
    YNode *current = child;
    // Read before the call, so func may unlink or release the child it is given. Its next sibling
    // must stay in place, as the loop goes there next.
    child = current->next;
    if (selected(current, flags)) func(current, data);
  }
}

}  // extern "C"
