/*
 * Tests hook lists by having hooks write what happens to them into one event log, which is then
 * compared with an expected sequence. A hook's data is a Probe, and the call, free and destroy
 * callbacks add lines such as "call:a" through note(). The HookList fixture sets up a list before
 * each test, points the global events at its own vector and clears the list before dropping that
 * pointer, since clearing still runs callbacks. Several tests hold an extra reference, so that a
 * destroyed hook stays linked and can be examined.
 */
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// A hook's data: its name, the value its check function returns, and what
// it does when called.
struct Probe {
  std::string name;
  int result = TRUE;
  std::function<void(YHook *)> action;
  YHook *hook = nullptr;
};

// Global because the callbacks are plain functions without access to the fixture. It is NULL
// outside a fixture test, so note() may only run between SetUp and the end of TearDown.
std::vector<std::string> *events = nullptr;

void note(const std::string &what) { events->push_back(what); }

Probe *probe_of(YHook *hook) { return static_cast<Probe *>(hook->data); }

// The hook function of every probe; also its check function.
int call_probe(void *data) {
  auto *probe = static_cast<Probe *>(data);
  note("call:" + probe->name);
  // The action may destroy the hook, but the fixture owns the probe, so result can still be read
  // afterwards.
  if (probe->action) probe->action(probe->hook);
  return probe->result;
}
// The list calls through a void pointer, so a hook's function must have the type the invocation
// expects: this one returns nothing, for invoke, and call_probe returns an int, for invoke_check.
void call_probe_plain(void *data) { call_probe(data); }

// data is NULL once a hook's own destroy function has run, or for a hook that was never given any;
// the name is then out of reach and "?" stands in.
void note_free(YHookList *, YHook *hook) {
  note("free:" + (hook->data ? probe_of(hook)->name : std::string("?")));
}
void note_destroy(void *data) {
  note("destroy:" + static_cast<Probe *>(data)->name);
}

void *as_pointer(int (*func)(void *)) { return reinterpret_cast<void *>(func); }
void *as_pointer(void (*func)(void *)) { return reinterpret_cast<void *>(func); }

class HookList : public testing::Test {
 protected:
  void SetUp() override {
    events = &events_;
    y_hook_list_init(&list_, sizeof(YHook));
    // Has to follow the init, which sets hook_free to NULL. A test that sets up the list again
    // loses the callback unless it assigns it once more.
    list_.hook_free = note_free;
  }
  void TearDown() override {
    y_hook_list_clear(&list_);
    events = nullptr;
  }

  // Appends a hook whose data is a new probe.
  YHook *add(const std::string &name, void *func = as_pointer(call_probe_plain)) {
    // emplace_back on a deque leaves references to the other elements valid, so hooks may keep
    // pointers to their probes.
    Probe &probe = probes_.emplace_back();
    probe.name = name;
    YHook *hook = y_hook_alloc(&list_);
    hook->data = &probe;
    hook->func = func;
    probe.hook = hook;
    // func must be set by now, as insertion refuses a hook without one. No sibling means the end
    // of the list, and the hook gets its id here.
    y_hook_insert_before(&list_, nullptr, hook);
    return hook;
  }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (YHook *hook = list_.hooks; hook != nullptr; hook = hook->next)
      out.push_back(hook->data ? probe_of(hook)->name : "?");
    return out;
  }

  YHookList list_;
  std::deque<Probe> probes_;
  std::vector<std::string> events_;
};

using Names = std::vector<std::string>;

// ---- ids ------------------------------------------------------------------

TEST_F(HookList, IdsStartAtOneAndAreNeverReused) {
  YHook *a = add("a");
  YHook *b = add("b");
  EXPECT_EQ(a->hook_id, 1u);
  EXPECT_EQ(b->hook_id, 2u);
  EXPECT_TRUE(y_hook_destroy(&list_, 1));
  EXPECT_FALSE(y_hook_destroy(&list_, 1));
  EXPECT_EQ(y_hook_get(&list_, 1), nullptr);
  EXPECT_EQ(y_hook_get(&list_, 2), b);
  YHook *c = add("c");
  EXPECT_EQ(c->hook_id, 3u);
  EXPECT_EQ(list_.next_id, 4u);
  EXPECT_EQ(names(), (Names{"b", "c"}));
}

// ---- invocation -----------------------------------------------------------

