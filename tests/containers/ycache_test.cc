/*
 * Exercises the shared-value cache through callbacks that log their calls, so a test can compare
 * both the results and the exact sequence of constructions and destructions. string_cache() wires
 * the callbacks into a cache and empties the shared logs; a test then inserts, removes and
 * compares. An insert takes a hold on a value and a remove gives one back, so the tests balance
 * the two before they destroy a cache. The later parts run private caches in four threads and
 * check that refused arguments are logged once.
 */
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// String keys; a value is a block "value of KEY", so every key gets a
// distinct value. Each callback records what it was called with.
std::vector<std::string> calls;

std::string text(const void *p) { return static_cast<const char *>(p); }

void *dup_key(const void *key) {
  calls.push_back("dup " + text(key));
  return y_strdup(static_cast<const char *>(key));
}

// The key copies that value_new_func received.
std::vector<void *> new_func_keys;

// Remembers the key pointer it is handed, so that a test can tell the cache's copy from the
// caller's key. For "k" the returned block reads "value of k".
void *new_value(void *key) {
  calls.push_back("new " + text(key));
  new_func_keys.push_back(key);
  return y_strdup(("value of " + text(key)).c_str());
}

void destroy_key(void *key) {
  calls.push_back("destroy key " + text(key));
  y_free(key);
}

void destroy_value(void *value) {
  calls.push_back("destroy " + text(value));
  y_free(value);
}

// The logs are emptied first, so a test sees just its own calls. Keys are hashed and compared by
// text, whereas values are hashed by address: a removal has to name the very pointer that an
// insert returned.
YCache *string_cache() {
  calls.clear();
  new_func_keys.clear();
  return y_cache_new(new_value, destroy_value, dup_key, destroy_key, y_str_hash,
                     y_direct_hash, y_str_equal);
}

// The layout that y_cache_value_foreach() hands out.
struct NodeView {
  void *value;
  // Number of holds: 1 after the first insert, 2 after a second one with an equal key.
  int ref_count;
};

// ---- holders ------------------------------------------------------------

TEST(Cache, EqualKeysShareOneValueBuiltOnceFromTheKeyCopy) {
  YCache *cache = string_cache();
  // Equal text at two addresses, so a match between them must come from comparing the text.
  char key1[] = "k";
  char key2[] = "k";
  void *value = y_cache_insert(cache, key1);
  EXPECT_EQ(text(value), "value of k");
  EXPECT_EQ(y_cache_insert(cache, key2), value);
  EXPECT_EQ(calls, (std::vector<std::string>{"dup k", "new k"}));
  // The constructor got the cache's copy, not the caller's pointer.
  ASSERT_EQ(new_func_keys.size(), 1u);
  EXPECT_NE(new_func_keys[0], static_cast<void *>(key1));

  // Two inserts made two holds, so the first remove must run no callback; the second destroys the
  // key copy and then the value.
  calls.clear();
  y_cache_remove(cache, value);
  EXPECT_TRUE(calls.empty());
  y_cache_remove(cache, value);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"destroy key k", "destroy value of k"}));

  // After the last release the key is new again.
  calls.clear();
  void *again = y_cache_insert(cache, key1);
  EXPECT_EQ(calls, (std::vector<std::string>{"dup k", "new k"}));
  EXPECT_EQ(text(again), "value of k");
  y_cache_remove(cache, again);
  y_cache_destroy(cache);
}

TEST(Cache, DistinctKeysAreReleasedOnTheirOwn) {
  YCache *cache = string_cache();
  void *a = y_cache_insert(cache, "a");
  void *b = y_cache_insert(cache, "b");
  EXPECT_NE(a, b);
  calls.clear();
  y_cache_remove(cache, a);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"destroy key a", "destroy value of a"}));
  calls.clear();
  EXPECT_EQ(y_cache_insert(cache, "b"), b);
  EXPECT_TRUE(calls.empty());
  y_cache_remove(cache, b);
  y_cache_remove(cache, b);
  y_cache_destroy(cache);
}

