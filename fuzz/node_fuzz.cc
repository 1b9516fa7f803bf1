// Sequences of insertions, unlinks, destructions, reversals, traversals
// and queries on a forest of n-ary trees, checked after each step against
// a plain model (each node's data, parent and children in order): every
// link of every tree, the nodes each traversal order visits at each depth
// and kind of node, the searches and counts, and the checks of misplaced
// nodes and bad orders, flags and depths.
//
// Input: a stream of operations, each an opcode byte and its operands.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/yarvo.h"
#include "fuzz/yfuzz.hh"

// Take any number as the order, as a C caller may pass it.
extern "C" void yfuzz_node_traverse(YNode *root, int order, YTraverseFlags flags, int depth,
                                    YNodeTraverseFunc func, void *data);
extern "C" YNode *yfuzz_node_find(YNode *root, int order, YTraverseFlags flags, void *data);

namespace {

constexpr size_t kMostNodes = 512;

// Data from a small set, so that searches meet equal data; 0 is NULL.
void *data_from(uint8_t byte) {
  return reinterpret_cast<void *>(static_cast<uintptr_t>(byte % 16) * 8);
}

// ---- model --------------------------------------------------------------

struct Node {
  YNode *node = nullptr;  // NULL once destroyed
  void *data = nullptr;
  int parent = -1;
  std::vector<int> children;
};

struct Forest {
  std::vector<Node> nodes;
  std::unordered_map<const YNode *, int> ids;

  std::vector<int> alive() const {
    std::vector<int> out;
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].node != nullptr) out.push_back(static_cast<int>(i));
    return out;
  }
  int id_of(const YNode *node) const {
    const auto found = ids.find(node);
    return found == ids.end() ? -1 : found->second;
  }
  bool is_root(int id) const { return nodes[id].parent < 0; }
  int root_of(int id) const {
    while (nodes[id].parent >= 0) id = nodes[id].parent;
    return id;
  }
  void detach(int id) {
    Node &n = nodes[id];
    if (n.parent < 0) return;
    auto &siblings = nodes[n.parent].children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), id));
    n.parent = -1;
  }
  void attach(int parent, size_t position, int id) {
    auto &children = nodes[parent].children;
    children.insert(children.begin() + static_cast<long>(std::min(position, children.size())), id);
    nodes[id].parent = parent;
  }
  void forget(int id) {
    for (int child : nodes[id].children) forget(child);
    ids.erase(nodes[id].node);
    nodes[id].node = nullptr;
    nodes[id].children.clear();
  }
};

void check_forest(const Forest &f) {
  for (const Node &n : f.nodes) {
    if (n.node == nullptr) continue;
    const YNode *node = n.node;
    YFUZZ_CHECK(node->data == n.data);
    YFUZZ_CHECK(node->parent == (n.parent < 0 ? nullptr : f.nodes[n.parent].node));
    if (n.parent < 0) YFUZZ_CHECK(node->prev == nullptr && node->next == nullptr);
    const YNode *prev = nullptr;
    const YNode *child = node->children;
    for (int id : n.children) {
      YFUZZ_CHECK(child == f.nodes[id].node && child->prev == prev && child->parent == node);
      prev = child;
      child = child->next;
    }
    YFUZZ_CHECK(child == nullptr);
  }
}

bool is_leaf(const Forest &f, int id) { return f.nodes[id].children.empty(); }

bool selected(const Forest &f, int id, YTraverseFlags flags) {
  return (flags & (is_leaf(f, id) ? Y_TRAVERSE_LEAVES : Y_TRAVERSE_NON_LEAVES)) != 0;
}

// The visits of each order, as ids; depth counts the levels still to
// enter, the node's own included, -1 for all.
using Visits = std::vector<int>;
int deeper(int depth) { return depth == -1 ? -1 : depth - 1; }

void visit(const Forest &f, int id, YTraverseFlags flags, Visits &out) {
  if (selected(f, id, flags)) out.push_back(id);
}

void pre_order(const Forest &f, int id, YTraverseFlags flags, int depth, Visits &out) {
  visit(f, id, flags, out);
  if (depth == 1) return;
  for (int child : f.nodes[id].children) pre_order(f, child, flags, deeper(depth), out);
}