TEST_F(HookList, HookDestroyingItselfIsFreedWhenTheWalkMovesOn) {
  add("a");
  YHook *b = add("b");
  add("c");
  // The walk holds its own reference to the hook it is calling. Destroying b here drops the list's
  // reference, and b is freed when the walk gives up its own, before c is called.
  probe_of(b)->action = [this](YHook *self) {
    y_hook_destroy_link(&list_, self);
    note("destroyed:b");
  };
  y_hook_list_invoke(&list_, FALSE);
  EXPECT_EQ(events_, (Names{"call:a", "call:b", "destroyed:b", "free:b",
                            "call:c"}));
  EXPECT_EQ(names(), (Names{"a", "c"}));
}

void marshal_probe(YHook *hook, void *marshal_data) {
  note(std::string(static_cast<const char *>(marshal_data)) + ":" +
       probe_of(hook)->name);
}
int marshal_probe_check(YHook *hook, void *marshal_data) {
  marshal_probe(hook, marshal_data);
  return probe_of(hook)->result;
}

struct InvokeCase {
  const char *kind;
  // False for marshal_check too, since there the marshaller returns the verdict and func is not
  // called.
  bool check_func;  // the hooks' func is a check function
  std::function<void(YHookList *)> invoke;
  Names first;   // events of the first invocation
  Names second;  // events of the second
};

TEST_F(HookList, InvocationKindsCallInOrderAndCheckKindsDestroyOnFalse) {
  static char tag[] = "m";
  const InvokeCase cases[] = {
      {"invoke", false, [](YHookList *l) { y_hook_list_invoke(l, FALSE); },
       {"call:a", "call:b", "call:c"}, {"call:a", "call:b", "call:c"}},
      {"invoke_check", true,
       [](YHookList *l) { y_hook_list_invoke_check(l, FALSE); },
       {"call:a", "call:b", "free:b", "call:c"}, {"call:a", "call:c"}},
      {"marshal", false,
       [](YHookList *l) { y_hook_list_marshal(l, FALSE, marshal_probe, tag); },
       {"m:a", "m:b", "m:c"}, {"m:a", "m:b", "m:c"}},
      {"marshal_check", false,
       [](YHookList *l) {
         y_hook_list_marshal_check(l, FALSE, marshal_probe_check, tag);
       },
       {"m:a", "m:b", "free:b", "m:c"}, {"m:a", "m:c"}},
  };
  for (const InvokeCase &c : cases) {
    SCOPED_TRACE(c.kind);
    y_hook_list_clear(&list_);
    y_hook_list_init(&list_, sizeof(YHook));
    list_.hook_free = note_free;
    void *func = c.check_func ? as_pointer(call_probe) : as_pointer(call_probe_plain);
    add("a", func);
    // Matters to the check kinds only: b is destroyed as the first walk leaves it, so the second
    // walk misses it.
    probe_of(add("b", func))->result = FALSE;
    add("c", func);
    // Drops the free events that clearing the previous row's hooks wrote.
    events_.clear();
    c.invoke(&list_);
    EXPECT_EQ(events_, c.first);
    events_.clear();
    c.invoke(&list_);
    EXPECT_EQ(events_, c.second);
  }
}

TEST_F(HookList, RecursionSkipsRunningHooksUnlessAllowed) {
  for (int may_recurse : {FALSE, TRUE}) {
    SCOPED_TRACE(may_recurse);
    y_hook_list_clear(&list_);
    y_hook_list_init(&list_, sizeof(YHook));
    YHook *a = add("a");
    add("b");
    int depth = 0;
    // Only the first call starts a nested walk. When recursion is allowed, the nested walk calls a
    // again and depth stops it there.
    probe_of(a)->action = [&](YHook *self) {
      if (depth++ > 0) return;
      y_hook_list_invoke(&list_, may_recurse);
      // The nested call of a must leave the flag as the outer call set it, or a would look idle
      // while still running.
      note(Y_HOOK_IN_CALL(self) ? "a still in call" : "a not in call");
    };
    events_.clear();
    y_hook_list_invoke(&list_, FALSE);
    if (may_recurse)
      EXPECT_EQ(events_, (Names{"call:a", "call:a", "call:b", "a still in call",
                                "call:b"}));
    else
      EXPECT_EQ(events_, (Names{"call:a", "call:b", "a still in call", "call:b"}));
    EXPECT_FALSE(Y_HOOK_IN_CALL(a));
  }
}