TEST(Cache, RemovingAValueNotHeldWarnsAndChangesNothing) {
  YCache *cache = string_cache();
  void *held = y_cache_insert(cache, "h");
  void *released = y_cache_insert(cache, "r");
  y_cache_remove(cache, released);
  char stranger[] = "value of h";  // equal text, another pointer
  // One address the cache did not hand out and one it has already let go. Both must fail the
  // lookup, although the stranger has the text of a held value.
  for (const void *value : {static_cast<const void *>(stranger),
                            static_cast<const void *>(released)}) {
    calls.clear();
    ytest::LogRecorder log;
    y_cache_remove(cache, value);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, Y_LOG_LEVEL_WARNING);
    // The text for %p is up to the C library, so the expected message is built at run time.
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", value);
    EXPECT_EQ(log.entries()[0].message, "y_cache_remove: value " +
                                            std::string(pointer) +
                                            " is not in the cache");
    EXPECT_TRUE(calls.empty());
  }
  // The held value still has its one holder.
  calls.clear();
  // This hit raises the holds to two. A silent first remove and a destroying second one show that
  // the refused removals took no hold away.
  EXPECT_EQ(y_cache_insert(cache, "h"), held);
  y_cache_remove(cache, held);
  EXPECT_TRUE(calls.empty());
  y_cache_remove(cache, held);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"destroy key h", "destroy value of h"}));
  y_cache_destroy(cache);
}

// ---- walks --------------------------------------------------------------

TEST(Cache, ForeachFunctionsPassTheirDocumentedArguments) {
  YCache *cache = string_cache();
  void *a = y_cache_insert(cache, "a");
  void *b = y_cache_insert(cache, "b");
  y_cache_insert(cache, "b");

  std::set<std::pair<std::string, std::string>> by_value;
  // The callback gets the value first and the key second; y_cache_value_foreach() below passes the
  // key first and a node second.
  y_cache_key_foreach(
      cache,
      [](void *value, void *key, void *out) {
        static_cast<std::set<std::pair<std::string, std::string>> *>(out)
            ->emplace(text(value), text(key));
      },
      &by_value);
  EXPECT_EQ(by_value, (std::set<std::pair<std::string, std::string>>{
                          {"value of a", "a"}, {"value of b", "b"}}));

  // What one visit passed. Ordering by key alone puts "a" at begin() and "b" at rbegin(), whatever
  // order the walk takes.
  struct Seen {
    std::string key;
    void *value;
    int ref_count;
    bool operator<(const Seen &o) const { return key < o.key; }
  };
  std::set<Seen> by_key;
  y_cache_value_foreach(
      cache,
      [](void *key, void *node, void *out) {
        auto *view = static_cast<NodeView *>(node);
        static_cast<std::set<Seen> *>(out)->insert(
            {text(key), view->value, view->ref_count});
      },
      &by_key);
  ASSERT_EQ(by_key.size(), 2u);
  EXPECT_EQ(by_key.begin()->key, "a");
  EXPECT_EQ(by_key.begin()->value, a);
  EXPECT_EQ(by_key.begin()->ref_count, 1);
  EXPECT_EQ(by_key.rbegin()->value, b);
  EXPECT_EQ(by_key.rbegin()->ref_count, 2);

  y_cache_remove(cache, a);
  y_cache_remove(cache, b);
  y_cache_remove(cache, b);
  y_cache_destroy(cache);
}

// ---- threads ------------------------------------------------------------

void *churn(void *) {
  // Key and value are the same small integer carried in a pointer. The callbacks pass it through
  // and free nothing, and hashing and comparing go by the number.
  YCache *cache =
      y_cache_new([](void *key) -> void * { return key; }, [](void *) {},
                  [](const void *key) { return const_cast<void *>(key); },
                  [](void *) {}, y_direct_hash, y_direct_hash, y_direct_equal);
  bool ok = true;
  // Each round fills the cache with 100 entries and empties it again, which makes 5000 inserts and
  // removes per thread. Keys start at 1 because 0 would be a null pointer.
  for (std::uintptr_t round = 0; round < 50; ++round) {
    for (std::uintptr_t k = 1; k <= 100; ++k)
      ok &= y_cache_insert(cache, reinterpret_cast<void *>(k)) ==
            reinterpret_cast<void *>(k);
    for (std::uintptr_t k = 1; k <= 100; ++k)
      y_cache_remove(cache, reinterpret_cast<void *>(k));
  }
  y_cache_destroy(cache);
  // The pointer is just a success mark that the joining thread compares with null. The cache is
  // already destroyed, so it must not be dereferenced.
  return ok ? cache : nullptr;
}