void post_order(const Forest &f, int id, YTraverseFlags flags, int depth, Visits &out) {
  if (depth != 1)
    for (int child : f.nodes[id].children) post_order(f, child, flags, deeper(depth), out);
  visit(f, id, flags, out);
}

void in_order(const Forest &f, int id, YTraverseFlags flags, int depth, Visits &out) {
  const auto &children = f.nodes[id].children;
  if (children.empty() || depth == 1) return visit(f, id, flags, out);
  in_order(f, children[0], flags, deeper(depth), out);
  visit(f, id, flags, out);
  for (size_t i = 1; i < children.size(); ++i)
    in_order(f, children[i], flags, deeper(depth), out);
}

// All children of a node before any grandchild under it, then the same
// below each child in turn.
void level_below(const Forest &f, int id, YTraverseFlags flags, int depth, Visits &out) {
  for (int child : f.nodes[id].children) visit(f, child, flags, out);
  if (depth == 1) return;
  for (int child : f.nodes[id].children)
    if (!is_leaf(f, child)) level_below(f, child, flags, deeper(depth), out);
}

Visits model_traverse(const Forest &f, int root, int order, YTraverseFlags flags, int depth) {
  Visits out;
  switch (order) {
    case Y_PRE_ORDER: pre_order(f, root, flags, depth, out); break;
    case Y_POST_ORDER: post_order(f, root, flags, depth, out); break;
    case Y_IN_ORDER: in_order(f, root, flags, depth, out); break;
    default:
      visit(f, root, flags, out);
      if (depth != 1) level_below(f, root, flags, deeper(depth), out);
      break;
  }
  return out;
}

unsigned int model_height(const Forest &f, int id) {
  unsigned int tallest = 0;
  for (int child : f.nodes[id].children) tallest = std::max(tallest, model_height(f, child));
  return tallest + 1;
}

// ---- operations ---------------------------------------------------------

// A refused call: exactly one report, and nothing changed.
void check_refused(yfuzz::LogCounter &log, const char *expression) {
  YFUZZ_CHECK(log.one_check(expression));
  log.clear();
}

// ---- traversals that change the tree ------------------------------------

// What a visit does to the node it is given, as the callback may: every
// so many visits it destroys the node when it is a leaf or the order is
// post-order, and unlinks it otherwise.
struct Walk {
  Forest *f;
  int order;
  size_t every;       // 0: no changes
  size_t stop_after;  // 0: never stop
  Visits visits;
};

void destroy(Forest &f, int id) {
  f.detach(id);
  f.forget(id);
}

// Applies the walk's change for its latest visit to the model, and says
// which it was (0 none, 1 unlink, 2 destroy); true when the walk stops.
bool after_visit(Walk &walk, int id, int *change) {
  *change = 0;
  if (walk.every != 0 && walk.visits.size() % walk.every == 0) {
    *change = is_leaf(*walk.f, id) || walk.order == Y_POST_ORDER ? 2 : 1;
    if (*change == 2)
      destroy(*walk.f, id);
    else
      walk.f->detach(id);
  }
  return walk.stop_after != 0 && walk.visits.size() == walk.stop_after;
}

int record_visit(YNode *node, void *data) {
  auto *walk = static_cast<Walk *>(data);
  const int id = walk->f->id_of(node);
  walk->visits.push_back(id);
  int change;
  const bool stop = after_visit(*walk, id, &change);
  if (change == 2) y_node_destroy(node);
  if (change == 1) y_node_unlink(node);
  return stop;
}

// The same walk on a copy of the model. A node's later siblings are read
// before it is entered, and a change touches only the visited node, so a
// copy of the children taken when a loop starts stands for them.
bool walk_visit(Walk &w, int id, YTraverseFlags flags) {
  if (!selected(*w.f, id, flags)) return false;
  w.visits.push_back(id);
  int change;
  return after_visit(w, id, &change);
}

bool walk_pre(Walk &w, int id, YTraverseFlags flags, int depth) {
  if (walk_visit(w, id, flags)) return true;
  if (depth == 1) return false;
  for (int child : std::vector<int>(w.f->nodes[id].children))
    if (walk_pre(w, child, flags, deeper(depth))) return true;
  return false;
}