TEST_F(HookList, ValidWalkPassesItsReference) {
  YHook *a = add("a");
  YHook *b = add("b");
  YHook *c = add("c");
  YHook *d = add("d");
  y_hook_ref(&list_, b);
  y_hook_destroy_link(&list_, b);  // linked while our reference lasts
  c->flags |= Y_HOOK_FLAG_IN_CALL;

  // A returned hook carries a reference. next_valid drops the one on the hook it is given and
  // takes one on the hook it returns: a goes from 2 to 1, d from 1 to 2. b is skipped as destroyed
  // and c as running; at the end nothing is returned and d is back at 1.
  YHook *hook = y_hook_first_valid(&list_, FALSE);
  EXPECT_EQ(hook, a);
  EXPECT_EQ(a->ref_count, 2u);
  hook = y_hook_next_valid(&list_, hook, FALSE);
  EXPECT_EQ(hook, d);
  EXPECT_EQ(a->ref_count, 1u);
  EXPECT_EQ(d->ref_count, 2u);
  EXPECT_EQ(y_hook_next_valid(&list_, hook, FALSE), nullptr);
  EXPECT_EQ(d->ref_count, 1u);

  // next_valid gives up a reference on the hook it is passed, so one is taken first; otherwise it
  // would use up the list's own.
  y_hook_ref(&list_, a);
  hook = y_hook_next_valid(&list_, a, TRUE);
  EXPECT_EQ(hook, c);
  y_hook_unref(&list_, hook);
  c->flags &= ~Y_HOOK_FLAG_IN_CALL;
  y_hook_unref(&list_, b);
  EXPECT_EQ(names(), (Names{"a", "c", "d"}));
}

// Unlike y_hook_list_invoke, which reports a list that is not set up, the walk functions return
// NULL without a message.
TEST(HookListWalk, ListThatIsNotSetUpYieldsNothingSilently) {
  ytest::LogRecorder library;
  YHookList never_set_up;
  std::memset(&never_set_up, 0, sizeof never_set_up);
  EXPECT_EQ(y_hook_first_valid(&never_set_up, TRUE), nullptr);
  YHookList cleared;
  y_hook_list_init(&cleared, sizeof(YHook));
  y_hook_list_clear(&cleared);
  EXPECT_EQ(y_hook_first_valid(&cleared, TRUE), nullptr);
  EXPECT_EQ(cleared.hook_memchunk, nullptr);
  y_hook_list_clear(&cleared);  // a second clear does nothing
  EXPECT_EQ(y_hook_next_valid(&cleared, nullptr, TRUE), nullptr);
  EXPECT_TRUE(library.entries().empty());
}

// ---- insertion and search -------------------------------------------------

std::vector<unsigned int> *compared_ids = nullptr;
// Comparison functions get no user data, so the ids go through a global that the test must point
// to a vector first.
int compare_ids_noting(YHook *new_hook, YHook *sibling) {
  compared_ids->push_back(new_hook->hook_id);
  return y_hook_compare_ids(new_hook, sibling);
}

TEST_F(HookList, SortedByIdsGoesBeforeTheFirstLiveHook) {
  YHook *a = add("a");
  add("b");
  y_hook_ref(&list_, a);
  y_hook_destroy_link(&list_, a);
  std::vector<unsigned int> ids;
  compared_ids = &ids;
  Probe &probe = probes_.emplace_back();
  probe.name = "new";
  YHook *hook = y_hook_alloc(&list_);
  hook->data = &probe;
  hook->func = as_pointer(call_probe_plain);
  y_hook_insert_sorted(&list_, hook, compare_ids_noting);
  // One comparison only: a is destroyed and passed over, and at b the new hook still has id 0,
  // which sorts before 2. The id 3 is given after the place is found.
  EXPECT_EQ(ids, (std::vector<unsigned int>{0}));
  EXPECT_EQ(names(), (Names{"a", "new", "b"}));
  EXPECT_EQ(hook->hook_id, 3u);
  y_hook_unref(&list_, a);
}

long key_of(YHook *hook) { return std::stol(probe_of(hook)->name); }
int keys_before_equal(YHook *new_hook, YHook *sibling) {
  return static_cast<int>(key_of(new_hook) - key_of(sibling));
}
int keys_after_equal(YHook *new_hook, YHook *sibling) {
  return key_of(new_hook) >= key_of(sibling) ? 1 : -1;
}

