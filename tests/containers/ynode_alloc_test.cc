// The reuse order of the three node kinds over long runs of releases and
// allocations, against a model of the documented free lists: the list kinds
// keep a stack of released batches (a lone node, or a whole list whose rest
// is peeled first), n-ary nodes one plain chain. Runs cross every bound of
// the thread caches (spills, refills, runs of fresh atoms), with thread
// support off and on.
#include <algorithm>
#include <deque>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

struct ListKind {
  using Node = YList;
  static constexpr bool kBatches = true;
  static Node *alloc() { return y_list_alloc(); }
  static void release_one(Node *node) { y_list_free_1(node); }
  // Releases the nodes as one list, in the order given.
  static void release_all(const std::vector<Node *> &nodes) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      nodes[i]->prev = i > 0 ? nodes[i - 1] : nullptr;
      nodes[i]->next = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
    }
    y_list_free(nodes.front());
  }
};

struct SListKind {
  using Node = YSList;
  static constexpr bool kBatches = true;
  static Node *alloc() { return y_slist_alloc(); }
  static void release_one(Node *node) { y_slist_free_1(node); }
  static void release_all(const std::vector<Node *> &nodes) {
    for (size_t i = 0; i < nodes.size(); ++i)
      nodes[i]->next = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
    y_slist_free(nodes.front());
  }
};

struct NaryKind {
  using Node = YNode;
  static constexpr bool kBatches = false;
  static Node *alloc() { return y_node_new(nullptr); }
  static void release_one(Node *node) { y_node_destroy(node); }
  // The first node becomes a root with the others as its children, so the
  // release parks the children's chain, then the root.
  static void release_all(const std::vector<Node *> &nodes) {
    for (size_t i = 1; i < nodes.size(); ++i)
      y_node_insert(nodes.front(), -1, nodes[i]);
    y_node_destroy(nodes.front());
  }
};

// The free list as documented: released groups, newest first.
template <typename Kind>
class FreeListModel {
 public:
  using Node = typename Kind::Node;

  void released(std::deque<Node *> group) { groups_.push_front(group); }

  // The node the next allocation must return, or NULL for a fresh atom.
  Node *next() {
    if (groups_.empty()) return nullptr;
    std::deque<Node *> &group = groups_.front();
    Node *node;
    if (Kind::kBatches && group.size() > 1) {
      node = group[1];  // the rest of a released list, before its head
      group.erase(group.begin() + 1);
    } else {
      node = group.front();
      group.pop_front();
    }
    if (group.empty()) groups_.pop_front();
    return node;
  }

 private:
  std::deque<std::deque<Node *>> groups_;
};

template <typename Kind>
void check_reuse_order(unsigned int seed) {
  using Node = typename Kind::Node;
  std::mt19937 random(seed);
  FreeListModel<Kind> model;
  std::vector<Node *> live;
  std::set<Node *> seen;
  auto allocate = [&] {
    Node *expected = model.next();
    Node *node = Kind::alloc();
    if (expected != nullptr)
      EXPECT_EQ(node, expected);
    else
      EXPECT_EQ(seen.count(node), 0u) << "a fresh node was handed out before";
    seen.insert(node);
    live.push_back(node);
  };
  auto release_some = [&] {
    std::shuffle(live.begin(), live.end(), random);
    // Mostly lone nodes, one unit of a cache each, so that caches fill.
    const size_t count =
        random() % 8 == 0
            ? std::min(live.size(), static_cast<size_t>(2 + random() % 40))
            : 1;
    std::vector<Node *> group(live.end() - count, live.end());
    live.resize(live.size() - count);
    if (count == 1 && random() % 2 == 0)
      Kind::release_one(group.front());
    else
      Kind::release_all(group);
    if (!Kind::kBatches && count > 1) {
      // The children's chain went first, the root on top of it.
      model.released({group.begin() + 1, group.end()});
      model.released({group.front()});
    } else {
      model.released({group.begin(), group.end()});
    }
  };
  // Allocation phases drain the free list and go on into fresh atoms;
  // release phases grow it past the spill bound, with allocations between
  // the releases that meet refills and half-used runs of fresh atoms.
  for (int phase = 0; phase < 24; ++phase) {
    if (phase % 2 == 0) {
      const unsigned int count = 200 + random() % 2000;
      for (unsigned int i = 0; i < count; ++i) {
        allocate();
        if (random() % 10 == 0) release_some();
      }
    } else {
      const size_t keep = live.size() * (random() % 4) / 10;
      while (live.size() > keep) {
        if (random() % 4 == 0)
          allocate();
        else
          release_some();
      }
    }
    if (testing::Test::HasFailure()) return;
  }
  for (Node *node : live) Kind::release_one(node);
}

class ListReuse : public ytest::PoolModeTest {};
YTEST_IN_EVERY_POOL_MODE(ListReuse);

TEST_P(ListReuse, ListNodesFollowTheBatchStack) {
  check_reuse_order<ListKind>(21001);
}

TEST_P(ListReuse, SListNodesFollowTheBatchStack) {
  check_reuse_order<SListKind>(21002);
}

TEST_P(ListReuse, NaryNodesFollowThePlainChain) {
  check_reuse_order<NaryKind>(21003);
}

// ---- the end of a thread -------------------------------------------------

std::vector<void *> list_nodes(YList *list) {
  std::vector<void *> nodes;
  for (; list != nullptr; list = list->next) nodes.push_back(list);
  return nodes;
}

YList *list_of_length(int length) {
  YList *list = nullptr;
  for (int i = 0; i < length; ++i) list = y_list_prepend(list, nullptr);
  return list;
}

// Frees its list when its thread ends: made before the thread's first node,
// so it is destroyed after the thread's caches went back.
struct LateRelease {
  YList *list = nullptr;
  ~LateRelease() { y_list_free(list); }
};
thread_local LateRelease late_release;

YStaticPrivate last_release = Y_STATIC_PRIVATE_INIT;
void free_list_notify(void *list) { y_list_free(static_cast<YList *>(list)); }

// A thread ends with released nodes in its cache and lists still to free:
// one in a thread-local destructor that runs after its caches went back,
// one in a static-private notification that runs later still. Every node
// comes back to the threads that follow.
TEST(ThreadEnd, NodesReleasedAfterTheCachesWentBackAreKept) {
  ytest::enable_threads();
  std::vector<void *> expected;
  std::thread([&] {
    late_release.list = nullptr;  // constructed before any node is taken
    YList *cached = list_of_length(30);
    late_release.list = list_of_length(20);
    YList *notified = list_of_length(10);
    y_static_private_set(&last_release, notified, free_list_notify);
    for (YList *list : {cached, late_release.list, notified})
      for (void *node : list_nodes(list)) expected.push_back(node);
    y_list_free(cached);
  }).join();
  std::set<void *> missing(expected.begin(), expected.end());
  ASSERT_EQ(missing.size(), 60u);
  std::vector<YList *> taken;
  for (int i = 0; i < 1000 && !missing.empty(); ++i) {
    taken.push_back(y_list_alloc());
    missing.erase(taken.back());
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " nodes were lost";
  for (YList *node : taken) y_list_free_1(node);
}

}  // namespace