bool walk_post(Walk &w, int id, YTraverseFlags flags, int depth) {
  if (depth != 1)
    for (int child : std::vector<int>(w.f->nodes[id].children))
      if (walk_post(w, child, flags, deeper(depth))) return true;
  return walk_visit(w, id, flags);
}

bool walk_in(Walk &w, int id, YTraverseFlags flags, int depth) {
  const std::vector<int> children = w.f->nodes[id].children;
  if (children.empty() || depth == 1) return walk_visit(w, id, flags);
  if (walk_in(w, children[0], flags, deeper(depth))) return true;
  if (walk_visit(w, id, flags)) return true;
  for (size_t i = 1; i < children.size(); ++i)
    if (walk_in(w, children[i], flags, deeper(depth))) return true;
  return false;
}

bool walk_level_below(Walk &w, int id, YTraverseFlags flags, int depth) {
  for (int child : std::vector<int>(w.f->nodes[id].children))
    if (walk_visit(w, child, flags)) return true;
  if (depth == 1) return false;
  for (int child : std::vector<int>(w.f->nodes[id].children))
    if (!is_leaf(*w.f, child) && walk_level_below(w, child, flags, deeper(depth)))
      return true;
  return false;
}

void walk_model(Walk &w, int root, YTraverseFlags flags, int depth) {
  switch (w.order) {
    case Y_PRE_ORDER: walk_pre(w, root, flags, depth); break;
    case Y_POST_ORDER: walk_post(w, root, flags, depth); break;
    case Y_IN_ORDER: walk_in(w, root, flags, depth); break;
    default:
      if (!walk_visit(w, root, flags) && depth != 1)
        walk_level_below(w, root, flags, deeper(depth));
      break;
  }
}

int pick(yfuzz::Reader &in, const std::vector<int> &ids) {
  return ids[in.wide_below(static_cast<unsigned int>(ids.size()))];
}

// Inserting a node that is not a root, or the root of the parent's own
// tree, is refused.
const char *insert_refusal(const Forest &f, int parent, int id) {
  if (!f.is_root(id)) return "Y_NODE_IS_ROOT (node)";
  if (f.root_of(parent) == id) return "y_node_get_root (parent) != node";
  return nullptr;
}

void insert(yfuzz::Reader &in, Forest &f, const std::vector<int> &ids, uint8_t op,
            yfuzz::LogCounter &log) {
  const int parent = pick(in, ids), id = pick(in, ids);
  YNode *p = f.nodes[parent].node, *node = f.nodes[id].node;
  const size_t children = f.nodes[parent].children.size();
  const char *refusal = insert_refusal(f, parent, id);
  size_t position = SIZE_MAX;  // at the end
  YNode *result;
  switch (op >> 6) {
    case 0: {  // at a position, -1 or beyond the children appending
      const int at = static_cast<int>(in.below(static_cast<unsigned int>(children) + 3)) - 1;
      result = y_node_insert(p, at, node);
      if (at >= 0) position = static_cast<size_t>(at);
      break;
    }
    case 1:
      result = y_node_prepend(p, node);
      position = 0;
      break;
    default: {  // before a child, before nothing, or before another's node
      const unsigned int choice = in.below(static_cast<unsigned int>(children) + 2);
      YNode *sibling = nullptr;
      if (choice < children) {
        sibling = f.nodes[f.nodes[parent].children[choice]].node;
        position = choice;
      } else if (choice == children + 1) {
        const int other = pick(in, ids);
        sibling = f.nodes[other].node;
        const auto &siblings = f.nodes[parent].children;
        if (f.nodes[other].parent != parent) {
          // Checked after the node, before the node's own tree.
          if (f.is_root(id)) refusal = "sibling->parent == parent";
        } else {
          position = static_cast<size_t>(std::find(siblings.begin(), siblings.end(), other) -
                                         siblings.begin());
        }
      }
      result = y_node_insert_before(p, sibling, node);
      break;
    }
  }
  YFUZZ_CHECK(result == node);
  if (refusal != nullptr) {
    YFUZZ_CHECK(log.one_check(refusal));
    log.clear();
    return;
  }
  f.attach(parent, position, id);
}