TEST_F(HookList, SortedPlacementAmongEqualKeys) {
  // Keys 1, 2, 2, 3 have ids 1 to 4; the new hook, key 2, gets id 5.
  struct Case {
    YHookCompareFunc compare;
    std::vector<unsigned int> ids;
  };
  // The new 2 passes id 1 in both rows. With 0 for a tie it stops before id 2; with 1 it passes
  // ids 2 and 3 and stops at key 3, id 4.
  const Case cases[] = {{keys_before_equal, {1, 5, 2, 3, 4}},
                        {keys_after_equal, {1, 2, 3, 5, 4}}};
  for (const Case &c : cases) {
    y_hook_list_clear(&list_);
    y_hook_list_init(&list_, sizeof(YHook));
    for (const char *key : {"1", "2", "2", "3"}) add(key);
    Probe &probe = probes_.emplace_back();
    probe.name = "2";
    YHook *hook = y_hook_alloc(&list_);
    hook->data = &probe;
    hook->func = as_pointer(call_probe_plain);
    y_hook_insert_sorted(&list_, hook, c.compare);
    std::vector<unsigned int> ids;
    for (YHook *h = list_.hooks; h != nullptr; h = h->next) ids.push_back(h->hook_id);
    EXPECT_EQ(ids, c.ids);
  }
}

int name_is(YHook *hook, void *name) {
  return probe_of(hook)->name == static_cast<const char *>(name);
}

TEST_F(HookList, FindersSkipDestroyedHooksAndInactiveOnesWhenAsked) {
  YHook *dead = add("x");
  YHook *inactive = add("x");
  YHook *live = add("x");
  // The reference keeps dead linked with its data in place, so the searches have to skip it
  // because it is destroyed, not because it is missing.
  y_hook_ref(&list_, dead);
  y_hook_destroy_link(&list_, dead);
  inactive->flags &= ~Y_HOOK_FLAG_ACTIVE;
  char x[] = "x";

  EXPECT_EQ(y_hook_find(&list_, FALSE, name_is, x), inactive);
  EXPECT_EQ(y_hook_find(&list_, TRUE, name_is, x), live);
  EXPECT_EQ(y_hook_find_data(&list_, FALSE, dead->data), nullptr);
  EXPECT_EQ(y_hook_find_data(&list_, FALSE, inactive->data), inactive);
  EXPECT_EQ(y_hook_find_data(&list_, TRUE, inactive->data), nullptr);
  void *func = as_pointer(call_probe_plain);
  EXPECT_EQ(y_hook_find_func(&list_, FALSE, func), inactive);
  EXPECT_EQ(y_hook_find_func(&list_, TRUE, func), live);
  EXPECT_EQ(y_hook_find_func_data(&list_, TRUE, func, live->data), live);
  EXPECT_EQ(y_hook_find_func_data(&list_, TRUE, func, inactive->data), nullptr);
  EXPECT_EQ(inactive->ref_count, 1u);  // find's own references are gone
  y_hook_unref(&list_, dead);
}

int destroy_and_match(YHook *hook, void *list) {
  y_hook_destroy_link(static_cast<YHookList *>(list), hook);
  return TRUE;
}

TEST_F(HookList, FindDoesNotReturnAHookItsPredicateDestroyed) {
  add("a");
  add("b");
  // A match does not count once the hook is destroyed, so the search goes on to b, destroys that
  // too and returns NULL with the list empty.
  EXPECT_EQ(y_hook_find(&list_, FALSE, destroy_and_match, &list_), nullptr);
  EXPECT_EQ(events_, (Names{"free:a", "free:b"}));
  EXPECT_EQ(list_.hooks, nullptr);
}

// ---- destruction and clearing ---------------------------------------------

void note_list_destroy(YHookList *, YHook *hook) {
  note("hook_destroy:" + probe_of(hook)->name);
}

