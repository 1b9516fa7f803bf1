/*
 * Checks n-ary tree nodes: traversal, insertion and removal, queries, refused arguments and the
 * allocators the nodes come from. Trees are written as short strings, which parse turns into nodes
 * and shape turns back into text while checking the links, so a test can state a whole structure
 * before and after an edit. Traversals report through a Walk that record fills in. Tests of bad
 * arguments put a LogRecorder in place before the call and expect exactly one failed check.
 * Several tests also compare node addresses, which depend on the order in which nodes were
 * released.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// Each node holds one letter in its data pointer.
void *P(char letter) { return reinterpret_cast<void *>(std::intptr_t{letter}); }
char L(const YNode *node) {
  return static_cast<char>(reinterpret_cast<std::intptr_t>(node->data));
}

// Builds a tree from "A(B(D)E)": a letter, then its children in brackets.
YNode *parse(const char *&text) {
  // The cursor is passed by reference, so each recursive call leaves it just after the subtree it
  // has read. For "A(B(D)E)", the call for B consumes "B(D)" and the loop for A goes on at E.
  // Brackets must balance, as the loop ends only on ')'.
  YNode *node = y_node_new(P(*text++));
  if (*text == '(') {
    ++text;
    while (*text != ')') y_node_insert(node, -1, parse(text));
    ++text;
  }
  return node;
}
// Takes the pointer by value, giving parse a cursor it can move while callers pass a string
// literal directly. The caller owns the returned root.
YNode *tree(const char *text) { return parse(text); }

// The same notation back, after checking every parent and sibling link.
std::string shape(const YNode *node) {
  // A leaf is its letter alone, without brackets, so the result matches the text that parse reads.
  // Links are checked from the parent's side, which means the links of the node passed in first
  // are not looked at.
  std::string out(1, L(node));
  if (node->children == nullptr) return out;
  out += '(';
  const YNode *prev = nullptr;
  for (const YNode *child = node->children; child != nullptr;
       prev = child, child = child->next) {
    EXPECT_EQ(child->parent, node) << L(child);
    EXPECT_EQ(child->prev, prev) << L(child);
    out += shape(child);
  }
  return out + ')';
}

// Where a letter occurs twice, the result is the first one in pre-order.
YNode *find(YNode *root, char letter) {
  return y_node_find(root, Y_PRE_ORDER, Y_TRAVERSE_ALL, P(letter));
}

// Options and result of one traversal, handed to record through the callback's data pointer.
struct Walk {
  std::string visited;
  size_t stop_after = 0;  // 0: never stop
  bool destroy = false;   // destroy each visited node
};

int record(YNode *node, void *data) {
  auto *walk = static_cast<Walk *>(data);
  // The letter has to be read before the node may be destroyed. The stop test below relies on the
  // text collected so far and not on the node, so it still works after the destruction.
  walk->visited += L(node);
  if (walk->destroy) y_node_destroy(node);
  return walk->stop_after != 0 && walk->visited.size() >= walk->stop_after;
}

// The Walk comes in by value: the callback writes to this copy, and a caller can pass the same
// options again with visited still empty. The pointer given to the traversal is valid only until
// this function returns.
std::string traverse(YNode *root, YTraverseType order, YTraverseFlags flags,
                     int depth, Walk walk = {}) {
  y_node_traverse(root, order, flags, depth, record, &walk);
  return walk.visited;
}

// ---- traversal ----------------------------------------------------------

TEST(NodeTraversal, OrdersFlagsAndDepths) {
  struct Case {
    const char *tree;
    YTraverseType order;
    YTraverseFlags flags;
    // Counts levels with the root as 1; -1 sets no limit.
    int depth;
    const char *visited;
  };
  const YTraverseFlags kAll = Y_TRAVERSE_ALL;
  const YTraverseFlags kLeaves = Y_TRAVERSE_LEAVES;
  const YTraverseFlags kNonLeaves = Y_TRAVERSE_NON_LEAVES;
  // In-order visits the first child's subtree, then the node, then its other children: for
  // "A(B(D(G))E(F))" that is GDB, A, FE. With depth 3, G on the fourth level is cut off and DBAFE
  // remains. The flags look at real children, not at the cut: at depth 2 neither B nor E is a
  // leaf, so a walk for leaves visits nothing, while at depth 3 it finds F but not D. Flags of 0
  // select no node.
  const Case kCases[] = {
      {"A(B(D)E)", Y_PRE_ORDER, kAll, -1, "ABDE"},
      {"A(B(D)E)", Y_POST_ORDER, kAll, -1, "DBEA"},
      {"A(B(D)E)", Y_IN_ORDER, kAll, -1, "DBAE"},
      {"A(B(D)E)", Y_LEVEL_ORDER, kAll, -1, "ABED"},
      {"A(B(D(G))E(F))", Y_PRE_ORDER, kAll, -1, "ABDGEF"},
      {"A(B(D(G))E(F))", Y_POST_ORDER, kAll, -1, "GDBFEA"},
      {"A(B(D(G))E(F))", Y_IN_ORDER, kAll, -1, "GDBAFE"},
      {"A(B(D(G))E(F))", Y_LEVEL_ORDER, kAll, -1, "ABEDGF"},
      // Level order finishes one child's subtree before the next child's.
      {"A(B(C(H)D(I))E(F(J)))", Y_LEVEL_ORDER, kAll, -1, "ABECDHIFJ"},
      // Depth limits.
      {"A(B(D(G))E(F))", Y_PRE_ORDER, kAll, 2, "ABE"},
      {"A(B(D(G))E(F))", Y_POST_ORDER, kAll, 2, "BEA"},
      {"A(B(D(G))E(F))", Y_IN_ORDER, kAll, 2, "BAE"},
      {"A(B(D(G))E(F))", Y_LEVEL_ORDER, kAll, 2, "ABE"},
      {"A(B(D(G))E(F))", Y_LEVEL_ORDER, kAll, 3, "ABEDF"},
      {"A(B(D(G))E(F))", Y_IN_ORDER, kAll, 3, "DBAFE"},
      {"A(B(D(G))E(F))", Y_PRE_ORDER, kAll, 1, "A"},
      {"A(B(D(G))E(F))", Y_LEVEL_ORDER, kAll, 1, "A"},
      // Flags: a node with children is a non-leaf at any depth limit.
      {"A(B(D(G))E(F))", Y_PRE_ORDER, kLeaves, -1, "GF"},
      {"A(B(D(G))E(F))", Y_LEVEL_ORDER, kNonLeaves, -1, "ABED"},
      {"A(B(D(G))E(F))", Y_IN_ORDER, kNonLeaves, -1, "DBAE"},
      {"A(B(D(G))E(F))", Y_POST_ORDER, kLeaves, 1, ""},
      {"A(B(D(G))E(F))", Y_PRE_ORDER, kLeaves, 2, ""},
      {"A(B(D(G))E(F))", Y_LEVEL_ORDER, kLeaves, 3, "F"},
      {"A(B(D(G))E(F))", Y_PRE_ORDER, kNonLeaves, 3, "ABDE"},
      {"A(B(D(G))E(F))", Y_PRE_ORDER, 0, -1, ""},
      {"A", Y_IN_ORDER, kLeaves, 1, "A"},
      {"A", Y_POST_ORDER, kNonLeaves, -1, ""},
  };
  for (const Case &c : kCases) {
    YNode *root = tree(c.tree);
    EXPECT_EQ(traverse(root, c.order, c.flags, c.depth), c.visited)
        << c.tree << " order " << c.order << " flags " << c.flags
        << " depth " << c.depth;
    y_node_destroy(root);
  }
}

TEST(NodeTraversal, TrueFromTheCallbackStopsAtOnce) {
  YNode *root = tree("A(B(D(G))E(F))");
  const YTraverseType kOrders[] = {Y_IN_ORDER, Y_PRE_ORDER, Y_POST_ORDER,
                                   Y_LEVEL_ORDER};
  // Each entry is the start of the full walk in the matching kOrders row; in-order, for instance,
  // would go on from GDB to AFE. The third call returns true, so a fourth letter would mean that
  // the walk went on.
  const char *kFirstThree[] = {"GDB", "ABD", "GDB", "ABE"};
  for (int i = 0; i < 4; ++i) {
    Walk walk;
    walk.stop_after = 3;
    EXPECT_EQ(traverse(root, kOrders[i], Y_TRAVERSE_ALL, -1, walk),
              kFirstThree[i]);
  }
  y_node_destroy(root);
}

TEST(NodeTraversal, CallbackMayDestroyTheNodeItIsGiven) {
  Walk destroying;
  destroying.destroy = true;
  YNode *root = tree("A(B(D(G))E(F)C)");
  // G, F and C are leaves when the walk reaches them. Destroying G and F leaves D and E childless,
  // but pre-order has already passed both, so they are neither visited nor destroyed.
  EXPECT_EQ(traverse(root, Y_PRE_ORDER, Y_TRAVERSE_LEAVES, -1, destroying),
            "GFC");
  EXPECT_EQ(shape(root), "A(B(D)E)");
  // Post-order lets the callback destroy every node, because a node's children have been visited
  // and destroyed before it. The root is released by the walk itself, so no y_node_destroy
  // follows.
  EXPECT_EQ(traverse(root, Y_POST_ORDER, Y_TRAVERSE_ALL, -1, destroying),
            "DBEA");  // the root goes last
}

TEST(NodeTraversal, BadArgumentsAreReportedAndNothingIsVisited) {
  YNode *root = tree("A(B)");
  struct Case {
    YNode *root;
    YNodeTraverseFunc func;
    // An int, so that a row can hold 4, which is past the last order; it is cast to the enum only
    // at the call.
    int order;
    YTraverseFlags flags;
    int depth;
    const char *expression;
  };
  // Each row spoils a single argument and keeps the others valid, so only the named check can
  // fail. The two depth rows show that 0 is refused and that -1 is the one negative value
  // accepted.
  const Case kCases[] = {
      {nullptr, record, Y_PRE_ORDER, Y_TRAVERSE_ALL, -1, "root != NULL"},
      {root, nullptr, Y_PRE_ORDER, Y_TRAVERSE_ALL, -1, "func != NULL"},
      {root, record, 4, Y_TRAVERSE_ALL, -1, "order <= Y_LEVEL_ORDER"},
      {root, record, Y_PRE_ORDER, 4, -1, "flags <= Y_TRAVERSE_MASK"},
      {root, record, Y_PRE_ORDER, Y_TRAVERSE_ALL, 0,
       "depth == -1 || depth > 0"},
      {root, record, Y_PRE_ORDER, Y_TRAVERSE_ALL, -2,
       "depth == -1 || depth > 0"},
  };
  for (const Case &c : kCases) {
    ytest::LogRecorder recorder;
    Walk walk;
    y_node_traverse(c.root, static_cast<YTraverseType>(c.order), c.flags,
                    c.depth, c.func, &walk);
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ynode", "y_node_traverse",
                                      c.expression));
    EXPECT_EQ(walk.visited, "");
  }
  y_node_destroy(root);
}

TEST(NodeTraversal, FindReturnsTheFirstMatchInTheChosenOrder) {
  YNode *root = tree("A(B(X(C))X)");
  // This X has a child C while the shallow one is a leaf. Pre-order enters B's subtree first and
  // meets the deep X; level order sees the root's children first and meets the shallow one.
  // Restricting the search to leaves passes over the deep X even in pre-order.
  YNode *deep = root->children->children;
  YNode *shallow = root->children->next;
  EXPECT_EQ(y_node_find(root, Y_PRE_ORDER, Y_TRAVERSE_ALL, P('X')), deep);
  EXPECT_EQ(y_node_find(root, Y_LEVEL_ORDER, Y_TRAVERSE_ALL, P('X')), shallow);
  EXPECT_EQ(y_node_find(root, Y_PRE_ORDER, Y_TRAVERSE_LEAVES, P('X')),
            shallow);
  EXPECT_EQ(y_node_find(root, Y_POST_ORDER, Y_TRAVERSE_ALL, P('Z')), nullptr);

  // The five nodes are A, B, both X and C. C and the shallow X are the leaves, which leaves three
  // with children.
  EXPECT_EQ(y_node_n_nodes(root, Y_TRAVERSE_ALL), 5u);
  EXPECT_EQ(y_node_n_nodes(root, Y_TRAVERSE_LEAVES), 2u);
  EXPECT_EQ(y_node_n_nodes(root, Y_TRAVERSE_NON_LEAVES), 3u);
  EXPECT_EQ(y_node_n_nodes(deep, Y_TRAVERSE_ALL), 2u);
  {
    ytest::LogRecorder recorder;
    EXPECT_EQ(y_node_find(root, static_cast<YTraverseType>(4), Y_TRAVERSE_ALL,
                          P('X')),
              nullptr);
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ynode", "y_node_find",
                                      "order <= Y_LEVEL_ORDER"));
  }
  {
    ytest::LogRecorder recorder;
    // A refused count gives 0, the same value as a count that matches nothing, so the recorded
    // message is what tells them apart.
    EXPECT_EQ(y_node_n_nodes(root, 7), 0u);
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ynode", "y_node_n_nodes",
                                      "flags <= Y_TRAVERSE_MASK"));
  }
  y_node_destroy(root);
}

// ---- structural edits ---------------------------------------------------

TEST(NodeEdits, InsertionPositions) {
  struct Case {
    const char *how;
    YNode *(*insert)(YNode *parent, YNode *node);
    const char *shape;
  };
  // The parent starts with three children, so position 3 is the end and 9 lies beyond it; both
  // append, as -1 does. A null sibling also means the end.
  const Case kCases[] = {
      {"position -1",
       [](YNode *p, YNode *n) { return y_node_insert(p, -1, n); }, "P(abcX)"},
      {"position 0", [](YNode *p, YNode *n) { return y_node_insert(p, 0, n); },
       "P(Xabc)"},
      {"position 1", [](YNode *p, YNode *n) { return y_node_insert(p, 1, n); },
       "P(aXbc)"},
      {"position 3", [](YNode *p, YNode *n) { return y_node_insert(p, 3, n); },
       "P(abcX)"},
      {"position 9", [](YNode *p, YNode *n) { return y_node_insert(p, 9, n); },
       "P(abcX)"},
      {"before b",
       [](YNode *p, YNode *n) {
         return y_node_insert_before(p, p->children->next, n);
       },
       "P(aXbc)"},
      {"before a",
       [](YNode *p, YNode *n) {
         return y_node_insert_before(p, p->children, n);
       },
       "P(Xabc)"},
      {"before NULL",
       [](YNode *p, YNode *n) { return y_node_insert_before(p, nullptr, n); },
       "P(abcX)"},
      {"prepend", y_node_prepend, "P(Xabc)"},
  };
  for (const Case &c : kCases) {
    YNode *parent = tree("P(abc)");
    YNode *node = y_node_new(P('X'));
    EXPECT_EQ(c.insert(parent, node), node) << c.how;
    EXPECT_EQ(shape(parent), c.shape) << c.how;
    // The inserted node now belongs to the parent's tree and is released with it.
    y_node_destroy(parent);
  }
  YNode *parent = y_node_new(P('P'));
  // With no children yet, position 4 simply makes o the first child. The null sibling then adds p
  // after it and the prepend puts n in front, giving n, o, p.
  y_node_insert(parent, 4, y_node_new(P('o')));
  y_node_insert_before(parent, nullptr, y_node_new(P('p')));
  y_node_prepend(parent, y_node_new(P('n')));
  EXPECT_EQ(shape(parent), "P(nop)");
  y_node_destroy(parent);
}

TEST(NodeEdits, RefusedInsertionsChangeNothing) {
  YNode *parent = tree("P(ab(c))");
  YNode *other = tree("Q(d)");
  YNode *free_node = y_node_new(P('X'));
  YNode *inner = find(parent, 'c');
  struct Case {
    const char *function;
    const char *expression;
    YNode *(*insert)(YNode *parent, YNode *node, YNode *sibling);
    YNode *parent;
    YNode *node;
    YNode *sibling;
    YNode *result;
  };
  // These wrappers give the three functions one signature for the table. Only the insert-before
  // wrapper uses the sibling; the positional one inserts at 1.
  auto insert = [](YNode *p, YNode *n, YNode *) { return y_node_insert(p, 1, n); };
  auto before = [](YNode *p, YNode *n, YNode *s) {
    return y_node_insert_before(p, s, n);
  };
  auto prepend = [](YNode *p, YNode *n, YNode *) { return y_node_prepend(p, n); };
  // A refused insertion returns the node it was given, even when that is null. The rows cover a
  // node that already has a parent, a sibling that belongs to another tree, and a node that is the
  // root of the tree it would join. Putting P below its own descendant c, or below itself, would
  // close a cycle.
  const Case kCases[] = {
      {"y_node_insert", "parent != NULL", insert, nullptr, free_node, nullptr,
       free_node},
      {"y_node_insert", "node != NULL", insert, parent, nullptr, nullptr,
       nullptr},
      {"y_node_insert", "Y_NODE_IS_ROOT (node)", insert, other, inner, nullptr,
       inner},
      {"y_node_insert", "y_node_get_root (parent) != node", insert, inner,
       parent, nullptr, parent},
      {"y_node_insert_before", "Y_NODE_IS_ROOT (node)", before, other,
       other->children, nullptr, other->children},
      {"y_node_insert_before", "sibling->parent == parent", before, other,
       free_node, parent->children, free_node},
      {"y_node_insert_before", "y_node_get_root (parent) != node", before,
       parent, parent, nullptr, parent},
      {"y_node_prepend", "parent != NULL", prepend, nullptr, free_node,
       nullptr, free_node},
  };
  for (const Case &c : kCases) {
    ytest::LogRecorder recorder;
    EXPECT_EQ(c.insert(c.parent, c.node, c.sibling), c.result) << c.expression;
    EXPECT_TRUE(
        ytest::OneCheckFailed(recorder, "ynode", c.function, c.expression));
  }
  // Rebuilding the text also rechecks the links, so a refusal that came after a partial change
  // would show here. The free node is still a root, hence owned by this test and destroyed
  // separately.
  EXPECT_EQ(shape(parent), "P(ab(c))");
  EXPECT_EQ(shape(other), "Q(d)");
  EXPECT_TRUE(Y_NODE_IS_ROOT(free_node));
  y_node_destroy(parent);
  y_node_destroy(other);
  y_node_destroy(free_node);
}

TEST(NodeEdits, UnlinkDetachesASubtree) {
  YNode *root = tree("A(B(C)DE)");
  YNode *b = find(root, 'B');
  YNode *d = find(root, 'D');
  // D lies between two siblings, so B and E must be joined; B, unlinked next, is the first child,
  // so the root's children pointer must move on to E.
  y_node_unlink(d);
  EXPECT_EQ(shape(root), "A(B(C)E)");
  EXPECT_TRUE(Y_NODE_IS_ROOT(d));
  y_node_unlink(b);
  EXPECT_EQ(shape(root), "A(E)");
  EXPECT_EQ(shape(b), "B(C)");
  EXPECT_TRUE(Y_NODE_IS_ROOT(b));
  EXPECT_FALSE(Y_NODE_IS_LEAF(b));
  y_node_unlink(b);  // a root stays as it is
  EXPECT_EQ(shape(b), "B(C)");
  // Once unlinked, B and D are no longer reached from the root, so each of the three trees needs
  // its own destroy. C goes with B.
  y_node_destroy(root);
  y_node_destroy(b);
  y_node_destroy(d);
}

TEST(NodeEdits, DestroyInTheMiddleOfSiblingsReleasesTheSubtree) {
  YNode *root = tree("P(ab(xy)c)");
  // The pointers are collected while the tree is whole. After b is destroyed, b, x and y serve
  // only as addresses to compare with later allocations.
  YNode *a = root->children;
  YNode *b = a->next;
  YNode *c = b->next;
  YNode *x = b->children;
  YNode *y = x->next;
  y_node_destroy(b);
  EXPECT_EQ(shape(root), "P(ac)");
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(c->prev, a);
  // The children's chain was released first, so b comes back first.
  const YNode *expected[] = {b, x, y};
  // Each new node is inserted at once and stays in use, so the next allocation has to take the
  // next released one. The root and leaf checks make sure that a reused node carries over no
  // parent or child link from its former place.
  for (const YNode *node : expected) {
    YNode *again = y_node_new(P('n'));
    EXPECT_EQ(again, node);
    EXPECT_TRUE(Y_NODE_IS_ROOT(again));
    EXPECT_TRUE(Y_NODE_IS_LEAF(again));
    EXPECT_EQ(L(again), 'n');
    y_node_insert(root, -1, again);
  }
  // The children are now a, c and the three reused nodes. Removing the first one has to move
  // root->children to c.
  y_node_destroy(a);
  EXPECT_EQ(shape(root), "P(cnnn)");
  EXPECT_EQ(root->children, c);
  y_node_destroy(root);
}

// ---- queries ------------------------------------------------------------

void destroy_child(YNode *child, void *seen) {
  *static_cast<std::string *>(seen) += L(child);
  // Comes after the letter has been read, and requires the iteration to have its next sibling
  // before it calls this function.
  y_node_destroy(child);
}

TEST(NodeQueries, ShapeAncestryAndChildren) {
  YNode *root = tree("A(B(D(G))E(F)H)");
  YNode *b = find(root, 'B');
  YNode *e = find(root, 'E');
  YNode *g = find(root, 'G');
  YNode *h = find(root, 'H');
  // Depth and height both count nodes, not edges: G is at depth 4 by way of A, B and D, and a lone
  // node has height 1. Null gives 0 for both.
  EXPECT_EQ(y_node_depth(root), 1u);
  EXPECT_EQ(y_node_depth(g), 4u);
  EXPECT_EQ(y_node_depth(nullptr), 0u);
  EXPECT_EQ(y_node_max_height(root), 4u);
  EXPECT_EQ(y_node_max_height(g), 1u);
  EXPECT_EQ(y_node_max_height(nullptr), 0u);
  EXPECT_EQ(y_node_get_root(g), root);
  EXPECT_TRUE(y_node_is_ancestor(root, g));
  EXPECT_TRUE(y_node_is_ancestor(b, g));
  EXPECT_FALSE(y_node_is_ancestor(g, root));
  EXPECT_FALSE(y_node_is_ancestor(e, g));
  // A node is not its own ancestor.
  EXPECT_FALSE(y_node_is_ancestor(root, root));

  EXPECT_EQ(y_node_n_children(root), 3u);
  EXPECT_EQ(y_node_n_children(g), 0u);
  // Positions start at 0, so with three children index 3 is already past the end.
  EXPECT_EQ(y_node_nth_child(root, 1), e);
  EXPECT_EQ(y_node_nth_child(root, 3), nullptr);
  EXPECT_EQ(y_node_last_child(root), h);
  EXPECT_EQ(y_node_last_child(g), nullptr);
  EXPECT_EQ(y_node_child_position(root, h), 2);
  EXPECT_EQ(y_node_child_index(root, P('E')), 1);
  // G is in the tree but is no direct child of the root, and the child queries do not descend.
  EXPECT_EQ(y_node_child_index(root, P('G')), -1);
  EXPECT_EQ(y_node_find_child(root, Y_TRAVERSE_ALL, P('E')), e);
  // E is a child but has F below it, so the leaf filter hides it.
  EXPECT_EQ(y_node_find_child(root, Y_TRAVERSE_LEAVES, P('E')), nullptr);
  EXPECT_EQ(y_node_find_child(root, Y_TRAVERSE_LEAVES, P('H')), h);
  EXPECT_EQ(y_node_first_sibling(h), b);
  EXPECT_EQ(y_node_last_sibling(b), h);
  EXPECT_EQ(y_node_last_sibling(root), root);

  // Only the order of the direct children changes; each keeps its own subtree.
  y_node_reverse_children(root);
  EXPECT_EQ(shape(root), "A(HE(F)B(D(G)))");
  y_node_reverse_children(g);  // no children: nothing to do
  EXPECT_EQ(shape(g), "G");

  std::string seen;
  // The order is now H, E, B. H is a leaf and is skipped, while E and B are destroyed with their
  // subtrees during the iteration. From here on b, e and g must not be used.
  y_node_children_foreach(root, Y_TRAVERSE_NON_LEAVES, destroy_child, &seen);
  EXPECT_EQ(seen, "EB");
  EXPECT_EQ(shape(root), "A(H)");
  y_node_destroy(root);
}

TEST(NodeChecks, NullAndForeignArgumentsAreReported) {
  YNode *root = tree("A(B)");
  YNode *stranger = y_node_new(P('S'));
  struct Case {
    const char *function;
    const char *expression;
    // The lambdas need no captures, so they convert to this plain function pointer. Each one
    // checks its own refused result: null for a node, 0 for a count, -1 for a position, false for
    // a test.
    void (*call)(YNode *root, YNode *stranger);
  };
  const Case kCases[] = {
      {"y_node_destroy", "root != NULL", [](YNode *, YNode *) {
         y_node_destroy(nullptr);
       }},
      {"y_node_unlink", "node != NULL", [](YNode *, YNode *) {
         y_node_unlink(nullptr);
       }},
      {"y_node_get_root", "node != NULL", [](YNode *, YNode *) {
         EXPECT_EQ(y_node_get_root(nullptr), nullptr);
       }},
      {"y_node_is_ancestor", "node != NULL", [](YNode *r, YNode *) {
         EXPECT_FALSE(y_node_is_ancestor(nullptr, r));
       }},
      {"y_node_is_ancestor", "descendant != NULL", [](YNode *r, YNode *) {
         EXPECT_FALSE(y_node_is_ancestor(r, nullptr));
       }},
      {"y_node_reverse_children", "node != NULL", [](YNode *, YNode *) {
         y_node_reverse_children(nullptr);
       }},
      {"y_node_n_nodes", "root != NULL", [](YNode *, YNode *) {
         EXPECT_EQ(y_node_n_nodes(nullptr, Y_TRAVERSE_ALL), 0u);
       }},
      {"y_node_find", "root != NULL", [](YNode *, YNode *) {
         EXPECT_EQ(y_node_find(nullptr, Y_IN_ORDER, Y_TRAVERSE_ALL, P('A')),
                   nullptr);
       }},
      {"y_node_find", "flags <= Y_TRAVERSE_MASK", [](YNode *r, YNode *) {
         EXPECT_EQ(y_node_find(r, Y_IN_ORDER, 4, P('A')), nullptr);
       }},
      {"y_node_last_child", "node != NULL", [](YNode *, YNode *) {
         EXPECT_EQ(y_node_last_child(nullptr), nullptr);
       }},
      {"y_node_nth_child", "node != NULL", [](YNode *, YNode *) {
         EXPECT_EQ(y_node_nth_child(nullptr, 0), nullptr);
       }},
      {"y_node_n_children", "node != NULL", [](YNode *, YNode *) {
         EXPECT_EQ(y_node_n_children(nullptr), 0u);
       }},
      {"y_node_find_child", "node != NULL", [](YNode *, YNode *) {
         EXPECT_EQ(y_node_find_child(nullptr, Y_TRAVERSE_ALL, P('B')), nullptr);
       }},
      {"y_node_find_child", "flags <= Y_TRAVERSE_MASK", [](YNode *r, YNode *) {
         EXPECT_EQ(y_node_find_child(r, 8, P('B')), nullptr);
       }},
      {"y_node_child_position", "node != NULL", [](YNode *r, YNode *) {
         EXPECT_EQ(y_node_child_position(nullptr, r), -1);
       }},
      {"y_node_child_position", "child != NULL", [](YNode *r, YNode *) {
         EXPECT_EQ(y_node_child_position(r, nullptr), -1);
       }},
      {"y_node_child_position", "child->parent == node",
       [](YNode *r, YNode *s) { EXPECT_EQ(y_node_child_position(r, s), -1); }},
      {"y_node_child_index", "node != NULL", [](YNode *, YNode *) {
         EXPECT_EQ(y_node_child_index(nullptr, P('B')), -1);
       }},
      {"y_node_first_sibling", "node != NULL", [](YNode *, YNode *) {
         EXPECT_EQ(y_node_first_sibling(nullptr), nullptr);
       }},
      {"y_node_last_sibling", "node != NULL", [](YNode *, YNode *) {
         EXPECT_EQ(y_node_last_sibling(nullptr), nullptr);
       }},
      {"y_node_children_foreach", "node != NULL", [](YNode *, YNode *) {
         y_node_children_foreach(nullptr, Y_TRAVERSE_ALL, destroy_child,
                                 nullptr);
       }},
      {"y_node_children_foreach", "flags <= Y_TRAVERSE_MASK",
       [](YNode *r, YNode *) {
         // The data pointer is null and r has a child, so destroy_child would write through null
         // if it were called. The flags must be refused before the first callback.
         y_node_children_foreach(r, 4, destroy_child, nullptr);
       }},
      {"y_node_children_foreach", "func != NULL", [](YNode *r, YNode *) {
         y_node_children_foreach(r, Y_TRAVERSE_ALL, nullptr, nullptr);
       }},
  };
  for (const Case &c : kCases) {
    ytest::LogRecorder recorder;
    c.call(root, stranger);
    EXPECT_TRUE(
        ytest::OneCheckFailed(recorder, "ynode", c.function, c.expression));
  }
  EXPECT_EQ(shape(root), "A(B)");
  y_node_destroy(root);
  y_node_destroy(stranger);
}

// ---- the allocator stack ------------------------------------------------

// Each of these runs with the shared pools alone, and again with thread
// caches in use from before the first push: a single thread sees the same
// reuse order and allocator stack either way.
class NodeAllocators : public ytest::PoolModeTest {};
YTEST_IN_EVERY_POOL_MODE(NodeAllocators);

TEST_P(NodeAllocators, ReleasedSubtreesFormAPlainChain) {
  YAllocator *allocator = y_allocator_new("tree nodes", 16);
  y_node_push_allocator(allocator);
  EXPECT_EQ(allocator->kind, 3u);
  EXPECT_EQ(allocator->mem_chunk->atom_size, sizeof(YNode));
  {
    ytest::LogRecorder recorder;
    // The allocator is already on the stack, so this push is refused and adds nothing; the single
    // pop further down is enough. The message carries the name of the validating function, not of
    // the push.
    y_node_push_allocator(allocator);
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ynode",
                                      "y_node_validate_allocator",
                                      "allocator->is_unused == TRUE"));
  }
  {
    ytest::LogRecorder recorder;
    y_node_push_allocator(nullptr);
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ynode",
                                      "y_node_validate_allocator",
                                      "allocator != NULL"));
  }
  YNode *root = tree("A(BC(D))");
  YNode *b = root->children;
  YNode *c = b->next;
  YNode *d = c->children;
  y_node_destroy(root);
  // Chains pushed innermost first: D, then B-C, then A.
  YNode *chain[] = {root, b, c, d};
  // The released nodes are linked through their own next fields, which can be read here because
  // the allocator still holds their memory. The assertion comes before each step, so a chain that
  // is too short ends the test instead of following a null pointer.
  YNode *node = static_cast<YNode *>(allocator->free_list);
  for (YNode *expected : chain) {
    ASSERT_EQ(node, expected);
    node = node->next;
  }
  // D ends the chain: the allocator holds the four released nodes and no others.
  EXPECT_EQ(node, nullptr);
  y_node_pop_allocator();
  EXPECT_EQ(allocator->is_unused, 1u);
  y_allocator_free(allocator);
}

TEST_P(NodeAllocators, DestroyWithAnEmptyStackKeepsTheNodes) {
  YAllocator *allocator = y_allocator_new("short-lived", 8);
  y_node_push_allocator(allocator);
  YNode *root = tree("A(B)");
  YNode *b = root->children;
  // The nodes were taken while the allocator was on the stack but are released after it has left.
  y_node_pop_allocator();
  y_node_destroy(root);
  // The popped allocator gets nothing back, yet the next two allocations return the same nodes.
  // The root comes first because its child's chain was released before it.
  EXPECT_EQ(allocator->free_list, nullptr);
  EXPECT_EQ(y_node_new(nullptr), root);
  EXPECT_EQ(y_node_new(nullptr), b);
}

}  // namespace