void traverse(yfuzz::Reader &in, Forest &f, const std::vector<int> &ids,
              yfuzz::LogCounter &log) {
  const int root = pick(in, ids);
  const int order = static_cast<int>(in.below(5));  // 4 is none
  const YTraverseFlags flags = in.below(5);         // 4 is none
  const int depth = static_cast<int>(in.below(7)) - 2;
  const size_t stop_after = in.below(8);
  const size_t every = in.below(4);
  Forest before = f;
  Walk walk{&f, order, every, stop_after, {}};
  yfuzz_node_traverse(f.nodes[root].node, order, flags, depth, record_visit, &walk);
  if (order > Y_LEVEL_ORDER) return check_refused(log, "order <= Y_LEVEL_ORDER");
  if (flags > Y_TRAVERSE_MASK) return check_refused(log, "flags <= Y_TRAVERSE_MASK");
  if (depth != -1 && depth <= 0) return check_refused(log, "depth == -1 || depth > 0");
  Walk expected{&before, order, every, stop_after, {}};
  walk_model(expected, root, flags, depth);
  YFUZZ_CHECK(walk.visits == expected.visits);
}

void find(yfuzz::Reader &in, Forest &f, const std::vector<int> &ids, yfuzz::LogCounter &log) {
  const int root = pick(in, ids);
  const int order = static_cast<int>(in.below(5));
  const YTraverseFlags flags = in.below(5);
  void *data = data_from(in.byte());
  YNode *found = yfuzz_node_find(f.nodes[root].node, order, flags, data);
  if (order > Y_LEVEL_ORDER || flags > Y_TRAVERSE_MASK) {
    YFUZZ_CHECK(found == nullptr);
    return check_refused(log, order > Y_LEVEL_ORDER ? "order <= Y_LEVEL_ORDER"
                                                    : "flags <= Y_TRAVERSE_MASK");
  }
  YNode *expected = nullptr;
  for (int id : model_traverse(f, root, order, flags, -1))
    if (f.nodes[id].data == data) {
      expected = f.nodes[id].node;
      break;
    }
  YFUZZ_CHECK(found == expected);
}

void query(yfuzz::Reader &in, Forest &f, const std::vector<int> &ids, yfuzz::LogCounter &log) {
  const int id = pick(in, ids), other = pick(in, ids);
  const Node &n = f.nodes[id];
  YNode *node = n.node;
  const YTraverseFlags flags = in.below(4);
  void *data = data_from(in.byte());
  const Visits all = model_traverse(f, id, Y_PRE_ORDER, flags, -1);
  YFUZZ_CHECK(y_node_n_nodes(node, flags) == all.size());
  YFUZZ_CHECK(y_node_max_height(node) == model_height(f, id));
  unsigned int depth = 1;
  for (int up = n.parent; up >= 0; up = f.nodes[up].parent) ++depth;
  YFUZZ_CHECK(y_node_depth(node) == depth);
  YFUZZ_CHECK(y_node_get_root(node) == f.nodes[f.root_of(id)].node);
  bool ancestor = false;
  for (int up = f.nodes[other].parent; up >= 0; up = f.nodes[up].parent) ancestor |= up == id;
  YFUZZ_CHECK(y_node_is_ancestor(node, f.nodes[other].node) == (ancestor ? TRUE : FALSE));

  const unsigned int nth = in.below(static_cast<unsigned int>(n.children.size()) + 2);
  YFUZZ_CHECK(y_node_nth_child(node, nth) ==
              (nth < n.children.size() ? f.nodes[n.children[nth]].node : nullptr));
  YFUZZ_CHECK(y_node_nth_child(node, UINT_MAX) == nullptr);
  YFUZZ_CHECK(y_node_last_child(node) ==
              (n.children.empty() ? nullptr : f.nodes[n.children.back()].node));
  YFUZZ_CHECK(y_node_n_children(node) == n.children.size());
  YNode *first_match = nullptr;
  int index = -1;
  for (size_t i = 0; i < n.children.size(); ++i) {
    const int child = n.children[i];
    if (f.nodes[child].data != data) continue;
    if (index < 0) index = static_cast<int>(i);
    if (first_match == nullptr && selected(f, child, flags)) first_match = f.nodes[child].node;
  }
  YFUZZ_CHECK(y_node_find_child(node, flags, data) == first_match);
  YFUZZ_CHECK(y_node_child_index(node, data) == index);
  if (n.parent >= 0) {
    const auto &siblings = f.nodes[n.parent].children;
    const long position = std::find(siblings.begin(), siblings.end(), id) - siblings.begin();
    YFUZZ_CHECK(y_node_child_position(f.nodes[n.parent].node, node) == position);
    YFUZZ_CHECK(y_node_first_sibling(node) == f.nodes[siblings.front()].node);
    YFUZZ_CHECK(y_node_last_sibling(node) == f.nodes[siblings.back()].node);
  } else {
    YFUZZ_CHECK(y_node_first_sibling(node) == node && y_node_last_sibling(node) == node);
  }
  if (f.nodes[other].parent != id) {  // no child of this node
    YFUZZ_CHECK(y_node_child_position(node, f.nodes[other].node) == -1);
    check_refused(log, "child->parent == node");
  }
}