TEST(CacheThreads, CachesOfSeveralThreadsShareTheNodeChunk) {
  ytest::enable_threads();
  pthread_t threads[4];
  for (pthread_t &t : threads)
    ASSERT_EQ(pthread_create(&t, nullptr, churn, nullptr), 0);
  for (pthread_t &t : threads) {
    void *result = nullptr;
    pthread_join(t, &result);
    EXPECT_NE(result, nullptr);
  }
}

// ---- argument checks ----------------------------------------------------

TEST(CacheChecks, NewReportsTheFirstMissingFunction) {
  // In parameter order, so one index picks both the argument to leave out and the message to
  // expect: missing == 2 drops dup_key and expects "key_dup_func != NULL".
  const char *const kExpressions[] = {
      "value_new_func != NULL",  "value_destroy_func != NULL",
      "key_dup_func != NULL",    "key_destroy_func != NULL",
      "hash_key_func != NULL",   "hash_value_func != NULL",
      "key_compare_func != NULL"};
  for (int missing = 0; missing < 7; ++missing) {
    ytest::LogRecorder log;
    EXPECT_EQ(y_cache_new(missing == 0 ? nullptr : new_value,
                          missing == 1 ? nullptr : destroy_value,
                          missing == 2 ? nullptr : dup_key,
                          missing == 3 ? nullptr : destroy_key,
                          missing == 4 ? nullptr : y_str_hash,
                          missing == 5 ? nullptr : y_direct_hash,
                          missing == 6 ? nullptr : y_str_equal),
              nullptr);
    EXPECT_TRUE(ytest::OneCheckFailed(log, "ycache", "y_cache_new",
                                      kExpressions[missing]));
  }
  ytest::LogRecorder log;
  // With all seven missing, a single message is still expected, for the first parameter: checking
  // stops at the first failure.
  EXPECT_EQ(y_cache_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr),
            nullptr);
  EXPECT_TRUE(ytest::OneCheckFailed(log, "ycache", "y_cache_new",
                                    "value_new_func != NULL"));
}

TEST(CacheChecks, NullCacheAndFunctionAreReported) {
  const auto visit = [](void *, void *, void *) {};
  YCache *cache = string_cache();
  const struct {
    const char *function;
    const char *expression;
    std::function<void()> call;
  } kCases[] = {
      {"y_cache_destroy", "cache != NULL", [] { y_cache_destroy(nullptr); }},
      {"y_cache_insert", "cache != NULL",
       [] { EXPECT_EQ(y_cache_insert(nullptr, "k"), nullptr); }},
      {"y_cache_remove", "cache != NULL", [] { y_cache_remove(nullptr, "v"); }},
      {"y_cache_key_foreach", "cache != NULL",
       [&] { y_cache_key_foreach(nullptr, visit, nullptr); }},
      {"y_cache_key_foreach", "func != NULL",
       [&] { y_cache_key_foreach(cache, nullptr, nullptr); }},
      {"y_cache_value_foreach", "cache != NULL",
       [&] { y_cache_value_foreach(nullptr, visit, nullptr); }},
      {"y_cache_value_foreach", "func != NULL",
       [&] { y_cache_value_foreach(cache, nullptr, nullptr); }},
  };
  for (const auto &c : kCases) {
    ytest::LogRecorder log;
    c.call();
    EXPECT_TRUE(ytest::OneCheckFailed(log, "ycache", c.function, c.expression));
  }
  // string_cache() emptied the log, and no refused call may have reached a callback since.
  EXPECT_TRUE(calls.empty());
  y_cache_destroy(cache);
}

}  // namespace