TEST_F(HookList, DestructionFollowsTheListsHookDestroy) {
  struct Case {
    const char *what;
    YHookFreeFunc hook_destroy;
    bool with_notify;
    Names events;
    bool fields_kept;
  };
  // With no hook_destroy in the list, the hook's own destroy gets the data, and data and func are
  // cleared. The marker leaves destruction to hook_free, and a function takes the place of
  // destroy, so in those two rows destroy is set but not called.
  const Case cases[] = {
      {"notify", nullptr, true, {"destroy:a", "free:?"}, false},
      {"no notify", nullptr, false, {"free:a"}, true},
      {"marker", Y_HOOK_DESTROY_IN_FREE, true, {"free:a"}, true},
      {"function", note_list_destroy, true, {"hook_destroy:a", "free:a"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    list_.hook_destroy = c.hook_destroy;
    YHook *hook = add("a");
    if (c.with_notify) hook->destroy = note_destroy;
    void *data = hook->data;
    // Without this reference the hook would be freed by the destruction and its fields could not
    // be read.
    y_hook_ref(&list_, hook);
    events_.clear();
    y_hook_destroy_link(&list_, hook);
    EXPECT_EQ(hook->hook_id, 0u);
    EXPECT_FALSE(Y_HOOK_ACTIVE(hook));
    EXPECT_EQ(hook->data == data, c.fields_kept);
    EXPECT_EQ(hook->func != nullptr, c.fields_kept);
    y_hook_destroy_link(&list_, hook);  // already destroyed: nothing happens
    y_hook_unref(&list_, hook);
    EXPECT_EQ(events_, c.events);
  }
}

TEST_F(HookList, ClearFreesEveryHookInOrderThenTheChunk) {
  for (const char *name : {"a", "b", "c"}) add(name)->destroy = note_destroy;
  y_hook_list_clear(&list_);
  EXPECT_EQ(events_, (Names{"destroy:a", "free:?", "destroy:b", "free:?",
                            "destroy:c", "free:?"}));
  EXPECT_EQ(list_.hooks, nullptr);
  EXPECT_EQ(list_.hook_memchunk, nullptr);
  EXPECT_FALSE(list_.is_setup);
  ytest::LogRecorder library;
  y_hook_list_clear(&list_);
  EXPECT_TRUE(library.entries().empty());
}

TEST_F(HookList, ClearWithAReferenceHeldReleasesTheChunkLast) {
  add("a");
  YHook *b = add("b");
  add("c");
  y_hook_ref(&list_, b);
  y_hook_list_clear(&list_);
  EXPECT_EQ(events_, (Names{"free:a", "free:c"}));
  EXPECT_EQ(names(), (Names{"b"}));
  EXPECT_FALSE(Y_HOOK_IS_VALID(b));
  // b lives in this chunk, so clearing has to keep the chunk until the last unref has freed b.
  ASSERT_NE(list_.hook_memchunk, nullptr);
  y_hook_unref(&list_, b);
  EXPECT_EQ(events_, (Names{"free:a", "free:c", "free:b"}));
  EXPECT_EQ(list_.hook_memchunk, nullptr);
  EXPECT_FALSE(list_.is_setup);
  // Once the chunk is gone the list can be set up again.
  y_hook_list_init(&list_, sizeof(YHook));
  EXPECT_EQ(add("d")->hook_id, 1u);
}

// ---- checks ---------------------------------------------------------------

TEST(HookListInit, HookSizeMustHoldAHook) {
  ytest::LogRecorder library;
  YHookList list;
  // A pattern rather than zeros, so that both an unwanted write in the refused call and a field
  // the accepted call fails to set become visible.
  std::memset(&list, 0xA5, sizeof list);
  YHookList before = list;
  y_hook_list_init(&list, sizeof(YHook) - 1);
  EXPECT_TRUE(ytest::OneCheckFailed(library, "yhook", "y_hook_list_init",
                                    "hook_size >= sizeof (YHook)"));
  EXPECT_EQ(std::memcmp(&list, &before, sizeof list), 0);

  library.clear();
  y_hook_list_init(&list, sizeof(YHook));
  EXPECT_TRUE(library.entries().empty());
  EXPECT_TRUE(list.is_setup);
  EXPECT_EQ(list.next_id, 1u);
  EXPECT_EQ(list.hook_size, sizeof(YHook));
  EXPECT_EQ(list.hooks, nullptr);
  EXPECT_NE(list.hook_memchunk, nullptr);
  EXPECT_EQ(list.hook_free, nullptr);
  EXPECT_EQ(list.hook_destroy, nullptr);
  y_hook_list_clear(&list);
}

TEST_F(HookList, LastReferenceOfALiveOrRunningHookIsReported) {
  ytest::LogRecorder library;
  YHook *live = add("live");
  // Drops the list's own reference to a hook that was not destroyed. The count reaches 0, but the
  // check stops the hook from being unlinked or freed.
  y_hook_unref(&list_, live);
  EXPECT_TRUE(ytest::OneCheckFailed(library, "yhook", "y_hook_unref",
                                    "hook->hook_id == 0"));
  EXPECT_EQ(live->ref_count, 0u);
  EXPECT_EQ(list_.hooks, live);

  library.clear();
  YHook *running = add("running");
  running->flags |= Y_HOOK_FLAG_IN_CALL;
  // Destruction sets the id to 0 first, so the check on the id passes and the running flag is what
  // holds the hook back.
  y_hook_destroy_link(&list_, running);
  EXPECT_TRUE(ytest::OneCheckFailed(library, "yhook", "y_hook_unref",
                                    "!Y_HOOK_IN_CALL (hook)"));
  EXPECT_EQ(names(), (Names{"live", "running"}));
  EXPECT_TRUE(events_.empty());
  // Let teardown free them.
  live->hook_id = 0;
  // Both counts are at 0 by now, so each hook gets back the one reference that the unref below
  // gives up. running already has id 0.
  live->ref_count = 1;
  running->flags &= ~Y_HOOK_FLAG_IN_CALL;
  running->ref_count = 1;
  y_hook_unref(&list_, live);
  y_hook_unref(&list_, running);
}

TEST_F(HookList, ArgumentChecksInTheirOrder) {
  struct Case {
    const char *function;
    const char *expression;
    std::function<void()> call;
  };
  YHookList unset;
  std::memset(&unset, 0, sizeof unset);
  YHook *linked = add("linked");
  YHook *fresh = y_hook_alloc(&list_);  // no func
  YHook unreferenced{};
  // The rows share state and run in order: y_hook_prepend needs fresh without a func, and the row
  // after it sets one so that only the comparison function is missing. The calls given linked are
  // all refused, so it keeps its single reference.
  const Case cases[] = {
      {"y_hook_list_init", "hook_list != NULL",
       [] { y_hook_list_init(nullptr, sizeof(YHook)); }},
      {"y_hook_alloc", "hook_list->is_setup",
       [&] { EXPECT_EQ(y_hook_alloc(&unset), nullptr); }},
      {"y_hook_free", "Y_HOOK_IS_UNLINKED (hook)",
       [&] { y_hook_free(&list_, linked); }},
      {"y_hook_destroy", "hook_id > 0",
       [&] { EXPECT_FALSE(y_hook_destroy(&list_, 0)); }},
      {"y_hook_ref", "hook->ref_count > 0",
       [&] { y_hook_ref(&list_, &unreferenced); }},
      {"y_hook_unref", "hook_list->hook_memchunk != NULL",
       [&] { y_hook_unref(&unset, linked); }},
      {"y_hook_insert_before", "Y_HOOK_IS_UNLINKED (hook)",
       [&] { y_hook_insert_before(&list_, nullptr, linked); }},
      {"y_hook_insert_before", "hook->func != NULL",
       [&] { y_hook_prepend(&list_, fresh); }},
      {"y_hook_insert_sorted", "func != NULL",
       [&] {
         fresh->func = as_pointer(call_probe_plain);
         y_hook_insert_sorted(&list_, fresh, nullptr);
       }},
      {"y_hook_list_invoke", "hook_list->is_setup",
       [&] { y_hook_list_invoke(&unset, FALSE); }},
      {"y_hook_list_marshal_check", "marshaller != NULL",
       [&] { y_hook_list_marshal_check(&list_, FALSE, nullptr, nullptr); }},
      {"y_hook_first_valid", "hook_list != NULL",
       [] { EXPECT_EQ(y_hook_first_valid(nullptr, FALSE), nullptr); }},
      {"y_hook_get", "hook_id > 0",
       [&] { EXPECT_EQ(y_hook_get(&list_, 0), nullptr); }},
      {"y_hook_find", "func != NULL",
       [&] { EXPECT_EQ(y_hook_find(&list_, TRUE, nullptr, nullptr), nullptr); }},
      {"y_hook_find_func_data", "func != NULL",
       [&] {
         EXPECT_EQ(y_hook_find_func_data(&list_, TRUE, nullptr, nullptr), nullptr);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.function);
    ytest::LogRecorder library;
    c.call();
    EXPECT_TRUE(ytest::OneCheckFailed(library, "yhook", c.function, c.expression));
  }
  EXPECT_EQ(names(), (Names{"linked"}));
  EXPECT_EQ(linked->ref_count, 1u);
  // Never linked, so clearing the list at teardown would not reach it.
  y_hook_free(&list_, fresh);
}

}  // namespace