// The function may unlink or destroy the child it is given.
struct ForEach {
  Forest *f;
  Visits visits;
  unsigned int action;  // 0 nothing, 1 unlink, 2 destroy
};

void act_on_child(YNode *node, void *data) {
  auto *each = static_cast<ForEach *>(data);
  const int id = each->f->id_of(node);
  each->visits.push_back(id);
  if (each->action == 1) {
    y_node_unlink(node);
    each->f->detach(id);
  } else if (each->action == 2) {
    each->f->detach(id);
    each->f->forget(id);
    y_node_destroy(node);
  }
}

void children_foreach(yfuzz::Reader &in, Forest &f, const std::vector<int> &ids,
                      yfuzz::LogCounter &log) {
  const int id = pick(in, ids);
  const YTraverseFlags flags = in.below(5);
  ForEach each{&f, {}, in.below(3)};
  Visits expected;
  for (int child : f.nodes[id].children)
    if (selected(f, child, flags)) expected.push_back(child);
  y_node_children_foreach(f.nodes[id].node, flags, act_on_child, &each);
  if (flags > Y_TRAVERSE_MASK) return check_refused(log, "flags <= Y_TRAVERSE_MASK");
  YFUZZ_CHECK(each.visits == expected);
}

void run_operation(yfuzz::Reader &in, Forest &f) {
  yfuzz::LogCounter log;
  const uint8_t op = in.byte();
  const std::vector<int> ids = f.alive();
  if (ids.empty() || (op % 10 == 0 && ids.size() < kMostNodes)) {
    YNode *node = y_node_new(data_from(in.byte()));
    f.ids[node] = static_cast<int>(f.nodes.size());
    f.nodes.push_back(Node{node, node->data, -1, {}});
    check_forest(f);
    return;
  }
  switch (op % 10) {
    case 1:
    case 2:
      insert(in, f, ids, op, log);
      break;
    case 3: {
      const int id = pick(in, ids);
      y_node_unlink(f.nodes[id].node);
      f.detach(id);
      break;
    }
    case 4: {
      const int id = pick(in, ids);
      y_node_destroy(f.nodes[id].node);
      f.detach(id);
      f.forget(id);
      break;
    }
    case 5: {
      const int id = pick(in, ids);
      y_node_reverse_children(f.nodes[id].node);
      std::reverse(f.nodes[id].children.begin(), f.nodes[id].children.end());
      break;
    }
    case 6:
      traverse(in, f, ids, log);
      break;
    case 7:
      find(in, f, ids, log);
      break;
    case 8:
      query(in, f, ids, log);
      break;
    default:
      children_foreach(in, f, ids, log);
      break;
  }
  YFUZZ_CHECK(log.total() == 0);
  check_forest(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  yfuzz::Reader in(data, size);
  Forest f;
  while (!in.empty()) run_operation(in, f);
  for (int id : f.alive())
    if (f.is_root(id)) y_node_destroy(f.nodes[id].node);
  return 0;
}
